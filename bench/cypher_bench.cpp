// Parse and transform of typical queries, cold (prediction caches emptied before every run) and
// warm (caches filled by earlier runs, as in a service that has been up for a while).
//   build/bench/cypher_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cypher/parse.h"
#include "cypher/transformer.h"

namespace {

// Times TransformCypher on a fixed list of named queries. main registers each one twice, so
// one_hop shows up as cold/one_hop and warm/one_hop, and both go through the same Transform
// function with a flag telling them apart. The first string of a pair is the report name and the
// second the input, so names must stay distinct for the rows to be told apart. Results are not
// checked for errors, which lets the malformed last query have its failure path timed like the
// others.
const std::vector<std::pair<std::string, std::string>> kQueries = {
    {"all_nodes", "MATCH (n) RETURN n"},
    {"labelled_node", "MATCH (n:ip) WHERE n.value = '10.0.0.1' RETURN n"},
    {"one_hop", "MATCH (a:ip)-[r:observed]->(b:domain) RETURN a, r, b LIMIT 100"},
    {"two_hops", "MATCH (a:ip)<-[:resolves]-(d:domain)-[:hosted_by]->(c:cloud) RETURN a, d, c"},
    {"alternatives",
     "MATCH (a)-[r:resolves|points_to]->(b) WHERE a.value STARTS WITH 'www.' OR "
     "b.value ENDS WITH '.local' RETURN DISTINCT b.value AS host"},
    {"count", "MATCH (d:device)-[:observed]-(s:source) RETURN s.value, count(DISTINCT d)"},
    {"conditions",
     "MATCH (n:device) WHERE NOT n.value CONTAINS 'test' AND (n.value <> 'x' XOR "
     "n.value >= 'm') RETURN n SKIP 10 LIMIT 10"},
    {"two_matches",
     "MATCH (a:user) MATCH (a)-[:owns]->(d:device) WHERE d.value = 'laptop' "
     "RETURN a.value AS user, d"},
    {"comma_patterns", "MATCH (a:ip), (b:domain) WHERE a.value = b.value RETURN a, b"},
    {"order_by", "MATCH (n:ip) RETURN n.value ORDER BY n.value DESC SKIP 10 LIMIT 10"},
    {"optional_match",
     "MATCH (d:domain) OPTIONAL MATCH (d)-[r:resolves]->(i:ip) WHERE i.value IS NULL RETURN d, i"},
    {"in_and_parameters", "MATCH (n:ip) WHERE n.value IN ['a', 'b', $c] AND n.type = $t RETURN n"},
    {"property_map", "MATCH (n:ip {value: '10.0.0.1'})-[:observed {source: $s}]->(d) RETURN d.value"},
    {"aggregates", "MATCH (n:ip) RETURN n.type, min(n.value), collect(n.value), count(*)"},
    {"variable_length", "MATCH (a:ip)-[:resolves|points_to*1..3]-(b) RETURN b.value"},
    {"syntax_error", "MATCH (n:ip WHERE n.value = 1 RETURN n"},
};

void Transform(benchmark::State& state, const std::string& query, bool cold) {
  for (auto _ : state) {
    if (cold) {
      // The clearing itself stays off the clock, so a cold time covers only the work of refilling.
      // Pausing and resuming has a small cost of its own, which weighs most on the shortest
      // queries.
      state.PauseTiming();
      lorvex::cypher::ClearCypherParserCaches();
      state.ResumeTiming();
    }
    auto result = lorvex::cypher::TransformCypher(query);
    // Nothing reads the result, so without this the compiler could drop work it is meant to time.
    benchmark::DoNotOptimize(result);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The syntax error's console lines would drown the report.
  std::freopen("/dev/null", "w", stderr);
  // Matters most when a filter selects only warm entries, as no cold run then comes before them.
  lorvex::cypher::WarmUpCypherParser();
  for (const auto& [name, query] : kQueries) {
    // In the default order each cold benchmark runs just before its warm twin, and its last run
    // leaves the caches holding what that same query used.
    benchmark::RegisterBenchmark(("cold/" + name).c_str(), Transform, query, true)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("warm/" + name).c_str(), Transform, query, false)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
