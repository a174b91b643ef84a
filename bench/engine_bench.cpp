// Translation speed: typical queries from text to SQL, translation alone on a parsed model, and a
// query whose conditions hold ten OR groups of two members (1,024 alternatives).
// Run with --benchmark_repetitions=10 --benchmark_report_aggregates_only=true for medians.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cypher/transformer.h"
#include "engine/translator.h"

namespace {

// Measures how long Cypher text takes to become SQL, without opening a database. Each workload is
// timed two ways: from the text, or from a model parsed before the loop starts, so the gap between
// the two is roughly the cost of parsing. The per-query benchmarks receive an index into this list
// as their argument, which makes a query's position its label in the report. Inserting a query in
// the middle therefore shifts the numbers of those after it and breaks comparison with earlier
// results.
const std::vector<std::string> kTypicalQueries = {
    "MATCH (n) RETURN n",
    "MATCH (n:device) RETURN n.value LIMIT 10",
    "MATCH (d:device)-[r:uses]->(s:software) WHERE s.value STARTS WITH 'lib' RETURN d, s.value LIMIT 5",
    "MATCH (d:device)-[r]-(x) RETURN DISTINCT x",
    "MATCH (a)-[r]-(b) RETURN r",
    "MATCH (a)-[r:x|y]->(b) RETURN a.value SKIP 20 LIMIT 10",
    "MATCH (n:device) RETURN n.type, count(n.value)",
    "MATCH (n:device) WHERE n.value = 'k1' OR n.value CONTAINS 'k2' RETURN n",
    "MATCH (a:x) MATCH (a)-[r]->(b)<-[s]-(c:y) WHERE b.value <> c.value AND NOT a.value ENDS WITH 'z' "
    "RETURN a, b, c",
    "MATCH (n:device:host) RETURN n.type, count(DISTINCT n.value)",
    "MATCH (n:device) RETURN n.value ORDER BY n.value DESC SKIP 10 LIMIT 10",
    "MATCH (d:device) OPTIONAL MATCH (d)-[r:uses]->(s:software) WHERE s.value IS NOT NULL RETURN d.value, s",
    "MATCH (n) WHERE n.value IN ['a', 'b', 'c'] AND n.type IS NOT NULL RETURN n",
    "MATCH (n:device {value: 'web-01'})-[:uses {source: 'inventory'}]->(s) RETURN s.value",
    "MATCH (n:device) RETURN n.type, min(n.value), max(n.value), collect(n.value), count(*)",
    "MATCH (a)-[r]->(b) RETURN type(r), labels(a), toLower(b.value)",
    "MATCH (a:device)-[:uses*1..3]->(b) RETURN b.value",
    "MATCH (a)-[r]->(b) RETURN *",
};

// Yields MATCH (n0:device:host), (n1:device:host) and so on up to n9, then RETURN n0.value. The
// alternatives double with each node, so the loop bound sets the load: 10 nodes give 1,024, and 11
// would give 2,048.
std::string tenOrGroups() {
  std::string query = "MATCH ";
  for (int i = 0; i < 10; ++i) query += (i ? ", (n" : "(n") + std::to_string(i) + ":device:host)";
  return query + " RETURN n0.value";
}

// A query that fails to parse ends the whole program with status 1, so callers can use the
// returned model without checking it.
lorvex::cypher::Query parse(const std::string& text) {
  auto query = lorvex::cypher::TransformCypher(text);
  if (!query) {
    std::cerr << text << ": " << query.error().Message() << "\n";
    std::exit(1);
  }
  return *query;
}

// Unlike parse, a failure here does not end the process: it marks the current benchmark as failed
// and returns. The translator is made anew on each call, so its construction is part of every
// measured time.
void translateOrDie(const lorvex::cypher::Query& query, benchmark::State& state) {
  auto translator = lorvex::engine::NewSQLQueryTranslator();
  auto translation = translator.Translate(query);
  if (!translation) {
    state.SkipWithError(translation.error().Message().c_str());
    return;
  }
  benchmark::DoNotOptimize(translation->Query.data());
}

void BM_ParseTransformTranslate(benchmark::State& state) {
  const std::string& text = kTypicalQueries[static_cast<size_t>(state.range(0))];
  for (auto _ : state) translateOrDie(parse(text), state);
}

void BM_TranslateOnly(benchmark::State& state) {
  // Parsed ahead of the loop, so its cost stays out of the measurement.
  const auto query = parse(kTypicalQueries[static_cast<size_t>(state.range(0))]);
  for (auto _ : state) translateOrDie(query, state);
}

void BM_AllTypicalQueries_ParseTransformTranslate(benchmark::State& state) {
  // One iteration covers the whole list, so the reported time is the sum over all 18 queries, not
  // an average per query.
  for (auto _ : state) {
    for (const auto& text : kTypicalQueries) translateOrDie(parse(text), state);
  }
}

void BM_AllTypicalQueries_TranslateOnly(benchmark::State& state) {
  std::vector<lorvex::cypher::Query> queries;
  // The models are kept for the whole run, so the loop below translates the same ones in every
  // iteration.
  for (const auto& text : kTypicalQueries) queries.push_back(parse(text));
  for (auto _ : state) {
    for (const auto& query : queries) translateOrDie(query, state);
  }
}

void BM_TenOrGroups_ParseTransformTranslate(benchmark::State& state) {
  const std::string text = tenOrGroups();
  for (auto _ : state) translateOrDie(parse(text), state);
}

// Spells out the steps of translateOrDie because it also needs the length of the SQL, which that
// function does not return.
void BM_TenOrGroups_TranslateOnly(benchmark::State& state) {
  const auto query = parse(tenOrGroups());
  size_t bytes = 0;
  for (auto _ : state) {
    auto translator = lorvex::engine::NewSQLQueryTranslator();
    auto translation = translator.Translate(query);
    if (!translation) {
      state.SkipWithError(translation.error().Message().c_str());
      return;
    }
    // Overwritten in each iteration, so the counter reports the size of one translation and not a
    // running total.
    bytes = translation->Query.size();
    benchmark::DoNotOptimize(translation->Query.data());
  }
  state.counters["sql_bytes"] = static_cast<double>(bytes);
}

// DenseRange includes both ends, hence the minus one: 18 queries give the arguments 0 to 17. The
// list is defined earlier in this same file, so it is already filled when this registration reads
// its size during static initialization.
BENCHMARK(BM_ParseTransformTranslate)
    ->DenseRange(0, static_cast<int>(kTypicalQueries.size()) - 1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TranslateOnly)
    ->DenseRange(0, static_cast<int>(kTypicalQueries.size()) - 1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AllTypicalQueries_ParseTransformTranslate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AllTypicalQueries_TranslateOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TenOrGroups_ParseTransformTranslate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenOrGroups_TranslateOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Done before any benchmark so that the first one to parse does not bear the start-up cost
  // alone.
  lorvex::cypher::WarmUpCypherParser();
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows by now, so whatever is left is a mistyped or foreign
  // argument and stops the run with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
