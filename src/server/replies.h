// The answers every endpoint shares. Bodies go out as "text/plain; charset=utf-8" (they are JSON
// or plain text) and an empty body carries no content type.
#pragma once

#include <httplib.h>

#include <string>
#include <string_view>

#include "common/error.h"
#include "model/schema.h"

namespace lorvex::server {

void writeBody(httplib::Response& response, int status, std::string body);

// 500 with the error's text; the text is printed as well.
void replyWithInternalError(httplib::Response& response, const Error& error);
// 401 "Unauthorized".
void replyWithUnauthorized(httplib::Response& response);
// 200 with the schema's exchange form.
void replyWithSourceGraph(httplib::Response& response, const model::SchemaGraph& schema);

}  // namespace lorvex::server
