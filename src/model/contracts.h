// The contracts through which the rest of the system reaches the store.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/context.h"
#include "common/error.h"
#include "model/bulk.h"
#include "model/graph.h"
#include "model/history.h"
#include "model/property.h"
#include "model/query_result.h"
#include "model/schema.h"
#include "model/user.h"

namespace lorvex::model {

// The UTC time one bulk started applying: every row the bulk writes is seen at it.
using SeenTime = std::chrono::sys_time<std::chrono::milliseconds>;

// A relation row to look up, insert or delete, its ends given by their row ids.
struct RelationIDs {
  int64_t From = 0;
  int64_t To = 0;
  std::string_view Type;
  // Canonical JSON of the row's own properties, for an insert; none stores NULL (never sent).
  std::optional<std::string_view> Properties;
  // The types of the ends, which an insert stores on the row.
  std::string_view FromType;
  std::string_view ToType;
};

// A source's stored relation row as a lookup finds it.
struct StoredRelation {
  int64_t Id = 0;
  // NULL when the source never sent properties for it.
  std::optional<std::string> Properties;
};

// New properties of a stored relation row.
struct RelationPropertiesUpdate {
  int64_t Id = 0;
  std::string_view Properties;
};

// One property of a relation row, for property_values.
struct PropertyValueRow {
  int64_t RelationId = 0;
  // The asset an "observed" row claims; 0 for any other relation.
  int64_t AssetId = 0;
  bool IsCurrent = true;
  const Property* Value = nullptr;
};

// A property name and kind that a source stored, under the asset or relation type it was sent on.
struct PropertyNameRow {
  bool OnAsset = true;
  std::string Type;
  std::string Name;
  PropertyKind Kind = PropertyKind::String;
  auto operator<=>(const PropertyNameRow&) const = default;
};

// The write path's statements, each sent for a whole batch of rows, inside one transaction of
// the store. Errors are the server's, unwrapped; a failed statement leaves the transaction open
// (unless the server ended it, as it does on a deadlock) so that the caller may go on in it.
class GraphWriteTransaction {
 public:
  virtual ~GraphWriteTransaction() = default;
  // The stored id of each key, in the order of `keys`; none where the key is not stored. Keys
  // compare as the table does (binary, trailing spaces ignored).
  virtual Result<std::vector<std::optional<int64_t>>> LookupAssets(std::span<const AssetKey> keys) = 0;
  virtual Status InsertAssets(std::span<const Asset> assets) = 0;
  // The row of `source` for each of `rows` (same type and ends), in the order of `rows`; none
  // where there is no such row.
  virtual Result<std::vector<std::optional<StoredRelation>>> LookupRelations(
      const std::string& source, std::span<const RelationIDs> rows) = 0;
  // Inserts rows first and last seen at `seen`; the number of rows inserted.
  virtual Result<int64_t> InsertRelations(const std::string& source, std::span<const RelationIDs> rows,
                                          SeenTime seen) = 0;
  // Sets last_seen of the rows `ids`, whose properties stay.
  virtual Status TouchRelations(std::span<const int64_t> ids, SeenTime seen) = 0;
  // Sets properties and last_seen of each row.
  virtual Status UpdateRelationProperties(std::span<const RelationPropertiesUpdate> rows, SeenTime seen) = 0;
  virtual Status InsertPropertyValues(std::span<const PropertyValueRow> rows) = 0;
  // Records the names, each once however often it comes.
  virtual Status InsertPropertyNames(const std::string& source, std::span<const PropertyNameRow> rows) = 0;
  // Deletes the property rows of the relation rows `relationIds`.
  virtual Status DeletePropertyValues(std::span<const int64_t> relationIds) = 0;
  // Those of `assetIds` that more than one source claims, in no particular order.
  virtual Result<std::vector<int64_t>> SharedAssets(std::span<const int64_t> assetIds) = 0;
  // Marks, for each asset of `assetIds` and property name, the claim row that gives the asset's
  // value: the claim seen last, on a tie the source whose name sorts first.
  virtual Status RecomputeCurrentClaims(std::span<const int64_t> assetIds) = 0;
  // Deletes every row of `source` matching one of `rows`; the number of rows deleted.
  virtual Result<int64_t> DeleteRelations(const std::string& source, std::span<const RelationIDs> rows) = 0;
  // Deletes those of `candidates` that no relation refers to any more; the number deleted.
  virtual Result<int64_t> DeleteOrphanAssets(std::span<const int64_t> candidates) = 0;
  // The id of the first row of the last InsertRelations statement; 0 when there was none. After
  // a commit whose answer was lost, RelationStored of it tells whether the commit went through.
  virtual int64_t LastRelationId() const { return 0; }
  // Every later statement changes rows as of `moment`: the history shows a bulk's rows changing
  // all at its one moment, whichever transaction wrote them.
  virtual void WriteAt(SeenTime moment) { (void)moment; }
  virtual Result<bool> RelationStored(int64_t id) {
    (void)id;
    return Fail("relation ids are not kept by this store");
  }
  virtual Status Commit() = 0;
  virtual Status Rollback() = 0;
};

// Safe to call from several threads at once: each transaction has a connection of its own.
class GraphWriter {
 public:
  virtual ~GraphWriter() = default;
  // Every statement of the transaction runs under `context`.
  virtual Result<std::unique_ptr<GraphWriteTransaction>> BeginWrite(const Context& context) = 0;
};

// The number of assets and relations, in all and of each type (the types without rows left out),
// as the write path keeps them.
struct GraphCounts {
  int64_t Assets = 0;
  int64_t Relations = 0;
  std::vector<std::pair<std::string, int64_t>> AssetTypes;
  std::vector<std::pair<std::string, int64_t>> RelationTypes;
};

class GraphDB : public GraphWriter {
 public:
  virtual ~GraphDB() = default;
  virtual Status Close() = 0;
  // One trivial statement, within the context's deadline: whether the database answers.
  virtual Status Ping(const Context& context) = 0;
  virtual Result<int64_t> CountAssets() = 0;
  virtual Result<int64_t> CountRelations() = 0;
  // Types in name order.
  virtual Result<GraphCounts> CountTypes() = 0;
  virtual Status FlushAll() = 0;
  virtual Status InitializeSchema() = 0;
  virtual Result<GraphQueryResult> Query(const Context& context, const SQLTranslation& translation) = 0;
  virtual Status ReadGraph(const std::string& source, Graph& graph) = 0;
  // The moments a query may read the graph at; a store without history has none.
  virtual Result<HistoryWindow> Window(const Context& context) {
    (void)context;
    return HistoryWindow{};
  }
  // Brings the planner's statistics of assets and relations up to date for each table of which a
  // bulk changed (inserted or removed) at least `share` of its rows, counted after the bulk.
  // Returns the tables refreshed; a store without statistics refreshes none.
  virtual Result<std::vector<std::string>> RefreshStatistics(const Context& context, int64_t changedAssets,
                                                             int64_t changedRelations, double share) {
    (void)context, (void)changedAssets, (void)changedRelations, (void)share;
    return std::vector<std::string>{};
  }
};

class Persistor {
 public:
  virtual ~Persistor() = default;
  // A source that never saved a schema loads as an empty schema.
  virtual Result<SchemaGraph> LoadSchema(const Context& context, const std::string& source) = 0;
  virtual Status SaveSchema(const Context& context, const std::string& source, const SchemaGraph& schema) = 0;
  // The property names and kinds the source has stored, as the write path recorded them.
  virtual Result<std::vector<PropertyNameRow>> LoadPropertyNames(const Context& context,
                                                                 const std::string& source) = 0;
};

// Source name to auth token.
using Importers = std::unordered_map<std::string, std::string>;

class Registry {
 public:
  virtual ~Registry() = default;
  virtual Result<Importers> ListImporters(const Context& context) = 0;
};

// The lock that one updater at a time holds, among all the instances sharing a database, while
// it applies a bulk. Destroyed while still held, it is released.
class HeldLock {
 public:
  virtual ~HeldLock() = default;
  // Ends as soon as the lock's own connection is lost: the bulk's statements run under it.
  virtual const Context& Guard() const = 0;
  // Fails, with the reason, once the lock can no longer be counted on.
  virtual Status Check() = 0;
  virtual Status Release() = 0;
};

class UpdateLocker {
 public:
  virtual ~UpdateLocker() = default;
  // Waits as long as another holder keeps the lock, or until `context` ends; `onWait` runs once
  // when the lock is found taken.
  virtual Result<std::unique_ptr<HeldLock>> LockUpdates(const Context& context,
                                                        const std::function<void()>& onWait) = 0;
};

// Each row names the caller that ran the query.
class Historizer {
 public:
  virtual ~Historizer() = default;
  virtual Status SaveFailedQuery(const Context& context, const std::string& cypher, const std::string& sql,
                                 const Error& error, const Caller& caller) = 0;
  virtual Status SaveSuccessfulQuery(const Context& context, const std::string& cypher, const std::string& sql,
                                     int64_t durationMs, const Caller& caller) = 0;
};

}  // namespace lorvex::model
