// The routes for operators and their tools: liveness, readiness, metrics, the API description,
// and the importers' view of their own bulks.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "common/context.h"
#include "common/json_writer.h"
#include "server/handlers.h"
#include "server/replies.h"

namespace lorvex::server {

namespace {

// The deadline handed to the database ping, so that a readiness check need not wait as long as a
// normal query might.
constexpr std::chrono::seconds kReadinessTimeout{1};

// RFC 3339 in UTC with milliseconds: "2026-12-21T01:02:03.456Z".
std::string Timestamp(std::chrono::system_clock::time_point when) {
  // Whole milliseconds since 1970 are split into seconds for the calendar fields and a remainder
  // for the fraction: 1500 gives second 1 and ".500", printed as 1970-01-01T00:00:01.500Z.
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  time_t seconds = static_cast<time_t>(millis / 1000);
  tm parts{};
  // gmtime_r fills the caller's struct; gmtime would share one static result between the server's
  // threads.
  gmtime_r(&seconds, &parts);
  char text[64];
  // tm counts years from 1900 and months from 0, hence the two additions.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(millis % 1000));
  return text;
}

void OptionalTimestamp(JsonWriter& json, std::string_view key,
                       const std::optional<std::chrono::system_clock::time_point>& when) {
  // The key is written even without a time, so readers find the same members in every bulk and see
  // null for a step that has not happened.
  json.Key(key);
  if (when) {
    json.String(Timestamp(*when));
  } else {
    json.Null();
  }
}

// One bulk of the status routes.
void WriteBulk(JsonWriter& json, const ingest::BulkRecord& bulk) {
  json.BeginObject().Key("id").Uint(bulk.ID).Field("received_at", Timestamp(bulk.ReceivedAt));
  OptionalTimestamp(json, "started_at", bulk.StartedAt);
  OptionalTimestamp(json, "finished_at", bulk.FinishedAt);
  json.Field("outcome", ingest::OutcomeName(bulk.Outcome));
  json.Key("error");
  // An empty error text is shown as null, so clients can test for an error without comparing
  // strings.
  if (bulk.Error.empty()) {
    json.Null();
  } else {
    json.String(bulk.Error);
  }
  // "sent" holds the counts of what the bulk asked for and "written" the rows it changed, so the
  // two may differ.
  json.Key("sent")
      .BeginObject()
      .Key("asset_upserts")
      .Uint(bulk.Sent.AssetUpserts)
      .Key("asset_removals")
      .Uint(bulk.Sent.AssetRemovals)
      .Key("relation_upserts")
      .Uint(bulk.Sent.RelationUpserts)
      .Key("relation_removals")
      .Uint(bulk.Sent.RelationRemovals)
      .EndObject();
  json.Key("written")
      .BeginObject()
      .Key("assets_inserted")
      .Uint(bulk.Rows.AssetsInserted)
      .Key("relations_inserted")
      .Uint(bulk.Rows.RelationsInserted)
      .Key("assets_removed")
      .Uint(bulk.Rows.AssetsRemoved)
      .Key("relations_removed")
      .Uint(bulk.Rows.RelationsRemoved)
      .EndObject();
  json.EndObject();
}

}  // namespace

// Touches neither the database nor any other shared object, so it tells only that the server
// answers requests; getReadiness covers the database.
Handler getHealth() {
  return [](const httplib::Request&, const std::string&, httplib::Response& response) {
    writeBody(response, 200, "ok");
  };
}

// Holds the database by reference, so it must outlive the handler. A failed ping becomes 503 with
// the cause in the body, which lets a probe hold back traffic while getHealth still answers 200.
Handler getReadiness(model::GraphDB& graphDB) {
  return [&graphDB](const httplib::Request&, const std::string&, httplib::Response& response) {
    Context context = Context::WithTimeout(kReadinessTimeout);
    auto pinged = graphDB.Ping(context);
    // Done before the result is looked at, so both outcomes leave the context cancelled.
    context.Cancel();
    if (!pinged) {
      writeBody(response, 503, "The database does not answer: " + pinged.error().Message());
      return;
    }
    writeBody(response, 200, "ready");
  };
}

Handler getMetrics(const ServiceMetrics& metrics, ingest::UpdateQueue& queue, const ingest::BulkLog& bulks,
                   ConnectionFiguresSource connections) {
  // The references must outlive the handler, while the connection source is moved in and owned by
  // it. The figures are gathered anew at each request and handed to Render.
  return [&metrics, &queue, &bulks, connections = std::move(connections)](
             const httplib::Request&, const std::string&, httplib::Response& response) {
    ServiceMetrics::Sources sources;
    sources.WaitingImporters = queue.WaitingProducers();
    sources.Bulks = bulks.Read();
    // Calling an empty std::function throws, so it is tested first. Without a source, or when the
    // source has no figures, Connections stays empty and Render leaves out the connection gauges.
    if (connections) sources.Connections = connections();
    response.status = 200;
    response.set_content(metrics.Render(sources), "text/plain; version=0.0.4; charset=utf-8");
  };
}

Handler getGraphStatus(model::Registry& registry, const ingest::BulkLog& bulks) {
  return [&registry, &bulks](const httplib::Request& request, const std::string&, httplib::Response& response) {
    // The token decides which source is shown, so an importer sees just its own bulks. On refusal
    // CheckToken has already filled in the response, and nothing may be written after it.
    auto source = CheckToken(registry, request, response);
    if (!source) return;
    JsonWriter json;
    json.BeginObject().Field("source", *source).Key("bulks").BeginArray();
    for (const auto& bulk : bulks.Recent(*source)) WriteBulk(json, bulk);
    json.EndArray().EndObject();
    writeBody(response, 200, json.Take() + "\n");
  };
}

// Gives an array with one {"source":...,"bulks":[...]} object for each registered source, in the
// shape getGraphStatus gives for one. It checks no importer token itself. A source with no recent
// bulks is still listed, with an empty array.
Handler getAllBulks(model::Registry& registry, const ingest::BulkLog& bulks) {
  return [&registry, &bulks](const httplib::Request&, const std::string&, httplib::Response& response) {
    auto importers = registry.ListImporters(Context::Background());
    if (!importers) {
      replyWithError(response, importers.error());
      return;
    }
    std::vector<std::string> sources;
    // Only the names are taken along; the tokens stay out of the answer.
    for (const auto& [source, token] : *importers) sources.push_back(source);
    // Sorting makes the order of the answer independent of the order in which the registry lists
    // its importers.
    std::sort(sources.begin(), sources.end());
    JsonWriter json;
    json.BeginArray();
    for (const auto& source : sources) {
      json.BeginObject().Field("source", source).Key("bulks").BeginArray();
      for (const auto& bulk : bulks.Recent(source)) WriteBulk(json, bulk);
      json.EndArray().EndObject();
    }
    json.EndArray();
    writeBody(response, 200, json.Take() + "\n");
  };
}

Handler getOpenApi(const std::string& document) {
  return [&document](const httplib::Request&, const std::string&, httplib::Response& response) {
    response.status = 200;
    // The document is sent as it stands, without being built again for each request.
    response.set_content(document, "application/json");
  };
}

}  // namespace lorvex::server
