/*
 * Collects durations in lock-free histograms and renders figures as Prometheus text. Observe adds
 * each duration to one bucket and to the sum; Read copies these into a plain Snapshot, which
 * HistogramSamples turns into cumulative lines. PrometheusText appends to a single string, so
 * Family must be called before the samples that belong to it.
 */
#include "common/metrics.h"

#include <charconv>
#include <cmath>

namespace lorvex {

void Histogram::Observe(std::chrono::nanoseconds duration) {
  // Negative durations count as zero; cast to unsigned, they would add a huge amount to the sum.
  int64_t ns = duration.count() < 0 ? 0 : duration.count();
  double seconds = static_cast<double>(ns) / 1e9;
  size_t bucket = 0;
  while (bucket < kBounds.size() && seconds > kBounds[bucket]) ++bucket;
  buckets_[bucket].fetch_add(1, std::memory_order_relaxed);
  // Separate from the bucket's update, so a Read in between can see the observation counted but
  // not yet summed.
  sum_.fetch_add(static_cast<uint64_t>(ns), std::memory_order_relaxed);
}

Histogram::Snapshot Histogram::Read() const {
  Snapshot snapshot;
  for (size_t i = 0; i < buckets_.size(); ++i) {
    snapshot.Buckets[i] = buckets_[i].load(std::memory_order_relaxed);
    snapshot.Count += snapshot.Buckets[i];
  }
  // The count shown is the buckets' total, so that +Inf and _count always agree in one scrape.
  snapshot.SumNanoseconds = sum_.load(std::memory_order_relaxed);
  return snapshot;
}

std::string PrometheusNumber(double value) {
  // Infinity and NaN are handled first because to_chars would spell them "inf" and "nan".
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  if (std::isnan(value)) return "NaN";
  char buffer[64];
  // Picks the shorter of plain and exponent form, so 0.001 stays as it is while 100000 becomes
  // 1e+05.
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return "NaN";
  return std::string(buffer, end);
}

namespace {

// Label values escape \, " and line ends.
void AppendLabelValue(std::string& out, std::string_view value) {
  for (char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out.push_back(c);
    }
  }
}

}  // namespace

PrometheusText& PrometheusText::Family(std::string_view name, std::string_view type, std::string_view help) {
  out_.append("# HELP ").append(name).append(" ").append(help).append("\n");
  out_.append("# TYPE ").append(name).append(" ").append(type).append("\n");
  return *this;
}

void PrometheusText::labels(const Labels& labels, std::string_view extraKey, std::string_view extraValue) {
  // With no labels at all the braces are left out.
  if (labels.empty() && extraKey.empty()) return;
  out_.push_back('{');
  bool first = true;
  for (const auto& [key, value] : labels) {
    if (!first) out_.push_back(',');
    first = false;
    out_.append(key).append("=\"");
    AppendLabelValue(out_, value);
    out_.push_back('"');
  }
  // The extra pair comes last, as in {route="/api/query",le="0.005"}.
  if (!extraKey.empty()) {
    if (!first) out_.push_back(',');
    out_.append(extraKey).append("=\"");
    AppendLabelValue(out_, extraValue);
    out_.push_back('"');
  }
  out_.push_back('}');
}

PrometheusText& PrometheusText::Sample(std::string_view name, const Labels& labelPairs, double value) {
  out_.append(name);
  labels(labelPairs);
  out_.append(" ").append(PrometheusNumber(value)).append("\n");
  return *this;
}

// Kept apart from the double form so that counts above 2^53 are printed exactly.
PrometheusText& PrometheusText::Sample(std::string_view name, const Labels& labelPairs, uint64_t value) {
  out_.append(name);
  labels(labelPairs);
  out_.append(" ").append(std::to_string(value)).append("\n");
  return *this;
}

PrometheusText& PrometheusText::HistogramSamples(std::string_view name, const Labels& labelPairs,
                                                 const Histogram::Snapshot& h) {
  std::string bucket = std::string(name) + "_bucket";
  uint64_t cumulative = 0;
  for (size_t i = 0; i < h.Buckets.size(); ++i) {
    // Each line includes all smaller buckets: 2, 1, 0 are shown as 2, 3, 3. The +Inf line
    // therefore equals the Count that Read computed.
    cumulative += h.Buckets[i];
    std::string le = i < Histogram::kBounds.size() ? PrometheusNumber(Histogram::kBounds[i]) : "+Inf";
    out_.append(bucket);
    labels(labelPairs, "le", le);
    out_.append(" ").append(std::to_string(cumulative)).append("\n");
  }
  // Converts to seconds only here, so 1500000000 ns is shown as 1.5.
  Sample(std::string(name) + "_sum", labelPairs, static_cast<double>(h.SumNanoseconds) / 1e9);
  Sample(std::string(name) + "_count", labelPairs, h.Count);
  return *this;
}

}  // namespace lorvex
