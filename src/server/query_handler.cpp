// POST /api/query. Kept apart from the other handlers: the query engine is the one dependency
// that reaches toward the Cypher parser.
#include <chrono>
#include <utility>
#include <variant>
#include <vector>

#include "common/context.h"
#include "common/json_reader.h"
#include "common/json_writer.h"
#include "common/output.h"
#include "engine/querier.h"
#include "server/handlers.h"
#include "server/replies.h"

namespace lorvex::server {
namespace {

constexpr std::chrono::nanoseconds kQueryTimeout{30000000000};

std::string_view ColumnType(model::ExpressionType type) {
  switch (type) {
    case model::ExpressionType::NodeExprType:
      return "asset";
    case model::ExpressionType::EdgeExprType:
      return "relation";
    default:
      return "property";
  }
}

void WriteValue(JsonWriter& json, const model::RowValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    json.String(*text);
  } else if (const auto* asset = std::get_if<model::AssetWithID>(&value)) {
    asset->EncodeJSON(json);
  } else if (const auto* relation = std::get_if<model::RelationWithID>(&value)) {
    relation->EncodeJSON(json);
  } else {
    json.Null();
  }
}

}  // namespace

Handler postQuery(model::GraphDB& graphDB, model::Historizer& historizer, QueryMetrics* metrics) {
  return [&graphDB, &historizer, metrics](const httplib::Request&, const std::string& body,
                                          httplib::Response& response) {
    auto text = json::DecodeStringMember(body, "q");
    if (!text) {
      replyWithInternalError(response, text.error());
      return;
    }
    if (text->empty()) {
      PrintLine("Empty query parameter");
      writeBody(response, 400, "Empty query parameter");
      return;
    }

    // The deadline belongs to the query, not to the request, and lasts until the answer is written.
    Context context = Context::WithTimeout(kQueryTimeout);
    struct Release {
      Context& context;
      ~Release() { context.Cancel(); }
    } release{context};
    // Counted however the query ends: a success is a query whose every row went into the answer.
    struct Count {
      QueryMetrics* metrics;
      httplib::Response& response;
      std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
      ~Count() {
        if (metrics) metrics->Record(response.status == 200, std::chrono::steady_clock::now() - start);
      }
    } count{metrics, response};

    engine::Querier querier(graphDB, historizer);
    auto result = querier.Query(context, *text);
    if (!result) {
      replyWithInternalError(response, result.error());
      return;
    }
    auto& cursor = *result->Cursor;

    JsonWriter json;
    json.BeginObject().Key("items").BeginArray();
    while (cursor.HasMore()) {
      model::Row row;
      if (auto read = cursor.Read(Context::Background(), &row); !read) {
        (void)cursor.Close();
        replyWithInternalError(response, read.error());
        return;
      }
      json.BeginArray();
      for (const auto& value : row) WriteValue(json, value);
      json.EndArray();
    }
    json.EndArray().Key("columns").BeginArray();
    for (const auto& projection : result->Projections) {
      json.BeginObject()
          .Field("name", projection.Alias)
          .Field("type", ColumnType(projection.ExpressionType))
          .EndObject();
    }
    json.EndArray();
    auto executionMs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(result->Statistics.Execution).count() / 1000000;
    json.Key("execution_time_ms").Int(executionMs).EndObject();
    writeBody(response, 200, json.Take() + "\n");
    (void)cursor.Close();
  };
}

}  // namespace lorvex::server
