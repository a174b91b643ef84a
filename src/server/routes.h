// The API's route table. The server registers its routes from it, refuses from it the bodies
// announced with "Expect: 100-continue", and describes it in the OpenAPI document.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "ingest/bulk_log.h"
#include "ingest/update_queue.h"
#include "model/contracts.h"
#include "server/handlers.h"
#include "server/metrics.h"
#include "server/route_info.h"

namespace lorvex::server {

struct Route {
  RouteInfo Info;
  // A GET route answers from the headers; a POST route reads its body, within the limit, when it
  // chooses to.
  std::variant<Handler, BodyHandler> Serve;
};

// What the handlers work on. The read stores take the user's reads; writes, the importers'
// routes (an importer reads back what it just wrote) and the history stay on the write server.
struct RouteSources {
  model::GraphDB& GraphDB;
  model::Registry& Registry;
  model::Historizer& Historizer;
  model::GraphDB& ReadGraphDB;
  model::Persistor& ReadPersistor;
  model::Registry& ReadRegistry;
  ingest::UpdateQueue& Queue;
  ingest::BulkLog& Bulks;
  ServiceMetrics& Metrics;
  // The users, the audit log and the query history on the write server; null ones answer 503.
  model::Accounts* Accounts;
  model::AuditTrail* Audit;
  model::HistoryReader* History;
  const ConnectionFiguresSource& Connections;
  std::size_t MaxQueryBytes;
  std::size_t MaxUpdateBytes;
  std::chrono::milliseconds QueryTimeLimit;
  // Written from the table once it is made; served by /api/openapi.json.
  const std::string& OpenApiDocument;
  // What the properties of a bulk may hold.
  model::PropertyLimits PropertyLimits{};
  // query_max_hops: the most hops of a variable-length relation.
  int64_t QueryMaxHops = 15;
  // The graph's changes, on the write server; null answers 503.
  model::GraphHistory* Changes = nullptr;
};

// Every API route, in the order registered.
std::vector<Route> ApiRoutes(const RouteSources& sources);

}  // namespace lorvex::server
