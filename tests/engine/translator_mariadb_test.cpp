// Translated statements run on MariaDB: they are accepted, and give the rows the query asks for.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/sql_text.h"
#include "database_rows.h"
#include "engine_test_helpers.h"
#include "graph_tables.h"
#include "test_database.h"

namespace lorvex::engine {
namespace {

using Rows = std::vector<std::vector<std::string>>;

class TranslatorOnMariaDB : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(database.ok());
    for (const char* statement : testing::kGraphTables) ASSERT_TRUE(database.Exec(statement));
    ASSERT_TRUE(database.Exec(
        "INSERT INTO assets (id, value, type) VALUES (1, 'd1', 'device'), (2, 'd2', 'device'), "
        "(3, 'h1', 'host'), (4, 'lib-a', 'software'), (5, 'it\\'s', 'software'), (6, 'x', 'my-type')"));
    ASSERT_TRUE(
        database.InsertRelations("INSERT INTO relations (from_id, to_id, type, source) VALUES (1, 4, 'uses', 's'), "
                      "(2, 4, 'uses', 's'), (3, 5, 'uses', 's'), (1, 2, 'links', 's')"));
  }

  // The rows of the translated query, sorted (no statement here has an order).
  Rows run(const std::string& cypher) { return testing::QueryRows(database, cypher); }

  lorvex::testing::TestDatabase database{"engine"};
};

TEST_F(TranslatorOnMariaDB, StatementsGiveTheRowsAskedFor) {
  struct Case {
    std::string cypher;
    Rows rows;
  };
  const std::vector<Case> cases = {
      {"MATCH (d:device)-[r:uses]->(s:software) WHERE s.value STARTS WITH 'lib' RETURN d, s.value LIMIT 5",
       {{"1", "d1", "device", "{}", "<NULL>", "<NULL>", "lib-a"},
        {"2", "d2", "device", "{}", "<NULL>", "<NULL>", "lib-a"}}},
      {"MATCH (d:device)-[r]-(x) RETURN DISTINCT x.value", {{"d1"}, {"d2"}, {"lib-a"}}},
      // Undirected, each relation comes once per orientation.
      {"MATCH (a)-[r]-(b) RETURN r.type", {{"links"}, {"links"}, {"uses"}, {"uses"}, {"uses"}, {"uses"}, {"uses"}, {"uses"}}},
      {"MATCH (a)-[r:uses|links]->(b) RETURN a.value SKIP 1 LIMIT 10", {{"d1"}, {"d2"}, {"h1"}}},
      {"MATCH (n:device) RETURN n.type, count(n.value)", {{"device", "2"}}},
      // Counts over the union of the alternatives' rows.
      {"MATCH (n:device:host) RETURN n.type, count(n.value)", {{"device", "2"}, {"host", "1"}}},
      {"MATCH (n:device:host) RETURN count(n)", {{"3"}}},
      {"MATCH (a)-[r:uses|links]->(b) RETURN count(r)", {{"4"}}},
      {"MATCH (a)-[r:uses|links]->(b) RETURN a.value, count(r)", {{"d1", "2"}, {"d2", "1"}, {"h1", "1"}}},
      {"MATCH (a)-[r:uses|links]->(b) RETURN count(DISTINCT b.type)", {{"2"}}},
      {"MATCH (a)-[r:uses]->(b) RETURN b, count(a)",
       {{"4", "lib-a", "software", "{}", "<NULL>", "<NULL>", "2"},
        {"5", "it's", "software", "{}", "<NULL>", "<NULL>", "1"}}},
      // A top-level OR keeps the type condition.
      {"MATCH (n:device) WHERE n.value = 'd1' OR n.value = 'h1' RETURN n.value", {{"d1"}}},
      {"MATCH (n) WHERE n.value = \"it's\" RETURN n.type", {{"software"}}},
      {"MATCH (n) WHERE n.value CONTAINS \"'\" RETURN n.value", {{"it's"}}},
      {"MATCH (n) WHERE n.value = 'it\\'s' RETURN n.id", {{"5"}}},
      {"MATCH (n) WHERE n.value = \"x' OR '1'='1\" RETURN n.value", {}},
      {std::string("MATCH (n) WHERE n.value = 'd1\0' OR n.value = 'd2' RETURN n.value", 64), {{"d2"}}},
      {"MATCH (n) WHERE 1 < n.id <= 3 RETURN n.value", {{"d2"}, {"h1"}}},
      {"MATCH (n) WHERE n.id ^ 2 = 4 XOR n.id = 3 RETURN n.value", {{"d2"}, {"h1"}}},
      {"MATCH (n) WHERE n.id % 2 = 0 AND -n.id < -3 RETURN n.value, n.id * 10 - 1",
       {{"lib-a", "39"}, {"x", "59"}}},
      {"MATCH (n:`my-type`) RETURN n.value", {{"x"}}},
      {"MATCH (a)-[r]->(b) WHERE a = b RETURN count(r)", {{"0"}}},
      {"MATCH (a)-[r]->(b) WHERE r = r AND b.id = 2 RETURN a.value", {{"d1"}}},
      {"MATCH (n:software) RETURN count(n), 'k'", {{"2", "k"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.cypher), c.rows) << c.cypher;
}

// A cycle a -> b -> c -> a of next relations, two of the nodes tagged, one node alone, and values
// that hold the characters LIKE and the SQL literal give a meaning.
class CypherConstructsOnMariaDB : public TranslatorOnMariaDB {
 protected:
  void SetUp() override {
    TranslatorOnMariaDB::SetUp();
    ASSERT_TRUE(database.Exec("DELETE FROM relations"));
    ASSERT_TRUE(database.Exec("DELETE FROM assets"));
    ASSERT_TRUE(database.Exec(
        "INSERT INTO assets (id, value, type) VALUES (1, 'a', 'node'), (2, 'b', 'node'), (3, 'c', 'node'), "
        "(4, 'lone', 'node'), (5, '50%', 'tag'), (6, '50x', 'tag'), (7, 'it\\'s\\\\x', 'tag')"));
    ASSERT_TRUE(
        database.InsertRelations("INSERT INTO relations (from_id, to_id, type, source) VALUES (1, 2, 'next', 's1'), (2, "
                      "3, 'next', 's1'), "
                      "(3, 1, 'next', 's2'), (1, 5, 'tagged', 's1'), (2, 5, 'tagged', 's2')"));
  }

  // The rows in the order the statement gives them. With parameters, the statement runs with
  // the values written in, as the history records it (the placeholders are run by the store).
  Rows runOrdered(const std::string& cypher, const Parameters& parameters = {}) {
    return testing::QueryRows(database, cypher, parameters, true);
  }
  Rows runSorted(const std::string& cypher, const Parameters& parameters = {}) {
    return testing::QueryRows(database, cypher, parameters);
  }
};

const char* kTagged = "MATCH (n:node) OPTIONAL MATCH (n)-[r:tagged]->(t) ";

// Self-loops, parallel relations and relations in both orientations between two nodes.
class OptionalMatchOnMariaDB : public TranslatorOnMariaDB {
 protected:
  void SetUp() override {
    TranslatorOnMariaDB::SetUp();
    ASSERT_TRUE(database.Exec("DELETE FROM relations"));
    ASSERT_TRUE(database.Exec("DELETE FROM assets"));
    ASSERT_TRUE(database.Exec(
        "INSERT INTO assets (id, value, type) VALUES (1, 'a', 'node'), (2, 'b', 'node'), (3, 'c', 'node'), "
        "(4, 'lone', 'node'), (5, 't', 'tag')"));
    ASSERT_TRUE(database.InsertRelations(
        "INSERT INTO relations (id, from_id, to_id, type, source) VALUES (1, 1, 1, 'loop', 's'), "
        "(2, 1, 1, 'loop', 's'), (3, 1, 2, 'link', 's'), (4, 1, 2, 'link', 's'), (5, 2, 1, 'link', 's'), "
        "(6, 2, 2, 'loop', 's'), (7, 3, 1, 'link', 's'), (8, 3, 5, 'tagged', 's')"));
  }
};

// An OPTIONAL MATCH that matches gives the rows of the same MATCH, each self-loop once per
// orientation of an undirected relation; a node it does not match keeps one row of nulls.
TEST_F(OptionalMatchOnMariaDB, GivesTheRowsOfTheSameMatchOrOneRowOfNulls) {
  struct Case {
    std::string pattern;  // starts at the node a
    std::string items;    // after a.value
    size_t nullColumns;
  };
  const std::vector<Case> cases = {
      {"(a)-[s]-(a)", "s.id", 1},
      {"(a)-[s:loop]-(a)", "s.id, type(s)", 2},
      {"(a)-[s]-(b)", "s.id, b.value", 2},
      {"(a)-[s:link|loop]-(b:node)", "s.id, b.value", 2},
      {"(a)-[s]->(b)", "s.id, b.value", 2},
      {"(a)<-[s]-(b)", "s.id, b.value", 2},
      {"(a)-[s]-(b)-[t]-(c)", "s.id, t.id, c.value", 3},
      {"(a)-[s]-(b)<-[t]-(c) WHERE c.value <> 'z'", "s.id, t.id, c.value", 3},
      {"(b)-[s]-(a)", "s.id, b.value", 2},
      {"(a)-[s]-(b) WHERE b.value = 'a'", "s.id", 1},
  };
  const std::vector<std::string> nodes = {"a", "b", "c", "lone"};
  for (const auto& c : cases) {
    std::string pattern = c.pattern;
    std::string where;
    if (auto at = pattern.find(" WHERE "); at != std::string::npos) {
      where = pattern.substr(at);
      pattern = pattern.substr(0, at);
    }
    Rows expected = run("MATCH (a:node), " + pattern + where + " RETURN a.value, " + c.items);
    for (const auto& node : nodes) {
      if (std::none_of(expected.begin(), expected.end(), [&](const auto& row) { return row[0] == node; })) {
        std::vector<std::string> row{node};
        row.resize(1 + c.nullColumns, "<NULL>");
        expected.push_back(row);
      }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(run("MATCH (a:node) OPTIONAL MATCH " + c.pattern + " RETURN a.value, " + c.items), expected)
        << c.pattern;
  }
  // The issue's own case: both orientations of each self-loop.
  EXPECT_EQ(run("MATCH (a:node {value: 'b'}) OPTIONAL MATCH (a)-[s]-(a) RETURN s.id"), (Rows{{"6"}, {"6"}}));
  EXPECT_EQ(run("MATCH (a:node {value: 'c'}) OPTIONAL MATCH (a)-[s]-(a) RETURN s.id"), (Rows{{"<NULL>"}}));
  // Between nodes without labels or properties too: every relation once per orientation, in a
  // MATCH, an OPTIONAL MATCH and a one-hop walk alike.
  const std::string items = " RETURN x.value, s.id, y.value";
  Rows matched = run("MATCH (x)-[s]-(y)" + items);
  EXPECT_EQ(matched.size(), 16u);
  Rows optional = run("MATCH (x) OPTIONAL MATCH (x)-[s]-(y)" + items);
  std::erase_if(optional, [](const auto& row) { return row[1] == "<NULL>"; });
  EXPECT_EQ(optional, matched);
  EXPECT_EQ(run("MATCH (x)-[*1..1]-(y) RETURN count(*)"), (Rows{{"16"}}));
}

// A variable-length relation gives exactly the rows of the union of its fixed-length chains:
// one per walk, through self-loops (twice when undirected), parallel relations and cycles.
TEST_F(OptionalMatchOnMariaDB, WalksGiveTheRowsOfTheirFixedLengthChains) {
  struct Case {
    std::string start;
    std::string arrow;  // "->", "<-" or "-"
    std::string types;  // as written after the colon, or empty
    int min;
    int max;
    std::string end;
  };
  const std::vector<Case> cases = {
      {"(a)", "-", "", 1, 3, "(b)"},
      {"(a)", "->", "", 1, 4, "(b)"},
      {"(a)", "<-", "link", 2, 3, "(b)"},
      {"(a:node)", "-", "link|loop", 1, 3, "(b)"},
      {"(a {value: 'a'})", "-", "loop|tagged", 1, 4, "(b)"},
      {"(a)", "-", "link", 3, 3, "(b:node)"},
      {"(a)", "->", "link|tagged", 1, 3, "(b:tag)"},
      {"(t:tag)-[:tagged]-(a)", "-", "", 1, 2, "(b)"},
      {"(a)", "-", "nothing", 1, 2, "(b)"},
  };
  for (const auto& c : cases) {
    const std::string open = c.arrow == "<-" ? "<-[" : "-[";
    const std::string close = c.arrow == "->" ? "]->" : "]-";
    const std::string typed = c.types.empty() ? "" : ":" + c.types;
    const std::string walk = c.start + open + typed + "*" + std::to_string(c.min) + ".." +
                             std::to_string(c.max) + close + c.end;
    Rows chains;
    for (int length = c.min; length <= c.max; ++length) {
      std::string chain = c.start;
      for (int hop = 0; hop < length; ++hop) chain += open + typed + close + (hop + 1 < length ? "()" : c.end);
      Rows rows = run("MATCH " + chain + " RETURN a.value, b.value");
      chains.insert(chains.end(), rows.begin(), rows.end());
    }
    std::sort(chains.begin(), chains.end());
    EXPECT_EQ(chains.empty(), c.types == "nothing") << walk;
    EXPECT_EQ(run("MATCH " + walk + " RETURN a.value, b.value"), chains) << walk;
  }
  // Two walks in one pattern, and a WHERE over both ends.
  Rows chains;
  for (const std::string links : {"-[:link]->", "-[:link]->()-[:link]->"}) {
    for (const std::string loops : {"-[:loop]-", "-[:loop]-()-[:loop]-"}) {
      Rows rows = run("MATCH (a)" + links + "(b)" + loops + "(c) WHERE a.value <> c.value RETURN a.value, c.value");
      chains.insert(chains.end(), rows.begin(), rows.end());
    }
  }
  std::sort(chains.begin(), chains.end());
  EXPECT_EQ(run("MATCH (a)-[:link*1..2]->(b)-[:loop*1..2]-(c) WHERE a.value <> c.value RETURN a.value, c.value"),
            chains);
}

// Past what a union of alternatives could hold: four types on ten hops, on a chain of twelve
// nodes with a parallel relation and a self-loop, counted against walks counted here.
TEST_F(TranslatorOnMariaDB, WalksOfManyTypesAndHopsAnswer) {
  ASSERT_TRUE(database.Exec("DELETE FROM relations"));
  ASSERT_TRUE(database.Exec("DELETE FROM assets"));
  constexpr int kNodes = 12;
  std::vector<std::pair<int, int>> relations;
  std::string assets;
  std::string rows;
  const char* types[] = {"a", "b", "c", "d"};
  for (int i = 1; i <= kNodes; ++i) {
    assets += (i > 1 ? ", (" : "(") + std::to_string(i) + ", 'n" + std::to_string(i) + "', 'node')";
  }
  for (int i = 1; i < kNodes; ++i) relations.emplace_back(i, i + 1);
  relations.emplace_back(3, 4);
  relations.emplace_back(6, 6);
  for (size_t i = 0; i < relations.size(); ++i) {
    rows += (i > 0 ? ", (" : "(") + std::to_string(relations[i].first) + ", " + std::to_string(relations[i].second) +
            ", '" + types[i % 4] + "', 's')";
  }
  ASSERT_TRUE(database.Exec("INSERT INTO assets (id, value, type) VALUES " + assets));
  ASSERT_TRUE(database.InsertRelations("INSERT INTO relations (from_id, to_id, type, source) VALUES " + rows));
  // Walks of fewest to 10 hops, following the arrows or either way (a self-loop both ways).
  auto walks = [&](bool undirected, int fewest) {
    std::vector<long long> ending(kNodes + 1, 1);
    long long total = 0;
    for (int hop = 1; hop <= 10; ++hop) {
      std::vector<long long> next(kNodes + 1, 0);
      for (const auto& [from, to] : relations) {
        next[static_cast<size_t>(to)] += ending[static_cast<size_t>(from)];
        if (undirected) next[static_cast<size_t>(from)] += ending[static_cast<size_t>(to)];
      }
      ending = std::move(next);
      for (long long count : ending) total += hop >= fewest ? count : 0;
    }
    return std::to_string(total);
  };
  EXPECT_EQ(run("MATCH (x)-[:a|b|c|d*1..10]->(y) RETURN count(*)"), (Rows{{walks(false, 1)}}));
  EXPECT_EQ(run("MATCH (x:node)-[:a|b|c|d*1..10]-(y) RETURN count(*)"), (Rows{{walks(true, 1)}}));
  EXPECT_EQ(run("MATCH (x)<-[:a|b|c|d*10]-(y) RETURN count(*)"), (Rows{{walks(false, 10)}}));
}

TEST_F(CypherConstructsOnMariaDB, OrderByPutsNullsWhereCypherDoesAndAppliesBeforeLimit) {
  struct Case {
    std::string cypher;
    Rows rows;
  };
  const std::vector<Case> cases = {
      {std::string(kTagged) + "RETURN n.value, t.value ORDER BY t.value, n.value",
       {{"a", "50%"}, {"b", "50%"}, {"c", "<NULL>"}, {"lone", "<NULL>"}}},
      {std::string(kTagged) + "RETURN n.value, t.value ORDER BY t.value DESC, n.value DESC LIMIT 3",
       {{"lone", "<NULL>"}, {"c", "<NULL>"}, {"b", "50%"}}},
      {std::string(kTagged) + "RETURN n.value AS name ORDER BY name DESC SKIP 1 LIMIT 2", {{"c"}, {"b"}}},
      // Over alternatives the order is the whole union's.
      {"MATCH (n:node:tag) RETURN n.value ORDER BY n.value DESC LIMIT 3", {{"lone"}, {"it's\\x"}, {"c"}}},
      {"MATCH (n) RETURN n.type, count(*) AS c ORDER BY c DESC, n.type", {{"node", "4"}, {"tag", "3"}}},
      {"MATCH (n:node) RETURN n ORDER BY n DESC LIMIT 1", {{"4", "lone", "node", "{}", "<NULL>", "<NULL>"}}},
      {"MATCH (n:node) RETURN toUpper(n.value) ORDER BY toUpper(n.value) LIMIT 2", {{"A"}, {"B"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(runOrdered(c.cypher), c.rows) << c.cypher;
}

TEST_F(CypherConstructsOnMariaDB, ConstructsGiveTheRowsCheckedByHand) {
  struct Case {
    std::string cypher;
    Rows rows;
  };
  const std::vector<Case> cases = {
      // OPTIONAL MATCH keeps every row before it; its WHERE restricts only the optional part.
      {std::string(kTagged) + "RETURN n.value, t.value",
       {{"a", "50%"}, {"b", "50%"}, {"c", "<NULL>"}, {"lone", "<NULL>"}}},
      {std::string(kTagged) + "WHERE r.source = 's2' RETURN n.value, t.value",
       {{"a", "<NULL>"}, {"b", "50%"}, {"c", "<NULL>"}, {"lone", "<NULL>"}}},
      {"MATCH (n:node) OPTIONAL MATCH (n)-[r:tagged]->(m) RETURN n.value, labels(m), type(r)",
       {{"a", "[\"tag\"]", "tagged"},
        {"b", "[\"tag\"]", "tagged"},
        {"c", "<NULL>", "<NULL>"},
        {"lone", "<NULL>", "<NULL>"}}},
      {"MATCH (n:node) OPTIONAL MATCH (n)-[:next]->(m:tag:node) RETURN n.value, m.value",
       {{"a", "b"}, {"b", "c"}, {"c", "a"}, {"lone", "<NULL>"}}},
      {"MATCH (n:node) OPTIONAL MATCH (n)-[:next]->(m:tag) RETURN n.value, m",
       {{"a", "<NULL>", "<NULL>", "<NULL>", "<NULL>", "<NULL>", "<NULL>"},
        {"b", "<NULL>", "<NULL>", "<NULL>", "<NULL>", "<NULL>", "<NULL>"},
        {"c", "<NULL>", "<NULL>", "<NULL>", "<NULL>", "<NULL>", "<NULL>"},
        {"lone", "<NULL>", "<NULL>", "<NULL>", "<NULL>", "<NULL>", "<NULL>"}}},
      {std::string(kTagged) + "RETURN n.value, count(t), collect(t.value)",
       {{"a", "1", "[\"50%\"]"}, {"b", "1", "[\"50%\"]"}, {"c", "0", "[]"}, {"lone", "0", "[]"}}},
      // IS NULL and IN; the empty list holds nothing.
      {std::string(kTagged) + "WHERE t IS NULL RETURN n.value, t IS NULL",
       {{"a", "1"}, {"b", "1"}, {"c", "1"}, {"lone", "1"}}},
      {std::string(kTagged) + "RETURN n.value, t IS NOT NULL",
       {{"a", "1"}, {"b", "1"}, {"c", "0"}, {"lone", "0"}}},
      {"MATCH (n) WHERE n.value IN [] RETURN n.value", {}},
      {"MATCH (n:node) WHERE NOT n.value IN [] RETURN n.value", {{"a"}, {"b"}, {"c"}, {"lone"}}},
      {"MATCH (n) WHERE n.value IN ['a', 'c', 'zz'] RETURN n.value", {{"a"}, {"c"}}},
      {"MATCH (n:node) WHERE NOT n.value IN ['a', 'c'] RETURN n.value", {{"b"}, {"lone"}}},
      // LIKE's wildcards match only themselves.
      {"MATCH (n) WHERE n.value STARTS WITH '50%' RETURN n.value", {{"50%"}}},
      {"MATCH (n) WHERE n.value CONTAINS '%' RETURN n.value", {{"50%"}}},
      {"MATCH (n) WHERE n.value CONTAINS '_' RETURN n.value", {}},
      {"MATCH (n) WHERE n.value ENDS WITH '\\\\x' RETURN n.value", {{"it's\\x"}}},
      // Aggregates, an empty group included.
      {"MATCH (n:none) RETURN collect(n.value), count(*), min(n.value)", {{"[]", "0", "<NULL>"}}},
      {"MATCH (n:node:tag) RETURN n.type, min(n.value), max(n.value)",
       {{"node", "a", "lone"}, {"tag", "50%", "it's\\x"}}},
      {"MATCH (n:tag) RETURN collect(DISTINCT n.type)", {{"[\"tag\"]"}}},
      {"MATCH (n {value: 'b'}) RETURN collect(n.id), collect(n.id + 1)", {{"[\"2\"]", "[\"3\"]"}}},
      // Functions.
      {"MATCH (a {value: 'a'})-[r]->(b) RETURN type(r), labels(b), toUpper(b.value), toLower('X')",
       {{"next", "[\"node\"]", "B", "x"}, {"tagged", "[\"tag\"]", "50%", "x"}}},
      // Property maps are conditions.
      {"MATCH (n:node {value: 'b'}) RETURN n.id", {{"2"}}},
      {"MATCH (a)-[r:tagged {source: 's2'}]->(t) RETURN a.value", {{"b"}}},
      // Walks through the cycle: nodes and relations repeat.
      {"MATCH (a {value: 'a'})-[:next*1..4]->(b) RETURN b.value", {{"a"}, {"b"}, {"b"}, {"c"}}},
      // Three steps either way from a, counted by hand from the adjacency: 4 + 5 + 5 + 5.
      {"MATCH (a {value: 'a'})-[*3]-(b) RETURN count(*)", {{"19"}}},
      {"MATCH (a)<-[:next*2]-(b {value: 'a'}) RETURN a.value", {{"c"}}},
      {"MATCH (a:node)-[:next|tagged*1..2]->(b:tag) RETURN a.value, b.value",
       {{"a", "50%"}, {"a", "50%"}, {"b", "50%"}, {"c", "50%"}}},
      // RETURN * in the order the query first names its variables.
      {"MATCH (a)-[r]->(b) RETURN *", runSorted("MATCH (a)-[r]->(b) RETURN a, r, b")},
  };
  for (const auto& c : cases) EXPECT_EQ(runSorted(c.cypher), c.rows) << c.cypher;
  // (a)-[*2..2]->(b) gives exactly the rows of (a)-->()-->(b).
  EXPECT_EQ(runSorted("MATCH (a)-[*2..2]->(b) RETURN a.value, b.value"),
            runSorted("MATCH (a)-->()-->(b) RETURN a.value, b.value"));
  EXPECT_EQ(runSorted("MATCH (a)-[*1..2]-(b) RETURN a.value, b.value").size(),
            runSorted("MATCH (a)--(b) RETURN a.value, b.value").size() +
                runSorted("MATCH (a)--()--(b) RETURN a.value, b.value").size());
}

TEST_F(CypherConstructsOnMariaDB, ParametersCannotEndTheSqlString) {
  const std::string quoteAndBackslash = "it's\\x";
  // A parameter of the walk's first node is read inside the recursive table, before the others.
  EXPECT_EQ(runSorted("MATCH (a {value: $v})-[:next*1..4]->(b) WHERE b.value <> $w RETURN b.value",
                      {{"v", StringParameter("a")}, {"w", StringParameter("c")}}),
            (Rows{{"a"}, {"b"}, {"b"}}));
  EXPECT_EQ(
      runSorted("MATCH (n) WHERE n.value = $v RETURN n.id", {{"v", StringParameter(quoteAndBackslash)}}),
      (Rows{{"7"}}));
  EXPECT_EQ(runSorted("MATCH (n) WHERE n.value = $v RETURN n.id",
                      {{"v", StringParameter(std::string("a\0' OR '1'='1", 14))}}),
            Rows{});
  EXPECT_EQ(runSorted("MATCH (n) WHERE n.value = $v RETURN n.id", {{"v", StringParameter("\\")}}), Rows{});
  EXPECT_EQ(runSorted("MATCH (n {value: $v}) RETURN n.id", {{"v", StringParameter("b")}}), (Rows{{"2"}}));
  EXPECT_EQ(
      runSorted("MATCH (n) WHERE n.value STARTS WITH $p RETURN n.value", {{"p", StringParameter("50%")}}),
      (Rows{{"50%"}}));
  ParameterValue list;
  list.Type = ParameterValue::Kind::List;
  list.List = {StringParameter("a"), StringParameter(quoteAndBackslash), ParameterValue{}};
  EXPECT_EQ(runSorted("MATCH (n) WHERE n.value IN $l RETURN n.id", {{"l", list}}), (Rows{{"1"}, {"7"}}));
  ParameterValue two;
  two.Type = ParameterValue::Kind::Integer;
  two.Integer = 2;
  EXPECT_EQ(runOrdered("MATCH (n:node) RETURN n.value ORDER BY n.value LIMIT $k", {{"k", two}}),
            (Rows{{"a"}, {"b"}}));
}

}  // namespace
}  // namespace lorvex::engine
