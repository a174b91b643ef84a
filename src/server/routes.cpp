// The API's route table: one row per route with its handler and what the OpenAPI document says
// of it. A new route is one more row here and its handler in handlers.h.
#include "server/routes.h"

#include <utility>

namespace lorvex::server {
namespace {

using Access = RouteInfo::Access;
using model::Role;

// Who may call a route: anyone, an importer with its token, or a user of at least a role.
struct Guard {
  // Auth picks the kind of caller. Needs matters only when Auth is User, so kPublic and kImporter
  // leave it at its default.
  Access Auth;
  Role Needs = Role::Reader;
};
const Guard kPublic{Access::Public};
const Guard kImporter{Access::Importer};
const Guard kReader{Access::User, Role::Reader};
const Guard kOperator{Access::User, Role::Operator};
const Guard kAdmin{Access::User, Role::Admin};

// Builds the row of a route that reads no body: BodyLimit stays 0 and Body empty, as RouteInfo
// sets them. The handler arrives ready-made: a call such as getHistory(s.History) runs once, while
// the table is built, and returns what serves the requests.
Route Get(std::string path, Guard guard, std::string summary, Handler handler,
          std::vector<QueryParameter> parameters, std::vector<Answer> answers) {
  RouteInfo info;
  info.Method = "GET";
  info.Path = std::move(path);
  info.Auth = guard.Auth;
  info.Needs = guard.Needs;
  info.Summary = std::move(summary);
  info.Parameters = std::move(parameters);
  info.Answers = std::move(answers);
  return {std::move(info), std::move(handler)};
}

// Counterpart of Get for routes with a body. The limit has no default, so each POST row must state
// one. The handler is a BodyHandler; a Handler such as the one postQuery returns goes through
// readingBody first.
Route Post(std::string path, Guard guard, std::size_t bodyLimit, std::string summary, BodyHandler handler,
           std::vector<BodyField> body, std::vector<Answer> answers) {
  RouteInfo info;
  info.Method = "POST";
  info.Path = std::move(path);
  info.Auth = guard.Auth;
  info.Needs = guard.Needs;
  info.BodyLimit = bodyLimit;
  info.Summary = std::move(summary);
  info.Body = std::move(body);
  info.Answers = std::move(answers);
  return {std::move(info), std::move(handler)};
}

// Constants for the answer lists, copied into each row that names them. They hold std::string and
// are built at program start, so ApiRoutes must not be called from another file's static
// initializer, where they may not exist yet.
const Answer kUnauthorized{"401", "Missing or wrong credentials, or a revoked or expired key"};
const Answer kForbidden{"403", "The signed-in user's role is below the one the route needs, which the text names"};
const Answer kThrottled{"429", "Too many sign-in attempts from the address are waiting already"};
// The empty third member says that this answer has no body; leaving it out, as the constants
// around it do, means "text/plain".
const Answer kTokenRefused{"401", "A token of no importer", ""};
const Answer kInternal{"500", "The failure's message"};
const Answer kUnavailable{"503", "The database cannot be reached"};
const Answer kNoToken{"400", "\"Unable to detect token query parameter\": no single token parameter"};
const Answer kTooLarge{"413", "A body over the route's limit"};

// Shared by /api/history and /api/audit, so a change here alters the documented parameters of
// both.
const std::vector<QueryParameter> kListing = {
    {"user", false, "Only this user's rows"},
    {"limit", false, "At most this many rows, newest first: 1 to 1000, 100 without"}};

// Of the three members the query handler reads, q is the only required one. The schemas around
// here are raw string literals, which end at the first )" and so must not contain that pair of
// characters.
const BodyField kQueryText{"q", true, R"({"type":"string"})", "A Cypher query"};
// What ReadParameter in the query handler accepts.
const BodyField kQueryParameters{
    "params", false,
    R"({"type":["object","null"],"additionalProperties":{"type":["string","number","boolean","null","array"],)"
    R"("items":{"type":["string","number","boolean","null"]}}})",
    "The values of the query's $name parameters by name: a string, a number, a boolean, null or a list of "
    "those"};
const BodyField kQueryAsOf{
    "as_of", false, R"({"type":["string","null"],"format":"date-time"})",
    "Reads the graph as it was at this UTC moment (\"2026-12-20T12:00:00Z\", a fraction optional) of the "
    "history window; the answer echoes it"};
// Adjacent literals join into one JSON text, so braces and commas have to balance across the
// pieces. In the upserts the outer "properties" is the JSON Schema keyword and the inner one a
// member of that name: an item is an Asset or Relation plus its properties, while a removal is the
// plain Asset or Relation. None of the four lists is marked required.
const BodyField kUpdates{
    "updates", true,
    R"({"type":"object","properties":{)"
    R"("asset_upserts":{"type":"array","items":{"allOf":[{"$ref":"#/components/schemas/Asset"}],)"
    R"("properties":{"properties":{"$ref":"#/components/schemas/Properties"}}}},)"
    R"("asset_removals":{"type":"array","items":{"$ref":"#/components/schemas/Asset"}},)"
    R"("relation_upserts":{"type":"array","items":{"allOf":[{"$ref":"#/components/schemas/Relation"}],)"
    R"("properties":{"properties":{"$ref":"#/components/schemas/Properties"}}}},)"
    R"("relation_removals":{"type":"array","items":{"$ref":"#/components/schemas/Relation"}}}})",
    "The bulk: assets and relations to upsert, with their properties, and to remove"};
// The second required member of a bulk. Its DeclaredProperties reference, like those to Asset,
// Relation and Properties above, resolves only if the OpenAPI document defines a schema of that
// name under components.
const BodyField kUpdateSchema{
    "schema", true,
    R"({"type":"object","properties":{"vertices":{"type":"array","items":{"type":"string"}},)"
    R"("edges":{"type":"array","items":{"type":"object","properties":{"from_type":{"type":"string"},)"
    R"("relation_type":{"type":"string"},"to_type":{"type":"string"}}}},)"
    R"("asset_properties":{"$ref":"#/components/schemas/DeclaredProperties"},)"
    R"("relation_properties":{"$ref":"#/components/schemas/DeclaredProperties"}}})",
    "The source's schema: its asset types and the relation types between them, and the properties it "
    "declares for them"};

}  // namespace

// Calls each handler factory once and returns the rows in the order written here. Handlers may
// keep references to what s supplies: postQuery does so with its graph database, historizer and
// metrics, which must therefore outlive the returned routes. Rows guarded by kOperator or kAdmin
// list kForbidden, and a new row with such a guard needs it too.
std::vector<Route> ApiRoutes(const RouteSources& s) {
  std::vector<Route> routes;
  routes.push_back(
      Get("/api/sources", kReader, "Names of the registered importers", listImporters(s.ReadRegistry),
          {}, {{"200", "JSON array of names", "application/json"}, kUnauthorized, kInternal, kUnavailable}));
  // Leaving sources out and sending it empty differ: the first means all sources, the second none.
  // The 400 has no body, unlike the other refusals of this row.
  routes.push_back(Get("/api/schema", kReader,
                       "The merged schema of the named sources (all without sources)",
                       getSourceGraph(s.ReadRegistry, s.ReadPersistor),
                       {{"sources", false, "Source names separated by commas; empty for none"}},
                       {{"200",
                         "The schema's types, with the property names and kinds of each type as stored and as "
                         "declared",
                         "application/json"},
                        {"400", "A source that is not registered", ""},
                        kUnauthorized,
                        kInternal,
                        kUnavailable}));
  routes.push_back(Get("/api/database", kReader, "Counts of assets and relations, in all and per type",
                       getDatabaseDetails(s.ReadGraphDB), {},
                       {{"200",
                         "{\"assets_count\":N,\"relations_count\":N,\"asset_types\":{\"host\":N},\"relation_types\":"
                         "{\"runs\":N}}",
                         "application/json"},
                        kUnauthorized,
                        kInternal,
                        kUnavailable}));
  // The row documents no body members, yet the request's body still goes through readingBody;
  // hence the 400 for a broken length or a body cut short. The s.Audit passed here is also what
  // /api/audit is built on.
  routes.push_back(Post("/api/admin/flush", kAdmin, s.MaxQueryBytes,
                        "Drops the graph and its schemas and recreates the tables",
                        readingBody(flushDatabase(s.GraphDB, s.Audit)), {},
                        {{"200", "Flushed", ""},
                         {"400", "A bad Content-Length or Transfer-Encoding, or a body cut short"},
                         kUnauthorized,
                         kForbidden,
                         kInternal,
                         kUnavailable}));
  // Importer rows list kTokenRefused in place of kUnauthorized, because the caller is known by its
  // token and not by a user's credentials.
  routes.push_back(Get("/api/graph/read", kImporter, "The importer's own part of the graph",
                       getGraphRead(s.Registry, s.GraphDB), {},
                       {{"200",
                         "The source's assets and relations, each with the source's own properties and first and "
                         "last seen",
                         "application/json"},
                        kNoToken,
                        kTokenRefused,
                        kInternal,
                        kUnavailable}));
  // A 200 means received, not applied: the bulk is processed later. The same s.Bulks goes to
  // /api/graph/status, where the importer can follow its bulks, and to /api/bulks and /metrics.
  // The 400 and 503 are written out because they cover more cases than kNoToken and kUnavailable
  // describe.
  routes.push_back(Post(
      "/api/graph/update", kImporter, s.MaxUpdateBytes, "Hands a bulk of updates to the graph updater",
      postGraphUpdates(s.Registry, s.Queue, s.Bulks, s.PropertyLimits), {kUpdates, kUpdateSchema},
      {{"200", "\"Graph has been received and will be processed soon\""},
       {"400",
        "No single token parameter, a body that is not a bulk with updates and schema, or properties that break "
        "their rules or limits"},
       kTokenRefused,
       kTooLarge,
       kInternal,
       {"503",
        "The service is stopping (send the bulk again later), or the database cannot "
        "be reached"}}));
  routes.push_back(Get("/api/graph/status", kImporter, "The importer's last 20 bulks, newest first",
                       getGraphStatus(s.Registry, s.Bulks), {},
                       {{"200", "{\"source\":...,\"bulks\":[...]}", "application/json"},
                        kNoToken,
                        kTokenRefused,
                        kInternal,
                        kUnavailable}));
  // The limit in force is s.QueryTimeLimit, while the 504 text spells out 30 s by hand, so a
  // different limit needs a new text.
  routes.push_back(
      Post("/api/query", kReader, s.MaxQueryBytes, "Runs a Cypher query",
           readingBody(postQuery(s.ReadGraphDB, s.Historizer, s.QueryTimeLimit, &s.Metrics.Queries(), s.QueryMaxHops)),
           {kQueryText, kQueryParameters, kQueryAsOf},
           {{"200", "{\"items\":[[...]],\"columns\":[...],\"execution_time_ms\":N}", "application/json"},
            {"400",
             "\"Empty query parameter\", a malformed body or parameter, or a query that does not "
             "parse or translate, or an as_of outside the history window, which the text names"},
            kUnauthorized,
            kTooLarge,
            kInternal,
            kUnavailable,
            {"504", "\"The query was stopped after 30 s: ...\": it ran past the time limit; no row is sent"}}));
  // The media type carries the version of the exposition format, which a Prometheus scraper reads
  // from Content-Type, so the plain default would not do.
  routes.push_back(
      Get("/metrics", kOperator, "Figures in the Prometheus text format",
          getMetrics(s.Metrics, s.Queue, s.Bulks, s.Connections), {},
          {{"200", "Prometheus text exposition format 0.0.4", "text/plain; version=0.0.4"},
           kUnauthorized,
           kForbidden}));
  routes.push_back(Get("/api/bulks", kOperator, "The last 20 bulks of every registered source, newest first",
                       getAllBulks(s.ReadRegistry, s.Bulks), {},
                       {{"200", "[{\"source\":...,\"bulks\":[...]}, ...] by source name", "application/json"},
                        kUnauthorized,
                        kForbidden,
                        kInternal,
                        kUnavailable}));
  // The handler takes nothing from s, and the row lists neither kInternal nor kUnavailable. With
  // the routes open it still answers, with user null.
  routes.push_back(Get("/api/me", kReader, "Who is signed in, and their role", getSignedIn(), {},
                       {{"200",
                         "{\"user\":NAME,\"role\":ROLE,\"key_id\":N or null,\"authentication\":true}; with "
                         "the routes open, user null, role admin and authentication false",
                         "application/json"},
                        kUnauthorized}));
  // The guard lets readers in, so it cannot by itself keep one user's queries from another. That
  // refusal has its own 403 text here, since kForbidden speaks of the role the route needs.
  routes.push_back(Get("/api/history", kReader,
                       "The queries run, newest first: all users' for an admin, one's own for the others",
                       getHistory(s.History), kListing,
                       {{"200", "[{\"id\",\"at\",\"user\",\"key_id\",\"address\",\"query\",\"status\",...}]",
                         "application/json"},
                        {"400", "A malformed limit or a repeated parameter"},
                        kUnauthorized,
                        {"403", "A user below admin asking for another user's queries"},
                        kInternal,
                        kUnavailable}));
  // The start is excluded and the end included, so ranges that meet neither skip nor repeat a
  // change: with one range until 12:00 and the next since 12:00, a change at 12:00 appears once,
  // in the first. To get a further page, send the answer's next back as after.
  routes.push_back(Get("/api/changes", kReader,
                       "Assets and relations added and removed, and property changes, between two moments of the "
                       "history window, newest first",
                       getChanges(s.Changes, s.GraphDB),
                       {{"since", false,
                         "From this UTC moment (2026-12-20T12:00:00Z), not included; the history window's start "
                         "without"},
                        {"until", false, "Up to this moment, included; now without"},
                        {"source", false, "Only this source's changes"},
                        {"type", false, "Only changes of assets of this type and of relations of this type"},
                        {"limit", false, "At most this many changes: 1 to 1000, 100 without"},
                        {"after", false, "The next of the previous page"}},
                       {{"200",
                         "{\"changes\":[{\"at\",\"change\",\"source\",\"asset\" or \"relation\","
                         "\"property\",\"old\",\"new\"}],\"next\":CURSOR or null}",
                         "application/json"},
                        {"400", "A malformed moment, limit or cursor, a repeated parameter, or no history kept"},
                        kUnauthorized,
                        kInternal,
                        kUnavailable}));
  // Unlike /api/history, this row needs no 403 of its own: the guard already keeps out users below
  // admin.
  routes.push_back(Get("/api/audit", kAdmin, "Flushes and user and key changes: who, what, when and from where",
                       getAudit(s.Audit), kListing,
                       {{"200", "[{\"id\",\"at\",\"actor\",\"key_id\",\"action\",\"target\",\"address\"}]",
                         "application/json"},
                        {"400", "A malformed limit or a repeated parameter"},
                        kUnauthorized,
                        kForbidden,
                        kInternal,
                        kUnavailable}));
  routes.push_back(Get("/api/users", kAdmin, "The users, their roles and when they last signed in",
                       getUsers(s.Accounts), {},
                       {{"200", "[{\"name\",\"role\",\"created_at\",\"last_used_at\",\"active_keys\"}]",
                         "application/json"},
                        kUnauthorized,
                        kForbidden,
                        kInternal,
                        kUnavailable}));
  // Takes nothing from s and so does not depend on the database; /readyz below is the one that
  // answers 503 when the database fails. A supervisor that restarts the process on /healthz
  // therefore does not do so over a database outage.
  routes.push_back(Get("/healthz", kPublic, "Whether the process answers; no database call",
                       getHealth(), {}, {{"200", "\"ok\""}}));
  routes.push_back(
      Get("/readyz", kPublic, "Whether the database answers a trivial statement within one second",
          getReadiness(s.GraphDB), {}, {{"200", "\"ready\""}, {"503", "Why the service is not ready"}}));
  routes.push_back(Get("/api/openapi.json", kPublic, "This document", getOpenApi(s.OpenApiDocument),
                       {}, {{"200", "OpenAPI 3.1", "application/json"}}));
  return routes;
}

}  // namespace lorvex::server
