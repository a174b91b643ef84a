// What the graph's history costs, side by side in one run on the same server, on the benchmark
// graph with properties (bench/property_graph.h: 100,000 assets with 8 properties each, 200,000
// relations with 2 each by default, LORVEX_BENCH_ASSETS to change):
//   - the first ingest through the graph updater with history off (history_retention_days 0)
//     and on (30), each on a fresh database, LORVEX_BENCH_REPETITIONS times in turn (default 1),
//     and the start that turns history on over the graph stored without;
//   - the same bulk sent again unchanged, with the history rows counted before and after;
//   - the eight benchmark queries (the shapes of bench/query_bench.cpp on this graph) through the
//     querier on the current graph and as of a moment one bulk ago, after a bulk that changed
//     every property of the graph; medians of 15 runs;
//   - the first page of 100 of /api/changes (the store's read under it) over a window holding
//     10,000 changes, on the same database; median of 15.
// The server comes from LORVEX_BENCH_MARIADB_HOST, _USER and _PASSWORD; bench/history_bench.sh
// starts a throwaway server and sets them. The databases are dropped at the end.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench_store.h"
#include "common/context.h"
#include "common/strings.h"
#include "engine/querier.h"
#include "ingest/graph_updater.h"
#include "ingest/update_queue.h"
#include "model/bulk.h"
#include "model/history.h"
#include "property_graph.h"
#include "store/mariadb.h"

namespace {

using lorvex::Context;
using lorvex::Sprintf;
using lorvex::bench::Check;
using lorvex::bench::OpenStore;
using lorvex::bench::Seconds;
using lorvex::bench::Env;
using lorvex::bench::PropertyGraph;

using Clock = std::chrono::steady_clock;

lorvex::model::Moment Now() {
  return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
}

class ScratchDatabase {
 public:
  ScratchDatabase(const std::string& name, int historyDays) : name_(name) {
    admin_ = OpenStore("");
    Check(admin_->Connections().Exec(Context::Background(), "DROP DATABASE IF EXISTS " + name_), "drop database");
    Check(admin_->Connections().Exec(Context::Background(), "CREATE DATABASE " + name_ + " CHARACTER SET utf8mb4"),
          "create database");
    store_ = OpenStore(name_);
    store_->KeepHistory(historyDays);
    Check(store_->InitializeSchema(), "create tables");
  }
  ~ScratchDatabase() { (void)admin_->Connections().Exec(Context::Background(), "DROP DATABASE IF EXISTS " + name_); }
  lorvex::store::MariaDB& Store() { return *store_; }
  int64_t Scalar(const std::string& sql) {
    auto rows = Check(store_->Connections().Query(Context::Background(), sql), sql);
    return std::stoll(rows.at(0).at(0).value_or("0"));
  }
  // Versions of the three versioned tables that have ended.
  int64_t HistoryRows() {
    int64_t rows = 0;
    for (const char* table : {"assets", "relations", "property_values"}) {
      rows += Scalar(std::string("SELECT COUNT(*) FROM ") + table +
                     " FOR SYSTEM_TIME ALL WHERE row_end < TIMESTAMP'2038-01-01 00:00:00'");
    }
    return rows;
  }

 private:
  std::string name_;
  std::shared_ptr<lorvex::store::MariaDB> admin_, store_;
};

std::string Body(const PropertyGraph& graph) {
  std::string body = lorvex::bench::BodyJSON(graph);
  auto schema = Check(graph.schema.MarshalJSON(), "encode the schema");
  body.pop_back();
  body += ",\"schema\":" + schema + "}";
  return body;
}

lorvex::model::SourceSubGraphUpdates Decode(const std::string& body, const char* source) {
  auto decoded = Check(lorvex::model::DecodeGraphUpdateRequestBody(body), "decode the body");
  return {std::move(*decoded.Updates), std::move(decoded.Schema), source, 0};
}

// One bulk through a fresh updater; the seconds it took.
double Update(lorvex::store::MariaDB& store, const std::string& body, const char* source = lorvex::bench::kSource) {
  auto item = Decode(body, source);
  lorvex::ingest::UpdateQueue queue;
  auto start = Clock::now();
  auto done = lorvex::ingest::GraphUpdater(store, store).Listen(queue);
  queue.Put(std::move(item));
  queue.Close();
  done.wait();
  return Seconds(start);
}

template <class Run>
double MedianMs(int runs, Run&& run) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    run();
    times.push_back(Seconds(start) * 1000.0);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

}  // namespace

int main() {
  const size_t assets = std::stoul(Env("LORVEX_BENCH_ASSETS", "100000"));
  const int repetitions = std::stoi(Env("LORVEX_BENCH_REPETITIONS", "1"));
  const uint64_t seed = std::stoull(Env("LORVEX_BENCH_SEED", "20240611"));
  const PropertyGraph graph = lorvex::bench::Generate(seed, assets);
  const std::string body = Body(graph);
  // The same assets and relations with every property changed.
  PropertyGraph changedGraph = graph;
  changedGraph.seed = seed + 1;
  const std::string changedBody = Body(changedGraph);
  // About 10,000 additions by another source: a third of as many assets, each with its claim,
  // and twice as many relations.
  const PropertyGraph small = lorvex::bench::Generate(seed + 2, 3334);
  const std::string smallBody = Body(small);

  std::printf("History, %zu assets and %zu relations with properties\n\n", graph.assets.size(),
              graph.relations.size());
  double off = 1e30, on = 1e30, versioning = 0;
  for (int i = 0; i < repetitions; ++i) {
    {
      ScratchDatabase scratch("lorvex_bench_history_off", 0);
      off = std::min(off, Update(scratch.Store(), body));
      // History turned on over the graph just stored: the start that versions its tables.
      if (i == 0) {
        scratch.Store().KeepHistory(30);
        auto start = Clock::now();
        Check(scratch.Store().InitializeSchema(), "version the tables");
        versioning = Seconds(start);
      }
    }
    {
      ScratchDatabase scratch("lorvex_bench_history_on", 30);
      on = std::min(on, Update(scratch.Store(), body));
    }
  }
  std::printf("first ingest, history off       %8.2f s\n", off);
  std::printf("first ingest, history on        %8.2f s   off/on %.2fx (aim >= 0.7x)\n", on, Ratio(off, on));
  std::printf("history turned on over it       %8.2f s   (the start that versions the stored tables)\n\n",
              versioning);

  ScratchDatabase scratch("lorvex_bench_history", 30);
  auto& store = scratch.Store();
  Update(store, body);
  const int64_t before = scratch.HistoryRows();
  const double again = Update(store, body);
  const int64_t after = scratch.HistoryRows();
  std::printf("same bulk again                 %8.2f s   history rows written: %lld (before %lld, after %lld)\n\n",
              again, static_cast<long long>(after - before), static_cast<long long>(before),
              static_cast<long long>(after));

  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const lorvex::model::Moment oneBulkAgo = Now();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double changed = Update(store, changedBody);
  std::printf("every property changed          %8.2f s   history rows now: %lld\n\n", changed,
              static_cast<long long>(scratch.HistoryRows()));

  // Keys of this graph for the lookups.
  std::string ip, user, host;
  for (const auto& asset : graph.assets) {
    if (ip.empty() && asset.Type == "ip") ip = asset.Key;
    if (host.empty() && asset.Type == "host") host = asset.Key;
  }
  for (const auto& relation : graph.relations) {
    if (user.empty() && relation.Type == "uses") user = relation.From.Key;
  }
  const std::vector<std::pair<std::string, std::string>> queries = {
      {"label scan", "MATCH (n:host) RETURN n LIMIT 100"},
      {"key lookup", "MATCH (n:ip) WHERE n.value = '" + ip + "' RETURN n"},
      {"one hop", "MATCH (h:host)-[r:resolves]->(i:ip) RETURN h, r, i LIMIT 100"},
      {"two hops", "MATCH (u:user)-[:uses]->(h:host)-[:resolves]->(i:ip) WHERE u.value = '" + user +
                       "' RETURN u, h, i"},
      {"count", "MATCH (n:service) RETURN COUNT(n)"},
      {"contains", "MATCH (h:host) WHERE h.value CONTAINS '999' RETURN h.value LIMIT 50"},
      {"or (union)", "MATCH (a:host)-[:connects_to]->(b:host) WHERE a.value = '" + host + "' OR b.value = '" +
                         host + "' RETURN a, b"},
      {"distinct page", "MATCH (s:service)-[:runs_on]->(h:host) RETURN DISTINCT h.value SKIP 10 LIMIT 20"},
  };
  lorvex::engine::Querier querier(store, store);
  lorvex::model::Caller asOf;
  asOf.AsOf = oneBulkAgo;
  auto run = [&](const std::string& text, const lorvex::model::Caller& caller) {
    auto result = Check(querier.Query(Context::WithTimeout(std::chrono::seconds(60)), text, {}, caller), text);
    lorvex::model::Row row;
    while (result.Cursor->HasMore()) Check(result.Cursor->Read(Context::Background(), &row), "read");
  };
  std::printf("%-16s %12s %12s %8s\n", "query", "current ms", "as of ms", "ratio");
  double logSum = 0;
  for (const auto& [label, text] : queries) {
    run(text, {});
    run(text, asOf);
    const double current = MedianMs(15, [&] { run(text, {}); });
    const double past = MedianMs(15, [&] { run(text, asOf); });
    logSum += std::log(Ratio(past, current));
    std::printf("%-16s %12.2f %12.2f %7.2fx\n", label.c_str(), current, past, Ratio(past, current));
  }
  std::printf("%-16s %12s %12s %7.2fx (aim within 2x)\n\n", "geometric mean", "", "",
              std::exp(logSum / static_cast<double>(queries.size())));

  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const lorvex::model::Moment since = Now();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Update(store, smallBody, "bench_small");
  lorvex::model::ChangeFilter filter;
  filter.Since = since;
  filter.Until = Now();
  filter.Limit = 100;
  // Every change of the window, page by page, to count them.
  size_t total = 0;
  for (lorvex::model::ChangeFilter pages = filter;;) {
    pages.Limit = 1000;
    auto page = Check(store.ReadChanges(Context::Background(), pages), "read changes");
    total += page.Changes.size();
    if (!page.Next) break;
    pages.After = *page.Next;
  }
  size_t first = 0;
  const double page = MedianMs(15, [&] {
    first = Check(store.ReadChanges(Context::Background(), filter), "read changes").Changes.size();
  });
  std::printf("changes: window of %zu changes, first page of %zu   %8.2f ms (aim < 50 ms)\n", total, first, page);
  return 0;
}
