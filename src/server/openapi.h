// The OpenAPI 3.1 description of the HTTP API, served at /api/openapi.json. A test holds it to
// the routes the server registers.
#pragma once

#include <string>

namespace lorvex::server {

std::string OpenApiDocument();

}  // namespace lorvex::server
