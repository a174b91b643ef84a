// The plans that read a node used only for its type from the relation rows, and label
// alternatives as one IN condition, give the rows of the statements written before them. Each
// reference is the SQL text the translator wrote before, kept here as it was.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_test_helpers.h"
#include "graph_tables.h"
#include "test_database.h"

namespace lorvex::engine {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Checks that the translator's current SQL returns the same rows as fixed reference statements,
// and that one count is answered from the relation table alone. The fixture loads a small graph
// chosen for awkward shapes. The first test translates each Cypher query, runs the result and its
// reference on the same data, and compares both after sorting. The second compares the SQL text
// itself as well as its answer, since equal rows alone would not show which tables were read.
class PlansOnMariaDB : public ::testing::Test {
 protected:
  // Hosts, apps and users; self-loops (a1 logs to itself, h1 runs itself), a relation in both
  // orientations (u1 and u2 own each other), a relation stored by two sources (h1 runs a1), and
  // one back from an app to a host.
  void SetUp() override {
    // ASSERT stops SetUp at the first failure, and GoogleTest then skips the test body, so two
    // statements are not compared on an empty or partial graph.
    ASSERT_TRUE(database.ok());
    for (const char* statement : testing::kGraphTables) ASSERT_TRUE(database.Exec(statement));
    // The relations below use these ids, with hosts 1 and 2, apps 3 and 4, and users 5 and 6. The
    // types matter as much as the ids, because the queries under test pick nodes mostly by type.
    ASSERT_TRUE(database.Exec(
        "INSERT INTO assets (id, value, type) VALUES (1, 'h1', 'host'), (2, 'h2', 'host'), (3, 'a1', 'app'), "
        "(4, 'a2', 'app'), (5, 'u1', 'user'), (6, 'u2', 'user')"));
    // Relations 4 and 8 are the self-loops, 9 and 10 the pair that own each other, and 1 and 11
    // the same link from sources s and t. Each shape catches a different mistake: a self-loop
    // counted once instead of twice in an undirected pattern, a direction mixed up, or two stored
    // rows merged into one.
    ASSERT_TRUE(database.InsertRelations(
        "INSERT INTO relations (id, from_id, to_id, type, source) VALUES (1, 1, 3, 'runs', 's'), (2, 1, 4, 'runs', "
        "'s'), (3, 2, 3, 'runs', 's'), (4, 3, 3, 'logs', 's'), (5, 5, 1, 'uses', 's'), (6, 6, 2, 'uses', 's'), "
        "(7, 3, 1, 'logs', 's'), (8, 1, 1, 'runs', 's'), (9, 5, 6, 'owns', 's'), (10, 6, 5, 'owns', 's'), "
        "(11, 1, 3, 'runs', 't'), (12, 4, 5, 'uses', 's')"));
  }

  // SQL promises no row order without ORDER BY, and two plans may read the tables differently, so
  // rows are sorted before comparing. Sorting keeps duplicates, so a plan that returns a row once
  // too often or too seldom still fails.
  Rows sorted(const std::string& sql) {
    Rows rows = database.Rows(sql);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  lorvex::testing::TestDatabase database{"plans"};
};

// The two sides may differ completely as text; only the rows have to agree, including how often
// each one occurs.
TEST_F(PlansOnMariaDB, NewPlansGiveTheRowsOfTheStatementsWrittenBefore) {
  struct Case {
    std::string cypher;
    // Fixed SQL, run as it stands. Replacing it with the translator's present output would make
    // the test compare a statement with itself.
    std::string before;
  };
  // Undirected patterns are written as one SELECT per direction, so a self-loop comes twice:
  // (x)-[r]-(x) gives ids 4, 4, 8 and 8. The OPTIONAL MATCH reference has a single join, so its o0
  // table of 0 and 1 supplies the second copy, with d = 1 accepted only where from_id equals
  // to_id. For the grouped app query, logs gets 3, from relation 4 twice and 7 once, and runs gets
  // 4, from relations 1, 2, 3 and 11.
  const std::vector<Case> cases = {
      {"MATCH (:host)-[r:runs]->(:app) RETURN count(*)",
       "SELECT COUNT(*) FROM assets a0, assets a1, relations r0\n"
         "WHERE (((a0.type = 'host' AND a1.type = 'app') AND r0.type = 'runs') AND (r0.from_id = a0.id AND r0.to_id = a1.id))"},
      {"MATCH (a)-[r]->(b) RETURN type(r), count(*)",
       "SELECT r0.type, COUNT(*) FROM assets a0, assets a1, relations r0\n"
         "WHERE (r0.from_id = a0.id AND r0.to_id = a1.id)\n"
         "GROUP BY r0.type"},
      {"MATCH (a:host:app:user) RETURN a.value",
       "(SELECT a0.value FROM assets a0\n"
         "WHERE a0.type = 'host')\n"
         "UNION ALL\n"
         "(SELECT a0.value FROM assets a0\n"
         "WHERE a0.type = 'app')\n"
         "UNION ALL\n"
         "(SELECT a0.value FROM assets a0\n"
         "WHERE a0.type = 'user')"},
      {"MATCH (a:host:app)-[r]-(b) RETURN a.value, type(r), b.value",
       "(SELECT a0.value, r0.type, a1.value FROM assets a0, assets a1, relations r0\n"
         "WHERE (a0.type = 'host' AND (r0.from_id = a0.id AND r0.to_id = a1.id)))\n"
         "UNION ALL\n"
         "(SELECT a0.value, r0.type, a1.value FROM assets a0, assets a1, relations r0\n"
         "WHERE (a0.type = 'host' AND (r0.from_id = a1.id AND r0.to_id = a0.id)))\n"
         "UNION ALL\n"
         "(SELECT a0.value, r0.type, a1.value FROM assets a0, assets a1, relations r0\n"
         "WHERE (a0.type = 'app' AND (r0.from_id = a0.id AND r0.to_id = a1.id)))\n"
         "UNION ALL\n"
         "(SELECT a0.value, r0.type, a1.value FROM assets a0, assets a1, relations r0\n"
         "WHERE (a0.type = 'app' AND (r0.from_id = a1.id AND r0.to_id = a0.id)))"},
      {"MATCH (a)-[r]-(b) RETURN r.id",
       "(SELECT r0.id FROM assets a0, assets a1, relations r0\n"
         "WHERE (r0.from_id = a0.id AND r0.to_id = a1.id))\n"
         "UNION ALL\n"
         "(SELECT r0.id FROM assets a0, assets a1, relations r0\n"
         "WHERE (r0.from_id = a1.id AND r0.to_id = a0.id))"},
      {"MATCH (x)-[r]-(x) RETURN r.id",
       "(SELECT r0.id FROM assets a0, relations r0\n"
         "WHERE (r0.from_id = a0.id AND r0.to_id = a0.id))\n"
         "UNION ALL\n"
         "(SELECT r0.id FROM assets a0, relations r0\n"
         "WHERE (r0.from_id = a0.id AND r0.to_id = a0.id))"},
      {"MATCH (x:app)-[r]->(x) RETURN count(*)",
       "SELECT COUNT(*) FROM assets a0, relations r0\n"
         "WHERE (a0.type = 'app' AND (r0.from_id = a0.id AND r0.to_id = a0.id))"},
      {"MATCH (u:user)-[:uses]->(h)-[:runs]->(a:app) RETURN u.value, a.value",
       "SELECT a0.value, a2.value FROM assets a0, assets a1, assets a2, relations r0, relations r1\n"
         "WHERE (((((a0.type = 'user' AND a2.type = 'app') AND r0.type = 'uses') AND (r0.from_id = a0.id AND r0.to_id = a1.id)) AND r1.type = 'runs') AND (r1.from_id = a1.id AND r1.to_id = a2.id))"},
      {"MATCH (u:user)-[:uses]->(:host)<-[:logs]-(a) RETURN u.value, a.value",
       "SELECT a0.value, a2.value FROM assets a0, assets a1, assets a2, relations r0, relations r1\n"
         "WHERE (((((a0.type = 'user' AND a1.type = 'host') AND r0.type = 'uses') AND (r0.from_id = a0.id AND r0.to_id = a1.id)) AND r1.type = 'logs') AND (r1.from_id = a2.id AND r1.to_id = a1.id))"},
      {"MATCH (a)-[:owns]-(b:user) RETURN a.value, b.value",
       "(SELECT a0.value, a1.value FROM assets a0, assets a1, relations r0\n"
         "WHERE ((a1.type = 'user' AND r0.type = 'owns') AND (r0.from_id = a0.id AND r0.to_id = a1.id)))\n"
         "UNION ALL\n"
         "(SELECT a0.value, a1.value FROM assets a0, assets a1, relations r0\n"
         "WHERE ((a1.type = 'user' AND r0.type = 'owns') AND (r0.from_id = a1.id AND r0.to_id = a0.id)))"},
      {"MATCH (a:host) OPTIONAL MATCH (a)-[r]-(b:app:host) RETURN a.value, b.value",
       "SELECT a0.value, a1.value FROM assets a0\n"
         "LEFT JOIN (assets a1, relations r0, (SELECT 0 AS d UNION ALL SELECT 1) o0) ON ((a1.type = 'app' OR a1.type = 'host') AND ((r0.from_id = a0.id AND r0.to_id = a1.id) OR (r0.from_id = a1.id AND r0.to_id = a0.id)) AND (o0.d = 0 OR r0.from_id = r0.to_id))\n"
         "WHERE a0.type = 'host'"},
      {"MATCH (a)-[r:runs|logs]->(b:app:user) RETURN DISTINCT a.value",
       "(SELECT a0.value FROM assets a0, assets a1, relations r0\n"
         "WHERE ((a1.type = 'app' AND r0.type = 'runs') AND (r0.from_id = a0.id AND r0.to_id = a1.id)))\n"
         "UNION\n"
         "(SELECT a0.value FROM assets a0, assets a1, relations r0\n"
         "WHERE ((a1.type = 'app' AND r0.type = 'logs') AND (r0.from_id = a0.id AND r0.to_id = a1.id)))\n"
         "UNION\n"
         "(SELECT a0.value FROM assets a0, assets a1, relations r0\n"
         "WHERE ((a1.type = 'user' AND r0.type = 'runs') AND (r0.from_id = a0.id AND r0.to_id = a1.id)))\n"
         "UNION\n"
         "(SELECT a0.value FROM assets a0, assets a1, relations r0\n"
         "WHERE ((a1.type = 'user' AND r0.type = 'logs') AND (r0.from_id = a0.id AND r0.to_id = a1.id)))"},
      {"MATCH (s:app)-[:runs]-(h:host) RETURN DISTINCT h.value",
       "(SELECT a1.value FROM assets a0, assets a1, relations r0\n"
         "WHERE (((a0.type = 'app' AND a1.type = 'host') AND r0.type = 'runs') AND (r0.from_id = a0.id AND r0.to_id = a1.id)))\n"
         "UNION\n"
         "(SELECT a1.value FROM assets a0, assets a1, relations r0\n"
         "WHERE (((a0.type = 'app' AND a1.type = 'host') AND r0.type = 'runs') AND (r0.from_id = a1.id AND r0.to_id = a0.id)))"},
      {"MATCH (a:user:host)-[*1..2]->(b) RETURN b.value",
       "WITH RECURSIVE w0 (start_id, end_id, hops, reversed) AS (SELECT r.from_id, r.to_id, 1, 0 FROM relations r JOIN assets s ON s.id = r.from_id WHERE (s.type = 'user' OR s.type = 'host')\n"
         "UNION ALL\n"
         "SELECT w.start_id, r.to_id, w.hops + 1, w.reversed FROM w0 w JOIN relations r ON r.from_id = w.end_id WHERE w.hops < 2)\n"
         "(SELECT a1.value FROM assets a0, assets a1, w0\n"
         "WHERE (a0.type = 'user' AND (w0.start_id = a0.id AND w0.end_id = a1.id)))\n"
         "UNION ALL\n"
         "(SELECT a1.value FROM assets a0, assets a1, w0\n"
         "WHERE (a0.type = 'host' AND (w0.start_id = a0.id AND w0.end_id = a1.id)))"},
      {"MATCH (a:app)-[r]-(:app:host) RETURN type(r), count(*)",
       "SELECT c1, COUNT(*) FROM\n"
         "((SELECT r0.id AS c0, r0.type AS c1 FROM assets a0, assets a1, relations r0\n"
         "WHERE ((a0.type = 'app' AND a1.type = 'app') AND (r0.from_id = a0.id AND r0.to_id = a1.id)))\n"
         "UNION ALL\n"
         "(SELECT r0.id AS c0, r0.type AS c1 FROM assets a0, assets a1, relations r0\n"
         "WHERE ((a0.type = 'app' AND a1.type = 'app') AND (r0.from_id = a1.id AND r0.to_id = a0.id)))\n"
         "UNION ALL\n"
         "(SELECT r0.id AS c0, r0.type AS c1 FROM assets a0, assets a1, relations r0\n"
         "WHERE ((a0.type = 'app' AND a1.type = 'host') AND (r0.from_id = a0.id AND r0.to_id = a1.id)))\n"
         "UNION ALL\n"
         "(SELECT r0.id AS c0, r0.type AS c1 FROM assets a0, assets a1, relations r0\n"
         "WHERE ((a0.type = 'app' AND a1.type = 'host') AND (r0.from_id = a1.id AND r0.to_id = a0.id)))) AS alternatives\n"
         "GROUP BY c1"},
      {"MATCH (a)-[r1]->(b)-[r2]->(c)-[r3]->(a) RETURN r1.id, r2.id, r3.id",
       "SELECT r0.id, r1.id, r2.id FROM assets a0, assets a1, assets a2, relations r0, relations r1, relations r2\n"
         "WHERE (((r0.from_id = a0.id AND r0.to_id = a1.id) AND (r1.from_id = a1.id AND r1.to_id = a2.id)) AND (r2.from_id = a2.id AND r2.to_id = a0.id))"},
      {"MATCH (a:host)-[r]->(b), (b)-[s]->(:app) RETURN a.value, s.id",
       "SELECT a0.value, r1.id FROM assets a0, assets a1, assets a2, relations r0, relations r1\n"
         "WHERE (((a0.type = 'host' AND a2.type = 'app') AND (r0.from_id = a0.id AND r0.to_id = a1.id)) AND (r1.from_id = a1.id AND r1.to_id = a2.id))"},
  };
  for (const auto& c : cases) {
    auto translation = testing::TranslateCypher(c.cypher);
    // ASSERT rather than EXPECT, because the lines below read translation->Query, which exists
    // only after a successful translation. A failure here therefore also ends the remaining cases.
    ASSERT_TRUE(translation) << c.cypher << ": " << translation.error().Message();
    // The reference runs once and its rows are kept, as both checks below need them.
    const Rows before = sorted(c.before);
    // Two empty results would be equal and prove nothing, so each reference must return at least
    // one row. Changes to the graph have to keep this true; the three-relation cycle, for example,
    // is met by a1's self-loop taken three times.
    EXPECT_FALSE(before.empty()) << c.cypher;
    // On a mismatch the message adds the translated SQL, so the statement at fault can be read and
    // run by hand.
    EXPECT_EQ(sorted(translation->Query), before) << c.cypher << "\n" << translation->Query;
  }
}

// A count of relations between typed nodes reads the relation table alone (the row h1 runs a1
// of the second source counts too).
TEST_F(PlansOnMariaDB, TypedEndsAreReadFromTheRelationRow) {
  // This is the first query of the test above. There its count is compared with the three-table
  // reference; here the shape of the statement is fixed too.
  auto translation = testing::TranslateCypher("MATCH (:host)-[r:runs]->(:app) RETURN count(*)");
  ASSERT_TRUE(translation) << translation.error().Message();
  // The whole text has to match, line break and parentheses included, so a harmless change in how
  // the translator formats conditions fails here too. With no assets table in FROM, the answer
  // depends on from_type and to_type in each relation row agreeing with the types of the assets at
  // its ends.
  EXPECT_EQ(translation->Query,
            "SELECT COUNT(*) FROM relations r0\nWHERE (r0.type = 'runs' AND (r0.from_type = 'host' AND r0.to_type = "
            "'app'))");
  // Relations 1, 2, 3 and 11 run from a host to an app, which makes 4. Relation 8 is also a runs
  // row but ends at a host, so to_type leaves it out, and 7 goes from an app to a host.
  EXPECT_EQ(sorted(translation->Query), (Rows{{"4"}}));
}

}  // namespace
}  // namespace lorvex::engine
