// The route table as each of its readers sees it, over real sockets: the OpenAPI document, the
// access each route asks for, and the body limits of the "Expect: 100-continue" check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "requests.h"
#include "service_fixture.h"

namespace lorvex::server::testing {
namespace {

using json = nlohmann::json;

// Holds the list from server_->Routes() against what the running service does and documents. The
// first test walks the routes beside the parsed OpenAPI document, then posts queries to confirm
// that the documented parameter types are the accepted ones. The second sends handwritten requests
// to each route to see its access check and body limit at work, and the third posts an empty
// object wherever a body field is required. The two small name functions turn the table's access
// and the document's security entries into the same words, so that they can be compared.
std::string AccessName(RouteInfo::Access access) {
  switch (access) {
    case RouteInfo::Access::User:
      return "user";
    case RouteInfo::Access::Importer:
      return "importer";
    case RouteInfo::Access::Public:
      break;
  }
  return "public";
}

// Reads the access back from the operation's security requirements: an empty list leaves "public",
// "basic" means "user" and "importerToken" means "importer". The key must be present, because the
// const operator[] can't add a missing one.
std::string DocumentedAccess(const json& operation) {
  std::string access = "public";
  for (const auto& requirement : operation["security"]) {
    if (requirement.contains("basic")) access = "user";
    if (requirement.contains("importerToken")) access = "importer";
  }
  return access;
}

// The document keys methods in lower case ("get") while the table writes "GET". The cast to
// unsigned char is needed because tolower is undefined for negative char values.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

class RouteTableTest : public ServiceTest {};

TEST_F(RouteTableTest, DocumentDescribesEveryRouteWithItsAccessParametersBodyAndAnswers) {
  StartService(false);
  auto answer = Client().Get("/api/openapi.json");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200);
  json document = json::parse(answer->body);
  const auto routes = server_->Routes();
  ASSERT_FALSE(routes.empty());

  // Counts one operation for each method under each path, so a path with GET and POST counts
  // twice. Equal totals, together with the lookup of each route below, catch operations that the
  // document has and the table lacks.
  size_t operations = 0;
  for (const auto& [path, methods] : document["paths"].items()) operations += methods.size();
  EXPECT_EQ(operations, routes.size());

  for (const auto& route : routes) {
    SCOPED_TRACE(route.Method + " " + route.Path);
    const std::string method = Lower(route.Method);
    // Both keys are asserted before they are read, since operator[] on the non-const document
    // would insert a null for a missing key instead of failing.
    ASSERT_TRUE(document["paths"].contains(route.Path));
    ASSERT_TRUE(document["paths"][route.Path].contains(method));
    const json& operation = document["paths"][route.Path][method];
    EXPECT_EQ(operation["summary"], route.Summary);
    EXPECT_EQ(DocumentedAccess(operation), AccessName(route.Auth));

    // Pairs of name and required flag are compared as vectors, so the document must also keep the
    // table's order of parameters.
    std::vector<std::pair<std::string, bool>> parameters;
    for (const auto& parameter : operation.value("parameters", json::array())) {
      EXPECT_EQ(parameter["in"], "query");
      parameters.emplace_back(parameter["name"], parameter["required"]);
    }
    std::vector<std::pair<std::string, bool>> listed;
    for (const auto& parameter : route.Parameters) listed.emplace_back(parameter.Name, parameter.Required);
    EXPECT_EQ(parameters, listed);

    if (route.Body.empty()) {
      EXPECT_FALSE(operation.contains("requestBody"));
    } else {
      // Every field the table lists, with its schema, its description and whether it is required.
      EXPECT_GT(route.BodyLimit, 0u) << "a route that reads no body has no body fields";
      const json& schema = operation["requestBody"]["content"]["application/json"]["schema"];
      EXPECT_EQ(schema["type"], "object");
      json required = json::array();
      json properties = json::object();
      for (const auto& field : route.Body) {
        if (field.Required) required.push_back(field.Name);
        // The table holds each schema as JSON text. Parsing it compares values rather than
        // spelling, and the description is added because the document keeps it inside the
        // property.
        json property = json::parse(field.Schema);
        ASSERT_FALSE(field.Description.empty()) << field.Name;
        property["description"] = field.Description;
        properties[field.Name] = property;
      }
      EXPECT_EQ(schema["required"], required);
      EXPECT_EQ(schema["properties"], properties);
    }

    std::vector<std::string> statuses;
    for (const auto& [status, described] : operation["responses"].items()) {
      EXPECT_FALSE(described["description"].get<std::string>().empty()) << status;
      statuses.push_back(status);
    }
    std::vector<std::string> answers;
    for (const auto& listedAnswer : route.Answers) answers.push_back(listedAnswer.Status);
    // The table may list its answers in any order, while items() walks the document's keys sorted
    // as strings, so "200" comes before "400". Sorting makes the two comparable.
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(statuses, answers);  // the document keys them in order
    EXPECT_FALSE(answers.empty());
  }

  // The query's parameters are described: an object of names to values.
  const json& query =
      document["paths"]["/api/query"]["post"]["requestBody"]["content"]["application/json"]["schema"];
  EXPECT_EQ(query["required"], json::array({"q"}));
  EXPECT_EQ(query["properties"]["q"]["type"], "string");
  const json& params = query["properties"]["params"];
  EXPECT_EQ(params["type"], json::array({"object", "null"}));
  // The kinds of value it lists are the ones the query takes, and no others.
  auto client = Client();
  // Returns the status of a query with this body, or -1 when no response arrives, which can't
  // equal an expected status.
  auto status = [&](const json& body) {
    ::testing::internal::CaptureStdout();
    auto result = client.Post("/api/query", body.dump(), "application/json");
    ::testing::internal::GetCapturedStdout();
    return result ? result->status : -1;
  };
  const json values = {"text", 1, 2.5, true, nullptr, json::array({"a", 1, false, nullptr})};
  for (const auto& value : values) {
    SCOPED_TRACE(value.dump());
    // Maps a sample to its JSON Schema type name: 1 and 2.5 both become "number", nullptr becomes
    // "null" and the list becomes "array".
    std::string kind = value.is_number() ? "number" : value.type_name();
    EXPECT_NE(std::find(params["additionalProperties"]["type"].begin(),
                        params["additionalProperties"]["type"].end(), kind),
              params["additionalProperties"]["type"].end());
    EXPECT_EQ(status({{"q", "MATCH (a) RETURN a"}, {"params", {{"x", value}}}}), 200);
  }
  EXPECT_EQ(status({{"q", "MATCH (a) RETURN a"}, {"params", nullptr}}), 200);
  // Objects are refused as values, and so are lists inside lists: ["a", 1] passes but [[1]]
  // answers 400.
  EXPECT_EQ(status({{"q", "MATCH (a) RETURN a"}, {"params", {{"x", json::object({{"a", 1}})}}}}), 400);
  EXPECT_EQ(status({{"q", "MATCH (a) RETURN a"}, {"params", {{"x", json::array({json::array({1})})}}}}), 400);
  const json& update =
      document["paths"]["/api/graph/update"]["post"]["requestBody"]["content"]["application/json"]["schema"];
  EXPECT_EQ(update["required"], json::array({"updates", "schema"}));
}

TEST_F(RouteTableTest, AccessAndBodyLimitsComeFromTheTable) {
  settings_.Set("password", "{SHA}cRQ3iPZN/cUFUyAxdC91S5hcXvA=");  // "pa:ss wörd"
  settings_.Set("server_max_query_bytes", "1000");
  settings_.Set("server_max_update_bytes", "2000");
  AddImporter("crm", "crm-token");
  StartService(false);
  // The password itself contains a colon. Basic credentials split at the first one, so this must
  // be read as user "admin" with password "pa:ss wörd".
  const std::string credentials = "Authorization: Basic " + EncodeBase64("admin:pa:ss wörd") + "\r\n";
  const std::map<std::string, size_t> limits = {
      {"/api/admin/flush", 1000}, {"/api/query", 1000}, {"/api/graph/update", 2000}};

  // Counts the routes with a body limit. Compared with limits.size() at the end, it reveals an
  // entry of the map that no route matched.
  size_t readingBodies = 0;
  for (const auto& route : server_->Routes()) {
    SCOPED_TRACE(route.Method + " " + route.Path);
    auto limit = limits.find(route.Path);
    // A route absent from the map must have limit 0, so a new route that reads a body fails here
    // until it is added to the map.
    EXPECT_EQ(route.BodyLimit, limit == limits.end() ? 0 : limit->second);

    // Without credentials or token, the access of the table is enforced.
    std::string bare = route.Method + " " + route.Path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" +
                       (route.Method == "POST" ? "Content-Length: 0\r\n" : "") + "\r\n";
    ::testing::internal::CaptureStdout();
    std::string answer = Exchange(port_, bare);
    ::testing::internal::GetCapturedStdout();
    switch (route.Auth) {
      case RouteInfo::Access::User:
        ExpectAnswer(answer, 401, "401 Unauthorized\n");
        EXPECT_NE(answer.find("WWW-Authenticate: Basic realm=\"Lorvex\"\r\n"), std::string::npos) << answer;
        break;
      // A missing importer token is answered as a bad request, 400, and not as 401 like missing
      // credentials.
      case RouteInfo::Access::Importer:
        ExpectAnswer(answer, 400, "Unable to detect token query parameter");
        break;
      case RouteInfo::Access::Public:
        ExpectAnswer(answer, 200, "*");
        break;
    }
    if (route.BodyLimit == 0) continue;
    ++readingBodies;

    // A body announced with "Expect: 100-continue" is refused from the headers over the route's
    // limit, or without credentials on a user route.
    const std::string target =
        route.Path + (route.Auth == RouteInfo::Access::Importer ? "?token=crm-token" : "");
    const std::string allowed = route.Auth == RouteInfo::Access::User ? credentials : "";
    // Builds headers that announce a body of the given length. The body itself is never sent, so
    // the answers below depend on the headers alone.
    auto announcing = [&](const std::string& headers, size_t length) {
      return route.Method + " " + target + " HTTP/1.1\r\nHost: x\r\n" + headers +
             "Expect: 100-continue\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    };
    // One byte over is enough: 1001 announced against a limit of 1000 gives 413, with no interim
    // 100 before it.
    std::string over = Exchange(port_, announcing(allowed, route.BodyLimit + 1));
    ExpectAnswer(
        over, 413,
        "The request body is larger than the limit of " + std::to_string(route.BodyLimit) + " bytes");
    EXPECT_EQ(over.find("100 Continue"), std::string::npos) << over;
    if (route.Auth == RouteInfo::Access::User) {
      // The announced length is exactly the limit, so only the missing credentials can cause the
      // refusal.
      std::string anonymous = Exchange(port_, announcing("", route.BodyLimit));
      ExpectAnswer(anonymous, 401, "401 Unauthorized\n");
      EXPECT_EQ(anonymous.find("100 Continue"), std::string::npos) << anonymous;
    }
    // At the limit the body is asked for; it never comes, so nothing is done with it.
    int fd = Connect(port_);
    ASSERT_GE(fd, 0);
    ::testing::internal::CaptureStdout();
    SendAll(fd, announcing(allowed, route.BodyLimit));
    // Only the head is read, because after 100 Continue the service waits for the body and reading
    // to the end would wait too.
    std::string head = ReadHead(fd);
    ::close(fd);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(head.starts_with("HTTP/1.1 100 Continue\r\n")) << head;
  }
  EXPECT_EQ(readingBodies, limits.size());
}

// Each documented required field is required: a body without any is refused.
TEST_F(RouteTableTest, BodiesWithoutTheRequiredFieldsAreRefused) {
  AddImporter("crm", "crm-token");
  StartService(false);
  auto client = Client();
  size_t checked = 0;
  for (const auto& route : server_->Routes()) {
    bool required = false;
    for (const auto& field : route.Body) required = required || field.Required;
    if (!required) continue;
    SCOPED_TRACE(route.Method + " " + route.Path);
    // The token is valid, so the 400 comes from the missing fields and not from the token check,
    // which answers 400 as well.
    const std::string target =
        route.Path + (route.Auth == RouteInfo::Access::Importer ? "?token=crm-token" : "");
    ::testing::internal::CaptureStdout();
    auto result = client.Post(target.c_str(), "{}", "application/json");
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 400) << result->body;
    ++checked;
  }
  // These are /api/query, which needs "q", and /api/graph/update, which needs "updates" and
  // "schema". The flush route has no required field and is skipped.
  EXPECT_EQ(checked, 2u);
}

}  // namespace
}  // namespace lorvex::server::testing
