// The translation cache on its own: what it keeps, what it drops first, and its counts.
#include "engine/translation_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace lorvex::engine {
namespace {

std::shared_ptr<const CachedTranslation> Made(const std::string& sql) {
  auto made = std::make_shared<CachedTranslation>();
  made->Translation.Query = sql;
  return made;
}

std::string SQLIn(TranslationCache& cache, const std::string& text) {
  auto found = cache.Find(text);
  return found ? found->Translation.Query : "<none>";
}

TEST(TranslationCacheTest, DropsTheLeastRecentlyUsedWhenFull) {
  TranslationCache cache(2);
  cache.Insert("a", Made("SELECT a"));
  cache.Insert("b", Made("SELECT b"));
  EXPECT_EQ(SQLIn(cache, "a"), "SELECT a");  // now b is the least recently used
  cache.Insert("c", Made("SELECT c"));
  EXPECT_EQ(SQLIn(cache, "b"), "<none>");
  EXPECT_EQ(SQLIn(cache, "a"), "SELECT a");
  EXPECT_EQ(SQLIn(cache, "c"), "SELECT c");
  cache.Insert("d", Made("SELECT d"));  // a was used before c
  EXPECT_EQ(SQLIn(cache, "a"), "<none>");
  EXPECT_EQ(SQLIn(cache, "c"), "SELECT c");
  EXPECT_EQ(SQLIn(cache, "d"), "SELECT d");

  auto counts = cache.Statistics();
  EXPECT_EQ(counts.Entries, 2u);
  EXPECT_EQ(counts.Hits, 5u);
  EXPECT_EQ(counts.Misses, 2u);
}

TEST(TranslationCacheTest, KeysAreTheExactText) {
  TranslationCache cache(8);
  cache.Insert("MATCH (n) RETURN n", Made("one"));
  for (const char* other : {"MATCH (n)  RETURN n", "match (n) return n", "MATCH (n) RETURN n ", ""}) {
    EXPECT_EQ(SQLIn(cache, other), "<none>") << other;
  }
  // A second translation of a text already kept leaves the first in place.
  cache.Insert("MATCH (n) RETURN n", Made("two"));
  EXPECT_EQ(SQLIn(cache, "MATCH (n) RETURN n"), "one");
  EXPECT_EQ(cache.Statistics().Entries, 1u);
}

TEST(TranslationCacheTest, ZeroCapacityKeepsNothingAndClearEmpties) {
  TranslationCache none(0);
  none.Insert("a", Made("SELECT a"));
  EXPECT_EQ(SQLIn(none, "a"), "<none>");
  EXPECT_EQ(none.Statistics().Entries, 0u);

  TranslationCache cache(4);
  cache.Insert("a", Made("SELECT a"));
  cache.Insert("b", nullptr);
  EXPECT_EQ(cache.Statistics().Entries, 1u);
  cache.Clear();
  EXPECT_EQ(SQLIn(cache, "a"), "<none>");
  auto counts = cache.Statistics();
  EXPECT_EQ(counts.Entries, 0u);
  EXPECT_EQ(counts.Hits, 0u);
  EXPECT_EQ(counts.Misses, 1u);
}

}  // namespace
}  // namespace lorvex::engine
