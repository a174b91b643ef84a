// The texts that reach the SQL from a query: quoted literals, numbers, LIKE patterns, labels
// and the stored columns that property names stand for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "cypher/ast.h"
#include "model/query_result.h"

namespace lorvex::engine {

// The one way a text from a query becomes a SQL string literal. A backslash and the character
// after it are copied as an escape, a trailing lone backslash is doubled and a single quote gets
// a backslash, so nothing in the text can close the literal early; a NUL is written as its
// escape. Relies on the session reading backslash escapes, which the store sets up.
std::string QuoteSQLString(std::string_view text);

// A value's text as a SQL string literal: its backslashes are doubled first, so that they
// stand for themselves, and the one quoting function does the rest.
std::string QuoteSQLValue(std::string_view value);

// A double that reads back as the same value.
std::string FormatDouble(double value);

// The LIKE pattern of a string literal written in the query (escapes as written): the escapes
// stay the server's to read, a backslash standing for itself is doubled once more for LIKE,
// and %, _ match only themselves.
std::string LikePattern(std::string_view literal, cypher::StringOp op);

// The LIKE pattern built on the server from a placeholder's text, escaped the same way.
std::string LikePatternOfPlaceholder(std::string_view placeholder, cypher::StringOp op);

// A label or relation type as stored: a back-quoted name loses its backquotes, and a doubled
// backquote inside stands for one. Anything else is returned as written.
std::string UnescapeLabel(const std::string& label);

// What a property name of a node or a relation reads: a built-in column (first_seen and
// last_seen included), a stored property, or nothing any asset or relation can hold.
struct PropertyTarget {
  enum class Kind { Column, Stored, Absent };
  Kind Of = Kind::Absent;
  std::string Name;  // the column, or the stored property's name; empty when absent
};
PropertyTarget AssetProperty(const std::string& property);
PropertyTarget RelationProperty(const std::string& property);

// Letters, digits and _, not starting with a digit, 1 to 64 characters: the only names that
// reach the SQL, as quoted literals.
bool IsPropertyName(std::string_view name);

// A statement argument as a SQL literal, for the statement the history records.
std::string ArgumentSQL(const model::SQLArgument& argument);

// The statement with each placeholder outside quoted literals replaced by its argument.
std::string InlineArguments(std::string_view sql, const std::vector<model::SQLArgument>& arguments);

}  // namespace lorvex::engine
