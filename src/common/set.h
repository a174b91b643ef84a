// A set safe for concurrent use: each value at most once, one reader-writer lock per set.
// Listings are snapshots taken under the read lock; their order is not defined.
#pragma once

#include <functional>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>
#include <vector>

namespace lorvex {

template <class T, class Hash = std::hash<T>>
class ConcurrentSet {
  // Deliberately not noexcept: libstdc++ then keeps each value's hash in its node, so lookups
  // and rehashing do not hash every string of the model again.
  struct StoredHash {
    std::size_t operator()(const T& value) const { return Hash{}(value); }
  };

 public:
  ConcurrentSet() = default;
  ConcurrentSet(const ConcurrentSet& other) : values_(other.Snapshot()) {}
  ConcurrentSet(ConcurrentSet&& other) noexcept {
    std::unique_lock lock(other.mutex_);
    values_ = std::move(other.values_);
  }
  ConcurrentSet& operator=(const ConcurrentSet& other) {
    if (this != &other) Replace(other.Snapshot());
    return *this;
  }
  ConcurrentSet& operator=(ConcurrentSet&& other) noexcept {
    if (this != &other) {
      std::unordered_set<T, StoredHash> taken;
      {
        std::unique_lock lock(other.mutex_);
        taken = std::move(other.values_);
      }
      Replace(std::move(taken));
    }
    return *this;
  }

  // True when the value was not present yet.
  bool Add(T value) {
    std::unique_lock lock(mutex_);
    return values_.insert(std::move(value)).second;
  }
  template <class Range>
  void AddAll(Range&& range) {
    std::unique_lock lock(mutex_);
    for (auto&& value : range) values_.insert(value);
  }
  bool Contains(const T& value) const {
    std::shared_lock lock(mutex_);
    return values_.contains(value);
  }
  std::vector<T> List() const {
    std::shared_lock lock(mutex_);
    return std::vector<T>(values_.begin(), values_.end());
  }
  // Calls fn(const T&) for every value while holding the read lock, sparing the copy a listing
  // makes; fn must not change this set.
  template <class F>
  void ForEach(F&& fn) const {
    std::shared_lock lock(mutex_);
    for (const T& value : values_) fn(value);
  }
  void Reserve(std::size_t count) {
    std::unique_lock lock(mutex_);
    values_.reserve(count);
  }
  std::size_t Size() const {
    std::shared_lock lock(mutex_);
    return values_.size();
  }
  void Clear() {
    std::unique_lock lock(mutex_);
    values_.clear();
  }
  // Set union; the other set is read through its own snapshot, so only one lock is held at a time.
  void Merge(const ConcurrentSet& other) {
    if (this == &other) return;
    auto snapshot = other.Snapshot();
    std::unique_lock lock(mutex_);
    values_.merge(snapshot);
  }
  bool Equal(const ConcurrentSet& other) const {
    if (this == &other) return true;
    auto theirs = other.Snapshot();
    std::shared_lock lock(mutex_);
    return values_ == theirs;
  }

 private:
  std::unordered_set<T, StoredHash> Snapshot() const {
    std::shared_lock lock(mutex_);
    return values_;
  }
  void Replace(std::unordered_set<T, StoredHash> values) {
    std::unique_lock lock(mutex_);
    values_ = std::move(values);
  }

  mutable std::shared_mutex mutex_;
  std::unordered_set<T, StoredHash> values_;
};

}  // namespace lorvex
