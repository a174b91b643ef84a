// What a translated query looks like to the store, and what its rows look like to callers.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "common/context.h"
#include "common/error.h"
#include "model/asset.h"

namespace lorvex::model {

// The kind of value a result column carries.
enum class ExpressionType : int64_t {
  NodeExprType = 0,      // an asset: id, value, type, properties, first_seen, last_seen
  EdgeExprType = 1,      // a relation: id, from_id, to_id, type, properties, first_seen, last_seen
  PropertyExprType = 2,  // one column
  ListExprType = 3,      // one column holding a JSON array
  ValueExprType = 4,     // one column holding a JSON value: a stored property in its own type
  PathExprType = 5,      // one column holding a path's JSON object, {"nodes":[...],"relations":[...]}
};

struct Projection {
  std::string Alias;
  model::ExpressionType ExpressionType = ExpressionType::NodeExprType;
  bool operator==(const Projection&) const = default;
};

// A value bound to one placeholder (?) of a statement.
using SQLArgument = std::variant<std::monostate, bool, int64_t, double, std::string>;

struct SQLTranslation {
  std::string Query;
  std::vector<Projection> ProjectionTypes;
  // One per placeholder, in the order they occur; without any, the statement is sent as text.
  std::vector<SQLArgument> Arguments{};
  // Every versioned table is read as it was at this moment (UTC); none reads the graph as it is.
  std::optional<std::chrono::sys_time<std::chrono::microseconds>> AsOf{};
};

// One value of a result row: null, a text, an asset or a relation.
using RowValue = std::variant<std::monostate, std::string, AssetWithID, RelationWithID>;
using Row = std::vector<RowValue>;

class Cursor {
 public:
  virtual ~Cursor() = default;
  virtual Status Close() = 0;
  // Moves to the next row; false at the end or once the query's context has ended.
  virtual bool HasMore() = 0;
  // Replaces *destination with the current row; fails when destination is null.
  virtual Status Read(const Context& context, Row* destination) = 0;
};

struct GraphQueryResult {
  std::unique_ptr<model::Cursor> Cursor;
  std::vector<Projection> Projections;
};

}  // namespace lorvex::model
