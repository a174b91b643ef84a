// The one SQL writer of bound expressions: recursive over the tree, parenthesising an operand
// only where SQL would read it otherwise (and where the query wrote parentheses). Parameters
// become placeholders; column references go through a derived table's names when given one.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/binder.h"
#include "engine/parameters.h"

namespace lorvex::engine {

// Columns referenced through a derived table: each qualified column of the inner SELECTs gets one
// outer name (c0, c1, ...) in order of first use.
class DerivedColumns {
 public:
  std::string Reference(const std::string& qualifiedColumn);
  // The inner select list, "a0.value AS c0, ..."; "1" when no column is referenced.
  std::string InnerSelectList() const;

 private:
  std::vector<std::string> columns_;
  std::unordered_map<std::string, size_t> names_;
};

// The placeholders of one statement. Each is written as "?" and its number while the statement
// is assembled, since alternatives repeat conditions; Finish numbers them in statement order.
class Placeholders {
 public:
  std::string Add(ArgumentSource source);
  // The statement with plain placeholders, and their sources in the order they occur.
  std::string Finish(const std::string& statement, std::vector<ArgumentSource>& ordered) const;

 private:
  std::vector<ArgumentSource> sources_;
};

// The columns of one stored property's read (a join of property_values): its kind and its typed
// values, each NULL unless the property is of that kind; json is NULL when it is absent.
struct StoredColumns {
  std::string kind, text, number, integer, boolean, json;
};

class SQLWriter {
 public:
  SQLWriter(const BoundQuery& query, Placeholders& placeholders, DerivedColumns* derived = nullptr)
      : query_(query), placeholders_(placeholders), derived_(derived) {}

  // A RETURN item: a variable alone stands for all its columns.
  std::string Item(const BoundExpr& expression);
  // A condition or any other expression; `disjunction` tells whether it is an OR or XOR at its
  // top level, which needs parentheses once joined with other conditions.
  std::string Expression(const BoundExpr& expression, bool* disjunction = nullptr);
  // A WHERE clause: where a null and a false are the same, the index-friendly forms are written.
  std::string Condition(const BoundExpr& expression, bool* disjunction);
  // A key of a property map, as a condition.
  std::string Equality(const PropertyEquality& equality);
  // The terms an ORDER BY of the expression sorts by, before any nulls term and direction.
  std::vector<std::string> SortKeys(const BoundExpr& expression);
  // What a GROUP BY of a RETURN item (written as `item`) groups by: a node or relation by its id.
  std::string GroupKey(const BoundExpr& expression, const std::string& item);
  // alias.column of a node or relation variable.
  std::string Column(int variable, const std::string& column);
  // A built-in column of the node or relation of this slot, first and last seen as text.
  static std::string ColumnSQL(bool node, int slot, const std::string& column, bool seenAsText = true);
  // The alias of a node (a<slot>) or relation (r<slot>).
  static std::string Alias(bool node, int slot);
  // The alias of a stored property's read (p<read>), and the join that reads it.
  static std::string ReadAlias(int read);
  static std::string ReadJoin(const PropertyRead& read, int index);
  StoredColumns Stored(const BoundExpr& read);
  std::string Parameter(ArgumentSource source) { return placeholders_.Add(std::move(source)); }
  // The JSON text of a value, SQL NULL for a null (sql_functions.cpp).
  std::string JsonOf(const BoundExpr& expression);
  // A condition's pattern as an EXISTS subquery (pattern_writer.cpp).
  std::string PatternExists(const BoundPattern& pattern);
  // A Value variable (passed on from the previous part), as against a node or relation.
  bool IsValue(const BoundExpr& expression) const;

 private:
  struct Fragment {
    std::string text;
    int precedence = 0;
  };
  Fragment Write(const BoundExpr& expression);
  Fragment WriteBare(const BoundExpr& expression);
  // A stored property as the typed column the place wants (Boolean, a number or String), any
  // other expression as it is.
  Fragment WriteAs(const BoundExpr& expression, ValueType want);
  std::string Operand(const BoundExpr& expression, int above, ValueType want = ValueType::Any);
  std::string Call(const BoundExpr& expression);
  std::string Ref(std::string sql) { return derived_ ? derived_->Reference(sql) : sql; }
  std::string Compare(const BoundExpr& left, cypher::CompareOp op, const BoundExpr& right, bool filter);
  std::string StoredEqual(const StoredColumns& stored, const BoundExpr& value);
  std::string StoredOrder(const StoredColumns& stored, cypher::CompareOp op, const BoundExpr& value);
  std::string StoredIn(const BoundExpr& expression, bool filter);
  std::string StoredMinMax(const BoundExpr& expression, bool max);
  std::string PropertiesObject(const BoundExpr& variable);
  std::string PropertyNames(const BoundExpr& variable);
  // sql_functions.cpp: the functions written by name, lists, maps, CASE, list expressions,
  // temporal fields and arithmetic, and the operands of comparisons with these.
  std::string Written(const BoundExpr& call);
  std::string ListValue(const BoundExpr& list);
  std::string ListJson(const BoundExpr& list);
  std::string MapValue(const BoundExpr& map);
  std::string CaseValue(const BoundExpr& expression);
  std::string ListExpression(const BoundExpr& expression);
  std::string Field(const BoundExpr& field);
  std::string TemporalArithmetic(const BoundExpr& binary);
  std::string Regex(const BoundExpr& match);
  std::string Compared(const std::vector<BoundExpr>& operands, size_t i);
  std::string EndNodeItem(const BoundExpr& call);
  std::string JsonScalar(const std::string& json, ValueType want);
  // Paths (paths.cpp): a path variable's JSON object or its parts, a walk's list of relations.
  enum class PathPart { Whole, Nodes, Relations, Length };
  std::string PathValue(int variable, PathPart part);
  std::string PathPieces(const BoundPath& path, bool nodes);

  const BoundQuery& query_;
  Placeholders& placeholders_;
  DerivedColumns* derived_;
  bool filter_ = false;  // writing where a null and a false are the same
};

}  // namespace lorvex::engine
