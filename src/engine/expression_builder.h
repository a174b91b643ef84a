// Turns one query-model expression into a SQL fragment over the aliases of a query graph
// (a0, a1, ... for nodes, r0, r1, ... for relations).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "cypher/query_model.h"
#include "engine/expression_parser.h"
#include "engine/query_graph.h"

namespace lorvex::engine {

// The one way a text from a query becomes a SQL string literal. A backslash and the character
// after it are copied as an escape, a trailing lone backslash is doubled and a single quote gets
// a backslash, so nothing in the text can close the literal early; a NUL is written as its
// escape. Relies on the server reading
// backslash escapes (no NO_BACKSLASH_ESCAPES in sql_mode).
std::string QuoteSQLString(std::string_view text);

// A parameter's text as a SQL string literal: its backslashes are doubled first, so that they
// stand for themselves, and the one quoting function does the rest.
std::string QuoteSQLValue(std::string_view value);

// A double that reads back as the same value.
std::string FormatDouble(double value);

// The column a property of an asset or a relation is stored in; fails for any other name.
Result<std::string> AssetColumn(const std::string& property);
Result<std::string> RelationColumn(const std::string& property);

// The functions a query may call, and those of them that aggregate; names upper-cased.
bool IsKnownFunction(const std::string& name);
bool IsAggregateFunction(const std::string& name);

// A scalar parameter as SQL; fails when it is missing or a list.
Result<std::string> ParameterSQL(const Parameters* parameters, const std::string& name);

// Columns referenced through a derived table: each qualified column of the inner SELECTs gets one
// outer name (c0, c1, ...) in order of first use.
class DerivedColumns {
 public:
  std::string Reference(const std::string& qualifiedColumn);
  // The inner select list, "a0.value AS c0, ..."; "1" when no column is referenced.
  std::string InnerSelectList() const;

 private:
  std::vector<std::string> columns;
  std::unordered_map<std::string, size_t> names;
};

class SQLExpressionVisitor : public ExpressionVisitorBase {
 public:
  // With derivedColumns, column references are written as the outer names of a derived table.
  explicit SQLExpressionVisitor(const QueryGraph& queryGraph, DerivedColumns* derivedColumns = nullptr);

  // The SQL of the last finished expression.
  const std::string& Expression() const { return current.expression; }
  // Whether that expression holds OR or XOR at its top level.
  bool TopLevelDisjunction() const { return current.expressionDisjunctive; }

  Status OnAddOrSubtractOperator(cypher::AddOrSubtractOperator op) override;
  Status OnBooleanLiteral(bool value) override;
  Status OnComparisonOperator(cypher::ComparisonOperator op) override;
  Status OnDoubleLiteral(double value) override;
  Status OnEnterExpression() override;
  Status OnEnterFunctionInvocation(const std::string& name) override;
  Status OnEnterNotExpression(bool isNot) override;
  Status OnEnterParenthesizedExpression() override;
  Status OnEnterPropertyOrLabelsExpression(
      const cypher::QueryPropertyOrLabelsExpression& expression) override;
  Status OnEnterUnaryExpression() override;
  Status OnExitAddOrSubtractExpression() override;
  Status OnExitAndExpression() override;
  Status OnExitComparisonExpression() override;
  Status OnExitExpression() override;
  Status OnExitFunctionInvocation(const std::string& name) override;
  Status OnExitMultipleDivideModuloExpression() override;
  Status OnExitNotExpression(bool isNot) override;
  Status OnExitOrExpression() override;
  Status OnExitParenthesizedExpression() override;
  Status OnExitPowerOfExpression() override;
  Status OnExitPropertyOrLabelsExpression(const cypher::QueryPropertyOrLabelsExpression& expression) override;
  Status OnExitStringListNullOperatorExpression(
      const cypher::QueryStringListNullOperatorExpression& expression) override;
  Status OnExitUnaryExpression() override;
  Status OnExitXorExpression() override;
  Status OnIntegerLiteral(int64_t value) override;
  Status OnMultiplyDivideModuloOperator(cypher::MultiplyDivideModuloOperator op) override;
  Status OnStringLiteral(const std::string& value) override;
  Status OnStringOperator(cypher::StringOperator op) override;
  Status OnVariable(const std::string& name) override;
  Status OnVariablePropertiesPath(const std::vector<std::string>& properties) override;
  Status OnParameter(const std::string& name) override;
  Status OnEnterInList() override;
  Status OnInParameter(const std::string& name) override;
  Status OnExitInList() override;
  Status OnEnterStringListNullOperatorExpression(
      const cypher::QueryStringListNullOperatorExpression& expression) override;

 private:
  // A finished operand; a LIKE condition is "loose" and gets parentheses once combined, because
  // LIKE binds more loosely in SQL than the arithmetic and comparisons around it in Cypher.
  struct Operand {
    std::string text;
    bool loose = false;
  };

  // The slots of one expression in progress; a call or parenthesized expression nested inside an
  // operand works on a fresh set, the enclosing one put aside on the stack.
  struct Slots {
    std::string propertyLabelsExpression;
    std::string stringExpression;
    std::optional<cypher::StringOperator> stringOperator;
    std::vector<Operand> powerOperands;
    std::vector<Operand> multiplyOperands;
    std::vector<cypher::MultiplyDivideModuloOperator> multiplyOperators;
    std::vector<Operand> addOperands;
    std::vector<cypher::AddOrSubtractOperator> addOperators;
    Operand arithmeticExpression;
    std::vector<Operand> comparisonOperands;
    std::vector<cypher::ComparisonOperator> comparisonOperators;
    std::string comparisonExpression;
    std::vector<std::string> notExpressions;
    std::vector<std::string> andExpressions;
    std::vector<std::string> xorExpressions;
    bool xorHadSeveralOperands = false;
    std::string orExpression;
    bool orDisjunctive = false;
    std::string expression;
    bool expressionDisjunctive = false;
    std::vector<std::string> finishedExpressions;  // arguments of the call of this set
    bool distinct = false;                         // the call of this set is f(DISTINCT ...)
    bool star = false;                             // the call of this set is count(*)
    // The text of the last string literal or parameter, escapes as written, for a LIKE pattern.
    std::optional<std::string> likeSource;
    std::optional<std::string> inList;  // "(a, b)", or empty for an empty list
    std::string lastVariable;           // the alias of the last variable met alone, as a0
  };

  std::string column(const std::string& alias, const std::string& name) const;
  void pushSlots();
  void popSlots();
  bool atTopLevel() const { return stack.empty(); }

  const QueryGraph* queryGraph;
  DerivedColumns* derivedColumns;

  std::vector<std::string> propertiesPath;
  std::optional<std::string> variableName;
  std::optional<std::string> stringLiteral;
  std::optional<int64_t> integerLiteral;
  std::optional<double> doubleLiteral;
  std::optional<bool> boolLiteral;
  std::optional<std::string> parameterName;
  bool pendingStar = false;
  std::string parenthesizedExpression;
  std::string functionInvocation;
  bool pendingDistinct = false;

  Slots current;
  std::vector<Slots> stack;

  // A variable alone as the whole expression keeps all its columns; anywhere else it is its id.
  int topLevelOperands = 0;
  bool topLevelSigned = false;
  std::string wholeVariableColumns;
};

class ExpressionBuilder {
 public:
  explicit ExpressionBuilder(const engine::QueryGraph& queryGraph, DerivedColumns* derivedColumns = nullptr)
      : QueryGraph(&queryGraph), visitor(queryGraph, derivedColumns), parser(visitor) {}
  ExpressionBuilder(const ExpressionBuilder&) = delete;
  ExpressionBuilder& operator=(const ExpressionBuilder&) = delete;

  Result<std::string> Build(const cypher::QueryExpression& expression);
  // Whether the last built expression holds OR or XOR at its top level.
  bool TopLevelDisjunction() const { return visitor.TopLevelDisjunction(); }

  const engine::QueryGraph* QueryGraph;

 private:
  SQLExpressionVisitor visitor;
  ExpressionParser parser;
};

inline ExpressionBuilder NewExpressionBuilder(const QueryGraph& queryGraph) {
  return ExpressionBuilder(queryGraph);
}

}  // namespace lorvex::engine
