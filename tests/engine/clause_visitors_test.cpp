// Kinds of RETURN items, variables of WHERE clauses, and the numbers of LIMIT and SKIP.
#include "engine/clause_visitors.h"

#include <gtest/gtest.h>

#include "engine_test_helpers.h"

namespace lorvex::engine {
namespace {

using testing::ReturnExpression;
using testing::WhereExpression;

// Runs the visitors of single clauses on expressions taken from Cypher text. graphOf turns a
// pattern into the graph that names are resolved against: it pushes the first node of each path,
// then for each link the next node and after it the relation, because a relation needs the indexes
// of both its ends. The tests give that graph to a visitor together with an expression parsed on
// its own, then read the result from the visitor's fields. LIMIT and SKIP need no graph, as they
// accept nothing but a literal.
QueryGraph graphOf(const std::string& pattern) {
  auto query = cypher::TransformCypher("MATCH " + pattern + " RETURN 1");
  EXPECT_TRUE(query) << pattern;
  auto graph = NewQueryGraph();
  // The expectation above records a failure without leaving the function, so this return keeps a
  // failed parse from being dereferenced.
  if (!query) return graph;
  for (const auto& element : query->QueryMatches[0].PatternElements) {
    int left = graph.PushNode(element)->Index;
    for (const auto& link : element.QueryPatternElementChains) {
      int right = graph.PushNode(link)->Index;
      EXPECT_TRUE(graph.PushRelation(link.RelationshipPattern, left, right));
      left = right;
    }
  }
  return graph;
}

TEST(ProjectionVisitor, KindsAndAggregationOfItems) {
  struct Case {
    std::string item;
    ExpressionType type;
    bool aggregation;
  };
  // Aggregation is set even where count is only part of the item, as count(n) + 1 shows, while the
  // type stays that of a property.
  const std::vector<Case> cases = {
      {"n", ExpressionType::NodeExprType, false},
      {"r", ExpressionType::EdgeExprType, false},
      {"n.value", ExpressionType::PropertyExprType, false},
      {"r.source", ExpressionType::PropertyExprType, false},
      {"count(n.value)", ExpressionType::PropertyExprType, true},
      {"COUNT(r)", ExpressionType::PropertyExprType, true},
      {"count(DISTINCT n)", ExpressionType::PropertyExprType, true},
      // Anything but a variable alone is one column.
      {"1", ExpressionType::PropertyExprType, false},
      {"'x'", ExpressionType::PropertyExprType, false},
      {"NULL", ExpressionType::PropertyExprType, false},
      {"n.value = 'x'", ExpressionType::PropertyExprType, false},
      {"n = m", ExpressionType::PropertyExprType, false},
      {"r.id + 1", ExpressionType::PropertyExprType, false},
      {"-n.id", ExpressionType::PropertyExprType, false},
      {"NOT n", ExpressionType::PropertyExprType, false},
      {"(n)", ExpressionType::PropertyExprType, false},
      {"n STARTS WITH 'a'", ExpressionType::PropertyExprType, false},
      {"count(n) + 1", ExpressionType::PropertyExprType, true},
  };
  // MATCH (n) in the loop only makes the item's text parse; n, r and m are looked up in this
  // graph, so an item may use r although that text does not declare it.
  const QueryGraph graph = graphOf("(n)-[r]->(m)");
  for (const auto& c : cases) {
    // A fresh visitor for each item, since the results are left in its fields and a flag set by an
    // earlier count could carry over.
    ProjectionVisitor visitor(graph);
    ASSERT_TRUE(visitor.ParseExpression(ReturnExpression("MATCH (n)", c.item))) << c.item;
    EXPECT_EQ(visitor.ExpressionType, c.type) << c.item;
    EXPECT_EQ(visitor.Aggregation, c.aggregation) << c.item;
  }
  ProjectionVisitor visitor(graph);
  ASSERT_TRUE(visitor.ParseExpression(ReturnExpression("MATCH (n)", "r")));
  // Relations are numbered apart from nodes: r has index 0 although two nodes were pushed before
  // it.
  EXPECT_EQ(visitor.TypeAndIndex, (TypeAndIndex{VariableType::RelationVariable, 0}));
}

TEST(ProjectionVisitor, RefusesOtherFunctionsAndUnknownVariables) {
  const QueryGraph graph = graphOf("(n)");
  struct Case {
    std::string item;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{{"sum(n.value)", "Function SUM is not supported"},
                                         {"count(size(n.value))", "Function SIZE is not supported"},
                                         {"m", "Unable to find variable"},
                                         {"count(m.value)", "Unable to find variable"}}) {
    ProjectionVisitor visitor(graph);
    auto status = visitor.ParseExpression(ReturnExpression("MATCH (n)", c.item));
    ASSERT_FALSE(status) << c.item;
    EXPECT_EQ(status.error().Message(), c.error) << c.item;
  }
}

TEST(QueryWhereVisitor, GivesTheSqlAndEveryVariableInWalkOrder) {
  const QueryGraph graph = graphOf("(a), (b)");
  QueryWhereVisitor visitor;
  auto sql =
      visitor.ParseExpression(WhereExpression("(a), (b)", "a.value = b.value AND a.type = 'x'"), graph);
  ASSERT_TRUE(sql);
  // The SQL alias follows the node's index and not its name, so b becomes a1.
  EXPECT_EQ(*sql, "a0.value = a1.value AND a0.type = 'x'");
  EXPECT_EQ(visitor.Variables, (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_FALSE(visitor.TopLevelDisjunction);

  QueryWhereVisitor disjunction;
  ASSERT_TRUE(
      disjunction.ParseExpression(WhereExpression("(a), (b)", "a.id = 1 OR toUpper(b.value) = 'Y'"), graph));
  EXPECT_TRUE(disjunction.TopLevelDisjunction);
  EXPECT_EQ(disjunction.Variables, (std::vector<std::string>{"a", "b"}));

  QueryWhereVisitor missing;
  // The text declares c and so parses, but the graph holds only a and b, so the lookup in the
  // graph is what fails.
  auto failed = missing.ParseExpression(WhereExpression("(a), (c)", "c.x = 1"), graph);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "Unable to find variable");
}

TEST(LimitAndSkipVisitors, TakeANonNegativeIntegerLiteralOnly) {
  struct Case {
    std::string expression;
    int64_t value;  // -1: refused
  };
  // Nothing is computed or unwrapped: 1 + 2 and (5) are refused though their values would fit.
  // Zero and the largest int64_t are accepted, and as no accepted value is negative, -1 can mark a
  // refusal.
  const std::vector<Case> cases = {
      {"3", 3},         {"0", 0},        {"9223372036854775807", 9223372036854775807},
      {"-1", -1},       {"n.value", -1}, {"1.5", -1},
      {"'3'", -1},      {"1 + 2", -1},   {"(5)", -1},
      {"NOT 1", -1},    {"NULL", -1},    {"true", -1},
      {"count(n)", -1},
  };
  for (const auto& c : cases) {
    const auto expression = ReturnExpression("MATCH (n)", c.expression);
    QueryLimitVisitor limit;
    auto limitStatus = limit.ParseExpression(expression);
    QuerySkipVisitor skip;
    auto skipStatus = skip.ParseExpression(expression);
    if (c.value < 0) {
      ASSERT_FALSE(limitStatus) << c.expression;
      EXPECT_EQ(limitStatus.error().Message(), "LIMIT must be a non-negative integer literal")
          << c.expression;
      ASSERT_FALSE(skipStatus) << c.expression;
      EXPECT_EQ(skipStatus.error().Message(), "SKIP must be a non-negative integer literal") << c.expression;
    } else {
      ASSERT_TRUE(limitStatus) << c.expression;
      EXPECT_EQ(limit.Limit, c.value) << c.expression;
      ASSERT_TRUE(skipStatus) << c.expression;
      EXPECT_EQ(skip.Skip, c.value) << c.expression;
    }
  }
}

TEST(LimitAndSkipVisitors, RefuseAnEmptyOrNegativeLiteralBuiltInCode) {
  QueryLimitVisitor empty;
  EXPECT_FALSE(empty.ParseExpression(cypher::QueryExpression{}));

  cypher::QueryExpression negative = ReturnExpression("", "1");
  // Writes -4 into the literal of the tree for 1. No minus sign exists in that tree, so the sign
  // of the value is the only reason left to refuse it.
  negative.OrExpression.XorExpressions[0]
      .AndExpressions[0]
      .NotExpressions[0]
      .ComparisonExpression.AddOrSubtractExpression.MultipleDivideModuloExpression.PowerOfExpression
      .QueryUnaryAddOrSubtractExpressions[0]
      .StringListNullOperatorExpression.PropertyOrLabelsExpression.Atom.Literal->Integer = -4;
  QuerySkipVisitor skip;
  EXPECT_FALSE(skip.ParseExpression(negative));
}

}  // namespace
}  // namespace lorvex::engine
