// Running a translated query and reading its rows by the projections.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>

#include "common/json_reader.h"
#include "common/strings.h"
#include "model/history.h"
#include "store/internal/cursor.h"
#include "store/mariadb.h"

namespace lorvex::store {

namespace {

// Columns a projection takes from the row.
Result<size_t> ColumnsOf(model::ExpressionType type) {
  switch (type) {
    case model::ExpressionType::NodeExprType:
      return 6;
    case model::ExpressionType::EdgeExprType:
      return 7;
    case model::ExpressionType::PropertyExprType:
    case model::ExpressionType::ListExprType:
    case model::ExpressionType::ValueExprType:
    case model::ExpressionType::PathExprType:
      return 1;
  }
  return Fail(Sprintf("Unknown projection type %lld", static_cast<long long>(type)));
}

// The default text form of a column value inside an asset or a relation.
std::string TextOf(const model::RowValue& value) {
  if (auto* text = std::get_if<std::string>(&value)) return *text;
  return "";
}

std::optional<std::string> OptionalTextOf(const model::RowValue& value) {
  if (auto* text = std::get_if<std::string>(&value)) return *text;
  return std::nullopt;
}

// The server cuts a GROUP_CONCAT at group_concat_max_len; a cut value must not pass for JSON.
Status CheckJSON(const model::RowValue& value, const char* what) {
  if (const auto* text = std::get_if<std::string>(&value); text && !json::Document::Parse(*text)) {
    return Fail(
        Sprintf("Unable to read row: %s is not valid JSON; it may be longer than the database's "
                "group_concat_max_len",
                what));
  }
  return {};
}

// A statement's arguments as the connection binds them.
Params ParamsOf(const std::vector<model::SQLArgument>& arguments) {
  Params params;
  params.reserve(arguments.size());
  for (const auto& argument : arguments) {
    if (const auto* flag = std::get_if<bool>(&argument)) {
      params.emplace_back(static_cast<int64_t>(*flag ? 1 : 0));
    } else if (const auto* integer = std::get_if<int64_t>(&argument)) {
      params.emplace_back(*integer);
    } else if (const auto* number = std::get_if<double>(&argument)) {
      params.emplace_back(*number);
    } else if (const auto* text = std::get_if<std::string>(&argument)) {
      params.emplace_back(*text);
    } else {
      params.emplace_back(nullptr);
    }
  }
  return params;
}

}  // namespace

Result<model::GraphQueryResult> MariaDB::Query(const Context& context,
                                               const model::SQLTranslation& translation) {
  const bool prepared = !translation.Arguments.empty();
  std::string statement = translation.Query;
  // The moment is the store's own text, never the client's: FROM_UNIXTIME of digits.
  const std::string asOf =
      translation.AsOf ? "system_versioning_asof=FROM_UNIXTIME(" + model::EpochLiteral(*translation.AsOf) + ")" : "";
  if (auto remaining = context.Remaining()) {
    // The server's own limit, a little after the client's, stops statements the client lost track of.
    double seconds = std::chrono::duration<double>(*remaining).count() + 5.0;
    // A prepared statement is kept per text: whole seconds keep its text the same from query to query.
    statement = (prepared ? Sprintf("SET STATEMENT max_statement_time=%.0f", std::ceil(seconds))
                          : Sprintf("SET STATEMENT max_statement_time=%f", seconds)) +
                (asOf.empty() ? "" : ", " + asOf) + " FOR " + translation.Query;
  } else if (!asOf.empty()) {
    statement = "SET STATEMENT " + asOf + " FOR " + translation.Query;
  }
  Told().QuerySent(statement);

  model::GraphQueryResult result;
  if (prepared) {
    // The values travel apart from the text, whatever the server's sql_mode.
    ASSIGN_OR_RETURN(auto rows, db.Query(context, statement, ParamsOf(translation.Arguments)));
    result.Cursor = std::make_unique<MariaDBCursor>(std::move(rows), context, translation.ProjectionTypes);
  } else {
    ASSIGN_OR_RETURN(auto rows, db.Stream(context, statement));
    result.Cursor = std::make_unique<MariaDBCursor>(std::move(rows), context, translation.ProjectionTypes);
  }
  result.Projections = translation.ProjectionTypes;
  return result;
}

bool MariaDBCursor::HasMore() {
  onRow = false;
  if (failed) return false;  // nothing follows a failure
  if (!rows) {
    if (queryContext.Done() || nextRow >= readRows.size()) return false;
    current = std::move(readRows[nextRow++]);
    onRow = true;
    return true;
  }
  auto next = rows->Next(queryContext);
  if (next) {
    onRow = *next;
    return onRow;
  }
  // The query's context ended: the rows are gone, which is not the reader's failure.
  if (queryContext.Done()) return false;
  // Anything else (a statement stopped by the server, a lost connection) must not pass for the
  // end of the rows: the next Read reports it.
  pending = next.error();
  failed = true;
  return true;
}

Status MariaDBCursor::Read(const Context&, model::Row* destination) {
  if (pending) {
    Error error = std::move(*pending);
    pending.reset();
    return Fail(std::move(error));
  }
  if (!onRow) return Fail("No current row: HasMore must return true before Read");
  const Values& values = rows ? rows->Row() : current;
  if (!destination) return Fail("Output parameter should be a pointer");

  size_t needed = 0;
  for (const auto& projection : Projections) {
    auto columns = ColumnsOf(projection.ExpressionType);
    if (!columns) return Fail(columns.error());
    needed += *columns;
  }
  if (needed > values.size()) {
    return Fail(Sprintf("Unable to read row: %zu projections need %zu columns but the row has %zu",
                        Projections.size(), needed, values.size()));
  }

  std::deque<model::RowValue> queue;
  for (const auto& value : values) {
    if (value) {
      queue.emplace_back(*value);
    } else {
      queue.emplace_back(std::monostate{});
    }
  }
  auto take = [&] {
    model::RowValue front = std::move(queue.front());
    queue.pop_front();
    return front;
  };

  model::Row row;
  row.reserve(Projections.size());
  for (const auto& projection : Projections) {
    switch (projection.ExpressionType) {
      case model::ExpressionType::NodeExprType: {
        // A node that OPTIONAL MATCH did not find has null columns: it is null itself.
        if (std::holds_alternative<std::monostate>(queue.front())) {
          for (int i = 0; i < 6; ++i) take();
          row.emplace_back(std::monostate{});
          break;
        }
        model::AssetWithID asset;
        asset.ID = TextOf(take());
        asset.Asset.Key = TextOf(take());
        asset.Asset.Type = TextOf(take());
        model::RowValue properties = take();
        RETURN_IF_ERROR(CheckJSON(properties, "the properties of an asset"));
        if (auto text = OptionalTextOf(properties)) asset.Properties = std::move(*text);
        asset.FirstSeen = OptionalTextOf(take());
        asset.LastSeen = OptionalTextOf(take());
        row.emplace_back(std::move(asset));
        break;
      }
      case model::ExpressionType::EdgeExprType: {
        if (std::holds_alternative<std::monostate>(queue.front())) {
          for (int i = 0; i < 7; ++i) take();
          row.emplace_back(std::monostate{});
          break;
        }
        model::RelationWithID relation;
        relation.ID = TextOf(take());
        relation.From = TextOf(take());
        relation.To = TextOf(take());
        relation.Type = TextOf(take());
        if (auto text = OptionalTextOf(take())) relation.Properties = std::move(*text);
        relation.FirstSeen = OptionalTextOf(take());
        relation.LastSeen = OptionalTextOf(take());
        row.emplace_back(std::move(relation));
        break;
      }
      case model::ExpressionType::PropertyExprType:
        row.push_back(take());
        break;
      case model::ExpressionType::ListExprType:
      case model::ExpressionType::ValueExprType:
      case model::ExpressionType::PathExprType: {
        model::RowValue value = take();
        const model::ExpressionType type = projection.ExpressionType;
        RETURN_IF_ERROR(CheckJSON(value, type == model::ExpressionType::ListExprType   ? "a list"
                                         : type == model::ExpressionType::PathExprType ? "a path"
                                                                                       : "a value"));
        row.push_back(std::move(value));
        break;
      }
    }
  }
  *destination = std::move(row);
  return {};
}

Status MariaDBCursor::Close() {
  onRow = false;
  readRows.clear();
  return rows ? rows->Close() : Status{};
}

}  // namespace lorvex::store
