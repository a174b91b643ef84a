// Value expressions on MariaDB: CASE, coalesce, regular expressions, lists and their predicates
// and comprehensions, maps, pattern predicates and EXISTS, the functions, datetimes and
// durations. Values answer as the JSON text the query answer holds.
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

// Runs Cypher queries against a small MariaDB graph and compares each whole result with rows
// written out by hand. SetUp creates the tables and fills in assets, relations and property
// values; check then takes a list of cases, gets the rows of each query through run and compares
// them. The expected values rest on the exact fixture rows, so changing one insert can shift
// results in several tests. The refusal test at the end uses no database: it translates queries
// that must fail and compares the error text.
struct Case {
  // The query as it stands after C++ escaping. A backslash meant for a regular expression is
  // escaped once for C++ and once for the Cypher string, so four in the source reach the pattern
  // as one.
  std::string cypher;
  // Compared as nested vectors, so row order counts: rows are written in ascending text order,
  // OpenSSL before nginx, even where the query has its own ORDER BY. A null is written <NULL>. An
  // asset's value or a relation's type comes bare, as h1 or runs, while property strings and
  // computed strings keep their JSON quotes.
  Rows rows;
};

// Three hosts, two of them running software and claimed by a scanner with properties; two
// files whose names tell a dot from any character.
class ExpressionsOnMariaDB : public ::testing::Test {
 protected:
  // The order matters: tables first, then assets with fixed ids, then the relations and property
  // values that refer to those ids by number. A failed ASSERT here leaves SetUp, and GoogleTest
  // then skips the test body, so no case runs on a half-filled graph.
  void SetUp() override {
    ASSERT_TRUE(database.ok());
    // The statements have no IF NOT EXISTS, so a table already present makes this fail.
    for (const char* statement : testing::kGraphTables) ASSERT_TRUE(database.Exec(statement));
    // The ids are written out because later inserts and expected results name them, as id(b) = 5
    // for OpenSSL. Its capital letters also serve the case-sensitive matches and the byte order of
    // sorted values.
    ASSERT_TRUE(database.Exec(
        "INSERT INTO assets (id, value, type) VALUES (1, 'h1', 'host'), (2, 'h2', 'host'), (3, 'h3', 'host'), "
        "(4, 'nginx', 'software'), (5, 'OpenSSL', 'software'), (6, 'scanner', 'source'), (7, 'a.b', 'file'), "
        "(8, 'axb', 'file')"));
    // The times are explicit because the column defaults take the current time, which would make
    // the datetime cases depend on the day they run. The column list leaves out from_type and
    // to_type, which the schema declares NOT NULL without a default; the statement goes through
    // InsertRelations, not Exec.
    ASSERT_TRUE(database.InsertRelations(
        "INSERT INTO relations (id, from_id, to_id, type, source, properties, first_seen, last_seen) VALUES "
        "(1, 1, 4, 'runs', 's', '{\"port\":80}', '2026-01-01 00:00:00', '2026-01-01 00:00:00'), "
        "(2, 2, 5, 'runs', 's', NULL, '2026-01-01 00:00:00', '2026-01-01 00:00:00'), "
        "(3, 6, 1, 'observed', 'scanner', NULL, '2026-01-31 10:00:00', '2026-03-01 00:00:00'), "
        "(4, 6, 2, 'observed', 'scanner', NULL, '2024-02-29 00:00:00', '2026-12-20 12:00:00.250')"));
    // Each value stands in json_value and, for a number or a text, again in its typed column, so
    // the two must agree. The port row has no asset_id, as it belongs to the relation itself. h2
    // has an empty tags list and h3 has no rows at all, which lets the tests tell an empty list
    // from a missing one.
    ASSERT_TRUE(database.Exec(
        "INSERT INTO property_values (relation_id, name, asset_id, is_current, kind, text_value, number_value, "
        "integer_value, boolean_value, json_value) VALUES "
        "(1, 'port', NULL, TRUE, 2, NULL, 80, 80, NULL, '80'), "
        "(3, 'os', 1, TRUE, 4, 'debian', NULL, NULL, NULL, '\"debian\"'), "
        "(3, 'score', 1, TRUE, 2, NULL, 5, 5, NULL, '5'), "
        "(3, 'tags', 1, TRUE, 5, NULL, NULL, NULL, NULL, '[\"a\",\"b\"]'), "
        "(4, 'os', 2, TRUE, 4, 'Ubuntu', NULL, NULL, NULL, '\"Ubuntu\"'), "
        "(4, 'tags', 2, TRUE, 5, NULL, NULL, NULL, NULL, '[]')"));
  }

  Rows run(const std::string& cypher) { return testing::QueryRows(database, cypher); }

  void check(const std::vector<Case>& cases) {
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch. The translated text
    // is streamed into the failure message, so it is computed only when a case fails.
    for (const auto& c : cases) EXPECT_EQ(run(c.cypher), c.rows) << c.cypher << "\n" << testing::TranslateToText(c.cypher);
  }

  // GoogleTest builds a new fixture object for each test, so this member is constructed anew every
  // time and SetUp fills it again.
  lorvex::testing::TestDatabase database{"engine"};
};

// Matches exactly one host, so a case that starts with it expects a single row holding one cell
// per returned scalar expression. It is a plain pointer, so a case must wrap it in std::string
// before adding text with +.
const char* kH1 = "MATCH (n:host {value: 'h1'}) RETURN ";

// The three hosts give three situations for n.os: debian, another text, and null.
TEST_F(ExpressionsOnMariaDB, CaseAndCoalesce) {
  // In the second case h2 fits neither branch, since Ubuntu is not debian and is not null, and so
  // ends as null. For h3 the comparison null = 'debian' is null and not true, so the search goes
  // on to the IS NULL branch. The last case shows coalesce keeping the type of the value it picks:
  // 5 stays 5 although the fallback is 1.5.
  check({
      {"MATCH (n:host) RETURN n.value, CASE n.value WHEN 'h1' THEN 1 WHEN 'h2' THEN 2 ELSE 0 END",
       {{"h1", "1"}, {"h2", "2"}, {"h3", "0"}}},
      // No ELSE: null.
      {"MATCH (n:host) RETURN n.value, CASE WHEN n.os = 'debian' THEN 'deb' WHEN n.os IS NULL THEN 'none' END",
       {{"h1", "\"deb\""}, {"h2", "<NULL>"}, {"h3", "\"none\""}}},
      // Branches of different types answer each in its own.
      {"MATCH (n:host) RETURN n.value, CASE WHEN n.value = 'h1' THEN 1 ELSE 'x' END",
       {{"h1", "1"}, {"h2", "\"x\""}, {"h3", "\"x\""}}},
      {"MATCH (n:host) WHERE CASE n.os WHEN 'Ubuntu' THEN true ELSE false END RETURN n.value", {{"h2"}}},
      {"MATCH (n:host) RETURN n.value, coalesce(n.os, n.missing, 'unknown')",
       {{"h1", "\"debian\""}, {"h2", "\"Ubuntu\""}, {"h3", "\"unknown\""}}},
      {std::string(kH1) + "coalesce(null, 2), coalesce(null, null), coalesce(n.score, 1.5)", {{"2", "<NULL>", "5"}}},
  });
}

// A match must cover the whole text: 'h' finds no host although every host value starts with it.
TEST_F(ExpressionsOnMariaDB, RegularExpressionsMatchTheWholeTextWithCase) {
  // The file names check escaping: an escaped dot takes only a.b, a bare dot takes axb as well.
  // '[a-z]+' leaves out Ubuntu because of its capital letter. Against a null text even '.*'
  // answers null, not false, so h3 shows <NULL> when the match is returned and would drop out of a
  // WHERE.
  check({
      {"MATCH (n:software) WHERE n.value =~ 'Open.*' RETURN n.value", {{"OpenSSL"}}},
      {"MATCH (n:software) WHERE n.value =~ 'open.*' RETURN n.value", {}},
      // The alternation is anchored as a whole.
      {"MATCH (n:software) WHERE n.value =~ 'nginx|OpenSSL' RETURN n.value", {{"OpenSSL"}, {"nginx"}}},
      {"MATCH (n:host) WHERE n.value =~ 'h' RETURN n.value", {}},
      {"MATCH (n:software) RETURN n.value, n.value =~ 'ng.nx'", {{"OpenSSL", "false"}, {"nginx", "true"}}},
      {"MATCH (n:file) WHERE n.value =~ 'a\\\\.b' RETURN n.value", {{"a.b"}}},
      {"MATCH (n:file) WHERE n.value =~ 'a.b' RETURN n.value", {{"a.b"}, {"axb"}}},
      {"MATCH (n:host) WHERE n.os =~ '[a-z]+' RETURN n.value", {{"h1"}}},
      {"MATCH (n:host) RETURN n.value, n.os =~ '.*'", {{"h1", "true"}, {"h2", "true"}, {"h3", "<NULL>"}}},
  });
}

// WHERE keeps a row only when its condition is true, so h3, whose tags are missing, drops out of
// the any, all and none filters alike.
TEST_F(ExpressionsOnMariaDB, ListPredicatesAndComprehensions) {
  // With [1, null] and x > 1 the tests are false and null: any cannot decide and is null, while
  // all is already false. With [2, null] they are true and null, so any is true and all is null.
  // single counts matches: x > 2 fits only 3 and holds, x > 1 fits 2 and 3 and fails. A
  // comprehension over h2's empty list gives [], over h3's missing list null.
  check({
      {"MATCH (n:host) WHERE any(t IN n.tags WHERE t = 'a') RETURN n.value", {{"h1"}}},
      // All of an empty list holds; of a missing list it is null.
      {"MATCH (n:host) WHERE all(t IN n.tags WHERE t = 'a') RETURN n.value", {{"h2"}}},
      {"MATCH (n:host) WHERE none(t IN n.tags WHERE t = 'b') RETURN n.value", {{"h2"}}},
      {std::string(kH1) +
           "any(x IN [1, 2, 3] WHERE x > 2), all(x IN [1, 2, 3] WHERE x > 0), none(x IN [1, 2, 3] WHERE x > 2), "
           "single(x IN [1, 2, 3] WHERE x > 2), single(x IN [1, 2, 3] WHERE x > 1)",
       {{"true", "true", "false", "true", "false"}}},
      // A null element decides only where no other element does.
      {std::string(kH1) +
           "any(x IN [1, null] WHERE x > 1), any(x IN [2, null] WHERE x > 1), all(x IN [1, null] WHERE x > 1), "
           "all(x IN [2, null] WHERE x > 1), none(x IN [] WHERE x > 1)",
       {{"<NULL>", "true", "false", "<NULL>", "true"}}},
      {std::string(kH1) + "[x IN [1, 2, 3] WHERE x > 1 | x * 10], [x IN [3, 1, 2]], [x IN [1, 2] WHERE x > 5]",
       {{"[20,30]", "[3,1,2]", "[]"}}},
      {"MATCH (n:host) RETURN n.value, [t IN n.tags WHERE t <> 'a']", {{"h1", "[\"b\"]"}, {"h2", "[]"}, {"h3", "<NULL>"}}},
      {"MATCH (n:host) RETURN n.value, [t IN n.tags | toUpper(t)]",
       {{"h1", "[\"A\",\"B\"]"}, {"h2", "[]"}, {"h3", "<NULL>"}}},
      // The element's name hides a variable of the query only inside.
      {"MATCH (n:host {value: 'h2'}) RETURN [n IN ['x', 'y'] | n], n.value", {{"[\"x\",\"y\"]", "h2"}}},
  });
}

// Map members come out in the order written, and a member whose value is null stays in the text
// instead of being left out.
TEST_F(ExpressionsOnMariaDB, MapAndListLiterals) {
  // The key n in the first map is just a name, although n is also a variable of the query. A list
  // property nests as a list, not as quoted text. In the last case nginx has no os, yet the list
  // keeps a null in its place, so the results line up with the nodes of the path.
  check({
      {std::string(kH1) + "{name: n.value, os: n.os, n: 1, none: null, tags: n.tags}",
       {{"{\"name\":\"h1\",\"os\":\"debian\",\"n\":1,\"none\":null,\"tags\":[\"a\",\"b\"]}"}}},
      {std::string(kH1) + "[1, 'a', true, null, 2.5, n.score], [], {}", {{"[1,\"a\",true,null,2.5,5]", "[]", "{}"}}},
      // Members of a map, and of the node objects of a list; a name outside the rule is none.
      {"WITH {a: 1, b: 'x', value: 2} AS m RETURN m.a, m.b, m.c, m.value, m.`no such`",
       {{"1", "\"x\"", "<NULL>", "2", "<NULL>"}}},
      {"MATCH p = (h:host {value: 'h1'})-[:runs]->(s) RETURN [x IN nodes(p) | x.value], [x IN nodes(p) | x.os], "
       "[x IN relationships(p) | x.port]",
       {{"[\"h1\",\"nginx\"]", "[\"debian\",null]", "[80]"}}},
  });
}

// A pattern in WHERE only tests for existence: it filters the rows of the query and adds none.
TEST_F(ExpressionsOnMariaDB, PatternPredicatesAndExists) {
  // Direction decides several cases: runs leaves the hosts, so the pattern with an arrow into n
  // finds nothing, while the scanner's relations point at h1 and h2 and are found by the
  // undirected form. In the OPTIONAL MATCH case the pattern rejects OpenSSL for h2, which turns s
  // into null but keeps the row of h2.
  check({
      {"MATCH (n:host) WHERE (n)-[:runs]->(:software) RETURN n.value", {{"h1"}, {"h2"}}},
      {"MATCH (n:host) WHERE NOT (n)-->() RETURN n.value", {{"h3"}}},
      {"MATCH (n:host) WHERE (n)--(:source) RETURN n.value", {{"h1"}, {"h2"}}},
      {"MATCH (n:host) WHERE (n)<-[:runs]-() RETURN n.value", {}},
      {"MATCH (n:host) WHERE EXISTS { (n)-[r:runs]->(s) WHERE s.value STARTS WITH 'Open' } RETURN n.value",
       {{"h2"}}},
      {"MATCH (n:host) WHERE EXISTS { MATCH (n)<-[:observed]-(src {value: 'scanner'}) } RETURN n.value",
       {{"h1"}, {"h2"}}},
      // A stored property of the subquery's own relation.
      {"MATCH (n:host) WHERE EXISTS { (n)-[r:runs]->() WHERE r.port = 80 } RETURN n.value", {{"h1"}}},
      {"MATCH (n:host) WHERE n.value = 'h3' OR (n)-[:runs]->({value: 'nginx'}) RETURN n.value", {{"h1"}, {"h3"}}},
      {"MATCH (s:software) WHERE EXISTS { (h:host)-[:runs]->(s) WHERE h.os = 'debian' } RETURN s.value", {{"nginx"}}},
      // A node named only in the pattern keeps its row in the query.
      {"MATCH (h:host)-[:runs]->(s) WHERE (s)<-[:runs]-(:host {value: 'h1'}) RETURN h.value", {{"h1"}}},
      {"MATCH (h:host)-[:runs]->(s) WHERE EXISTS { (s)<-[:runs]-(o) WHERE o.os = 'Ubuntu' } RETURN h.value", {{"h2"}}},
      {"MATCH (h:host)-[:runs]->(s) RETURN h.value, [x IN [1] | s.value]",
       {{"h1", "[\"nginx\"]"}, {"h2", "[\"OpenSSL\"]"}}},
      // In the condition of an OPTIONAL MATCH.
      {"MATCH (n:host) OPTIONAL MATCH (n)-[r:runs]->(s) WHERE (s)<-[:runs]-(:host {value: 'h1'}) RETURN n.value, s.value",
       {{"h1", "nginx"}, {"h2", "<NULL>"}, {"h3", "<NULL>"}}},
  });
}

// Uses h3 because it has no stored properties, no runs relation and no seen times, so property
// reads and optional matches on it give null.
TEST_F(ExpressionsOnMariaDB, FunctionsOfANullAreNull) {
  // Rows::value_type(n, text) builds one row of n equal cells, and n must follow the RETURN list.
  // A node takes six cells: id, value, type, properties, first seen and last seen. The eight items
  // of the last case therefore make 18 cells: six single ones and two nodes of six.
  check({
      {"MATCH (n:host {value: 'h3'}) RETURN trim(n.os), ltrim(n.os), rtrim(n.os), replace(n.os, 'a', 'b'), "
       "substring(n.os, 1), left(n.os, 1), right(n.os, 1), split(n.os, ','), reverse(n.os), toString(n.os), "
       "size(n.os)",
       {Rows::value_type(11, "<NULL>")}},
      {"MATCH (n:host {value: 'h3'}) RETURN abs(n.score), ceil(n.score), floor(n.score), round(n.score), "
       "sign(n.score), sqrt(n.score), toInteger(n.score), toFloat(n.score), toBoolean(n.score)",
       {Rows::value_type(9, "<NULL>")}},
      {"MATCH (n:host {value: 'h3'}) RETURN size(n.tags), head(n.tags), last(n.tags), tail(n.tags), reverse(n.tags), "
       "datetime(n.when), date(n.when)",
       {Rows::value_type(7, "<NULL>")}},
      {std::string(kH1) + "trim(null), toInteger(null), size(null), head(null), coalesce(null), datetime(null), "
       "date(null), toString(null), abs(null), sqrt(null), reverse(null), split(null, ','), left(null, 1), "
       "right('a', null), substring('abc', null), replace('a', null, 'b'), tail(null), last(null), toFloat(null), "
       "toBoolean(null), ceil(null), floor(null), round(null), sign(null), ltrim(null), rtrim(null)",
       {Rows::value_type(26, "<NULL>")}},
      // Of a node and a relation OPTIONAL MATCH did not find.
      {"MATCH (n:host {value: 'h3'}) OPTIONAL MATCH (n)-[r:runs]->(s) RETURN id(s), id(r), type(r), startNode(r), "
       "endNode(r), keys(s), labels(s), properties(s)",
       {Rows::value_type(18, "<NULL>")}},
  });
}

// The expected text also fixes the number type: ceil, floor, round and sqrt answer with a decimal
// part, as 2.0, while abs(-3) and sign(-7) stay whole.
TEST_F(ExpressionsOnMariaDB, Functions) {
  // Positions count from zero, so substring('hello', 1, 3) is ell. size counts characters: the
  // accented letter is two bytes but the result is 5. Halves round upward, 2.5 to 3.0 and -2.5 to
  // -2.0. range includes its end, so 0 to 10 by 5 gives three numbers. In the startNode case h1
  // shows the times of the scanner's observed relation, not those of its own runs relation, and
  // nginx, reached only by runs, has none.
  check({
      {std::string(kH1) +
           "trim('  a  '), ltrim('  a'), rtrim('a  '), replace('banana', 'an', 'AN'), substring('hello', 1, 3), "
           "substring('hello', 2), left('hello', 2), right('hello', 2), split('a,b,,c', ','), reverse('abc'), "
           "toString(12), toString(2.5), toString(true), size('h\xC3\xA9llo')",
       {{"\"a\"", "\"a\"", "\"a\"", "\"bANANa\"", "\"ell\"", "\"llo\"", "\"he\"", "\"lo\"",
         "[\"a\",\"b\",\"\",\"c\"]", "\"cba\"", "\"12\"", "\"2.5\"", "\"true\"", "5"}}},
      {std::string(kH1) +
           "abs(-3), abs(-2.5), ceil(1.2), floor(1.8), round(2.5), round(-2.5), sign(-7), sqrt(16), "
           "toInteger('42'), toInteger('4.7'), toInteger('x'), toInteger(3.9), toFloat('2.5'), toFloat('x'), "
           "toBoolean('TRUE'), toBoolean('yes')",
       {{"3", "2.5", "2.0", "1.0", "3.0", "-2.0", "-1", "4.0", "42", "4", "<NULL>", "3", "2.5", "<NULL>", "true",
         "<NULL>"}}},
      // Quotes and backslashes in the text, a delimiter that is part of their escapes.
      {std::string(kH1) + "split('a\\\\b\\\\\"c', '\\\\'), split('x\\\"y', '\\\"'), split('a, b', ', ')",
       {{"[\"a\",\"b\",\"\\\"c\"]", "[\"x\",\"y\"]", "[\"a\",\"b\"]"}}},
      {std::string(kH1) +
           "toString(n.score), toInteger(n.os), toFloat(n.score), size(n.os), size(n.tags), head(n.tags), "
           "last(n.tags), reverse(n.tags), abs(n.score) + 1",
       {{"\"5\"", "<NULL>", "5.0", "6", "2", "\"a\"", "\"b\"", "[\"b\",\"a\"]", "6.0"}}},
      {std::string(kH1) +
           "size([1, 2, 3]), head([1, 2, 3]), last([1, 2, 3]), tail([1, 2, 3]), reverse([1, 2, 3]), range(1, 5), "
           "range(0, 10, 5), range(3, 1, -1), head([]), tail([]), head([1, 2]) + 1",
       {{"3", "1", "3", "[2,3]", "[3,2,1]", "[1,2,3,4,5]", "[0,5,10]", "[3,2,1]", "<NULL>", "[]", "2.0"}}},
      {"MATCH (a:host)-[r:runs]->(b) WHERE a.value = 'h1' RETURN id(a), id(r), type(r), startNode(r), endNode(r)",
       {{"1", "1", "runs", "1", "h1", "host", "{\"os\":\"debian\",\"score\":5,\"tags\":[\"a\",\"b\"]}",
         "2026-01-31T10:00:00.000Z", "2026-03-01T00:00:00.000Z", "4", "nginx", "software", "{}", "<NULL>",
         "<NULL>"}}},
      {"MATCH (a:host)-[r]->(b) WHERE startNode(r) = a AND endNode(r) = b AND id(b) = 5 RETURN a.value", {{"h2"}}},
  });
}

// Results are in UTC with three decimals of a second; a date plus whole days or months stays a
// date.
TEST_F(ExpressionsOnMariaDB, DatetimesAndDurations) {
  // An offset is converted, so midnight at +02:00 becomes 22:00 of the day before. In a printed
  // duration weeks fold into days, 3W4D giving 25D, but 90 days do not become months. The cases on
  // timestamp(), datetime() and date() read the clock and need it to be past the start of 2026.
  // Going back 30 days from 2026-03-01 gives 2026-01-30, which only h1's first_seen follows. h2's
  // last_seen equals its bound to the millisecond, so losing the fraction would lose the row.
  check({
      // A month from the last of a month is the last of the next, leap years counted.
      {std::string(kH1) +
           "datetime('2026-01-31T00:00:00Z') + duration('P1M'), datetime('2024-01-31T12:00:00Z') + duration('P1M'), "
           "datetime('2024-02-29T00:00:00Z') + duration('P1Y'), datetime('2026-03-31T00:00:00Z') - duration('P1M'), "
           "datetime('2026-12-31T23:00:00Z') + duration('PT2H'), duration('P1D') + datetime('2024-02-28T00:00:00Z')",
       {{"\"2026-02-28T00:00:00.000Z\"", "\"2024-02-29T12:00:00.000Z\"", "\"2025-02-28T00:00:00.000Z\"",
         "\"2026-02-28T00:00:00.000Z\"", "\"2027-01-01T01:00:00.000Z\"", "\"2024-02-29T00:00:00.000Z\""}}},
      {std::string(kH1) +
           "datetime('2026-01-01T00:00:00+02:00'), date('2026-01-31') + duration('P1M'), date('2024-02-28T10:00Z') "
           "+ duration('P1D'), duration('P90D'), duration('P1Y2M3W4DT5H6M7.5S'), duration('PT0S'), "
           "toString(datetime('2026-05-06T07:08:09.010Z'))",
       {{"\"2025-12-31T22:00:00.000Z\"", "\"2026-02-28\"", "\"2024-02-29\"", "\"P90D\"", "\"P1Y2M25DT5H6M7.5S\"",
         "\"PT0S\"", "\"2026-05-06T07:08:09.010Z\""}}},
      {std::string(kH1) +
           "datetime('2026-02-03T04:05:06.789Z').year, datetime('2026-02-03T04:05:06.789Z').month, "
           "datetime('2026-02-03T04:05:06.789Z').day, datetime('2026-02-03T04:05:06.789Z').epochSeconds, "
           "datetime('2026-02-03T04:05:06.789Z').epochMillis, date('2024-02-29').day",
       {{"2026", "2", "3", "1770091506", "1770091506789", "29"}}},
      {std::string(kH1) +
           "datetime('2026-01-31') < datetime('2026-02-01'), datetime('2026-01-31T00:00:00Z') = "
           "datetime('2026-01-31'), timestamp() > 1700000000000, datetime() > datetime('2026-01-01'), "
           "date() >= date('2026-01-01')",
       {{"true", "true", "true", "true", "true"}}},
      // First and last seen compare as moments.
      {"MATCH (n:host) WHERE n.first_seen < datetime('2025-01-01T00:00:00Z') RETURN n.value", {{"h2"}}},
      {"MATCH (n:host) WHERE n.last_seen >= datetime('2026-12-20T12:00:00.250Z') RETURN n.value", {{"h2"}}},
      {"MATCH (n:host) WHERE n.first_seen >= date('2026-01-31') RETURN n.value", {{"h1"}}},
      {"MATCH (n:host) WHERE datetime('2026-03-01') - duration('P30D') < n.first_seen RETURN n.value", {{"h1"}}},
      {"MATCH (n:host) WHERE datetime(n.first_seen) > datetime('2026-01-31T09:59:59Z') RETURN n.value", {{"h1"}}},
      {"MATCH (n:host) RETURN n.value, n.last_seen.year", {{"h1", "2026"}, {"h2", "2026"}, {"h3", "<NULL>"}}},
  });
}

// With the other clauses: values passed on by WITH and UNWIND, and items over the rows of
// several alternatives (a label list), counted and sorted together.
TEST_F(ExpressionsOnMariaDB, ExpressionsAcrossQueryParts) {
  // In the size case the label list covers three hosts of length 2, nginx of 5 and OpenSSL of 7.
  // In the LIMIT case byte order puts OpenSSL (id 5) before h1 (id 1), so those two rows remain
  // and x + n.id gives [6,7] and [2,3]. 3 IN [1, null] is null because the unknown element might
  // be 3, and for the same reason NOT over h3's missing tags does not keep h3.
  check({
      {"MATCH (n:host) WITH n, [t IN n.tags | toUpper(t)] AS ts RETURN n.value, ts",
       {{"h1", "[\"A\",\"B\"]"}, {"h2", "[]"}, {"h3", "<NULL>"}}},
      {"UNWIND [1, 2, 3] AS x RETURN x, CASE WHEN x > 1 THEN 'big' ELSE 'small' END",
       {{"1", "\"small\""}, {"2", "\"big\""}, {"3", "\"big\""}}},
      {"MATCH (n:host) WITH n.value AS v WHERE v =~ 'h[12]' RETURN v", {{"h1"}, {"h2"}}},
      {"MATCH (n:host) WITH n WHERE (n)-[:runs]->() RETURN n.value", {{"h1"}, {"h2"}}},
      {"MATCH (n:host:software) RETURN size(n.value) AS s, count(*) ORDER BY s", {{"2", "3"}, {"5", "1"}, {"7", "1"}}},
      {"MATCH (n:host:software) RETURN [x IN [1, 2] | x + n.id] AS l ORDER BY n.value LIMIT 2", {{"[2,3]"}, {"[6,7]"}}},
      // IN a list that is no literal nor parameter: a collected list, a list property, a function's.
      {"MATCH (h:host)-[:runs]->(s) WITH h, collect(s.value) AS names WHERE 'nginx' IN names RETURN h.value",
       {{"h1"}}},
      {"MATCH (n:host) WITH collect(n.value) AS keys MATCH (x) WHERE x.value IN keys RETURN x.value",
       {{"h1"}, {"h2"}, {"h3"}}},
      {"MATCH (n:host) WHERE 'b' IN n.tags RETURN n.value", {{"h1"}}},
      {"MATCH (n:host) WHERE NOT 'b' IN n.tags RETURN n.value", {{"h2"}}},
      {"MATCH (n:host {value: 'h1'}) RETURN 'x' IN n.tags, 'a' IN split('a,b', ','), 2 IN [x IN [1, 2] | x], "
       "3 IN [1, null]",
       {{"false", "true", "true", "<NULL>"}}},
  });
}

// A plain TEST without the fixture, as these queries must fail in translation before a database is
// needed.
TEST(ExpressionRefusals, NameWhatTheyRefuse) {
  // Pairs of a query and its message without the leading "error: ". Messages repeat the offending
  // input, or name the function in upper case whatever the query wrote.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"MATCH (n) RETURN duration('P1X')", "Invalid duration: P1X"},
      {"MATCH (n) RETURN duration('P')", "Invalid duration: P"},
      {"MATCH (n) RETURN datetime('2026-02-30')", "Invalid datetime: 2026-02-30"},
      {"MATCH (n) RETURN (n)-->()", "A pattern as an expression is only supported in WHERE"},
      {"MATCH (n) RETURN range(1, n.id)", "Function RANGE takes integer literals"},
      {"MATCH (n) RETURN [n, 1]", "A node or relation inside a list, a map, CASE or coalesce is not supported"},
      {"MATCH (n) RETURN datetime() + 1", "A duration adds to or subtracts from a datetime or a date only"},
      {"MATCH (n) RETURN id(n.value)", "Function ID takes a node or relation variable"},
      {"MATCH (n) RETURN substring('a')", "Function SUBSTRING takes 2 to 3 arguments"},
      {"MATCH (n) RETURN [x IN 1 | x]", "A list comprehension needs a list after IN"},
      {"MATCH (n) RETURN datetime().week", "A temporal value has no field week"},
      {"MATCH (n) WHERE (n)-[*1..2]->() RETURN n", "A variable-length relation in a pattern predicate is not supported"},
  };
  for (const auto& [cypher, message] : cases) {
    // TranslateToText gives the error as text, so a query that starts to translate fails here too,
    // as does a changed word in a message.
    EXPECT_EQ(testing::TranslateToText(cypher), "error: " + message) << cypher;
  }
}

}  // namespace
}  // namespace lorvex::engine
