#include "app/subcommands.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <variant>

#include "common/context.h"
#include "common/log.h"
#include "common/strings.h"
#include "cypher/transformer.h"
#include "engine/querier.h"
#include "ingest/graph_updater.h"
#include "ingest/update_queue.h"
#include "model/graph.h"
#include "server/server.h"
#include "store/mariadb.h"
#include "store/read_replicas.h"

namespace lorvex::app {

namespace {

constexpr auto kQueryTimeout = std::chrono::nanoseconds(30000000000);

template <class T>
T OrFatal(Result<T> result) {
  if (!result) LORVEX_FATAL(result.error().Message());
  return std::move(*result);
}

void OrFatal(const Status& status) {
  if (!status) LORVEX_FATAL(status.error().Message());
}

// The default text form of a row value; a null prints as "<nil>".
std::string ValueText(const model::RowValue& value) {
  struct {
    std::string operator()(std::monostate) const { return "<nil>"; }
    std::string operator()(const std::string& text) const { return text; }
    std::string operator()(const model::AssetWithID& asset) const { return asset.String(); }
    std::string operator()(const model::RelationWithID& relation) const { return relation.String(); }
  } visitor;
  return std::visit(visitor, value);
}

}  // namespace

void OnInit(State& state) {
  const std::string& path = state.config_path;
  auto config = path.empty() ? Result<Config>(Fail("empty path")) : Config::Load(path);
  if (!config) {
    std::fprintf(stderr, "Cannot read configuration file from %s\n", path.c_str());
    std::exit(2);
  }
  state.config = std::move(*config);
  std::printf("Using config file: %s\n", path.c_str());
  std::fflush(stdout);

  std::string database = state.config->GetString("mariadb_database");
  if (database.empty()) LORVEX_FATAL("Please provide database_name option in your configuration file");
  store::PoolLimits limits;
  limits.MaxIdle = OrFatal(state.config->GetCount("mariadb_max_idle_connections", limits.MaxIdle));
  limits.MaxOpen = OrFatal(state.config->GetCount("mariadb_max_open_connections", limits.MaxOpen));
  auto idleSeconds = std::chrono::duration_cast<std::chrono::seconds>(limits.MaxIdleTime).count();
  limits.MaxIdleTime = std::chrono::seconds(
      OrFatal(state.config->GetCount("mariadb_connection_max_idle_seconds", static_cast<uint64_t>(idleSeconds))));
  std::string username = state.config->GetString("mariadb_username");
  std::string password = state.config->GetString("mariadb_password");
  bool allowCleartext = state.config->GetBool("mariadb_allow_cleartext_password");
  state.database = OrFatal(store::NewMariaDB(username, password, state.config->GetString("mariadb_host"), database,
                                             allowCleartext, limits));
  // Each read host gets a pool of its own with the same limits.
  auto readHosts = OrFatal(store::ParseReadHosts(state.config->GetString("mariadb_read_hosts")));
  if (!readHosts.empty()) {
    state.reads = OrFatal(
        store::NewReadReplicas(state.database, readHosts, username, password, database, allowCleartext, limits));
  }
}

void RunCount(State& state, const std::vector<std::string>&) {
  int64_t assets = OrFatal(state.database->CountAssets());
  int64_t relations = OrFatal(state.database->CountRelations());
  std::printf("%lld assets\n%lld relations\n", static_cast<long long>(assets),
              static_cast<long long>(relations));
}

void RunFlush(State& state, const std::vector<std::string>&) {
  OrFatal(state.database->FlushAll());
  std::printf("Successul flush\n");
}

void RunRead(State& state, const std::vector<std::string>& args) {
  model::Graph graph;
  OrFatal(state.database->ReadGraph(args[0], graph));
  std::printf("assets = %zu\nrelations = %zu\n", graph.Assets().size(), graph.Relations().size());
}

void RunQuery(State& state, const std::vector<std::string>& args) {
  Context context = Context::WithTimeout(kQueryTimeout);
  model::GraphDB& reads = state.reads ? static_cast<model::GraphDB&>(*state.reads) : *state.database;
  engine::Querier querier(reads, *state.database);
  auto result = OrFatal(querier.Query(context, args[0]));

  long long count = 0;
  model::Row row;
  while (result.Cursor->HasMore()) {
    OrFatal(result.Cursor->Read(Context::Background(), &row));
    std::vector<std::string> texts;
    texts.reserve(row.size());
    for (const auto& value : row) texts.push_back(ValueText(value));
    std::printf("[%s]\n", Join(texts, " ").c_str());
    ++count;
  }
  // Truncated to whole microseconds first, so the figure has microsecond resolution.
  auto total = result.Statistics.Parsing + result.Statistics.Execution;
  long long micros = std::chrono::duration_cast<std::chrono::nanoseconds>(total).count() / 1000;
  std::printf("%lld results found in %fms\n", count, static_cast<double>(micros) / 1000.0);
  (void)result.Cursor->Close();
  context.Cancel();
}

void RunListen(State& state, const std::vector<std::string>&) {
  ingest::UpdateQueue queue;
  // The lock keeps the updaters of every instance sharing the database from overlapping.
  ingest::GraphUpdater updater(*state.database, *state.database, state.database.get());
  updater.Listen(queue);
  OrFatal(state.database->InitializeSchema());
  // The first parse decodes the grammar's automata; do it before the first user waits for it.
  cypher::WarmUpCypherParser();
  server::ReadStores reads;
  if (state.reads) reads = {state.reads.get(), state.reads.get(), state.reads.get()};
  Status served = server::StartServer(state.config->GetString("server_listen"), *state.config, *state.database,
                                      *state.database, *state.database, *state.database, queue, reads);
  queue.Close();
  if (!served) LORVEX_FATAL(served.error().Message());
}

}  // namespace lorvex::app
