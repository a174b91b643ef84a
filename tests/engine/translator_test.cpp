// Cypher text in, exact SQL or exact error out, through the front end and the translator.
#include <gtest/gtest.h>

#include "common/strings.h"
#include "engine/sql_text.h"
#include "engine_test_helpers.h"

namespace lorvex::engine {
namespace {

// The columns of a whole node or relation as a RETURN item; its properties are null when
// OPTIONAL MATCH did not find it.
std::vector<std::string> NodeColumns(int slot, bool optional) {
  // Nodes and relations are numbered separately, each from 0 in the order the query first names
  // them. In MATCH (a)-[r]-(b), a is a0, b is a1 and r is r0. The number passed here must be the
  // one the translator gives the variable, even when lower numbers are missing from FROM.
  const std::string a = "a" + std::to_string(slot);
  // A node's seen times come from the 'observed' relations that point at it, through a correlated
  // subquery. %f writes six fractional digits, and LEFT(..., 23) keeps three of them: 19
  // characters up to the seconds, the dot and the milliseconds. Without such a relation the
  // aggregate is null, and CONCAT passes the null on.
  const auto seen = [&](const char* aggregate, const char* column) {
    return std::string("(SELECT CONCAT(LEFT(DATE_FORMAT(") + aggregate + "(seen." + column +
           "), '%Y-%m-%dT%H:%i:%s.%f'), 23), 'Z') FROM relations seen WHERE seen.to_id = " + a +
           ".id AND seen.type = 'observed')";
  };
  // The current property rows become one JSON object, sorted by name so that its text does not
  // depend on row order. GROUP_CONCAT over no rows is null, which makes the CONCAT null as well,
  // and COALESCE then turns that into '{}' for a node without properties.
  std::string properties =
      "COALESCE((SELECT CONCAT('{', GROUP_CONCAT(JSON_QUOTE(pv.name), ':', pv.json_value ORDER BY pv.name "
      "SEPARATOR ','), '}') FROM property_values pv WHERE pv.asset_id = " +
      a + ".id AND pv.is_current = TRUE), '{}')";
  // For a node that was not found, the COALESCE above would still give '{}', as if the node
  // existed without properties. The test on id makes the column null, while the other columns
  // become null by themselves.
  if (optional) properties = "IF(" + a + ".id IS NULL, NULL, " + properties + ")";
  // The order is part of the expected text: id, value, type, properties, first seen, last seen.
  // MIN over first_seen and MAX over last_seen give the widest span of the observations.
  return {
      a + ".id", a + ".value", a + ".type", properties, seen("MIN", "first_seen"), seen("MAX", "last_seen")};
}

std::string Node(int slot, bool optional = false) { return Join(NodeColumns(slot, optional), ", "); }

// A relation gives seven columns, the second and third being the ids of its two ends. Unlike a
// node, it has its properties and seen times on its own row, so no subquery is needed.
std::string Relation(int slot, bool optional = false) {
  const std::string r = "r" + std::to_string(slot);
  // The time is cut to milliseconds as for nodes, but read straight from the relation's column
  // with no aggregate around it.
  const auto seen = [&](const char* column) {
    return "CONCAT(LEFT(DATE_FORMAT(" + r + "." + column + ", '%Y-%m-%dT%H:%i:%s.%f'), 23), 'Z')";
  };
  std::string properties = "COALESCE(" + r + ".properties, '{}')";
  // As with nodes, COALESCE alone would report '{}' for a relation that is absent, so an optional
  // one gets an explicit test on its id.
  if (optional) properties = "IF(" + r + ".id IS NULL, NULL, " + properties + ")";
  return r + ".id, " + r + ".from_id, " + r + ".to_id, " + r + ".type, " + properties + ", " +
         seen("first_seen") + ", " + seen("last_seen");
}

using testing::TranslateCypher;
using testing::TranslateToText;

// The sql text is compared whole, so line breaks, the nesting of parentheses and the order of
// conditions all count. A translator change that keeps the meaning but moves a parenthesis still
// fails these cases.
struct Case {
  std::string cypher;
  std::string sql;  // or "error: " and the message
};

// EXPECT_EQ lets the remaining cases run after a mismatch, and the streamed query text tells which
// case failed. Errors take the same path as SQL, because they are compared as text with their
// "error: " prefix.
void expectAll(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(TranslateToText(c.cypher), c.sql) << c.cypher;
}

// The join for relation 0 running from node 0 to node 1, as (a)-[r]->(b) gives it. The parentheses
// belong to the text, since the pair enters the condition tree as one operand.
const std::string kJoin01 = "(r0.from_id = a0.id AND r0.to_id = a1.id)";
// The same relation read against its arrow, with node 1 as the source. It serves patterns written
// with the arrow to the left and the second orientation of undirected ones.
const std::string kJoin10 = "(r0.from_id = a1.id AND r0.to_id = a0.id)";
// This FROM list fits patterns where both end nodes are read. When one end is unused, or needed
// just for its label, the translator leaves its assets table out and the expected text is spelled
// out instead. The leading space separates it from the select items.
const std::string kFrom01 = " FROM assets a0, assets a1, relations r0";

// Conditions nest to the left in a fixed order: node types, relation types, joins, then WHERE. A
// node that is needed just for its label is not joined at all: in the second case d becomes
// r0.from_type = 'device', yet x keeps its number and stays a1. DISTINCT over the two orientations
// turns UNION ALL into UNION, which removes duplicates across both SELECTs.
TEST(Translator, WorkedExamples) {
  expectAll({
      {"MATCH (d:device)-[r:uses]->(s:software) WHERE s.value STARTS WITH 'lib' RETURN d, s.value LIMIT 5",
       "SELECT " + Node(0) +
           ", a1.value FROM assets a0, assets a1, relations r0\n"
           "WHERE ((((a0.type = 'device' AND a1.type = 'software') AND r0.type = 'uses') AND "
           "(r0.from_id = a0.id AND r0.to_id = a1.id)) AND a1.value LIKE 'lib%')\n"
           "LIMIT 5"},
      {"MATCH (d:device)-[r]-(x) RETURN DISTINCT x",
       "(SELECT " +
           Node(1) +
           " FROM assets a1, relations r0\n"
           "WHERE (r0.from_type = 'device' AND r0.to_id = a1.id))\n"
           "UNION\n"
           "(SELECT " +
           Node(1) +
           " FROM assets a1, relations r0\n"
           "WHERE (r0.from_id = a1.id AND r0.to_type = 'device'))"},
      // Undirected, a relation is one row per orientation.
      {"MATCH (a)-[r]-(b) RETURN r",
       "(SELECT " +
           Relation(0) +
           " FROM relations r0\n"
           "WHERE TRUE)\n"
           "UNION ALL\n"
           "(SELECT " +
           Relation(0) +
           " FROM relations r0\n"
           "WHERE TRUE)"},
      {"MATCH (a)-[r:x|y]->(b) RETURN a.value SKIP 20 LIMIT 10",
       "SELECT a0.value FROM assets a0, relations r0\n"
           "WHERE (r0.type IN ('x', 'y') AND r0.from_id = a0.id)\n"
           "LIMIT 10\n"
           "OFFSET 20"},
      {"MATCH (n:device) RETURN n.type, count(n.value)",
       "SELECT a0.type, COUNT(a0.value) FROM assets a0\nWHERE a0.type = 'device'\nGROUP BY a0.type"},
  });
}

// An alias replaces the name but has no effect on the kind: s.value AS name is still a property.
// Without an alias the item's own text is the name, as with count(s).
TEST(Translator, ColumnsAreNamedByTheirAliasOrTheirText) {
  auto translation =
      TranslateCypher("MATCH (d:device)-[r:uses]->(s:software) RETURN d, s.value AS name, r, count(s)");
  // An ASSERT is needed here because the lines after it dereference the translation, which holds
  // an error instead of a value when translating fails.
  ASSERT_TRUE(translation);
  EXPECT_EQ(translation->ProjectionTypes,
            (std::vector<model::Projection>{{"d", model::ExpressionType::NodeExprType},
                                            {"name", model::ExpressionType::PropertyExprType},
                                            {"r", model::ExpressionType::EdgeExprType},
                                            {"count(s)", model::ExpressionType::PropertyExprType}}));
}

// These cases show when a table is dropped and how the conditions are rewritten. A lone SELECT
// without conditions has no WHERE, while a SELECT inside a union writes WHERE TRUE. Where two
// relations share a node that is not read, their rows are compared directly, as in r1.from_id =
// r0.to_id. Several labels on one node are alternatives and become a single IN, so they add no
// SELECT.
TEST(Translator, PatternsAndDirections) {
  expectAll({
      {"MATCH (n) RETURN n", "SELECT " + Node(0) + " FROM assets a0"},
      {"MATCH (a)-[r]->(b) RETURN a",
       "SELECT " +
           Node(0) +
           " FROM assets a0, relations r0\n"
           "WHERE r0.from_id = a0.id"},
      {"MATCH (a)<-[r]-(b) RETURN a",
       "SELECT " +
           Node(0) +
           " FROM assets a0, relations r0\n"
           "WHERE r0.to_id = a0.id"},
      {"MATCH (a)-->(b) RETURN b",
       "SELECT " +
           Node(1) +
           " FROM assets a1, relations r0\n"
           "WHERE r0.to_id = a1.id"},
      // A constrained end node needs both orientations.
      {"MATCH (a)-[r]-(b) WHERE a.value = 'x' RETURN b",
       "(SELECT " + Node(1) + kFrom01 + "\nWHERE (" + kJoin01 +
           " AND a0.value = 'x'))\n"
           "UNION ALL\n"
           "(SELECT " +
           Node(1) + kFrom01 + "\nWHERE (" + kJoin10 + " AND a0.value = 'x'))"},
      // r has number 0, which is also a's.
      {"MATCH (a)-[r]-(b) WHERE r.type = 'x' RETURN a",
       "(SELECT " +
           Node(0) +
           " FROM assets a0, relations r0\n"
           "WHERE (r0.from_id = a0.id AND r0.type = 'x'))\n"
           "UNION ALL\n"
           "(SELECT " +
           Node(0) +
           " FROM assets a0, relations r0\n"
           "WHERE (r0.to_id = a0.id AND r0.type = 'x'))"},
      {"MATCH (n:x:y) RETURN n",
       "SELECT " +
           Node(0) +
           " FROM assets a0\n"
           "WHERE a0.type IN ('x', 'y')"},
      {"MATCH (a:x) MATCH (a)-[r]->(b) RETURN b",
       "SELECT " +
           Node(1) +
           " FROM assets a1, relations r0\n"
           "WHERE (r0.from_type = 'x' AND r0.to_id = a1.id)"},
      {"MATCH (a)-[r]->(b), (b)-[s]->(a) RETURN r, s",
       "SELECT " +
           Relation(0) +
           ", " +
           Relation(1) +
           " FROM relations r0, relations r1\n"
           "WHERE (r1.from_id = r0.to_id AND r1.to_id = r0.from_id)"},
      {"MATCH (a)-[r]->(a) RETURN a", "SELECT " + Node(0) +
                                          " FROM assets a0, relations r0\n"
                                          "WHERE (r0.from_id = a0.id AND r0.to_id = a0.id)"},
      // Arrow heads on both sides read as none.
      {"MATCH (a)<-[r]->(b) RETURN r",
       "(SELECT " +
           Relation(0) +
           " FROM relations r0\n"
           "WHERE TRUE)\n"
           "UNION ALL\n"
           "(SELECT " +
           Relation(0) +
           " FROM relations r0\n"
           "WHERE TRUE)"},
      {"MATCH (a:x)<-[r]->(b) RETURN b",
       "(SELECT " +
           Node(1) +
           " FROM assets a1, relations r0\n"
           "WHERE (r0.from_type = 'x' AND r0.to_id = a1.id))\n"
           "UNION ALL\n"
           "(SELECT " +
           Node(1) +
           " FROM assets a1, relations r0\n"
           "WHERE (r0.from_id = a1.id AND r0.to_type = 'x'))"},
  });
}

// Two undirected relations have 2 x 2 = 4 orientations. The last relation varies fastest: r out
// with s out, r out with s in, r in with s out, r in with s in. Node b stays in FROM because r's
// join condition compares against it.
TEST(Translator, TwoUndirectedRelationsGiveFourSelects) {
  // c, used for nothing, is read from the relation row alone.
  const std::string select = "(SELECT " + Node(0) +
                             " FROM assets a0, assets a1, "
                             "relations r0, relations r1\nWHERE (";
  // Out means the relation runs in the direction the pattern is written, In the opposite one. The
  // r joins name both ends and bring their own parentheses, while the s conditions test one end,
  // because c is not joined.
  const std::string rOut = kJoin01, rIn = kJoin10;
  const std::string sOut = "r1.from_id = a1.id";
  const std::string sIn = "r1.to_id = a1.id";
  // The select prefix opens two parentheses, one for the SELECT and one for its WHERE, so each
  // alternative has to end with "))".
  EXPECT_EQ(TranslateToText("MATCH (a)-[r]-(b)-[s]-(c) RETURN a"),
            select + rOut + " AND " + sOut + "))\nUNION ALL\n" + select + rOut + " AND " + sIn +
                "))\nUNION ALL\n" + select + rIn + " AND " + sOut + "))\nUNION ALL\n" + select + rIn +
                " AND " + sIn + "))");
}

// AND binds more tightly than OR in SQL. Without parentheses, type = 'device' AND value = 'k1' OR
// value = 'k2' would also return a k2 that is no device. The parentheses are left out when the OR
// is the whole WHERE clause. Conditions from separate MATCH clauses are joined by AND, and
// comparing two nodes compares their ids. A comparison with NULL is kept as written, so it holds
// for no row.
TEST(Translator, WhereClauses) {
  expectAll({
      {"MATCH (a) WHERE a.value = 'x' MATCH (b) WHERE b.value = 'y' RETURN a, b",
       "SELECT " + Node(0) + ", " + Node(1) +
           " FROM assets a0, assets a1\n"
           "WHERE (a0.value = 'x' AND a1.value = 'y')"},
      {"MATCH (n:x) RETURN DISTINCT n.value", "SELECT DISTINCT a0.value FROM assets a0\nWHERE a0.type = 'x'"},
      // A top-level OR or XOR keeps the other conditions on every alternative.
      {"MATCH (n:device) WHERE n.value = 'k1' OR n.value = 'k2' RETURN n",
       "SELECT " + Node(0) +
           " FROM assets a0\n"
           "WHERE (a0.type = 'device' AND (a0.value = 'k1' OR a0.value = 'k2'))"},
      {"MATCH (n:d) WHERE n.id = 1 XOR n.value = 2 RETURN n.id",
       "SELECT a0.id FROM assets a0\nWHERE (a0.type = 'd' AND (a0.id = 1 XOR a0.value = 2))"},
      {"MATCH (n) WHERE n.value = 'k1' OR n.value = 'k2' RETURN n",
       "SELECT " + Node(0) + " FROM assets a0\nWHERE a0.value = 'k1' OR a0.value = 'k2'"},
      {"MATCH (n) WHERE n.id = 1 OR n.value = 2 MATCH (m) WHERE m.type = 3 RETURN m",
       "SELECT " + Node(1) +
           " FROM assets a0, assets a1\n"
           "WHERE ((a0.id = 1 OR a0.value = 2) AND a1.type = 3)"},
      {"MATCH (n:device) WHERE (n.value = 'k1' OR n.value = 'k2') RETURN n.value",
       "SELECT a0.value FROM assets a0\nWHERE (a0.type = 'device' AND (a0.value = 'k1' OR a0.value = 'k2'))"},
      {"MATCH (a)-[r]->(b) WHERE a = b RETURN a.value",
       "SELECT a0.value" + kFrom01 + "\nWHERE (" + kJoin01 + " AND a0.id = a1.id)"},
      {"MATCH (n) WHERE n.id = NULL RETURN n.id", "SELECT a0.id FROM assets a0\nWHERE a0.id = NULL"},
  });
}

// Counting a node or a relation counts its id, so absent ones are not counted. Next to an
// aggregate the other returned items become the GROUP BY, where a whole node is represented by its
// id alone. A literal LIMIT 0 or SKIP 0 writes no clause, and SKIP comes out as OFFSET after
// LIMIT.
TEST(Translator, ReturnItems) {
  expectAll({
      {"MATCH (n) RETURN count(n)", "SELECT COUNT(a0.id) FROM assets a0"},
      {"MATCH (a)-[r]->(b) RETURN count(r)",
       "SELECT COUNT(r0.id) FROM relations r0"},
      {"MATCH (n) RETURN count(DISTINCT n.value)", "SELECT COUNT(DISTINCT a0.value) FROM assets a0"},
      {"MATCH (n) RETURN n, count(n)", "SELECT " + Node(0) + ", COUNT(a0.id) FROM assets a0\nGROUP BY a0.id"},
      {"MATCH (n) RETURN 1, 'x', n.id + 1, -n.value, n.id = 1, (n)",
       "SELECT 1, 'x', a0.id + 1, -a0.value, a0.id = 1, (a0.id) FROM assets a0"},
      {"MATCH (n) RETURN n.value AS v LIMIT 0", "SELECT a0.value FROM assets a0"},
      {"MATCH (n) RETURN n.value SKIP 0 LIMIT 3", "SELECT a0.value FROM assets a0\nLIMIT 3"},
      {"MATCH (n) RETURN n.value SKIP 2 LIMIT 3", "SELECT a0.value FROM assets a0\nLIMIT 3\nOFFSET 2"},
  });
  // Parentheses change what a node item is: (n) is an expression with one column, the id, and is
  // typed as a property, while a bare n is a whole node with its full set of columns. A reader of
  // the rows depends on this type to know how many columns belong to an item.
  auto translation = TranslateCypher("MATCH (n) RETURN 1, n.id + 1, (n), n");
  ASSERT_TRUE(translation);
  std::vector<model::ExpressionType> types;
  // The names are dropped here, so the comparison below fails just for a wrong kind, a missing
  // item or a wrong order.
  for (const auto& projection : translation->ProjectionTypes) types.push_back(projection.ExpressionType);
  EXPECT_EQ(types, (std::vector<model::ExpressionType>{
                       model::ExpressionType::PropertyExprType, model::ExpressionType::PropertyExprType,
                       model::ExpressionType::PropertyExprType, model::ExpressionType::NodeExprType}));
}

// Labels fold into one IN, so the aggregate can stay on a single SELECT. Orientations need two
// SELECTs, and an aggregate in each would give two partial rows, so the union moves into a derived
// table and is counted outside. UNION ALL keeps both copies: a relation between two x assets
// matches from_type and to_type, and counts twice.
TEST(Translator, AggregationOverAlternativesCountsTheirUnion) {
  expectAll({
      {"MATCH (n:device:host) RETURN n.type, count(n.value)",
       "SELECT a0.type, COUNT(a0.value) FROM assets a0\n"
           "WHERE a0.type IN ('device', 'host')\n"
           "GROUP BY a0.type"},
      {"MATCH (n:x:y) RETURN count(n)",
       "SELECT COUNT(a0.id) FROM assets a0\n"
           "WHERE a0.type IN ('x', 'y')"},
      {"MATCH (n:x:y) RETURN DISTINCT n, count(DISTINCT n.value) SKIP 1 LIMIT 3",
       "SELECT DISTINCT " +
           Node(0) +
           ", COUNT(DISTINCT a0.value) FROM assets a0\n"
           "WHERE a0.type IN ('x', 'y')\n"
           "GROUP BY a0.id\n"
           "LIMIT 3\n"
           "OFFSET 1"},
      {"MATCH (a:x)-[r]-(b) RETURN count(1)",
       "SELECT COUNT(1) FROM\n"
           "((SELECT 1 FROM relations r0\n"
           "WHERE r0.from_type = 'x')\n"
           "UNION ALL\n"
           "(SELECT 1 FROM relations r0\n"
           "WHERE r0.to_type = 'x')) AS alternatives"},
  });
}

// Two steps are checked together. The back quotes come off first, with a doubled one read as a
// single character, and then the name is written as an SQL literal with quotes and backslashes
// escaped. Thus a' OR '1'='1 comes out as 'a\' OR \'1\'=\'1', one literal from start to end. A
// dot, a dash or a space inside the back quotes has no special meaning.
TEST(Translator, LabelsAndTypesAreQuotedAndUnescaped) {
  expectAll({
      {"MATCH (n:`my-type`) RETURN n.value", "SELECT a0.value FROM assets a0\nWHERE a0.type = 'my-type'"},
      {"MATCH (n:`a``b`) RETURN n.value", "SELECT a0.value FROM assets a0\nWHERE a0.type = 'a`b'"},
      {"MATCH (n:`it's`) RETURN n.value", "SELECT a0.value FROM assets a0\nWHERE a0.type = 'it\\'s'"},
      {"MATCH (n:`x\\`) RETURN n.value", "SELECT a0.value FROM assets a0\nWHERE a0.type = 'x\\\\'"},
      {"MATCH (n:`a' OR '1'='1`) RETURN n.value",
       "SELECT a0.value FROM assets a0\nWHERE a0.type = 'a\\' OR \\'1\\'=\\'1'"},
      {"MATCH (a)-[r:`uses.v2`]->(b) RETURN r.source",
       "SELECT r0.source FROM relations r0\n"
           "WHERE r0.type = 'uses.v2'"},
      {"MATCH (`my node`:device) RETURN `my node`.value",
       "SELECT a0.value FROM assets a0\nWHERE a0.type = 'device'"},
  });
  // Called directly, the function leaves a name without back quotes as it is. Two back quotes with
  // nothing between them are a quoted empty name, not an escaped back quote, and so give an empty
  // string.
  EXPECT_EQ(UnescapeLabel("plain"), "plain");
  EXPECT_EQ(UnescapeLabel("``"), "");
  EXPECT_EQ(UnescapeLabel("`a`b`"), "`a`b`");  // not an escaped name: kept as written
}

// Names are resolved in the order of the clauses, so a WHERE cannot use a variable that a later
// MATCH introduces. A bound node may be named again without labels, but adding or changing a label
// is refused. SKIP needs a LIMIT that is in force, and a literal LIMIT 0 does not count as one.
// The sign and the number type are checked before that, each with its own message.
TEST(Translator, Errors) {
  expectAll({
      {"MATCH (a)-[a]->(b) RETURN a", "error: Variable 'a' is assigned to a different type"},
      {"MATCH (b)-[r]->(c), (r) RETURN b", "error: Variable 'r' is assigned to a different type"},
      {"MATCH (a) MATCH (a:X) RETURN a", "error: Variable 'a' already defined with a different type"},
      {"MATCH (a:X) MATCH (a:Y) RETURN a", "error: Variable 'a' already defined with a different type"},
      {"MATCH (n) RETURN m", "error: Unable to find variable"},
      {"MATCH (n) WHERE m.value = 'x' RETURN n", "error: Unable to find variable"},
      {"MATCH (a) WHERE b.value = 'x' MATCH (b) RETURN a", "error: Unable to find variable"},
      {"MATCH (n) RETURN sum(n.value)", "error: Function SUM is not supported"},
      {"MATCH (n) WHERE n.value STARTS WITH 5 RETURN n",
       "error: Expression must be a string literal to be used with string operator"},
      {"MATCH (n) WHERE n.value ENDS WITH n.type RETURN n",
       "error: Expression must be a literal to be used with string operator"},
      {"MATCH (n) WHERE $p = 1 RETURN n", "error: Missing parameter: p"},
      {"MATCH (n) WHERE upper(n).value = 'X' RETURN n",
       "error: Property lookup is only supported on a variable"},
      {"MATCH (n) RETURN count(n).value", "error: Property lookup is only supported on a variable"},
      {"MATCH (n) RETURN n SKIP 5", "error: SKIP must be used in combination with limit"},
      {"MATCH (n) RETURN n SKIP 5 LIMIT 0", "error: SKIP must be used in combination with limit"},
      {"MATCH (n) RETURN n LIMIT -1", "error: LIMIT must be a non-negative integer literal"},
      {"MATCH (n) RETURN n LIMIT n.value", "error: LIMIT must be a non-negative integer literal"},
      {"MATCH (n) RETURN n LIMIT 2.5", "error: LIMIT must be a non-negative integer literal"},
      {"MATCH (n) RETURN n SKIP -2 LIMIT 3", "error: SKIP must be a non-negative integer literal"},
      {"MATCH (n) RETURN n SKIP 'x' LIMIT 3", "error: SKIP must be a non-negative integer literal"},
  });
}

// MySQL sorts nulls first going up and last going down, the reverse of Cypher, so an expression
// that may be null gets an IS NULL key in front of it. Ascending, IS NULL is 0 for values and 1
// for nulls, which puts the nulls last; with DESC on both keys they come first. Columns of a node
// from a plain MATCH get no such key, while the same column after OPTIONAL MATCH does. An alias is
// replaced by the expression it names.
TEST(Translator, OrderBy) {
  expectAll({
      {"MATCH (n:device) RETURN n.value ORDER BY n.value DESC LIMIT 3",
       "SELECT a0.value FROM assets a0\nWHERE a0.type = 'device'\nORDER BY a0.value DESC\nLIMIT 3"},
      {"MATCH (n) RETURN n.value AS v ORDER BY v, n.type ASCENDING SKIP 1 LIMIT 2",
       "SELECT a0.value FROM assets a0\nORDER BY a0.value, a0.type\nLIMIT 2\nOFFSET 1"},
      {"MATCH (n) RETURN n.value ORDER BY n.type DESCENDING, n.id ASC",
       "SELECT a0.value FROM assets a0\nORDER BY a0.type DESC, a0.id"},
      {"MATCH (n) RETURN n ORDER BY n", "SELECT " + Node(0) + " FROM assets a0\nORDER BY a0.id"},
      {"MATCH (n) RETURN DISTINCT n.type ORDER BY n.type DESC",
       "SELECT DISTINCT a0.type FROM assets a0\nORDER BY a0.type DESC"},
      // A count is never null; other expressions may be: Cypher puts nulls last going up, first going down.
      {"MATCH (n) RETURN n.type, count(*) AS c ORDER BY c DESC",
       "SELECT a0.type, COUNT(*) FROM assets a0\nGROUP BY a0.type\nORDER BY COUNT(*) DESC"},
      {"MATCH (n) RETURN n.type, min(n.value) ORDER BY min(n.value) DESC",
       "SELECT a0.type, MIN(a0.value) FROM assets a0\nGROUP BY a0.type\nORDER BY MIN(a0.value) IS NULL DESC, "
       "MIN(a0.value) DESC"},
      {"MATCH (n) RETURN n.value ORDER BY toLower(n.value)",
       "SELECT a0.value FROM assets a0\nORDER BY LOWER(a0.value) IS NULL, LOWER(a0.value)"},
      {"MATCH (a) OPTIONAL MATCH (a)-->(b) RETURN b.value ORDER BY b.value DESC",
       "SELECT a1.value FROM assets a0\nLEFT JOIN (assets a1, relations r0) ON (r0.from_id = a0.id AND "
       "r0.to_id = a1.id)\n"
       "ORDER BY a1.value IS NULL DESC, a1.value DESC"},
      // Over alternatives the order is the whole union's.
      {"MATCH (n:a:b) RETURN n.value ORDER BY n.value",
       "SELECT a0.value FROM assets a0\n"
           "WHERE a0.type IN ('a', 'b')\n"
           "ORDER BY a0.value"},
      {"MATCH (n:a:b) RETURN n.value ORDER BY n.type LIMIT 1",
       "SELECT a0.value FROM assets a0\n"
           "WHERE a0.type IN ('a', 'b')\n"
           "ORDER BY a0.type\n"
           "LIMIT 1"},
  });
}

// The optional node and relation are joined as one group, so a row has both or neither. Their
// conditions belong in ON: in the outer WHERE they would drop the rows for which nothing was
// found. An undirected relation uses an OR instead of a union. The two-row table o0 keeps the row
// count right: a relation from 5 to 7 passes with d = 0 only, a loop from 5 to 5 with d = 0 and d
// = 1, which makes two rows as in a plain MATCH. The parentheses around the first tables are
// needed because JOIN binds more tightly than a comma.
TEST(Translator, OptionalMatch) {
  expectAll({
      {"MATCH (a:device) OPTIONAL MATCH (a)-[r:uses]->(s) RETURN a.value, s.value",
       "SELECT a0.value, a1.value FROM assets a0\n"
       "LEFT JOIN (assets a1, relations r0) ON (r0.type = 'uses' AND (r0.from_id = a0.id AND r0.to_id = "
       "a1.id))\n"
       "WHERE a0.type = 'device'"},
      // The optional WHERE and the label alternatives stay in the join condition.
      {"MATCH (a:device) OPTIONAL MATCH (a)-[r:uses]->(s:x:y) WHERE s.value STARTS WITH 'l' RETURN a.value, "
       "s",
       "SELECT a0.value, " + Node(1, true) +
           " FROM assets a0\n"
           "LEFT JOIN (assets a1, relations r0) ON (a1.type IN ('x', 'y') AND r0.type = 'uses' "
           "AND "
           "(r0.from_id = a0.id AND r0.to_id = a1.id) AND a1.value LIKE 'l%')\n"
           "WHERE a0.type = 'device'"},
      {"MATCH (a), (b) OPTIONAL MATCH (a)-[r]-(b) RETURN r",
       "SELECT " + Relation(0, true) +
           " FROM (assets a0, assets a1)\n"
           "LEFT JOIN (relations r0, (SELECT 0 AS d UNION ALL SELECT 1) o0) ON (((r0.from_id = a0.id AND "
           "r0.to_id = a1.id) OR (r0.from_id = a1.id AND r0.to_id = a0.id)) AND (o0.d = 0 OR r0.from_id = "
           "r0.to_id))"},
      {"MATCH (a) OPTIONAL MATCH (b) RETURN b",
       "SELECT " + Node(1, true) + " FROM assets a0\nLEFT JOIN assets a1 ON TRUE"},
      {"MATCH (a) OPTIONAL MATCH (a)-[r]->(b) RETURN labels(a), labels(b), type(r)",
       "SELECT JSON_ARRAY(a0.type), IF(a1.id IS NULL, NULL, JSON_ARRAY(a1.type)), r0.type FROM assets a0\n"
       "LEFT JOIN (assets a1, relations r0) ON (r0.from_id = a0.id AND r0.to_id = a1.id)"},
  });
}

TEST(Translator, NullChecksListsAndParameters) {
  // The list mixes a quote, a backslash and a null, so its values exercise the escaping of
  // literals and the writing of NULL. The third element is a default-constructed value, which
  // stands for null.
  ParameterValue list;
  list.Type = ParameterValue::Kind::List;
  list.List = {StringParameter("a'b"), StringParameter("c\\"), ParameterValue{}};
  ParameterValue seven;
  // This integer fills LIMIT and SKIP in the valid cases and is the wrong type for STARTS WITH in
  // a refused one.
  seven.Type = ParameterValue::Kind::Integer;
  seven.Integer = 7;
  ParameterValue half;
  half.Type = ParameterValue::Kind::Double;
  half.Double = 0.5;
  // The length 4 is given for t because a string made from the bare literal would end at the NUL
  // byte. The value is x, NUL, y and a quote. The value of k holds the characters with a meaning
  // in LIKE: percent, underscore and backslash.
  const Parameters parameters = {{"list", list},
                                 {"t", StringParameter(std::string("x\0y'", 4))},
                                 {"k", StringParameter("k%_\\")},
                                 {"l", seven},
                                 {"h", half},
                                 {"n", ParameterValue{}}};
  struct ParameterCase {
    std::string cypher;
    std::string sql;
  };
  for (const auto& c : std::vector<ParameterCase>{
           {"MATCH (n) WHERE n.value IS NULL OR n.type IS NOT NULL RETURN n IS NULL",
            "SELECT a0.id IS NULL FROM assets a0\nWHERE a0.value IS NULL OR a0.type IS NOT NULL"},
           {"MATCH (n) WHERE n.value IN ['a', 'b'] AND NOT n.type IN [] RETURN n.value",
            "SELECT a0.value FROM assets a0\nWHERE a0.value IN ('a', 'b') AND NOT FALSE"},
           {"MATCH (n) WHERE n.value IN [] RETURN n.value", "SELECT a0.value FROM assets a0\nWHERE FALSE"},
           {"MATCH (n) WHERE (n.value IN ['a']) = true RETURN n.value",
            "SELECT a0.value FROM assets a0\nWHERE (a0.value IN ('a')) = true"},
           {"MATCH (n) WHERE n.value IN ['a'] = n.type IS NULL RETURN n.value",
            "SELECT a0.value FROM assets a0\nWHERE (a0.value IN ('a')) = (a0.type IS NULL)"},
           // Parameters are placeholders; the statement with the values written in is what the
           // history records, and reads as the values pasted in would.
           {"MATCH (n) WHERE n.value IN $list AND n.type = $t RETURN n.value LIMIT $l",
            "SELECT a0.value FROM assets a0\nWHERE a0.value IN (?, ?, ?) AND a0.type = ?\nLIMIT ?"},
           {"MATCH (n) WHERE n.value STARTS WITH $k AND n.id > $h AND n.type = $n RETURN n.id",
            "SELECT a0.id FROM assets a0\nWHERE a0.value LIKE CONCAT(REPLACE(REPLACE(REPLACE(?, '\\\\', "
            "'\\\\\\\\'), '%', '\\%'), '_', '\\_'), '%') AND a0.id > ? AND a0.type = ?"},
           {"MATCH (n) RETURN n.value SKIP $l LIMIT $l", "SELECT a0.value FROM assets a0\nLIMIT ?\nOFFSET ?"},
           {"MATCH (n) WHERE n.value = $missing RETURN n", "error: Missing parameter: missing"},
           {"MATCH (n) WHERE n.value IN $missing RETURN n", "error: Missing parameter: missing"},
           {"MATCH (n) RETURN n LIMIT $missing", "error: Missing parameter: missing"},
           {"MATCH (n) WHERE n.value = $list RETURN n",
            "error: A list or a map is not supported in a comparison"},
           {"MATCH (n) WHERE n.value IN $t RETURN n", "error: Parameter t must be a list to be used with IN"},
           {"MATCH (n) WHERE n.value STARTS WITH $l RETURN n",
            "error: Parameter must be a string to be used with string operator"},
           {"MATCH (n) RETURN n LIMIT $t", "error: LIMIT must be a non-negative integer literal"},
           {"MATCH (n) WHERE n.value IN n.type RETURN n",
            "error: IN must be followed by a list"},
           {"MATCH (n) WHERE n.value = [1] RETURN n", "error: A list or a map is not supported in a comparison"},
       }) {
    EXPECT_EQ(TranslateToText(c.cypher, parameters), c.sql) << c.cypher;
  }
  for (const auto& c : std::vector<ParameterCase>{
           {"MATCH (n) WHERE n.value IN $list AND n.type = $t RETURN n.value LIMIT $l",
            "SELECT a0.value FROM assets a0\nWHERE a0.value IN ('a\\'b', 'c\\\\', NULL) AND a0.type = "
            "'x\\0y\\''\n"
            "LIMIT 7"},
           {"MATCH (n) WHERE n.value STARTS WITH $k AND n.id > $h AND n.type = $n RETURN n.id",
            "SELECT a0.id FROM assets a0\nWHERE a0.value LIKE CONCAT(REPLACE(REPLACE(REPLACE('k%_\\\\', "
            "'\\\\', '\\\\\\\\'), '%', '\\%'), '_', '\\_'), '%') AND a0.id > 0.5 AND a0.type = NULL"},
           {"MATCH (n) RETURN n.value SKIP $l LIMIT $l", "SELECT a0.value FROM assets a0\nLIMIT 7\nOFFSET 7"},
       }) {
    EXPECT_EQ(testing::RecordedText(c.cypher, parameters), c.sql) << c.cypher;
  }
  // A LIMIT or SKIP value is checked when the arguments are made; LIMIT 0 stands for none.
  ParameterValue minus;
  minus.Type = ParameterValue::Kind::Integer;
  minus.Integer = -1;
  ParameterValue zero;
  // Integer is left at its default, and the cases below count on that being 0.
  zero.Type = ParameterValue::Kind::Integer;
  // The query text is the same in these cases and just the values differ, so the errors come from
  // the values. A LIMIT of zero cannot go with SKIP, even when SKIP is zero too.
  const std::vector<std::pair<Parameters, std::string>> counts = {
      {{{"l", minus}, {"s", seven}}, "error: LIMIT must be a non-negative integer literal"},
      {{{"l", seven}, {"s", minus}}, "error: SKIP must be a non-negative integer literal"},
      {{{"l", zero}, {"s", seven}}, "error: SKIP must be used in combination with limit"},
      {{{"l", zero}, {"s", zero}}, "error: SKIP must be used in combination with limit"},
  };
  for (const auto& [values, expected] : counts) {
    EXPECT_EQ(testing::RecordedText("MATCH (n) RETURN n.id SKIP $s LIMIT $l", values), expected);
  }
  // The text already holds LIMIT ?, so a value of zero cannot remove the clause the way a literal
  // LIMIT 0 does. The largest signed 64-bit number takes its place and lets the rows through.
  EXPECT_EQ(testing::RecordedText("MATCH (n) RETURN n.id LIMIT $l", {{"l", zero}}),
            "SELECT a0.id FROM assets a0\nLIMIT 9223372036854775807");
  // A question mark inside a quoted literal is no placeholder, whatever the quotes hold.
  const std::string question = "MATCH (n) WHERE n.value = 'why?\\'?' OR n.id = $l RETURN n.id";
  // The cap on alternatives is passed by name just to reach the third argument, the parameters.
  auto translation = testing::TranslateCypher(question, kDefaultMaxAlternatives, parameters);
  ASSERT_TRUE(translation) << translation.error().Message();
  // The literal holds two question marks, the second behind an escaped quote. A scan that took \'
  // for the end of the literal would see that one as a placeholder and shift the values. The only
  // placeholder is the last character of the statement.
  EXPECT_EQ(translation->Query, "SELECT a0.id FROM assets a0\nWHERE a0.value = 'why?\\'?' OR a0.id = ?");
  // One placeholder must have exactly one argument, since the arguments are matched to the
  // question marks.
  EXPECT_EQ(translation->Arguments, (std::vector<ArgumentSource>{{"l", 0, ArgumentSource::Role::Value}}));
  // Writing the value in has to skip the quoted part in the same way: the 7 goes to the end, and
  // both question marks in the literal stay.
  EXPECT_EQ(testing::RecordedText(question, parameters),
            "SELECT a0.id FROM assets a0\nWHERE a0.value = 'why?\\'?' OR a0.id = 7");
}

// Property maps come after types and joins, those of nodes before those of relations, and both key
// and value read the value column. collect builds a JSON array as text: GROUP_CONCAT over no rows
// is null, COALESCE makes it an empty string, and the result is []. The inner CONCAT turns the
// value into a string, which JSON_QUOTE requires. In the last case the shared node b is not read,
// so the two relations are joined on their from_id.
TEST(Translator, PropertyMapsAggregatesAndFunctions) {
  expectAll({
      {"MATCH (n:device {value: 'web-01'})-[r:uses {source: 'inventory'}]->(m {key: 'k'}) RETURN m",
       "SELECT " + Node(1) + kFrom01 + "\nWHERE (((((a0.type = 'device' AND r0.type = 'uses') AND " +
           kJoin01 + ") AND a0.value = 'web-01') AND a1.value = 'k') AND r0.source = 'inventory')"},
      {"MATCH (n {value: 'x'})-[r]-(m) RETURN r",
       "(SELECT " +
           Relation(0) +
           " FROM assets a0, relations r0\n"
           "WHERE (r0.from_id = a0.id AND a0.value = 'x'))\n"
           "UNION ALL\n"
           "(SELECT " +
           Relation(0) +
           " FROM assets a0, relations r0\n"
           "WHERE (r0.to_id = a0.id AND a0.value = 'x'))"},
      {"MATCH (n) RETURN min(n.value), max(n.id), count(*), collect(n.value), collect(DISTINCT n.type)",
       "SELECT MIN(a0.value), MAX(a0.id), COUNT(*), CONCAT('[', "
       "COALESCE(GROUP_CONCAT(JSON_QUOTE(CONCAT(a0.value))), ''), "
       "']'), CONCAT('[', COALESCE(GROUP_CONCAT(DISTINCT JSON_QUOTE(CONCAT(a0.type))), ''), ']') FROM assets "
       "a0"},
      {"MATCH (n:a:b) RETURN n.type, collect(n.value)",
       "SELECT a0.type, CONCAT('[', COALESCE(GROUP_CONCAT(JSON_QUOTE(CONCAT(a0.value))), ''), ']')"
           " FROM assets a0\n"
           "WHERE a0.type IN ('a', 'b')\n"
           "GROUP BY a0.type"},
      {"MATCH (a)-[r]->(b) WHERE type(r) = 'uses' RETURN type(r), labels(a), toLower(a.value), "
       "toUpper(b.value)",
       "SELECT r0.type, JSON_ARRAY(a0.type), LOWER(a0.value), UPPER(a1.value)" + kFrom01 + "\nWHERE (" +
           kJoin01 + " AND r0.type = 'uses')"},
      // RETURN * lists the variables in the order the query first names them.
      {"MATCH (a)-[r]->(b) RETURN *",
       "SELECT " + Node(0) + ", " + Relation(0) + ", " + Node(1) + kFrom01 + "\nWHERE " + kJoin01},
      {"MATCH (a)-[r]->(b) RETURN *, a.value", "SELECT " + Node(0) + ", " + Relation(0) + ", " + Node(1) +
                                                   ", "
                                                   "a0.value" +
                                                   kFrom01 + "\nWHERE " + kJoin01},
      {"MATCH (s)<-[r]-(d) RETURN *",
       "SELECT " + Node(0) + ", " + Relation(0) + ", " + Node(1) + kFrom01 + "\nWHERE " + kJoin10},
      // The same label, back-quoted or not, is the same label.
      {"MATCH (b:user)-->(a) MATCH (:x)<--(b:`user`) RETURN a.value",
       "SELECT a1.value FROM assets a1, relations r0, relations r1\n"
           "WHERE ((r0.from_type = 'user' AND r0.to_id = a1.id) AND (r1.from_id = r0.from_id AND r1.to"
           "_type = 'x'))"},
  });
  // The star expands in place to n, r and m, so the list has seven entries. Lists are typed apart
  // from single values: collect and labels give lists, type and count give plain values.
  auto translation =
      TranslateCypher("MATCH (n)-[r]->(m) RETURN *, collect(n.value), labels(n), type(r), count(n)");
  ASSERT_TRUE(translation);
  std::vector<model::ExpressionType> types;
  for (const auto& projection : translation->ProjectionTypes) types.push_back(projection.ExpressionType);
  using model::ExpressionType;
  EXPECT_EQ(types,
            (std::vector<ExpressionType>{ExpressionType::NodeExprType, ExpressionType::EdgeExprType,
                                         ExpressionType::NodeExprType, ExpressionType::ListExprType,
                                         ExpressionType::ListExprType, ExpressionType::PropertyExprType,
                                         ExpressionType::PropertyExprType}));
}

TEST(Translator, VariableLengthRelationsAreRecursiveWalks) {
  // The table starts with single relations at hops = 1 and adds one relation per round while hops
  // < 3, so it ends at three hops. The lower bound cannot be tested inside it, because longer
  // walks are built from the shorter ones; the outer query filters with hops >= 2. The type is
  // tested in both parts, so it holds for each hop.
  const std::string forwardT =
      "WITH RECURSIVE w0 (start_id, end_id, hops, reversed) AS (SELECT r.from_id, r.to_id, 1, 0 FROM relations r "
      "WHERE r.type = 'T'\nUNION ALL\n"
      "SELECT w.start_id, r.to_id, w.hops + 1, w.reversed FROM w0 w JOIN relations r ON r.from_id = w.end_id "
      "WHERE w.hops < 3 AND r.type = 'T')\n";
  // One table text serves both *2 and *..2, since they share the upper bound. They differ outside
  // it: *2 adds hops >= 2, while *..2 starts at one hop and needs no filter. Without a type the
  // first part has no WHERE at all.
  const std::string forwardAny2 =
      "WITH RECURSIVE w0 (start_id, end_id, hops, reversed) AS (SELECT r.from_id, r.to_id, 1, 0 FROM relations r\n"
      "UNION ALL\n"
      "SELECT w.start_id, r.to_id, w.hops + 1, w.reversed FROM w0 w JOIN relations r ON r.from_id = w.end_id "
      "WHERE w.hops < 2)\n";
  const std::string typesAB = "(r.type = 'A' OR r.type = 'B')";
  // The reversed column records the first hop's orientation, 0 along the arrow and 1 against it,
  // and later hops copy it. An undirected walk therefore has four parts: two starting ones and two
  // recursive ones. UNION ALL keeps separate walks between the same two nodes as separate rows.
  expectAll({
      {"MATCH (a)-[:T*2..3]->(b) RETURN a.value, b.value",
       forwardT + "SELECT a0.value, a1.value FROM assets a0, assets a1, w0\n"
                  "WHERE ((w0.start_id = a0.id AND w0.end_id = a1.id) AND w0.hops >= 2)"},
      {"MATCH (a)-[*2]->(b) RETURN a, b",
       forwardAny2 + "SELECT " + Node(0) + ", " + Node(1) +
           " FROM assets a0, assets a1, w0\n"
           "WHERE ((w0.start_id = a0.id AND w0.end_id = a1.id) AND w0.hops >= 2)"},
      // One hop needs no recursion; against the arrow, the walk starts at the relation's target.
      {"MATCH (a)<-[*1..1]-(b) RETURN a.value",
       "WITH RECURSIVE w0 (start_id, end_id, hops, reversed) AS (SELECT r.to_id, r.from_id, 1, 1 FROM "
       "relations "
       "r)\nSELECT a0.value FROM assets a0, assets a1, w0\nWHERE (w0.start_id = a0.id AND w0.end_id = "
       "a1.id)"},
      // Aggregates need no derived table: the walks are one table.
      {"MATCH (a)-[*..2]->(b) RETURN count(*)",
       forwardAny2 + "SELECT COUNT(*) FROM assets a0, assets a1, w0\nWHERE (w0.start_id = a0.id AND "
                     "w0.end_id = a1.id)"},
      // Both orientations of every hop, and alternatives of types, are parts of one recursive
      // table rather than SELECTs of a union: up to ten hops answer.
      {"MATCH (a)-[:A|B*1..10]-(b) RETURN b",
       "WITH RECURSIVE w0 (start_id, end_id, hops, reversed) AS (SELECT r.from_id, r.to_id, 1, 0 F"
           "ROM relations r WHERE r.type IN ('A', 'B')\n"
           "UNION ALL\n"
           "SELECT r.to_id, r.from_id, 1, 1 FROM relations r WHERE r.type IN ('A', 'B')\n"
           "UNION ALL\n"
           "SELECT w.start_id, r.to_id, w.hops + 1, w.reversed FROM w0 w JOIN relations r ON r.from_id"
           " = w.end_id WHERE w.hops < 10 AND r.type IN ('A', 'B')\n"
           "UNION ALL\n"
           "SELECT w.start_id, r.from_id, w.hops + 1, w.reversed FROM w0 w JOIN relations r ON r.to_id"
           " = w.end_id WHERE w.hops < 10 AND r.type IN ('A', 'B'))\n"
           "SELECT " +
           Node(1) +
           " FROM assets a0, assets a1, w0\n"
           "WHERE (w0.start_id = a0.id AND w0.end_id = a1.id)"},
  });
  // A walk starts at its node with labels or a property map; from the right node it is read
  // backwards, against its arrows.
  expectAll({
      {"MATCH (a:x {value: 'k'})-[:T*1..2]->(b) RETURN b.value",
       "WITH RECURSIVE w0 (start_id, end_id, hops, reversed) AS (SELECT r.from_id, r.to_id, 1, 0 FROM relations r "
       "JOIN assets s ON s.id = r.from_id WHERE r.type = 'T' AND s.type = 'x' AND s.value = 'k'\nUNION ALL\n"
       "SELECT w.start_id, r.to_id, w.hops + 1, w.reversed FROM w0 w JOIN relations r ON r.from_id = w.end_id "
       "WHERE w.hops < 2 AND r.type = 'T')\nSELECT a1.value FROM assets a0, assets a1, w0\n"
       "WHERE ((a0.type = 'x' AND (w0.start_id = a0.id AND w0.end_id = a1.id)) AND a0.value = 'k')"},
      {"MATCH (a)-[:T*2]->(b:y) WHERE a.value = 'k' RETURN a.value",
       "WITH RECURSIVE w0 (start_id, end_id, hops, reversed) AS (SELECT r.to_id, r.from_id, 1, 1 FROM relations r "
       "JOIN assets s ON s.id = r.to_id WHERE r.type = 'T' AND s.type = 'y'\nUNION ALL\n"
       "SELECT w.start_id, r.from_id, w.hops + 1, w.reversed FROM w0 w JOIN relations r ON r.to_id = w.end_id "
       "WHERE w.hops < 2 AND r.type = 'T')\nSELECT a0.value FROM assets a0, assets a1, w0\n"
       "WHERE (((a1.type = 'y' AND (w0.start_id = a1.id AND w0.end_id = a0.id)) AND w0.hops >= 2) AND a0.value = "
       "'k')"},
  });
  // Two variable-length relations are two recursive tables; a constrained node lists both
  // orientations of one-hop walks, and a lone fixed relation beside a walk both of its own.
  const std::string two = TranslateToText("MATCH (a:x)-[:A*1..3]-(b)-[*2]->(c), (d)-[r]-(e) RETURN c.value");
  // This statement is long, so just its distinctive pieces are searched for, and each check prints
  // the whole text when it fails.
  EXPECT_NE(two.find("WITH RECURSIVE w0 "), std::string::npos) << two;
  // The second table follows the first after a comma, because one WITH RECURSIVE introduces both
  // of them.
  EXPECT_NE(two.find(",\nw1 (start_id, end_id, hops, reversed) AS ("), std::string::npos) << two;
  // The outer query puts no condition on reversed, so the undirected walk is not split into one
  // SELECT per orientation.
  EXPECT_EQ(two.find("reversed = 0"), std::string::npos) << two;
  // d and e are used for nothing: the relation row alone, in each orientation.
  EXPECT_EQ(two.find("a3."), std::string::npos) << two;
  // Node c is the third one named, hence a2. The fixed relation is r0 although it is written after
  // two walks, because walks have numbers of their own.
  EXPECT_NE(two.find("assets a2, relations r0, w0, w1"), std::string::npos) << two;
  // The fixed relation's two orientations are the union's only two SELECTs.
  const size_t second = two.find("UNION ALL\n(SELECT");
  // The opening parenthesis in the search text matters: UNION ALL also occurs inside the recursive
  // tables, but there a bare SELECT follows it.
  EXPECT_NE(second, std::string::npos) << two;
  EXPECT_EQ(two.find("UNION ALL\n(SELECT", second + 1), std::string::npos) << two;
  // Alternatives written in the query still count: undirected relations beside the walk.
  std::string undirected = "MATCH (a:x)-[:A*1..2]-(n0)";
  // Eleven undirected relations give 2^11 = 2048 alternatives, above the cap of 1024. The walk in
  // front adds none, and ten relations would just fit with 1024.
  for (int i = 0; i < 11; ++i) undirected += "-[:B]-(n" + std::to_string(i + 1) + ")";
  EXPECT_EQ(TranslateToText(undirected + " RETURN a"), "error: Query expands to more than 1024 alternatives");
}

// Any other name is a stored property, read by one join of property_values per node or relation
// and name; its name reaches the SQL only as a literal checked against the name rule.
TEST(Translator, StoredPropertiesAreJoinsOfPropertyValues) {
  // A LEFT JOIN keeps nodes that lack the property, which then reads as null. The name and
  // is_current are tested in ON, since in WHERE they would drop those nodes.
  const std::string join0 =
      "LEFT JOIN property_values p0 ON p0.asset_id = a0.id AND p0.name = 'os' AND "
      "p0.is_current = TRUE";
  // RETURN reads json_value, while a comparison with a string reads text_value, both from the same
  // join. Sorting ranks by kind first and then by value; the difference between integer_value and
  // number_value separates rows whose number_value is equal. In the optional case p0 belongs to b,
  // whose join sits inside the optional group because the group's ON uses it, and p1 belongs to a
  // and stays outside. A reserved name in a relation's property map makes the condition FALSE.
  expectAll({
      {"MATCH (n) WHERE n.os = 'x' RETURN n.os",
       "SELECT p0.json_value FROM assets a0\n" + join0 + "\nWHERE p0.text_value = 'x'"},
      {"MATCH (n {os: 'x'}) RETURN n.key",
       "SELECT a0.value FROM assets a0\n" + join0 + "\nWHERE p0.text_value = 'x'"},
      {"MATCH (n:host) RETURN n.key ORDER BY n.os DESC",
       "SELECT a0.value FROM assets a0\n" + join0 +
           "\nWHERE a0.type = 'host'\nORDER BY p0.json_value IS NULL DESC, CASE p0.kind WHEN 5 THEN 0 WHEN 4 "
           "THEN 1 "
           "WHEN 1 THEN 2 ELSE 3 END DESC, p0.text_value DESC, p0.boolean_value DESC, p0.number_value DESC, "
           "IF(p0.integer_value IS NULL, 0, p0.integer_value - CAST(p0.number_value AS SIGNED)) DESC, "
           "p0.json_value DESC"},
      // Relations' own properties; the claims an observed relation carries need not be current.
      {"MATCH (a)-[r:uses]->(b) RETURN r.version",
       "SELECT p0.json_value FROM relations r0\n"
           "LEFT JOIN property_values p0 ON p0.relation_id = r0.id AND p0.name = 'version' AND p0.is_c"
           "urrent IN (FALSE, TRUE)\n"
           "WHERE r0.type = 'uses'"},
      // A property of a node OPTIONAL MATCH finds is joined inside its join.
      {"MATCH (a) OPTIONAL MATCH (a)-[r]->(b) WHERE b.os = 'x' RETURN b.os, a.os",
       "SELECT p0.json_value, p1.json_value FROM assets a0\nLEFT JOIN property_values p1 ON p1.asset_id = "
       "a0.id AND "
       "p1.name = 'os' AND p1.is_current = TRUE\nLEFT JOIN ((assets a1, relations r0)\nLEFT JOIN "
       "property_values p0 ON "
       "p0.asset_id = a1.id AND p0.name = 'os' AND p0.is_current = TRUE) ON ((r0.from_id = a0.id AND "
       "r0.to_id = "
       "a1.id) AND p0.text_value = 'x')"},
      // Names outside the rule and reserved names that are no column are null and reach no SQL.
      {"MATCH (n) WHERE n.`x' OR 1=1 --` = 1 RETURN n.source", "SELECT NULL FROM assets a0\nWHERE NULL = 1"},
      {"MATCH (a)-[r]->(b) RETURN r.value",
       "SELECT NULL FROM relations r0"},
      {"MATCH (a)-[r {value: 'x'}]->(b) RETURN a.key",
       "SELECT a0.value FROM assets a0, relations r0\n"
           "WHERE (r0.from_id = a0.id AND FALSE)"},
  });
}

// A refusal has to name the construct, so the message is compared in full, with function names in
// upper case. Unknown functions are refused in ORDER BY as well as in WHERE. WITH ends the scope
// of names it does not pass on, so n is unknown after WITH n AS m. After grouping or DISTINCT one
// output row can stand for many values of n.value, so sorting by it has no defined order.
TEST(Translator, Refusals) {
  expectAll({
      {"MATCH (n) WHERE sleep(5) = 0 RETURN n", "error: Function SLEEP is not supported"},
      {"MATCH (n) WHERE load_file('/etc/passwd') <> '' RETURN n",
       "error: Function LOAD_FILE is not supported"},
      {"MATCH (n) RETURN n ORDER BY sleep(1)", "error: Function SLEEP is not supported"},
      {"MATCH (n {value: n.type}) RETURN n",
       "error: A property in a pattern must be given a literal or a parameter"},
      {"MATCH (n $map) RETURN n", "error: A parameter as a property map is not supported"},
      {"MATCH (a)-[*0..2]->(b) RETURN a",
       "error: A variable-length relation needs a lower bound of at least 1"},
      {"MATCH (a)-[*1..16]->(b) RETURN a",
       "error: A variable-length relation may have at most 15 hops (query_max_hops)"},
      {"MATCH (a)-[r*1..2]->(r) RETURN a", "error: Variable 'r' is assigned to a different type"},
      {"MATCH (a)-[*3..2]->(b) RETURN a",
       "error: A variable-length relation has a lower bound above its upper bound"},
      {"MATCH (a) OPTIONAL MATCH (a) RETURN a",
       "error: OPTIONAL MATCH without a new node or relation is not supported"},
      {"MATCH (n) WHERE count(n) > 1 RETURN n", "error: Aggregate function COUNT is not supported in WHERE"},
      {"MATCH (n) WITH n.value RETURN 1", "error: Expression in WITH must be aliased (use AS)"},
      {"MATCH (n) WITH n, n.value AS n RETURN n", "error: Multiple items of WITH are named 'n'"},
      {"MATCH (n) WITH n AS m RETURN n", "error: Unable to find variable"},
      {"MATCH (n) RETURN n.value AS a UNION MATCH (m) RETURN m.value AS b",
       "error: All sub queries in a UNION must have the same column names: a against b"},
      {"MATCH (n) RETURN n AS a UNION MATCH (m) RETURN m.value AS a",
       "error: The column a of a UNION is of a different kind in its queries"},
      {"MATCH (n) RETURN n AS a UNION MATCH (m) RETURN m AS a UNION ALL MATCH (o) RETURN o AS a",
       "error: UNION and UNION ALL cannot be mixed in one query"},
      {"UNWIND 5 AS x RETURN x",
       "error: UNWIND takes a list: a list literal, a list parameter, a collected list or a property"},
      {"UNWIND [1] AS x UNWIND [2] AS x RETURN x", "error: Variable 'x' is already declared"},
      {"UNWIND [[1]] AS x RETURN x", "error: UNWIND of a list of lists is not supported"},
      {"MATCH ()-[r]->() WITH r MATCH (a)-[r]->(b) RETURN a",
       "error: Relation 'r' passed on by WITH cannot be matched again"},
      {"MATCH (n) WITH n.value AS v RETURN v.x", "error: Property lookup is only supported on a node or relation"},
      {"MATCH (n) CALL db.labels() YIELD label WITH n RETURN n", "error: CALL inside a query is not supported"},
      {"MATCH (n) MERGE (m) WITH n RETURN n", "error: MERGE is not supported"},
      {"CREATE (n) RETURN n", "error: CREATE is not supported"},
      {"MERGE (n) RETURN n", "error: MERGE is not supported"},
      {"MATCH (n) DELETE n", "error: DELETE is not supported"},
      {"MATCH (n) SET n.value = 'x' RETURN n", "error: SET is not supported"},
      {"MATCH (n) REMOVE n.value RETURN n", "error: REMOVE is not supported"},
      {"MATCH (n) RETURN [(n)-->(m) | m]", "error: A pattern comprehension is not supported"},
      {"MATCH (n) WHERE n.value IN [1, 2][0] RETURN n", "error: A list index is not supported"},
      {"MATCH (n) WHERE exists(n.value) RETURN n", "error: Function EXISTS is not supported"},
      {"MATCH (n) WHERE n.value IS NULL IS NULL RETURN n",
       "error: IN or IS NULL applied to the result of IN or IS NULL is not supported"},
      {"MATCH (n) WHERE n.value STARTS WITH 'a' IS NULL RETURN n",
       "error: IN or IS NULL together with a string operator is not supported"},
      {"RETURN *", "error: RETURN * needs at least one named variable"},
      {"MATCH (n) RETURN n.type, count(*) ORDER BY n.value",
       "error: ORDER BY after an aggregation or DISTINCT must sort by a returned item"},
      {"MATCH (n) RETURN DISTINCT n.type ORDER BY n.value",
       "error: ORDER BY after an aggregation or DISTINCT must sort by a returned item"},
      {"MATCH (n) RETURN n.type ORDER BY count(*)",
       "error: ORDER BY an aggregate that is not returned is not supported"},
  });
}

TEST(Translator, EmptyWhereConditionIsRefused) {
  // The query is parsed from valid text first, so that everything but the condition is well
  // formed.
  auto query = cypher::TransformCypher("MATCH (n:device) WHERE n.id = 1 RETURN n");
  ASSERT_TRUE(query);
  cypher::Expr empty;
  empty.Kind = cypher::ExprKind::Or;  // an OR with no operand
  // The condition is replaced in the parsed tree, because Cypher text has no way to write an OR
  // without operands.
  query->Parts[0].Reading[0].Where = empty;
  auto translator = NewSQLQueryTranslator();
  // The tree goes straight to the translator, since the text helpers would parse a query again and
  // lose the change.
  auto translation = translator.Translate(*query);
  ASSERT_FALSE(translation);
  // Leaving the empty condition out would return every device, a wider result than a WHERE clause
  // asks for, so translation stops with an error.
  EXPECT_EQ(translation.error().Message(), "WHERE clause has an empty condition");
}

TEST(Translator, AlternativesAreCapped) {
  // Each undirected relation is two alternatives (labels are one condition each).
  auto nodes = [](int count) {
    // The pattern for two is MATCH (n0:a:b)--(), (n1:a:b)--() RETURN n0. The pairs share no node,
    // so their orientations multiply: ten of them give 2^10 = 1024 SELECTs. The two labels must
    // not multiply as well, or ten pairs would be far above the cap.
    std::string query = "MATCH ";
    for (int i = 0; i < count; ++i) query += (i ? ", (n" : "(n") + std::to_string(i) + ":a:b)--()";
    return query + " RETURN n0";
  };
  auto ten = TranslateCypher(nodes(10));
  ASSERT_TRUE(ten);
  size_t unions = 0;
  // The line breaks belong to the search text, so it matches just a separator standing on its own
  // line. The search resumes one character further on, which is enough not to find the same match
  // again.
  for (size_t at = ten->Query.find("\nUNION ALL\n"); at != std::string::npos;
       at = ten->Query.find("\nUNION ALL\n", at + 1)) {
    ++unions;
  }
  // 1024 SELECTs need 1023 separators between them, so this is the largest union the default cap
  // lets through.
  EXPECT_EQ(unions, 1023u);

  // One more pair doubles the count to 2048, the next size after the cap.
  auto eleven = TranslateCypher(nodes(11));
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().Message(), "Query expands to more than 1024 alternatives");

  // The second argument replaces the default cap. Two undirected relations give four alternatives,
  // which is above 2, and the message has to quote the cap that was passed rather than the
  // default.
  auto lowered = TranslateCypher("MATCH (n)--()--() RETURN n", 2);
  ASSERT_FALSE(lowered);
  EXPECT_EQ(lowered.error().Message(), "Query expands to more than 2 alternatives");
}

TEST(Translator, ConditionsOfOneAlternativeAreCapped) {
  // Builds long chains and long runs of clauses by repeating a piece of text; zero times gives an
  // empty string.
  auto repeated = [](const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  const std::string refused = "error: Query has more than 1024 conditions";
  // One join condition per relation when the nodes between them are read from the rows, and one
  // type condition for the labels of a node.
  EXPECT_EQ(TranslateToText("MATCH (a:x:y)" + repeated("-->()", 1023) + " RETURN a").rfind("SELECT", 0), 0u);
  // Each of the 1025 relations adds one join condition, which is one above the limit of 1024. The
  // chain in the check above has 1023 joins and one type condition, so it lands exactly on the
  // limit.
  EXPECT_EQ(TranslateToText("MATCH (a)" + repeated("-->()", 1025) + " RETURN a"), refused);
  // Nodes that are read keep two join conditions per relation.
  EXPECT_EQ(TranslateToText("MATCH (a)" + repeated("-->(:x {value: 'v'})", 342) + " RETURN a"), refused);
  // The same condition repeated is counted each time, not folded into one: 1024 copies pass and
  // 1025 are refused. rfind with position 0 returns 0 when the text starts with SELECT, which
  // tells SQL from an error without spelling out the long statement.
  EXPECT_EQ(TranslateToText(repeated("MATCH (a) WHERE a.id = 1 ", 1024) + "RETURN a").rfind("SELECT", 0), 0u);
  EXPECT_EQ(TranslateToText(repeated("MATCH (a) WHERE a.id = 1 ", 1025) + "RETURN a"), refused);
  // Tens of thousands of conditions, each a level of nesting, would overflow the stack.
  EXPECT_EQ(TranslateToText("MATCH (a)" + repeated("-->()", 50000) + " RETURN a"), refused);
}

TEST(Translator, QueriesWithoutMatchOrItemsAreLeftToTheDatabase) {
  expectAll({
      {"RETURN 1", "SELECT 1 FROM "},
      {"MATCH (n) RETURN *", "SELECT " + Node(0) + " FROM assets a0"},
  });
}

}  // namespace
}  // namespace lorvex::engine
