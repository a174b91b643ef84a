// Encoding and decoding of an importer's bulk: 100,000 assets and 200,000 relations.
// Reports throughput (bytes_per_second over the JSON text) and, for one run of each direction,
// the peak of live heap bytes and of resident memory above what was held before, as multiples
// of the body's size. A decoding with nlohmann-json stands beside the shipped reader for
// comparison.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <string>

#include "common/json_reader.h"
#include "common/strings.h"
#include "model/bulk.h"

namespace {

// Counting is switched on only while a footprint is measured, so timings run on the plain allocator.
std::atomic<bool> counting{false};
// Net usable bytes of the blocks allocated and freed while counting is on. Signed, because freeing
// a block that was allocated before counting began subtracts bytes that were never added.
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

// Returns null on failure and leaves it to the operators below to throw or not. A request for 0
// bytes becomes 1, since malloc(0) may return null and operator new would take that for exhausted
// memory. Sizes come from malloc_usable_size here and in countedFree, so a block takes off exactly
// what it added.
void* countedAllocate(std::size_t size) {
  void* pointer = std::malloc(size == 0 ? 1 : size);
  if (pointer == nullptr || !counting.load(std::memory_order_relaxed)) return pointer;
  // fetch_add returns the value from before the addition, so the block's size is added once more:
  // with 100 bytes live, a block of 24 gives now = 124.
  long long now = liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(pointer))) +
                  static_cast<long long>(malloc_usable_size(pointer));
  long long peak = peakBytes.load(std::memory_order_relaxed);
  // A failed exchange reloads peak with the stored value, so the loop ends once another thread has
  // recorded a peak at least as high.
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
  return pointer;
}

void countedFree(void* pointer) {
  if (pointer == nullptr) return;
  // The size has to be read before the block is released.
  if (counting.load(std::memory_order_relaxed)) liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(pointer)));
  std::free(pointer);
}

}  // namespace

// These replace the allocation functions for the whole program, libraries' C++ allocations
// included. All the forms end in malloc and free, so each form of delete fits each form of new.
void* operator new(std::size_t size) {
  if (void* pointer = countedAllocate(size)) return pointer;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return countedAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return countedAllocate(size); }
void operator delete(void* pointer) noexcept { countedFree(pointer); }
void operator delete[](void* pointer) noexcept { countedFree(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { countedFree(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { countedFree(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { countedFree(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { countedFree(pointer); }

namespace {

using lorvex::model::Asset;
using lorvex::model::GraphUpdatesBulk;
using lorvex::model::Relation;

constexpr int kAssets = 100000;
constexpr int kRelations = 200000;

// An asset's type follows from its index (i % 5), so a relation can rebuild both its end keys from
// indexes alone. Index 7 gives type "user" and key "user-000007.corp.example".
GraphUpdatesBulk makeBulk() {
  const char* types[] = {"device", "software", "user", "network", "vulnerability"};
  GraphUpdatesBulk bulk;
  for (int i = 0; i < kAssets; ++i) {
    bulk.UpsertAsset(Asset{types[i % 5], lorvex::Sprintf("%s-%06d.corp.example", types[i % 5], i)});
  }
  for (int i = 0; i < kRelations; ++i) {
    // Each asset is the source of two relations in a row, whose targets lie 7919 apart modulo
    // kAssets, so no relation repeats. For i = 3: from = 1, to = 23770, type "uses". The largest
    // product, 199999 * 7919, is about 1.58 billion and fits an int; from about 271,000 relations
    // on it would overflow.
    int from = i / 2, to = (i * 7919 + 13) % kAssets;
    bulk.UpsertRelation(Relation{i % 3 == 0 ? "uses" : "depends_on",
                                 {types[from % 5], lorvex::Sprintf("%s-%06d.corp.example", types[from % 5], from)},
                                 {types[to % 5], lorvex::Sprintf("%s-%06d.corp.example", types[to % 5], to)}});
  }
  return bulk;
}

// Built on the first call and shared from then on. The benchmarks fetch their sample before the
// timed loop, which keeps the building out of the figures.
const GraphUpdatesBulk& sampleBulk() {
  static const GraphUpdatesBulk bulk = makeBulk();
  return bulk;
}

const std::string& sampleBody() {
  static const std::string body = sampleBulk().MarshalJSON().value();
  return body;
}

// Resident set high-water mark in bytes; reset with resetResidentPeak().
long long residentPeak() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The kernel gives the figure in kB: atoll skips the blanks after the six characters of the
    // label and stops at the unit, so "VmHWM: 2048 kB" becomes 2097152.
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
  }
  return -1;
}
long long residentNow() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
  }
  return -1;
}
void resetResidentPeak() {
  // Writing 5 sets the process's high-water mark back to its current resident size. The stream's
  // destructor flushes the write, so the reset is done on return.
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

struct Footprint {
  double peakHeap;      // peak live heap above the start, in bytes
  double retainedHeap;  // live heap at the end above the start
  double peakResident;  // peak resident memory above the start
};

template <class Work>
Footprint measure(Work work) {
  // Hands free heap pages back to the kernel first; otherwise the work could reuse pages left
  // resident by the timed loop and its growth would not show.
  malloc_trim(0);
  resetResidentPeak();
  long long residentStart = residentNow();
  liveBytes.store(0);
  peakBytes.store(0);
  counting.store(true);
  work();
  // Switched off before the results are read, because reading /proc allocates too. What the work
  // leaves in the caller's variables is still alive here and makes up retainedHeap.
  counting.store(false);
  return Footprint{static_cast<double>(peakBytes.load()), static_cast<double>(liveBytes.load()),
                   static_cast<double>(residentPeak() - residentStart)};
}

void report(benchmark::State& state, const Footprint& footprint) {
  double body = static_cast<double>(sampleBody().size());
  state.counters["body_MB"] = body / 1e6;
  state.counters["peak_heap_x_body"] = footprint.peakHeap / body;
  state.counters["kept_heap_x_body"] = footprint.retainedHeap / body;
  state.counters["peak_rss_x_body"] = footprint.peakResident / body;
}

void BM_EncodeBulk(benchmark::State& state) {
  const auto& bulk = sampleBulk();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto json = bulk.MarshalJSON();
    bytes += json->size();
    benchmark::DoNotOptimize(json->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  std::string kept;
  // kept lives outside the lambda so that the text counts as retained. measure finishes before
  // report asks for sampleBody, so a first encoding there is not counted.
  report(state, measure([&] { kept = bulk.MarshalJSON().value(); }));
}

void BM_DecodeBulk(benchmark::State& state) {
  const auto& body = sampleBody();
  for (auto _ : state) {
    // Held by pointer so that reset() can destroy it while the clock is paused.
    auto bulk = std::make_unique<GraphUpdatesBulk>();
    auto status = bulk->UnmarshalJSON(body);
    if (!status) state.SkipWithError(status.error().Message().c_str());
    benchmark::DoNotOptimize(bulk.get());
    // Freeing the decoded bulk is the caller's business, not the decoder's.
    state.PauseTiming();
    bulk.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  GraphUpdatesBulk kept;
  report(state, measure([&] { (void)kept.UnmarshalJSON(body); }));
  // The sample's relations are all distinct, so a smaller set means that some were lost in
  // decoding.
  if (kept.GetRelationUpserts().size() != kRelations) state.SkipWithError("decoded bulk is incomplete");
}

void BM_DecodeRequestBody(benchmark::State& state) {
  // Wraps the sample in the envelope of an update request; throughput is taken over this slightly
  // longer text.
  const std::string body = "{\"updates\":" + sampleBody() + ",\"schema\":{\"vertices\":[\"device\"],\"edges\":[]}}";
  for (auto _ : state) {
    auto decoded = std::make_unique<lorvex::Result<lorvex::model::GraphUpdateRequestBody>>(
        lorvex::model::DecodeGraphUpdateRequestBody(body));
    if (!*decoded) state.SkipWithError((*decoded).error().Message().c_str());
    benchmark::DoNotOptimize(decoded.get());
    state.PauseTiming();
    decoded.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

// Parsing alone, to tell the parser's share of a decoding from the building of the sets.
void BM_ParseBulkOnly(benchmark::State& state) {
  const auto& body = sampleBody();
  for (auto _ : state) {
    // Unlike the decoded bulks, the document is destroyed with the clock running, at the end of
    // each iteration.
    auto document = lorvex::json::Document::Parse(body);
    if (!document) state.SkipWithError(document.error().Message().c_str());
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

// The same decoding written on nlohmann-json, kept for comparing the two libraries.
const nlohmann::json* findMember(const nlohmann::json& object, std::string_view key) {
  // An exact match wins wherever it stands; failing that, the first key equal but for case. With
  // "Type" and "type" both present, asking for "type" gives the latter. Null means no match.
  const nlohmann::json* found = nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() == key) return &it.value();
    if (!found && lorvex::EqualsIgnoreCaseAscii(it.key(), key)) found = &it.value();
  }
  return found;
}
std::string stringMember(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* member = findMember(object, key);
  // A missing or null member reads as an empty string; any other type that is not a string makes
  // get throw.
  return member == nullptr || member->is_null() ? std::string() : member->get<std::string>();
}
lorvex::model::AssetKey keyMember(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* member = findMember(object, key);
  if (member == nullptr || member->is_null()) return {};
  return {stringMember(*member, "type"), stringMember(*member, "key")};
}
void decodeWithNlohmann(const std::string& body, GraphUpdatesBulk& bulk) {
  // The whole document stays in memory until the function returns, so it adds to the peak heap but
  // not to the kept heap. Malformed text throws instead of giving a status.
  auto document = nlohmann::json::parse(body);
  if (const auto* list = findMember(document, "asset_upserts")) {
    // A null list iterates as an empty one.
    for (const auto& asset : *list) bulk.UpsertAsset(Asset{stringMember(asset, "type"), stringMember(asset, "key")});
  }
  if (const auto* list = findMember(document, "relation_upserts")) {
    for (const auto& relation : *list) {
      bulk.UpsertRelation(Relation{stringMember(relation, "type"), keyMember(relation, "from"), keyMember(relation, "to")});
    }
  }
}

void BM_DecodeBulkNlohmann(benchmark::State& state) {
  const auto& body = sampleBody();
  for (auto _ : state) {
    auto bulk = std::make_unique<GraphUpdatesBulk>();
    decodeWithNlohmann(body, *bulk);
    benchmark::DoNotOptimize(bulk.get());
    state.PauseTiming();
    bulk.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  GraphUpdatesBulk kept;
  report(state, measure([&] { decodeWithNlohmann(body, kept); }));
}

// Two seconds at least for each, as a single pass over a bulk this large is slow and a shorter run
// would average few iterations.
BENCHMARK(BM_EncodeBulk)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DecodeBulk)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DecodeRequestBody)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ParseBulkOnly)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DecodeBulkNlohmann)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
