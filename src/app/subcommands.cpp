/*
 * Holds the start-up step and the actions behind the subcommands. OnInit fills the shared State
 * with the configuration, the database and, if read hosts are configured, the replicas; each
 * action then works from that State and prints its result. Errors mostly end the process through
 * OrFatal or LORVEX_FATAL, so code after such a call can rely on its success. RunListen is the
 * long-running one: it connects the server, the update queue, the updater and the retention
 * thread, and takes them down in a fixed order.
 */
#include "app/subcommands.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>
#include <variant>

#include "app/history_retention.h"
#include "app/or_fatal.h"
#include "app/shutdown.h"
#include "app/store_printer.h"
#include "app/update_printer.h"
#include "common/context.h"
#include "common/json_reader.h"
#include "common/log.h"
#include "common/output.h"
#include "common/strings.h"
#include "cypher/transformer.h"
#include "engine/querier.h"
#include "engine/sql_text.h"
#include "ingest/graph_updater.h"
#include "ingest/update_queue.h"
#include "model/graph.h"
#include "model/importer.h"
#include "model/history.h"
#include "server/handlers.h"
#include "server/server.h"
#include "server/token.h"
#include "store/mariadb.h"
#include "store/read_replicas.h"

namespace lorvex::app {

namespace {

// 30 seconds, in nanoseconds.
constexpr auto kQueryTimeout = std::chrono::nanoseconds(30000000000);
constexpr uint64_t kDefaultHistoryDays = 30;
constexpr int kMaxHistoryDays = 3650;

// The default text form of a row value; a null prints as "<nil>".
std::string ValueText(const model::RowValue& value) {
  struct {
    std::string operator()(std::monostate) const { return "<nil>"; }
    std::string operator()(const std::string& text) const { return text; }
    // Stored properties follow, compact, when there are any.
    std::string operator()(const model::AssetWithID& asset) const {
      return asset.String() + WithProperties(asset.Properties);
    }
    std::string operator()(const model::RelationWithID& relation) const {
      return relation.String() + WithProperties(relation.Properties);
    }
    static std::string WithProperties(const std::string& properties) {
      // An empty JSON object counts as having no properties, just like empty text.
      return properties.empty() || properties == "{}" ? "" : " " + properties;
    }
  } visitor;
  // The visitor needs an overload for each alternative of RowValue; a new alternative without one
  // does not compile.
  return std::visit(visitor, value);
}

// A list column, a JSON array of strings from the database, as [a, b].
std::string ListText(const model::RowValue& value) {
  // The text ["a", 1, true] prints as [a, 1, true]. A value that is not text takes the ordinary
  // form, and text that does not parse as JSON is returned unchanged.
  const auto* text = std::get_if<std::string>(&value);
  if (text == nullptr) return ValueText(value);
  auto document = json::Document::Parse(*text);
  if (!document) return *text;
  std::vector<std::string> items;
  auto listed = document->Root().ForEachElement([&](const json::Value& element) -> Status {
    // Stored properties keep their kinds: numbers and booleans as JSON writes them.
    if (auto integer = element.GetInt64(); element.kind() == json::Kind::Number && integer) {
      items.push_back(std::to_string(*integer));
    } else if (auto number = element.GetDouble(); element.kind() == json::Kind::Number && number) {
      items.push_back(engine::FormatDouble(*number));
    } else if (auto flag = element.GetBool(); element.kind() == json::Kind::Bool && flag) {
      items.push_back(*flag ? "true" : "false");
    } else {
      auto item = element.GetString();
      items.push_back(item ? std::string(*item) : "<nil>");
    }
    return {};
  });
  // If the walk over the elements fails, the raw text is shown instead of a partial list.
  if (!listed) return *text;
  return "[" + Join(items, ", ") + "]";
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
  // The defaults of PoolLimits serve as the fallbacks, so a key that is not given leaves its limit
  // unchanged.
  limits.MaxIdle = OrFatal(state.config->GetCount("mariadb_max_idle_connections", limits.MaxIdle));
  limits.MaxOpen = OrFatal(state.config->GetCount("mariadb_max_open_connections", limits.MaxOpen));
  // GetCount works on plain numbers, so the default idle time is turned into seconds for the
  // fallback and the result back into a duration.
  auto idleSeconds = std::chrono::duration_cast<std::chrono::seconds>(limits.MaxIdleTime).count();
  limits.MaxIdleTime = std::chrono::seconds(
      OrFatal(state.config->GetCount("mariadb_connection_max_idle_seconds", static_cast<uint64_t>(idleSeconds))));
  std::string username = state.config->GetString("mariadb_username");
  std::string password = state.config->GetString("mariadb_password");
  bool allowCleartext = state.config->GetBool("mariadb_allow_cleartext_password");
  state.database = OrFatal(store::NewMariaDB(username, password, state.config->GetString("mariadb_host"), database,
                                             allowCleartext, limits));
  const uint64_t historyDays = OrFatal(state.config->GetCount("history_retention_days", kDefaultHistoryDays));
  // Checked while still 64 bits wide, so a huge value is refused before the cast to int could
  // change it. Zero passes and means that no history is kept.
  if (historyDays > kMaxHistoryDays) {
    LORVEX_FATAL(Sprintf("history_retention_days must be at most %d", kMaxHistoryDays));
  }
  state.database->KeepHistory(static_cast<int>(historyDays));
  // The store's lines, for as long as the process runs.
  static StorePrinter storePrinter;
  state.database->Observe(&storePrinter);
  // Each read host gets a pool of its own with the same limits.
  auto readHosts = OrFatal(store::ParseReadHosts(state.config->GetString("mariadb_read_hosts")));
  if (!readHosts.empty()) {
    state.reads = OrFatal(
        store::NewReadReplicas(state.database, readHosts, username, password, database, allowCleartext, limits));
    state.reads->Observe(&storePrinter);
  }
}

void RunCount(State& state, const std::vector<std::string>&) {
  OrFatal(state.database->UpgradeExistingTables());
  int64_t assets = OrFatal(state.database->CountAssets());
  int64_t relations = OrFatal(state.database->CountRelations());
  std::printf("%lld assets\n%lld relations\n", static_cast<long long>(assets),
              static_cast<long long>(relations));
}

void RunFlush(State& state, const std::vector<std::string>&) {
  OrFatal(state.database->UpgradeExistingTables());
  OrFatal(state.database->FlushAll());
  // Printed only after FlushAll succeeded. A failure to write the audit entry below gives a
  // warning and does not fail the command.
  std::printf("Successul flush\n");
  // Tables of an earlier version may have no audit log yet: the flush is done, only told.
  if (auto recorded = state.database->RecordAudit(Context::WithTimeout(kQueryTimeout), CommandCaller(), "flush",
                                                  "the graph");
      !recorded) {
    std::fprintf(stderr, "[WARNING] %s\n", recorded.error().Message().c_str());
  }
}

void RunRead(State& state, const std::vector<std::string>& args) {
  // The graph is read with the columns of the current layout.
  OrFatal(state.database->InitializeSchema());
  model::Graph graph;
  // args[0] exists because the table demands exactly one argument for read; query relies on the
  // same check.
  OrFatal(state.database->ReadGraph(args[0], graph));
  std::printf("assets = %zu\nrelations = %zu\n", graph.Assets().size(), graph.Relations().size());
}

void RunQuery(State& state, const std::vector<std::string>& args) {
  engine::Parameters parameters;
  for (const auto& param : state.query_params) {
    // Splits at the first equals sign, so "x=a=b" gives x the value "a=b" and "x=" gives it an
    // empty string, while "=a" is refused for lack of a name. If a name is repeated, the last
    // value stays.
    const size_t equals = param.find('=');
    if (equals == std::string::npos || equals == 0) {
      LORVEX_FATAL(Sprintf("Invalid parameter %s: expected name=value", param.c_str()));
    }
    parameters[param.substr(0, equals)] = engine::StringParameter(param.substr(equals + 1));
  }
  OrFatal(state.database->UpgradeExistingTables());
  model::Caller caller;
  // Without --as-of the caller keeps its default moment; with it, text that is not a valid moment
  // ends the command before the query is sent.
  if (!state.as_of.empty()) caller.AsOf = OrFatal(model::ParseMoment(state.as_of));
  Context context = Context::WithTimeout(kQueryTimeout);
  // Reads go to the replicas when there are any, otherwise to the main database. The cast gives
  // both branches the common type GraphDB. The querier is handed the main database as well in
  // either case.
  model::GraphDB& reads = state.reads ? static_cast<model::GraphDB&>(*state.reads) : *state.database;
  engine::Querier querier(reads, *state.database);
  if (const std::string hops = state.config->GetString("query_max_hops"); !hops.empty()) {
    // The tests run from left to right: at most nine characters, all of them digits, so stoll can
    // neither throw nor overflow. "000" passes both and is then refused as zero. An empty setting
    // leaves the querier's own limit in place.
    if (hops.size() > 9 || hops.find_first_not_of("0123456789") != std::string::npos || std::stoll(hops) == 0) {
      LORVEX_FATAL(Sprintf("Invalid `query_max_hops`: \"%s\" is not a positive whole number", hops.c_str()));
    }
    querier.MaxHops = std::stoll(hops);
  }
  auto result = OrFatal(querier.Query(context, args[0], parameters, caller));
  PrintOut(engine::FoundResultsLine(result.Statistics));
  std::vector<std::string> names;
  names.reserve(result.Projections.size());
  for (const auto& projection : result.Projections) names.push_back(projection.Alias);
  std::printf("Columns: %s\n", Join(names, ", ").c_str());

  long long count = 0;
  model::Row row;
  while (result.Cursor->HasMore()) {
    // The row read is given a background context, not the one with the 30 second limit that was
    // passed to Query.
    OrFatal(result.Cursor->Read(Context::Background(), &row));
    std::vector<std::string> texts;
    texts.reserve(row.size());
    for (size_t i = 0; i < row.size(); ++i) {
      // The bounds test must come first: a row with more values than projections prints the extra
      // ones in the ordinary form.
      const bool list = i < result.Projections.size() &&
                        result.Projections[i].ExpressionType == model::ExpressionType::ListExprType;
      texts.push_back(list ? ListText(row[i]) : ValueText(row[i]));
    }
    std::printf("[%s]\n", Join(texts, " ").c_str());
    ++count;
  }
  // Truncated to whole microseconds first, so the figure has microsecond resolution.
  auto total = result.Statistics.Parsing + result.Statistics.Execution;
  // For example, 1234567 ns becomes 1234 microseconds and prints as 1.234000ms.
  long long micros = std::chrono::duration_cast<std::chrono::nanoseconds>(total).count() / 1000;
  std::printf("%lld results found in %fms\n", count, static_cast<double>(micros) / 1000.0);
  (void)result.Cursor->Close();
  context.Cancel();
}

void RunChanges(State& state, const std::vector<std::string>&) {
  OrFatal(state.database->UpgradeExistingTables());
  Context context = Context::WithTimeout(kQueryTimeout);
  const model::HistoryWindow window = OrFatal(state.database->Window(context));
  // The window tells whether history is kept at all, so this comes before any of its bounds are
  // used.
  if (!window.Kept) LORVEX_FATAL("No history is kept (history_retention_days is 0): no changes are known");
  model::ChangeFilter filter;
  // The requested span is cut to what can be answered: a start before the window moves up to
  // window.From, and an end in the future moves back to now. With a window starting on 1 May,
  // --since 1 April reads from 1 May.
  filter.Since = state.changes_since.empty() ? window.From
                                             : std::max(OrFatal(model::ParseMoment(state.changes_since)), window.From);
  const auto now = std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
  filter.Until = state.changes_until.empty() ? now : std::min(OrFatal(model::ParseMoment(state.changes_until)), now);
  filter.Source = state.changes_source;
  filter.Type = state.changes_type;
  // The range is tested before the cast to int, so an oversized number is refused and not narrowed
  // into something valid.
  if (state.changes_limit < 1 || state.changes_limit > model::kMaxChangesLimit) {
    LORVEX_FATAL(Sprintf("The limit must be a whole number from 1 to %d", model::kMaxChangesLimit));
  }
  filter.Limit = static_cast<int>(state.changes_limit);
  PrintOut(server::ChangesJSON(OrFatal(state.database->ReadChanges(context, filter))) + "\n");
}

// Start-up order matters: signals are blocked first, then the updater listens on the queue, the
// schema and parser are prepared, and the server opens its socket before the signal watcher
// starts. The main thread then stays in Serve until the server stops, and afterwards waits for the
// shutdown thread and the updater before closing the database.
void RunListen(State& state, const std::vector<std::string>&) {
  // Before any thread starts, so that only the watcher receives the stop signals.
  SignalWatcher signals;
  ingest::UpdateQueue queue;
  ingest::BulkLog bulks;
  UpdatePrinter printer;
  // The lock keeps the updaters of every instance sharing the database from overlapping.
  ingest::GraphUpdater updater(*state.database, *state.database, &bulks, state.database.get(), &printer);
  // Completes when the updater has stopped; the end of the shutdown waits on it.
  std::shared_future<void> updaterDone = updater.Listen(queue);
  OrFatal(state.database->InitializeSchema());
  // The first parse decodes the grammar's automata; do it before the first user waits for it.
  cypher::WarmUpCypherParser();

  server::ServerOptions options;
  options.Bulks = &bulks;
  // Keeps its own copy of the database pointer and reads the pool each time it is called, so the
  // figures are current, not those at start-up.
  options.Connections = [database = state.database] {
    store::Pool& pool = database->Connections();
    return std::optional<server::ConnectionFigures>(
        server::ConnectionFigures{pool.OpenConnections(), pool.IdleConnections()});
  };
  options.Accounts = state.database.get();
  options.Audit = state.database.get();
  options.History = state.database.get();
  options.Changes = state.database.get();
  // Old history goes a day's partition at a time, checked at start and every hour.
  HistoryRetention retention(*state.database);
  server::ReadStores reads;
  // The same replicas object fills all three roles. Without replicas the struct stays at its
  // defaults.
  if (state.reads) reads = {state.reads.get(), state.reads.get(), state.reads.get()};
  server::Server server(state.config->GetString("server_listen"), *state.config, *state.database,
                        *state.database, *state.database, *state.database, queue, options, reads);
  if (auto listening = server.Listen(); !listening) {
    queue.Close();
    LORVEX_FATAL(listening.error().Message());
  }

  // Set on the shutdown thread and read here after Serve returns, hence atomic. It tells a
  // requested stop from a server that ended by itself, so it must be set before StopAccepting can
  // make Serve return.
  std::atomic<bool> stopping{false};
  std::promise<void> stopped;
  std::future<void> stoppedSignal = stopped.get_future();
  // Runs on a thread of its own and uses this function's locals by reference, so the function must
  // not return before set_value, its last step. New connections are refused first, then the bulks
  // still queued are given up, and only then does Stop deal with the requests in flight.
  signals.Start([&](int) {
    stopping = true;
    PrintLine("Shutdown: no longer accepting connections");
    server.StopAccepting();
    PrintLine("Shutdown: answering the bulks waiting on the queue with 503");
    queue.Abandon();
    PrintLine("Shutdown: answering the requests in flight");
    server.Stop();
    stopped.set_value();
  });

  Status served = server.Serve();
  // No signal asked for this, so the return of Serve is treated as a failure.
  if (!stopping) {
    queue.Close();
    LORVEX_FATAL(served.error().Message());
  }
  // Serve can return while the shutdown thread is still inside Stop; this waits until it has
  // finished its steps.
  stoppedSignal.wait();
  PrintLine("Shutdown: every request answered");
  PrintLine("Shutdown: waiting for the bulk being applied");
  // The bulk being applied still needs the database, so the connections may be closed only after
  // this wait.
  updaterDone.wait();
  PrintLine("Shutdown: the graph updater has stopped");
  if (state.reads) (void)state.reads->Close();  // closes the write server's pool too
  (void)state.database->Close();
  PrintLine("Shutdown: database connections closed");
  PrintLine("Shutdown complete");
}

void RunImporter(State& state, const std::vector<std::string>& args) {
  // Without arguments the action is empty, matches none of the known ones and ends in the usage
  // message.
  const std::string action = args.empty() ? "" : args[0];
  const bool named = action == "add" || action == "remove" || action == "rotate";
  if (!named && action != "list") {
    LORVEX_FATAL("Usage: lorvex importer add|list|remove|rotate [name]");
  }
  // The count includes the action itself: add, remove and rotate need two entries, list just one.
  // This check makes args[1] below valid.
  if (args.size() != (named ? 2u : 1u)) {
    LORVEX_FATAL(named ? "lorvex importer " + action + " takes one importer name"
                       : std::string("lorvex importer list takes no argument"));
  }
  Context context = Context::WithTimeout(kQueryTimeout);
  // The importers table may not exist yet on a new database.
  OrFatal(state.database->InitializeSchema());
  if (action == "list") {
    for (const auto& name : OrFatal(state.database->ImporterNames(context))) std::printf("%s\n", name.c_str());
    return;
  }
  const std::string& name = args[1];
  // Applies to add, remove and rotate alike, so a bad name is refused before a token is made or
  // the importers are changed.
  OrFatal(model::CheckImporterName(name));
  if (action == "remove") {
    OrFatal(state.database->RemoveImporter(context, name));
    std::printf("Importer %s removed; its token no longer works\n", name.c_str());
    return;
  }
  std::string token = OrFatal(server::NewImporterToken());
  // Only this form is passed to the database. The token itself is printed once the database call
  // has succeeded, so a failed add or rotate shows no token.
  std::string stored = server::StoredTokenForm(token);
  if (action == "add") {
    OrFatal(state.database->AddImporter(context, name, stored));
    std::printf("Importer %s added. Its token, shown only this once:\n%s\n", name.c_str(), token.c_str());
  } else {
    OrFatal(state.database->RotateImporter(context, name, stored));
    std::printf("Importer %s has a new token; the old one no longer works. Shown only this once:\n%s\n",
                name.c_str(), token.c_str());
  }
  std::fflush(stdout);
}

}  // namespace lorvex::app
