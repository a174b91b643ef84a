#include "server/openapi.h"

#include <string_view>
#include <vector>

#include "common/json_writer.h"

namespace lorvex::server {

namespace {

enum class Access { Public, User, Importer };

struct Parameter {
  std::string_view name;
  bool required;
  std::string_view description;
};

struct Answer {
  std::string_view status;
  std::string_view description;
  std::string_view mediaType = "text/plain";  // empty: no body
};

struct Operation {
  std::string_view method;  // lower case, as OpenAPI keys them
  std::string_view path;
  std::string_view summary;
  Access access;
  std::vector<Parameter> parameters;
  std::string_view requestBody;  // a JSON schema, empty for none
  std::vector<Answer> answers;
};

constexpr std::string_view kQueryBody =
    R"({"type":"object","required":["q"],"properties":{"q":{"type":"string","description":"A Cypher query"}}})";
constexpr std::string_view kUpdateBody =
    R"({"type":"object","required":["updates","schema"],"properties":{"updates":{"type":"object","properties":{)"
    R"("asset_upserts":{"type":"array","items":{"$ref":"#/components/schemas/Asset"}},)"
    R"("asset_removals":{"type":"array","items":{"$ref":"#/components/schemas/Asset"}},)"
    R"("relation_upserts":{"type":"array","items":{"$ref":"#/components/schemas/Relation"}},)"
    R"("relation_removals":{"type":"array","items":{"$ref":"#/components/schemas/Relation"}}}},)"
    R"("schema":{"type":"object","properties":{"vertices":{"type":"array","items":{"type":"string"}},)"
    R"("edges":{"type":"array","items":{"type":"object","properties":{"from_type":{"type":"string"},)"
    R"("relation_type":{"type":"string"},"to_type":{"type":"string"}}}}}}}})";
constexpr std::string_view kComponentSchemas =
    R"({"Asset":{"type":"object","required":["type","key"],"properties":{"type":{"type":"string"},)"
    R"("key":{"type":"string"}}},"Relation":{"type":"object","required":["type","from","to"],"properties":{)"
    R"("type":{"type":"string"},"from":{"$ref":"#/components/schemas/Asset"},)"
    R"("to":{"$ref":"#/components/schemas/Asset"}}}})";

const Answer kUnauthorized{"401", "Missing or wrong credentials"};
const Answer kTokenRefused{"401", "A token of no importer", ""};
const Answer kInternal{"500", "The failure's message (also: no single token parameter)"};

std::vector<Operation> Operations() {
  return {
      {"get", "/api/sources", "Names of the registered importers", Access::User, {}, {},
       {{"200", "JSON array of names", "application/json"}, kUnauthorized, kInternal}},
      {"get", "/api/schema", "The merged schema of the named sources (all without sources)", Access::User,
       {{"sources", false, "Source names separated by commas; empty for none"}}, {},
       {{"200", "The schema's exchange form", "application/json"}, {"400", "A source that is not registered", ""},
        kUnauthorized, kInternal}},
      {"get", "/api/database", "Counts of assets and relations", Access::User, {}, {},
       {{"200", "{\"assets_count\":N,\"relations_count\":N}", "application/json"}, kUnauthorized, kInternal}},
      {"post", "/api/admin/flush", "Drops the graph and its schemas and recreates the tables", Access::User, {},
       {}, {{"200", "Flushed", ""}, kUnauthorized, kInternal}},
      {"get", "/api/graph/read", "The importer's own part of the graph", Access::Importer, {}, {},
       {{"200", "The source's assets and relations", "application/json"}, kTokenRefused, kInternal}},
      {"post", "/api/graph/update", "Hands a bulk of updates to the graph updater", Access::Importer, {},
       kUpdateBody,
       {{"200", "\"Graph has been received and will be processed soon\""},
        {"400", "A body without updates or schema"},
        kTokenRefused,
        kInternal,
        {"503", "The service is stopping: send the bulk again later"}}},
      {"get", "/api/graph/status", "The importer's last 20 bulks, newest first", Access::Importer, {}, {},
       {{"200", "{\"source\":...,\"bulks\":[...]}", "application/json"}, kTokenRefused, kInternal}},
      {"post", "/api/query", "Runs a Cypher query", Access::User, {}, kQueryBody,
       {{"200", "{\"items\":[[...]],\"columns\":[...],\"execution_time_ms\":N}", "application/json"},
        {"400", "\"Empty query parameter\""},
        kUnauthorized,
        kInternal}},
      {"get", "/metrics", "Figures in the Prometheus text format", Access::User, {}, {},
       {{"200", "Prometheus text exposition format 0.0.4", "text/plain; version=0.0.4"}, kUnauthorized}},
      {"get", "/healthz", "Whether the process answers; no database call", Access::Public, {}, {},
       {{"200", "\"ok\""}}},
      {"get", "/readyz", "Whether the database answers a trivial statement within one second", Access::Public,
       {}, {}, {{"200", "\"ready\""}, {"503", "Why the service is not ready"}}},
      {"get", "/api/openapi.json", "This document", Access::Public, {}, {},
       {{"200", "OpenAPI 3.1", "application/json"}}},
  };
}

void WriteOperation(JsonWriter& json, const Operation& op) {
  json.Key(op.method).BeginObject().Field("summary", op.summary);
  json.Key("security").BeginArray();
  if (op.access == Access::User) json.BeginObject().Key("basic").BeginArray().EndArray().EndObject();
  if (op.access == Access::Importer) {
    json.BeginObject().Key("importerToken").BeginArray().EndArray().EndObject();
  }
  json.EndArray();
  if (!op.parameters.empty()) {
    json.Key("parameters").BeginArray();
    for (const auto& parameter : op.parameters) {
      json.BeginObject()
          .Field("name", parameter.name)
          .Field("in", "query")
          .Key("required")
          .Bool(parameter.required)
          .Field("description", parameter.description)
          .Key("schema")
          .Raw(R"({"type":"string"})")
          .EndObject();
    }
    json.EndArray();
  }
  if (!op.requestBody.empty()) {
    // The service reads the body as JSON whatever its declared type.
    json.Key("requestBody").BeginObject().Key("required").Bool(true).Key("content").BeginObject();
    json.Key("application/json").BeginObject().Key("schema").Raw(op.requestBody).EndObject();
    json.EndObject().EndObject();
  }
  json.Key("responses").BeginObject();
  for (const auto& answer : op.answers) {
    json.Key(answer.status).BeginObject().Field("description", answer.description);
    if (!answer.mediaType.empty()) {
      json.Key("content").BeginObject().Key(answer.mediaType).BeginObject().EndObject().EndObject();
    }
    json.EndObject();
  }
  json.EndObject();
  json.EndObject();
}

}  // namespace

std::string OpenApiDocument() {
  JsonWriter json;
  json.BeginObject().Field("openapi", "3.1.0");
  json.Key("info").BeginObject().Field("title", "Lorvex").Field("version", "1").EndObject();
  json.Key("paths").BeginObject();
  auto operations = Operations();
  for (size_t i = 0; i < operations.size(); ++i) {
    // Operations of one path sit together in the table.
    if (i > 0 && operations[i - 1].path == operations[i].path) continue;
    json.Key(operations[i].path).BeginObject();
    for (size_t j = i; j < operations.size() && operations[j].path == operations[i].path; ++j) {
      WriteOperation(json, operations[j]);
    }
    json.EndObject();
  }
  json.EndObject();
  json.Key("components").BeginObject();
  json.Key("securitySchemes")
      .BeginObject()
      .Key("basic")
      .Raw(R"({"type":"http","scheme":"basic","description":"Required when a password is configured"})")
      .Key("importerToken")
      .Raw(R"({"type":"apiKey","in":"query","name":"token"})")
      .EndObject();
  json.Key("schemas").Raw(kComponentSchemas);
  json.EndObject();
  json.EndObject();
  return json.Take() + "\n";
}

}  // namespace lorvex::server
