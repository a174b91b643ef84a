// The seven endpoint handlers. Each is made once at start as a closure over the contracts it
// uses and is shared by all requests; none keeps state between requests.
#pragma once

#include <httplib.h>

#include <functional>
#include <string>

#include "common/error.h"
#include "ingest/update_queue.h"
#include "model/contracts.h"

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

Handler listImporters(model::Registry& registry);
Handler getSourceGraph(model::Registry& registry, model::Persistor& persistor);
Handler getDatabaseDetails(model::GraphDB& graphDB);
Handler flushDatabase(model::GraphDB& graphDB);
Handler getGraphRead(model::Registry& registry, model::GraphDB& graphDB);
// Checks the token before it reads the body.
BodyHandler postGraphUpdates(model::Registry& registry, ingest::UpdateQueue& queue);
// In query_handler.cpp.
Handler postQuery(model::GraphDB& graphDB, model::Historizer& historizer);

}  // namespace lorvex::server
