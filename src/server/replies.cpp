#include "server/replies.h"


#include "common/output.h"

namespace lorvex::server {

void writeBody(httplib::Response& response, int status, std::string body) {
  response.status = status;
  if (body.empty()) {
    response.body.clear();
    return;
  }
  response.set_content(std::move(body), "text/plain; charset=utf-8");
}

void replyWithInternalError(httplib::Response& response, const Error& error) {
  PrintLine(error.Message());
  writeBody(response, 500, error.Message());
}

void replyWithUnauthorized(httplib::Response& response) { writeBody(response, 401, "Unauthorized"); }

void replyWithSourceGraph(httplib::Response& response, const model::SchemaGraph& schema) {
  auto json = schema.MarshalJSON();
  if (!json) {
    replyWithInternalError(response, json.error());
    return;
  }
  writeBody(response, 200, std::move(*json));
}

}  // namespace lorvex::server
