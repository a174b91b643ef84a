// Translations of query texts kept for the next time the same text comes: a repeated query
// skips the parser and the translator. Shared by all threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "cypher/ast.h"
#include "engine/translator.h"

namespace lorvex::engine {

inline constexpr size_t kDefaultTranslationCacheEntries = 1024;

// The tree of a query text and the SQL made from it. Only successful translations are kept.
struct CachedTranslation {
  cypher::Query Model;
  engine::Translation Translation;
};

// The key of a query text given with parameters of this shape (ParameterShape): the SQL has
// placeholders, so it serves every set of values of the same kinds.
std::string TranslationKey(const std::string& text, const std::string& parameterShape);

// Keyed by the exact query text and the shape of its parameters; the least recently used entry
// goes when the cache is full.
class TranslationCache {
 public:
  explicit TranslationCache(size_t capacity = kDefaultTranslationCacheEntries) : capacity_(capacity) {}
  TranslationCache(const TranslationCache&) = delete;
  TranslationCache& operator=(const TranslationCache&) = delete;

  // The translation of `text`, or null when it is not kept.
  std::shared_ptr<const CachedTranslation> Find(const std::string& text);
  void Insert(const std::string& text, std::shared_ptr<const CachedTranslation> translation);

  struct Counts {
    uint64_t Hits = 0;
    uint64_t Misses = 0;
    size_t Entries = 0;
  };
  Counts Statistics() const;
  void Clear();

  // The one the querier uses unless given another.
  static TranslationCache& Shared();

 private:
  using Entry = std::pair<std::string, std::shared_ptr<const CachedTranslation>>;

  const size_t capacity_;
  mutable std::mutex mutex_;
  // The most recently used first.
  std::list<Entry> order_;
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  uint64_t hits_ = 0;
  uint64_t misses_ = 0;
};

}  // namespace lorvex::engine
