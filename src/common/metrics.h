// Figures for the monitoring endpoint: counters and histograms that any number of threads update
// without a lock, and the Prometheus text form they are shown in.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lorvex {

// A count that only grows. Relaxed increments: a scrape needs each figure right, not an order
// between figures.
class Counter {
 public:
  void Add(uint64_t n = 1) { value_.fetch_add(n, std::memory_order_relaxed); }
  uint64_t Value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> value_{0};
};

// Durations in seconds, counted into fixed buckets; the sum is kept in nanoseconds so that it
// adds up exactly.
class Histogram {
 public:
  // Upper bounds in seconds, from 1 ms to 10 s; a last bucket takes everything above.
  static constexpr std::array<double, 13> kBounds = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
                                                     0.25,  0.5,    1.0,   2.5,  5.0,   10.0};

  void Observe(std::chrono::nanoseconds duration);

  struct Snapshot {
    std::array<uint64_t, kBounds.size() + 1> Buckets{};  // per bucket, not cumulative
    uint64_t Count = 0;
    uint64_t SumNanoseconds = 0;
  };
  Snapshot Read() const;

 private:
  std::array<std::atomic<uint64_t>, kBounds.size() + 1> buckets_{};
  std::atomic<uint64_t> sum_{0};
};

// Label pairs as written, in order: {{"route", "/api/query"}, {"status", "200"}}.
using Labels = std::vector<std::pair<std::string, std::string>>;

// Builds the text exposition format, one family at a time: Family, then its samples.
class PrometheusText {
 public:
  // type is "counter", "gauge" or "histogram".
  PrometheusText& Family(std::string_view name, std::string_view type, std::string_view help);
  PrometheusText& Sample(std::string_view name, const Labels& labels, double value);
  PrometheusText& Sample(std::string_view name, const Labels& labels, uint64_t value);
  // The _bucket (cumulative, with le), _sum (seconds) and _count lines of one histogram.
  PrometheusText& HistogramSamples(std::string_view name, const Labels& labels, const Histogram::Snapshot& h);

  std::string Take() { return std::move(out_); }

 private:
  void labels(const Labels& labels, std::string_view extraKey = {}, std::string_view extraValue = {});
  std::string out_;
};

// The text of a number as the format wants it: integers without a fraction, "+Inf" for infinity.
std::string PrometheusNumber(double value);

}  // namespace lorvex
