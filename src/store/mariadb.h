// The store: every statement the system sends to MariaDB goes through this class.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/context.h"
#include "common/error.h"
#include "model/contracts.h"
#include "model/history.h"
#include "store/connection.h"
#include "store/pool.h"
#include "store/store_observer.h"
#include "store/update_lock.h"

namespace lorvex::store {

class MariaDB final : public model::GraphDB,
                      public model::Persistor,
                      public model::Registry,
                      public model::Historizer,
                      public model::UpdateLocker,
                      public model::Accounts,
                      public model::AuditTrail,
                      public model::HistoryReader,
                      public model::GraphHistory {
 public:
  explicit MariaDB(ConnectionSettings settings, PoolLimits limits = {})
      : updateLockName(UpdateLockName(settings.database)),
        lockConnections(settings, kLockConnectionLimits),
        db(std::move(settings), limits) {}

  // GraphDB
  Status Close() override;
  Status Ping(const Context& context) override;
  Result<int64_t> CountAssets() override;
  Result<int64_t> CountRelations() override;
  Result<model::GraphCounts> CountTypes() override;
  Status FlushAll() override;
  Status InitializeSchema() override;
  // Brings the tables of an earlier version to this one, as InitializeSchema does; a database
  // without tables is left as it is.
  [[nodiscard]] Status UpgradeExistingTables();
  Result<model::GraphQueryResult> Query(const Context& context,
                                        const model::SQLTranslation& translation) override;
  Status ReadGraph(const std::string& source, model::Graph& graph) override;
  Result<std::vector<std::string>> RefreshStatistics(const Context& context, int64_t changedAssets,
                                                     int64_t changedRelations, double share) override;
  Result<std::unique_ptr<model::GraphWriteTransaction>> BeginWrite(const Context& context) override;

  // How many days of history the tables keep; 0 keeps none. InitializeSchema versions the tables
  // or stops versioning them accordingly (history.cpp).
  void KeepHistory(int days) { historyDays_.store(days); }
  int HistoryDays() const { return historyDays_.load(); }
  // GraphHistory (history.cpp)
  Result<model::HistoryWindow> Window(const Context& context) override;
  Result<model::ChangesPage> ReadChanges(const Context& context, const model::ChangeFilter& filter) override;
  // Drops the history partitions that hold only rows older than the retention at `now`; the
  // partitions dropped or emptied, as table.partition.
  Result<std::vector<std::string>> DropExpiredHistory(const Context& context, model::Moment now);

  // Persistor
  Result<model::SchemaGraph> LoadSchema(const Context& context, const std::string& source) override;
  Status SaveSchema(const Context& context, const std::string& source,
                    const model::SchemaGraph& schema) override;
  Result<std::vector<model::PropertyNameRow>> LoadPropertyNames(const Context& context,
                                                                const std::string& source) override;

  // Registry
  Result<model::Importers> ListImporters(const Context& context) override;

  // Importer management (importer_registry.cpp). Names compare byte for byte, as the sources do.
  // `storedToken` is the token's stored form. Adding a name that exists fails with
  // "Importer NAME already exists"; removing or rotating one that does not, with "No importer NAME".
  Status AddImporter(const Context& context, const std::string& name, const std::string& storedToken);
  // Replaces every row of the name by one with the new token.
  Status RotateImporter(const Context& context, const std::string& name, const std::string& storedToken);
  Status RemoveImporter(const Context& context, const std::string& name);
  // Distinct names, sorted.
  Result<std::vector<std::string>> ImporterNames(const Context& context);

  // Historizer
  Status SaveFailedQuery(const Context& context, const std::string& cypher, const std::string& sql,
                         const Error& error, const model::Caller& caller) override;
  Status SaveSuccessfulQuery(const Context& context, const std::string& cypher, const std::string& sql,
                             int64_t durationMs, const model::Caller& caller) override;
  // HistoryReader
  Result<std::vector<model::HistoryEntry>> ReadHistory(const Context& context,
                                                       const model::Listing& listing) override;

  // Accounts (users.cpp)
  Result<bool> HasUsers(const Context& context) override;
  Result<std::optional<model::UserRecord>> FindUser(const Context& context, const std::string& name) override;
  Result<std::optional<model::KeyRecord>> FindKey(const Context& context, const std::string& storedDigest) override;
  Status MarkUsed(const Context& context, const std::string& user, std::optional<int64_t> keyID) override;
  Result<std::vector<model::UserSummary>> ListUsers(const Context& context) override;

  // User management (users.cpp). `passwordHash` is a crypt() hash, `storedDigest` a key's stored
  // form. A name that exists fails with "User NAME already exists", one that does not with
  // "No user NAME"; removing a user deletes its API keys with it.
  Status AddUser(const Context& context, const std::string& name, const std::string& passwordHash,
                 model::Role role);
  Status SetUserRole(const Context& context, const std::string& name, model::Role role);
  Status SetUserPassword(const Context& context, const std::string& name, const std::string& passwordHash);
  Status RemoveUser(const Context& context, const std::string& name);
  // The new key's id; without `expiresInDays` it never expires.
  Result<int64_t> AddKey(const Context& context, const std::string& user, const std::string& storedDigest,
                         std::optional<int64_t> expiresInDays);
  // Every key, or the user's, oldest first.
  Result<std::vector<model::KeySummary>> ListKeys(const Context& context, const std::string& user);
  // Fails with "No API key N" or "API key N is already revoked"; the key's user on success.
  Result<std::string> RevokeKey(const Context& context, int64_t id);

  // AuditTrail (audit_log.cpp)
  Status RecordAudit(const Context& context, const model::Caller& who, const std::string& action,
                     const std::string& target) override;
  Result<std::vector<model::AuditEntry>> ReadAudit(const Context& context, const model::Listing& listing) override;

  // UpdateLocker (update_lock.cpp)
  Result<std::unique_ptr<model::HeldLock>> LockUpdates(const Context& context,
                                                       const std::function<void()>& onWait) override;

  // The connection pool, for callers that need a statement of their own (tests, benchmarks).
  Pool& Connections() { return db; }

  // Told of the queries sent and the graphs read; none by default.
  void Observe(StoreObserver* observer) { observer_.store(observer, std::memory_order_release); }
  StoreObserver& Told() const;

 private:
  // The lock's connection comes from a pool of its own: never one of the idle connections
  // (it must not go back to them holding the lock), and not counted against the open
  // connections that the bulk's own statements may need.
  static constexpr PoolLimits kLockConnectionLimits{0, 0, std::chrono::milliseconds(0)};

  Status applyHistoryLayout(const Context& context);

  const std::string updateLockName;
  Pool lockConnections;
  Pool db;
  std::atomic<StoreObserver*> observer_{nullptr};
  std::atomic<int> historyDays_{0};
};

// Opens the pool without contacting the server: a wrong password or an unreachable server
// shows as the error of the first statement. Fails only on a host it cannot read.
Result<std::shared_ptr<MariaDB>> NewMariaDB(const std::string& username, const std::string& password,
                                            const std::string& host, const std::string& database,
                                            bool allowCleartext, PoolLimits limits = {});

}  // namespace lorvex::store
