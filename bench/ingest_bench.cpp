// The ingestion path at scale, side by side with direct loads of the same rows on the same
// server in the same run. A seeded synthetic graph with properties (bench/property_graph.h:
// 100,000 assets with 8 properties each and 200,000 relations with 2 each by default) is sent as
// the JSON body an importer posts, decoded as the service decodes it, and applied through the
// update queue and the graph updater:
//   - first ingest, against the same rows of every table the layout writes (assets, relations
//     with their properties and first and last seen, property_values, property_names) loaded
//     with LOAD DATA and with multi-row INSERTs (1,000 rows a statement, 10,000 a transaction);
//   - the same bulk again, unchanged, every asset and relation already stored;
//   - a removal bulk (10% of the assets and every relation touching them) against a direct
//     DELETE of the same rows by id;
//   - a scaling run at 10k and 100k assets (1M too with LORVEX_BENCH_LARGE=1), twice as many
//     relations, in microseconds per stored row, with the peak resident memory from the body's
//     arrival to the end of the update against the size of the body.
// Reports the times, the ratios and the targets they are read against.
//
// The server comes from LORVEX_BENCH_MARIADB_HOST, _USER and _PASSWORD (the user may create
// databases); bench/ingest_bench.sh starts a throwaway server and sets them. Each run uses
// fresh databases and drops them at the end.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench_support.h"
#include "common/context.h"
#include "common/strings.h"
#include "ingest/graph_updater.h"
#include "ingest/update_queue.h"
#include "model/bulk.h"
#include "property_graph.h"
#include "store/mariadb.h"

namespace {

using lorvex::Context;
using lorvex::Sprintf;
using lorvex::bench::kTableCount;
using lorvex::bench::kTables;
using lorvex::bench::PropertyGraph;
using lorvex::bench::RowCounts;
using lorvex::model::AssetKey;

constexpr size_t kAssets = 100000;
constexpr size_t kRowsPerInsert = 1000;
constexpr size_t kRowsPerTransaction = 10000;

using lorvex::bench::Env;

uint64_t Seed() { return std::stoull(Env("LORVEX_BENCH_SEED", "20240611")); }

const PropertyGraph& Graph() {
  static const PropertyGraph graph = lorvex::bench::Generate(Seed(), kAssets);
  return graph;
}

template <class Outcome>
void Check(const Outcome& status, const char* what) {
  if (!status) {
    std::fprintf(stderr, "%s: %s\n", what, status.error().Message().c_str());
    std::exit(1);
  }
}

// The body as the importer posts it: the bulk and the schema.
std::string Body(const PropertyGraph& graph) {
  std::string body = lorvex::bench::BodyJSON(graph);
  auto schema = graph.schema.MarshalJSON();
  Check(schema, "encode the schema");
  body.pop_back();  // the closing brace
  body += ",\"schema\":" + *schema + "}";
  return body;
}

const std::string& GraphBody() {
  static const std::string body = Body(Graph());
  return body;
}

// The queue's item, made as the update handler makes it.
lorvex::model::SourceSubGraphUpdates Decode(const std::string& body) {
  auto decoded = lorvex::model::DecodeGraphUpdateRequestBody(body);
  Check(decoded, "decode the body");
  return {std::move(*decoded->Updates), std::move(decoded->Schema), lorvex::bench::kSource, 0};
}

std::string Describe(const RowCounts& counts) {
  std::string text;
  for (size_t t = 0; t < kTableCount; ++t) {
    text += Sprintf("%s%s %lld", t ? ", " : "", kTables[t].name, static_cast<long long>(counts.rows[t]));
  }
  return text;
}

// A fresh database with the service's tables, dropped when the run ends.
class ScratchDatabase {
 public:
  explicit ScratchDatabase(const std::string& name) : name_(name) {
    admin_ = Open("");
    Check(admin_->Connections().Exec(Context::Background(), "DROP DATABASE IF EXISTS " + name_),
          "drop database");
    Check(admin_->Connections().Exec(Context::Background(),
                                     "CREATE DATABASE " + name_ + " CHARACTER SET utf8mb4"),
          "create database");
    store_ = Open(name_);
    Check(store_->InitializeSchema(), "create tables");
  }
  ~ScratchDatabase() {
    (void)admin_->Connections().Exec(Context::Background(), "DROP DATABASE IF EXISTS " + name_);
  }

  lorvex::store::MariaDB& Store() { return *store_; }
  // A sum of checksums of each table's content without ids and times, which the updater and
  // the direct loads number and stamp each their own way: equal sums, the same rows.
  std::vector<std::string> Digests() {
    static constexpr const char* kContent[kTableCount] = {
        "SELECT SUM(CRC32(CONCAT_WS('|', type, value))) FROM assets",
        "SELECT SUM(CRC32(CONCAT_WS('|', r.type, r.source, f.type, f.value, t.type, t.value, r.properties))) "
        "FROM "
        "relations r JOIN assets f ON f.id = r.from_id JOIN assets t ON t.id = r.to_id",
        "SELECT SUM(CRC32(CONCAT_WS('|', r.type, f.value, t.value, p.name, p.asset_id = r.to_id, p.asset_id "
        "IS NULL, "
        "p.is_current, p.kind, p.text_value, p.number_value, p.integer_value, p.boolean_value, "
        "p.json_value))) FROM "
        "property_values p JOIN relations r ON r.id = p.relation_id JOIN assets f ON f.id = r.from_id JOIN "
        "assets t "
        "ON t.id = r.to_id",
        "SELECT SUM(CRC32(CONCAT_WS('|', source, owner, type, name, kind))) FROM property_names",
    };
    std::vector<std::string> digests;
    for (const char* sql : kContent) {
      auto rows = store_->Connections().Query(Context::Background(), sql);
      Check(rows, "checksum a table");
      digests.push_back(rows->at(0).at(0).value_or("NULL"));
    }
    return digests;
  }
  RowCounts Rows() {
    std::string sql = "SELECT ";
    for (size_t t = 0; t < kTableCount; ++t)
      sql += Sprintf("%s(SELECT COUNT(*) FROM %s)", t ? ", " : "", kTables[t].name);
    auto rows = store_->Connections().Query(Context::Background(), sql);
    Check(rows, "count rows");
    RowCounts counts;
    for (size_t t = 0; t < kTableCount; ++t) {
      auto count = lorvex::store::ParseInt64(rows->at(0).at(t));
      Check(count, "read a count");
      counts.rows[t] = *count;
    }
    return counts;
  }

 private:
  static std::shared_ptr<lorvex::store::MariaDB> Open(const std::string& database) {
    auto store = lorvex::store::NewMariaDB(
        Env("LORVEX_BENCH_MARIADB_USER", "root"), Env("LORVEX_BENCH_MARIADB_PASSWORD"),
        Env("LORVEX_BENCH_MARIADB_HOST", "127.0.0.1:3306"), database, false);
    Check(store, "open store");
    return *store;
  }

  std::string name_;
  std::shared_ptr<lorvex::store::MariaDB> admin_;
  std::shared_ptr<lorvex::store::MariaDB> store_;
};

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs one bulk through a fresh updater on `store`; the seconds it took.
double Update(lorvex::store::MariaDB& store, lorvex::model::SourceSubGraphUpdates item) {
  lorvex::ingest::UpdateQueue queue;
  auto start = std::chrono::steady_clock::now();
  auto done = lorvex::ingest::GraphUpdater(store, store).Listen(queue);
  queue.Put(std::move(item));
  queue.Close();
  done.wait();
  return Seconds(start);
}

// Every tenth asset and every relation touching one of them.
lorvex::model::SourceSubGraphUpdates Removals(const PropertyGraph& graph) {
  lorvex::model::SourceSubGraphUpdates item;
  item.Source = lorvex::bench::kSource;
  item.Schema = graph.schema;
  std::unordered_set<AssetKey> removed;
  for (size_t i = 0; i < graph.assets.size(); i += 10) {
    item.Updates.RemoveAsset(graph.assets[i]);
    removed.insert(lorvex::model::KeyOf(graph.assets[i]));
  }
  for (const auto& relation : graph.relations) {
    if (removed.contains(relation.From) || removed.contains(relation.To))
      item.Updates.RemoveRelation(relation);
  }
  return item;
}

// Peak resident memory since the last reset, and the resident memory now, in bytes.
int64_t StatusField(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::string(field).size())) * 1024;
  }
  return 0;
}
void ResetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

struct Figures {
  double firstIngest = 0;   // seconds
  double secondIngest = 0;  // seconds
  double decode = 0;        // seconds, the body into the queue's item
  int64_t bodyBytes = 0;
  RowCounts ingested;
  std::string ingestProblem;
  std::vector<std::string> ingestedDigests, loadedDigests;
  double multiRowInsert = 0;  // seconds
  double loadData = 0;        // seconds
  RowCounts expected;
  std::string loadDataProblem;
  double removals = 0;      // seconds
  double directDelete = 0;  // seconds
  int64_t removedRows = 0;
  struct Scale {
    size_t assets;
    int64_t rows;
    double microsPerRow;
    int64_t bodyBytes;
    int64_t peakBytes;
    int64_t bulkBytes;  // the decoded bulk alone, before it is applied
  };
  std::vector<Scale> scaling;
} figures;

void BM_GraphUpdater(benchmark::State& state) {
  const auto& graph = Graph();
  const std::string& body = GraphBody();
  const RowCounts expected = lorvex::bench::ExpectedRows(graph);
  for (auto _ : state) {
    ScratchDatabase scratch("lorvex_bench_updater");
    auto start = std::chrono::steady_clock::now();
    auto item = Decode(body);
    figures.decode = Seconds(start);
    const double first = Update(scratch.Store(), std::move(item));
    const RowCounts afterFirst = scratch.Rows();
    figures.ingestedDigests = scratch.Digests();
    const double second = Update(scratch.Store(), Decode(body));
    const RowCounts afterSecond = scratch.Rows();
    // Sent again, every row is seen again: its last_seen moves past its first_seen.
    auto unseen = scratch.Store().Connections().Query(
        Context::Background(), "SELECT COUNT(*) FROM relations WHERE last_seen <= first_seen");
    Check(unseen, "count the relations not seen again");
    state.SetIterationTime(first);
    figures.firstIngest = first;
    figures.secondIngest = second;
    figures.bodyBytes = static_cast<int64_t>(body.size());
    figures.ingested = afterFirst;
    if (afterFirst != expected) {
      figures.ingestProblem = "stored " + Describe(afterFirst) + "; the graph has " + Describe(expected);
    } else if (afterSecond != afterFirst) {
      figures.ingestProblem = "the same bulk again left " + Describe(afterSecond);
    } else if (unseen->at(0).at(0).value_or("0") != "0") {
      figures.ingestProblem =
          "the same bulk again left the last_seen of " + *unseen->at(0).at(0) + " relations as it was";
    }
    state.counters["rows"] = static_cast<double>(afterFirst.Total());
    state.counters["again_seconds"] = second;
  }
}

// Multi-row INSERTs of every row with the ids given, kRowsPerInsert rows a statement,
// kRowsPerTransaction a transaction, table by table. Only the statements are timed, not the
// making of the rows; returns the seconds.
double InsertDirect(lorvex::store::MariaDB& store, const PropertyGraph& graph) {
  const Context context = Context::Background();
  double seconds = 0;
  size_t table = kTableCount;  // none yet
  std::vector<lorvex::store::Params> pending;
  std::optional<lorvex::store::Transaction> tx;
  std::optional<lorvex::store::Statement> full;
  size_t inTransaction = 0;
  auto timed = [&](auto&& step) {
    auto start = std::chrono::steady_clock::now();
    step();
    seconds += Seconds(start);
  };
  auto flush = [&] {
    if (pending.empty()) return;
    std::string sql =
        std::string("INSERT INTO ") + kTables[table].name + " " + kTables[table].columns + " VALUES ";
    std::string tuple = "(";
    for (size_t c = 0; c < kTables[table].width; ++c) tuple += c ? ", ?" : "?";
    tuple += ")";
    lorvex::store::Params params;
    params.reserve(pending.size() * kTables[table].width);
    for (size_t i = 0; i < pending.size(); ++i) {
      sql += (i ? ", " : "") + tuple;
      params.insert(params.end(), pending[i].begin(), pending[i].end());
    }
    timed([&] {
      if (!tx) {
        auto begun = store.Connections().Begin(context);
        Check(begun, "begin");
        tx.emplace(std::move(*begun));
      }
      // Prepared once for the common size; a shorter tail gets its own statement.
      if (pending.size() == kRowsPerInsert) {
        if (!full) {
          auto prepared = tx->Prepare(context, sql);
          Check(prepared, "prepare");
          full.emplace(std::move(*prepared));
        }
        Check(full->Exec(context, params), "insert");
      } else {
        Check(tx->Exec(context, sql, params), "insert");
      }
      inTransaction += pending.size();
      if (inTransaction >= kRowsPerTransaction) {
        full.reset();
        Check(tx->Commit(context), "commit");
        tx.reset();
        inTransaction = 0;
      }
    });
    pending.clear();
  };
  auto commit = [&] {
    flush();
    timed([&] {
      full.reset();
      if (tx) Check(tx->Commit(context), "commit");
      tx.reset();
      inTransaction = 0;
    });
  };
  lorvex::bench::ForEachRow(graph, [&](size_t t, const lorvex::store::Params& row) {
    if (t != table) {
      if (table != kTableCount) commit();
      table = t;
    }
    pending.push_back(row);
    if (pending.size() == kRowsPerInsert) flush();
  });
  commit();
  return seconds;
}

void BM_MultiRowInsert(benchmark::State& state) {
  const auto& graph = Graph();
  const RowCounts expected = lorvex::bench::ExpectedRows(graph);
  for (auto _ : state) {
    ScratchDatabase scratch("lorvex_bench_insert");
    double seconds = InsertDirect(scratch.Store(), graph);
    state.SetIterationTime(seconds);
    RowCounts stored = scratch.Rows();
    if (stored != expected) {
      state.SkipWithError(("the inserts stored " + Describe(stored)).c_str());
      return;
    }
    figures.multiRowInsert = seconds;
    state.counters["rows_per_second"] = static_cast<double>(stored.Total()) / seconds;
  }
}

// LOAD DATA of the same rows from files the server reads itself: the server must run on this
// machine and the user needs the FILE privilege.
void BM_LoadData(benchmark::State& state) {
  const auto& graph = Graph();
  figures.expected = lorvex::bench::ExpectedRows(graph);
  char folder[] = "/tmp/lorvex-bench-XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::vector<std::string> files = lorvex::bench::WriteTableFiles(graph, folder);
  for (auto _ : state) {
    ScratchDatabase scratch("lorvex_bench_load");
    const Context context = Context::Background();
    auto start = std::chrono::steady_clock::now();
    for (size_t t = 0; t < kTableCount && figures.loadDataProblem.empty(); ++t) {
      auto loaded = scratch.Store().Connections().Exec(
          context, "LOAD DATA INFILE '" + files[t] + "' INTO TABLE " + kTables[t].name +
                       " CHARACTER SET utf8mb4 " + kTables[t].columns);
      if (!loaded) figures.loadDataProblem = loaded.error().Message();
    }
    double seconds = Seconds(start);
    if (!figures.loadDataProblem.empty()) {
      state.SkipWithError(("LOAD DATA refused: " + figures.loadDataProblem).c_str());
      break;
    }
    state.SetIterationTime(seconds);
    RowCounts stored = scratch.Rows();
    if (stored != figures.expected) {
      figures.loadDataProblem = "LOAD DATA stored " + Describe(stored);
      state.SkipWithError(figures.loadDataProblem.c_str());
      break;
    }
    figures.loadData = seconds;
    figures.loadedDigests = scratch.Digests();
    state.counters["rows_per_second"] = static_cast<double>(stored.Total()) / seconds;
  }
  for (const auto& file : files) std::remove(file.c_str());
  rmdir(folder);
}

// The removal bulk through the updater, then the same rows deleted directly by id after a
// fresh load of the same graph; both counted in rows deleted (property rows included).
void BM_Removals(benchmark::State& state) {
  const auto& graph = Graph();
  for (auto _ : state) {
    int64_t deleted = 0;
    {
      ScratchDatabase scratch("lorvex_bench_removal");
      Update(scratch.Store(), Decode(GraphBody()));
      int64_t before = scratch.Rows().Total();
      double seconds = Update(scratch.Store(), Removals(graph));
      deleted = before - scratch.Rows().Total();
      state.SetIterationTime(seconds);
      figures.removals = seconds;
      figures.removedRows = deleted;
    }
    {
      // The same rows: relations touching every tenth asset and those assets' "observed" ones
      // (their property rows go with them), then the assets, kRowsPerInsert ids a statement.
      ScratchDatabase scratch("lorvex_bench_delete");
      InsertDirect(scratch.Store(), graph);
      int64_t before = scratch.Rows().Total();
      std::unordered_set<AssetKey> removed;
      std::vector<int64_t> assetIds, relationIds;
      for (size_t i = 0; i < graph.assets.size(); i += 10) {
        removed.insert(lorvex::model::KeyOf(graph.assets[i]));
        assetIds.push_back(static_cast<int64_t>(i) + 1);
      }
      // Numbered as ForEachRow numbers them: the graph's relations, then one "observed" per asset.
      for (size_t i = 0; i < graph.relations.size(); ++i) {
        if (removed.contains(graph.relations[i].From) || removed.contains(graph.relations[i].To)) {
          relationIds.push_back(static_cast<int64_t>(i) + 1);
        }
      }
      for (int64_t asset : assetIds)
        relationIds.push_back(static_cast<int64_t>(graph.relations.size()) + asset);
      const Context context = Context::Background();
      auto start = std::chrono::steady_clock::now();
      auto tx = scratch.Store().Connections().Begin(context);
      Check(tx, "begin");
      auto deleteIds = [&](const char* table, const std::vector<int64_t>& ids) {
        for (size_t at = 0; at < ids.size(); at += kRowsPerInsert) {
          size_t count = std::min(kRowsPerInsert, ids.size() - at);
          std::string sql = std::string("DELETE FROM ") + table + " WHERE id IN (";
          lorvex::store::Params params;
          for (size_t i = 0; i < count; ++i) {
            sql += i ? ", ?" : "?";
            params.emplace_back(ids[at + i]);
          }
          Check(tx->Exec(context, sql + ")", params), "delete");
        }
      };
      deleteIds("relations", relationIds);
      deleteIds("assets", assetIds);
      Check(tx->Commit(context), "commit");
      double seconds = Seconds(start);
      int64_t direct = before - scratch.Rows().Total();
      if (direct != deleted) {
        state.SkipWithError(Sprintf("the updater deleted %lld rows, the direct DELETE %lld",
                                    static_cast<long long>(deleted), static_cast<long long>(direct))
                                .c_str());
        return;
      }
      figures.directDelete = seconds;
    }
    state.counters["rows_deleted"] = static_cast<double>(deleted);
  }
}

void BM_Scaling(benchmark::State& state) {
  const size_t assets = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    PropertyGraph graph = lorvex::bench::Generate(Seed() + assets, assets);
    const RowCounts expected = lorvex::bench::ExpectedRows(graph);
    ScratchDatabase scratch("lorvex_bench_scaling");
    malloc_trim(0);
    const int64_t before = StatusField("VmRSS:");
    // From the body's arrival: the service holds it while it decodes it, and lets it go once
    // the updater has taken the item.
    ResetPeakMemory();
    std::string body = Body(graph);
    const auto bodyBytes = static_cast<int64_t>(body.size());
    auto item = Decode(body);
    std::string().swap(body);
    malloc_trim(0);
    const int64_t bulkBytes = StatusField("VmRSS:") - before;
    double seconds = Update(scratch.Store(), std::move(item));
    const int64_t peak = StatusField("VmHWM:") - before;
    RowCounts rows = scratch.Rows();
    if (rows != expected) {
      state.SkipWithError(
          ("the updater stored " + Describe(rows) + "; the graph has " + Describe(expected)).c_str());
      return;
    }
    state.SetIterationTime(seconds);
    double micros = seconds * 1e6 / static_cast<double>(rows.Total());
    figures.scaling.push_back({assets, rows.Total(), micros, bodyBytes, peak, bulkBytes});
    state.counters["us_per_row"] = micros;
    state.counters["peak_rss_mb"] = static_cast<double>(peak) / 1048576.0;
    state.counters["body_mb"] = static_cast<double>(bodyBytes) / 1048576.0;
    state.counters["bulk_mb"] = static_cast<double>(bulkBytes) / 1048576.0;
  }
}

BENCHMARK(BM_GraphUpdater)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_LoadData)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_MultiRowInsert)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Removals)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Scaling)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond)->Arg(10000)->Arg(100000);
BENCHMARK(BM_Scaling)
    ->Name("BM_Scaling_Large")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Arg(1000000);

const char* Verdict(bool met) { return met ? "met" : "missed"; }

void Report() {
  std::printf("\nseed %llu; %zu assets with 8 properties, %zu relations with 2\n",
              static_cast<unsigned long long>(Seed()), Graph().assets.size(), Graph().relations.size());
  const double rows = static_cast<double>(lorvex::bench::ExpectedRows(Graph()).Total());
  std::printf("rows of the layout: %s\n", Describe(lorvex::bench::ExpectedRows(Graph())).c_str());
  if (figures.firstIngest > 0) {
    std::printf("body %.1f MB, decoded in %.2f s (not counted below)\n", figures.bodyBytes / 1048576.0,
                figures.decode);
    if (!figures.ingestProblem.empty())
      std::printf("WARNING: the updater %s\n", figures.ingestProblem.c_str());
    std::printf("first ingest        %7.2f s  %9.0f rows/s\n", figures.firstIngest,
                rows / figures.firstIngest);
    std::printf("same bulk again     %7.2f s  %9.0f rows/s  %.2fx faster than the first (target >= 2: %s)\n",
                figures.secondIngest, rows / figures.secondIngest, figures.firstIngest / figures.secondIngest,
                Verdict(figures.firstIngest >= 2 * figures.secondIngest));
  }
  if (figures.loadData > 0) {
    std::printf("LOAD DATA           %7.2f s  %9.0f rows/s  updater at %.2fx (target >= 0.8: %s)\n",
                figures.loadData, rows / figures.loadData, figures.loadData / figures.firstIngest,
                Verdict(figures.firstIngest > 0 && figures.loadData >= 0.8 * figures.firstIngest));
  } else if (!figures.loadDataProblem.empty()) {
    std::printf("LOAD DATA           not measured: %s\n", figures.loadDataProblem.c_str());
  }
  if (!figures.ingestedDigests.empty() && !figures.loadedDigests.empty()) {
    std::string differ;
    for (size_t t = 0; t < kTableCount; ++t) {
      if (figures.ingestedDigests[t] != figures.loadedDigests[t])
        differ += std::string(differ.empty() ? "" : ", ") + kTables[t].name;
    }
    std::printf("content of the updater's tables and LOAD DATA's: %s\n",
                differ.empty() ? "the same" : ("DIFFERS in " + differ).c_str());
  }
  if (figures.multiRowInsert > 0) {
    std::printf("multi-row INSERT    %7.2f s  %9.0f rows/s  updater at %.2fx\n", figures.multiRowInsert,
                rows / figures.multiRowInsert, figures.multiRowInsert / figures.firstIngest);
  }
  if (figures.removals > 0 && figures.directDelete > 0) {
    std::printf("removal bulk        %7.2f s  %9.0f rows/s  (%lld rows deleted, property rows included)\n",
                figures.removals, static_cast<double>(figures.removedRows) / figures.removals,
                static_cast<long long>(figures.removedRows));
    std::printf("direct DELETE       %7.2f s  %9.0f rows/s  updater at %.2fx\n", figures.directDelete,
                static_cast<double>(figures.removedRows) / figures.directDelete,
                figures.directDelete / figures.removals);
  }
  std::map<size_t, Figures::Scale> byAssets;
  for (const auto& scale : figures.scaling) byAssets[scale.assets] = scale;
  for (const auto& [assets, scale] : byAssets) {
    std::printf(
        "scaling %7zu assets: %9lld rows, %.2f us/row, body %.1f MB, peak memory %.1f MB = %.2fx the body "
        "(target <= 4: %s); the decoded bulk alone %.1f MB = %.2fx\n",
        assets, static_cast<long long>(scale.rows), scale.microsPerRow, scale.bodyBytes / 1048576.0,
        scale.peakBytes / 1048576.0,
        static_cast<double>(scale.peakBytes) / static_cast<double>(scale.bodyBytes),
        Verdict(scale.peakBytes <= 4 * scale.bodyBytes), scale.bulkBytes / 1048576.0,
        static_cast<double>(scale.bulkBytes) / static_cast<double>(scale.bodyBytes));
  }
  if (byAssets.contains(10000)) {
    for (size_t assets : {100000, 1000000}) {
      if (!byAssets.contains(assets)) continue;
      double ratio = byAssets[assets].microsPerRow / byAssets[10000].microsPerRow;
      std::printf("time per row at %zu assets: %.2fx that at 10k (flat: target <= 1.3, %s)\n", assets, ratio,
                  Verdict(ratio <= 1.3));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The million-asset run takes minutes and gigabytes: only on request.
  std::vector<char*> args(argv, argv + argc);
  std::string skipLarge = "--benchmark_filter=-BM_Scaling_Large";
  bool filtered = false;
  for (int i = 1; i < argc; ++i)
    filtered = filtered || std::string(argv[i]).rfind("--benchmark_filter", 0) == 0;
  if (Env("LORVEX_BENCH_LARGE") != "1" && !filtered) args.push_back(skipLarge.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  GraphBody();  // generated before any timing
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Report();
  return 0;
}
