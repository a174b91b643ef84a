// Shortest paths on the benchmark graph (bench/property_graph.h, 100,000 assets and 200,000
// relations by default): between pairs of hosts 2, 4, 6 and 10 hops apart (over the graph's own
// relation types, either way; found here by a breadth-first search of the generated graph), each
// pair asked in the same run three ways: `shortestPath(...)` through the querier (translation or
// cache, a pooled connection, the statement, the history insert), the recursive CTE one writes by
// hand for it over one open connection, and that CTE bounded at the pair's distance. Prints the
// median times, their ratios, and the length each way finds (they must agree with the search
// here).
//
// The graph is loaded with LOAD DATA (the server must run on this machine; the user needs the FILE
// privilege). LORVEX_BENCH_ASSETS sets the size, LORVEX_BENCH_REPETITIONS the runs each time is
// the median of (default 5), LORVEX_BENCH_SEED the graph and the pairs. The server comes from
// LORVEX_BENCH_MARIADB_HOST, _USER and _PASSWORD; bench/shortest_path_bench.sh starts a
// throwaway one. The run uses a fresh database and drops it at the end, unless
// LORVEX_BENCH_KEEP_DATABASE is set (to try statements on the graph afterwards).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <random>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "bench_store.h"
#include "common/context.h"
#include "common/strings.h"
#include "cypher/transformer.h"
#include "engine/querier.h"
#include "property_graph.h"
#include "store/mariadb.h"

namespace {

using lorvex::Context;
using lorvex::Sprintf;
using lorvex::bench::Check;
using lorvex::bench::LoadGraph;
using lorvex::bench::Median;
using lorvex::bench::OpenStore;
using lorvex::bench::Seconds;
using lorvex::bench::Env;

constexpr const char* kTypes = "resolves|uses|runs_on|connects_to";
constexpr const char* kTypesSQL = "('resolves', 'uses', 'runs_on', 'connects_to')";

// The hops from `start` to every asset over the graph's relations either way; -1 where none.
std::vector<int> Distances(const std::vector<std::vector<size_t>>& neighbours, size_t start) {
  std::vector<int> hops(neighbours.size(), -1);
  std::deque<size_t> queue{start};
  hops[start] = 0;
  while (!queue.empty()) {
    const size_t at = queue.front();
    queue.pop_front();
    for (size_t next : neighbours[at]) {
      if (hops[next] < 0) {
        hops[next] = hops[at] + 1;
        queue.push_back(next);
      }
    }
  }
  return hops;
}

// The length of the querier's one path (from its "relations"), or -1 with the error kept.
int64_t RunLorvex(lorvex::engine::Querier& querier, const std::string& cypher, std::string* error) {
  auto result = querier.Query(Context::WithTimeout(std::chrono::seconds(600)), cypher);
  if (!result) {
    *error = result.error().Message();
    return -1;
  }
  lorvex::model::Row row;
  int64_t length = -1;
  while (result->Cursor->HasMore()) {
    if (auto read = result->Cursor->Read(Context::Background(), &row); !read) {
      *error = read.error().Message();
      return -1;
    }
    if (const auto* text = std::get_if<std::string>(&row[1])) length = std::stoll(*text);
  }
  (void)result->Cursor->Close();
  return length;
}

int64_t RunSql(lorvex::store::Connection& connection, const std::string& sql, std::string* error) {
  int64_t length = -1;
  auto read =
      connection.ForEach(Context::Background(), sql, {}, [&](const lorvex::store::Values& row) -> lorvex::Status {
        if (!row.empty() && row[0]) length = std::stoll(*row[0]);
        return {};
      });
  if (!read) {
    *error = read.error().Message();
    return -1;
  }
  return length;
}

// By hand: breadth first from a, each node once (CYCLE ... RESTRICT), the walk's relation ids
// carried along; then b's row.
std::string HandSQL(const std::string& from, const std::string& to, int maxHops) {
  return Sprintf(
      "WITH RECURSIVE bfs (node, hops, path) AS (SELECT id, 0, CAST('' AS CHAR(400) CHARACTER SET ascii) FROM assets WHERE type = "
      "'host' AND value = '%s' UNION ALL SELECT r.to_id, b.hops + 1, CONCAT(b.path, ',', r.id) FROM bfs b JOIN "
      "relations r ON r.from_id = b.node WHERE b.hops < %d AND r.type IN %s UNION ALL SELECT r.from_id, b.hops + "
      "1, CONCAT(b.path, ',', r.id) FROM bfs b JOIN relations r ON r.to_id = b.node WHERE b.hops < %d AND r.type "
      "IN %s) CYCLE node RESTRICT SELECT bfs.hops, bfs.path FROM bfs JOIN assets t ON t.id = bfs.node WHERE "
      "t.type = 'host' AND t.value = '%s' AND bfs.hops > 0",
      from.c_str(), maxHops, kTypesSQL, maxHops, kTypesSQL, to.c_str());
}

}  // namespace

int main() {
  // The store and the querier print every statement on standard output; the report goes to
  // standard error so that it can be read.
  std::fflush(stdout);
  int report = dup(STDOUT_FILENO);
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  FILE* out = fdopen(report, "w");

  const size_t assets = std::stoull(Env("LORVEX_BENCH_ASSETS", "100000"));
  const uint64_t seed = std::stoull(Env("LORVEX_BENCH_SEED", "20240611"));
  const int repetitions = std::max(1, std::stoi(Env("LORVEX_BENCH_REPETITIONS", "5")));
  const int maxHops = static_cast<int>(lorvex::engine::kDefaultMaxHops);

  const std::string database = Sprintf("lorvex_shortest_path_bench_%d", static_cast<int>(getpid()));
  auto admin = OpenStore("");
  Check(admin->Connections().Exec(Context::Background(),
                                  "CREATE DATABASE IF NOT EXISTS " + database + " CHARACTER SET utf8mb4"),
        "create database");
  auto store = OpenStore(database);
  Check(store->InitializeSchema(), "create tables");

  auto start = std::chrono::steady_clock::now();
  const auto graph = lorvex::bench::Generate(seed, assets);
  LoadGraph(*store, graph);
  Check(store->Connections().Exec(Context::Background(), "ANALYZE TABLE assets, relations, property_values"),
        "analyze");
  std::fprintf(out, "graph: %zu assets, %zu relations (seed %llu), loaded in %.1f s\n", graph.assets.size(),
               graph.relations.size(), static_cast<unsigned long long>(seed), Seconds(start));

  // The pairs: a random host, and a random host at exactly 2, 4, 6 and 10 hops from it (at 10 the
  // levels before the end are too long for the level search, which leaves it to the bound).
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < graph.assets.size(); ++i) index[graph.assets[i].Key] = i;
  std::vector<std::vector<size_t>> neighbours(graph.assets.size());
  for (const auto& relation : graph.relations) {
    const size_t from = index.at(relation.From.Key), to = index.at(relation.To.Key);
    neighbours[from].push_back(to);
    neighbours[to].push_back(from);
  }
  std::mt19937_64 random(seed);
  struct Pair {
    int hops;
    std::string from, to;
  };
  std::vector<Pair> pairs;
  for (int hops : {2, 4, 6, 10}) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      const size_t from = 2 * (random() % (graph.assets.size() / 2));  // hosts are the even positions
      const std::vector<int> distances = Distances(neighbours, from);
      std::vector<size_t> at;
      for (size_t i = 0; i < distances.size(); i += 2) {
        if (distances[i] == hops) at.push_back(i);
      }
      if (at.empty()) continue;
      pairs.push_back({hops, graph.assets[from].Key, graph.assets[at[random() % at.size()]].Key});
      break;
    }
  }

  auto connection = Check(store->Connections().Open(Context::Background()), "open connection");
  lorvex::engine::Querier querier(*store, *store, &lorvex::engine::TranslationCache::Shared());
  lorvex::cypher::WarmUpCypherParser();
  auto cypherOf = [&](const Pair& pair) {
    return Sprintf("MATCH p = shortestPath((a:host {key: '%s'})-[:%s*]-(b:host {key: '%s'})) RETURN p, length(p)",
                   pair.from.c_str(), kTypes, pair.to.c_str());
  };

  // The ways each pair is asked: Lorvex; the hand CTE to the bound; the hand CTE bounded at the
  // pair's distance, as one who knew it would write it (what a search that stops at the end's
  // depth can at best do).
  constexpr int kWays = 3;
  const char* const wayNames[kWays] = {"Lorvex", "hand", "hand to distance"};
  auto run = [&](int way, const Pair& pair, std::string* error) {
    if (way == 0) return RunLorvex(querier, cypherOf(pair), error);
    return RunSql(connection, HandSQL(pair.from, pair.to, way == 1 ? maxHops : pair.hops), error);
  };
  struct Outcome {
    int64_t length[kWays] = {-1, -1, -1};
    std::string error[kWays];
    std::vector<double> seconds[kWays];
  };
  std::vector<Outcome> outcomes(pairs.size());
  for (size_t p = 0; p < pairs.size(); ++p) {
    for (int way = 0; way < kWays; ++way) outcomes[p].length[way] = run(way, pairs[p], &outcomes[p].error[way]);
  }
  // Interleaved, so that a change in the machine's load falls on every way alike.
  for (int r = 0; r < repetitions; ++r) {
    for (size_t p = 0; p < pairs.size(); ++p) {
      for (int way = 0; way < kWays; ++way) {
        std::string ignored;
        const auto at = std::chrono::steady_clock::now();
        (void)run(way, pairs[p], &ignored);
        outcomes[p].seconds[way].push_back(Seconds(at));
      }
    }
  }

  std::fprintf(out,
               "\nmedian of %d runs, in ms; Lorvex: shortestPath through the querier; hand: the recursive CTE "
               "below over one connection, bounded at %d hops; to distance: the same bounded at the pair's "
               "distance\n",
               repetitions, maxHops);
  std::fprintf(out, "%-6s %8s %8s %10s %10s %12s %12s %14s\n", "hops", "Lorvex", "hand", "Lorvex ms", "hand ms",
               "distance ms", "Lorvex/hand", "Lorvex/distance");
  for (size_t p = 0; p < pairs.size(); ++p) {
    const Outcome& outcome = outcomes[p];
    const double lorvex = Median(outcome.seconds[0]) * 1e3, hand = Median(outcome.seconds[1]) * 1e3,
                 distance = Median(outcome.seconds[2]) * 1e3;
    std::fprintf(out, "%-6d %8lld %8lld %10.2f %10.2f %12.2f %12.2f %14.2f\n", pairs[p].hops,
                 static_cast<long long>(outcome.length[0]), static_cast<long long>(outcome.length[1]), lorvex, hand,
                 distance, hand > 0 ? lorvex / hand : 0.0, distance > 0 ? lorvex / distance : 0.0);
    for (int way = 0; way < kWays; ++way) {
      if (!outcome.error[way].empty()) std::fprintf(out, "  %s failed: %s\n", wayNames[way], outcome.error[way].c_str());
      if (outcome.length[way] != pairs[p].hops) {
        std::fprintf(out, "  LENGTH DIFFERS from the search here (%d): %s\n", pairs[p].hops, wayNames[way]);
      }
    }
  }
  if (!pairs.empty()) {
    std::string ignored;
    (void)RunLorvex(querier, cypherOf(pairs.back()), &ignored);
    std::string statement;
    auto last = store->Connections().Query(Context::Background(),
                                           "SELECT query_sql FROM query_history ORDER BY id DESC LIMIT 1");
    if (last && !last->empty() && !last->front().empty() && last->front()[0]) statement = *last->front()[0];
    std::fprintf(out, "\nLorvex: %s\nLorvex SQL: %s\nhand SQL: %s\n", cypherOf(pairs.back()).c_str(),
                 statement.c_str(), HandSQL(pairs.back().from, pairs.back().to, maxHops).c_str());
  }
  std::fflush(out);
  (void)connection.Close();
  if (Env("LORVEX_BENCH_KEEP_DATABASE").empty()) {
    (void)admin->Connections().Exec(Context::Background(), "DROP DATABASE IF EXISTS " + database);
  }
  return 0;
}
