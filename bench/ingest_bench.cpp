// The ingestion path at scale: a seeded synthetic graph of 100,000 assets and 200,000 relations
// applied through the update queue and the graph updater, against the same rows loaded straight
// into the same tables with multi-row INSERT statements in one transaction. Reports rows written
// per second for both and their ratio.
//
// The server comes from LORVEX_BENCH_MARIADB_HOST, _USER and _PASSWORD (the user may create
// databases); bench/ingest_bench.sh starts a throwaway server and sets them. Each run uses two
// fresh databases and drops them at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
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
constexpr size_t kRelations = 200000;
constexpr size_t kRowsPerInsert = 2000;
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
SyntheticGraph Generate(uint64_t seed) {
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
  for (size_t i = 0; i < kAssets; ++i) {
    // Hosts are the hub of the graph: half of the assets.
    const char* type = i % 2 == 0 ? "host" : types[1 + (i / 2) % 3];
    graph.assets.push_back(Asset{type, Sprintf("%s-%06zu-%08llx", type, i, static_cast<unsigned long long>(random()))});
    byType[type].push_back(i);
  }
  std::unordered_set<Relation> seen;
  while (graph.relations.size() < kRelations) {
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
  static const SyntheticGraph graph = Generate(Seed());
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
    Check(admin_->Connections().Exec(Context::Background(), "DROP DATABASE IF EXISTS " + name_),
          "drop database");
    Check(admin_->Connections()
              .Exec(Context::Background(), "CREATE DATABASE " + name_ + " CHARACTER SET utf8mb4")
              ,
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

double updaterRowsPerSecond = 0;
double insertRowsPerSecond = 0;

void BM_GraphUpdater(benchmark::State& state) {
  const auto& graph = Graph();
  for (auto _ : state) {
    ScratchDatabase scratch("lorvex_bench_updater");
    lorvex::model::SourceSubGraphUpdates item;
    item.Source = kSource;
    item.Schema = graph.schema;
    item.Updates.UpsertAssets(graph.assets);
    item.Updates.UpsertRelations(graph.relations);

    lorvex::ingest::UpdateQueue queue;
    auto start = std::chrono::steady_clock::now();
    auto done = lorvex::ingest::GraphUpdater(scratch.Store(), scratch.Store()).Listen(queue);
    queue.Put(std::move(item));
    queue.Close();
    done.wait();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);

    int64_t rows = scratch.Rows();
    // The source asset and one "observed" relation per asset come on top of the graph.
    if (rows != static_cast<int64_t>(kAssets + 1 + kRelations + kAssets)) {
      state.SkipWithError(Sprintf("the updater stored %lld rows", static_cast<long long>(rows)).c_str());
    }
    updaterRowsPerSecond = static_cast<double>(rows) / seconds;
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["rows_per_second"] = updaterRowsPerSecond;
  }
}

// The same rows as the updater writes, with ids given in the statements, in statements of
// kRowsPerInsert rows inside one transaction.
void BM_MultiRowInsert(benchmark::State& state) {
  const auto& graph = Graph();
  std::vector<Asset> assets = graph.assets;
  assets.push_back(Asset{"source", kSource});
  std::vector<Relation> relations = graph.relations;
  for (const auto& asset : graph.assets) relations.push_back(Relation{"observed", {"source", kSource}, {asset.Type, asset.Key}});

  for (auto _ : state) {
    ScratchDatabase scratch("lorvex_bench_insert");
    const Context context = Context::Background();
    auto start = std::chrono::steady_clock::now();

    std::unordered_map<AssetKey, int64_t> ids;
    ids.reserve(assets.size());
    auto tx = scratch.Store().Connections().Begin(context);
    Check(tx, "begin");

    auto insertAll = [&](size_t total, const char* head, const char* tuple, size_t columns, auto&& bind) {
      std::string fullSql;
      std::optional<lorvex::store::Statement> full;
      for (size_t at = 0; at < total; at += kRowsPerInsert) {
        size_t count = std::min(kRowsPerInsert, total - at);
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
    };
    insertAll(assets.size(), "INSERT INTO assets (id, type, value) VALUES ", "(?, ?, ?)", 3,
              [&](size_t i, lorvex::store::Param* row) {
                int64_t id = static_cast<int64_t>(i) + 1;
                ids.emplace(AssetKey{assets[i].Type, assets[i].Key}, id);
                row[0] = id;
                row[1] = assets[i].Type;
                row[2] = assets[i].Key;
              });
    insertAll(relations.size(), "INSERT INTO relations (from_id, to_id, type, source) VALUES ", "(?, ?, ?, ?)", 4,
              [&](size_t i, lorvex::store::Param* row) {
                row[0] = ids.at(relations[i].From);
                row[1] = ids.at(relations[i].To);
                row[2] = relations[i].Type;
                row[3] = std::string(kSource);
              });
    Check(tx->Commit(context), "commit");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);

    int64_t rows = scratch.Rows();
    if (rows != static_cast<int64_t>(assets.size() + relations.size())) {
      state.SkipWithError(Sprintf("the inserts stored %lld rows", static_cast<long long>(rows)).c_str());
    }
    insertRowsPerSecond = static_cast<double>(rows) / seconds;
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["rows_per_second"] = insertRowsPerSecond;
  }
}

BENCHMARK(BM_GraphUpdater)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_MultiRowInsert)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Graph();  // generated before any timing
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (updaterRowsPerSecond > 0 && insertRowsPerSecond > 0) {
    std::printf("seed %llu: graph updater %.0f rows/s, multi-row INSERT %.0f rows/s, ratio %.1f\n",
                static_cast<unsigned long long>(Seed()), updaterRowsPerSecond, insertRowsPerSecond,
                insertRowsPerSecond / updaterRowsPerSecond);
  }
  return 0;
}
