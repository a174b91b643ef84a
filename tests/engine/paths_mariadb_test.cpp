// Paths on MariaDB: path variables and their functions, the relations of a walk, shortest and
// all shortest paths, and the bound of walks written without one, on fixtures derived by hand.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/json_reader.h"
#include "common/strings.h"
#include "engine_test_helpers.h"
#include "graph_tables.h"
#include "test_database.h"

namespace lorvex::engine {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The ids of a JSON array of nodes or relations, "4,5"; of a path, "1-4-2/10,11" (its nodes,
// then its relations); anything else as it is.
std::string Compact(const std::string& text) {
  auto document = json::Document::Parse(text);
  if (!document) return text;
  auto ids = [](const json::Value& list) {
    std::vector<std::string> out;
    (void)list.ForEachElement([&](const json::Value& element) -> Status {
      auto id = element.Find("_id");
      if (id && *id) out.emplace_back(*(*id)->GetString());
      return {};
    });
    return out;
  };
  const json::Value root = document->Root();
  if (root.kind() == json::Kind::Array) return Join(ids(root), ",");
  if (root.kind() != json::Kind::Object) return text;
  auto nodes = root.Find("nodes");
  auto relations = root.Find("relations");
  if (!nodes || !*nodes || !relations || !*relations) return text;
  return Join(ids(**nodes), "-") + "/" + Join(ids(**relations), ",");
}

class PathsOnMariaDB : public ::testing::Test {
 protected:
  // Hosts h1, h2, h3 run software s1 and s2: h1 and h2 meet at s1 and at s2 (two shortest paths),
  // h3 reaches h1 through s2. h4 runs nothing. A chain c1 -> c2 -> ... -> c20 of `next`.
  void SetUp() override {
    ASSERT_TRUE(database.ok());
    for (const char* statement : testing::kGraphTables) ASSERT_TRUE(database.Exec(statement));
    std::string assets =
        "(1, 'h1', 'host'), (2, 'h2', 'host'), (3, 'h3', 'host'), (4, 's1', 'software'), (5, 's2', 'software'), "
        "(6, 'h4', 'host')";
    for (int i = 1; i <= 20; ++i) assets += Sprintf(", (%d, 'c%d', 'chain')", 100 + i, i);
    ASSERT_TRUE(database.Exec("INSERT INTO assets (id, value, type) VALUES " + assets));
    std::string relations =
        "(10, 1, 4, 'runs', 's', '{\"port\":1}'), (11, 2, 4, 'runs', 's', NULL), (12, 2, 5, 'runs', 's', NULL), "
        "(13, 3, 5, 'runs', 's', NULL), (14, 1, 5, 'runs', 's', NULL)";
    for (int i = 1; i < 20; ++i) relations += Sprintf(", (%d, %d, %d, 'next', 's', NULL)", 200 + i, 100 + i, 101 + i);
    ASSERT_TRUE(database.InsertRelations("INSERT INTO relations (id, from_id, to_id, type, source, properties) VALUES " +
                              relations));
  }

  // The rows of the translated query, path and list columns compacted, sorted; `settings` are
  // session variables the statement runs with.
  Rows run(const std::string& cypher, int64_t maxHops = kDefaultMaxHops, const std::string& settings = "") {
    auto query = cypher::TransformCypher(cypher);
    if (!query) {
      ADD_FAILURE() << cypher << ": " << query.error().Message();
      return {};
    }
    auto translator = NewSQLQueryTranslator();
    translator.MaxHops = maxHops;
    auto translation = translator.Translate(*query);
    if (!translation) {
      ADD_FAILURE() << cypher << ": " << translation.error().Message();
      return {};
    }
    Rows rows = database.Rows(settings.empty() ? translation->Query
                                               : "SET STATEMENT " + settings + " FOR " + translation->Query);
    for (auto& row : rows) {
      for (auto& value : row) value = Compact(value);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  std::string refusal(const std::string& cypher, int64_t maxHops = kDefaultMaxHops) {
    auto query = cypher::TransformCypher(cypher);
    if (!query) return query.error().Message();
    auto translator = NewSQLQueryTranslator();
    translator.MaxHops = maxHops;
    auto translation = translator.Translate(*query);
    return translation ? "translated" : translation.error().Message();
  }

  lorvex::testing::TestDatabase database{"paths"};
};

struct Case {
  std::string cypher;
  Rows rows;
};

TEST_F(PathsOnMariaDB, PathsAndTheirFunctions) {
  const std::vector<Case> cases = {
      // A fixed-length path, in the pattern's order whichever way its relations point; as in the
      // rows of the same MATCH, a relation may come back on itself.
      {"MATCH p = (a:host {value: 'h1'})-[:runs]->(s)<-[:runs]-(b) RETURN p",
       {{"1-4-1/10,10"}, {"1-4-2/10,11"}, {"1-5-1/14,14"}, {"1-5-2/14,12"}, {"1-5-3/14,13"}}},
      {"MATCH p = (a:host {value: 'h1'})-[:runs]->(s)<-[:runs]-(b) WHERE b.value <> 'h1' "
       "RETURN length(p), nodes(p), relationships(p)",
       {{"2", "1,4,2", "10,11"}, {"2", "1,5,2", "14,12"}, {"2", "1,5,3", "14,13"}}},
      {"MATCH p = (a:host {value: 'h3'}) RETURN p, length(p)", {{"3/", "0"}}},
      // A walk of two hops either way from h1 back to a host: through s1 or s2, back to h1 itself too.
      {"MATCH p = (a:host {value: 'h1'})-[:runs*2]-(b:host) RETURN p",
       {{"1-4-1/10,10"}, {"1-4-2/10,11"}, {"1-5-1/14,14"}, {"1-5-2/14,12"}, {"1-5-3/14,13"}}},
      // Walked from the end with the condition (b), the ids still come in the pattern's order.
      {"MATCH p = (a)-[:runs*1..2]-(b:host {value: 'h3'}) WHERE a.type = 'host' RETURN p",
       {{"1-5-3/14,13"}, {"2-5-3/12,13"}, {"3-5-3/13,13"}}},
      {"MATCH p = (a:chain {value: 'c1'})-[:next*1..3]->(b) RETURN length(p), nodes(p), relationships(p)",
       {{"1", "101,102", "201"}, {"2", "101,102,103", "201,202"}, {"3", "101,102,103,104", "201,202,203"}}},
      // A walk and a fixed hop in one path.
      {"MATCH p = (a:chain {value: 'c1'})-[:next*2]->(b)-[:next]->(c) RETURN p, length(p)",
       {{"101-102-103-104/201,202,203", "3"}}},
      {"MATCH p = (a:chain {value: 'c1'})-[:next*1..5]->(b) WHERE length(p) >= 4 RETURN b.value",
       {{"c5"}, {"c6"}}},
      {"MATCH p = (a:host)-[:runs]->(s) RETURN s.value, count(p)", {{"s1", "2"}, {"s2", "3"}}},
      // Passed on by WITH, a path stays a path; its functions are computed before.
      {"MATCH p = (a:host {value: 'h3'})-[:runs]->(s) WITH p, length(p) AS n RETURN p, n", {{"3-5/13", "1"}}},
      {"MATCH p = (a:host {value: 'h3'})-[:runs]->(s) WITH p RETURN length(p), nodes(p), relationships(p)",
       {{"1", "3,5", "13"}}},
      {"MATCH (a:chain {value: 'c1'})-[r:next*2]->(b) WITH r RETURN r", {{"201,202"}}},
      // OPTIONAL MATCH: the paths it finds, or one null.
      {"MATCH (a:host) WHERE a.value IN ['h3', 'h4'] OPTIONAL MATCH p = (a)-[:runs]->(s) RETURN a.value, p",
       {{"h3", "3-5/13"}, {"h4", "<NULL>"}}},
      {"MATCH p = (a:host {value: 'h3'})-[:runs]->(s) RETURN * ", {{"3-5/13", "3", "h3", "host", "{}", "<NULL>", "<NULL>",
                                                                   "5", "s2", "software", "{}", "<NULL>",
                                                                   "<NULL>"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.cypher), c.rows) << c.cypher;
}

TEST_F(PathsOnMariaDB, AVariableOnAWalkIsItsListOfRelations) {
  const std::vector<Case> cases = {
      {"MATCH (a:host {value: 'h1'})-[r:runs*2]-(b:host {value: 'h2'}) RETURN r", {{"10,11"}, {"14,12"}}},
      {"MATCH (a:chain {value: 'c3'})<-[r:next*1..2]-(b) RETURN b.value, r", {{"c1", "202,201"}, {"c2", "202"}}},
      {"MATCH (a)-[r:next*2]->(b:chain {value: 'c3'}) RETURN a.value, r", {{"c1", "201,202"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.cypher), c.rows) << c.cypher;
}

TEST_F(PathsOnMariaDB, ObjectsOfAPathAreThoseOfReturn) {
  auto translation =
      testing::TranslateCypher("MATCH p = (a:host {value: 'h1'})-[r:runs]->(s:software {value: 's1'}) RETURN p");
  ASSERT_TRUE(translation) << translation.error().Message();
  ASSERT_EQ(translation->ProjectionTypes.front().ExpressionType, model::ExpressionType::PathExprType);
  Rows rows = database.Rows(translation->Query);
  ASSERT_EQ(rows.size(), 1u);
  const std::string& text = rows[0][0];
  EXPECT_TRUE(text.starts_with(
      "{\"nodes\":[{\"_id\":\"1\",\"type\":\"host\",\"key\":\"h1\",\"properties\":{},\"first_seen\":null,"
      "\"last_seen\":null},{\"_id\":\"4\",\"type\":\"software\",\"key\":\"s1\",\"properties\":{},"
      "\"first_seen\":null,\"last_seen\":null}],\"relations\":[{\"_id\":\"10\",\"from_id\":\"1\",\"to_id\":\"4\","
      "\"type\":\"runs\",\"properties\":{\"port\":1},\"first_seen\":\""))
      << text;
  EXPECT_TRUE(json::Document::Parse(text)) << text;
}

TEST_F(PathsOnMariaDB, ShortestPathsBetweenBoundEnds) {
  const std::vector<Case> cases = {
      // h1 and h2 meet at s1 and at s2: one path of the two, or both.
      {"MATCH (a:host {value: 'h1'}), (b:host {value: 'h2'}) MATCH p = allShortestPaths((a)-[:runs*]-(b)) RETURN p",
       {{"1-4-2/10,11"}, {"1-5-2/14,12"}}},
      {"MATCH p = shortestPath((a:host {value: 'h1'})-[:runs*]-(b:host {value: 'h2'})) RETURN length(p)", {{"2"}}},
      {"MATCH p = shortestPath((a:host {value: 'h3'})-[:runs*..5]-(b:host {value: 'h1'})) RETURN p",
       {{"3-5-1/13,14"}}},
      // Three hops from h3 to s1: through s2 and h1 or h2.
      {"MATCH p = allShortestPaths((a:host {value: 'h3'})-[*]-(b:software {value: 's1'})) RETURN p",
       {{"3-5-1-4/13,14,10"}, {"3-5-2-4/13,12,11"}}},
      // The end with the conditions may be the right one; the order stays the pattern's.
      {"MATCH p = allShortestPaths((a)-[*]-(b:host {value: 'h3'})) WHERE a.value = 's1' RETURN p",
       {{"4-1-5-3/10,14,13"}, {"4-2-5-3/11,12,13"}}},
      {"MATCH p = shortestPath((a)-[:runs*]-(b:host {value: 'h3'})) WHERE a.value = 'h1' RETURN p",
       {{"1-5-3/14,13"}}},
      // Along the arrows only: h1 reaches no host.
      {"MATCH p = shortestPath((a:host {value: 'h1'})-[:runs*]->(b:host)) RETURN p", {}},
      // No path, and none from a node to itself.
      {"MATCH p = shortestPath((a:host {value: 'h4'})-[*]-(b:host {value: 'h1'})) RETURN p", {}},
      {"MATCH p = shortestPath((a:host {value: 'h1'})-[*]-(b:host {value: 'h1'})) RETURN p", {}},
      {"MATCH p = shortestPath((a:host {value: 'h3'})-[:runs*..1]-(b:host {value: 'h1'})) RETURN p", {}},
      // Every reachable end at its own distance, one path each.
      {"MATCH p = shortestPath((a:chain {value: 'c18'})-[:next*]-(b:chain)) RETURN b.value, length(p)",
       {{"c10", "8"}, {"c11", "7"}, {"c12", "6"}, {"c13", "5"}, {"c14", "4"}, {"c15", "3"}, {"c16", "2"},
        {"c17", "1"}, {"c19", "1"}, {"c20", "2"}, {"c3", "15"}, {"c4", "14"}, {"c5", "13"}, {"c6", "12"},
        {"c7", "11"}, {"c8", "10"}, {"c9", "9"}}},
      {"MATCH shortestPath((a:host {value: 'h1'})-[r:runs*]-(b:host {value: 'h3'})) RETURN r", {{"14,13"}}},
      // A key passed on by WITH is the query's to check, so the search runs from every host.
      {"WITH 'h3' AS k MATCH p = shortestPath((a:host {value: k})-[:runs*]-(b:host {value: 'h1'})) RETURN p",
       {{"3-5-1/13,14"}}},
      {"WITH 'h1' AS k MATCH p = shortestPath((a:host {value: 'h3'})-[:runs*]-(b:host {value: k})) RETURN p",
       {{"3-5-1/13,14"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.cypher), c.rows) << c.cypher;
}

// One end and many starts: each start's search stops at its own depth, not at another start's.
TEST_F(PathsOnMariaDB, ShortestPathsToOneEndFromManyStarts) {
  Rows either, along;
  for (int i = 1; i <= 20; ++i) {
    if (i != 5) either.push_back({Sprintf("c%d", i), std::to_string(i < 5 ? 5 - i : i - 5)});
    if (i < 5) along.push_back({Sprintf("c%d", i), std::to_string(5 - i)});
  }
  std::sort(either.begin(), either.end());
  std::sort(along.begin(), along.end());
  EXPECT_EQ(run("MATCH p = shortestPath((a:chain)-[:next*]-(b:chain {value: 'c5'})) RETURN a.value, length(p)"),
            either);
  EXPECT_EQ(run("MATCH p = shortestPath((a:chain)-[:next*]->(b:chain {value: 'c5'})) RETURN a.value, length(p)"),
            along);
  EXPECT_EQ(run("MATCH p = allShortestPaths((a:host)-[:runs*]-(b:host {value: 'h3'})) RETURN a.value, p"),
            (Rows{{"h1", "1-5-3/14,13"}, {"h2", "2-5-3/12,13"}}));
}

// A search for one end lists each level whole, up to a length in all: past it, the search runs to
// the bound instead. A hub with 20,000 leaves makes the second level too long to list (as does a
// GROUP_CONCAT limit of 64 characters for any level past a few nodes); the end lies behind it.
TEST_F(PathsOnMariaDB, ShortestPathsBehindALevelTooLongToList) {
  ASSERT_TRUE(database.Exec(
      "INSERT INTO assets (id, value, type) SELECT 100000 + seq, CONCAT('leaf', seq), 'leaf' FROM seq_1_to_20000 "
      "UNION ALL SELECT 90001, 'hub', 'hub' UNION ALL SELECT 90002, 'far', 'far' UNION ALL SELECT 90003, 'beyond', "
      "'far'"));
  // h4 -> hub -> every leaf; leaf19997 and leaf19999 -> far -> beyond.
  ASSERT_TRUE(database.InsertRelations(
      "INSERT INTO relations (id, from_id, to_id, type, source) SELECT 300000 + seq, 90001, 100000 + seq, 'next', "
      "'s' FROM seq_1_to_20000 UNION ALL SELECT 90101, 6, 90001, 'next', 's' UNION ALL SELECT 90102, 119997, "
      "90002, 'next', 's' UNION ALL SELECT 90103, 119999, 90002, 'next', 's' UNION ALL SELECT 90104, 90002, 90003, "
      "'next', 's'"));
  // A server that cuts GROUP_CONCAT silently (no strict mode) cuts a level's list short.
  const std::string cut = "group_concat_max_len = 64, sql_mode = ''";
  struct Search {
    std::string cypher, settings;
    Rows rows;
  };
  const std::vector<Search> searches = {
      {"MATCH p = allShortestPaths((a:host {value: 'h4'})-[:next*]-(b:far {value: 'far'})) RETURN p",
       "",
       {{"6-90001-119997-90002/90101,319997,90102"}, {"6-90001-119999-90002/90101,319999,90103"}}},
      {"MATCH p = allShortestPaths((a:host {value: 'h4'})-[:next*]-(b:far {value: 'far'})) RETURN count(p)",
       cut,
       {{"2"}}},
      {"MATCH p = shortestPath((a:host {value: 'h4'})-[:next*]->(b:far {value: 'beyond'})) RETURN length(p)",
       "",
       {{"4"}}},
      {"MATCH p = shortestPath((a:host {value: 'h4'})-[:next*]->(b:far {value: 'beyond'})) RETURN length(p)",
       cut,
       {{"4"}}},
      // Against the arrows there is no way from h4, nor within three hops.
      {"MATCH p = shortestPath((a:host {value: 'h4'})<-[:next*]-(b:far {value: 'far'})) RETURN p", "", {}},
      {"MATCH p = shortestPath((a:host {value: 'h4'})-[:next*..3]-(b:far {value: 'beyond'})) RETURN p", "", {}},
      {"MATCH p = shortestPath((a:host {value: 'h4'})-[:next*..3]-(b:far {value: 'beyond'})) RETURN p", cut, {}},
  };
  for (const Search& search : searches) {
    EXPECT_EQ(run(search.cypher, kDefaultMaxHops, search.settings), search.rows) << search.cypher << search.settings;
  }
  // An end no asset fits.
  EXPECT_EQ(run("MATCH p = shortestPath((a:host {value: 'h4'})-[:next*]-(b:far {value: 'nowhere'})) RETURN p"),
            (Rows{}));
}

TEST_F(PathsOnMariaDB, WalksWithoutABoundStopAtQueryMaxHops) {
  // c1 reaches c2..c16 in 15 hops at most, c2..c5 with a bound of 4.
  EXPECT_EQ(run("MATCH (a:chain {value: 'c1'})-[:next*]->(b) RETURN count(*), max(b.id)"), (Rows{{"15", "116"}}));
  EXPECT_EQ(run("MATCH (a:chain {value: 'c1'})-[:next*2..]->(b) RETURN count(*)"), (Rows{{"14"}}));
  EXPECT_EQ(run("MATCH (a:chain {value: 'c1'})-[:next*]->(b) RETURN count(*)", 4), (Rows{{"4"}}));
  EXPECT_EQ(run("MATCH p = shortestPath((a:chain {value: 'c1'})-[*]-(b:chain {value: 'c17'})) RETURN length(p)"),
            (Rows{}));
  EXPECT_EQ(run("MATCH p = shortestPath((a:chain {value: 'c1'})-[*]-(b:chain {value: 'c17'})) RETURN length(p)", 16),
            (Rows{{"16"}}));
  EXPECT_EQ(refusal("MATCH (a)-[:next*1..16]->(b) RETURN b"),
            "A variable-length relation may have at most 15 hops (query_max_hops)");
  EXPECT_EQ(refusal("MATCH (a)-[:next*1..16]->(b) RETURN b", 16), "translated");
}

TEST_F(PathsOnMariaDB, RefusalsNameWhatTheyRefuse) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"MATCH p = shortestPath((a)-[:runs]-(b)) RETURN p",
       "shortestPath needs a pattern of one variable-length relation between two nodes"},
      {"MATCH p = allShortestPaths((a)-[*2..3]-(b)) RETURN p", "allShortestPaths needs a lower bound of 1"},
      {"MATCH p = longestPath((a)-[*]-(b)) RETURN p", "Function LONGESTPATH is not supported in a pattern"},
      {"MATCH p = (a)-->(b), p = (c)-->(d) RETURN p", "Variable 'p' is already declared"},
      {"MATCH (a)-[r]->(b) RETURN length(r)", "Function LENGTH takes a path variable"},
      {"MATCH p = (a)-->(b) RETURN p.value", "Property lookup is only supported on a node or relation"},
  };
  for (const auto& [cypher, message] : cases) EXPECT_EQ(refusal(cypher), message) << cypher;
}

}  // namespace
}  // namespace lorvex::engine
