/*
 * Checks a set of strings that can be shared between threads: membership, merging, comparison,
 * copying and concurrent adding. The contents are read back through List, whose order the tests do
 * not rely on, so listings are sorted before they are compared. The last test adds overlapping
 * ranges from several threads and then looks for lost and doubled values.
 */
#include "common/set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace lorvex {
namespace {

// Takes its argument by value, so sorting works on a copy and the caller's listing keeps its
// order.
std::vector<std::string> sorted(std::vector<std::string> values) {
  std::sort(values.begin(), values.end());
  return values;
}

// Add tells whether the value was new. Case and trailing blanks count as differences, so "a", "A"
// and "a " are three values.
TEST(ConcurrentSetTest, HoldsEachValueOnceComparedByteForByte) {
  ConcurrentSet<std::string> set;
  EXPECT_TRUE(set.Add("a"));
  EXPECT_FALSE(set.Add("a"));
  EXPECT_TRUE(set.Add("A"));
  EXPECT_TRUE(set.Add("a "));
  EXPECT_EQ(sorted(set.List()), (std::vector<std::string>{"A", "a", "a "}));
  EXPECT_TRUE(set.Contains("A"));
  EXPECT_FALSE(set.Contains("b"));
  set.Clear();
  EXPECT_TRUE(set.List().empty());
}

TEST(ConcurrentSetTest, MergeIsUnionAndLeavesTheOtherAlone) {
  ConcurrentSet<std::string> left, right;
  left.AddAll(std::vector<std::string>{"a", "b"});
  right.AddAll(std::vector<std::string>{"b", "c"});
  left.Merge(right);
  EXPECT_EQ(sorted(left.List()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(sorted(right.List()), (std::vector<std::string>{"b", "c"}));
  // Merging a set with itself must come to an end and change nothing.
  left.Merge(left);
  EXPECT_EQ(left.Size(), 3u);
}

TEST(ConcurrentSetTest, EqualIgnoresOrderOfAdding) {
  ConcurrentSet<std::string> first, second, third;
  first.AddAll(std::vector<std::string>{"x", "y", "z"});
  // The repeated "x" checks that equality looks at the distinct values, not at the number of adds.
  second.AddAll(std::vector<std::string>{"z", "x", "y", "x"});
  third.AddAll(std::vector<std::string>{"x", "y"});
  EXPECT_TRUE(first.Equal(second));
  EXPECT_TRUE(second.Equal(first));
  EXPECT_FALSE(first.Equal(third));
  // Asked in both directions, because a test for mere inclusion would accept a smaller set against
  // a larger one.
  EXPECT_FALSE(third.Equal(first));
}

TEST(ConcurrentSetTest, CopiesAreIndependent) {
  ConcurrentSet<std::string> original;
  original.Add("a");
  ConcurrentSet<std::string> copy = original;
  copy.Add("b");
  EXPECT_EQ(original.Size(), 1u);
  EXPECT_EQ(copy.Size(), 2u);
  // Covers assignment as well as copy construction: clearing the source afterwards must leave the
  // two values in the target.
  original = copy;
  copy.Clear();
  EXPECT_EQ(original.Size(), 2u);
}

TEST(ConcurrentSetTest, AddingFromSeveralThreadsLosesNothing) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 5000;
  ConcurrentSet<std::string> set;
  std::atomic<int> listingsTaken{0};
  std::vector<std::thread> threads;
  // Neighbouring threads share half of their values, so every value is also added twice.
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Thread t adds the numbers from t * 2500 up to t * 2500 + 4999, so thread 0 covers 0 to
        // 4999 and thread 1 covers 2500 to 7499.
        set.Add("value-" + std::to_string(t * kPerThread / 2 + i));
        if (i % 1000 == 0) {
          // Lists while other threads are adding. The thread has just added a value of its own, so
          // the listing cannot be empty.
          auto snapshot = set.List();
          if (!snapshot.empty()) listingsTaken.fetch_add(1);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();

  // Seven steps of 2500 and one full range of 5000 give 22500 distinct values, numbered 0 to 22499
  // without gaps.
  const int distinct = (kThreads - 1) * kPerThread / 2 + kPerThread;
  EXPECT_EQ(set.Size(), static_cast<std::size_t>(distinct));
  for (int i = 0; i < distinct; ++i) {
    ASSERT_TRUE(set.Contains("value-" + std::to_string(i))) << i;
  }
  auto listing = set.List();
  std::sort(listing.begin(), listing.end());
  // adjacent_find sees only neighbours that are equal, so the listing has to be sorted first.
  EXPECT_EQ(std::adjacent_find(listing.begin(), listing.end()), listing.end());
  EXPECT_GT(listingsTaken.load(), 0);
}

}  // namespace
}  // namespace lorvex
