/*
 * Sends reads to replica hosts in rotation and falls back to the primary store when no replica
 * gives an answer. The read methods hand a lambda to onReplica, which picks hosts by a shared
 * counter and passes over those still paused after a failure that IsUnanswered recognised. Writes,
 * schema setup and ReadGraph go straight to the primary. The counter, the pauses and the observer
 * are atomics, so concurrent reads share them without a lock.
 */
#include "store/read_replicas.h"

#include <errmsg.h>

#include <utility>

#include "common/strings.h"

namespace lorvex::store {

namespace {

// A read host that cannot be reached within this counts as not answering.
constexpr unsigned kReadHostConnectTimeoutSeconds = 3;

// Server errors that refuse the connection itself: too many connections, shutting down, an
// account or database the replica does not know, a host it does not let in.
constexpr int kRefusals[] = {1040, 1044, 1045, 1049, 1053, 1129, 1130, 1927};

int64_t Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// A blank list gives no hosts, but an empty entry in a filled list is an error: "a, b:3307" yields
// "a" and "b:3307", while "a,,b" and "a," fail.
Result<std::vector<std::string>> ParseReadHosts(std::string_view list) {
  std::vector<std::string> hosts;
  if (Trim(list).empty()) return hosts;
  while (true) {
    size_t comma = list.find(',');
    std::string_view host = Trim(list.substr(0, comma));
    if (host.empty()) {
      return Fail("Unable to read mariadb_read_hosts: an empty host in \"" + std::string(list) + "\"");
    }
    if (auto address = ParseHostAndPort(host); !address) {
      return Fail(Wrap("Unable to read mariadb_read_hosts: %v", address.error()));
    }
    hosts.emplace_back(host);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return hosts;
}

bool IsUnanswered(const Error& error) {
  int code = error.Code();
  // Codes in the client library's own range come from this side of the connection, not from a
  // server's reply. An SQL error such as 1064 for bad syntax is in neither group, so it counts as
  // an answer.
  if (code >= CR_MIN_ERROR && code <= CR_MAX_ERROR) return true;
  for (int refusal : kRefusals) {
    if (code == refusal) return true;
  }
  return false;
}

ReadReplicas::ReadReplicas(std::shared_ptr<MariaDB> primary, std::vector<Replica> replicas,
                           std::chrono::milliseconds retryAfter)
    : primary_(std::move(primary)), retryAfter_(retryAfter) {
  for (auto& replica : replicas) {
    // Each Host lives on the heap because its atomic can be neither copied nor moved when the
    // vector grows.
    auto host = std::make_unique<Host>();
    host->replica = std::move(replica);
    hosts_.push_back(std::move(host));
  }
}

template <class T, class Read>
Result<T> ReadReplicas::onReplica(Read read) {
  const size_t count = hosts_.size();
  const uint64_t first = count == 0 ? 0 : next_.fetch_add(1, std::memory_order_relaxed);
  for (size_t i = 0; i < count; ++i) {
    // With three hosts and a counter of 4 the order is 1, 2, 0, so a host is tried at most once
    // per read.
    Host& host = *hosts_[(first + i) % count];
    int64_t now = Now();
    if (host.skipUntil.load(std::memory_order_relaxed) > now) continue;
    Result<T> result = read(*host.replica.Store);
    // An SQL error is returned as it is, since the server did answer. Only an unanswered read
    // moves on, which means `read` may run several times and must bear repeating.
    if (result || !IsUnanswered(result.error())) return result;
    auto pause = std::chrono::duration_cast<std::chrono::steady_clock::duration>(retryAfter_).count();
    // The pause is in clock ticks, like Now(), and counts from the time taken before the read.
    host.skipUntil.store(now + pause, std::memory_order_relaxed);
    // The acquire pairs with the release store in Observe, so what was written to the observer
    // before that call is visible here. The pointer is not owned and must outlive its use.
    if (auto* observer = observer_.load(std::memory_order_acquire)) {
      observer->ReadHostSkipped(host.replica.Address, retryAfter_, result.error());
    }
  }
  // Reached with no replicas, or with all of them paused or unanswered. Errors of the replicas
  // went only to the observer; the caller sees the primary's result.
  return read(*primary_);
}

void ReadReplicas::Observe(StoreObserver* observer) {
  observer_.store(observer, std::memory_order_release);
  primary_->Observe(observer);
  for (auto& host : hosts_) host->replica.Store->Observe(observer);
}

Result<int64_t> ReadReplicas::CountAssets() {
  return onReplica<int64_t>([](MariaDB& store) { return store.CountAssets(); });
}

Result<int64_t> ReadReplicas::CountRelations() {
  return onReplica<int64_t>([](MariaDB& store) { return store.CountRelations(); });
}

Result<model::GraphCounts> ReadReplicas::CountTypes() {
  return onReplica<model::GraphCounts>([](MariaDB& store) { return store.CountTypes(); });
}

Result<model::GraphQueryResult> ReadReplicas::Query(const Context& context,
                                                    const model::SQLTranslation& translation) {
  return onReplica<model::GraphQueryResult>(
      [&](MariaDB& store) { return store.Query(context, translation); });
}

Result<model::SchemaGraph> ReadReplicas::LoadSchema(const Context& context, const std::string& source) {
  return onReplica<model::SchemaGraph>([&](MariaDB& store) { return store.LoadSchema(context, source); });
}

Result<std::vector<model::PropertyNameRow>> ReadReplicas::LoadPropertyNames(const Context& context,
                                                                            const std::string& source) {
  return onReplica<std::vector<model::PropertyNameRow>>(
      [&](MariaDB& store) { return store.LoadPropertyNames(context, source); });
}

Result<model::Importers> ReadReplicas::ListImporters(const Context& context) {
  return onReplica<model::Importers>([&](MariaDB& store) { return store.ListImporters(context); });
}

Status ReadReplicas::Close() {
  // Failures to close a replica are dropped so that the primary is still closed, and its status is
  // the one returned.
  for (auto& host : hosts_) (void)host->replica.Store->Close();
  return primary_->Close();
}

Status ReadReplicas::Ping(const Context& context) { return primary_->Ping(context); }

Status ReadReplicas::FlushAll() { return primary_->FlushAll(); }

Status ReadReplicas::InitializeSchema() { return primary_->InitializeSchema(); }

Result<model::HistoryWindow> ReadReplicas::Window(const Context& context) { return primary_->Window(context); }

Status ReadReplicas::ReadGraph(const std::string& source, model::Graph& graph) {
  return primary_->ReadGraph(source, graph);
}

Result<std::unique_ptr<model::GraphWriteTransaction>> ReadReplicas::BeginWrite(const Context& context) {
  return primary_->BeginWrite(context);
}

Status ReadReplicas::SaveSchema(const Context& context, const std::string& source,
                                const model::SchemaGraph& schema) {
  return primary_->SaveSchema(context, source, schema);
}

Result<std::shared_ptr<ReadReplicas>> NewReadReplicas(std::shared_ptr<MariaDB> primary,
                                                      const std::vector<std::string>& hosts,
                                                      const std::string& username, const std::string& password,
                                                      const std::string& database, bool allowCleartext,
                                                      PoolLimits limits) {
  std::vector<ReadReplicas::Replica> replicas;
  for (const auto& host : hosts) {
    auto settings = SettingsForHost(username, password, host, database, allowCleartext);
    if (!settings) return Fail(settings.error());
    // Kept short because a read waits out this connect before it tries the next host.
    settings->connectTimeoutSeconds = kReadHostConnectTimeoutSeconds;
    // The limits hold for one host: a MaxOpen of 10 with three hosts allows 30 connections to
    // replicas.
    replicas.push_back({host, std::make_shared<MariaDB>(std::move(*settings), limits)});
  }
  return std::make_shared<ReadReplicas>(std::move(primary), std::move(replicas));
}

}  // namespace lorvex::store
