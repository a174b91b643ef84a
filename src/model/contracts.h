// The contracts through which the rest of the system reaches the store.
#pragma once

#include <cstdint>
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
  // One trivial statement, within the context's deadline: whether the database answers.
  virtual Status Ping(const Context& context) = 0;
  virtual Result<int64_t> CountAssets() = 0;
  virtual Result<int64_t> CountRelations() = 0;
  virtual Status FlushAll() = 0;
  virtual Status InitializeSchema() = 0;
  virtual Result<GraphQueryResult> Query(const Context& context, const SQLTranslation& translation) = 0;
  virtual Status ReadGraph(const std::string& source, Graph& graph) = 0;
  virtual Status UpdateGraph(const std::string& source, const GraphUpdatesBulk& bulk) = 0;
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

class Historizer {
 public:
  virtual ~Historizer() = default;
  virtual Status SaveFailedQuery(const Context& context, const std::string& cypher, const std::string& sql,
                                 const Error& error) = 0;
  virtual Status SaveSuccessfulQuery(const Context& context, const std::string& cypher, const std::string& sql,
                                     int64_t durationMs) = 0;
};

}  // namespace lorvex::model
