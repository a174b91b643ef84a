// The property sets a bulk carries beside its upserts, keyed by asset or relation, each kept as
// its canonical JSON: a fraction of the typed set's memory, and the form the write path compares
// with the stored one. Safe for concurrent use like the bulk's sets.
#pragma once

#include <mutex>
#include <string>
#include <shared_mutex>
#include <unordered_map>

#include "model/property.h"

namespace lorvex::model {

template <class K>
class PropertySets {
 public:
  PropertySets() = default;
  PropertySets(const PropertySets& other) : sets_(other.snapshot()) {}
  PropertySets(PropertySets&& other) noexcept {
    std::unique_lock lock(other.mutex_);
    sets_ = std::move(other.sets_);
  }
  PropertySets& operator=(const PropertySets& other) {
    if (this != &other) replace(other.snapshot());
    return *this;
  }
  PropertySets& operator=(PropertySets&& other) noexcept {
    if (this != &other) {
      std::unordered_map<K, std::string> taken;
      {
        std::unique_lock lock(other.mutex_);
        taken = std::move(other.sets_);
      }
      replace(std::move(taken));
    }
    return *this;
  }

  // A later set for the same key replaces the earlier one.
  void Set(const K& key, std::string canonicalJson) {
    std::unique_lock lock(mutex_);
    sets_.insert_or_assign(key, std::move(canonicalJson));
  }
  // Stays valid until the key is set again or the sets are cleared or replaced.
  const std::string* Find(const K& key) const {
    std::shared_lock lock(mutex_);
    auto found = sets_.find(key);
    return found == sets_.end() ? nullptr : &found->second;
  }
  std::size_t Size() const {
    std::shared_lock lock(mutex_);
    return sets_.size();
  }
  void Clear() {
    std::unique_lock lock(mutex_);
    sets_.clear();
  }
  bool Equal(const PropertySets& other) const {
    if (this == &other) return true;
    auto theirs = other.snapshot();
    std::shared_lock lock(mutex_);
    return sets_ == theirs;
  }

 private:
  std::unordered_map<K, std::string> snapshot() const {
    std::shared_lock lock(mutex_);
    return sets_;
  }
  void replace(std::unordered_map<K, std::string> sets) {
    std::unique_lock lock(mutex_);
    sets_ = std::move(sets);
  }

  mutable std::shared_mutex mutex_;
  std::unordered_map<K, std::string> sets_;
};

}  // namespace lorvex::model
