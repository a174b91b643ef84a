// Reads spread over read replicas: the user's queries and read routes go to the replicas in
// turn, and to the write server when none of them answers. Everything else (writes, the
// importers' reads of their own graph, token checks) stays on the write server.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/context.h"
#include "common/error.h"
#include "model/contracts.h"
#include "store/mariadb.h"

namespace lorvex::store {

// The hosts of `mariadb_read_hosts`: "host[:port]" separated by commas, spaces around them
// ignored; empty gives none.
Result<std::vector<std::string>> ParseReadHosts(std::string_view list);

// Whether a failure means the server did not answer at all (it could not be reached, refused
// the connection or lost it), so that another server may be asked instead.
bool IsUnanswered(const Error& error);

class ReadReplicas final : public model::GraphDB, public model::Persistor, public model::Registry {
 public:
  struct Replica {
    std::string Address;  // as configured, for the messages
    std::shared_ptr<MariaDB> Store;
  };

  // A replica that did not answer is left out for `retryAfter` before it is asked again.
  ReadReplicas(std::shared_ptr<MariaDB> primary, std::vector<Replica> replicas,
               std::chrono::milliseconds retryAfter = std::chrono::seconds(5));

  // Told of the hosts left out and, on every store, of the queries sent; none by default.
  void Observe(StoreObserver* observer);

  // Read on a replica.
  Result<int64_t> CountAssets() override;
  Result<int64_t> CountRelations() override;
  Result<model::GraphCounts> CountTypes() override;
  Result<model::GraphQueryResult> Query(const Context& context,
                                        const model::SQLTranslation& translation) override;
  Result<model::SchemaGraph> LoadSchema(const Context& context, const std::string& source) override;
  Result<std::vector<model::PropertyNameRow>> LoadPropertyNames(const Context& context,
                                                                const std::string& source) override;
  Result<model::Importers> ListImporters(const Context& context) override;

  // On the write server.
  Status Close() override;
  Status Ping(const Context& context) override;
  Status FlushAll() override;
  Status InitializeSchema() override;
  Status ReadGraph(const std::string& source, model::Graph& graph) override;
  Result<model::HistoryWindow> Window(const Context& context) override;
  Result<std::unique_ptr<model::GraphWriteTransaction>> BeginWrite(const Context& context) override;
  Status SaveSchema(const Context& context, const std::string& source,
                    const model::SchemaGraph& schema) override;

 private:
  struct Host {
    Replica replica;
    // Steady-clock ticks before which the replica is not asked; 0 when it answered last.
    std::atomic<int64_t> skipUntil{0};
  };

  // Runs `read` on the replicas, starting with the next in turn, then on the write server.
  template <class T, class Read>
  Result<T> onReplica(Read read);

  std::shared_ptr<MariaDB> primary_;
  std::vector<std::unique_ptr<Host>> hosts_;
  std::chrono::milliseconds retryAfter_;
  std::atomic<uint64_t> next_{0};
  std::atomic<StoreObserver*> observer_{nullptr};
};

// One store per read host, each with a pool of its own, with the write server's account and
// database; fails on a host it cannot read.
Result<std::shared_ptr<ReadReplicas>> NewReadReplicas(std::shared_ptr<MariaDB> primary,
                                                      const std::vector<std::string>& hosts,
                                                      const std::string& username, const std::string& password,
                                                      const std::string& database, bool allowCleartext,
                                                      PoolLimits limits = {});

}  // namespace lorvex::store
