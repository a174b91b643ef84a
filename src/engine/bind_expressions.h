// The typing rules of the value expressions: lists, CASE and coalesce, the functions written by
// name, temporal values and their fields. The binder calls them once an expression's operands
// are bound.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "cypher/ast.h"
#include "engine/binder.h"

namespace lorvex::engine {

// The one type of every value (nulls apart): Null for none, Any when they differ.
ValueType CommonType(const std::vector<ValueType>& types);
// The type of a value that is one of these (CASE, coalesce): Float for integers and floats
// together, Json (each written as its JSON text) when they differ otherwise.
ValueType ResultType(const std::vector<ValueType>& types);
// A list's elements of this type are read from a typed column of a JSON table.
bool LocalColumnType(ValueType type);
// Nodes and relations do not go inside lists, maps and CASE.
Status CheckValues(const std::vector<BoundExpr>& values);
// A field of a temporal value (`field.Column` names it): sets its type.
Status TypeField(const BoundExpr& value, BoundExpr& field);
// The type of a function of FunctionForm::Written, from its bound arguments; literal arguments
// that must be read when binding (durations, ranges, datetimes) are read here.
Status TypeFunction(BoundExpr& call, const std::vector<cypher::Expr>& written);
// A datetime or date plus or minus a duration: its type.
Status TypeTemporalArithmetic(BoundExpr& binary);
// An answer in its own JSON type rather than as text.
bool AnswersTyped(const BoundExpr& expression);

// An ISO 8601 duration, P[nY][nM][nW][nD][T[nH][nM][nS]]: months, days and microseconds.
struct Duration {
  int64_t Months = 0, Days = 0, Micros = 0;
};
Result<Duration> ParseDuration(const std::string& text);
// The ISO text of a duration, weeks as days: P1Y2M10DT1H0.5S, PT0S when zero.
std::string DurationText(const Duration& duration);
// An ISO datetime (a date alone is midnight; Z, an offset or none for UTC) as UTC
// "YYYY-MM-DD HH:MM:SS.mmm".
Result<std::string> ParseDateTime(const std::string& text);

}  // namespace lorvex::engine
