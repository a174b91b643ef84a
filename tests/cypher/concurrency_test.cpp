// Transforms from many threads at once must give exactly what one thread gives.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cypher/parse.h"
#include "cypher/transformer.h"
#include "cypher/printer.h"

namespace lorvex::cypher {
namespace {

// Gives the queries that the threads share, a mix of ones that transform and ones that fail.
// Failing queries matter as much as the others, since error texts must also be the same on each
// thread. Syntax errors, an invalid byte, an empty text, out-of-range numbers and 150 nested
// parentheses take the parser down paths that ordinary queries do not.
std::vector<std::string> Corpus() {
  std::vector<std::string> queries = {
      "MATCH (n) RETURN n",
      "match (a:ip)-[r:observed|resolves]->(b:domain) where a.value = '10.0.0.1' return a, r, b",
      "MATCH (a)<-[:R]-(b), (c {x: 1}) WHERE NOT a.v CONTAINS 'x' OR b.v STARTS WITH \"y\" "
      "RETURN DISTINCT a.v AS v, count(DISTINCT b) SKIP 5 LIMIT 20",
      "MATCH (n) WHERE n.x ENDS WITH 'z' XOR (n.y <> 2) AND n.z < 1 <= 2 RETURN n",
      "MATCH (n) RETURN n.x + 1 - 2 * 3 / 4 % 5 ^ -6, 1.5, .5e3, 0x1F, 017, true, null, $p",
      "MATCH (n) RETURN n UNION MATCH (m) RETURN m",
      "MATCH (n) WITH n RETURN n",
      "MATCH (a)\u2013[:R]\u2013\uFF1E(b) RETURN a // comment",
      "MATCH (`a b`:`L``M`) RETURN `a b`.`c d` /* x */ AS y ORDER BY y",
      "RETURN [x IN range(1, 3) | x], {a: 1}, CASE WHEN 1 THEN 2 END, exists(n.x)",
      "MATCH (n) RETURN n #",
      "RETURN 'a\xFF'",
      "CALL db.labels()",
      "UNWIND [1] AS x RETURN x",
      "CREATE (n)",
      "MATCH ((a)) RETURN a",
      "MATCH (n) WHERE n.x IS NULL OR n.y IN [1] RETURN n",
      "RETURN 9223372036854775808, 1e999",
      "",
      "MATCH (n RETURN n",
      "RETURN 1,, 2,, 3",
      "MATCH (n) RETURN n LIMIT 5 SKIP 2",
      "RETURN " + std::string(150, '(') + "1" + std::string(150, ')'),
  };
  // Twenty more queries of one shape with differing names and numbers, which brings the corpus to
  // 43.
  for (int i = 0; i < 20; ++i) {
    std::string n = std::to_string(i);
    queries.push_back("MATCH (a" + n + ":L" + n + ")-[:T" + n + "*1.." + n + "]->(b) WHERE a" + n +
                      ".k = " + n + " RETURN b.k" + n + " LIMIT " + n);
  }
  return queries;
}

// One thread first works out the result for each query; then 16 threads repeat the corpus 8 times
// each, which makes 16 * 8 * 43 = 5504 transforms, and compare against those results.
TEST(TransformCypherConcurrencyTest, SixteenThreadsAgreeWithOneThread) {
  const std::vector<std::string> corpus = Corpus();
  ::testing::internal::CaptureStderr();  // the console listener's lines are not the point here

  std::vector<Result<Query>> expected;
  // Must finish before the threads start, because they read this vector without a lock.
  for (const std::string& query : corpus) expected.push_back(TransformCypher(query));
  size_t failures = 0;
  for (const auto& result : expected) failures += result ? 0 : 1;

  // The threads start from empty prediction caches and fill them together.
  ClearCypherParserCaches();
  constexpr int kThreads = 16;
  constexpr int kRounds = 8;
  std::atomic<int> mismatches{0};
  std::mutex firstMutex;
  std::string first;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (size_t k = 0; k < corpus.size(); ++k) {
          // Threads walk the corpus from different starting points, so different queries run side
          // by side. In round 0, thread 1 takes entries 5, 12, 19 and so on. A step of 7 reaches
          // each entry once per round only while the corpus size is not a multiple of 7; with 43
          // it holds, but adding queries can break it.
          size_t i = (k * 7 + t * 5 + round) % corpus.size();
          auto result = TransformCypher(corpus[i]);
          // Compares whole results, so a failure must match in its error and not just in having
          // failed.
          if (result == expected[i]) continue;
          // The atomic increment returns 0 to one thread only, so just the first mismatch is
          // recorded and later ones are merely counted.
          if (mismatches++ == 0) {
            std::lock_guard lock(firstMutex);
            first =
                corpus[i] + " gave " + (result ? PrintQuery(*result) : "error: " + result.error().Message());
          }
        }
      }
    });
  }
  // The joins must come before the checks, which read the recorded text without the lock.
  for (std::thread& thread : threads) thread.join();
  ::testing::internal::GetCapturedStderr();

  // Guards the corpus itself: if all queries passed or all failed, half of the comparison would be
  // tested by nothing.
  EXPECT_GT(failures, 0u);
  EXPECT_LT(failures, corpus.size());
  EXPECT_EQ(mismatches.load(), 0) << "first mismatch: " << first;
}

}  // namespace
}  // namespace lorvex::cypher
