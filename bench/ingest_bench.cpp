// The ingestion path at scale, side by side with direct loads of the same rows on the same
// server in the same run. A seeded synthetic graph (100,000 assets and 200,000 relations by
// default) is applied through the update queue and the graph updater:
//   - first ingest, against the same rows written with multi-row INSERTs (1,000 rows a
//     statement, 10,000 a transaction) and with LOAD DATA;
//   - the same bulk again, every asset and relation already stored;
//   - a removal bulk (10% of the assets and every relation touching them) against a direct
//     set-based DELETE of the same rows;
//   - a scaling run at 10k and 100k assets (1M too with LORVEX_BENCH_LARGE=1), twice as many
//     relations, in microseconds per row, with the peak resident memory the update took
//     against the size of the bulk's JSON.
// Reports rows per second and the ratios against the targets.
//
// The server comes from LORVEX_BENCH_MARIADB_HOST, _USER and _PASSWORD (the user may create
// databases); bench/ingest_bench.sh starts a throwaway server and sets them. Each run uses
// fresh databases and drops them at the end.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/context.h"
#include "common/strings.h"
#include "ingest/graph_updater.h"
#include "ingest/update_queue.h"
#include "model/bulk.h"
#include "store/mariadb.h"

namespace {

using lorvex::Context;
using lorvex::Sprintf;
using lorvex::model::Asset;
using lorvex::model::AssetKey;
using lorvex::model::Relation;

constexpr size_t kAssets = 100000;
constexpr size_t kRowsPerInsert = 1000;
constexpr size_t kRowsPerTransaction = 10000;
constexpr const char* kSource = "bench";

std::string Env(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value ? value : fallback;
}

uint64_t Seed() { return std::stoull(Env("LORVEX_BENCH_SEED", "20240611")); }

struct SyntheticGraph {
  std::vector<Asset> assets;
  std::vector<Relation> relations;
  lorvex::model::SchemaGraph schema;
};

// Four asset types and four relation types between them; every relation is distinct.
SyntheticGraph Generate(uint64_t seed, size_t assetCount) {
  struct Kind {
    const char* from;
    const char* type;
    const char* to;
  };
  const char* types[] = {"host", "ip", "user", "service"};
  const Kind kinds[] = {{"host", "resolves", "ip"},
                        {"user", "uses", "host"},
                        {"service", "runs_on", "host"},
                        {"host", "connects_to", "host"}};
  std::mt19937_64 random(seed);
  SyntheticGraph graph;
  std::unordered_map<std::string, std::vector<size_t>> byType;
  graph.assets.reserve(assetCount);
  for (size_t i = 0; i < assetCount; ++i) {
    // Hosts are the hub of the graph: half of the assets.
    const char* type = i % 2 == 0 ? "host" : types[1 + (i / 2) % 3];
    graph.assets.push_back(Asset{type, Sprintf("%s-%06zu-%08llx", type, i, static_cast<unsigned long long>(random()))});
    byType[type].push_back(i);
  }
  const size_t relationCount = 2 * assetCount;
  graph.relations.reserve(relationCount);
  std::unordered_set<Relation> seen;
  seen.reserve(relationCount);
  while (graph.relations.size() < relationCount) {
    const Kind& kind = kinds[random() % 4];
    const auto& froms = byType[kind.from];
    const auto& tos = byType[kind.to];
    const Asset& from = graph.assets[froms[random() % froms.size()]];
    const Asset& to = graph.assets[tos[random() % tos.size()]];
    Relation relation{kind.type, {from.Type, from.Key}, {to.Type, to.Key}};
    if (seen.insert(relation).second) graph.relations.push_back(std::move(relation));
  }
  for (const char* type : types) graph.schema.AddAsset(type);
  for (const Kind& kind : kinds) graph.schema.AddRelation(kind.from, kind.type, kind.to);
  return graph;
}

const SyntheticGraph& Graph() {
  static const SyntheticGraph graph = Generate(Seed(), kAssets);
  return graph;
}

template <class Outcome>
void Check(const Outcome& status, const char* what) {
  if (!status) {
    std::fprintf(stderr, "%s: %s\n", what, status.error().Message().c_str());
    std::exit(1);
  }
}

// A fresh database with the service's tables, dropped when the run ends.
class ScratchDatabase {
 public:
  explicit ScratchDatabase(const std::string& name) : name_(name) {
    admin_ = Open("");
    Check(admin_->Connections().Exec(Context::Background(), "DROP DATABASE IF EXISTS " + name_), "drop database");
    Check(admin_->Connections().Exec(Context::Background(), "CREATE DATABASE " + name_ + " CHARACTER SET utf8mb4"),
          "create database");
    store_ = Open(name_);
    Check(store_->InitializeSchema(), "create tables");
  }
  ~ScratchDatabase() { (void)admin_->Connections().Exec(Context::Background(), "DROP DATABASE IF EXISTS " + name_); }

  lorvex::store::MariaDB& Store() { return *store_; }
  int64_t Rows() {
    auto assets = store_->CountAssets();
    auto relations = store_->CountRelations();
    Check(assets, "count assets");
    Check(relations, "count relations");
    return *assets + *relations;
  }

 private:
  static std::shared_ptr<lorvex::store::MariaDB> Open(const std::string& database) {
    auto store = lorvex::store::NewMariaDB(Env("LORVEX_BENCH_MARIADB_USER", "root"),
                                           Env("LORVEX_BENCH_MARIADB_PASSWORD"),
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

lorvex::model::SourceSubGraphUpdates Upserts(const SyntheticGraph& graph) {
  lorvex::model::SourceSubGraphUpdates item;
  item.Source = kSource;
  item.Schema = graph.schema;
  item.Updates.UpsertAssets(graph.assets);
  item.Updates.UpsertRelations(graph.relations);
  return item;
}

// The source asset and one "observed" relation per asset come on top of the graph.
int64_t StoredRows(const SyntheticGraph& graph) {
  return static_cast<int64_t>(2 * graph.assets.size() + 1 + graph.relations.size());
}

// Every tenth asset and every relation touching one of them.
lorvex::model::SourceSubGraphUpdates Removals(const SyntheticGraph& graph) {
  lorvex::model::SourceSubGraphUpdates item;
  item.Source = kSource;
  item.Schema = graph.schema;
  std::unordered_set<AssetKey> removed;
  for (size_t i = 0; i < graph.assets.size(); i += 10) {
    item.Updates.RemoveAsset(graph.assets[i]);
    removed.insert(lorvex::model::KeyOf(graph.assets[i]));
  }
  for (const auto& relation : graph.relations) {
    if (removed.contains(relation.From) || removed.contains(relation.To)) item.Updates.RemoveRelation(relation);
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
  double firstIngest = 0;     // rows/s
  double secondIngest = 0;    // rows/s
  double multiRowInsert = 0;  // rows/s
  double loadData = 0;        // rows/s
  double removals = 0;        // rows/s
  double directDelete = 0;    // rows/s
  int64_t removedRows = 0;
  std::string loadDataProblem;
  struct Scale {
    size_t assets;
    int64_t rows;
    double microsPerRow;
    int64_t jsonBytes;
    int64_t peakBytes;
    int64_t bulkBytes;  // the parsed bulk alone, before it is applied
  };
  std::vector<Scale> scaling;
} figures;

void BM_GraphUpdater(benchmark::State& state) {
  const auto& graph = Graph();
  for (auto _ : state) {
    ScratchDatabase scratch("lorvex_bench_updater");
    double first = Update(scratch.Store(), Upserts(graph));
    int64_t rows = scratch.Rows();
    if (rows != StoredRows(graph)) {
      state.SkipWithError(Sprintf("the updater stored %lld rows", static_cast<long long>(rows)).c_str());
      return;
    }
    // Relations have no unique key: the same bulk again stores every relation once more.
    double second = Update(scratch.Store(), Upserts(graph));
    if (scratch.Rows() != rows + static_cast<int64_t>(graph.relations.size() + graph.assets.size())) {
      state.SkipWithError("the same bulk again stored other rows than its relations");
      return;
    }
    state.SetIterationTime(first);
    figures.firstIngest = static_cast<double>(rows) / first;
    // Counted in the rows of the bulk, as the first.
    figures.secondIngest = static_cast<double>(rows) / second;
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["rows_per_second"] = figures.firstIngest;
    state.counters["again_rows_per_second"] = figures.secondIngest;
  }
}

// The rows the updater writes for the graph, with the ids the direct loads give them.
struct DirectRows {
  std::vector<Asset> assets;
  std::vector<std::array<lorvex::store::Param, 4>> relations;  // from, to, type, source
};

DirectRows Direct(const SyntheticGraph& graph) {
  DirectRows rows;
  rows.assets = graph.assets;
  rows.assets.push_back(Asset{"source", kSource});
  std::unordered_map<AssetKey, int64_t> ids;
  ids.reserve(rows.assets.size());
  for (size_t i = 0; i < rows.assets.size(); ++i) ids.emplace(lorvex::model::KeyOf(rows.assets[i]), static_cast<int64_t>(i) + 1);
  auto add = [&](const Relation& relation) {
    rows.relations.push_back({ids.at(relation.From), ids.at(relation.To), relation.Type, std::string(kSource)});
  };
  for (const auto& relation : graph.relations) add(relation);
  for (const auto& asset : graph.assets) add(Relation{"observed", {"source", kSource}, lorvex::model::KeyOf(asset)});
  return rows;
}

// Multi-row INSERTs with the ids given, kRowsPerInsert rows a statement, kRowsPerTransaction a
// transaction.
void InsertDirect(lorvex::store::MariaDB& store, const DirectRows& rows) {
  const Context context = Context::Background();
  auto insertAll = [&](size_t total, const char* head, const char* tuple, size_t columns, auto&& bind) {
    for (size_t chunk = 0; chunk < total; chunk += kRowsPerTransaction) {
      auto tx = store.Connections().Begin(context);
      Check(tx, "begin");
      std::optional<lorvex::store::Statement> full;
      for (size_t at = chunk; at < std::min(total, chunk + kRowsPerTransaction); at += kRowsPerInsert) {
        size_t count = std::min({kRowsPerInsert, total - at, chunk + kRowsPerTransaction - at});
        std::string sql = head;
        for (size_t i = 0; i < count; ++i) sql += (i ? ", " : "") + std::string(tuple);
        lorvex::store::Params params(count * columns);
        for (size_t i = 0; i < count; ++i) bind(at + i, &params[i * columns]);
        // Prepared once for the common size; the shorter tail gets its own statement.
        if (count == kRowsPerInsert) {
          if (!full) {
            auto prepared = tx->Prepare(context, sql);
            Check(prepared, "prepare");
            full.emplace(std::move(*prepared));
          }
          Check(full->Exec(context, params), "insert");
        } else {
          Check(tx->Exec(context, sql, params), "insert");
        }
      }
      full.reset();
      Check(tx->Commit(context), "commit");
    }
  };
  insertAll(rows.assets.size(), "INSERT INTO assets (id, type, value) VALUES ", "(?, ?, ?)", 3,
            [&](size_t i, lorvex::store::Param* row) {
              row[0] = static_cast<int64_t>(i) + 1;
              row[1] = rows.assets[i].Type;
              row[2] = rows.assets[i].Key;
            });
  insertAll(rows.relations.size(), "INSERT INTO relations (from_id, to_id, type, source) VALUES ", "(?, ?, ?, ?)", 4,
            [&](size_t i, lorvex::store::Param* row) {
              for (size_t c = 0; c < 4; ++c) row[c] = rows.relations[i][c];
            });
}

void BM_MultiRowInsert(benchmark::State& state) {
  const auto& graph = Graph();
  DirectRows rows = Direct(graph);
  for (auto _ : state) {
    ScratchDatabase scratch("lorvex_bench_insert");
    auto start = std::chrono::steady_clock::now();
    InsertDirect(scratch.Store(), rows);
    double seconds = Seconds(start);
    state.SetIterationTime(seconds);
    int64_t stored = scratch.Rows();
    if (stored != StoredRows(graph)) {
      state.SkipWithError(Sprintf("the inserts stored %lld rows", static_cast<long long>(stored)).c_str());
      return;
    }
    figures.multiRowInsert = static_cast<double>(stored) / seconds;
    state.counters["rows_per_second"] = figures.multiRowInsert;
  }
}

// LOAD DATA of the same rows from files the server reads itself: the server must run on this
// machine and the user needs the FILE privilege.
void BM_LoadData(benchmark::State& state) {
  const auto& graph = Graph();
  DirectRows rows = Direct(graph);
  char folder[] = "/tmp/lorvex-bench-XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string assetsFile = std::string(folder) + "/assets.tsv";
  const std::string relationsFile = std::string(folder) + "/relations.tsv";
  {
    // The synthetic keys hold no tab, line feed or backslash: nothing to escape.
    std::ofstream out(assetsFile);
    for (size_t i = 0; i < rows.assets.size(); ++i) out << i + 1 << '\t' << rows.assets[i].Type << '\t' << rows.assets[i].Key << '\n';
    std::ofstream rel(relationsFile);
    for (const auto& row : rows.relations) {
      rel << std::get<int64_t>(row[0]) << '\t' << std::get<int64_t>(row[1]) << '\t' << std::get<std::string>(row[2])
          << '\t' << std::get<std::string>(row[3]) << '\n';
    }
  }
  for (auto _ : state) {
    ScratchDatabase scratch("lorvex_bench_load");
    const Context context = Context::Background();
    auto start = std::chrono::steady_clock::now();
    auto assets = scratch.Store().Connections().Exec(
        context, "LOAD DATA INFILE '" + assetsFile + "' INTO TABLE assets CHARACTER SET utf8mb4 (id, type, value)");
    auto relations = assets ? scratch.Store().Connections().Exec(
                                  context, "LOAD DATA INFILE '" + relationsFile +
                                               "' INTO TABLE relations CHARACTER SET utf8mb4 (from_id, to_id, type, source)")
                            : assets;
    double seconds = Seconds(start);
    if (!relations) {
      figures.loadDataProblem = relations.error().Message();
      state.SkipWithError(("LOAD DATA refused: " + figures.loadDataProblem).c_str());
      break;
    }
    state.SetIterationTime(seconds);
    int64_t stored = scratch.Rows();
    if (stored != StoredRows(graph)) {
      state.SkipWithError(Sprintf("LOAD DATA stored %lld rows", static_cast<long long>(stored)).c_str());
      break;
    }
    figures.loadData = static_cast<double>(stored) / seconds;
    state.counters["rows_per_second"] = figures.loadData;
  }
  std::remove(assetsFile.c_str());
  std::remove(relationsFile.c_str());
  rmdir(folder);
}

// The removal bulk through the updater, then the same rows deleted directly by id after a
// fresh load; both counted in rows deleted per second.
void BM_Removals(benchmark::State& state) {
  const auto& graph = Graph();
  DirectRows rows = Direct(graph);
  for (auto _ : state) {
    int64_t deleted = 0;
    {
      ScratchDatabase scratch("lorvex_bench_removal");
      Update(scratch.Store(), Upserts(graph));
      int64_t before = scratch.Rows();
      double seconds = Update(scratch.Store(), Removals(graph));
      deleted = before - scratch.Rows();
      state.SetIterationTime(seconds);
      figures.removals = static_cast<double>(deleted) / seconds;
      figures.removedRows = deleted;
    }
    {
      // The same rows: relations touching every tenth asset (the "observed" ones among them),
      // then those assets, in statements of kRowsPerInsert ids.
      ScratchDatabase scratch("lorvex_bench_delete");
      InsertDirect(scratch.Store(), rows);
      int64_t before = scratch.Rows();
      std::unordered_set<int64_t> removed;
      for (size_t i = 0; i < graph.assets.size(); i += 10) removed.insert(static_cast<int64_t>(i) + 1);
      std::vector<int64_t> relationIds;
      for (size_t i = 0; i < rows.relations.size(); ++i) {
        if (removed.contains(std::get<int64_t>(rows.relations[i][0])) ||
            removed.contains(std::get<int64_t>(rows.relations[i][1]))) {
          relationIds.push_back(static_cast<int64_t>(i) + 1);  // relations are numbered in load order
        }
      }
      std::vector<int64_t> assetIds(removed.begin(), removed.end());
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
      int64_t direct = before - scratch.Rows();
      if (direct != deleted) {
        state.SkipWithError(Sprintf("the updater deleted %lld rows, the direct DELETE %lld", static_cast<long long>(deleted),
                                    static_cast<long long>(direct))
                                .c_str());
        return;
      }
      figures.directDelete = static_cast<double>(direct) / seconds;
    }
    state.counters["rows_deleted"] = static_cast<double>(deleted);
    state.counters["rows_per_second"] = figures.removals;
    state.counters["direct_rows_per_second"] = figures.directDelete;
  }
}

void BM_Scaling(benchmark::State& state) {
  const size_t assets = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    SyntheticGraph graph = Generate(Seed() + assets, assets);
    ScratchDatabase scratch("lorvex_bench_scaling");
    malloc_trim(0);
    int64_t before = StatusField("VmRSS:");
    auto item = Upserts(graph);
    int64_t jsonBytes = 0;
    {
      auto json = item.Updates.MarshalJSON();
      Check(json, "encode the bulk");
      jsonBytes = static_cast<int64_t>(json->size());
    }
    malloc_trim(0);
    int64_t bulkBytes = StatusField("VmRSS:") - before;
    ResetPeakMemory();
    double seconds = Update(scratch.Store(), std::move(item));
    int64_t peak = StatusField("VmHWM:") - before;
    int64_t rows = scratch.Rows();
    if (rows != StoredRows(graph)) {
      state.SkipWithError(Sprintf("the updater stored %lld rows", static_cast<long long>(rows)).c_str());
      return;
    }
    state.SetIterationTime(seconds);
    double micros = seconds * 1e6 / static_cast<double>(rows);
    figures.scaling.push_back({assets, rows, micros, jsonBytes, peak, bulkBytes});
    state.counters["us_per_row"] = micros;
    state.counters["peak_rss_mb"] = static_cast<double>(peak) / 1048576.0;
    state.counters["json_mb"] = static_cast<double>(jsonBytes) / 1048576.0;
    state.counters["bulk_mb"] = static_cast<double>(bulkBytes) / 1048576.0;
  }
}

BENCHMARK(BM_GraphUpdater)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_MultiRowInsert)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_LoadData)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Removals)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Scaling)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond)->Arg(10000)->Arg(100000);
BENCHMARK(BM_Scaling)->Name("BM_Scaling_Large")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond)->Arg(1000000);

const char* Verdict(bool met) { return met ? "met" : "missed"; }

void Report() {
  std::printf("seed %llu\n", static_cast<unsigned long long>(Seed()));
  if (figures.firstIngest > 0) {
    std::printf("first ingest        %9.0f rows/s\n", figures.firstIngest);
    std::printf("same bulk again     %9.0f rows/s  %.2fx the first (target >= 1.0: %s)\n", figures.secondIngest,
                figures.secondIngest / figures.firstIngest, Verdict(figures.secondIngest >= figures.firstIngest));
  }
  if (figures.multiRowInsert > 0) {
    std::printf("multi-row INSERT    %9.0f rows/s  updater at %.2fx\n", figures.multiRowInsert,
                figures.firstIngest / figures.multiRowInsert);
  }
  if (figures.loadData > 0) {
    std::printf("LOAD DATA           %9.0f rows/s  updater at %.2fx (target >= 0.9: %s)\n", figures.loadData,
                figures.firstIngest / figures.loadData, Verdict(figures.firstIngest >= 0.9 * figures.loadData));
  } else if (!figures.loadDataProblem.empty()) {
    std::printf("LOAD DATA           not measured: %s\n", figures.loadDataProblem.c_str());
  }
  if (figures.removals > 0 && figures.directDelete > 0) {
    std::printf("removal bulk        %9.0f rows/s  (%lld rows deleted)\n", figures.removals,
                static_cast<long long>(figures.removedRows));
    std::printf("direct DELETE       %9.0f rows/s  updater at %.2fx (target >= 0.5: %s)\n", figures.directDelete,
                figures.removals / figures.directDelete, Verdict(figures.removals >= 0.5 * figures.directDelete));
  }
  std::map<size_t, Figures::Scale> byAssets;
  for (const auto& scale : figures.scaling) byAssets[scale.assets] = scale;
  for (const auto& [assets, scale] : byAssets) {
    std::printf("scaling %7zu assets: %8lld rows, %.2f us/row, JSON %.1f MB, peak memory %.1f MB = %.2fx JSON "
                "(target <= 4: %s), of which the bulk itself %.1f MB = %.2fx JSON\n",
                assets, static_cast<long long>(scale.rows), scale.microsPerRow, scale.jsonBytes / 1048576.0,
                scale.peakBytes / 1048576.0, static_cast<double>(scale.peakBytes) / static_cast<double>(scale.jsonBytes),
                Verdict(scale.peakBytes <= 4 * scale.jsonBytes), scale.bulkBytes / 1048576.0,
                static_cast<double>(scale.bulkBytes) / static_cast<double>(scale.jsonBytes));
  }
  if (byAssets.contains(10000)) {
    for (size_t assets : {100000, 1000000}) {
      if (!byAssets.contains(assets)) continue;
      double ratio = byAssets[assets].microsPerRow / byAssets[10000].microsPerRow;
      std::printf("time per row at %zu assets: %.2fx that at 10k (target <= 1.3%s)\n", assets, ratio,
                  assets == 1000000 ? (ratio <= 1.3 ? ": met" : ": missed") : "");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The million-asset run takes minutes and gigabytes: only on request.
  std::vector<char*> args(argv, argv + argc);
  std::string skipLarge = "--benchmark_filter=-BM_Scaling_Large";
  bool filtered = false;
  for (int i = 1; i < argc; ++i) filtered = filtered || std::string(argv[i]).rfind("--benchmark_filter", 0) == 0;
  if (Env("LORVEX_BENCH_LARGE") != "1" && !filtered) args.push_back(skipLarge.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  Graph();  // generated before any timing
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Report();
  return 0;
}
