// What crosses the connection layer: statement arguments, column values, the outcome of a
// statement and the errors of the server.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/error.h"

namespace lorvex::store {

// Server error numbers the store and its callers look at.
inline constexpr int kErrorBadTable = 1051;        // DROP TABLE of a missing table
inline constexpr int kErrorBadField = 1054;        // a column the table does not have
inline constexpr int kErrorDuplicateEntry = 1062;  // duplicate value of a unique key
inline constexpr int kErrorNoSuchTable = 1146;     // a statement on a table that does not exist

// A statement argument: NULL, a text, a 64-bit integer or a double.
using Param = std::variant<std::nullptr_t, std::string, int64_t, double>;
using Params = std::vector<Param>;

// A column value as the server sent it in text form; empty for SQL NULL.
using Value = std::optional<std::string>;
using Values = std::vector<Value>;
using RowCallback = std::function<Status(const Values& row)>;

// A column value read as a 64-bit integer (ids, counts).
Result<int64_t> ParseInt64(const Value& value);
// A column value read as text; NULL is refused.
Result<std::string> Text(const Value& value);

// "Error %d: %s" with the number kept in Code().
Error ServerError(unsigned number, std::string_view message);

struct ExecResult {
  uint64_t AffectedRows = 0;
  uint64_t LastInsertId = 0;
};

}  // namespace lorvex::store
