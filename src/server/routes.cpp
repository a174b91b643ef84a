// The API's route table: one row per route with its handler and what the OpenAPI document says
// of it. A new route is one more row here and its handler in handlers.h.
#include "server/routes.h"

#include <utility>

namespace lorvex::server {
namespace {

using Access = RouteInfo::Access;

Route Get(std::string path, Access access, std::string summary, Handler handler,
          std::vector<QueryParameter> parameters, std::vector<Answer> answers) {
  RouteInfo info;
  info.Method = "GET";
  info.Path = std::move(path);
  info.Auth = access;
  info.Summary = std::move(summary);
  info.Parameters = std::move(parameters);
  info.Answers = std::move(answers);
  return {std::move(info), std::move(handler)};
}

Route Post(std::string path, Access access, std::size_t bodyLimit, std::string summary, BodyHandler handler,
           std::vector<BodyField> body, std::vector<Answer> answers) {
  RouteInfo info;
  info.Method = "POST";
  info.Path = std::move(path);
  info.Auth = access;
  info.BodyLimit = bodyLimit;
  info.Summary = std::move(summary);
  info.Body = std::move(body);
  info.Answers = std::move(answers);
  return {std::move(info), std::move(handler)};
}

const Answer kUnauthorized{"401", "Missing or wrong credentials"};
const Answer kTokenRefused{"401", "A token of no importer", ""};
const Answer kInternal{"500", "The failure's message"};
const Answer kUnavailable{"503", "The database cannot be reached"};
const Answer kNoToken{"400", "\"Unable to detect token query parameter\": no single token parameter"};
const Answer kTooLarge{"413", "A body over the route's limit"};

const BodyField kQueryText{"q", true, R"({"type":"string"})", "A Cypher query"};
// What ReadParameter in the query handler accepts.
const BodyField kQueryParameters{
    "params", false,
    R"({"type":["object","null"],"additionalProperties":{"type":["string","number","boolean","null","array"],)"
    R"("items":{"type":["string","number","boolean","null"]}}})",
    "The values of the query's $name parameters by name: a string, a number, a boolean, null or a list of "
    "those"};
const BodyField kUpdates{
    "updates", true,
    R"({"type":"object","properties":{)"
    R"("asset_upserts":{"type":"array","items":{"$ref":"#/components/schemas/Asset"}},)"
    R"("asset_removals":{"type":"array","items":{"$ref":"#/components/schemas/Asset"}},)"
    R"("relation_upserts":{"type":"array","items":{"$ref":"#/components/schemas/Relation"}},)"
    R"("relation_removals":{"type":"array","items":{"$ref":"#/components/schemas/Relation"}}}})",
    "The bulk: assets and relations to upsert and to remove"};
const BodyField kUpdateSchema{
    "schema", true,
    R"({"type":"object","properties":{"vertices":{"type":"array","items":{"type":"string"}},)"
    R"("edges":{"type":"array","items":{"type":"object","properties":{"from_type":{"type":"string"},)"
    R"("relation_type":{"type":"string"},"to_type":{"type":"string"}}}}}})",
    "The source's schema: its asset types and the relation types between them"};

}  // namespace

std::vector<Route> ApiRoutes(const RouteSources& s) {
  std::vector<Route> routes;
  routes.push_back(
      Get("/api/sources", Access::User, "Names of the registered importers", listImporters(s.ReadRegistry),
          {}, {{"200", "JSON array of names", "application/json"}, kUnauthorized, kInternal, kUnavailable}));
  routes.push_back(Get("/api/schema", Access::User,
                       "The merged schema of the named sources (all without sources)",
                       getSourceGraph(s.ReadRegistry, s.ReadPersistor),
                       {{"sources", false, "Source names separated by commas; empty for none"}},
                       {{"200", "The schema's exchange form", "application/json"},
                        {"400", "A source that is not registered", ""},
                        kUnauthorized,
                        kInternal,
                        kUnavailable}));
  routes.push_back(Get("/api/database", Access::User, "Counts of assets and relations",
                       getDatabaseDetails(s.ReadGraphDB), {},
                       {{"200", "{\"assets_count\":N,\"relations_count\":N}", "application/json"},
                        kUnauthorized,
                        kInternal,
                        kUnavailable}));
  routes.push_back(Post("/api/admin/flush", Access::User, s.MaxQueryBytes,
                        "Drops the graph and its schemas and recreates the tables",
                        readingBody(flushDatabase(s.GraphDB)), {},
                        {{"200", "Flushed", ""},
                         {"400", "A bad Content-Length or Transfer-Encoding, or a body cut short"},
                         kUnauthorized,
                         kInternal,
                         kUnavailable}));
  routes.push_back(Get("/api/graph/read", Access::Importer, "The importer's own part of the graph",
                       getGraphRead(s.Registry, s.GraphDB), {},
                       {{"200", "The source's assets and relations", "application/json"},
                        kNoToken,
                        kTokenRefused,
                        kInternal,
                        kUnavailable}));
  routes.push_back(Post(
      "/api/graph/update", Access::Importer, s.MaxUpdateBytes, "Hands a bulk of updates to the graph updater",
      postGraphUpdates(s.Registry, s.Queue, s.Bulks), {kUpdates, kUpdateSchema},
      {{"200", "\"Graph has been received and will be processed soon\""},
       {"400", "No single token parameter, or a body that is not a bulk with updates and schema"},
       kTokenRefused,
       kTooLarge,
       kInternal,
       {"503",
        "The service is stopping (send the bulk again later), or the database cannot "
        "be reached"}}));
  routes.push_back(Get("/api/graph/status", Access::Importer, "The importer's last 20 bulks, newest first",
                       getGraphStatus(s.Registry, s.Bulks), {},
                       {{"200", "{\"source\":...,\"bulks\":[...]}", "application/json"},
                        kNoToken,
                        kTokenRefused,
                        kInternal,
                        kUnavailable}));
  routes.push_back(
      Post("/api/query", Access::User, s.MaxQueryBytes, "Runs a Cypher query",
           readingBody(postQuery(s.ReadGraphDB, s.Historizer, s.QueryTimeLimit, &s.Metrics.Queries())),
           {kQueryText, kQueryParameters},
           {{"200", "{\"items\":[[...]],\"columns\":[...],\"execution_time_ms\":N}", "application/json"},
            {"400",
             "\"Empty query parameter\", a malformed body or parameter, or a query that does not "
             "parse or translate"},
            kUnauthorized,
            kTooLarge,
            kInternal,
            kUnavailable,
            {"504", "\"The query was stopped after 30 s: ...\": it ran past the time limit; no row is sent"}}));
  routes.push_back(
      Get("/metrics", Access::User, "Figures in the Prometheus text format",
          getMetrics(s.Metrics, s.Queue, s.Bulks, s.Connections), {},
          {{"200", "Prometheus text exposition format 0.0.4", "text/plain; version=0.0.4"}, kUnauthorized}));
  routes.push_back(Get("/healthz", Access::Public, "Whether the process answers; no database call",
                       getHealth(), {}, {{"200", "\"ok\""}}));
  routes.push_back(
      Get("/readyz", Access::Public, "Whether the database answers a trivial statement within one second",
          getReadiness(s.GraphDB), {}, {{"200", "\"ready\""}, {"503", "Why the service is not ready"}}));
  routes.push_back(Get("/api/openapi.json", Access::Public, "This document", getOpenApi(s.OpenApiDocument),
                       {}, {{"200", "OpenAPI 3.1", "application/json"}}));
  return routes;
}

}  // namespace lorvex::server
