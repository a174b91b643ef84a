/*
 * Builds the handlers for importers, schemas, database figures, flushing, and reading and updating
 * graphs. Each factory returns a lambda that holds references to what it was given, so the
 * registry, the databases, the queue and the log must outlive the handlers. A failed step is
 * answered with its error and ends the request, except the audit record of a flush, whose failure
 * is only printed. Graph reads and updates start with CheckToken, which gives them the source they
 * work on; updates are then queued for the updater and not applied here.
 */
#include "server/handlers.h"

#include <optional>
#include <utility>
#include <vector>

#include "common/context.h"
#include "common/json_writer.h"
#include "common/output.h"
#include "common/strings.h"
#include "model/bulk.h"
#include "model/graph.h"
#include "model/schema.h"
#include "server/replies.h"
#include "server/schema_listing.h"
#include "server/token.h"
#include "server/url.h"

namespace lorvex::server {
namespace {

// The sources a schema request names: all of them without "sources", none when its first value is
// empty, otherwise every value split at each ",".
std::vector<std::string> RequestedSources(const QueryValues& query, const model::Importers& importers) {
  std::vector<std::string> requested;
  auto sources = query.find("sources");
  if (sources == query.end()) {
    for (const auto& [name, token] : importers) requested.push_back(name);
    return requested;
  }
  if (sources->second.empty() || sources->second.front().empty()) return requested;
  // Pieces are kept as they are: "a,,b" gives "a", an empty name and "b", and getSourceGraph looks
  // up the empty name like the others.
  for (const auto& value : sources->second) {
    size_t start = 0;
    while (true) {
      size_t comma = value.find(',', start);
      requested.push_back(
          value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return requested;
}

}  // namespace

// Answers an invalid or failed token check; the source name when the request may go on.
std::optional<std::string> CheckToken(model::Registry& registry, const httplib::Request& request,
                                      httplib::Response& response) {
  // Once nullopt is returned the response is already written, so callers must return without
  // touching it.
  auto check = isTokenValid(registry, Context::Background(), request.target);
  if (!check) {
    replyWithError(response, check.error());
    return std::nullopt;
  }
  if (!check->Valid) {
    replyWithUnauthorized(response);
    return std::nullopt;
  }
  return std::move(check->Source);
}

namespace {

constexpr const char* kShuttingDown = "The service is shutting down: send the graph updates again later";

void RejectUpdateBody(httplib::Response& response, const std::string& message) {
  replyWithError(response, Error(ErrorKind::InvalidRequest, message));
}

}  // namespace

Handler listImporters(model::Registry& registry) {
  return [&registry](const httplib::Request&, const std::string&, httplib::Response& response) {
    auto importers = registry.ListImporters(Context::Background());
    if (!importers) {
      replyWithError(response, importers.error());
      return;
    }
    JsonWriter json;
    json.BeginArray();
    // Only the names are written; the tokens held in the same map stay out of the answer.
    for (const auto& [name, token] : *importers) json.String(name);
    json.EndArray();
    writeBody(response, 200, json.Take() + "\n");
  };
}

Handler getSourceGraph(model::Registry& registry, model::Persistor& persistor) {
  return [&registry, &persistor](const httplib::Request& request, const std::string&,
                                 httplib::Response& response) {
    auto importers = registry.ListImporters(Context::Background());
    if (!importers) {
      replyWithError(response, importers.error());
      return;
    }
    auto requested = RequestedSources(ParseQuery(RawQuery(request.target)), *importers);
    model::SchemaGraph merged;
    PropertyListing listing;
    // Nothing is written before every source is loaded, so one unknown name or failed load refuses
    // the whole request instead of giving a partial listing.
    for (const auto& name : requested) {
      if (!importers->contains(name)) {
        replyWithError(response, Error(ErrorKind::InvalidRequest, Sprintf("Source %s is not available", name.c_str())));
        return;
      }
      auto schema = persistor.LoadSchema(Context::Background(), name);
      if (!schema) {
        replyWithError(response, schema.error());
        return;
      }
      merged.Merge(*schema);
      auto stored = persistor.LoadPropertyNames(Context::Background(), name);
      if (!stored) {
        replyWithError(response, stored.error());
        return;
      }
      // Stored names are listed without a description; the declared properties added after this
      // loop bring their own.
      for (const auto& row : *stored) listing.Add(row.OnAsset, row.Type, row.Name, row.Kind, "");
    }
    for (const auto& [type, declared] : merged.AllDeclaredAssetProperties()) {
      for (const auto& property : declared)
        listing.Add(true, type, property.Name, property.Kind, property.Description);
    }
    for (const auto& [type, declared] : merged.AllDeclaredRelationProperties()) {
      for (const auto& property : declared)
        listing.Add(false, type, property.Name, property.Kind, property.Description);
    }
    replyWithSchemaListing(response, merged, listing);
  };
}

Handler getDatabaseDetails(model::GraphDB& graphDB) {
  return [&graphDB](const httplib::Request&, const std::string&, httplib::Response& response) {
    auto counts = graphDB.CountTypes();
    if (!counts) {
      replyWithError(response, counts.error());
      return;
    }
    // With two hosts and one link between them the answer would read
    // {"assets_count":2,"relations_count":1,"asset_types":{"host":2},"relation_types":{"link":1}}.
    JsonWriter json;
    json.BeginObject().Key("assets_count").Int(counts->Assets).Key("relations_count").Int(counts->Relations);
    json.Key("asset_types").BeginObject();
    for (const auto& [type, total] : counts->AssetTypes) json.Key(type).Int(total);
    json.EndObject().Key("relation_types").BeginObject();
    for (const auto& [type, total] : counts->RelationTypes) json.Key(type).Int(total);
    json.EndObject().EndObject();
    writeBody(response, 200, json.Take() + "\n");
  };
}

// A null audit is allowed: the flush then runs without being recorded.
Handler flushDatabase(model::GraphDB& graphDB, model::AuditTrail* audit) {
  return [&graphDB, audit](const httplib::Request& request, const std::string&, httplib::Response& response) {
    auto flushed = graphDB.FlushAll();
    // Recorded whatever became of it: a flush that failed half-way has dropped tables too.
    if (audit) {
      auto recorded = audit->RecordAudit(Context::Background(), CurrentCaller(request), "flush",
                                         flushed ? "the graph" : "the graph (failed)");
      // A failed record does not change the answer, which depends on the flush and the new schema
      // alone.
      if (!recorded) PrintLine(recorded.error().Message());
    }
    if (!flushed) {
      replyWithError(response, flushed.error());
      return;
    }
    // The flush drops tables, so the schema is created again before success is reported. If that
    // fails the client gets an error, although the audit trail already has the flush as done.
    if (auto created = graphDB.InitializeSchema(); !created) {
      replyWithError(response, created.error());
      return;
    }
    writeBody(response, 200, "");
  };
}

Handler getGraphRead(model::Registry& registry, model::GraphDB& graphDB) {
  return [&registry, &graphDB](const httplib::Request& request, const std::string&,
                               httplib::Response& response) {
    auto source = CheckToken(registry, request, response);
    if (!source) return;
    model::Graph graph;
    // The source comes from the token check, so a caller reads the graph its token belongs to and
    // has no parameter for naming another.
    if (auto read = graphDB.ReadGraph(*source, graph); !read) {
      replyWithError(response, read.error());
      return;
    }
    auto json = graph.MarshalJSON();
    if (!json) {
      replyWithError(response, json.error());
      return;
    }
    writeBody(response, 200, std::move(*json));
  };
}

// Adapts a Handler that wants the body as one string. The body is read in full before the handler
// runs, so checks inside the handler come too late to spare the reading; postGraphUpdates
// therefore reads its body itself.
BodyHandler readingBody(Handler handler) {
  return [handler = std::move(handler)](const httplib::Request& request, const BodyReader& readBody,
                                        httplib::Response& response) {
    auto body = readBody();
    if (!body) {
      replyWithError(response, body.error());
      return;
    }
    handler(request, *body, response);
  };
}

BodyHandler postGraphUpdates(model::Registry& registry, ingest::UpdateQueue& queue, ingest::BulkLog& bulks,
                             model::PropertyLimits limits) {
  return [&registry, &queue, &bulks, limits](const httplib::Request& request, const BodyReader& readBody,
                                             httplib::Response& response) {
    // Checked before readBody, so that a request without a valid token is answered without its
    // body being taken in.
    auto source = CheckToken(registry, request, response);
    if (!source) return;
    auto body = readBody();
    if (!body) {
      replyWithError(response, body.error());
      return;
    }
    auto decoded = model::DecodeGraphUpdateRequestBody(*body, limits);
    if (!decoded) {
      replyWithError(response, decoded.error());
      return;
    }
    // The updater must never receive an item without a bulk or a schema.
    if (!decoded->Updates) {
      RejectUpdateBody(response, "Invalid graph update body: \"updates\" is missing or null");
      return;
    }
    if (!decoded->Schema) {
      RejectUpdateBody(response, "Invalid graph update body: \"schema\" is missing");
      return;
    }
    // Logged before the Put, because the updater may take the item at once and the item carries
    // this id. The rows must also be counted here, since the next statement moves the updates
    // away.
    uint64_t id = bulks.Received(*source, ingest::SentRows(*decoded->Updates));
    model::SourceSubGraphUpdates item{std::move(*decoded->Updates), std::move(decoded->Schema),
                                      std::move(*source), id};
    // Waits, without a time limit, until the updater takes the item.
    if (!queue.Put(std::move(item))) {
      // Put fails either because the queue was abandoned at shutdown, which is worth a retry after
      // 30 seconds, or because the updater has stopped. Both paths mark the bulk as rejected, or
      // the log would keep it as merely received.
      if (queue.Abandoned()) {
        // The service is stopping: the importer keeps its bulk and sends it again.
        bulks.Rejected(id, kShuttingDown);
        response.set_header("Retry-After", "30");
        writeBody(response, 503, kShuttingDown);
        return;
      }
      Error stopped("Unable to hand the graph updates over: the graph updater has stopped");
      bulks.Rejected(id, stopped.Message());
      replyWithError(response, stopped);
      return;
    }
    // Success means only that the updater took the item: an error while applying it comes too late
    // for this answer.
    writeBody(response, 200, "Graph has been received and will be processed soon");
  };
}

}  // namespace lorvex::server
