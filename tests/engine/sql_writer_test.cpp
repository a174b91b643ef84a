// SQL of single expressions over a small graph, and the quoting of texts.
#include "engine/sql_writer.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/sql_text.h"
#include "engine_test_helpers.h"

namespace lorvex::engine {
namespace {

// n is node 0, m node 1, a node 2, b node 3, r relation 0.
const char* kPattern = "MATCH (n), (m), (a)-[r]->(b)";

// The SQL of each item of "<pattern> RETURN <items>", written as a RETURN item.
std::vector<std::string> items(const std::string& returned, DerivedColumns* columns = nullptr) {
  // The expression goes through the real parser and binder, so each test also depends on how
  // Cypher's precedence groups it.
  auto query = testing::BindCypher(std::string(kPattern) + " RETURN " + returned);
  // An error is returned as the text of the item, so refusals can stand in the same tables as SQL.
  if (!query) return {"error: " + query.error().Message()};
  Placeholders placeholders;
  // With columns given, the writer names derived columns c0, c1 and so on instead of table
  // columns; with nullptr it writes the table columns directly.
  SQLWriter writer(*query, placeholders, columns);
  std::vector<std::string> texts;
  // One writer handles the items in order, so later items reuse the column names and property
  // aliases the earlier ones introduced.
  for (const auto& item : query->Items) texts.push_back(writer.Item(item.Expression));
  return texts;
}

// Only the first item counts, so the expression must have no comma at its top level.
std::string build(const std::string& expression) { return items(expression).front(); }

// The SQL of the expression as a condition, and whether it is an OR or XOR at its top level.
std::pair<std::string, bool> condition(const std::string& expression) {
  auto query = testing::BindCypher(std::string(kPattern) + " RETURN " + expression);
  if (!query) return {"error: " + query.error().Message(), false};
  Placeholders placeholders;
  SQLWriter writer(*query, placeholders);
  // Starts as false, so the result is defined even if the writer leaves it untouched.
  bool disjunction = false;
  // Expression writes the inner form, in which a variable is its id; Item would spell out all its
  // columns.
  std::string sql = writer.Expression(query->Items.front().Expression, &disjunction);
  return {sql, disjunction};
}

// The input and the SQL expected for it. The QuoteSQLString tests use the first field for a plain
// text.
struct Case {
  std::string cypher;
  std::string sql;
};

void expectAll(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(build(c.cypher), c.sql) << c.cypher;
}

// Cypher and SQL rank OR, XOR, AND and NOT alike here, so the writer adds no parentheses and keeps
// those of the query. A double NOT cancels out, and key is another name for the value column.
TEST(SQLWriter, ConditionsKeepTheirCypherForm) {
  expectAll({
      {"n.value = 'x'", "a0.value = 'x'"},
      {"NOT n.type = 'ip'", "NOT a0.type = 'ip'"},
      {"NOT NOT n.type = 'ip'", "a0.type = 'ip'"},
      {"n.value = 'x' AND m.value = 'y' OR m.type = 'z'",
       "a0.value = 'x' AND a1.value = 'y' OR a1.type = 'z'"},
      {"n.value = 'x' AND (m.value = 'y' OR m.type = 'z')",
       "a0.value = 'x' AND (a1.value = 'y' OR a1.type = 'z')"},
      {"(n.value = 'x')", "(a0.value = 'x')"},
      {"n.value <> m.value", "a0.value <> a1.value"},
      {"n.id < 1 OR n.id > 2 OR n.id <= 3 OR n.id >= 4",
       "a0.id < 1 OR a0.id > 2 OR a0.id <= 3 OR a0.id >= 4"},
      {"n.id = 1 XOR n.value = 2 AND n.type = 3", "a0.id = 1 XOR a0.value = 2 AND a0.type = 3"},
      {"tolower(n.value) > 3", "LOWER(a0.value) > 3"},
      {"n.value = toUpper(m.value)", "a0.value = UPPER(a1.value)"},
      {"r.source = 'src'", "r0.source = 'src'"},
      {"n.`value` = 1", "a0.value = 1"},
      {"n.key = 'k'", "a0.value = 'k'"},

  });
}

// A float must stay a float in SQL: 3.0 keeps its .0, and very small or large numbers use an
// exponent. 9223372036854775807 is the largest 64-bit integer and must not pass through a double,
// which would round it up.
TEST(SQLWriter, Literals) {
  expectAll({
      {"n.id = 3.0", "a0.id = 3.0"},
      {"n.id = 0.0000001", "a0.id = 1e-07"},  // a double reads back as itself
      {"n.id = 1.5e-7", "a0.id = 1.5e-07"},
      {"n.id = 0.1", "a0.id = 0.1"},
      {"n.id = 1e300", "a0.id = 1e+300"},
      {"n.id = 1.5", "a0.id = 1.5"},
      {"n.id = 3", "a0.id = 3"},
      {"n.id = true", "a0.id = true"},
      {"n.id = false", "a0.id = false"},
      {"n.id = NULL", "a0.id = NULL"},
      {"NULL", "NULL"},
      {"9223372036854775807 = n.id", "9223372036854775807 = a0.id"},
  });
}

// Two levels of escaping meet here. The Cypher text holds one backslash; LIKE needs it doubled to
// match itself, and the SQL literal doubles each of those again, so four reach the SQL. For a%b
// only the inner % is escaped, and the last % is the wildcard that STARTS WITH adds.
TEST(SQLWriter, StringOperatorsBecomeLikePatterns) {
  expectAll({
      {"n.value STARTS WITH 'ab'", "a0.value LIKE 'ab%'"},
      {"n.value ENDS WITH 'ab'", "a0.value LIKE '%ab'"},
      {"n.value CONTAINS 'ab'", "a0.value LIKE '%ab%'"},
      // The wildcards and the escape character of LIKE match only themselves.
      {"n.value STARTS WITH 'a%b'", "a0.value LIKE 'a\\%b%'"},
      {"n.value STARTS WITH '%'", "a0.value LIKE '\\%%'"},
      {"n.value CONTAINS '_'", "a0.value LIKE '%\\_%'"},
      {"n.value ENDS WITH '\\\\'", "a0.value LIKE '%\\\\\\\\'"},
      {"n.value CONTAINS 'a\\tb'", "a0.value LIKE '%a\\tb%'"},
      {"n.value CONTAINS \"it's\"", "a0.value LIKE '%it\\'s%'"},
      {"NOT n.value CONTAINS 'x'", "NOT a0.value LIKE '%x%'"},
      // A chain applies each operator to the previous result; nothing is dropped.
      {"n.value STARTS WITH 'a' CONTAINS 'b'", "(a0.value LIKE 'a%') LIKE '%b%'"},
      // LIKE binds more loosely in SQL, so a combined LIKE keeps its own parentheses.
      {"n.value STARTS WITH 'a' = true", "(a0.value LIKE 'a%') = true"},
      {"true = n.value STARTS WITH 'a'", "true = (a0.value LIKE 'a%')"},
      {"-n.value STARTS WITH 'a' = 1", "-(a0.value LIKE 'a%') = 1"},
  });
}

// DIV is used when both sides are integers: n.id / 2 gets it, while 7 / 2.0 and n.value / 2 keep
// the plain division. Powers group from the left: with an id of 2, n.id ^ 2 ^ 3 is 4 ^ 3 = 64. The
// minus sign binds before the power, so -n.id ^ 2 squares the negated id.
TEST(SQLWriter, SignsAndArithmetic) {
  expectAll({
      {"n.id = -1", "a0.id = -1"},
      {"n.id = -n.value", "a0.id = -a0.value"},
      {"n.id = - -1", "a0.id = 1"},
      {"n.id = +1", "a0.id = 1"},
      {"n.id = 2 - -1", "a0.id = 2 - -1"},
      {"n.id = -1.5", "a0.id = -1.5"},
      {"n.id + 1 * 2 = 3", "a0.id + 1 * 2 = 3"},
      {"(n.id + 1) * 2 = 4", "(a0.id + 1) * 2 = 4"},
      {"n.id - 1 - 2 = 0", "a0.id - 1 - 2 = 0"},
      // An integer divided by an integer is an integer, as in Cypher.
      {"n.id / 2 % 3 = 1", "a0.id DIV 2 % 3 = 1"},
      {"7 / 2", "7 DIV 2"},
      {"7 / 2.0", "7 / 2.0"},
      {"n.value / 2", "a0.value / 2"},
      {"(n.id + 1) / (m.id - 1)", "(a0.id + 1) DIV (a1.id - 1)"},
      {"n.id ^ 2 = 4", "POW(a0.id, 2) = 4"},
      {"n.id ^ 2 ^ 3 = 64", "POW(POW(a0.id, 2), 3) = 64"},
      {"-n.id ^ 2 = 4", "POW(-a0.id, 2) = 4"},
      {"2 * n.id ^ 2 + 1 > n.value", "2 * POW(a0.id, 2) + 1 > a0.value"},
      {"-(n.id + 1) = 0", "-(a0.id + 1) = 0"},
      {"n.value + 'x' = 'ab'", "a0.value + 'x' = 'ab'"},
  });
}

// SQL would read 1 < id <= 3 as (1 < id) <= 3, which compares 0 or 1 with 3 and holds for each id.
// Writing one comparison per neighbouring pair avoids this, at the price of repeating the middle
// operand. The parentheses make NOT cover the whole chain.
TEST(SQLWriter, ComparisonChainsBecomeConjunctions) {
  expectAll({
      {"1 < n.id <= 3", "(1 < a0.id AND a0.id <= 3)"},
      {"n.id = n.value = n.type = 1", "(a0.id = a0.value AND a0.value = a0.type AND a0.type = 1)"},
      {"NOT 1 < n.id < 3", "NOT (1 < a0.id AND a0.id < 3)"},
  });
}

// COALESCE turns the NULL of an empty GROUP_CONCAT into '{}', so a node without properties still
// gives an object. %f writes six digits, and LEFT to 23 characters cuts the time to milliseconds,
// as in 2026-12-20T10:00:00.500. A variable in parentheses or in an operator is no longer alone
// and becomes its id.
TEST(SQLWriter, WholeVariablesAreTheirIdExceptAlone) {
  expectAll({
      // Alone: its columns, its properties, its first and last seen.
      {"n",
       "a0.id, a0.value, a0.type, COALESCE((SELECT CONCAT('{', GROUP_CONCAT(JSON_QUOTE(pv.name), ':', "
       "pv.json_value "
       "ORDER BY pv.name SEPARATOR ','), '}') FROM property_values pv WHERE pv.asset_id = a0.id AND "
       "pv.is_current = "
       "TRUE), '{}'), (SELECT CONCAT(LEFT(DATE_FORMAT(MIN(seen.first_seen), '%Y-%m-%dT%H:%i:%s.%f'), 23), "
       "'Z') FROM "
       "relations seen WHERE seen.to_id = a0.id AND seen.type = 'observed'), (SELECT "
       "CONCAT(LEFT(DATE_FORMAT(MAX(seen.last_seen), '%Y-%m-%dT%H:%i:%s.%f'), 23), 'Z') FROM relations seen "
       "WHERE "
       "seen.to_id = a0.id AND seen.type = 'observed')"},
      {"r",
       "r0.id, r0.from_id, r0.to_id, r0.type, COALESCE(r0.properties, '{}'), "
       "CONCAT(LEFT(DATE_FORMAT(r0.first_seen, '%Y-%m-%dT%H:%i:%s.%f'), 23), 'Z'), "
       "CONCAT(LEFT(DATE_FORMAT(r0.last_seen, '%Y-%m-%dT%H:%i:%s.%f'), 23), 'Z')"},
      {"n = m", "a0.id = a1.id"},
      {"a <> b AND r = r", "a2.id <> a3.id AND r0.id = r0.id"},
      {"count(n) > 1", "COUNT(a0.id) > 1"},
      {"max(n) = 1", "MAX(a0.id) = 1"},
      {"n + 1 = 2", "a0.id + 1 = 2"},
      {"NOT n", "NOT a0.id"},
      {"-n = 1", "-a0.id = 1"},
      {"(n)", "(a0.id)"},
  });
}

// Function names match in any letter case. An asset has one type, so labels gives an array of one
// element. collect builds its JSON array from GROUP_CONCAT, and COALESCE makes the array empty
// when there is nothing to join. An OR inside an argument needs no parentheses, because the call
// already encloses it.
TEST(SQLWriter, FunctionCalls) {
  expectAll({
      {"count(*) = 0", "COUNT(*) = 0"},
      {"min(n.value) = 'x'", "MIN(a0.value) = 'x'"},
      {"count(DISTINCT n.value) = 1", "COUNT(DISTINCT a0.value) = 1"},
      {"toLower(toUpper(n.value)) = 'x'", "LOWER(UPPER(a0.value)) = 'x'"},
      {"TOLOWER(n.id - (m.id + 1)) < 2", "LOWER(a0.id - (a1.id + 1)) < 2"},
      {"n.value = 'a' AND toUpper(m.value = 'b' OR m.type = 'c') > 0",
       "a0.value = 'a' AND UPPER(a1.value = 'b' OR a1.type = 'c') > 0"},
      {"type(r) = 'uses'", "r0.type = 'uses'"},
      {"labels(n) = 'x'", "JSON_ARRAY(a0.type) = 'x'"},
      {"collect(n.value) = 'x'",
       "CONCAT('[', COALESCE(GROUP_CONCAT(JSON_QUOTE(CONCAT(a0.value))), ''), ']') = 'x'"},
      {"collect(DISTINCT n.value) = 'x'",
       "CONCAT('[', COALESCE(GROUP_CONCAT(DISTINCT JSON_QUOTE(CONCAT(a0.value))), ''), ']') = 'x'"},
  });
}

// Each refusal has to happen before any SQL text is returned. The function names in the messages
// are in upper case whatever the query wrote. type and labels look at the sort of variable, so a
// property such as r.type is refused even though r is a relation.
TEST(SQLWriter, Refusals) {
  expectAll({
      {"z.value = 'x'", "error: Unable to find variable"},
      {"count(z) = 1", "error: Unable to find variable"},
      // The path would otherwise have been applied to m inside the call.
      {"upper(m).value = 'x'", "error: Property lookup is only supported on a variable"},
      {"(n).value = 'x'", "error: Property lookup is only supported on a variable"},
      {"'abc'.value = 'x'", "error: Property lookup is only supported on a variable"},
      {"n.value STARTS WITH 'a'.b", "error: Property lookup is only supported on a variable"},
      {"n.value STARTS WITH 1", "error: Expression must be a string literal to be used with string operator"},
      // Only the known functions reach the SQL.
      {"sleep(5) = 0", "error: Function SLEEP is not supported"},
      {"load_file('/etc/passwd') <> ''", "error: Function LOAD_FILE is not supported"},
      {"count() = 0", "error: Function COUNT takes one argument"},
      {"toLower(n.value, 'x') = 'x'", "error: Function TOLOWER takes one argument"},
      {"type(n) = 'x'", "error: Function TYPE takes a relation variable"},
      {"labels(r) = 'x'", "error: Function LABELS takes a node variable"},
      {"type(r.type) = 'x'", "error: Function TYPE takes a relation variable"},
  });
}

// The SQL of the expression as a WHERE clause.
std::string filter(const std::string& expression) {
  // Same binding as in items, but the result is what a WHERE would contain.
  auto query = testing::BindCypher(std::string(kPattern) + " RETURN " + expression);
  if (!query) return "error: " + query.error().Message();
  Placeholders placeholders;
  SQLWriter writer(*query, placeholders);
  // Condition may treat null as false, because a WHERE drops both; that freedom allows shorter SQL
  // than Item writes.
  return writer.Condition(query->Items.front().Expression, nullptr);
}

// json_value is NULL only for an absent property, so the CASE tests it to give null. COALESCE then
// turns the null of a comparison with another kind into false: for an os of 10, text_value = 'x'
// is null and the answer is false. For 2 < n.port, >= on number_value is a coarse bound that keeps
// numbers rounded onto the limit, and integer_value then decides exactly. Aliases p0 and p1 are
// given in order of first use.
TEST(SQLWriter, StoredPropertiesAreReadThroughTheirJoinAndNamesOutsideTheRuleAreNull) {
  expectAll({
      // A property alone is its JSON text; a comparison as a value is null only where Cypher's is.
      {"n.os", "p0.json_value"},
      {"n.os = 'x'",
       "CASE WHEN p0.json_value IS NULL THEN NULL ELSE COALESCE(p0.text_value = 'x', FALSE) END"},
      {"n.os <> m.os",
       "CASE WHEN p0.json_value IS NULL OR p1.json_value IS NULL THEN NULL ELSE NOT COALESCE((p0.text_value "
       "= "
       "p1.text_value OR p0.boolean_value = p1.boolean_value OR IF(p0.integer_value IS NULL OR "
       "p1.integer_value IS "
       "NULL, p0.number_value = p1.number_value, p0.integer_value = p1.integer_value) OR (p0.kind = 5 AND "
       "p1.kind "
       "= 5 AND JSON_EQUALS(p0.json_value, p1.json_value))), FALSE) END"},
      {"n.os < 'x'", "p0.text_value < 'x'"},
      {"2 < n.port",
       "(p0.number_value >= 2 AND IF(p0.integer_value IS NULL, p0.number_value > 2, "
       "p0.integer_value > 2))"},
      {"n.port + 1", "p0.number_value + 1"},
      {"toLower(n.os)", "LOWER(p0.text_value)"},
      {"n.os IS NULL", "p0.json_value IS NULL"},
      // One read per node and name.
      {"n.os = n.os",
       "CASE WHEN p0.json_value IS NULL OR p0.json_value IS NULL THEN NULL ELSE COALESCE((p0.text_value = "
       "p0.text_value OR p0.boolean_value = p0.boolean_value OR IF(p0.integer_value IS NULL OR "
       "p0.integer_value IS NULL, p0.number_value = p0.number_value, p0.integer_value = "
       "p0.integer_value) OR (p0.kind = 5 AND p0.kind = 5 AND JSON_EQUALS(p0.json_value, p0.json_value))), "
       "FALSE) "
       "END"},
      // A reserved name that is no column of the owner, or a name outside the rule, is null.
      {"n.id.b = 1", "NULL = 1"},
      {"n.`odd key` = 1", "NULL = 1"},
      {"n.`x' OR '1'='1` = 1", "NULL = 1"},
      {"r.value = 'x'", "NULL = 'x'"},
      {"n.source", "NULL"},
      {"r.source", "r0.source"},
      {"n.first_seen",
       "(SELECT CONCAT(LEFT(DATE_FORMAT(MIN(seen.first_seen), '%Y-%m-%dT%H:%i:%s.%f'), 23), 'Z') "
       "FROM relations seen WHERE seen.to_id = a0.id AND seen.type = 'observed')"},
      {"r.last_seen", "CONCAT(LEFT(DATE_FORMAT(r0.last_seen, '%Y-%m-%dT%H:%i:%s.%f'), 23), 'Z')"},
  });
}

// The bare typed column stands on one side, without CASE, so an index can serve it. An integer is
// checked twice: number_value = 2 finds the rows, and the test on integer_value removes integers
// that only round to the same number. IN is split by kind, and its null item disappears because it
// could never make the condition true.
TEST(SQLWriter, ConditionsOnStoredPropertiesTakeTheIndexFriendlyForm) {
  // Under NOT the short form would be wrong: for an os of 10, text_value = 'x' is null and NOT
  // null drops the row, while the full form gives false and NOT keeps it.
  const std::vector<Case> cases = {
      // text_value is NULL for every other kind, so the equality is false-or-null as it should be.
      {"n.os = 'x'", "p0.text_value = 'x'"},
      {"n.os = 'x' AND (n.port = 2 OR n.public)",
       "p0.text_value = 'x' AND ((p1.number_value = 2 AND (p1.integer_value IS NULL OR p1.integer_value = "
       "2)) OR "
       "p2.boolean_value)"},
      {"n.ratio = 0.5", "p0.number_value = 0.5"},
      {"n.os IN ['a', 1, 2.5, true, null]",
       "(p0.text_value IN ('a') OR (p0.number_value IN (1) AND (p0.integer_value IS NULL OR p0.integer_value "
       "IN "
       "(1))) OR p0.number_value IN (2.5) OR p0.boolean_value IN (true))"},
      {"n.os STARTS WITH 'deb'", "p0.text_value LIKE 'deb%'"},
      // Under NOT a null is no false: the whole value is written.
      {"NOT n.os = 'x'",
       "NOT CASE WHEN p0.json_value IS NULL THEN NULL ELSE COALESCE(p0.text_value = 'x', FALSE) END"},
      {"n.os <> 'x'",
       "CASE WHEN p0.json_value IS NULL THEN NULL ELSE NOT COALESCE(p0.text_value = 'x', FALSE) END"},
  };
  // Uses filter, not build, since the two write the same comparison differently.
  for (const auto& c : cases) EXPECT_EQ(filter(c.cypher), c.sql) << c.cypher;
}

// OR and XOR bind more loosely than AND, so SQL that is joined to other conditions with AND needs
// parentheses when the flag is true.
TEST(SQLWriter, TellsADisjunctionAtTheTopLevel) {
  using Outcome = std::pair<std::string, bool>;
  EXPECT_EQ(condition("n.id = 1 OR n.value = 2"), (Outcome{"a0.id = 1 OR a0.value = 2", true}));
  // The query's own parentheses already close the OR, so the flag is false.
  EXPECT_EQ(condition("(n.id = 1 OR n.value = 2)"), (Outcome{"(a0.id = 1 OR a0.value = 2)", false}));
  EXPECT_EQ(condition("n.id = 1 XOR n.value = 2"), (Outcome{"a0.id = 1 XOR a0.value = 2", true}));
  EXPECT_EQ(condition("m.id = toUpper(n.value)"), (Outcome{"a1.id = UPPER(a0.value)", false}));
  // As a condition a variable is its id; only a RETURN item spells out all its columns.
  EXPECT_EQ(condition("n"), (Outcome{"a0.id", false}));
}

// An inner SELECT names the raw columns once, and the outer expressions refer to those names.
TEST(SQLWriter, DerivedColumnsNameEachColumnOnce) {
  DerivedColumns columns;
  // n.value is c1 in both places it occurs, and count(r) reads the relation's id as c2.
  EXPECT_EQ(items("n.id, n.value, count(DISTINCT n.value) + count(r)", &columns),
            (std::vector<std::string>{"c0", "c1", "COUNT(DISTINCT c1) + COUNT(c2)"}));
  EXPECT_EQ(columns.InnerSelectList(), "a0.id AS c0, a0.value AS c1, r0.id AS c2");
  // A stored property takes all its columns at once, c0 to c5, so n.os alone is already c5, its
  // JSON text. min sorts the group by kind (list 0, string 1, boolean 2, number 3), then by value,
  // joins it with newlines and keeps the first entry. For integers that round to the same number,
  // c3 minus the rounded c2 breaks the tie: 9007199254740993 gives 1 and 9007199254740992 gives 0.
  DerivedColumns stored;
  EXPECT_EQ(
      items("n.os, min(n.os)", &stored),
      (std::vector<std::string>{"c5",
                                "SUBSTRING_INDEX(GROUP_CONCAT(c5 ORDER BY CASE c0 WHEN 5 THEN 0 WHEN 4 THEN "
                                "1 WHEN 1 THEN 2 ELSE 3 END, c1, c4, c2, IF(c3 IS NULL, 0, c3 - CAST(c2 AS "
                                "SIGNED)), c5 SEPARATOR '\\n'), '\\n', 1)"}));
  EXPECT_EQ(stored.InnerSelectList(),
            "p0.kind AS c0, p0.text_value AS c1, p0.number_value AS c2, p0.integer_value AS c3, "
            "p0.boolean_value AS c4, "
            "p0.json_value AS c5");
  // A SELECT list cannot be empty, so 1 stands in when no column is needed.
  EXPECT_EQ(DerivedColumns{}.InnerSelectList(), "1");
}

// Where a SQL string literal that starts at text[0] ends, read the way the server reads it.
size_t endOfSqlString(const std::string& text) {
  // Starts behind the opening quote. The result is the index of the closing quote.
  for (size_t i = 1; i < text.size(); ++i) {
    // A backslash takes the next character with it, so an escaped quote does not end the literal.
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '\'') {
      // Two quotes in a row are one quote inside the literal, so reading goes on after both.
      if (i + 1 < text.size() && text[i + 1] == '\'') {
        ++i;
      } else {
        return i;
      }
    }
  }
  // The literal never closed. npos differs from the last index the caller expects, so its check
  // fails.
  return std::string::npos;
}

// The input is the text between the quotes of a query, with its escapes still undecoded. A
// backslash therefore passes on together with the character it escapes, and only a bare quote or a
// lone final backslash gets a new one. In \'' the first quote is already escaped and the second is
// not.
TEST(QuoteSQLString, QuotesEscapesAndTrailingBackslash) {
  // The text with a NUL byte needs its length, since a plain C string would stop at that byte.
  const std::vector<Case> cases = {
      {"", "''"},
      {"abc", "'abc'"},
      {"it's", "'it\\'s'"},  // a quote inside a double-quoted Cypher literal
      {"a\\'b", "'a\\'b'"},  // an escape written in the query is passed on
      {"a\\\\", "'a\\\\'"},  // an escaped backslash stays one escape
      {"ab\\", "'ab\\\\'"},  // a trailing lone backslash is doubled
      {"''", "'\\'\\''"},
      {"\\''", "'\\'\\''"},
      {"x' OR '1'='1", "'x\\' OR \\'1\\'=\\'1'"},
      {"名前", "'名前'"},
      {std::string("a\0b", 3), "'a\\0b'"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteSQLString(c.cypher), c.sql) << c.cypher;
}

// The closing quote found by endOfSqlString has to be the last character, for 597871 texts in all,
// the sum of the powers of 9 from 0 to 6.
TEST(QuoteSQLString, NoTextEndsTheLiteralEarly) {
  // Every text of up to six characters over the characters that matter.
  const std::string alphabet("'\\\"a%_;-\0", 9);
  // A std::function, because the lambda calls itself through this name.
  std::function<void(const std::string&)> check = [&](const std::string& text) {
    const std::string quoted = QuoteSQLString(text);
    // The assertion returns from this one call only, so a failing text is not extended but its
    // neighbours are still checked.
    ASSERT_EQ(endOfSqlString(quoted), quoted.size() - 1) << text;
    ASSERT_EQ(quoted.find('\0'), std::string::npos) << text;
    // Stops at six characters; each further one would multiply the number of texts by nine.
    if (text.size() < 6) {
      for (char c : alphabet) check(text + c);
    }
  };
  check("");
}

// The same quoting seen through the whole path from query to SQL. A quote that was plain inside a
// double-quoted Cypher literal has to be escaped in the single-quoted SQL one, also within a LIKE
// pattern.
TEST(QuoteSQLString, LiteralsInConditionsCannotEscape) {
  expectAll({
      {"n.value = \"x' OR '1'='1\"", "a0.value = 'x\\' OR \\'1\\'=\\'1'"},
      {"n.value = 'a\\'b'", "a0.value = 'a\\'b'"},
      {"n.value = \"a\\\"b\"", "a0.value = 'a\\\"b'"},
      {"n.value = 'a\\\\'", "a0.value = 'a\\\\'"},
      {"n.value STARTS WITH \"'; DROP TABLE assets; --\"", "a0.value LIKE '\\'; DROP TABLE assets; --%'"},
  });
}

}  // namespace
}  // namespace lorvex::engine
