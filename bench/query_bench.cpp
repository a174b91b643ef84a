// What a query costs beyond its SQL: eight typical queries over a loaded graph (100,000 assets,
// 200,000 relations) run through the querier (parse, translate, a new connection, the statement,
// the history insert), against the same SQL over one connection kept open. Prints a table with
// both times and their ratio, plus the parts of the difference measured alone.
//
// The server comes from LORVEX_BENCH_MARIADB_HOST, _USER and _PASSWORD (the user may create
// databases); bench/query_bench.sh starts a throwaway server and sets them. The run uses a fresh
// database and drops it at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

std::string Env(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

template <class T>
T Check(lorvex::Result<T> result, const std::string& what) {
  if (!result) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), result.error().Message().c_str());
    std::exit(1);
  }
  return std::move(*result);
}
void Check(const lorvex::Status& status, const std::string& what) {
  if (!status) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), status.error().Message().c_str());
    std::exit(1);
  }
}

std::shared_ptr<lorvex::store::MariaDB> Open(const std::string& database) {
  return Check(lorvex::store::NewMariaDB(Env("LORVEX_BENCH_MARIADB_USER", "lorvex_bench"),
                                         Env("LORVEX_BENCH_MARIADB_PASSWORD"),
                                         Env("LORVEX_BENCH_MARIADB_HOST", "127.0.0.1:3306"), database, false),
               "open store");
}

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
      db.Exec(background, Sprintf("INSERT INTO relations (from_id, to_id, type, source) SELECT "
                                  "4 * (1 + (seq * 7919) %% %d) + ELT(1 + seq %% 4, 0, 2, 3, 0), "
                                  "4 * (1 + (seq * 104729) %% %d) + ELT(1 + seq %% 4, 1, 0, 0, 0), "
                                  "ELT(1 + seq %% 4, 'resolves', 'uses', 'runs_on', 'connects_to'), 'bench' "
                                  "FROM seq_1_to_%d",
                                  quarter, quarter, kRelations)),
      "load relations");
  Check(db.Exec(background, "ANALYZE TABLE assets, relations"), "analyze");
}

struct Fixture {
  std::string database;
  std::shared_ptr<lorvex::store::MariaDB> admin;
  std::shared_ptr<lorvex::store::MariaDB> store;
  std::unique_ptr<lorvex::store::Connection> connection;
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

void BM_Querier(benchmark::State& state) {
  const auto& query = kQueries[state.range(0)];
  lorvex::engine::Querier querier(*fixture->store, *fixture->store);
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

void BM_OneConnection(benchmark::State& state) {
  const auto& query = kQueries[state.range(0)];
  const std::string& sql = fixture->sql[state.range(0)];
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
    benchmark::DoNotOptimize(rows);
  }
  state.SetLabel(query.first);
}

// Rows of one statement on the fixture's own connection.
void RunSql(benchmark::State& state, const std::string& sql) {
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
    benchmark::DoNotOptimize(rows);
  }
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
    auto connection = fixture->store->Connections().Open(Context::Background());
    if (!connection) {
      state.SkipWithError(connection.error().Message().c_str());
      break;
    }
  }
}

void BM_HistoryInsert(benchmark::State& state) {
  for (auto _ : state) {
    auto saved = fixture->store->SaveSuccessfulQuery(Context::Background(), "MATCH (n) RETURN n",
                                                     "SELECT a0.id, a0.value, a0.type FROM assets a0", 1);
    if (!saved) {
      state.SkipWithError(saved.error().Message().c_str());
      break;
    }
  }
}

BENCHMARK(BM_Querier)->DenseRange(0, static_cast<int>(kQueries.size()) - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneConnection)
    ->DenseRange(0, static_cast<int>(kQueries.size()) - 1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseAndTranslate)
    ->DenseRange(0, static_cast<int>(kQueries.size()) - 1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VariableLength)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandWrittenUnion)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConnectAndClose)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistoryInsert)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per iteration for the table printed at the end.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  CollectingReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      // With repetitions, the median stands for the benchmark; it is reported after the runs.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times[run.run_name.str()] = run.GetAdjustedRealTime();
      } else if (run.run_type == Run::RT_Iteration) {
        times[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
  }
  std::map<std::string, double> times;  // microseconds, by benchmark name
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
  data.database = Sprintf("lorvex_query_bench_%d", static_cast<int>(getpid()));
  data.admin = Open("");
  Check(data.admin->Connections().Exec(Context::Background(),
                                       "CREATE DATABASE " + data.database + " CHARACTER SET utf8mb4"),
        "create database");
  data.store = Open(data.database);
  Check(data.store->InitializeSchema(), "create tables");
  Load(*data.store);
  data.connection = std::make_unique<lorvex::store::Connection>(
      Check(data.store->Connections().Open(Context::Background()), "open connection"));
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

  std::fprintf(reportFile, "\n%-14s %14s %16s %7s %16s\n", "query", "querier (us)", "one conn. (us)", "ratio",
               "parse+transl (us)");
  for (size_t i = 0; i < kQueries.size(); ++i) {
    auto at = [&](const char* name) {
      auto it = reporter.times.find(Sprintf("%s/%zu", name, i));
      return it == reporter.times.end() ? 0.0 : it->second;
    };
    double querier = at("BM_Querier"), direct = at("BM_OneConnection"), parse = at("BM_ParseAndTranslate");
    if (querier == 0 || direct == 0) continue;
    std::fprintf(reportFile, "%-14s %14.1f %16.1f %7.2f %16.1f\n", kQueries[i].first.c_str(), querier, direct,
                 querier / direct, parse);
  }
  auto single = [&](const char* name) {
    auto it = reporter.times.find(name);
    return it == reporter.times.end() ? 0.0 : it->second;
  };
  std::fprintf(reportFile, "connect and close: %.1f us; history insert (own connection): %.1f us\n",
               single("BM_ConnectAndClose"), single("BM_HistoryInsert"));
  const double variable = single("BM_VariableLength"), union_ = single("BM_HandWrittenUnion");
  if (variable > 0 && union_ > 0) {
    std::fprintf(
        reportFile,
        "three-hop variable-length: %.1f us; hand-written union: %.1f us; ratio %.2f (%lld rows each)\n",
        variable, union_, variable / union_, static_cast<long long>(variableRows));
  }
  std::fflush(reportFile);

  data.connection.reset();
  (void)data.admin->Connections().Exec(Context::Background(), "DROP DATABASE IF EXISTS " + data.database);
  benchmark::Shutdown();
  return 0;
}
