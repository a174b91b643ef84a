// The contracts through which the rest of the system reaches the store.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "common/context.h"
#include "common/error.h"
#include "model/bulk.h"
#include "model/graph.h"
#include "model/query_result.h"
#include "model/schema.h"

namespace lorvex::model {

class GraphDB {
 public:
  virtual ~GraphDB() = default;
  virtual Status Close() = 0;
  virtual Result<int64_t> CountAssets() = 0;
  virtual Result<int64_t> CountRelations() = 0;
  virtual Status FlushAll() = 0;
  virtual Status InitializeSchema() = 0;
  virtual Result<GraphQueryResult> Query(const Context& context, const SQLTranslation& translation) = 0;
  virtual Status ReadGraph(const std::string& source, Graph& graph) = 0;
  // Every statement of the bulk runs under `context`.
  virtual Status UpdateGraph(const Context& context, const std::string& source, const GraphUpdatesBulk& bulk) = 0;
  Status UpdateGraph(const std::string& source, const GraphUpdatesBulk& bulk) {
    return UpdateGraph(Context::Background(), source, bulk);
  }
};

class Persistor {
 public:
  virtual ~Persistor() = default;
  // A source that never saved a schema loads as an empty schema.
  virtual Result<SchemaGraph> LoadSchema(const Context& context, const std::string& source) = 0;
  virtual Status SaveSchema(const Context& context, const std::string& source, const SchemaGraph& schema) = 0;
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

class Historizer {
 public:
  virtual ~Historizer() = default;
  virtual Status SaveFailedQuery(const Context& context, const std::string& cypher, const std::string& sql,
                                 const Error& error) = 0;
  virtual Status SaveSuccessfulQuery(const Context& context, const std::string& cypher, const std::string& sql,
                                     int64_t durationMs) = 0;
};

}  // namespace lorvex::model
