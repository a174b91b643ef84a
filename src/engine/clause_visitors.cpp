/*
 * Classifies RETURN items, translates WHERE conditions and reads the LIMIT and SKIP counts, in
 * visitors that an expression parser drives through callbacks. The callbacks only leave facts in
 * members, and the entry methods turn these into public results once the walk has succeeded. WHERE
 * walks its expression twice, first here to list variables and refuse aggregates, then in
 * ExpressionBuilder for the SQL. Counters, flags and lists are not reset when a parse starts, so a
 * visitor object serves one expression.
 */
#include "engine/clause_visitors.h"

#include "common/strings.h"
#include "engine/expression_builder.h"
#include "engine/try.h"

namespace lorvex::engine {

using namespace lorvex::cypher;

// Projection

Status ProjectionVisitor::ParseExpression(const QueryExpression& expression) {
  auto parser = NewExpressionParser(*this);
  LORVEX_TRY(parser.ParseExpression(expression));
  // The exit callback leaves the type of the last operand walked. In n + m that is the node type
  // of m, but topLevelOperands is 2, so the item is put back to a property.
  if (topLevelOperands != 1 || topLevelSigned || !topLevelBareVariable) {
    ExpressionType = ExpressionType::PropertyExprType;
  }
  if (topLevelOperands == 1 && !topLevelSigned &&
      (topLevelFunction == "COLLECT" || topLevelFunction == "LABELS")) {
    ExpressionType = ExpressionType::ListExprType;
  }
  return {};
}

Status ProjectionVisitor::OnEnterFunctionInvocation(const std::string& name) {
  if (!IsKnownFunction(name)) return Fail(Sprintf("Function %s is not supported", name.c_str()));
  if (IsAggregateFunction(name)) Aggregation = true;
  // Recorded before nesting grows, so TOLOWER(TYPE(r)) keeps the outer name.
  if (nesting == 0) topLevelFunction = name;
  funcInvoc = true;
  ++nesting;
  return {};
}

Status ProjectionVisitor::OnExitFunctionInvocation(const std::string&) {
  --nesting;
  return {};
}

Status ProjectionVisitor::OnEnterParenthesizedExpression() {
  ++nesting;
  return {};
}

Status ProjectionVisitor::OnExitParenthesizedExpression() {
  --nesting;
  return {};
}

Status ProjectionVisitor::OnEnterNotExpression(bool isNot) {
  if (isNot && nesting == 0) topLevelSigned = true;
  return {};
}

Status ProjectionVisitor::OnEnterStringListNullOperatorExpression(
    const QueryStringListNullOperatorExpression& expression) {
  if ((expression.IsNull || expression.In) && nesting == 0) topLevelSigned = true;
  return {};
}

Status ProjectionVisitor::OnEnterInList() {
  ++nesting;
  return {};
}

Status ProjectionVisitor::OnExitInList() {
  --nesting;
  return {};
}

Status ProjectionVisitor::OnEnterUnaryExpression() {
  if (nesting == 0) topLevelSigned = true;
  return {};
}

Status ProjectionVisitor::OnEnterPropertyOrLabelsExpression(
    const QueryPropertyOrLabelsExpression& expression) {
  // Arguments and list items are walked with nesting above 0, so COLLECT(n.value) counts as one
  // operand, not two.
  if (nesting == 0) {
    ++topLevelOperands;
    topLevelBareVariable = expression.Atom.Variable && expression.PropertyKeys.empty();
  }
  return {};
}

Status ProjectionVisitor::OnVariable(const std::string& name) {
  auto entry = QueryGraph->FindVariable(name);
  if (!entry) return Fail(entry.error());
  etype =
      entry->Type == VariableType::NodeVariable ? ExpressionType::NodeExprType : ExpressionType::EdgeExprType;
  TypeAndIndex = *entry;
  return {};
}

Status ProjectionVisitor::OnVariablePropertiesPath(const std::vector<std::string>& path) {
  properties = path;
  return {};
}

Status ProjectionVisitor::OnExitPropertyOrLabelsExpression(
    const QueryPropertyOrLabelsExpression& expression) {
  // funcInvoc is still set when the argument of a call exits, so the n in COUNT(n) yields a
  // property; the exit of the call itself then clears the flag.
  ExpressionType = !properties.empty() || funcInvoc ? ExpressionType::PropertyExprType : etype;
  properties.clear();
  if (expression.Atom.FunctionInvocation) funcInvoc = false;
  return {};
}

// WHERE

Result<std::string> QueryWhereVisitor::ParseExpression(const QueryExpression& expression,
                                                       const QueryGraph& queryGraph) {
  auto parser = NewExpressionParser(*this);
  LORVEX_TRY(parser.ParseExpression(expression));
  ExpressionBuilder builder(queryGraph);
  auto sql = builder.Build(expression);
  if (!sql) return sql;
  // OR and XOR bind looser than AND, so SQL with this flag set needs parentheses before AND can
  // stand beside it.
  TopLevelDisjunction = builder.TopLevelDisjunction();
  return sql;
}

Status QueryWhereVisitor::OnEnterFunctionInvocation(const std::string& name) {
  if (IsAggregateFunction(name)) {
    return Fail(Sprintf("Aggregate function %s is not supported in WHERE", name.c_str()));
  }
  return {};
}

Status QueryWhereVisitor::OnVariable(const std::string& name) {
  Variables.push_back(name);
  return {};
}

// LIMIT and SKIP

Error IntegerLiteralClauseVisitor::invalid() const {
  return Error(Sprintf("%s must be a non-negative integer literal", clause));
}

Status IntegerLiteralClauseVisitor::parse(const QueryExpression& expression) {
  auto parser = NewExpressionParser(*this);
  LORVEX_TRY(parser.ParseExpression(expression));
  // An expression that reports no operand would pass the callbacks, so the count is checked once
  // more after the walk.
  if (operands != 1) return Fail(invalid());
  return {};
}

Status IntegerLiteralClauseVisitor::OnEnterNotExpression(bool isNot) {
  if (isNot) return Fail(invalid());
  return {};
}

Status IntegerLiteralClauseVisitor::OnEnterUnaryExpression() { return Fail(invalid()); }

Status IntegerLiteralClauseVisitor::OnEnterPropertyOrLabelsExpression(
    const QueryPropertyOrLabelsExpression& expression) {
  const QueryAtom& atom = expression.Atom;
  // The count goes up before the test, so 1 + 2 fails at its second operand. A variable, a
  // parameter, a string or a call fails at once, as its atom holds no integer literal.
  if (++operands > 1 || !expression.PropertyKeys.empty() || !atom.Literal || !atom.Literal->Integer) {
    return Fail(invalid());
  }
  return {};
}

Status IntegerLiteralClauseVisitor::OnIntegerLiteral(int64_t literal) {
  if (literal < 0) return Fail(invalid());
  value = literal;
  return {};
}

Status QueryLimitVisitor::ParseExpression(const QueryExpression& expression) {
  LORVEX_TRY(parse(expression));
  Limit = value;
  return {};
}

Status QuerySkipVisitor::ParseExpression(const QueryExpression& expression) {
  LORVEX_TRY(parse(expression));
  Skip = value;
  return {};
}

}  // namespace lorvex::engine
