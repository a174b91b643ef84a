// What the route table says of an API route: who may call it, how large a body it reads, and
// what the OpenAPI document tells of its parameters, body and answers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "model/user.h"

namespace lorvex::server {

// A parameter of the query string; its value is a text.
struct QueryParameter {
  std::string Name;
  bool Required = false;
  std::string Description;
  bool operator==(const QueryParameter&) const = default;
};

// A member of a JSON request body.
struct BodyField {
  std::string Name;
  bool Required = false;
  std::string Schema;  // a JSON schema object
  std::string Description;
  bool operator==(const BodyField&) const = default;
};

// One status the route answers with.
struct Answer {
  std::string Status;  // "200"
  std::string Description;
  std::string MediaType = "text/plain";  // empty: no body
  bool operator==(const Answer&) const = default;
};

// A registered API route.
struct RouteInfo {
  enum class Access { Public, User, Importer };
  std::string Method;  // "GET", "POST"
  std::string Path;
  Access Auth = Access::Public;
  // What a user route needs; a user below it is refused with 403.
  model::Role Needs = model::Role::Reader;
  // The largest body the route reads, in bytes; 0 for a route that reads none.
  std::size_t BodyLimit = 0;
  std::string Summary;
  std::vector<QueryParameter> Parameters;
  std::vector<BodyField> Body;
  std::vector<Answer> Answers;
  bool operator==(const RouteInfo&) const = default;
};

}  // namespace lorvex::server
