// The endpoint handlers. Each is made once at start as a closure over the contracts it
// uses and is shared by all requests; none keeps state between requests.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "common/error.h"
#include "ingest/bulk_log.h"
#include "ingest/update_queue.h"
#include "model/contracts.h"
#include "model/property.h"
#include "server/metrics.h"

namespace lorvex::server {

// The body is passed on its own: POST bodies are read by the router, never parsed as forms.
using Handler =
    std::function<void(const httplib::Request& request, const std::string& body, httplib::Response&)>;

// Reads the request's body on demand, within the route's size limit; until it is called not a
// byte of the body has been read, so a handler can refuse a request from its headers alone.
// Fails as an invalid request (malformed length, unsupported encoding, client gone) or as too large.
using BodyReader = std::function<Result<std::string>()>;
using BodyHandler =
    std::function<void(const httplib::Request& request, const BodyReader& readBody, httplib::Response&)>;

// A handler that reads the whole body first.
BodyHandler readingBody(Handler handler);

// Answers an invalid or failed token check of the request's "token"; the source name when the
// request may go on.
std::optional<std::string> CheckToken(model::Registry& registry, const httplib::Request& request,
                                      httplib::Response& response);

Handler listImporters(model::Registry& registry);
Handler getSourceGraph(model::Registry& registry, model::Persistor& persistor);
Handler getDatabaseDetails(model::GraphDB& graphDB);
// Records each flush in the audit, when there is one.
Handler flushDatabase(model::GraphDB& graphDB, model::AuditTrail* audit = nullptr);
Handler getGraphRead(model::Registry& registry, model::GraphDB& graphDB);
// Checks the token before it reads the body; a bulk whose properties break their rules or
// `limits` is answered 400 and never queued.
BodyHandler postGraphUpdates(model::Registry& registry, ingest::UpdateQueue& queue, ingest::BulkLog& bulks,
                             model::PropertyLimits limits = {});
// In query_handler.cpp; `metrics` counts the queries and their durations.
// `limit` bounds the query with its rows read.
// `maxHops` is query_max_hops.
Handler postQuery(model::GraphDB& graphDB, model::Historizer& historizer, std::chrono::milliseconds limit,
                  QueryMetrics* metrics = nullptr, int64_t maxHops = 15);

// Who runs the request this thread serves: the signed-in user or key, or nobody, and the
// client's address.
model::Caller CurrentCaller(const httplib::Request& request);

// In user_handlers.cpp. A null store answers 503.
Handler getSignedIn();
// A user below admin reads only their own queries.
Handler getHistory(model::HistoryReader* history);
Handler getAudit(model::AuditTrail* audit);
Handler getUsers(model::Accounts* accounts);

// In changes_handler.cpp: the changes between two moments, the window read from `graphDB`. A
// null history answers 503.
Handler getChanges(model::GraphHistory* history, model::GraphDB& graphDB);
// {"changes":[...],"next":...}, as the route answers and `lorvex changes` prints.
std::string ChangesJSON(const model::ChangesPage& page);

// In operations_handlers.cpp.
Handler getHealth();
Handler getReadiness(model::GraphDB& graphDB);
Handler getMetrics(const ServiceMetrics& metrics, ingest::UpdateQueue& queue, const ingest::BulkLog& bulks,
                   ConnectionFiguresSource connections);
Handler getGraphStatus(model::Registry& registry, const ingest::BulkLog& bulks);
// The last bulks of every registered source.
Handler getAllBulks(model::Registry& registry, const ingest::BulkLog& bulks);
// `document` is read at every request and must outlive the handler.
Handler getOpenApi(const std::string& document);

}  // namespace lorvex::server
