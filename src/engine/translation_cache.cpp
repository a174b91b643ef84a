#include "engine/translation_cache.h"

namespace lorvex::engine {

std::string TranslationKey(const std::string& text, const std::string& parameterShape) {
  // The length first, so that no text and shape can make the key of another pair.
  return std::to_string(parameterShape.size()) + ":" + parameterShape + text;
}

std::shared_ptr<const CachedTranslation> TranslationCache::Find(const std::string& text) {
  std::lock_guard lock(mutex_);
  auto found = index_.find(text);
  if (found == index_.end()) {
    ++misses_;
    return nullptr;
  }
  ++hits_;
  order_.splice(order_.begin(), order_, found->second);
  return found->second->second;
}

void TranslationCache::Insert(const std::string& text, std::shared_ptr<const CachedTranslation> translation) {
  if (capacity_ == 0 || !translation) return;
  std::shared_ptr<const CachedTranslation> evicted;  // released outside the lock
  std::lock_guard lock(mutex_);
  if (auto found = index_.find(text); found != index_.end()) {
    // Another thread translated the same text meanwhile: both are the same, keep the first.
    order_.splice(order_.begin(), order_, found->second);
    return;
  }
  if (order_.size() >= capacity_) {
    evicted = std::move(order_.back().second);
    index_.erase(order_.back().first);
    order_.pop_back();
  }
  order_.emplace_front(text, std::move(translation));
  index_.emplace(text, order_.begin());
}

TranslationCache::Counts TranslationCache::Statistics() const {
  std::lock_guard lock(mutex_);
  return {hits_, misses_, order_.size()};
}

void TranslationCache::Clear() {
  std::list<Entry> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(order_);
  index_.clear();
  hits_ = 0;
  misses_ = 0;
}

TranslationCache& TranslationCache::Shared() {
  static TranslationCache cache;
  return cache;
}

}  // namespace lorvex::engine
