// Query parts on MariaDB: WITH, UNWIND, UNION and OPTIONAL MATCH anywhere, with the rows worked
// out by hand on a small graph.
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

// Turns Cypher text into rows through a real database and compares them, as strings, with expected
// ones. The fixture fills the tables before each test. A test then lists query and row pairs and
// hands them to expectAll, which sends each through run and names the query in a failure. Rows are
// compared in sorted order, so expected rows are listed in string order whatever ORDER BY says;
// one check that needs the real order calls run directly. A SQL null is written <NULL>, and stored
// properties and unwound strings come back as JSON, with their quotes, while h.value is plain
// text.
struct Case {
  std::string cypher;
  Rows rows;
};

// Hosts h1 (runs s1, s2, s3), h2 (runs s1, s2) and h3 (runs nothing); a user owning h1 and h2;
// s1 depends on s2. A scanner claims h1 (os debian, tags a and b, score 5) and h2 (os alpine,
// tags b, score 2.5).
class PipelineOnMariaDB : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT here ends SetUp, and GoogleTest then skips the test body, so no query runs
    // on a half-filled database.
    ASSERT_TRUE(database.ok());
    for (const char* statement : testing::kGraphTables) ASSERT_TRUE(database.Exec(statement));
    // The ids are part of the expected results: queries return h.id or a whole node, and one
    // filters on a.id = 2. Renumbering the assets means changing those rows too.
    ASSERT_TRUE(database.Exec(
        "INSERT INTO assets (id, value, type) VALUES (1, 'h1', 'host'), (2, 'h2', 'host'), (3, 'h3', 'host'), "
        "(4, 's1', 'software'), (5, 's2', 'software'), (6, 's3', 'software'), (7, 'u1', 'user'), "
        "(8, 'scanner', 'source')"));
    // The from_id and to_id values are the asset ids above. The five runs rows give h1 three, h2
    // two and h3 none, which the counts 3, 2 and 0 in the tests come from.
    ASSERT_TRUE(database.InsertRelations(
        "INSERT INTO relations (id, from_id, to_id, type, source) VALUES (1, 1, 4, 'runs', 's'), "
        "(2, 1, 5, 'runs', 's'), (3, 1, 6, 'runs', 's'), (4, 2, 4, 'runs', 's'), (5, 2, 5, 'runs', 's'), "
        "(6, 7, 1, 'owns', 's'), (7, 7, 2, 'owns', 's'), (8, 4, 5, 'depends', 's'), "
        "(9, 8, 1, 'observed', 'scanner'), (10, 8, 2, 'observed', 'scanner')"));
    // relation_id 9 and 10 are the scanner's two observed relations, so they must stay in step
    // with the insert above. Each value fills the column of its own type plus json_value: score 5
    // fills number_value and integer_value, 2.5 only number_value, and the tags json_value alone.
    // h3 has no rows here, so its os reads as null and its keys as an empty list.
    ASSERT_TRUE(database.Exec(
        "INSERT INTO property_values (relation_id, name, asset_id, is_current, kind, text_value, number_value, "
        "integer_value, boolean_value, json_value) VALUES "
        "(9, 'os', 1, TRUE, 4, 'debian', NULL, NULL, NULL, '\"debian\"'), "
        "(9, 'tags', 1, TRUE, 5, NULL, NULL, NULL, NULL, '[\"a\",\"b\"]'), "
        "(9, 'score', 1, TRUE, 2, NULL, 5, 5, NULL, '5'), "
        "(10, 'os', 2, TRUE, 4, 'alpine', NULL, NULL, NULL, '\"alpine\"'), "
        "(10, 'tags', 2, TRUE, 5, NULL, NULL, NULL, NULL, '[\"b\"]'), "
        "(10, 'score', 2, TRUE, 3, NULL, 2.5, NULL, NULL, '2.5')"));
  }

  // The rows of the query, with its parameters' values written in; sorted unless `ordered`.
  Rows run(const std::string& cypher, const Parameters& parameters = {}, bool ordered = false) {
    return testing::QueryRows(database, cypher, parameters, ordered);
  }

  // EXPECT_EQ lets the remaining cases run after a mismatch. Since `ordered` keeps its default, a
  // case with ORDER BY tests which rows a LIMIT or SKIP picks, not the order they arrive in.
  void expectAll(const std::vector<Case>& cases, const Parameters& parameters = {}) {
    for (const auto& c : cases) EXPECT_EQ(run(c.cypher, parameters), c.rows) << c.cypher;
  }

  // GoogleTest builds a new fixture object for each test, so each starts with its own TestDatabase
  // object, made before SetUp uses it.
  lorvex::testing::TestDatabase database{"pipeline"};
};

TEST_F(PipelineOnMariaDB, WithAggregatesFiltersAndRenames) {
  // The figures follow from h1 running three programs and h2 two. With c * 10 AS score, h1 gets 30
  // and passes score > 25, while h2 gets 20 and is dropped. WITH DISTINCT s.value reduces five
  // runs rows to three values. In the RETURN * case the node u spreads over six columns and t is
  // the seventh; the row appears twice because u1 owns two hosts.
  expectAll({
      {"MATCH (h:host)-[:runs]->(s) WITH h, count(s) AS c WHERE c > 2 RETURN h.value, c", {{"h1", "3"}}},
      {"MATCH (h:host)-[:runs]->(s) WITH h, count(s) AS c WHERE c >= 2 RETURN h.value, c",
       {{"h1", "3"}, {"h2", "2"}}},
      {"MATCH (h:host) WITH h.value AS name WHERE name <> 'h2' RETURN name", {{"h1"}, {"h3"}}},
      {"MATCH (h:host)-[:runs]->(s) WITH DISTINCT h RETURN h.value", {{"h1"}, {"h2"}}},
      {"MATCH (h:host)-[:runs]->(s) WITH DISTINCT s.value AS v RETURN count(*)", {{"3"}}},
      {"MATCH (s:software) WITH s ORDER BY s.value DESC LIMIT 2 RETURN s.value", {{"s2"}, {"s3"}}},
      {"MATCH (s:software) WITH s ORDER BY s.value SKIP 1 LIMIT 1 RETURN s.value", {{"s2"}}},
      // Several in a row, and WITH *.
      {"MATCH (h:host)-[:runs]->(s) WITH h, s WITH h, count(*) AS c WITH h.value AS name, c * 10 AS score "
       "WHERE score > 25 RETURN name, score",
       {{"h1", "30"}}},
      {"MATCH (u:user)-[:owns]->(h) WITH * RETURN u.value, h.value", {{"u1", "h1"}, {"u1", "h2"}}},
      {"MATCH (h:host) WITH count(*) AS n RETURN n", {{"3"}}},
      {"WITH 1 AS x, 'a' AS y RETURN x + 1, y", {{"2", "a"}}},
      // A stored property passed on keeps its kind: its comparisons stay typed, its answer is JSON.
      {"MATCH (h:host) WITH h.os AS os WHERE os = 'debian' RETURN os", {{"\"debian\""}}},
      {"MATCH (h:host) WITH h.score AS score WHERE score > 3 RETURN score", {{"5"}}},
      {"MATCH (h:host) WITH h.score AS score WHERE score < 3 RETURN score", {{"2.5"}}},
      {"MATCH (h:host) WITH h.os AS os, count(*) AS n RETURN os, n",
       {{"\"alpine\"", "1"}, {"\"debian\"", "1"}, {"<NULL>", "1"}}},
      {"MATCH (h:host) WITH h.os AS os RETURN os ORDER BY os", {{"\"alpine\""}, {"\"debian\""}, {"<NULL>"}}},
      // Over the alternatives of two labels, aggregates count the rows of both.
      {"MATCH (n:host:software) WITH n.type AS t, count(*) AS c RETURN t, c", {{"host", "3"}, {"software", "3"}}},
      {"MATCH (h:host)-[:runs]->(s) WITH h, count(s) AS c ORDER BY c DESC LIMIT 1 RETURN h.value, c + 1",
       {{"h1", "4"}}},
      {"MATCH (h:host) WITH h.value = 'h1' AS first WHERE first RETURN count(*)", {{"1"}}},
      {"MATCH (h:host) WITH labels(h) AS l, keys(h) AS k, h RETURN l, k, h.value",
       {{"[\"host\"]", "[\"os\",\"score\",\"tags\"]", "h1"},
        {"[\"host\"]", "[\"os\",\"score\",\"tags\"]", "h2"},
        {"[\"host\"]", "[]", "h3"}}},
      {"MATCH (u:user)-[r:owns]->(h) WITH u, r.type AS t RETURN *",
       {{"7", "u1", "user", "{}", "<NULL>", "<NULL>", "owns"}, {"7", "u1", "user", "{}", "<NULL>", "<NULL>", "owns"}}},
      {"UNWIND [3, 1, 2, 2] AS x RETURN min(x), max(x), count(DISTINCT x)", {{"1", "3", "3"}}},
      {"UNWIND [2, 1, 2] AS x RETURN DISTINCT x", {{"1"}, {"2"}}},
  });
  // Sorted rows would hide the order, so this call passes `ordered` as true. Cypher ranks null
  // above other values, so it comes first when descending, whereas MariaDB by itself puts NULL
  // last there.
  EXPECT_EQ(run("MATCH (h:host) WITH h.os AS os RETURN os ORDER BY os DESC", {}, true),
            (Rows{{"<NULL>"}, {"\"debian\""}, {"\"alpine\""}}));
}

// After a WITH, a later MATCH must join on the same node or relation, not look for a fresh one. If
// the link were lost, the second pattern would match from other hosts and give extra rows.
TEST_F(PipelineOnMariaDB, NodesPassedOnKeepTheirIdentity) {
  // Where the second MATCH shares no variable with what was passed on, the rows multiply: two owns
  // relations times the two programs of host 2 give 4. The two-step walk from u1 goes through h1
  // to three programs and through h2 to two, so s1 and s2 each appear twice.
  expectAll({
      {"MATCH (h:host)-[:runs]->(s) WITH h, count(s) AS c WHERE c > 2 MATCH (h)-[:runs]->(t) RETURN h.value, "
       "t.value",
       {{"h1", "s1"}, {"h1", "s2"}, {"h1", "s3"}}},
      {"MATCH (h:host) WITH h MATCH (u:user)-[:owns]->(h) RETURN u.value, h.value", {{"u1", "h1"}, {"u1", "h2"}}},
      // Read for nothing but its relations, a node passed on still joins them by its id.
      {"MATCH (h:host {value: 'h2'}) WITH h MATCH (h)-[:runs]->(s) RETURN s.value", {{"s1"}, {"s2"}}},
      {"MATCH (h:host)-[r:owns]-() WITH r MATCH (a)-[:runs]->(b) WHERE a.id = 2 RETURN count(*)", {{"4"}}},
      {"MATCH (h:host {value: 'h3'}) WITH h RETURN h", {{"3", "h3", "host", "{}", "<NULL>", "<NULL>"}}},
      {"MATCH (h:host {value: 'h1'}) WITH h AS x RETURN x.os, x.value", {{"\"debian\"", "h1"}}},
      {"MATCH (a)-[r:owns]->(h) WITH r, h RETURN r.type, h.value", {{"owns", "h1"}, {"owns", "h2"}}},
      {"MATCH (h:host) WITH h, h.value AS v WHERE v = 'h2' MATCH (h)-[:runs]->(s) RETURN s.value",
       {{"s1"}, {"s2"}}},
      // A walk from a node passed on starts only at the nodes passed on.
      {"MATCH (u:user) WITH u MATCH (u)-[:owns|runs*2]->(x) RETURN x.value", {{"s1"}, {"s1"}, {"s2"}, {"s2"}, {"s3"}}},
      {"MATCH (h:host)-[:runs]->(s) WITH h, count(*) AS c RETURN h.value, c ORDER BY c DESC LIMIT 1",
       {{"h1", "3"}}},
  });
}

TEST_F(PipelineOnMariaDB, UnwindOfEachSource) {
  Parameters parameters;
  ParameterValue keys;
  keys.Type = ParameterValue::Kind::List;
  // "nope" is the value of no host. It still makes a row when the list is only counted, giving 3,
  // but disappears once each key has to match a host, leaving ids 1 and 3.
  for (const char* key : {"h1", "h3", "nope"}) keys.List.push_back(StringParameter(key));
  parameters["keys"] = keys;
  ParameterValue numbers;
  // One integer and one double in the same list check that each element keeps its own type: they
  // come back as 7 and 2.0, and doubled as 14 and 4.
  numbers.Type = ParameterValue::Kind::List;
  numbers.List.resize(2);
  numbers.List[0].Type = ParameterValue::Kind::Integer;
  numbers.List[0].Integer = 7;
  numbers.List[1].Type = ParameterValue::Kind::Double;
  numbers.List[1].Double = 2;
  parameters["numbers"] = numbers;
  // Left as constructed, with no kind set and no elements, this value must unwind to no rows
  // instead of one null row.
  parameters["none"] = ParameterValue{};
  ParameterValue integers;
  integers.Type = ParameterValue::Kind::List;
  integers.List.resize(2);
  for (auto& item : integers.List) item.Type = ParameterValue::Kind::Integer;
  integers.List[0].Integer = 3;
  // This is 2 to the power 53 plus 1, which a double can't hold; it would round to
  // 9007199254740992. The case that filters on i <> 9007199254740992 would then lose this row, so
  // it fails if the value passes through floating point.
  integers.List[1].Integer = 9007199254740993;
  parameters["integers"] = integers;
  // Two UNWINDs in a row pair every x with every y, so two lists of two give four rows. For tags,
  // h1 holds a and b and h2 holds b, hence b counts 2 and alone passes n > 1. An unwound string
  // prints with JSON quotes yet must still equal the plain h.value when it is used to find a host.
  expectAll(
      {
          {"UNWIND [1, 2, 3] AS x RETURN x", {{"1"}, {"2"}, {"3"}}},
          // Maps and lists stay JSON, not text.
          {"UNWIND [{a: 1, b: [1, 2]}, {a: 2}] AS m RETURN m, m.a",
           {{"{\"a\": 1, \"b\": [1, 2]}", "1"}, {"{\"a\": 2}", "2"}}},
          // Each element in its own JSON type; a null is a row too.
          {"UNWIND [1, 'a', true, null, 2.5] AS x RETURN x", {{"\"a\""}, {"1"}, {"2.5"}, {"<NULL>"}, {"true"}}},
          {"UNWIND [3, 1, 2] AS x WITH x WHERE x > 1 RETURN x", {{"2"}, {"3"}}},
          {"UNWIND ['h1', 'h2'] AS k MATCH (h:host) WHERE h.value = k RETURN h.id", {{"1"}, {"2"}}},
          {"UNWIND $keys AS k MATCH (h:host {value: k}) RETURN h.id", {{"1"}, {"3"}}},
          {"UNWIND $keys AS k RETURN count(*)", {{"3"}}},
          {"UNWIND $numbers AS n RETURN n, n * 2", {{"2.0", "4"}, {"7", "14"}}},
          {"UNWIND $none AS n RETURN n", {}},
          // Integers of a parameter stay exact.
          {"UNWIND $integers AS i WITH i WHERE i > 2 AND i <> 9007199254740992 RETURN i",
           {{"3"}, {"9007199254740993"}}},
          {"UNWIND $integers AS i MATCH (h:host {id: i}) RETURN h.value", {{"h3"}}},
          {"UNWIND [] AS n RETURN n", {}},
          {"UNWIND [1, 2] AS x UNWIND ['a', 'b'] AS y RETURN x, y",
           {{"1", "\"a\""}, {"1", "\"b\""}, {"2", "\"a\""}, {"2", "\"b\""}}},
          // A list property, and a list collected by a WITH.
          {"MATCH (h:host) UNWIND h.tags AS t RETURN h.value, t", {{"h1", "\"a\""}, {"h1", "\"b\""}, {"h2", "\"b\""}}},
          {"MATCH (h:host) UNWIND h.tags AS t RETURN t, count(*)", {{"\"a\"", "1"}, {"\"b\"", "2"}}},
          // A property of one value is a list of it; an absent one gives no row.
          {"MATCH (h:host) UNWIND h.os AS o RETURN h.value, o", {{"h1", "\"debian\""}, {"h2", "\"alpine\""}}},
          {"MATCH (h:host)-[:runs]->(s) WITH h, collect(s.value) AS names UNWIND names AS n RETURN h.value, n",
           {{"h1", "\"s1\""}, {"h1", "\"s2\""}, {"h1", "\"s3\""}, {"h2", "\"s1\""}, {"h2", "\"s2\""}}},
          {"MATCH (s:software {value: 's3'}) WITH collect(s.value) AS names RETURN names", {{"[\"s3\"]"}}},
          {"MATCH (h:host) UNWIND h.tags AS t WITH t, count(h) AS n WHERE n > 1 RETURN t", {{"\"b\""}}},
      },
      parameters);
}

TEST_F(PipelineOnMariaDB, UnionsOfWholeQueries) {
  // UNION removes duplicates from the whole result, including those inside one branch: h1 arrives
  // three times from its runs rows and is kept once. UNION ALL keeps them, so h1 appears 3 + 1 = 4
  // times, h2 2 + 1 = 3 times and h3 once. For whole nodes the six columns are compared together,
  // and UNION treats their NULLs as equal.
  expectAll({
      {"MATCH (h:host) RETURN h.value AS v UNION MATCH (s:software) RETURN s.value AS v",
       {{"h1"}, {"h2"}, {"h3"}, {"s1"}, {"s2"}, {"s3"}}},
      {"MATCH (h:host)-[:runs]->(s) RETURN h.value AS v UNION MATCH (h:host) RETURN h.value AS v",
       {{"h1"}, {"h2"}, {"h3"}}},
      {"MATCH (h:host)-[:runs]->(s) RETURN h.value AS v UNION ALL MATCH (h:host) RETURN h.value AS v",
       {{"h1"}, {"h1"}, {"h1"}, {"h1"}, {"h2"}, {"h2"}, {"h2"}, {"h3"}}},
      {"MATCH (h:host) WITH h, 1 AS k RETURN h.os AS v UNION ALL UNWIND ['x'] AS v RETURN v",
       {{"\"alpine\""}, {"\"debian\""}, {"\"x\""}, {"<NULL>"}}},
      {"MATCH (h:host {value: 'h3'}) RETURN h AS n UNION MATCH (h:host {value: 'h3'}) RETURN h AS n",
       {{"3", "h3", "host", "{}", "<NULL>", "<NULL>"}}},
  });
}

// An OPTIONAL MATCH that finds nothing keeps the incoming row and sets its new variables to null;
// as the first clause, it still gives one row. What follows decides whether that row survives.
TEST_F(PipelineOnMariaDB, OptionalMatchAnywhere) {
  // h3 runs nothing, so it stays with a null s and count(s) gives 0, because count skips nulls.
  // The later owns pattern drops h3, which has no owner. In the undirected walks a relation may be
  // used again: s1 to h2 to s1 to h2 is one of the nine of three hops. From s3 each walk must pass
  // h1, then s1, s2, u1 or scanner, which makes 4.
  expectAll({
      {"OPTIONAL MATCH (n:nothing) RETURN n.value", {{"<NULL>"}}},
      {"OPTIONAL MATCH (h:host {value: 'h1'}) RETURN h.value", {{"h1"}}},
      // A MATCH after it filters the rows, a null node from it matches nothing.
      {"MATCH (h:host) OPTIONAL MATCH (h)-[:runs]->(s) MATCH (u:user)-[:owns]->(h) RETURN h.value, s.value",
       {{"h1", "s1"}, {"h1", "s2"}, {"h1", "s3"}, {"h2", "s1"}, {"h2", "s2"}}},
      {"MATCH (h:host) OPTIONAL MATCH (h)-[:runs]->(s) MATCH (s)-[:depends]->(d) RETURN h.value, s.value, d.value",
       {{"h1", "s1", "s2"}, {"h2", "s1", "s2"}}},
      {"MATCH (h:host) OPTIONAL MATCH (h)-[:runs]->(s) WITH h, count(s) AS c RETURN h.value, c",
       {{"h1", "3"}, {"h2", "2"}, {"h3", "0"}}},
      {"MATCH (h:host) OPTIONAL MATCH (h)-[:runs]->(s) WITH h, s RETURN h.value, s.value",
       {{"h1", "s1"}, {"h1", "s2"}, {"h1", "s3"}, {"h2", "s1"}, {"h2", "s2"}, {"h3", "<NULL>"}}},
      {"MATCH (h:host) OPTIONAL MATCH (h)-[:runs]->(s) WITH h, s WHERE s IS NULL RETURN h.value", {{"h3"}}},
      {"UNWIND ['h1', 'zz'] AS k OPTIONAL MATCH (h:host {key: k}) RETURN k, h.value",
       {{"\"h1\"", "h1"}, {"\"zz\"", "<NULL>"}}},
      {"MATCH (h:host) OPTIONAL MATCH (h)-[:runs]->(s:software {value: 's3'}) WITH h, s "
       "OPTIONAL MATCH (s)-[:depends]->(d) RETURN h.value, s.value, d.value",
       {{"h1", "s3", "<NULL>"}, {"h2", "<NULL>", "<NULL>"}, {"h3", "<NULL>", "<NULL>"}}},
      // A variable-length relation inside it.
      {"MATCH (h:host) OPTIONAL MATCH (h)-[:runs*1..2]->(x:software) RETURN h.value, x.value",
       {{"h1", "s1"}, {"h1", "s2"}, {"h1", "s3"}, {"h2", "s1"}, {"h2", "s2"}, {"h3", "<NULL>"}}},
      {"MATCH (u:user) OPTIONAL MATCH (u)-[:owns|runs*2..2]->(x) RETURN u.value, x.value",
       {{"u1", "s1"}, {"u1", "s1"}, {"u1", "s2"}, {"u1", "s2"}, {"u1", "s3"}}},
      // Every walk counts, as in MATCH: from s1 one of one hop, one of two, nine of three.
      {"MATCH (s:software) OPTIONAL MATCH (s)-[*1..3]-(h:host {value: 'h2'}) RETURN s.value, count(h)",
       {{"s1", "11"}, {"s2", "11"}, {"s3", "4"}}},
      {"MATCH (s:software) OPTIONAL MATCH (s)<-[:runs*1..2]-(h:host {value: 'h2'}) RETURN s.value, count(h)",
       {{"s1", "1"}, {"s2", "1"}, {"s3", "0"}}},
  });
}

}  // namespace
}  // namespace lorvex::engine
