// POST /api/query. Kept apart from the other handlers: the query engine is the one dependency
// that reaches toward the Cypher parser.
#include <chrono>
#include <cmath>
#include <utility>
#include <variant>
#include <vector>

#include "common/context.h"
#include "common/json_reader.h"
#include "common/json_writer.h"
#include "common/output.h"
#include "common/strings.h"
#include "engine/querier.h"
#include "model/history.h"
#include "server/handlers.h"
#include "server/replies.h"

namespace lorvex::server {
namespace {

// Gives the "type" that postQuery writes for an entry of "columns". The default covers
// ValueExprType too, so a column whose text WriteValue inserts as raw JSON can still be announced
// as "property".
std::string_view ColumnType(model::ExpressionType type) {
  switch (type) {
    case model::ExpressionType::NodeExprType:
      return "asset";
    case model::ExpressionType::EdgeExprType:
      return "relation";
    case model::ExpressionType::ListExprType:
      return "list";
    case model::ExpressionType::PathExprType:
      return "path";
    default:
      return "property";
  }
}

// A scalar parameter, or a list of scalars when `list` is allowed.
Result<engine::ParameterValue> ReadParameter(const json::Value& value, bool list) {
  engine::ParameterValue parameter;
  using Kind = engine::ParameterValue::Kind;
  switch (value.kind()) {
    case json::Kind::Null:
      return parameter;
    case json::Kind::Bool:
      parameter.Type = Kind::Boolean;
      parameter.Boolean = *value.GetBool();
      return parameter;
    case json::Kind::Number:
      // The integer reading is tried first, so 42 stays an exact 64-bit integer, while 2.5 goes on
      // to GetDouble. The other order would pass 9007199254740993 through a double, which cannot
      // hold that value.
      if (auto integer = value.GetInt64()) {
        parameter.Type = Kind::Integer;
        parameter.Integer = *integer;
      } else {
        auto number = value.GetDouble();
        if (!number) return Fail(number.error());
        if (!std::isfinite(*number)) return Fail("A number parameter must be finite");
        parameter.Type = Kind::Double;
        parameter.Double = *number;
      }
      return parameter;
    case json::Kind::String:
      return engine::StringParameter(std::string(*value.GetString()));
    case json::Kind::Array:
      // The recursive call passes false: [1,2] is read as a list, while the inner array of [[1]]
      // breaks out here to the error after the switch and fails the whole parameter. Recursion
      // never goes deeper than one level.
      if (!list) break;
      parameter.Type = Kind::List;
      if (auto status = value.ForEachElement([&](const json::Value& element) -> Status {
            auto item = ReadParameter(element, false);
            if (!item) return Fail(item.error());
            parameter.List.push_back(std::move(*item));
            return {};
          });
          !status) {
        return Fail(status.error());
      }
      return parameter;
    case json::Kind::Object:
      break;
  }
  return Fail(Sprintf("A parameter must be a string, a number, a boolean, null or a list of those, not %s",
                      std::string(json::KindName(value.kind())).c_str()));
}

Result<engine::Parameters> ReadParameters(std::string_view body) {
  engine::Parameters parameters;
  auto document = json::Document::ParseFirstValue(body);
  if (!document) return Fail(document.error());
  auto status = json::ReadMember(document->Root(), "params", [&](const json::Value& object) -> Status {
    if (object.kind() != json::Kind::Object) return Fail(object.TypeError(json::Kind::Object, "params"));
    return object.ForEachMember([&](std::string_view name, const json::Value& value) -> Status {
      auto parameter = ReadParameter(value, true);
      // Sprintf turns "%%v" into "%v", which Wrap then fills with the cause: for a parameter named
      // host the text begins "Invalid parameter host: ".
      if (!parameter)
        return Fail(Wrap(Sprintf("Invalid parameter %s: %%v", std::string(name).c_str()), parameter.error()));
      parameters[std::string(name)] = std::move(*parameter);
      return {};
    });
  });
  if (!status) return Fail(status.error());
  return parameters;
}

// The optional "as_of" member: the moment the query reads the graph at.
Result<std::optional<std::string>> ReadAsOf(std::string_view body) {
  // Three outcomes leave here: an error, an empty optional for null, or the text as sent. Whether
  // the text is a valid moment is settled later, by ParseMoment in postQuery.
  std::optional<std::string> asOf;
  auto document = json::Document::ParseFirstValue(body);
  if (!document) return Fail(document.error());
  auto status = json::ReadMember(document->Root(), "as_of", [&](const json::Value& value) -> Status {
    if (value.kind() == json::Kind::Null) return {};
    if (value.kind() != json::Kind::String) return Fail(value.TypeError(json::Kind::String, "as_of"));
    asOf = std::string(*value.GetString());
    return {};
  });
  if (!status) return Fail(status.error());
  return asOf;
}

void WriteValue(JsonWriter& json, const model::RowValue& value, model::ExpressionType type) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    // A list column holds the JSON array the database built, a value column a stored JSON value.
    if (type == model::ExpressionType::ListExprType || type == model::ExpressionType::ValueExprType ||
        type == model::ExpressionType::PathExprType) {
      // Raw inserts the text unescaped, so it must already be complete JSON: ["a"] in a list
      // column becomes an array, while the same text in a property column goes through String and
      // becomes a quoted string. Broken JSON in one cell would break the whole answer.
      json.Raw(*text);
    } else {
      json.String(*text);
    }
  } else if (const auto* asset = std::get_if<model::AssetWithID>(&value)) {
    asset->EncodeJSON(json);
  } else if (const auto* relation = std::get_if<model::RelationWithID>(&value)) {
    relation->EncodeJSON(json);
  } else {
    // Whatever else the variant holds becomes null, so the cell keeps its place and the row stays
    // aligned with "columns".
    json.Null();
  }
}

}  // namespace

Handler postQuery(model::GraphDB& graphDB, model::Historizer& historizer, std::chrono::milliseconds limit,
                  QueryMetrics* metrics, int64_t maxHops) {
  // The lambda keeps references to graphDB and historizer and the bare metrics pointer, so these
  // must outlive the handler; limit and maxHops are copied.
  return [&graphDB, &historizer, limit, metrics, maxHops](const httplib::Request& request, const std::string& body,
                                          httplib::Response& response) {
    // The members q, params and as_of are each read from the body and checked before the deadline
    // starts and before count exists, so a request refused up to there is not recorded in the
    // metrics.
    auto text = json::DecodeStringMember(body, "q");
    if (!text) {
      replyWithError(response, text.error().As(ErrorKind::InvalidRequest));
      return;
    }
    if (text->empty()) {
      PrintLine("Empty query parameter");
      writeBody(response, 400, "Empty query parameter");
      return;
    }

    auto parameters = ReadParameters(body);
    if (!parameters) {
      replyWithError(response, Wrap("Invalid query parameters: %v", parameters.error()).As(ErrorKind::InvalidRequest));
      return;
    }

    auto asOf = ReadAsOf(body);
    if (!asOf) {
      replyWithError(response, asOf.error().As(ErrorKind::InvalidRequest));
      return;
    }
    model::Caller caller = CurrentCaller(request);
    if (*asOf) {
      auto moment = model::ParseMoment(**asOf);
      if (!moment) {
        replyWithError(response, moment.error());
        return;
      }
      caller.AsOf = *moment;
    }

    // The deadline belongs to the query, not to the request, and lasts until the answer is written.
    Context context = Context::WithTimeout(limit);
    // Locals are destroyed in reverse order: the JSON and the result first, then count, then
    // release, which cancels the context while it is still alive. Keep release declared after
    // context.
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
        // The status is read at destruction, so each way out must have set it by then. The time
        // runs from the construction of count and includes turning the rows into JSON. A null
        // metrics switches the recording off.
        if (metrics) metrics->Record(response.status == 200, std::chrono::steady_clock::now() - start);
      }
    } count{metrics, response};

    engine::Querier querier(graphDB, historizer);
    querier.MaxHops = maxHops;
    auto result = querier.Query(context, *text, *parameters, caller);
    if (!result) {
      replyWithError(response, result.error());
      return;
    }
    PrintOut(engine::FoundResultsLine(result->Statistics));
    auto& cursor = *result->Cursor;

    JsonWriter json;
    json.BeginObject().Key("items").BeginArray();
    while (cursor.HasMore()) {
      model::Row row;
      // Nothing has gone into the response yet, so a failure at the tenth row drops the JSON built
      // so far and the client gets an error status instead of a truncated list.
      if (auto read = cursor.Read(Context::Background(), &row); !read) {
        (void)cursor.Close();
        replyWithError(response, read.error());
        return;
      }
      json.BeginArray();
      for (size_t i = 0; i < row.size(); ++i) {
        // Cells beyond the end of Projections count as plain properties, so their text is quoted
        // rather than inserted raw.
        WriteValue(json, row[i],
                   i < result->Projections.size() ? result->Projections[i].ExpressionType
                                                  : model::ExpressionType::PropertyExprType);
      }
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
    // Integer division drops the fraction: 2,999,999 ns gives 2, and anything below a millisecond
    // gives 0. The figure is the engine's own Execution, not the clock in count.
    auto executionMs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(result->Statistics.Execution).count() / 1000000;
    json.Key("execution_time_ms").Int(executionMs);
    // Echoes the text the client sent, not the parsed moment; without as_of, or with null, the
    // member is left out.
    if (*asOf) json.Field("as_of", **asOf);
    json.EndObject();
    writeBody(response, 200, json.Take() + "\n");
    (void)cursor.Close();
  };
}

}  // namespace lorvex::server
