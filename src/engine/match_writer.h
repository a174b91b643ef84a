// The FROM and WHERE of the reading clauses of one query part: its nodes, relations and walks
// joined, OPTIONAL MATCH as LEFT JOINs, the stored properties it reads, and its conditions.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "engine/and_or_expression.h"
#include "engine/binder.h"
#include "engine/sql_writer.h"

namespace lorvex::engine {

// The tables of one variant of the graph, with their joins, and its WHERE conditions.
struct Branch {
  std::string from;
  AndOrExpression where;
};

// The type column of `alias` is one of the labels (none: no condition). A label or type outside
// ASCII names no stored type (the column holds ASCII only): the condition is false rather than
// a comparison the database refuses.
AndOrExpression TypeConditions(const std::string& alias, const std::vector<std::string>& labels);
// The same on any column that holds a type (a relation row's from_type or to_type).
AndOrExpression TypeConditionsOn(const std::string& column, const std::vector<std::string>& labels);

// An UNWIND's table: the alias and the column of its element.
inline constexpr const char* kUnwindAlias = "u";
inline constexpr const char* kUnwindElement = "e";

// The list an UNWIND takes, as JSON text.
std::string UnwindList(const BoundExpr& list, SQLWriter& writer);

// The tables and conditions of the part; `walks` as WalkTables gave them. A part whose
// conditions hold more than `maxConditions` in one alternative is refused.
Result<Branch> WriteMatch(const BoundQuery& query, SQLWriter& writer, const std::vector<VariableLengthRelation>& walks,
                          size_t maxConditions);

}  // namespace lorvex::engine
