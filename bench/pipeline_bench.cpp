// Query parts on the benchmark graph (bench/property_graph.h, 100,000 assets by default): a WITH
// pipeline and an UNWIND of a 1,000-element list parameter, each through the querier (translation
// or cache, a pooled connection, the statement, the history insert) and as the same question in
// SQL written by hand over one open connection, in the same run. Prints the median times, their
// ratio, the rows each way gives (they must agree) and the querier's statement.
//
// The graph is loaded with LOAD DATA (the server must run on this machine; the user needs the
// FILE privilege). LORVEX_BENCH_ASSETS sets the size, LORVEX_BENCH_REPETITIONS the runs each
// time is the median of (default 9), LORVEX_BENCH_SEED the graph. The server comes from
// LORVEX_BENCH_MARIADB_HOST, _USER and _PASSWORD; bench/pipeline_bench.sh starts a throwaway
// one and sets them. The run uses a fresh database and drops it at the end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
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

struct Question {
  std::string label;
  std::string cypher;
  lorvex::engine::Parameters parameters;
  std::string sql;
};

int64_t RunLorvex(lorvex::engine::Querier& querier, const Question& question, std::string* error) {
  auto result = querier.Query(Context::WithTimeout(std::chrono::seconds(600)), question.cypher, question.parameters);
  if (!result) {
    *error = result.error().Message();
    return -1;
  }
  lorvex::model::Row row;
  int64_t rows = 0;
  while (result->Cursor->HasMore()) {
    if (auto read = result->Cursor->Read(Context::Background(), &row); !read) {
      *error = read.error().Message();
      return -1;
    }
    ++rows;
  }
  (void)result->Cursor->Close();
  return rows;
}

int64_t RunSql(lorvex::store::Connection& connection, const std::string& sql, std::string* error) {
  int64_t rows = 0;
  auto read = connection.ForEach(Context::Background(), sql, {}, [&](const lorvex::store::Values&) -> lorvex::Status {
    ++rows;
    return {};
  });
  if (!read) {
    *error = read.error().Message();
    return -1;
  }
  return rows;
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
  const int repetitions = std::max(1, std::stoi(Env("LORVEX_BENCH_REPETITIONS", "9")));
  const std::string database = Sprintf("lorvex_pipeline_bench_%d", static_cast<int>(getpid()));
  auto admin = OpenStore("");
  Check(admin->Connections().Exec(Context::Background(), "CREATE DATABASE " + database + " CHARACTER SET utf8mb4"),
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

  // 1,000 host keys spread over the graph, as an UNWIND parameter and as the hand SQL's list.
  lorvex::engine::ParameterValue keys;
  keys.Type = lorvex::engine::ParameterValue::Kind::List;
  std::vector<std::string> quoted;
  for (size_t i = 0; i < graph.assets.size() && keys.List.size() < 1000; i += 2 * std::max<size_t>(1, assets / 2000)) {
    keys.List.push_back(lorvex::engine::StringParameter(graph.assets[i].Key));
    quoted.push_back("'" + graph.assets[i].Key + "'");
  }
  const std::string keyList = lorvex::Join(quoted, ", ");

  // The hand SQL is what one writes knowing the tables: a derived table grouped by the host,
  // then the host's key read by its id; the keys as an IN list.
  std::vector<Question> questions = {
      {"WITH count",
       "MATCH (h:host)-[:connects_to]->(s) WITH h, count(s) AS c WHERE c > 2 RETURN h.key, c ORDER BY c DESC "
       "LIMIT 10",
       {},
       "SELECT a.value, g.c FROM (SELECT r.from_id AS id, COUNT(*) AS c FROM relations r JOIN assets h ON h.id = "
       "r.from_id JOIN assets s ON s.id = r.to_id WHERE r.type = 'connects_to' AND h.type = 'host' GROUP BY "
       "r.from_id) g JOIN assets a ON a.id = g.id WHERE g.c > 2 ORDER BY g.c DESC LIMIT 10"},
      {"WITH filter",
       "MATCH (h:host)-[:connects_to]->(s) WITH h, count(s) AS c WHERE c > 2 MATCH (u:user)-[:uses]->(h) "
       "RETURN u.key, h.key, c",
       {},
       "SELECT u.value, a.value, g.c FROM (SELECT r.from_id AS id, COUNT(*) AS c FROM relations r JOIN assets h "
       "ON h.id = r.from_id JOIN assets s ON s.id = r.to_id WHERE r.type = 'connects_to' AND h.type = 'host' "
       "GROUP BY r.from_id) g JOIN assets a ON a.id = g.id JOIN relations ru ON ru.to_id = a.id AND ru.type = "
       "'uses' JOIN assets u ON u.id = ru.from_id AND u.type = 'user' WHERE g.c > 2"},
      {"UNWIND 1,000",
       "UNWIND $keys AS k MATCH (h:host {key: k}) RETURN h.key",
       {{"keys", keys}},
       "SELECT a.value FROM assets a WHERE a.type = 'host' AND a.value IN (" + keyList + ")"},
      {"IN 1,000", "MATCH (h:host) WHERE h.key IN $keys RETURN h.key", {{"keys", keys}},
       "SELECT a.value FROM assets a WHERE a.type = 'host' AND a.value IN (" + keyList + ")"},
  };

  auto connection = Check(store->Connections().Open(Context::Background()), "open connection");
  lorvex::engine::Querier querier(*store, *store, &lorvex::engine::TranslationCache::Shared());
  lorvex::cypher::WarmUpCypherParser();
  struct Outcome {
    int64_t rows[2] = {-1, -1};
    std::string error[2];
    std::vector<double> seconds[2];
    std::string lorvexSql;
  };
  std::vector<Outcome> outcomes(questions.size());
  // A first run of each, not timed: it warms the buffer pool and the translation cache.
  for (size_t q = 0; q < questions.size(); ++q) {
    outcomes[q].rows[0] = RunLorvex(querier, questions[q], &outcomes[q].error[0]);
    auto last = store->Connections().Query(Context::Background(),
                                           "SELECT query_sql FROM query_history ORDER BY id DESC LIMIT 1");
    if (last && !last->empty() && !last->front().empty() && last->front()[0]) outcomes[q].lorvexSql = *last->front()[0];
    outcomes[q].rows[1] = RunSql(connection, questions[q].sql, &outcomes[q].error[1]);
  }
  // Interleaved, so that a change in the machine's load falls on both ways alike.
  for (int r = 0; r < repetitions; ++r) {
    for (size_t q = 0; q < questions.size(); ++q) {
      std::string ignored;
      for (int way = 0; way < 2; ++way) {
        if (outcomes[q].rows[way] < 0) continue;
        auto at = std::chrono::steady_clock::now();
        if (way == 0) {
          (void)RunLorvex(querier, questions[q], &ignored);
        } else {
          (void)RunSql(connection, questions[q].sql, &ignored);
        }
        outcomes[q].seconds[way].push_back(Seconds(at));
      }
    }
  }
  std::fprintf(out, "\nmedian of %d runs, in ms; Lorvex: the querier; hand: the SQL below over one connection\n",
               repetitions);
  std::fprintf(out, "%-14s %8s %10s %10s %11s\n", "query", "rows", "Lorvex", "hand", "Lorvex/hand");
  for (size_t q = 0; q < questions.size(); ++q) {
    const double lorvex = Median(outcomes[q].seconds[0]) * 1e3, hand = Median(outcomes[q].seconds[1]) * 1e3;
    std::fprintf(out, "%-14s %8lld %10.2f %10.2f %11s\n", questions[q].label.c_str(),
                 static_cast<long long>(outcomes[q].rows[1]), lorvex, hand,
                 lorvex > 0 && hand > 0 ? Sprintf("%.2f", lorvex / hand).c_str() : "-");
  }
  for (size_t q = 0; q < questions.size(); ++q) {
    const Outcome& outcome = outcomes[q];
    std::fprintf(out, "\n%s: %s\n", questions[q].label.c_str(), questions[q].cypher.c_str());
    for (int way = 0; way < 2; ++way) {
      if (!outcome.error[way].empty()) {
        std::fprintf(out, "  %s failed: %s\n", way == 0 ? "Lorvex" : "hand SQL", outcome.error[way].c_str());
      }
    }
    if (outcome.rows[0] >= 0 && outcome.rows[0] != outcome.rows[1]) {
      std::fprintf(out, "  ROWS DIFFER: Lorvex %lld, hand SQL %lld\n", static_cast<long long>(outcome.rows[0]),
                   static_cast<long long>(outcome.rows[1]));
    }
    if (!outcome.lorvexSql.empty()) std::fprintf(out, "  Lorvex SQL: %.600s\n", outcome.lorvexSql.c_str());
  }
  std::fflush(out);
  (void)connection.Close();
  (void)admin->Connections().Exec(Context::Background(), "DROP DATABASE IF EXISTS " + database);
  return 0;
}
