// Variables, reuse and refusals of the query graph, on patterns built in code.
#include "engine/query_graph.h"

#include <gtest/gtest.h>

namespace lorvex::engine {
namespace {

using cypher::QueryNodePattern;
using cypher::QueryRelationshipDetail;
using cypher::QueryRelationshipPattern;

// An empty variable makes an anonymous node.
QueryNodePattern node(std::string variable, std::vector<std::string> labels = {}) {
  return QueryNodePattern{std::move(variable), std::move(labels)};
}

// The defaults describe (a)-[r]->(b); left = true and right = false turn it into (a)<-[r]-(b).
QueryRelationshipPattern relation(std::string variable, std::vector<std::string> labels = {},
                                  bool left = false, bool right = true) {
  return QueryRelationshipPattern{QueryRelationshipDetail{std::move(variable), std::move(labels)}, left,
                                  right};
}

// The second mention either returns the node already stored or is refused; it does not add labels
// to it.
TEST(QueryGraph, NamedNodeIsReusedWhenLabelsMatchOrAreOmitted) {
  // first holds the labels of the first mention, second those of the next one with the same name.
  struct Case {
    std::vector<std::string> first, second;
    bool reused;
  };
  // The check runs from the stored labels to the new ones, so it is not symmetric. Stored {X, X}
  // against {X, Y} passes, since X occurs; stored {X, Y} against {X, X} fails, since Y does not. A
  // label added to a node first named without one is refused too.
  const std::vector<Case> cases = {
      {{"X"}, {}, true},               // a later mention without label
      {{"X", "Y"}, {"Y", "X"}, true},  // order does not matter
      {{"X", "X"}, {"X", "Y"}, true},  // same count, every existing label occurs
      {{"X", "Y"}, {"X", "X"}, false},
      {{}, {"X"}, false},
      {{"X"}, {"Y"}, false},
  };
  for (const auto& c : cases) {
    // A new graph per case, so that a name from the case before cannot be reused.
    auto graph = NewQueryGraph();
    auto first = graph.PushNode(node("a", c.first));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Index, 0);
    auto second = graph.PushNode(node("a", c.second));
    if (c.reused) {
      ASSERT_TRUE(second);
      EXPECT_EQ(second->Index, 0);
      // The stored labels are returned, in the order of the first mention, even when the second
      // gave none or another order.
      EXPECT_EQ(second->Node.Labels, c.first);
      EXPECT_EQ(graph.Nodes.size(), 1u);
    } else {
      ASSERT_FALSE(second);
      EXPECT_EQ(second.error().Message(), "Variable 'a' already defined with a different type");
    }
  }
}

// An empty name is not entered in VariablesIndex, so two unnamed nodes cannot be taken for one.
TEST(QueryGraph, AnonymousNodesAndRelationsAreAlwaysNew) {
  auto graph = NewQueryGraph();
  ASSERT_TRUE(graph.PushNode(node("")));
  ASSERT_TRUE(graph.PushNode(node("")));
  // std::nullopt stands for a relation without brackets, -->, which has neither name nor types.
  auto r = graph.PushRelation(QueryRelationshipPattern{std::nullopt, false, true}, 0, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Index, 0);
  EXPECT_EQ(graph.Nodes.size(), 2u);
  EXPECT_TRUE(graph.VariablesIndex.empty());
  EXPECT_EQ(r->Relation.Labels, std::vector<std::string>{});
}

TEST(QueryGraph, ArrowHeadsGiveTheDirection) {
  struct Case {
    bool left, right;
    RelationDirection direction;
  };
  // No arrow head and two heads are kept apart as different directions.
  for (const auto& c : std::vector<Case>{{false, false, RelationDirection::EitherDirection},
                                         {true, false, RelationDirection::LeftDirection},
                                         {false, true, RelationDirection::RightDirection},
                                         {true, true, RelationDirection::BothDirection}}) {
    // One node serves as both ends, since only the direction is of interest here.
    auto graph = NewQueryGraph();
    ASSERT_TRUE(graph.PushNode(node("a")));
    auto r = graph.PushRelation(relation("r", {"uses"}, c.left, c.right), 0, 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Relation, (QueryRelation{{"uses"}, 0, 0, c.direction}));
  }
}

// Indexes follow the order of the pushes, counted separately for nodes and relations: s is
// relation 1 while c is node 2.
TEST(QueryGraph, ChainNumbersNodesAndRelationsInOrder) {
  // (a)-[r]->(b)<-[s]-(c)
  auto graph = NewQueryGraph();
  ASSERT_TRUE(graph.PushNode(node("a")));
  ASSERT_TRUE(graph.PushNode(node("b")));
  // The ends are indexes into Nodes, so both nodes have to be pushed before their relation.
  ASSERT_TRUE(graph.PushRelation(relation("r"), 0, 1));
  ASSERT_TRUE(graph.PushNode(node("c")));
  ASSERT_TRUE(graph.PushRelation(relation("s", {}, true, false), 1, 2));
  EXPECT_EQ(graph.Relations[0], (QueryRelation{{}, 0, 1, RelationDirection::RightDirection}));
  // The ends stay in written order, left 1 and right 2, although the arrow points from c to b;
  // only the direction records that.
  EXPECT_EQ(graph.Relations[1], (QueryRelation{{}, 1, 2, RelationDirection::LeftDirection}));
  EXPECT_EQ(*graph.FindVariable("s"), (TypeAndIndex{VariableType::RelationVariable, 1}));
  EXPECT_EQ(*graph.FindVariable("c"), (TypeAndIndex{VariableType::NodeVariable, 2}));
}

TEST(QueryGraph, NamedRelationIsReusedWithItsOwnNodes) {
  // (a)-[r]->(b), (c)-[r]->(d)
  auto graph = NewQueryGraph();
  ASSERT_TRUE(graph.PushNode(node("a")));
  ASSERT_TRUE(graph.PushNode(node("b")));
  ASSERT_TRUE(graph.PushRelation(relation("r", {"X"}), 0, 1));
  ASSERT_TRUE(graph.PushNode(node("c")));
  ASSERT_TRUE(graph.PushNode(node("d")));
  // The name and the types match, so the stored relation is returned and the new ends 2 and 3 are
  // dropped.
  auto again = graph.PushRelation(relation("r", {"X"}), 2, 3);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Index, 0);
  EXPECT_EQ(graph.Relations.size(), 1u);
  EXPECT_EQ(graph.Relations[0].LeftIdx, 0);
  EXPECT_EQ(graph.Relations[0].RightIdx, 1);

  // Unlike a node, a relation cannot be mentioned again without its types.
  auto other = graph.PushRelation(relation("r", {}), 2, 3);  // no types matches only no types
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Message(), "Variable 'r' already defined with a different type");
}

// A name taken by the other sort of variable gives "is assigned to a different type", while
// differing labels give "already defined with a different type".
TEST(QueryGraph, NodeAndRelationVariablesShareOneNamespace) {
  auto graph = NewQueryGraph();
  ASSERT_TRUE(graph.PushNode(node("a")));
  auto relationNamedLikeNode = graph.PushRelation(relation("a"), 0, 0);  // (a)-[a]->(b)
  ASSERT_FALSE(relationNamedLikeNode);
  EXPECT_EQ(relationNamedLikeNode.error().Message(), "Variable 'a' is assigned to a different type");

  // The refused push left the graph usable, and a new name is still accepted.
  ASSERT_TRUE(graph.PushRelation(relation("r"), 0, 0));
  auto nodeNamedLikeRelation = graph.PushNode(node("r"));
  ASSERT_FALSE(nodeNamedLikeRelation);
  EXPECT_EQ(nodeNamedLikeRelation.error().Message(), "Variable 'r' is assigned to a different type");
}

TEST(QueryGraph, SelfLoopAndUnknownNodes) {
  auto graph = NewQueryGraph();
  ASSERT_TRUE(graph.PushNode(node("a")));
  // Returns the node already stored, so both ends of the loop are index 0.
  ASSERT_TRUE(graph.PushNode(node("a")));  // (a)-->(a)
  auto loop = graph.PushRelation(QueryRelationshipPattern{}, 0, 0);
  ASSERT_TRUE(loop);
  EXPECT_EQ(graph.Nodes.size(), 1u);

  // With one node, 0 is the only valid index. The pairs try an index past the end on the right,
  // the same on the left, and a negative one.
  for (auto [left, right] : std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {-1, 0}}) {
    auto r = graph.PushRelation(QueryRelationshipPattern{}, left, right);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "Cannot push relation bound to an unexisting node");
  }
}

TEST(QueryGraph, LookupsFailWithTheirMessages) {
  auto graph = NewQueryGraph();
  ASSERT_TRUE(graph.PushNode(node("a", {"X"})));
  auto missing = graph.FindVariable("b");
  ASSERT_FALSE(missing);
  // The error compares equal to the shared constant, so callers can test for it without reading
  // the message.
  EXPECT_EQ(missing.error(), ErrVariableNotFound);
  EXPECT_EQ(missing.error().Message(), "Unable to find variable");
  EXPECT_EQ(graph.FindNode(0)->Labels, std::vector<std::string>{"X"});
  EXPECT_EQ(graph.FindNode(1).error().Message(), "Index provided to find node is invalid");
  // Back-quoted names are kept and compared as written.
  ASSERT_TRUE(graph.PushNode(node("`a`")));
  EXPECT_EQ(graph.Nodes.size(), 2u);
}

}  // namespace
}  // namespace lorvex::engine
