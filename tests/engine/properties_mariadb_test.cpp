// Cypher over stored properties on MariaDB: typed comparisons across kinds, absent properties,
// property maps, answers in their own JSON types, first and last seen, order and aggregates,
// and the indexes a condition on a property uses.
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

// One stored value of a property_values row: its kind and the typed column it fills.
struct Stored {
  // The kind numbers used here are 1 boolean, 2 integer, 3 float, 4 string and 5 list. The helper
  // functions below set them, so a row's kind and its filled column stay in step.
  int kind;
  std::string typed;  // the SQL of the one typed column, "text_value" ... "boolean_value" in that order
  // The value as JSON text, still unquoted for SQL; SetUp quotes it when it builds the INSERT.
  std::string json;
};

// The text goes into the SQL literal and the JSON string unescaped, so it must hold no quotes or
// backslashes.
Stored Text(const std::string& text) { return {4, "'" + text + "', NULL, NULL, NULL", "\"" + text + "\""}; }
// An integer fills two columns, number_value for comparing with floats and integer_value for exact
// comparison. Integer("5") gives "NULL, 5, 5, NULL".
Stored Integer(const std::string& digits) {
  return {2, "NULL, " + digits + ", " + digits + ", NULL", digits};
}
// The number and its JSON are passed separately because they can differ in spelling: h2's score is
// the number 5 with the JSON text 5.0. integer_value stays NULL, which marks the value as a float
// to the comparisons.
Stored Float(const std::string& number, const std::string& json) {
  return {3, "NULL, " + number + ", NULL, NULL", json};
}
// SQL gets 1 or 0 in boolean_value, while the JSON text must be true or false, since that is what
// an answer shows.
Stored Boolean(bool flag) {
  return {1, std::string("NULL, NULL, NULL, ") + (flag ? "1" : "0"), flag ? "true" : "false"};
}
// A list has no typed column at all, so it can be compared only through its JSON text.
Stored List(const std::string& json) { return {5, "NULL, NULL, NULL, NULL", json}; }

// GoogleTest builds a new fixture object for each test, so each one starts with its own database
// member and the rows SetUp inserts. The expected rows in the tests depend on these exact values;
// changing one here can change several tables of cases.
class PropertiesOnMariaDB : public ::testing::Test {
 protected:
  // Three hosts claimed by a scanner, one of them also by a cmdb whose os is older and so not
  // the current one; a vulnerability related to h1 by a relation with its own property.
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a test does not report wrong
    // rows when the database could not be opened.
    ASSERT_TRUE(database.ok());
    // The tables must exist before the inserts below.
    for (const char* statement : testing::kGraphTables) ASSERT_TRUE(database.Exec(statement));
    // The ids are fixed because the relations and property rows below refer to them by number:
    // hosts are 1 to 3, sources 4 and 5, the vulnerability 6.
    ASSERT_TRUE(
        database.Exec("INSERT INTO assets (id, value, type) VALUES (1, 'h1', 'host'), (2, 'h2', 'host'), (3, "
                      "'h3', 'host'), "
                      "(4, 'scanner', 'source'), (5, 'cmdb', 'source'), (6, 'v1', 'vulnerability')"));
    // Relations 1 and 2 both observe h1, so its first seen comes from the cmdb (2026-11-01) and
    // its last seen from the scanner (2026-12-20). The fractions .5, .011 and .999 check that
    // answers show exactly three digits, .5 becoming .500.
    ASSERT_TRUE(database.InsertRelations(
        "INSERT INTO relations (id, from_id, to_id, type, source, properties, first_seen, last_seen) VALUES "
        "(1, 4, 1, 'observed', 'scanner', NULL, '2026-12-01 00:00:00', '2026-12-20 10:00:00.5'), "
        "(2, 5, 1, 'observed', 'cmdb', NULL, '2026-11-01 08:09:10.011', '2026-12-10 00:00:00'), "
        "(3, 4, 2, 'observed', 'scanner', NULL, '2026-12-01 00:00:00', '2026-12-01 00:00:00'), "
        "(4, 4, 3, 'observed', 'scanner', NULL, '2026-12-02 00:00:00', '2026-12-14 23:59:59.999'), "
        "(5, 1, 6, 'has', 'scanner', '{\"port\":443}', '2026-12-03 01:02:03.004', '2026-12-04 00:00:00')"));
    // One property claim. The relation is the one that carries it, and current says whether the
    // asset itself shows this value or only the relation does.
    struct Row {
      int relation;
      const char* name;
      bool current;
      Stored value;
    };
    // Relations 1 and 2 belong to h1, 3 to h2 and 4 to h3. h3 stores an integer os, a string score
    // and a string public, so nearly each comparison meets a value of another kind. The two big
    // values are 2^53 + 1 and 2^53, which a double cannot tell apart, so only exact integer
    // comparison separates h1 from h2. The owner is current although it comes from the cmdb, whose
    // os is not.
    const std::vector<Row> rows = {
        {1, "os", true, Text("debian")},
        {1, "score", true, Integer("5")},
        {1, "big", true, Integer("9007199254740993")},
        {1, "public", true, Boolean(true)},
        {1, "tags", true, List("[\"a\",\"b\"]")},
        {1, "ratio", true, Float("0.5", "0.5")},
        {1, "nums", true, List("[1,9007199254740993]")},
        {2, "os", false, Text("ubuntu")},
        {2, "owner", true, Text("ops")},
        {3, "os", true, Text("alpine")},
        {3, "score", true, Float("5", "5.0")},
        {3, "big", true, Integer("9007199254740992")},
        {3, "public", true, Boolean(false)},
        {3, "tags", true, List("[\"a\",\"b\"]")},
        {3, "nums", true, List("[1.0,9007199254740993]")},
        {4, "nums", true, List("[1,9007199254740992]")},
        {4, "os", true, Integer("10")},
        {4, "score", true, Text("high")},
        {4, "public", true, Text("yes")},
        {4, "tags", true, List("[\"a\"]")},
    };
    for (const auto& row : rows) {
      // The asset must be the to_id of the relation in the INSERT above: 1 and 2 lead to asset 1,
      // 3 to asset 2 and 4 to asset 3.
      const std::string asset = std::to_string(row.relation == 2   ? 1
                                               : row.relation == 3 ? 2
                                               : row.relation == 4 ? 3
                                                                   : 1);
      // The typed part is already SQL and is spliced in as it stands, four values for four
      // columns; the JSON is plain text and needs QuoteSQLString.
      ASSERT_TRUE(
          database.Exec("INSERT INTO property_values (relation_id, name, asset_id, is_current, kind, "
                        "text_value, number_value, "
                        "integer_value, boolean_value, json_value) VALUES (" +
                        std::to_string(row.relation) + ", '" + row.name + "', " + asset + ", " +
                        (row.current ? "1" : "0") + ", " + std::to_string(row.value.kind) + ", " +
                        row.value.typed + ", " + QuoteSQLString(row.value.json) + ")"));
    }
    // A property of the relation itself has no asset_id, so v1 shows no properties of its own. The
    // same port also stands as JSON in relations.properties, and the two have to agree.
    ASSERT_TRUE(
        database.Exec("INSERT INTO property_values (relation_id, name, asset_id, is_current, kind, "
                      "number_value, integer_value, "
                      "json_value) VALUES (5, 'port', NULL, 1, 2, 443, 443, '443')"));
  }

  // Without an ORDER BY the server may return rows in any order, so by default the expected rows
  // are listed in text order, for example "yes", false, true. Tests of ORDER BY pass sorted =
  // false, so that the returned order is itself compared.
  Rows run(const std::string& cypher, const Parameters& parameters = {}, bool sorted = true) {
    return testing::QueryRows(database, cypher, parameters, !sorted);
  }

  lorvex::testing::TestDatabase database{"properties"};
};

// One inner vector per result row and one string per column: {{"h1"}, {"h2"}} is two rows, {{"h1",
// "h2"}} is one row of two columns, and {} is no row. SQL NULL reads "<NULL>", and a stored string
// keeps its JSON quotes.
struct Case {
  std::string cypher;
  Rows rows;
};

// Three outcomes matter here: true, false and null. A WHERE keeps only true, so false and null
// look alike until NOT is applied. For h.os > 5, h3 (10) is true and the strings of h1 and h2 give
// null; under NOT, h3 turns false and the nulls stay null, so no host is left. For h.os =
// 'debian', h3 is plainly false, so NOT brings it back.
TEST_F(PropertiesOnMariaDB, ComparisonsFollowTheKindsOfTheirValues) {
  // The cases that read one host share this prefix, so each line shows just its condition and its
  // RETURN.
  const std::string hosts = "MATCH (h:host) WHERE ";
  // In the pair queries a.key < b.key drops a host paired with itself and gives each pair once.
  // For NOT 'high' IN [h.os, h.owner] only h1 remains: both of its items are present and differ,
  // while h2 and h3 have no owner, so their miss is null and NOT keeps it null. For a.nums =
  // b.nums, 1 equals 1.0 and the second numbers are equal only between h1 and h2.
  const std::vector<Case> cases = {
      // The current claim's value; another source's older value is not the asset's.
      {hosts + "h.os = 'debian' RETURN h.key", {{"h1"}}},
      {hosts + "h.os = 'ubuntu' RETURN h.key", {}},
      // Integers and floats compare as numbers, two integers exactly.
      {hosts + "h.score = 5 RETURN h.key", {{"h1"}, {"h2"}}},
      {hosts + "h.score = 5.0 RETURN h.key", {{"h1"}, {"h2"}}},
      {hosts + "h.score >= 4.5 RETURN h.key", {{"h1"}, {"h2"}}},
      {hosts + "h.big = 9007199254740993 RETURN h.key", {{"h1"}}},
      {hosts + "h.big = 9007199254740992 RETURN h.key", {{"h2"}}},
      {hosts + "h.big > 9007199254740992 RETURN h.key", {{"h1"}}},
      {hosts + "h.big <= 9007199254740992 RETURN h.key", {{"h2"}}},
      {hosts + "h.score + 1 = 6 RETURN h.key", {{"h1"}, {"h2"}}},
      // Across kinds = is false and <> true; an order is null.
      {hosts + "h.os = 10 RETURN h.key", {{"h3"}}},
      {hosts + "h.os <> 'debian' RETURN h.key", {{"h2"}, {"h3"}}},
      {hosts + "NOT h.os = 'debian' RETURN h.key", {{"h2"}, {"h3"}}},
      {hosts + "h.os < 'b' RETURN h.key", {{"h2"}}},
      {hosts + "h.os > 5 RETURN h.key", {{"h3"}}},
      {hosts + "NOT h.os > 5 RETURN h.key", {}},
      {hosts + "h.score > 1 RETURN h.key", {{"h1"}, {"h2"}}},
      {hosts + "NOT h.score > 1 RETURN h.key", {}},
      // Booleans, false below true; a string is no boolean.
      {hosts + "h.public = true RETURN h.key", {{"h1"}}},
      {hosts + "h.public RETURN h.key", {{"h1"}}},
      {hosts + "NOT h.public RETURN h.key", {{"h2"}}},
      {hosts + "h.public < true RETURN h.key", {{"h2"}}},
      {hosts + "h.public <> false RETURN h.key", {{"h1"}, {"h3"}}},
      // Two properties: of one kind by value, across kinds never equal.
      {"MATCH (a:host), (b:host) WHERE a.tags = b.tags AND a.key < b.key RETURN a.key, b.key",
       {{"h1", "h2"}}},
      // Lists element by element: 1 equals 1.0, integers exactly.
      {"MATCH (a:host), (b:host) WHERE a.nums = b.nums AND a.key < b.key RETURN a.key, b.key",
       {{"h1", "h2"}}},
      {"MATCH (a:host), (b:host) WHERE a.nums <> b.nums AND a.key < b.key RETURN a.key, b.key",
       {{"h1", "h3"}, {"h2", "h3"}}},
      {"MATCH (a:host), (b:host) WHERE a.nums < b.nums RETURN a.key", {}},
      {"MATCH (a:host), (b:host) WHERE a.score = b.score AND a.key < b.key RETURN a.key, b.key",
       {{"h1", "h2"}}},
      {"MATCH (a:host), (b:host) WHERE a.os < b.os RETURN a.key, b.key", {{"h2", "h1"}}},
      {"MATCH (a:host), (b:host) WHERE a.os <> b.os AND a.key = 'h3' RETURN b.key", {{"h1"}, {"h2"}}},
      {"MATCH (h:host) WHERE h.os = h.key OR h.os = h.type OR h.os = h.id RETURN h.key", {}},
      {"MATCH (h:host) WHERE h.os = null OR NOT h.os <> null RETURN h.key", {}},
      {"MATCH (h:host) RETURN h.key, h.os = null, h.nothing = 1",
       {{"h1", "<NULL>", "<NULL>"}, {"h2", "<NULL>", "<NULL>"}, {"h3", "<NULL>", "<NULL>"}}},
      // An absent property is null: it equals nothing and differs from nothing.
      {hosts + "h.owner IS NULL RETURN h.key", {{"h2"}, {"h3"}}},
      {hosts + "h.nothing = 1 RETURN h.key", {}},
      {hosts + "h.nothing <> 1 RETURN h.key", {}},
      {hosts + "h.nothing IS NULL RETURN count(*)", {{"3"}}},
      // A name outside the rule, or reserved, reads nothing.
      {hosts + "h.`x' OR '1'='1` IS NULL AND h.source IS NULL RETURN count(*)", {{"3"}}},
      // IN, each item by its kind; a null in the list makes a miss null.
      {hosts + "h.os IN ['debian', 'alpine'] RETURN h.key", {{"h1"}, {"h2"}}},
      {hosts + "h.os IN ['debian', 10] RETURN h.key", {{"h1"}, {"h3"}}},
      {hosts + "h.score IN [5, 'x'] RETURN h.key", {{"h1"}, {"h2"}}},
      {hosts + "NOT h.os IN ['debian'] RETURN h.key", {{"h2"}, {"h3"}}},
      {hosts + "NOT h.os IN ['debian', null] RETURN h.key", {}},
      {hosts + "'debian' IN [h.owner, h.os] RETURN h.key", {{"h1"}}},
      {hosts + "NOT 10 IN [h.os, h.score] RETURN h.key", {{"h1"}, {"h2"}}},
      {hosts + "NOT 'high' IN [h.os, h.owner] RETURN h.key", {{"h1"}}},
      // String operators on strings only.
      {hosts + "h.os STARTS WITH 'deb' RETURN h.key", {{"h1"}}},
      {hosts + "h.os ENDS WITH 'ne' OR h.os CONTAINS 'bia' RETURN h.key", {{"h1"}, {"h2"}}},
      {hosts + "toUpper(h.os) = 'ALPINE' RETURN h.key", {{"h2"}}},
      // Arithmetic on numbers.
      {hosts + "h.score * 2 = 10 RETURN h.key", {{"h1"}, {"h2"}}},
      {hosts + "h.ratio + 1 > 1.25 RETURN h.key", {{"h1"}}},
  };
  // The query is printed on failure, because the line number is the same for all cases of the
  // table.
  for (const auto& c : cases) EXPECT_EQ(run(c.cypher), c.rows) << c.cypher;
}

// A parameter must pick the same rows as a literal of its kind, in a comparison, in IN and in a
// property map.
TEST_F(PropertiesOnMariaDB, ParametersCompareByTheirKind) {
  // Sets the kind together with the value, since the kind decides how the parameter is compared.
  auto integer = [](int64_t value) {
    ParameterValue parameter;
    parameter.Type = ParameterValue::Kind::Integer;
    parameter.Integer = value;
    return parameter;
  };
  // The list mixes a string and an integer, so its items have to be compared kind by kind:
  // 'debian' finds h1 and 10 finds h3.
  ParameterValue list;
  list.Type = ParameterValue::Kind::List;
  list.List = {StringParameter("debian"), integer(10)};
  // All queries get the whole map although each names one parameter, so names a query does not use
  // must be accepted.
  const Parameters parameters = {
      {"os", StringParameter("alpine")}, {"n", integer(9007199254740993)}, {"list", list}};
  EXPECT_EQ(run("MATCH (h:host) WHERE h.os = $os RETURN h.key", parameters), (Rows{{"h2"}}));
  // The value is one above h2's, so a parameter rounded to a double would lose the difference
  // between h1 and h2.
  EXPECT_EQ(run("MATCH (h:host) WHERE h.big = $n RETURN h.key", parameters), (Rows{{"h1"}}));
  EXPECT_EQ(run("MATCH (h:host) WHERE h.os IN $list RETURN h.key", parameters), (Rows{{"h1"}, {"h3"}}));
  EXPECT_EQ(run("MATCH (h:host {os: $os}) RETURN h.key", parameters), (Rows{{"h2"}}));
}

// An entry of a property map behaves like an equality in WHERE: 5 finds both 5 and 5.0, while the
// string '443' does not match the integer 443. In an OPTIONAL MATCH a failed entry leaves nulls
// and keeps the row, as for h2 and h3, whose h.os is still answered.
TEST_F(PropertiesOnMariaDB, PropertyMapsMatchStoredProperties) {
  // In the first OPTIONAL MATCH the cmdb observes only h1, whose os is debian, so its row stays
  // with a null host. The scanner observes three hosts and one is alpine, so it gives one row, not
  // three.
  const std::vector<Case> cases = {
      {"MATCH (h:host {os: 'debian', public: true}) RETURN h.key", {{"h1"}}},
      {"MATCH (h:host {os: 'debian', public: false}) RETURN h.key", {}},
      {"MATCH (h {score: 5}) RETURN h.key", {{"h1"}, {"h2"}}},
      {"MATCH (:source {key: 'scanner'})-[:observed]->(h:host {os: 10}) RETURN h.key", {{"h3"}}},
      {"MATCH (a)-[r:has {port: 443}]->(v) RETURN a.key, v.key", {{"h1", "v1"}}},
      {"MATCH (a)-[r:has {port: '443'}]->(v) RETURN a.key", {}},
      {"MATCH (h:host {`not a name`: 1}) RETURN h.key", {}},
      // Conditions of an OPTIONAL MATCH on its own properties restrict only the optional part.
      {"MATCH (s:source) OPTIONAL MATCH (s)-[:observed]->(h:host) WHERE h.os = 'alpine' RETURN s.key, h.key",
       {{"cmdb", "<NULL>"}, {"scanner", "h2"}}},
      {"MATCH (h:host) OPTIONAL MATCH (h)-[r:has {port: 443}]->(v) RETURN h.key, v.key, r.port, h.os",
       {{"h1", "v1", "443", "\"debian\""},
        {"h2", "<NULL>", "<NULL>", "\"alpine\""},
        {"h3", "<NULL>", "<NULL>", "10"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.cypher), c.rows) << c.cypher;
}

// Values come back as their JSON text, so a reader can tell the string "10" from the number 10.
// Comparisons return 1, 0 or NULL: for h3, whose os is 10, = 'debian' is 0 and < 'b' is NULL.
TEST_F(PropertiesOnMariaDB, AnswersGiveEachValueInItsOwnType) {
  // A whole node spreads over six columns and a whole relation over seven, so the width of a row
  // depends on what is returned. For v1, which has no outgoing relation, the row holds its key,
  // seven nulls for r and one each for keys(x) and properties(x). A present node without
  // properties gives [] and {}, an absent one gives nulls. Sources are not observed by anything,
  // so their first and last seen are null.
  const std::vector<Case> cases = {
      {"MATCH (h:host {key: 'h1'}) RETURN h.os, h.score, h.ratio, h.public, h.tags, h.big, h.nothing",
       {{"\"debian\"", "5", "0.5", "true", "[\"a\",\"b\"]", "9007199254740993", "<NULL>"}}},
      // The observed relation carries each source's claim, current or not.
      {"MATCH (s:source)-[o:observed]->(h:host {key: 'h1'}) RETURN s.key, o.os, o.owner",
       {{"cmdb", "\"ubuntu\"", "\"ops\""}, {"scanner", "\"debian\"", "<NULL>"}}},
      // Comparisons as values: null where Cypher's is null.
      {"MATCH (h:host) RETURN h.key, h.os = 'debian', h.os <> 'debian', h.os < 'b', h.os IN ['alpine'], "
       "h.owner = 'x'",
       {{"h1", "1", "0", "0", "0", "0"},
        {"h2", "0", "1", "1", "1", "<NULL>"},
        {"h3", "0", "1", "<NULL>", "0", "<NULL>"}}},
      {"MATCH (h:host) RETURN h.key, h.score * 2", {{"h1", "10"}, {"h2", "10"}, {"h3", "<NULL>"}}},
      // First and last seen: over the claims of an asset, of the row for a relation.
      {"MATCH (h:host) RETURN h.key, h.first_seen, h.last_seen",
       {{"h1", "2026-11-01T08:09:10.011Z", "2026-12-20T10:00:00.500Z"},
        {"h2", "2026-12-01T00:00:00.000Z", "2026-12-01T00:00:00.000Z"},
        {"h3", "2026-12-02T00:00:00.000Z", "2026-12-14T23:59:59.999Z"}}},
      {"MATCH (s:source {key: 'cmdb'}) RETURN s.first_seen", {{"<NULL>"}}},
      {"MATCH (h:host) WHERE h.last_seen < '2026-12-15' RETURN h.key", {{"h2"}, {"h3"}}},
      {"MATCH (h:host) WHERE h.first_seen >= '2026-12-01T00:00:00.000Z' RETURN h.key", {{"h2"}, {"h3"}}},
      {"MATCH ()-[r:has]->() RETURN r.first_seen, r.last_seen",
       {{"2026-12-03T01:02:03.004Z", "2026-12-04T00:00:00.000Z"}}},
      {"MATCH (s {key: 'cmdb'})-[o:observed]->() RETURN o.first_seen", {{"2026-11-01T08:09:10.011Z"}}},
      // Whole nodes and relations with their properties.
      {"MATCH (h:host {key: 'h3'}) RETURN h",
       {{"3", "h3", "host",
         "{\"nums\":[1,9007199254740992],\"os\":10,\"public\":\"yes\",\"score\":\"high\",\"tags\":[\"a\"]}",
         "2026-12-02T00:00:00.000Z", "2026-12-14T23:59:59.999Z"}}},
      {"MATCH (s:source {key: 'cmdb'}) RETURN s", {{"5", "cmdb", "source", "{}", "<NULL>", "<NULL>"}}},
      {"MATCH ()-[r:has]->() RETURN r",
       {{"5", "1", "6", "has", "{\"port\":443}", "2026-12-03T01:02:03.004Z", "2026-12-04T00:00:00.000Z"}}},
      {"MATCH (v:vulnerability) OPTIONAL MATCH (v)-[r]->(x) RETURN v.key, r, keys(x), properties(x)",
       {{"v1", "<NULL>", "<NULL>", "<NULL>", "<NULL>", "<NULL>", "<NULL>", "<NULL>", "<NULL>", "<NULL>"}}},
      // keys and properties.
      {"MATCH (h:host {key: 'h3'}) RETURN keys(h), properties(h)",
       {{"[\"nums\",\"os\",\"public\",\"score\",\"tags\"]",
         "{\"nums\":[1,9007199254740992],\"os\":10,\"public\":\"yes\",\"score\":\"high\",\"tags\":[\"a\"]"
         "}"}}},
      {"MATCH ()-[r:has]->(v) RETURN keys(r), properties(r), keys(v), properties(v)",
       {{"[\"port\"]", "{\"port\":443}", "[]", "{}"}}},
  };
  // These queries name no order, so run sorts the rows.
  for (const auto& c : cases) EXPECT_EQ(run(c.cypher), c.rows) << c.cypher;
}

// Going up, the kinds follow each other as lists, strings, booleans, numbers, then null. ORDER BY
// h.public thus gives "yes", false, true, and min(h.score) is "high" although the other scores are
// numbers.
TEST_F(PropertiesOnMariaDB, OrderAndAggregatesFollowOpenCyphersOrderOfKinds) {
  // Where values tie, a second key fixes the order: h1's 5 and h2's 5.0 are equal, so h.key
  // decides. The big values of h1 and h2 differ by one beyond the range where doubles are exact,
  // so their order also needs the integer column. With LIMIT 1, h3 comes first going down because
  // it has no big and null leads.
  const std::vector<Case> ordered = {
      // Strings before numbers; nulls last going up, first going down.
      {"MATCH (h:host) RETURN h.key ORDER BY h.os", {{"h2"}, {"h1"}, {"h3"}}},
      {"MATCH (h:host) RETURN h.key ORDER BY h.os DESC", {{"h3"}, {"h1"}, {"h2"}}},
      {"MATCH (h:host) RETURN h.key ORDER BY h.score, h.key", {{"h3"}, {"h1"}, {"h2"}}},
      {"MATCH (h:host) RETURN h.key ORDER BY h.owner, h.key", {{"h1"}, {"h2"}, {"h3"}}},
      {"MATCH (h:host) RETURN h.key ORDER BY h.owner DESC, h.key", {{"h2"}, {"h3"}, {"h1"}}},
      {"MATCH (h:host) RETURN h.key ORDER BY h.public, h.key", {{"h3"}, {"h2"}, {"h1"}}},
      {"MATCH (h:host) RETURN h.key ORDER BY h.big DESC LIMIT 1", {{"h3"}}},
      {"MATCH (h:host) WHERE h.big IS NOT NULL RETURN h.key ORDER BY h.big DESC", {{"h1"}, {"h2"}}},
      {"MATCH (h:host) WHERE h.big IS NOT NULL RETURN h.key ORDER BY h.big", {{"h2"}, {"h1"}}},
      {"MATCH (h:host) RETURN h.key ORDER BY h.last_seen DESC LIMIT 2", {{"h1"}, {"h3"}}},
      // Over alternatives the order is the union's.
      {"MATCH (n:host:vulnerability) RETURN n.key ORDER BY n.os DESC, n.key",
       {{"v1"}, {"h3"}, {"h1"}, {"h2"}}},
      {"MATCH (h:host) RETURN h.tags, count(*) ORDER BY count(*) DESC",
       {{"[\"a\",\"b\"]", "2"}, {"[\"a\"]", "1"}}},
      {"MATCH (h:host) RETURN DISTINCT h.tags ORDER BY h.tags DESC", {{"[\"a\"]"}, {"[\"a\",\"b\"]"}}},
      {"MATCH (h:host) RETURN h.os AS os ORDER BY os LIMIT 2", {{"\"alpine\""}, {"\"debian\""}}},
      {"MATCH (n:host:vulnerability) WHERE n.os IS NOT NULL RETURN n.os, count(*) ORDER BY n.os",
       {{"\"alpine\"", "1"}, {"\"debian\"", "1"}, {"10", "1"}}},
      {"MATCH (n:host:vulnerability) RETURN n.type, max(n.os), collect(n.nothing) ORDER BY n.type",
       {{"host", "10", "[]"}, {"vulnerability", "<NULL>", "[]"}}},
  };
  // The empty parameters are there only to reach the third argument; sorting the rows here would
  // hide a wrong order.
  for (const auto& c : ordered) EXPECT_EQ(run(c.cypher, {}, false), c.rows) << c.cypher;
  // Aggregates skip nulls: count(h.owner) is 1 because only h1 has one, and collect of an absent
  // property is the empty list, not null. The three tag lists hold two different values, so the
  // DISTINCT count is 2.
  const std::vector<Case> aggregated = {
      {"MATCH (h:host) RETURN count(h.os), count(h.owner), count(h.nothing), count(DISTINCT h.tags)",
       {{"3", "1", "0", "2"}}},
      // min and max across kinds: strings below numbers, lists below strings.
      {"MATCH (h:host) RETURN min(h.os), max(h.os), min(h.score), max(h.public)",
       {{"\"alpine\"", "10", "\"high\"", "true"}}},
      {"MATCH (h:host:source) RETURN h.type, min(h.big), max(h.big)",
       {{"host", "9007199254740992", "9007199254740993"}, {"source", "<NULL>", "<NULL>"}}},
      {"MATCH (h:host {key: 'h1'}) RETURN collect(h.os), collect(h.nothing)", {{"[\"debian\"]", "[]"}}},
      {"MATCH (h:host) RETURN h.public, count(*)", {{"\"yes\"", "1"}, {"false", "1"}, {"true", "1"}}},
  };
  for (const auto& c : aggregated) EXPECT_EQ(run(c.cypher), c.rows) << c.cypher;
}

// Enough hosts that the optimizer prefers an index to a scan.
class PropertyIndexesOnMariaDB : public PropertiesOnMariaDB {
 protected:
  // Adds 3000 hosts to the small graph, each with an observed relation, a string os and an integer
  // score of its own, so that a condition on one value selects few rows.
  void SetUp() override {
    // The base must run first: it creates the tables and the scanner, asset 4, from which the new
    // relations start.
    PropertiesOnMariaDB::SetUp();
    // seq_1_to_3000 is a virtual table of MariaDB's Sequence engine. Ids run from 101 to 3100,
    // clear of the ids the base uses.
    ASSERT_TRUE(
        database.Exec("INSERT INTO assets (id, value, type) SELECT 100 + seq, CONCAT('n', seq), 'host' FROM "
                      "seq_1_to_3000"));
    // Relation n shares its id with the host it observes, so the property inserts below can use
    // 100 + seq for both.
    ASSERT_TRUE(
        database.InsertRelations("INSERT INTO relations (id, from_id, to_id, type, source) SELECT 100 + seq, 4, 100 + "
                      "seq, 'observed', "
                      "'scanner' FROM seq_1_to_3000"));
    // Kind 4 fills text_value, and the JSON text carries the double quotes: seq 42 gives os42 and
    // "os42".
    ASSERT_TRUE(database.Exec(
        "INSERT INTO property_values (relation_id, name, asset_id, is_current, kind, text_value, json_value) "
        "SELECT 100 + seq, 'os', 100 + seq, 1, 4, CONCAT('os', seq), CONCAT('\"os', seq, '\"') FROM "
        "seq_1_to_3000"));
    // Kind 2 fills both number columns, as Integer does for the small rows.
    ASSERT_TRUE(database.Exec(
        "INSERT INTO property_values (relation_id, name, asset_id, is_current, kind, number_value, "
        "integer_value, "
        "json_value) SELECT 100 + seq, 'score', 100 + seq, 1, 2, seq, seq, seq FROM seq_1_to_3000"));
    // Refreshes the statistics the optimizer plans with; after a bulk insert, old ones could make
    // it prefer another plan.
    ASSERT_TRUE(database.Exec("ANALYZE TABLE assets, relations, property_values"));
  }

  // The index the plan reads the property rows by.
  std::string keyOf(const std::string& cypher) {
    // No parameters are bound, so the conditions need literals for the query to be explained as it
    // stands.
    auto translation = testing::TranslateCypher(cypher);
    // Failures come back as text, so the comparison with an index name fails and shows the reason.
    if (!translation) return "error: " + translation.error().Message();
    for (const auto& row : database.Rows("EXPLAIN " + translation->Query)) {
      // In MariaDB's EXPLAIN output column 2 is the table alias and column 5 the chosen key. p0 is
      // the alias of the first property a query reads.
      if (row.size() > 5 && row[2] == "p0") return row[5];
    }
    // Reached when the plan lists no p0, for example because the property is not joined under that
    // alias.
    return "no plan row for p0";
  }
};

// An index can serve these conditions only if the SQL compares the bare typed column; wrapping it
// in a function or CASE would keep the index from being used.
TEST_F(PropertyIndexesOnMariaDB, ConditionsOnStringsAndNumbersUseTheValueIndexes) {
  // The ranges are narrow on purpose of the plan: score > 2990 leaves 10 of the added hosts, and
  // the prefix os29 leaves 111 (os29, os290 to os299, os2900 to os2999).
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"MATCH (h:host) WHERE h.os = 'os42' RETURN h.key", "property_text_idx"},
      {"MATCH (h:host {os: 'os42'}) RETURN h.key", "property_text_idx"},
      {"MATCH (h:host) WHERE h.os IN ['os1', 'os2'] RETURN h.key", "property_text_idx"},
      {"MATCH (h:host) WHERE h.os STARTS WITH 'os29' RETURN h.key", "property_text_idx"},
      {"MATCH (h:host) WHERE h.score = 17 RETURN h.key", "property_number_idx"},
      {"MATCH (h:host) WHERE h.score IN [17, 18] RETURN h.key", "property_number_idx"},
      {"MATCH (h:host) WHERE h.score > 2990 RETURN h.key", "property_number_idx"},
      {"MATCH (h:host) WHERE h.score >= 10.5 AND h.score < 12 RETURN h.key", "property_number_idx"},
  };
  for (const auto& [cypher, key] : cases) EXPECT_EQ(keyOf(cypher), key) << cypher;
  // Checks the answer besides the plan: between 10.5 and 12 only the integer 11 fits, which is
  // n11, and the scores of h1 and h2 are 5.
  EXPECT_EQ(run("MATCH (h:host) WHERE h.score >= 10.5 AND h.score < 12 RETURN h.key"), (Rows{{"n11"}}));
}

}  // namespace
}  // namespace lorvex::engine
