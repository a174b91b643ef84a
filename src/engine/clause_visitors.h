// The facts the translator needs about the expressions of a query's clauses: the kind of value of
// each RETURN item, the SQL and variables of each WHERE clause, the numbers of LIMIT and SKIP.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "cypher/query_model.h"
#include "engine/expression_parser.h"
#include "engine/query_graph.h"
#include "model/query_result.h"

namespace lorvex::engine {

using model::ExpressionType;
using model::Projection;

class ProjectionVisitor : public ExpressionVisitorBase {
 public:
  explicit ProjectionVisitor(const engine::QueryGraph& queryGraph) : QueryGraph(&queryGraph) {}

  // Results in ExpressionType and Aggregation.
  Status ParseExpression(const cypher::QueryExpression& expression);

  Status OnEnterFunctionInvocation(const std::string& name) override;
  Status OnExitFunctionInvocation(const std::string& name) override;
  Status OnEnterParenthesizedExpression() override;
  Status OnExitParenthesizedExpression() override;
  Status OnEnterNotExpression(bool isNot) override;
  Status OnEnterUnaryExpression() override;
  Status OnEnterPropertyOrLabelsExpression(
      const cypher::QueryPropertyOrLabelsExpression& expression) override;
  Status OnVariable(const std::string& name) override;
  Status OnVariablePropertiesPath(const std::vector<std::string>& properties) override;
  Status OnExitPropertyOrLabelsExpression(const cypher::QueryPropertyOrLabelsExpression& expression) override;
  Status OnEnterStringListNullOperatorExpression(
      const cypher::QueryStringListNullOperatorExpression& expression) override;
  Status OnEnterInList() override;
  Status OnExitInList() override;

  const engine::QueryGraph* QueryGraph;
  bool Aggregation = false;
  engine::TypeAndIndex TypeAndIndex;
  model::ExpressionType ExpressionType = ExpressionType::NodeExprType;

 private:
  bool funcInvoc = false;
  model::ExpressionType etype = ExpressionType::NodeExprType;
  std::vector<std::string> properties;
  // Only a variable alone is a node or a relation; any other item is one column.
  int nesting = 0;
  int topLevelOperands = 0;
  bool topLevelSigned = false;
  bool topLevelBareVariable = false;
  std::string topLevelFunction;
};

class QueryWhereVisitor : public ExpressionVisitorBase {
 public:
  // The SQL of the condition; fills Variables with every variable met, in walk order.
  Result<std::string> ParseExpression(const cypher::QueryExpression& expression,
                                      const QueryGraph& queryGraph);

  Status OnVariable(const std::string& name) override;
  Status OnEnterFunctionInvocation(const std::string& name) override;

  std::vector<std::string> Variables;
  // The SQL holds OR or XOR at its top level.
  bool TopLevelDisjunction = false;
};

// LIMIT and SKIP take a non-negative integer literal and nothing else.
class IntegerLiteralClauseVisitor : public ExpressionVisitorBase {
 public:
  Status OnEnterNotExpression(bool isNot) override;
  Status OnEnterUnaryExpression() override;
  Status OnEnterPropertyOrLabelsExpression(
      const cypher::QueryPropertyOrLabelsExpression& expression) override;
  Status OnIntegerLiteral(int64_t value) override;

 protected:
  explicit IntegerLiteralClauseVisitor(const char* clauseName) : clause(clauseName) {}
  Status parse(const cypher::QueryExpression& expression);
  int64_t value = 0;

 private:
  Error invalid() const;
  const char* clause;
  int operands = 0;
};

class QueryLimitVisitor : public IntegerLiteralClauseVisitor {
 public:
  QueryLimitVisitor() : IntegerLiteralClauseVisitor("LIMIT") {}
  Status ParseExpression(const cypher::QueryExpression& expression);
  int64_t Limit = 0;
};

class QuerySkipVisitor : public IntegerLiteralClauseVisitor {
 public:
  QuerySkipVisitor() : IntegerLiteralClauseVisitor("SKIP") {}
  Status ParseExpression(const cypher::QueryExpression& expression);
  int64_t Skip = 0;
};

}  // namespace lorvex::engine
