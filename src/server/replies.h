// The answers every endpoint shares. Bodies go out as "text/plain; charset=utf-8" (they are JSON
// or plain text) and an empty body carries no content type.
#pragma once

#include <httplib.h>

#include <string>
#include <string_view>

#include "common/error.h"

namespace lorvex::server {

void writeBody(httplib::Response& response, int status, std::string body);

// The standard reason phrase of a 4xx or 5xx status.
const char* ReasonPhrase(int status);

// The one place where the kind of an error becomes an HTTP status: invalid request 400,
// unauthenticated 401, forbidden 403, not found 404, too large 413, unavailable 503, everything else 500.
int HttpStatusOf(const Error& error);

// The error's status with its text as the body; the text is printed as well.
void replyWithError(httplib::Response& response, const Error& error);
// 500 with the error's text, whatever its kind; the text is printed as well.
void replyWithInternalError(httplib::Response& response, const Error& error);
// 401 "Unauthorized".
void replyWithUnauthorized(httplib::Response& response);

}  // namespace lorvex::server
