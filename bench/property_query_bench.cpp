// Queries over properties on a large graph (bench/property_graph.h: 1,000,000 assets with 8
// properties each and 2,000,000 relations with 2 each by default), each run three ways on the
// same server in the same run: through the querier (translation or cache, a pooled connection,
// the statement, the history insert), the same question in SQL written by hand over one open
// connection, and that hand SQL with IGNORE INDEX on the property indexes (a full scan of the
// property rows). Prints the median times, the ratios, the rows each way gives (they must agree)
// and the indexes EXPLAIN shows for the querier's statement and the hand SQL.
//
// The graph is loaded with LOAD DATA of the rows the write path stores (the server must run on
// this machine; the user needs the FILE privilege), or through the graph updater with
// LORVEX_BENCH_LOAD=updater. LORVEX_BENCH_ASSETS sets the size, LORVEX_BENCH_REPETITIONS the
// runs each time is the median of (default 5), LORVEX_BENCH_SEED the graph.
//
// The server comes from LORVEX_BENCH_MARIADB_HOST, _USER and _PASSWORD (the user may create
// databases); bench/property_query_bench.sh starts a throwaway server and sets them. The run uses
// a fresh database and drops it at the end, unless LORVEX_BENCH_DATABASE names one to keep (to
// look at the plans afterwards); a kept database that holds assets already is not loaded again.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_store.h"
#include "common/context.h"
#include "common/strings.h"
#include "cypher/transformer.h"
#include "engine/querier.h"
#include "ingest/graph_updater.h"
#include "ingest/update_queue.h"
#include "model/bulk.h"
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

// "{I}" stands where each property_values table is named: nothing for the hand SQL, the hint for
// the full scan.
// Runs longer than this, in seconds, are timed once.
constexpr double kLongRun = 5;

constexpr const char* kIgnore = " IGNORE INDEX (property_asset_idx, property_text_idx, property_number_idx)";

struct Question {
  const char* label;
  const char* cypher;
  const char* sql;
};

// Owner "team-0421" is one asset in 1,000; scores run from 0.00 to 9.99 in steps of 0.01;
// public is true for one asset in 50. Every asset has every property, so the inner joins of
// the hand SQL give the rows the Cypher question asks for. The hand SQL is what one writes
// knowing MariaDB: `is_current = 1`, not a bare `is_current`, which no index can use as an
// equality; STRAIGHT_JOIN where the planner would otherwise sort every score rather than read
// the index backwards.
const std::vector<Question> kQuestions = {
    {"string =", "MATCH (h:host) WHERE h.owner = 'team-0421' RETURN h.key",
     "SELECT a.value FROM property_values p{I} JOIN assets a ON a.id = p.asset_id WHERE p.name = 'owner' AND "
     "p.is_current = 1 AND p.text_value = 'team-0421' AND a.type = 'host'"},
    {"number range", "MATCH (h:host) WHERE h.score >= 9.95 AND h.score < 9.98 RETURN h.key, h.score",
     "SELECT a.value, p.json_value FROM property_values p{I} JOIN assets a ON a.id = p.asset_id WHERE p.name "
     "= "
     "'score' AND p.is_current = 1 AND p.number_value >= 9.95 AND p.number_value < 9.98 AND a.type = 'host'"},
    {"boolean, type", "MATCH (i:ip) WHERE i.public = true RETURN i.key",
     "SELECT a.value FROM assets a JOIN property_values p{I} ON p.asset_id = a.id AND p.name = 'public' AND "
     "p.is_current = 1 WHERE a.type = 'ip' AND p.boolean_value = 1"},
    {"order, limit", "MATCH (h:host) RETURN h.key, h.score ORDER BY h.score DESC LIMIT 10",
     "SELECT a.value, p.json_value FROM property_values p{I} STRAIGHT_JOIN assets a ON a.id = p.asset_id "
     "WHERE "
     "p.name = 'score' AND p.is_current = 1 AND a.type = 'host' ORDER BY p.number_value DESC LIMIT 10"},
    {"one hop", "MATCH (u:user)-[r:uses]->(h:host) WHERE u.owner = 'team-0421' RETURN u.key, r.port, h.os",
     "SELECT u.value, rp.json_value, hp.json_value FROM property_values up{I} JOIN assets u ON u.id = "
     "up.asset_id "
     "JOIN relations r ON r.from_id = u.id AND r.type = 'uses' JOIN assets h ON h.id = r.to_id "
     "LEFT JOIN property_values rp{I} ON rp.relation_id = r.id AND rp.name = 'port' "
     "LEFT JOIN property_values hp{I} ON hp.asset_id = h.id AND hp.name = 'os' AND hp.is_current = 1 "
     "WHERE up.name = 'owner' AND up.is_current = 1 AND up.text_value = 'team-0421' AND u.type = 'user' AND "
     "h.type = 'host'"},
};

std::string Fill(const char* sql, const char* hint) {
  std::string out = sql;
  for (size_t at = out.find("{I}"); at != std::string::npos; at = out.find("{I}", at)) {
    out.replace(at, 3, hint);
    at += std::string_view(hint).size();
  }
  return out;
}

void LoadWithUpdater(lorvex::store::MariaDB& store, const lorvex::bench::PropertyGraph& graph) {
  std::string body = lorvex::bench::BodyJSON(graph);
  auto decoded = Check(lorvex::model::DecodeGraphUpdateRequestBody(body), "decode the body");
  std::string().swap(body);
  lorvex::ingest::UpdateQueue queue;
  auto done = lorvex::ingest::GraphUpdater(store, store).Listen(queue);
  queue.Put({std::move(*decoded.Updates), graph.schema, lorvex::bench::kSource, 0});
  queue.Close();
  done.wait();
}

// The rows of the querier's answer; negative with the error printed when it failed.
int64_t RunLorvex(lorvex::engine::Querier& querier, const std::string& cypher, std::string* error) {
  auto result = querier.Query(Context::WithTimeout(std::chrono::seconds(600)), cypher);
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
  auto read =
      connection.ForEach(Context::Background(), sql, {}, [&](const lorvex::store::Values&) -> lorvex::Status {
        ++rows;
        return {};
      });
  if (!read) {
    *error = read.error().Message();
    return -1;
  }
  return rows;
}

// "table:key" for each table of the plan, "-" where no index is used.
std::string PlanKeys(lorvex::store::Connection& connection, const std::string& sql) {
  std::string keys;
  auto plan = connection.ForEach(Context::Background(), "EXPLAIN " + sql, {},
                                 [&](const lorvex::store::Values& row) -> lorvex::Status {
                                   if (row.size() < 6) return {};
                                   if (!keys.empty()) keys += ' ';
                                   keys += (row[2] ? *row[2] : "?") + ":" + (row[5] ? *row[5] : "-");
                                   return {};
                                 });
  return plan ? keys : "EXPLAIN failed: " + plan.error().Message();
}

}  // namespace

int main() {
  // The store and the querier print every statement on standard output; the report goes to
  // standard error so that it can be read.
  std::fflush(stdout);
  int report = dup(STDOUT_FILENO);
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  FILE* out = fdopen(report, "w");

  const size_t assets = std::stoull(Env("LORVEX_BENCH_ASSETS", "1000000"));
  const uint64_t seed = std::stoull(Env("LORVEX_BENCH_SEED", "20240611"));
  const int repetitions = std::max(1, std::stoi(Env("LORVEX_BENCH_REPETITIONS", "5")));
  const bool throughUpdater = Env("LORVEX_BENCH_LOAD") == "updater";

  const std::string kept = Env("LORVEX_BENCH_DATABASE");
  const std::string database =
      kept.empty() ? Sprintf("lorvex_property_query_bench_%d", static_cast<int>(getpid())) : kept;
  auto admin = OpenStore("");
  Check(admin->Connections().Exec(Context::Background(),
                                  "CREATE DATABASE IF NOT EXISTS " + database + " CHARACTER SET utf8mb4"),
        "create database");
  auto store = OpenStore(database);
  Check(store->InitializeSchema(), "create tables");
  // A kept database already loaded is used as it is.
  const int64_t stored = Check(store->CountAssets(), "count assets");

  auto start = std::chrono::steady_clock::now();
  if (stored > 0) {
    std::fprintf(out, "database %s already holds %lld assets: used as it is\n", database.c_str(),
                 static_cast<long long>(stored));
  } else {
    {
      const auto graph = lorvex::bench::Generate(seed, assets);
      std::fprintf(
          out, "graph: %zu assets with 8 properties, %zu relations with 2 (seed %llu), generated in %.1f s\n",
          graph.assets.size(), graph.relations.size(), static_cast<unsigned long long>(seed), Seconds(start));
      std::fflush(out);
      start = std::chrono::steady_clock::now();
      if (throughUpdater) {
        LoadWithUpdater(*store, graph);
      } else {
        LoadGraph(*store, graph);
      }
    }
    std::fprintf(out, "loaded %s in %.1f s\n",
                 throughUpdater ? "through the graph updater" : "with LOAD DATA", Seconds(start));
    Check(
        store->Connections().Exec(Context::Background(), "ANALYZE TABLE assets, relations, property_values"),
        "analyze");
  }
  std::fflush(out);

  auto connection = Check(store->Connections().Open(Context::Background()), "open connection");
  lorvex::engine::Querier querier(*store, *store, &lorvex::engine::TranslationCache::Shared());
  lorvex::cypher::WarmUpCypherParser();

  struct Outcome {
    int64_t rows[3] = {-1, -1, -1};
    std::string error[3];
    std::vector<double> seconds[3];
    double firstRun[3] = {};
    std::string lorvexSql;
  };
  std::vector<Outcome> outcomes(kQuestions.size());
  // A first run of each, not timed: it warms the buffer pool and the translation cache, and
  // gives the rows and the querier's statement.
  for (size_t q = 0; q < kQuestions.size(); ++q) {
    Outcome& outcome = outcomes[q];
    auto at = std::chrono::steady_clock::now();
    outcome.rows[0] = RunLorvex(querier, kQuestions[q].cypher, &outcome.error[0]);
    outcome.firstRun[0] = Seconds(at);
    auto last = store->Connections().Query(Context::Background(),
                                           "SELECT query_sql FROM query_history ORDER BY id DESC LIMIT 1");
    if (last && !last->empty() && !last->front().empty() && last->front()[0])
      outcome.lorvexSql = *last->front()[0];
    at = std::chrono::steady_clock::now();
    outcome.rows[1] = RunSql(connection, Fill(kQuestions[q].sql, ""), &outcome.error[1]);
    outcome.firstRun[1] = Seconds(at);
    at = std::chrono::steady_clock::now();
    outcome.rows[2] = RunSql(connection, Fill(kQuestions[q].sql, kIgnore), &outcome.error[2]);
    outcome.firstRun[2] = Seconds(at);
  }
  // Interleaved, so that a change in the machine's load falls on every way alike.
  for (int r = 0; r < repetitions; ++r) {
    for (size_t q = 0; q < kQuestions.size(); ++q) {
      Outcome& outcome = outcomes[q];
      std::string ignored;
      for (int way = 0; way < 3; ++way) {
        if (outcome.rows[way] < 0) continue;
        // A run of many seconds (the full scans) is timed once: the buffer pool is not what it waits on.
        if (outcome.firstRun[way] > kLongRun && !outcome.seconds[way].empty()) continue;
        auto at = std::chrono::steady_clock::now();
        if (way == 0) {
          (void)RunLorvex(querier, kQuestions[q].cypher, &ignored);
        } else {
          (void)RunSql(connection, Fill(kQuestions[q].sql, way == 1 ? "" : kIgnore), &ignored);
        }
        outcome.seconds[way].push_back(Seconds(at));
      }
    }
  }

  std::fprintf(out,
               "\nmedian of %d runs (one for a run over %.0f s), in ms; Lorvex: the querier; hand: the SQL "
               "below over one connection; "
               "scan: the hand SQL with IGNORE INDEX on the property indexes\n",
               repetitions, kLongRun);
  std::fprintf(out, "%-14s %8s %10s %10s %10s %11s %11s\n", "query", "rows", "Lorvex", "hand", "scan",
               "Lorvex/hand", "scan/hand");
  for (size_t q = 0; q < kQuestions.size(); ++q) {
    const Outcome& outcome = outcomes[q];
    const double lorvex = Median(outcome.seconds[0]) * 1e3, hand = Median(outcome.seconds[1]) * 1e3,
                 scan = Median(outcome.seconds[2]) * 1e3;
    auto ratio = [](double a, double b) {
      return a > 0 && b > 0 ? Sprintf("%.2f", a / b) : std::string("-");
    };
    auto time = [](double ms) { return ms > 0 ? Sprintf("%.2f", ms) : std::string("failed"); };
    std::fprintf(out, "%-14s %8lld %10s %10s %10s %11s %11s\n", kQuestions[q].label,
                 static_cast<long long>(outcome.rows[1]), time(lorvex).c_str(), time(hand).c_str(),
                 time(scan).c_str(), ratio(lorvex, hand).c_str(), ratio(scan, hand).c_str());
  }
  for (size_t q = 0; q < kQuestions.size(); ++q) {
    const Outcome& outcome = outcomes[q];
    std::fprintf(out, "\n%s: %s\n", kQuestions[q].label, kQuestions[q].cypher);
    for (int way = 0; way < 3; ++way) {
      if (!outcome.error[way].empty()) {
        std::fprintf(out, "  %s failed: %s\n",
                     way == 0   ? "Lorvex"
                     : way == 1 ? "hand SQL"
                                : "scan",
                     outcome.error[way].c_str());
      }
    }
    if (outcome.rows[0] >= 0 && outcome.rows[0] != outcome.rows[1]) {
      std::fprintf(out, "  ROWS DIFFER: Lorvex %lld, hand SQL %lld\n",
                   static_cast<long long>(outcome.rows[0]), static_cast<long long>(outcome.rows[1]));
    }
    if (outcome.rows[2] >= 0 && outcome.rows[2] != outcome.rows[1]) {
      std::fprintf(out, "  ROWS DIFFER: scan %lld, hand SQL %lld\n", static_cast<long long>(outcome.rows[2]),
                   static_cast<long long>(outcome.rows[1]));
    }
    if (!outcome.lorvexSql.empty() && outcome.error[0].empty()) {
      std::fprintf(out, "  Lorvex SQL: %s\n  Lorvex plan: %s\n", outcome.lorvexSql.c_str(),
                   PlanKeys(connection, outcome.lorvexSql).c_str());
    }
    std::fprintf(out, "  hand SQL: %s\n  hand plan: %s\n  scan plan: %s\n",
                 Fill(kQuestions[q].sql, "").c_str(),
                 PlanKeys(connection, Fill(kQuestions[q].sql, "")).c_str(),
                 PlanKeys(connection, Fill(kQuestions[q].sql, kIgnore)).c_str());
  }
  std::fflush(out);

  (void)connection.Close();
  if (kept.empty())
    (void)admin->Connections().Exec(Context::Background(), "DROP DATABASE IF EXISTS " + database);
  return 0;
}
