// The expression walker: reports every level, operator, literal, variable and property path of a
// query-model expression, depth first and in a fixed order, to an ExpressionVisitor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "cypher/query_model.h"

namespace lorvex::engine {

// The 38 callbacks, in slot order. The order in which the walker calls them is the contract the
// visitors rely on: a comparison operator comes before its right operand, an arithmetic operator
// after its right operand, a property path before the variable it belongs to.
class ExpressionVisitor {
 public:
  virtual ~ExpressionVisitor() = default;

  virtual Status OnAddOrSubtractOperator(cypher::AddOrSubtractOperator op) = 0;
  virtual Status OnBooleanLiteral(bool value) = 0;
  virtual Status OnComparisonOperator(cypher::ComparisonOperator op) = 0;
  virtual Status OnDoubleLiteral(double value) = 0;
  virtual Status OnEnterAddOrSubtractExpression() = 0;
  virtual Status OnEnterAndExpression() = 0;
  virtual Status OnEnterComparisonExpression() = 0;
  virtual Status OnEnterExpression() = 0;
  virtual Status OnEnterFunctionInvocation(const std::string& name) = 0;
  virtual Status OnEnterMultipleDivideModuloExpression() = 0;
  virtual Status OnEnterNotExpression(bool isNot) = 0;
  virtual Status OnEnterOrExpression() = 0;
  virtual Status OnEnterParenthesizedExpression() = 0;
  virtual Status OnEnterPowerOfExpression() = 0;
  virtual Status OnEnterPropertyOrLabelsExpression(
      const cypher::QueryPropertyOrLabelsExpression& expression) = 0;
  virtual Status OnEnterStringListNullOperatorExpression(
      const cypher::QueryStringListNullOperatorExpression& expression) = 0;
  // Called only around an operand whose sign is negative.
  virtual Status OnEnterUnaryExpression() = 0;
  virtual Status OnEnterXorExpression() = 0;
  virtual Status OnExitAddOrSubtractExpression() = 0;
  virtual Status OnExitAndExpression() = 0;
  virtual Status OnExitComparisonExpression() = 0;
  virtual Status OnExitExpression() = 0;
  virtual Status OnExitFunctionInvocation(const std::string& name) = 0;
  virtual Status OnExitMultipleDivideModuloExpression() = 0;
  virtual Status OnExitNotExpression(bool isNot) = 0;
  virtual Status OnExitOrExpression() = 0;
  virtual Status OnExitParenthesizedExpression() = 0;
  virtual Status OnExitPowerOfExpression() = 0;
  virtual Status OnExitPropertyOrLabelsExpression(
      const cypher::QueryPropertyOrLabelsExpression& expression) = 0;
  virtual Status OnExitStringListNullOperatorExpression(
      const cypher::QueryStringListNullOperatorExpression& expression) = 0;
  virtual Status OnExitUnaryExpression() = 0;
  virtual Status OnExitXorExpression() = 0;
  virtual Status OnIntegerLiteral(int64_t value) = 0;
  virtual Status OnMultiplyDivideModuloOperator(cypher::MultiplyDivideModuloOperator op) = 0;
  virtual Status OnStringLiteral(const std::string& value) = 0;
  virtual Status OnStringOperator(cypher::StringOperator op) = 0;
  virtual Status OnVariable(const std::string& name) = 0;
  virtual Status OnVariablePropertiesPath(const std::vector<std::string>& properties) = 0;

  // The parts added with parameters and IN, which a visitor may leave alone. An IN list comes
  // after its left operand: its items as expressions, or one parameter, between the two calls.
  virtual Status OnParameter(const std::string&) { return {}; }
  virtual Status OnEnterInList() { return {}; }
  virtual Status OnInParameter(const std::string&) { return {}; }
  virtual Status OnExitInList() { return {}; }
};

// Succeeds on every callback and does nothing; concrete visitors override what they need.
class ExpressionVisitorBase : public ExpressionVisitor {
 public:
  Status OnAddOrSubtractOperator(cypher::AddOrSubtractOperator) override { return {}; }
  Status OnBooleanLiteral(bool) override { return {}; }
  Status OnComparisonOperator(cypher::ComparisonOperator) override { return {}; }
  Status OnDoubleLiteral(double) override { return {}; }
  Status OnEnterAddOrSubtractExpression() override { return {}; }
  Status OnEnterAndExpression() override { return {}; }
  Status OnEnterComparisonExpression() override { return {}; }
  Status OnEnterExpression() override { return {}; }
  Status OnEnterFunctionInvocation(const std::string&) override { return {}; }
  Status OnEnterMultipleDivideModuloExpression() override { return {}; }
  Status OnEnterNotExpression(bool) override { return {}; }
  Status OnEnterOrExpression() override { return {}; }
  Status OnEnterParenthesizedExpression() override { return {}; }
  Status OnEnterPowerOfExpression() override { return {}; }
  Status OnEnterPropertyOrLabelsExpression(const cypher::QueryPropertyOrLabelsExpression&) override {
    return {};
  }
  Status OnEnterStringListNullOperatorExpression(
      const cypher::QueryStringListNullOperatorExpression&) override {
    return {};
  }
  Status OnEnterUnaryExpression() override { return {}; }
  Status OnEnterXorExpression() override { return {}; }
  Status OnExitAddOrSubtractExpression() override { return {}; }
  Status OnExitAndExpression() override { return {}; }
  Status OnExitComparisonExpression() override { return {}; }
  Status OnExitExpression() override { return {}; }
  Status OnExitFunctionInvocation(const std::string&) override { return {}; }
  Status OnExitMultipleDivideModuloExpression() override { return {}; }
  Status OnExitNotExpression(bool) override { return {}; }
  Status OnExitOrExpression() override { return {}; }
  Status OnExitParenthesizedExpression() override { return {}; }
  Status OnExitPowerOfExpression() override { return {}; }
  Status OnExitPropertyOrLabelsExpression(const cypher::QueryPropertyOrLabelsExpression&) override {
    return {};
  }
  Status OnExitStringListNullOperatorExpression(
      const cypher::QueryStringListNullOperatorExpression&) override {
    return {};
  }
  Status OnExitUnaryExpression() override { return {}; }
  Status OnExitXorExpression() override { return {}; }
  Status OnIntegerLiteral(int64_t) override { return {}; }
  Status OnMultiplyDivideModuloOperator(cypher::MultiplyDivideModuloOperator) override { return {}; }
  Status OnStringLiteral(const std::string&) override { return {}; }
  Status OnStringOperator(cypher::StringOperator) override { return {}; }
  Status OnVariable(const std::string&) override { return {}; }
  Status OnVariablePropertiesPath(const std::vector<std::string>&) override { return {}; }
};

// Stateless between walks: nesting lives in the recursion, all results in the visitor.
class ExpressionParser {
 public:
  explicit ExpressionParser(ExpressionVisitor& walked) : visitor(&walked) {}

  Status ParseExpression(const cypher::QueryExpression& expression);
  Status ParseOrExpression(const cypher::QueryOrExpression& expression);
  // Also walks the and-level, which has no operation of its own.
  Status ParseXorExpression(const cypher::QueryXorExpression& expression);
  Status ParseNotExpression(const cypher::QueryNotExpression& expression);
  Status ParseComparisonExpression(const cypher::QueryComparisonExpression& expression);
  Status ParseAddOrSubtractExpression(const cypher::QueryAddOrSubtractExpression& expression);
  Status ParseMultipleDivideModuloExpression(const cypher::QueryMultipleDivideModuloExpression& expression);
  Status ParsePowerOfExpression(const cypher::QueryPowerOfExpression& expression);
  Status ParseUnaryAddOrSubtractExpression(const cypher::QueryUnaryAddOrSubtractExpression& expression);
  Status ParseStringListNullOperatorExpression(
      const cypher::QueryStringListNullOperatorExpression& expression);
  Status ParsePropertyOrLabelsExpression(const cypher::QueryPropertyOrLabelsExpression& expression);

 private:
  Status parseAtom(const cypher::QueryAtom& atom);
  Status parseLiteral(const cypher::QueryLiteral& literal);

  ExpressionVisitor* visitor;
};

inline ExpressionParser NewExpressionParser(ExpressionVisitor& visitor) { return ExpressionParser(visitor); }

// Upper-cases a function name by the Unicode simple case mapping (ASCII when no UTF-8 locale).
std::string UpperCaseFunctionName(const std::string& name);

}  // namespace lorvex::engine
