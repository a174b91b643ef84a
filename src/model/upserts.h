// A bulk's upserts of one kind, each with the canonical JSON of the properties sent with it:
// one entry per key, so that a key is held once. Properties may be set for a key that is not
// (yet) upserted; such an entry does not count as an upsert. Safe for concurrent use like the
// bulk's other sets.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lorvex::model {

template <class T>
class Upserts {
 public:
  Upserts() = default;
  Upserts(const Upserts& other) {
    std::shared_lock lock(other.mutex_);
    entries_ = other.entries_;
    upserted_ = other.upserted_;
    withProperties_ = other.withProperties_;
  }
  Upserts(Upserts&& other) noexcept {
    std::unique_lock lock(other.mutex_);
    take(other);
  }
  Upserts& operator=(const Upserts& other) {
    if (this != &other) {
      Upserts copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Upserts& operator=(Upserts&& other) noexcept {
    if (this != &other) {
      std::scoped_lock lock(mutex_, other.mutex_);
      take(other);
    }
    return *this;
  }

  bool Add(T value) {
    std::unique_lock lock(mutex_);
    return upsert(entries_[std::move(value)]);
  }
  template <class Range>
  void AddAll(Range&& range) {
    std::unique_lock lock(mutex_);
    for (auto&& value : range) upsert(entries_[value]);
  }
  // An upsert with the properties it was sent with; none leaves those set before.
  void AddWith(T value, std::optional<std::string> canonicalJson) {
    std::unique_lock lock(mutex_);
    Entry& entry = entries_[std::move(value)];
    upsert(entry);
    if (canonicalJson) setProperties(entry, std::move(*canonicalJson));
  }
  bool Contains(const T& value) const {
    std::shared_lock lock(mutex_);
    auto found = entries_.find(value);
    return found != entries_.end() && found->second.upserted;
  }
  std::vector<T> List() const {
    std::shared_lock lock(mutex_);
    std::vector<T> out;
    out.reserve(upserted_);
    for (const auto& [value, entry] : entries_) {
      if (entry.upserted) out.push_back(value);
    }
    return out;
  }
  // fn(const T& value, const std::string* properties) for each upsert.
  template <class F>
  void ForEachWithProperties(F&& fn) const {
    std::shared_lock lock(mutex_);
    for (const auto& [value, entry] : entries_) {
      if (entry.upserted) fn(value, entry.properties ? &*entry.properties : nullptr);
    }
  }
  template <class F>
  void ForEach(F&& fn) const {
    ForEachWithProperties([&](const T& value, const std::string*) { fn(value); });
  }
  void Reserve(std::size_t count) {
    std::unique_lock lock(mutex_);
    entries_.reserve(count);
  }
  std::size_t Size() const {
    std::shared_lock lock(mutex_);
    return upserted_;
  }
  void Clear() {
    std::unique_lock lock(mutex_);
    entries_.clear();
    upserted_ = withProperties_ = 0;
  }

  // A later set for the same key replaces the earlier one.
  void SetProperties(const T& key, std::string canonicalJson) {
    std::unique_lock lock(mutex_);
    setProperties(entries_[key], std::move(canonicalJson));
  }
  // Stays valid until the key's properties are set again or the upserts are cleared or replaced.
  const std::string* Properties(const T& key) const {
    std::shared_lock lock(mutex_);
    auto found = entries_.find(key);
    return found == entries_.end() || !found->second.properties ? nullptr : &*found->second.properties;
  }
  std::size_t PropertiesCount() const {
    std::shared_lock lock(mutex_);
    return withProperties_;
  }

 private:
  struct Entry {
    bool upserted = false;
    std::optional<std::string> properties;
  };
  bool upsert(Entry& entry) {
    if (entry.upserted) return false;
    entry.upserted = true;
    ++upserted_;
    return true;
  }
  void setProperties(Entry& entry, std::string canonicalJson) {
    if (!entry.properties) ++withProperties_;
    entry.properties = std::move(canonicalJson);
  }
  void take(Upserts& other) {
    entries_ = std::move(other.entries_);
    upserted_ = std::exchange(other.upserted_, 0);
    withProperties_ = std::exchange(other.withProperties_, 0);
    other.entries_.clear();
  }

  mutable std::shared_mutex mutex_;
  std::unordered_map<T, Entry> entries_;
  std::size_t upserted_ = 0;
  std::size_t withProperties_ = 0;
};

}  // namespace lorvex::model
