// The endpoint handlers. Each is made once at start as a closure over the contracts it
// uses and is shared by all requests; none keeps state between requests.
#pragma once

#include <httplib.h>

#include <functional>
#include <optional>
#include <string>

#include "ingest/bulk_log.h"
#include "ingest/update_queue.h"
#include "model/contracts.h"
#include "server/metrics.h"

namespace lorvex::server {

// The body is passed on its own: POST bodies are read by the router, never parsed as forms.
using Handler =
    std::function<void(const httplib::Request& request, const std::string& body, httplib::Response&)>;

// Answers an invalid or failed token check of the request's "token"; the source name when the
// request may go on.
std::optional<std::string> CheckToken(model::Registry& registry, const httplib::Request& request,
                                      httplib::Response& response);

Handler listImporters(model::Registry& registry);
Handler getSourceGraph(model::Registry& registry, model::Persistor& persistor);
Handler getDatabaseDetails(model::GraphDB& graphDB);
Handler flushDatabase(model::GraphDB& graphDB);
Handler getGraphRead(model::Registry& registry, model::GraphDB& graphDB);
Handler postGraphUpdates(model::Registry& registry, ingest::UpdateQueue& queue, ingest::BulkLog& bulks);
// In query_handler.cpp; `metrics` counts the queries and their durations.
Handler postQuery(model::GraphDB& graphDB, model::Historizer& historizer, QueryMetrics* metrics = nullptr);

// In operations_handlers.cpp.
Handler getHealth();
Handler getReadiness(model::GraphDB& graphDB);
Handler getMetrics(const ServiceMetrics& metrics, ingest::UpdateQueue& queue, const ingest::BulkLog& bulks,
                   ConnectionFiguresSource connections);
Handler getGraphStatus(model::Registry& registry, const ingest::BulkLog& bulks);
Handler getOpenApi();

}  // namespace lorvex::server
