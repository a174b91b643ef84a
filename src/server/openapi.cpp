/*
 * Writes the OpenAPI document as JSON text from the route table. OpenApiDocument groups the routes
 * by path and has WriteOperation describe each one, which in turn calls WriteRequestBody for
 * routes with body fields. The shared schemas and security schemes are added at the end as
 * ready-made JSON. Operations refer to the schemes by name, so a scheme renamed in one place must
 * be renamed in the other.
 */
#include "server/openapi.h"

#include <string_view>

#include "common/json_writer.h"
#include "common/strings.h"

namespace lorvex::server {

namespace {

// Inserted unchecked through Raw, so the joined pieces must form one complete JSON object. Its
// member names are the targets of "#/components/schemas/..." references, including those within
// this text.
constexpr std::string_view kComponentSchemas =
    R"({"Asset":{"type":"object","required":["type","key"],"properties":{"type":{"type":"string"},)"
    R"("key":{"type":"string"}}},"Relation":{"type":"object","required":["type","from","to"],"properties":{)"
    R"("type":{"type":"string"},"from":{"$ref":"#/components/schemas/Asset"},)"
    R"("to":{"$ref":"#/components/schemas/Asset"}}},)"
    R"("Properties":{"type":["object","null"],"propertyNames":{"pattern":"^[A-Za-z_][A-Za-z0-9_]{0,63}$"},)"
    R"("additionalProperties":{"type":["string","number","boolean","null","array"],)"
    R"("items":{"type":["string","number","boolean"]}}},)"
    R"("DeclaredProperties":{"type":"object","additionalProperties":{"type":"array","items":{"type":"object",)"
    R"("required":["name","kind"],"properties":{"name":{"type":"string"},)"
    R"("kind":{"enum":["boolean","integer","float","string","list"]},"description":{"type":"string"}}}}}})";

// The field's schema with its description as the first member.
std::string DescribedSchema(const BodyField& field) {
  // An empty schema counts as {}, which accepts any value.
  std::string_view schema = field.Schema.empty() ? std::string_view("{}") : std::string_view(field.Schema);
  std::string described = "{\"description\":" + JsonQuote(field.Description);
  // Splices the description in as text: {"type":"string"} becomes
  // {"description":"...","type":"string"}, and {} becomes {"description":"..."} with no comma. The
  // schema must therefore start with its brace and, when it has no members, be written without a
  // space inside.
  schema.remove_prefix(1);  // "{"
  if (schema != "}") described += ",";
  described += schema;
  return described;
}

void WriteRequestBody(JsonWriter& json, const std::vector<BodyField>& fields) {
  // The service reads the body as JSON whatever its declared type.
  json.Key("requestBody").BeginObject().Key("required").Bool(true).Key("content").BeginObject();
  json.Key("application/json").BeginObject().Key("schema").BeginObject().Field("type", "object");
  // The names of the required fields form a list beside "properties", as JSON Schema has it, so
  // the fields are walked twice.
  json.Key("required").BeginArray();
  for (const auto& field : fields) {
    if (field.Required) json.String(field.Name);
  }
  json.EndArray();
  json.Key("properties").BeginObject();
  for (const auto& field : fields) json.Key(field.Name).Raw(DescribedSchema(field));
  json.EndObject();
  // Closes the schema and the media type; the next line closes "content" and "requestBody".
  json.EndObject().EndObject();
  json.EndObject().EndObject();
}

void WriteOperation(JsonWriter& json, const RouteInfo& route) {
  // OpenAPI names operations by lower-case method, so GET becomes the key "get".
  json.Key(ToLowerAscii(route.Method)).BeginObject().Field("summary", route.Summary);
  if (route.Auth == RouteInfo::Access::User) {
    std::string role(model::RoleName(route.Needs));
    json.Field("description", "Needs the " + role + " role or a higher one (reader < operator < admin).");
    json.Field("x-lorvex-role", role);
  }
  // Each object in this list is an alternative, while several keys in one object would all be
  // required. For a route that needs neither a user nor an importer the list stays empty, which
  // means no credentials.
  json.Key("security").BeginArray();
  if (route.Auth == RouteInfo::Access::User) {
    // Either scheme: a user's password, or an API key of the user.
    json.BeginObject().Key("basic").BeginArray().EndArray().EndObject();
    json.BeginObject().Key("apiKey").BeginArray().EndArray().EndObject();
  }
  if (route.Auth == RouteInfo::Access::Importer) {
    json.BeginObject().Key("importerToken").BeginArray().EndArray().EndObject();
  }
  json.EndArray();
  if (!route.Parameters.empty()) {
    json.Key("parameters").BeginArray();
    for (const auto& parameter : route.Parameters) {
      json.BeginObject()
          .Field("name", parameter.Name)
          .Field("in", "query")
          .Key("required")
          .Bool(parameter.Required)
          .Field("description", parameter.Description)
          .Key("schema")
          .Raw(R"({"type":"string"})")
          .EndObject();
    }
    json.EndArray();
  }
  if (!route.Body.empty()) WriteRequestBody(json, route.Body);
  json.Key("responses").BeginObject();
  for (const auto& answer : route.Answers) {
    json.Key(answer.Status).BeginObject().Field("description", answer.Description);
    // An answer without a media type gets no "content"; otherwise the type is named with an empty
    // object, leaving its schema open.
    if (!answer.MediaType.empty()) {
      json.Key("content").BeginObject().Key(answer.MediaType).BeginObject().EndObject().EndObject();
    }
    json.EndObject();
  }
  json.EndObject();
  json.EndObject();
}

}  // namespace

std::string OpenApiDocument(const std::vector<RouteInfo>& routes) {
  JsonWriter json;
  json.BeginObject().Field("openapi", "3.1.0");
  json.Key("info").BeginObject().Field("title", "Lorvex").Field("version", "1").EndObject();
  json.Key("paths").BeginObject();
  for (std::size_t i = 0; i < routes.size(); ++i) {
    // A path's operations sit under one key, at the place of its first route.
    bool seen = false;
    // A JSON object should not repeat a key, so a path is written only at its first route. For GET
    // /a, GET /b, POST /a, the first turn writes both operations of /a, the second writes /b, and
    // the third finds /a at index 0 and skips.
    for (std::size_t j = 0; j < i && !seen; ++j) seen = routes[j].Path == routes[i].Path;
    if (seen) continue;
    json.Key(routes[i].Path).BeginObject();
    // Starts at i because no earlier route has this path. Routes sharing a path need different
    // methods, or their operation keys would collide.
    for (std::size_t j = i; j < routes.size(); ++j) {
      if (routes[j].Path == routes[i].Path) WriteOperation(json, routes[j]);
    }
    json.EndObject();
  }
  json.EndObject();
  json.Key("components").BeginObject();
  // These keys must match the names WriteOperation puts in "security". The importer token is of
  // type apiKey in OpenAPI's terms because it travels in the query string, whereas the scheme
  // named apiKey is a bearer header.
  json.Key("securitySchemes")
      .BeginObject()
      .Key("basic")
      .Raw(R"({"type":"http","scheme":"basic","description":"A user of the users table, or admin with the )"
           R"(`password` setting; required once either exists"})")
      .Key("apiKey")
      .Raw(R"({"type":"http","scheme":"bearer","description":"An API key made by `lorvex user key add`, with )"
           R"(the role of its user"})")
      .Key("importerToken")
      .Raw(R"({"type":"apiKey","in":"query","name":"token"})")
      .EndObject();
  json.Key("schemas").Raw(kComponentSchemas);
  json.EndObject();
  json.EndObject();
  return json.Take() + "\n";
}

}  // namespace lorvex::server
