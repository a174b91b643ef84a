// Counters and histograms from many threads and the Prometheus text form.
#include "common/metrics.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace lorvex {
namespace {

using namespace std::chrono_literals;

// Exact totals are possible because each thread's work is fixed: 8 threads with 20000 rounds give
// 160000 counts and as many observations.
TEST(Metrics, CountersAndHistogramsAddUpUnderConcurrency) {
  Counter counter;
  Histogram histogram;
  constexpr int kThreads = 8, kPerThread = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, since the loop goes on changing t while earlier
    // threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        counter.Add();
        // Thread t observes t ms each time: every thread fills one known bucket.
        histogram.Observe(std::chrono::milliseconds(t));
      }
    });
  }
  // A scrape while the figures move: its buckets always add up to its count.
  for (int i = 0; i < 100; ++i) {
    // Runs before the joins on purpose, so that reads overlap with writes. Only the agreement
    // within one snapshot is checked, because the count itself depends on timing.
    auto snapshot = histogram.Read();
    uint64_t total = 0;
    for (auto b : snapshot.Buckets) total += b;
    EXPECT_EQ(total, snapshot.Count);
  }
  // The exact figures below hold only once the writers have finished.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter.Value(), uint64_t{kThreads} * kPerThread);
  auto snapshot = histogram.Read();
  EXPECT_EQ(snapshot.Count, uint64_t{kThreads} * kPerThread);
  uint64_t expectedSum = 0;
  // Starts from a 64-bit factor so that the product cannot overflow an int. The milliseconds 0 to
  // 7 add up to 28, so the sum is 20000 * 28 * 1000000 = 560000000000 ns.
  for (int t = 0; t < kThreads; ++t) expectedSum += uint64_t{kPerThread} * t * 1000000;
  EXPECT_EQ(snapshot.SumNanoseconds, expectedSum);
  // 0 and 1 ms go to le=0.001, 2 to 0.0025, 3..5 to 0.005, 6 and 7 to 0.01.
  EXPECT_EQ(snapshot.Buckets[0], 2u * kPerThread);
  EXPECT_EQ(snapshot.Buckets[1], 1u * kPerThread);
  EXPECT_EQ(snapshot.Buckets[2], 3u * kPerThread);
  EXPECT_EQ(snapshot.Buckets[3], 2u * kPerThread);
}

// A duration equal to a bound belongs to that bound's bucket, and one nanosecond more moves it to
// the next: 1 ms goes to bucket 0 and 1 ms + 1 ns to bucket 1. Anything beyond 10 s lands in
// bucket 13, and a negative duration counts in bucket 0.
TEST(Metrics, HistogramBucketsAreUpperBoundsInclusiveAndTheLastTakesTheRest) {
  struct Case {
    std::chrono::nanoseconds duration;
    size_t bucket;
  } cases[] = {
      {0ns, 0}, {1ms, 0}, {1ms + 1ns, 1}, {10s, 12}, {10s + 1ns, 13}, {1h, 13}, {-5ns, 0},
  };
  for (const auto& c : cases) {
    // A new histogram for each case, so the 1 found in a bucket can come only from this
    // observation.
    Histogram histogram;
    histogram.Observe(c.duration);
    auto snapshot = histogram.Read();
    EXPECT_EQ(snapshot.Buckets[c.bucket], 1u) << c.duration.count();
  }
}

TEST(Metrics, PrometheusTextFormat) {
  Histogram histogram;
  histogram.Observe(2ms);
  histogram.Observe(3s);
  PrometheusText text;
  text.Family("x_total", "counter", "Things.")
      .Sample("x_total", {{"route", "/a\"b\\c\nd"}, {"status", "200"}}, uint64_t{7})
      .Sample("x_seconds", {}, 0.25)
      .HistogramSamples("d_seconds", {{"route", "/q"}}, histogram.Read());
  std::string out = text.Take();
  EXPECT_NE(out.find("# HELP x_total Things.\n# TYPE x_total counter\n"), std::string::npos) << out;
  // Quote, backslash and line feed in a label value must be escaped, or the value would break out
  // of its quotes or its line.
  EXPECT_NE(out.find("x_total{route=\"/a\\\"b\\\\c\\nd\",status=\"200\"} 7\n"), std::string::npos) << out;
  EXPECT_NE(out.find("x_seconds 0.25\n"), std::string::npos) << out;
  EXPECT_NE(out.find("d_seconds_bucket{route=\"/q\",le=\"0.001\"} 0\n"), std::string::npos) << out;
  // Bucket figures in the text are running totals, unlike those of the snapshot. The 2 ms
  // observation shows from le="0.0025" on, and the 3 s one joins it at le="5", which makes 2.
  EXPECT_NE(out.find("d_seconds_bucket{route=\"/q\",le=\"0.0025\"} 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("d_seconds_bucket{route=\"/q\",le=\"2.5\"} 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("d_seconds_bucket{route=\"/q\",le=\"5\"} 2\n"), std::string::npos) << out;
  // The +Inf bucket takes in everything, so it has to equal the _count line.
  EXPECT_NE(out.find("d_seconds_bucket{route=\"/q\",le=\"+Inf\"} 2\n"), std::string::npos) << out;
  // The sum is written in seconds: 0.002 + 3 = 3.002.
  EXPECT_NE(out.find("d_seconds_sum{route=\"/q\"} 3.002\n"), std::string::npos) << out;
  EXPECT_NE(out.find("d_seconds_count{route=\"/q\"} 2\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace lorvex
