// What the binder resolves names to, and every semantic error it raises with its message and kind.
#include "engine/binder.h"

#include <gtest/gtest.h>

#include "engine_test_helpers.h"

namespace lorvex::engine {
namespace {

using testing::BindCypher;

// Runs Cypher texts through the front end and the binder in one call, BindCypher, then checks
// either the error or the bound query that comes back. Texts refused while the tree is built fail
// in the same way as those the binder refuses, so one table covers both. The other tests look at
// the result: variables with their slots, the types of expressions, and the list of stored
// property reads that expressions point into by index. Each test sets up its own parameters and
// shares nothing with the others.
TEST(Binder, ErrorsNameTheirCauseAndAreTheClientsFault) {
  struct Case {
    std::string cypher;
    std::string message;
  };
  ParameterValue list;
  list.Type = ParameterValue::Kind::List;
  const Parameters parameters = {{"s", StringParameter("x")}, {"l", list}};
  // Messages are matched whole, so a change of wording breaks a case here. Function names appear
  // upper-cased whatever the query wrote: toLower gives TOLOWER. In the case WITH n.value AS v
  // RETURN n, n is a valid variable before WITH, but only v is carried over, so the lookup fails.
  const std::vector<Case> cases = {
      {"MATCH (n) RETURN m", "Unable to find variable"},
      {"MATCH (n) WHERE m.value = 1 RETURN n", "Unable to find variable"},
      {"MATCH (n) RETURN n ORDER BY m", "Unable to find variable"},
      {"MATCH (n) RETURN toLower(n.value, 'x')", "Function TOLOWER takes one argument"},
      {"MATCH (n) RETURN count()", "Function COUNT takes one argument"},
      {"MATCH (n) RETURN frobnicate(n)", "Function FROBNICATE is not supported"},
      {"MATCH (n) WHERE count(n) > 1 RETURN n", "Aggregate function COUNT is not supported in WHERE"},
      {"MATCH (n) WHERE collect(n.value) = 'x' RETURN n",
       "Aggregate function COLLECT is not supported in WHERE"},
      {"MATCH (n) RETURN type(n)", "Function TYPE takes a relation variable"},
      {"MATCH (n) RETURN keys(n.value)", "Function KEYS takes a node or relation variable"},
      {"MATCH (n) RETURN properties(count(n))", "Function PROPERTIES takes a node or relation variable"},
      {"MATCH (n) RETURN (n).value", "Property lookup is only supported on a variable"},
      {"MATCH (n) RETURN [n]", "A node or relation inside a list, a map, CASE or coalesce is not supported"},
      {"MATCH (n) WHERE n.value IN n.type RETURN n", "IN must be followed by a list"},
      {"MATCH (n) WHERE n.value = $missing RETURN n", "Missing parameter: missing"},
      {"MATCH (n) WHERE n.value = $l RETURN n", "A list or a map is not supported in a comparison"},
      {"MATCH (n) WHERE n.value IN $s RETURN n", "Parameter s must be a list to be used with IN"},
      {"MATCH (n) WHERE n.value STARTS WITH $l RETURN n",
       "Parameter l is a list, which is only supported after IN"},
      {"MATCH (n) RETURN n LIMIT $s", "LIMIT must be a non-negative integer literal"},
      {"MATCH (n) RETURN n SKIP 1", "SKIP must be used in combination with limit"},
      {"MATCH (a)-[a]->(b) RETURN a", "Variable 'a' is assigned to a different type"},
      {"MATCH (a:X) MATCH (a:Y) RETURN a", "Variable 'a' already defined with a different type"},
      {"MATCH (a)-[r*1..2]->(b), (r) RETURN a", "Variable 'r' is assigned to a different type"},
      {"RETURN *", "RETURN * needs at least one named variable"},
      {"MATCH (n) RETURN n.type, count(*) ORDER BY n.value",
       "ORDER BY after an aggregation or DISTINCT must sort by a returned item"},
      // Refused while the tree is built, with the same kind.
      {"CALL db.labels()", "A standalone CALL is not supported"},
      {"MATCH (n) RETURN [(n)-->(m) | m]", "A pattern comprehension is not supported"},
      {"MATCH (n) WITH n.value RETURN n", "Expression in WITH must be aliased (use AS)"},
      {"MATCH (n) WITH n.value AS v RETURN n", "Unable to find variable"},
      {"UNWIND $s AS x RETURN x", "Parameter s must be a list to be used with UNWIND"},
  };
  for (const auto& c : cases) {
    auto bound = BindCypher(c.cypher, parameters);
    // Has to come before error() is read, since a query that binds has no error to give. It also
    // leaves the test, so the cases after it are not run.
    ASSERT_FALSE(bound) << c.cypher;
    EXPECT_EQ(bound.error().Message(), c.message) << c.cypher;
    EXPECT_EQ(bound.error().Kind(), ErrorKind::InvalidRequest) << c.cypher;
  }
  auto syntax = BindCypher("MATCH (n RETURN n");
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error().Kind(), ErrorKind::InvalidRequest);
}

TEST(Binder, VariablesHaveTheirKindSlotAndOptionality) {
  // Slots count up separately for nodes and relations: a, b and c get 0, 1 and 2, while r and s
  // get 0 and 1. The second b is the variable of the first MATCH again, so it gets no new entry
  // and stays non-optional; c and s first appear in the OPTIONAL MATCH and are optional.
  auto bound = BindCypher("MATCH (a)-[r]->(b) OPTIONAL MATCH (b)-[s]-(c) RETURN a, r, c");
  ASSERT_TRUE(bound) << bound.error().Message();
  struct Expected {
    std::string name;
    VariableKind kind;
    int slot;
    bool optional;
  };
  // Entries are compared by index, so the order counts: the new nodes of a pattern come before the
  // relation that joins them, and b precedes r although r is written first.
  const std::vector<Expected> expected = {{"a", VariableKind::Node, 0, false},
                                          {"b", VariableKind::Node, 1, false},
                                          {"r", VariableKind::Relation, 0, false},
                                          {"c", VariableKind::Node, 2, true},
                                          {"s", VariableKind::Relation, 1, true}};
  ASSERT_EQ(bound->Variables.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(bound->Variables[i].Name, expected[i].name);
    EXPECT_EQ(bound->Variables[i].Kind, expected[i].kind) << expected[i].name;
    EXPECT_EQ(bound->Variables[i].Slot, expected[i].slot) << expected[i].name;
    EXPECT_EQ(bound->Variables[i].Optional, expected[i].optional) << expected[i].name;
    EXPECT_EQ(bound->Variables[i].Scope, 0) << expected[i].name;
  }
  EXPECT_EQ(bound->OptionalGroups, 1);
}

TEST(Binder, PropertiesAndArithmeticAreTyped) {
  ParameterValue half;
  half.Type = ParameterValue::Kind::Double;
  half.Double = 0.5;
  ParameterValue two;
  two.Type = ParameterValue::Kind::Integer;
  two.Integer = 2;
  const Parameters parameters = {{"half", half}, {"two", two}};
  struct Case {
    std::string item;
    ValueType type;
  };
  // The type follows the operands: 7 / 2 stays Integer, 7 / 2.0 and n.id * $half become Float, and
  // 2 ^ 2 is Float in spite of its integers. With + 1, a String operand gives Any and a Stored one
  // Float. max keeps the type of its argument. A name can differ by owner: r.source is String,
  // n.source is Null.
  const std::vector<Case> cases = {
      {"n.id", ValueType::Integer},
      {"n.value", ValueType::String},
      {"r.to_id", ValueType::Integer},
      {"r.source", ValueType::String},
      {"7 / 2", ValueType::Integer},
      {"7 % n.id", ValueType::Integer},
      {"7 / 2.0", ValueType::Float},
      {"n.id * $half", ValueType::Float},
      {"n.id - $two", ValueType::Integer},
      {"2 ^ 2", ValueType::Float},
      {"n.value + 1", ValueType::Any},
      {"-n.id", ValueType::Integer},
      {"count(n)", ValueType::Integer},
      {"max(n.id)", ValueType::Integer},
      {"n", ValueType::Node},
      {"r", ValueType::Relation},
      {"n.id = 1", ValueType::Boolean},
      {"n.os", ValueType::Stored},
      {"r.port", ValueType::Stored},
      {"n.port + 1", ValueType::Float},
      {"max(n.os)", ValueType::Stored},
      {"properties(n)", ValueType::Stored},
      {"keys(r)", ValueType::List},
      {"n.first_seen", ValueType::String},
      {"n.`not a name`", ValueType::Null},
      {"n.source", ValueType::Null},
  };
  for (const auto& c : cases) {
    auto bound = BindCypher("MATCH (n)-[r]->(m) RETURN " + c.item, parameters);
    ASSERT_TRUE(bound) << c.item << ": " << bound.error().Message();
    EXPECT_EQ(bound->Items.front().Expression.Type, c.type) << c.item;
  }
}

// Stored properties: one read per node or relation and name, in the group of its owner; names
// outside the rule and reserved names that are no column read nothing.
TEST(Binder, StoredPropertiesAreReadOncePerOwnerAndName) {
  auto bound = BindCypher(
      "MATCH (n:host {os: 'x'})-[r]->(m) OPTIONAL MATCH (m)-[s]->(k) WHERE k.os = 1 "
      "RETURN n.os, r.os, n.port, m.`my-name`, k.os, s.value, n.key");
  ASSERT_TRUE(bound) << bound.error().Message();
  struct Expected {
    bool node;
    int slot;
    std::string name;
    int group;
  };
  // Reads are numbered at their first use, in clause order: n.os from the pattern map, k.os from
  // WHERE, then r.os and n.port from RETURN. The slot of k is 2, after n and m, and its group is 1
  // because the OPTIONAL MATCH introduces it.
  const std::vector<Expected> expected = {
      {true, 0, "os", 0}, {true, 2, "os", 1}, {false, 0, "os", 0}, {true, 0, "port", 0}};
  ASSERT_EQ(bound->Reads.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(bound->Reads[i].Node, expected[i].node) << i;
    EXPECT_EQ(bound->Reads[i].Slot, expected[i].slot) << i;
    EXPECT_EQ(bound->Reads[i].Name, expected[i].name) << i;
    EXPECT_EQ(bound->Reads[i].Group, expected[i].group) << i;
  }
  // One index into Reads for each RETURN item, -1 where nothing is read. n.os gives 0 and k.os
  // gives 1, the reads already made for the map and for WHERE. n.key is -1 for another reason than
  // the two null literals: it resolves to the column value.
  const std::vector<int> reads = {0, 2, 3, -1, 1, -1, -1};
  ASSERT_EQ(bound->Items.size(), reads.size());
  for (size_t i = 0; i < reads.size(); ++i) EXPECT_EQ(bound->Items[i].Expression.Read, reads[i]) << i;
  EXPECT_EQ(bound->Items[3].Expression.Kind, cypher::ExprKind::Literal);  // m.`my-name`: null
  EXPECT_EQ(bound->Items[5].Expression.Kind, cypher::ExprKind::Literal);  // s.value: no column of a relation
  EXPECT_EQ(bound->Items[6].Expression.Column, "value");
  // The pattern map gives the one equality, which points at the read that the returned n.os
  // shares. The condition k.os = 1 in WHERE adds none.
  ASSERT_EQ(bound->Equalities.size(), 1u);
  EXPECT_EQ(bound->Equalities[0].Property.Read, 0);
}

}  // namespace
}  // namespace lorvex::engine
