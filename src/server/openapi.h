// The OpenAPI 3.1 description of the HTTP API, served at /api/openapi.json, written from the
// route table.
#pragma once

#include <string>
#include <vector>

#include "server/route_info.h"

namespace lorvex::server {

std::string OpenApiDocument(const std::vector<RouteInfo>& routes);

}  // namespace lorvex::server
