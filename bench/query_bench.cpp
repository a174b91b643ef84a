// What a query costs beyond its SQL: eight typical queries over a loaded graph (100,000 assets,
// 200,000 relations) run through the querier (translation or cache, a pooled connection, the
// statement, the history insert), against the same SQL over one connection kept open, and
// against the floor that durability sets: the same SQL followed by the history INSERT over one
// open connection. The querier also runs with no idle connections kept (a connection per
// statement), with and without the translation cache. Prints a table of the times and ratios,
// the cache's hit rate, and the parts of the difference measured alone.
//
// The server comes from LORVEX_BENCH_MARIADB_HOST, _USER and _PASSWORD (the user may create
// databases); bench/query_bench.sh starts a throwaway server and sets them. The run uses a fresh
// database and drops it at the end, unless LORVEX_BENCH_DATABASE names one to create and keep
// (for the HTTP measurements that follow).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/context.h"
#include "common/strings.h"
#include "cypher/transformer.h"
#include "engine/querier.h"
#include "engine/translator.h"
#include "store/mariadb.h"

namespace {

using lorvex::Context;
using lorvex::Sprintf;

constexpr int kAssets = 100000;
constexpr int kRelations = 200000;

const std::vector<std::pair<std::string, std::string>> kQueries = {
    {"label scan", "MATCH (n:host) RETURN n LIMIT 100"},
    {"key lookup", "MATCH (n:ip) WHERE n.value = 'k4001' RETURN n"},
    {"one hop", "MATCH (h:host)-[r:resolves]->(i:ip) RETURN h, r, i LIMIT 100"},
    {"two hops",
     "MATCH (u:user)-[:uses]->(h:host)-[:resolves]->(i:ip) WHERE u.value = 'k10002' RETURN u, h, i"},
    {"count", "MATCH (n:service) RETURN COUNT(n)"},
    {"contains", "MATCH (h:host) WHERE h.value CONTAINS '999' RETURN h.value LIMIT 50"},
    {"or (union)",
     "MATCH (a:host)-[:connects_to]->(b:host) WHERE a.value = 'k400' OR b.value = 'k400' RETURN a, b"},
    {"distinct page", "MATCH (s:service)-[:runs_on]->(h:host) RETURN DISTINCT h.value SKIP 10 LIMIT 20"},
};

// A three-hop variable-length query and the union of its fixed-length patterns written by hand.
const char* kVariableLength = "MATCH (u:user {value: 'k10002'})-[*1..3]->(x) RETURN x.value";
const char* kHandWrittenUnion =
    "(SELECT a1.value FROM assets a0, assets a1, relations r0 WHERE a0.type = 'user' AND a0.value = 'k10002' "
    "AND r0.from_id = a0.id AND r0.to_id = a1.id)\nUNION ALL\n"
    "(SELECT a1.value FROM assets a0, assets a1, assets a2, relations r0, relations r1 WHERE a0.type = "
    "'user' AND "
    "a0.value = 'k10002' AND r0.from_id = a0.id AND r0.to_id = a2.id AND r1.from_id = a2.id AND r1.to_id = "
    "a1.id)\nUNION ALL\n"
    "(SELECT a1.value FROM assets a0, assets a1, assets a2, assets a3, relations r0, relations r1, relations "
    "r2 "
    "WHERE a0.type = 'user' AND a0.value = 'k10002' AND r0.from_id = a0.id AND r0.to_id = a2.id AND "
    "r1.from_id = "
    "a2.id AND r1.to_id = a3.id AND r2.from_id = a3.id AND r2.to_id = a1.id)";

using lorvex::bench::Check;
using lorvex::bench::Env;

std::shared_ptr<lorvex::store::MariaDB> Open(const std::string& database, lorvex::store::PoolLimits limits = {}) {
  return Check(lorvex::store::NewMariaDB(Env("LORVEX_BENCH_MARIADB_USER", "lorvex_bench"),
                                         Env("LORVEX_BENCH_MARIADB_PASSWORD"),
                                         Env("LORVEX_BENCH_MARIADB_HOST", "127.0.0.1:3306"), database, false,
                                         limits),
               "open store");
}

// The statement the store sends for a successful query's history row.
constexpr const char* kHistoryInsert =
    "INSERT INTO query_history (id, timestamp, query_cypher, query_sql, status, execution_time_ms) VALUES "
    "(NULL, CURRENT_TIMESTAMP(), ?, ?, 'SUCCESS', ?)";

// Asset ids by type: hosts 4k, ips 4k+1, users 4k+2, services 4k+3; keys are "k" and the id.
// Relations join ids of the right types, spread by two multiplicative hashes.
void Load(lorvex::store::MariaDB& store) {
  auto& db = store.Connections();
  auto background = Context::Background();
  Check(db.Exec(background,
                Sprintf("INSERT INTO assets (id, type, value) SELECT seq, ELT(1 + seq %% 4, 'host', 'ip', "
                        "'user', 'service'), CONCAT('k', seq) FROM seq_1_to_%d",
                        kAssets)),
        "load assets");
  const int quarter = kAssets / 4 - 1;
  Check(
      db.Exec(background, Sprintf("INSERT INTO relations (from_id, to_id, type, source, from_type, to_type) SELECT "
                                  "4 * (1 + (seq * 7919) %% %d) + ELT(1 + seq %% 4, 0, 2, 3, 0), "
                                  "4 * (1 + (seq * 104729) %% %d) + ELT(1 + seq %% 4, 1, 0, 0, 0), "
                                  "ELT(1 + seq %% 4, 'resolves', 'uses', 'runs_on', 'connects_to'), 'bench', "
                                  "ELT(1 + seq %% 4, 'host', 'user', 'service', 'host'), "
                                  "ELT(1 + seq %% 4, 'ip', 'host', 'host', 'host') FROM seq_1_to_%d",
                                  quarter, quarter, kRelations)),
      "load relations");
  // The counts the write path would have kept.
  Check(db.Exec(background,
                "INSERT INTO type_counts (owner, type, total) SELECT 'asset', type, COUNT(*) FROM assets GROUP BY type "
                "UNION ALL SELECT 'relation', type, COUNT(*) FROM relations GROUP BY type"),
        "count rows");
  Check(db.Exec(background, "ANALYZE TABLE assets, relations"), "analyze");
}

struct Fixture {
  std::string database;
  std::shared_ptr<lorvex::store::MariaDB> admin;
  std::shared_ptr<lorvex::store::MariaDB> store;
  // The same database with no idle connections kept.
  std::shared_ptr<lorvex::store::MariaDB> unpooled;
  std::unique_ptr<lorvex::store::Connection> connection;
  std::unique_ptr<lorvex::store::Statement> historyInsert;  // prepared once on `connection`
  std::vector<std::string> sql;  // the translation of each query
  std::string variableLengthSql;
};

Fixture* fixture = nullptr;

void ReadAll(lorvex::model::Cursor& cursor, benchmark::State& state) {
  lorvex::model::Row row;
  int64_t rows = 0;
  while (cursor.HasMore()) {
    if (auto read = cursor.Read(Context::Background(), &row); !read) {
      state.SkipWithError(read.error().Message().c_str());
      return;
    }
    ++rows;
  }
  benchmark::DoNotOptimize(rows);
}

void RunQuerier(benchmark::State& state, lorvex::store::MariaDB& store, lorvex::engine::TranslationCache* cache) {
  const auto& query = kQueries[state.range(0)];
  lorvex::engine::Querier querier(store, store, cache);
  for (auto _ : state) {
    auto result = querier.Query(Context::WithTimeout(std::chrono::seconds(30)), query.second);
    if (!result) {
      state.SkipWithError(result.error().Message().c_str());
      break;
    }
    ReadAll(*result->Cursor, state);
    (void)result->Cursor->Close();
  }
  state.SetLabel(query.first);
}

// The key lookup with its value given as a parameter, against the same query with the value
// written in: a parameterised query is served from the translation cache like a plain one.
void RunKeyLookup(benchmark::State& state, bool parameterised) {
  lorvex::engine::Querier querier(*fixture->store, *fixture->store, &lorvex::engine::TranslationCache::Shared());
  const std::string text = parameterised ? "MATCH (n:ip) WHERE n.value = $key RETURN n" : kQueries[1].second;
  lorvex::engine::Parameters parameters;
  if (parameterised) parameters["key"] = lorvex::engine::StringParameter("k4001");
  for (auto _ : state) {
    auto result = querier.Query(Context::WithTimeout(std::chrono::seconds(30)), text, parameters);
    if (!result) {
      state.SkipWithError(result.error().Message().c_str());
      break;
    }
    ReadAll(*result->Cursor, state);
    (void)result->Cursor->Close();
  }
}
void BM_QuerierKeyLookupLiteral(benchmark::State& state) { RunKeyLookup(state, false); }
void BM_QuerierKeyLookupParameter(benchmark::State& state) { RunKeyLookup(state, true); }

void BM_Querier(benchmark::State& state) {
  RunQuerier(state, *fixture->store, &lorvex::engine::TranslationCache::Shared());
}
void BM_QuerierNoIdle(benchmark::State& state) {
  RunQuerier(state, *fixture->unpooled, &lorvex::engine::TranslationCache::Shared());
}
void BM_QuerierNoIdleNoCache(benchmark::State& state) { RunQuerier(state, *fixture->unpooled, nullptr); }

// Rows of one statement on the fixture's own connection, each run followed by the history
// INSERT of `cypher` when one is given.
void RunSql(benchmark::State& state, const std::string& sql, const std::string* cypher = nullptr) {
  auto background = Context::Background();
  for (auto _ : state) {
    int64_t rows = 0;
    auto read = fixture->connection->ForEach(background, sql, {},
                                             [&](const lorvex::store::Values&) -> lorvex::Status {
                                               ++rows;
                                               return {};
                                             });
    if (!read) {
      state.SkipWithError(read.error().Message().c_str());
      break;
    }
    if (cypher) {
      auto saved = fixture->historyInsert->Exec(background, {*cypher, sql, int64_t{1}});
      if (!saved) {
        state.SkipWithError(saved.error().Message().c_str());
        break;
      }
    }
    benchmark::DoNotOptimize(rows);
  }
}

void BM_OneConnection(benchmark::State& state) {
  const auto& query = kQueries[state.range(0)];
  RunSql(state, fixture->sql[state.range(0)]);
  state.SetLabel(query.first);
}

// The same SQL and the history row over one open connection, the INSERT prepared once.
void BM_Floor(benchmark::State& state) {
  const auto& query = kQueries[state.range(0)];
  RunSql(state, fixture->sql[state.range(0)], &query.second);
  state.SetLabel(query.first);
}

void BM_VariableLength(benchmark::State& state) { RunSql(state, fixture->variableLengthSql); }
void BM_HandWrittenUnion(benchmark::State& state) { RunSql(state, kHandWrittenUnion); }

// The parts of the difference, each alone.
void BM_ParseAndTranslate(benchmark::State& state) {
  const auto& query = kQueries[state.range(0)];
  for (auto _ : state) {
    auto parsed = lorvex::cypher::TransformCypher(query.second);
    auto translation = lorvex::engine::NewSQLQueryTranslator().Translate(*parsed);
    benchmark::DoNotOptimize(translation);
  }
  state.SetLabel(query.first);
}

void BM_ConnectAndClose(benchmark::State& state) {
  for (auto _ : state) {
    auto connection = fixture->unpooled->Connections().Open(Context::Background());
    if (!connection) {
      state.SkipWithError(connection.error().Message().c_str());
      break;
    }
  }
}

void BM_HistoryInsert(benchmark::State& state) {
  for (auto _ : state) {
    auto saved = fixture->store->SaveSuccessfulQuery(Context::Background(), "MATCH (n) RETURN n",
                                                     "SELECT a0.id, a0.value, a0.type FROM assets a0", 1, {});
    if (!saved) {
      state.SkipWithError(saved.error().Message().c_str());
      break;
    }
  }
}

// Timed by the wall clock: most of a query's time is spent waiting on the server.
BENCHMARK(BM_Querier)->DenseRange(0, static_cast<int>(kQueries.size()) - 1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_QuerierNoIdle)->DenseRange(0, static_cast<int>(kQueries.size()) - 1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_QuerierNoIdleNoCache)
    ->DenseRange(0, static_cast<int>(kQueries.size()) - 1)
    ->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OneConnection)
    ->DenseRange(0, static_cast<int>(kQueries.size()) - 1)
    ->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Floor)->DenseRange(0, static_cast<int>(kQueries.size()) - 1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ParseAndTranslate)
    ->DenseRange(0, static_cast<int>(kQueries.size()) - 1)
    ->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_VariableLength)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_HandWrittenUnion)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ConnectAndClose)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_HistoryInsert)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_QuerierKeyLookupLiteral)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_QuerierKeyLookupParameter)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Keeps each benchmark's time per iteration for the table printed at the end: the median of
// the repetitions when there are several, the one run's otherwise.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  CollectingReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      // The function and its argument, without the "/real_time" of the full name.
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times[name] = run.GetAdjustedRealTime();
        medians.insert(name);
      } else if (run.run_type == Run::RT_Iteration && !medians.contains(name)) {
        times[name] = run.GetAdjustedRealTime();
      }
    }
  }
  std::map<std::string, double> times;  // microseconds, by benchmark name
  std::set<std::string> medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // The store and the querier print every statement on standard output; the report goes to
  // standard error so that it can be read.
  std::cout.flush();
  std::fflush(stdout);
  int report = dup(STDOUT_FILENO);
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  FILE* reportFile = fdopen(report, "w");

  Fixture data;
  const std::string kept = Env("LORVEX_BENCH_DATABASE");
  data.database = kept.empty() ? Sprintf("lorvex_query_bench_%d", static_cast<int>(getpid())) : kept;
  data.admin = Open("");
  Check(data.admin->Connections().Exec(Context::Background(),
                                       "CREATE DATABASE " + data.database + " CHARACTER SET utf8mb4"),
        "create database");
  data.store = Open(data.database);
  lorvex::store::PoolLimits noIdle;
  noIdle.MaxIdle = 0;
  data.unpooled = Open(data.database, noIdle);
  Check(data.store->InitializeSchema(), "create tables");
  Load(*data.store);
  data.connection = std::make_unique<lorvex::store::Connection>(
      Check(data.store->Connections().Open(Context::Background()), "open connection"));
  data.historyInsert = std::make_unique<lorvex::store::Statement>(
      Check(data.connection->Prepare(Context::Background(), kHistoryInsert), "prepare history insert"));
  lorvex::cypher::WarmUpCypherParser();
  for (const auto& query : kQueries) {
    auto parsed = Check(lorvex::cypher::TransformCypher(query.second), "parse " + query.second);
    data.sql.push_back(
        Check(lorvex::engine::NewSQLQueryTranslator().Translate(parsed), "translate " + query.second).Query);
  }
  data.variableLengthSql =
      Check(lorvex::engine::NewSQLQueryTranslator().Translate(
                Check(lorvex::cypher::TransformCypher(kVariableLength), "parse variable-length query")),
            "translate variable-length query")
          .Query;
  fixture = &data;
  // The two statements must give the same rows for their times to compare.
  auto countRows = [&](const std::string& sql) {
    int64_t rows = 0;
    Check(data.connection->ForEach(Context::Background(), sql, {},
                                   [&](const lorvex::store::Values&) -> lorvex::Status {
                                     ++rows;
                                     return {};
                                   }),
          "count rows");
    return rows;
  };
  const int64_t variableRows = countRows(data.variableLengthSql), unionRows = countRows(kHandWrittenUnion);
  if (variableRows != unionRows) {
    std::fprintf(stderr, "variable-length query gives %lld rows, the hand-written union %lld\n",
                 static_cast<long long>(variableRows), static_cast<long long>(unionRows));
    return 1;
  }

  std::ofstream console("/proc/self/fd/" + std::to_string(report));
  CollectingReporter reporter;
  reporter.SetOutputStream(&console);
  reporter.SetErrorStream(&console);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  console.flush();

  // Times in microseconds. service: the querier with the pool and the cache; floor: the SQL and
  // the history INSERT over one open connection; no idle: a connection per statement, with the
  // cache and without (as before the pool and the cache).
  std::fprintf(reportFile, "\n%-14s %9s %9s %9s %9s %9s %8s %8s %8s %9s\n", "query", "service", "same SQL",
               "floor", "no idle", "no idle,", "service/", "service-", "service/", "parse+");
  std::fprintf(reportFile, "%-14s %9s %9s %9s %9s %9s %8s %8s %8s %9s\n", "", "(us)", "(us)", "(us)",
               "(us)", "no cache", "floor", "floor", "same SQL", "transl.");
  double logFloorRatio = 0, logSQLRatio = 0, logTodayRatio = 0;
  int measured = 0;
  for (size_t i = 0; i < kQueries.size(); ++i) {
    auto at = [&](const char* name) {
      auto it = reporter.times.find(Sprintf("%s/%zu", name, i));
      return it == reporter.times.end() ? 0.0 : it->second;
    };
    double service = at("BM_Querier"), direct = at("BM_OneConnection"), floor = at("BM_Floor");
    double withoutIdle = at("BM_QuerierNoIdle"), today = at("BM_QuerierNoIdleNoCache");
    double parse = at("BM_ParseAndTranslate");
    if (service == 0 || direct == 0 || floor == 0) continue;
    std::fprintf(reportFile, "%-14s %9.1f %9.1f %9.1f %9.1f %9.1f %8.2f %8.1f %8.2f %9.1f\n",
                 kQueries[i].first.c_str(), service, direct, floor, withoutIdle, today, service / floor,
                 service - floor, service / direct, parse);
    logFloorRatio += std::log(service / floor);
    logSQLRatio += std::log(service / direct);
    if (today > 0) logTodayRatio += std::log(today / direct);
    ++measured;
  }
  if (measured > 0) {
    std::fprintf(reportFile,
                 "geometric mean: service/floor %.2f, service/same SQL %.2f, no idle and no cache/same SQL %.2f\n",
                 std::exp(logFloorRatio / measured), std::exp(logSQLRatio / measured),
                 std::exp(logTodayRatio / measured));
  }
  auto counts = lorvex::engine::TranslationCache::Shared().Statistics();
  uint64_t lookups = counts.Hits + counts.Misses;
  std::fprintf(reportFile, "translation cache: %llu hits of %llu look-ups (%.2f%%), %zu entries\n",
               static_cast<unsigned long long>(counts.Hits), static_cast<unsigned long long>(lookups),
               lookups ? 100.0 * static_cast<double>(counts.Hits) / static_cast<double>(lookups) : 0.0,
               counts.Entries);
  auto single = [&](const char* name) {
    auto it = reporter.times.find(name);
    return it == reporter.times.end() ? 0.0 : it->second;
  };
  std::fprintf(reportFile, "connect and close: %.1f us; history insert (pooled connection): %.1f us\n",
               single("BM_ConnectAndClose"), single("BM_HistoryInsert"));
  const double variable = single("BM_VariableLength"), union_ = single("BM_HandWrittenUnion");
  if (variable > 0 && union_ > 0) {
    std::fprintf(
        reportFile,
        "three-hop variable-length: %.1f us; hand-written union: %.1f us; ratio %.2f (%lld rows each)\n",
        variable, union_, variable / union_, static_cast<long long>(variableRows));
  }
  std::fflush(reportFile);

  data.historyInsert.reset();
  data.connection.reset();
  if (kept.empty()) {
    (void)data.admin->Connections().Exec(Context::Background(), "DROP DATABASE IF EXISTS " + data.database);
  }
  benchmark::Shutdown();
  return 0;
}
