// Statements, clauses, projections and patterns: query text against the model or the error.
#include <gtest/gtest.h>

#include <vector>

#include "transform_helpers.h"

namespace lorvex::cypher {
namespace {

// Successes and refusals share one table because Transformed turns both into text. EXPECT_EQ lets
// the remaining rows run after a mismatch, and the query in the message identifies the row.
void ExpectAll(const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) {
    EXPECT_EQ(Transformed(c.query), c.expected) << "query: " << c.query;
  }
}

// Compares the model itself, member by member, where the tables below compare printed text. A
// member that the printer left out or showed wrongly would be noticed only here.
TEST(TransformCypherTest, BuildsEveryMemberOfASimpleQuery) {
  auto result = TransformCypher("MATCH (a:ip)-[r:X|Y]->(b) WHERE a.v = 1 RETURN DISTINCT a AS x LIMIT 3");
  ASSERT_TRUE(result) << result.error().Message();

  // Sets only the kind and the name. Everything else keeps its default, so the comparison also
  // checks that the transformer leaves those members alone.
  auto variable = [](std::string name) {
    Expr expression;
    expression.Kind = ExprKind::Variable;
    expression.Name = std::move(name);
    return expression;
  };
  // Kind is not set here, so the expected value relies on a default Expr being a literal.
  auto integer = [](int64_t value) {
    Expr expression;
    expression.Value.LiteralType = Literal::Type::Integer;
    expression.Value.Integer = value;
    return expression;
  };

  // A grammar level of one operand adds no node: the condition is one comparison of two atoms.
  Expr property;
  // Name holds the key and the single operand holds what it is read from: a.v is the name v over
  // the variable a.
  property.Kind = ExprKind::Property;
  property.Name = "v";
  property.Operands = {variable("a")};
  // Operators and operands are kept in separate lists, with one operand more than operators: Equal
  // stands between a.v and 1.
  Expr where;
  where.Kind = ExprKind::Comparison;
  where.Comparisons = {CompareOp::Equal};
  where.Operands = {property, integer(1)};

  QueryPart part;
  ReadingClause match;
  PatternPath path;
  // A path is a start node followed by steps, and each step pairs a relationship with the node it
  // leads to. The query has two nodes, so there is one step.
  path.Start = NodePattern{"a", {"ip"}};
  PatternStep step;
  // The brackets are recorded by a flag of their own, so the variable and the types alone would
  // not make the relationship equal.
  step.Relationship.HasDetail = true;
  step.Relationship.Variable = "r";
  step.Relationship.Types = {"X", "Y"};
  // Only the right head is set; the left one must keep its default for the pattern to match
  // -[...]->.
  step.Relationship.RightArrow = true;
  step.Node = NodePattern{"b", {}};
  path.Steps.push_back(step);
  match.Patterns.push_back(path);
  match.Where = where;
  part.Reading.push_back(match);
  part.Projection.Distinct = true;
  // The second member is the item's source text, including the AS, and the third is the alias
  // alone.
  part.Projection.Items.push_back({variable("a"), "a AS x", "x"});
  part.Projection.Limit = integer(3);
  Query expected;
  // One part is enough because the query has no WITH to end a part and start another.
  expected.Parts.push_back(part);

  EXPECT_EQ(*result, expected);
}

// In the expected text the braces after an item hold its source text, so RETURN 1 prints as i:1
// {1}. Keyword case, a closing semicolon and outer white space leave no trace, which is why
// several of the first rows share one expected result.
TEST(TransformCypherTest, Clauses) {
  // When a query has several writing clauses, the error names the first: REMOVE followed by MERGE
  // reports REMOVE. DETACH DELETE is reported as DELETE. A WHERE after WITH stays with that WITH
  // and prints after its items, before the reading clauses of the next part.
  ExpectAll({
      {"MATCH (n) RETURN n", "MATCH (n) RETURN n {n}"},
      {"match (n) return n", "MATCH (n) RETURN n {n}"},
      {"MaTcH (n) rEtUrN n", "MATCH (n) RETURN n {n}"},
      {"MATCH (n) RETURN n;", "MATCH (n) RETURN n {n}"},
      {"  MATCH (n) RETURN n ; \n\t", "MATCH (n) RETURN n {n}"},
      {"OPTIONAL MATCH (n) RETURN n", "OPTIONAL MATCH (n) RETURN n {n}"},
      {"MATCH (a), (b) RETURN a", "MATCH (a), (b) RETURN a {a}"},
      {"MATCH (a) MATCH (b) RETURN a", "MATCH (a) MATCH (b) RETURN a {a}"},
      {"MATCH (a) MATCH (b) WHERE b.x = 1 RETURN a",
       "MATCH (a) MATCH (b) WHERE cmp(b.x, = i:1) RETURN a {a}"},
      {"MATCH (a) WHERE a.x = 1 OPTIONAL MATCH (b) RETURN a",
       "MATCH (a) WHERE cmp(a.x, = i:1) OPTIONAL MATCH (b) RETURN a {a}"},
      {"RETURN 1", "RETURN i:1 {1}"},
      // Unions, parts ended by WITH, and UNWIND among the reading clauses.
      {"MATCH (n) RETURN n UNION MATCH (m) RETURN m", "MATCH (n) RETURN n {n} UNION MATCH (m) RETURN m {m}"},
      {"MATCH (n) RETURN n UNION ALL MATCH (m) RETURN m UNION ALL RETURN 1",
       "MATCH (n) RETURN n {n} UNION ALL MATCH (m) RETURN m {m} UNION ALL RETURN i:1 {1}"},
      {"MATCH (n) WITH n RETURN n", "MATCH (n) WITH n {n} RETURN n {n}"},
      {"MATCH (n) WITH n AS m WHERE m.x = 1 MATCH (m)-->(o) RETURN o",
       "MATCH (n) WITH n {n AS m} WHERE cmp(m.x, = i:1) MATCH (m)-->(o) RETURN o {o}"},
      {"MATCH (n) WITH DISTINCT n.x AS x ORDER BY x LIMIT 2 WITH * RETURN x",
       "MATCH (n) WITH DISTINCT n.x {n.x AS x} ORDER BY x LIMIT i:2 WITH * RETURN x {x}"},
      {"UNWIND [1, 2] AS x MATCH (n) UNWIND n.l AS y RETURN x",
       "UNWIND [i:1, i:2] AS x MATCH (n) UNWIND n.l AS y RETURN x {x}"},
      // The writing clauses are refused by name, never dropped.
      {"MATCH (n) SET n.x = 1 WITH n RETURN n", "error: SET is not supported"},
      {"MATCH (n) CREATE (m) RETURN n", "error: CREATE is not supported"},
      {"MATCH (n) SET n.x = 1 RETURN n", "error: SET is not supported"},
      {"MATCH (n) DETACH DELETE n RETURN n", "error: DELETE is not supported"},
      {"MATCH (n) REMOVE n:L MERGE (m) RETURN n", "error: REMOVE is not supported"},
  });
}

// Each item appears twice: first as the parsed expression in normal form, then in braces as it was
// written. For "n.name   as   x" the braces therefore keep the lower-case keyword and the run of
// spaces, while the expression prints as n.name.
TEST(TransformCypherTest, Projections) {
  // A comment inside an item belongs to its source text and stays in the braces. The star is no
  // item and gets no braces, even when items follow it. Only a descending sort is marked in the
  // output, so n.b after n.a DESC prints bare.
  ExpectAll({
      {"MATCH (n) RETURN DISTINCT n", "MATCH (n) RETURN DISTINCT n {n}"},
      {"MATCH (n) RETURN n.name AS x", "MATCH (n) RETURN n.name {n.name AS x}"},
      {"MATCH (n) RETURN n.name   as   x, n", "MATCH (n) RETURN n.name {n.name   as   x}, n {n}"},
      {"MATCH (n) RETURN n /* the node */ AS x", "MATCH (n) RETURN n {n /* the node */ AS x}"},
      {"MATCH (n) RETURN *", "MATCH (n) RETURN *"},
      {"MATCH (n) RETURN *, n.x", "MATCH (n) RETURN *, n.x {n.x}"},
      {"MATCH (n) RETURN n SKIP 2 LIMIT 5", "MATCH (n) RETURN n {n} SKIP i:2 LIMIT i:5"},
      {"MATCH (n) RETURN n SKIP 2", "MATCH (n) RETURN n {n} SKIP i:2"},
      {"MATCH (n) RETURN n ORDER BY n.name LIMIT 5", "MATCH (n) RETURN n {n} ORDER BY n.name LIMIT i:5"},
      {"MATCH (n) RETURN n ORDER BY n.a DESC, n.b SKIP 1",
       "MATCH (n) RETURN n {n} ORDER BY n.a DESC, n.b SKIP i:1"},
  });
}

// Different spellings of a pattern must give one form: [:X|:Y] prints like [:X|Y], and spaces
// inside nodes and relationships disappear. Arrow heads are kept as written, including a head on
// both ends, so <-[r]-> is not reduced to an undirected relationship.
TEST(TransformCypherTest, Patterns) {
  // A star without bounds prints as *.. and one with only an upper bound as *..4. The path
  // functions are matched without regard to case and print in one spelling, while an unsupported
  // function is named in upper case in its error. In the row with {w: 1} and $p the literal map is
  // accepted, but the parameter alone refuses the whole query.
  ExpectAll({
      {"MATCH (a)-[r:X|Y]->(b) RETURN a", "MATCH (a)-[r:X|Y]->(b) RETURN a {a}"},
      {"MATCH (a)-[:X|:Y]->(b) RETURN a", "MATCH (a)-[:X|Y]->(b) RETURN a {a}"},
      {"MATCH (a)<-[r]-(b) RETURN a", "MATCH (a)<-[r]-(b) RETURN a {a}"},
      {"MATCH (a)<-[r]->(b) RETURN a", "MATCH (a)<-[r]->(b) RETURN a {a}"},
      {"MATCH (a)--(b) RETURN a", "MATCH (a)--(b) RETURN a {a}"},
      {"MATCH (a)-->(b)<--(c) RETURN a", "MATCH (a)-->(b)<--(c) RETURN a {a}"},
      {"MATCH ()-[r]->() RETURN r", "MATCH ()-[r]->() RETURN r {r}"},
      {"MATCH (n:A:B) RETURN n", "MATCH (n:A:B) RETURN n {n}"},
      {"MATCH (:A) RETURN 1", "MATCH (:A) RETURN i:1 {1}"},
      {"MATCH (n {name: 'x'}) RETURN n", "MATCH (n {name: s\"x\"}) RETURN n {n}"},
      {"MATCH (a)-[r:X {w: 1}]->(b $p) RETURN a", "error: A parameter as a property map is not supported"},
      {"MATCH (a)-[*1..3]->(b) RETURN a", "MATCH (a)-[*1..3]->(b) RETURN a {a}"},
      {"MATCH (a)-[r:X*]->(b) RETURN a", "MATCH (a)-[r:X*..]->(b) RETURN a {a}"},
      {"MATCH p = (a)-->(b) RETURN a", "MATCH p = (a)-->(b) RETURN a {a}"},
      {"MATCH p=shortestPath( (a)-[*]-(b) ) RETURN p", "MATCH p = shortestPath((a)-[*..]-(b)) RETURN p {p}"},
      {"MATCH ALLSHORTESTPATHS((a)-[:X*..4]->(b)) RETURN a", "MATCH allShortestPaths((a)-[:X*..4]->(b)) RETURN a {a}"},
      {"MATCH p = longestPath((a)-->(b)) RETURN a", "error: Function LONGESTPATH is not supported in a pattern"},
      {"MATCH p = shortestPath(((a)-->(b))) RETURN a", "error: A path pattern in parentheses is not supported"},
      {"MATCH ( a : A ) - [ r : X ] -> ( b ) RETURN a", "MATCH (a:A)-[r:X]->(b) RETURN a {a}"},
      // The further arrow heads and dashes are the same pattern as the ASCII ones.
      {"MATCH (a)\u2013[:R]\u2013\uFF1E(b) RETURN a", "MATCH (a)-[:R]->(b) RETURN a {a}"},
      {"MATCH (a)\u3008\u2014\u2010(b) RETURN a", "MATCH (a)<--(b) RETURN a {a}"},
      {"MATCH (a)\uFE64\u00AD[r]\u2212\u27E9(b) RETURN a", "MATCH (a)<-[r]->(b) RETURN a {a}"},
  });
}

// Unlike keywords, names keep their case and their backquotes. A doubled backquote inside a quoted
// name stays doubled, so the model holds the name as written and not an unescaped form.
TEST(TransformCypherTest, NamesAsWritten) {
  // In Person:PERSON the variable and the label differ only in case and must both survive
  // unchanged. The last row covers names that start with an underscore or another connecting
  // character, and a dollar sign inside a name, which must not be read as the start of a
  // parameter.
  ExpectAll({
      // Single letters a to f lex as hexadecimal letters and still name things.
      {"MATCH (a)-[e]->(F) RETURN a, e, F", "MATCH (a)-[e]->(F) RETURN a {a}, e {e}, F {F}"},
      // Reserved words may be labels, types and property keys.
      {"MATCH (n:Match)-[:Return]->(m) RETURN n.return",
       "MATCH (n:Match)-[:Return]->(m) RETURN n.return {n.return}"},
      {"MATCH (count) RETURN count", "MATCH (count) RETURN count {count}"},
      {"MATCH (`my node`:`My Label`) RETURN `my node`.`a b`",
       "MATCH (`my node`:`My Label`) RETURN `my node`.`a b` {`my node`.`a b`}"},
      {"MATCH (`a``b`) RETURN 1", "MATCH (`a``b`) RETURN i:1 {1}"},
      {"MATCH (Person:PERSON) RETURN Person", "MATCH (Person:PERSON) RETURN Person {Person}"},
      {"MATCH (\u540D\u524D:\u30E9\u30D9\u30EB) RETURN \u540D\u524D",
       "MATCH (\u540D\u524D:\u30E9\u30D9\u30EB) RETURN \u540D\u524D {\u540D\u524D}"},
      {"MATCH (_x), (x$y), (\u203Fz) RETURN 1", "MATCH (_x), (x$y), (\u203Fz) RETURN i:1 {1}"},
  });
}

// An empty comment is enough to separate two words, a second star before the closing slash does
// not keep a comment open, and a line comment may end at the end of the text without a line feed.
TEST(TransformCypherTest, WhitespaceAndComments) {
  // The escaped characters in one row are a no-break space, an ideographic space and a line
  // separator; each must separate tokens just as an ASCII space does.
  ExpectAll({
      {"MATCH (n) /* all */ RETURN n", "MATCH (n) RETURN n {n}"},
      {"MATCH (n) /* a **/ RETURN n", "MATCH (n) RETURN n {n}"},
      {"MATCH (n)/**/RETURN n", "MATCH (n) RETURN n {n}"},
      {"MATCH (n) // all nodes\nRETURN n // done", "MATCH (n) RETURN n {n}"},
      {"MATCH\u00A0(n)\u3000RETURN\u2028n", "MATCH (n) RETURN n {n}"},
      // A character that starts no token is dropped by the lexer.
      {"MATCH (n) RETURN n #", "MATCH (n) RETURN n {n}"},
      {"MATCH (n)# RETURN n", "MATCH (n) RETURN n {n}"},
  });
}

// These texts follow the grammar, so they are refused after parsing and their messages lack the
// "Parsing errors detected" prefix that syntax errors carry.
TEST(TransformCypherTest, RefusesWhatTheModelCannotCarry) {
  // CALL has two messages, depending on whether it stands alone or follows a reading clause; YIELD
  // makes no difference. Parentheses around a pattern are refused even around a single node, and
  // also when an earlier pattern of the same MATCH is acceptable.
  ExpectAll({
      // A standalone CALL is refused by name.
      {"CALL db.labels()", "error: A standalone CALL is not supported"},
      {"CALL db.labels", "error: A standalone CALL is not supported"},
      {"CALL db.labels() YIELD label", "error: A standalone CALL is not supported"},
      {"MATCH (n) CALL db.labels() YIELD label RETURN label", "error: CALL inside a query is not supported"},
      {"CREATE (n)", "error: CREATE is not supported"},
      {"MATCH (n) DETACH DELETE n", "error: DELETE is not supported"},
      {"MATCH (n) SET n.x = 1", "error: SET is not supported"},
      {"MATCH ((a)-->(b)) RETURN a", "error: A path pattern in parentheses is not supported"},
      {"MATCH (c), ((a)) RETURN a", "error: A path pattern in parentheses is not supported"},
  });
}

// Each error gives a line counted from 1, a column counted from 0 and the parser's own message.
// The lists of expected tokens come from the grammar, so changing its tokens or rules can change
// these strings without any change to the transformer.
TEST(TransformCypherTest, SyntaxErrors) {
  // In "MATCH (n RETURN n" the opening parenthesis is at column 6 and RETURN starts at 9, which is
  // where the error points. With a name of two Japanese characters in place of n it moves by one,
  // to 10, although each of them takes three bytes in UTF-8. A tab counts as one column and
  // appears in the message as a backslash and a t.
  ExpectAll({
      // One error for the empty text, at the very start.
      {"",
       "error: Parsing errors detected: line 1:0 - mismatched input '<EOF>' expecting {OPTIONAL, "
       "MATCH, UNWIND, MERGE, CREATE, SET, DETACH, DELETE, REMOVE, CALL, WITH, RETURN, SP}"},
      {"MATCH (n RETURN n",
       "error: Parsing errors detected: line 1:9 - no viable alternative at input 'MATCH (n "
       "RETURN'"},
      {"MATCH (n\tRETURN n",
       "error: Parsing errors detected: line 1:9 - no viable alternative at input "
       "'MATCH (n\\tRETURN'"},
      // Columns count code points, lines start after each LF.
      {"MATCH (\u540D\u524D RETURN n",
       "error: Parsing errors detected: line 1:10 - no viable alternative at input 'MATCH "
       "(\u540D\u524D RETURN'"},
      {"MATCH (n) RETURN n\nLIMIT",
       "error: Parsing errors detected: line 2:5 - mismatched input '<EOF>' expecting SP"},
      {"MATCH (n) RETURN n ;;",
       "error: Parsing errors detected: line 1:20 - extraneous input ';' expecting {<EOF>, SP}"},
      {"MATCH (n) RETURN",
       "error: Parsing errors detected: line 1:16 - mismatched input '<EOF>' expecting "
       "{DISTINCT, SP}"},
      // SKIP comes before LIMIT.
      {"MATCH (n) RETURN n LIMIT 5 SKIP 2",
       "error: Parsing errors detected: line 1:27 - no viable alternative at input ' SKIP'"},
      // CALL is neither a name nor a reserved word.
      {"MATCH (n:Call) RETURN n",
       "error: Parsing errors detected: line 1:9 - no viable alternative at input "
       "'MATCH (n:Call'"},
      // Two separate errors in one message, in the order met.
      {"RETURN 1,, 2,, 3",
       "error: Parsing errors detected: line 1:9 - extraneous input ',' expecting {'(', '[', '+', "
       "'-', '{', '$', ALL, NOT, NULL, COUNT, ANY, NONE, SINGLE, TRUE, FALSE, EXISTS, CASE, "
       "StringLiteral, HexInteger, DecimalInteger, OctalInteger, HexLetter, ExponentDecimalReal, "
       "RegularDecimalReal, FILTER, EXTRACT, UnescapedSymbolicName, EscapedSymbolicName, SP}, "
       "line 1:13 - extraneous input ',' expecting {'(', '[', '+', '-', '{', '$', ALL, NOT, "
       "NULL, COUNT, ANY, NONE, SINGLE, TRUE, FALSE, EXISTS, CASE, StringLiteral, HexInteger, "
       "DecimalInteger, OctalInteger, HexLetter, ExponentDecimalReal, RegularDecimalReal, "
       "FILTER, EXTRACT, UnescapedSymbolicName, EscapedSymbolicName, SP}"},
  });
}

TEST(TransformCypherTest, InvalidUtf8BecomesReplacementCharacters) {
  // Byte FF can start no sequence, and C3 needs a continuation byte but meets the quote. Each
  // becomes one replacement character, and the quote is not swallowed, so the string still ends.
  EXPECT_EQ(Transformed("RETURN 'a\xFF\xC3'"), "RETURN s\"a\uFFFD\uFFFD\" {'a\uFFFD\uFFFD'}");
  // An encoded surrogate is three invalid bytes; the replacement characters start no token.
  EXPECT_EQ(Transformed("MATCH (n\xED\xA0\x80) RETURN 1"), "MATCH (n) RETURN i:1 {1}");
}

// The bound is on levels open at the same time, counted over brackets, braces and CASE together.
// The rows test both sides of it, and then the texts that could mislead a simple count of openers
// and closers.
TEST(TransformCypherTest, NestingIsBoundedBeforeParsing) {
  auto repeated = [](std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  // A hundred levels of brackets, braces and CASE together are accepted.
  std::string deepest = "RETURN " + repeated("CASE WHEN {a: [(", 25) + "1" + repeated(")]} THEN 1 END", 25);
  // Each of the 25 repeats opens four levels, CASE, {, [ and (, so 25 * 4 = 100 sits exactly on
  // the bound. Only acceptance is checked here, not the printed form.
  auto accepted = TransformCypher(deepest);
  ASSERT_TRUE(accepted) << accepted.error().Message();
  // The parentheses are expected twice, once in the printed expression and once in the source text
  // within braces.
  EXPECT_EQ(Transformed("RETURN " + repeated("(", 100) + "n" + repeated(")", 100)),
            "RETURN " + repeated("(", 100) + "n" + repeated(")", 100) + " {" + repeated("(", 100) + "n" +
                repeated(")", 100) + "}");

  // One more level, or any deeper text, fails at once: deep nesting would overflow the stack
  // or make prediction crawl.
  const std::string refused = "error: Unable to parse query: it is nested too deeply";
  EXPECT_EQ(Transformed("RETURN " + repeated("(", 101) + "1" + repeated(")", 101)), refused);
  // Nothing is closed here, yet the error must be the one about depth and not a syntax error,
  // which shows that the check comes before the parser.
  EXPECT_EQ(Transformed("RETURN " + repeated("(", 200000) + "1"), refused);
  EXPECT_EQ(Transformed("RETURN " + repeated("CASE WHEN n.x THEN ", 20000) + "1"), refused);
  // The bound covers patterns as well as expressions. Without it this text would be a candidate
  // for the refusal of path patterns in parentheses.
  EXPECT_EQ(Transformed("MATCH " + repeated("(", 5000) + "(a)" + repeated(")", 5000) + " RETURN a"), refused);
  // Levels that close again do not add up.
  EXPECT_EQ(Transformed("RETURN " + repeated("f(1) + ", 1000) + "1").rfind("RETURN add(", 0), 0u);
  // END written as a name closes no CASE, and a closer of another kind closes no bracket.
  EXPECT_EQ(Transformed("RETURN " + repeated("f(n.end, ", 5000) + "1" + repeated(")", 5000)), refused);
  // The end after the dot is a property key. Taken for END, it would close each CASE just opened,
  // and the depth would never grow past one.
  EXPECT_EQ(Transformed("RETURN " + repeated("CASE WHEN n.end THEN ", 5000) + "1"), refused);
  // The same trap with end as a map key: the braces close again at each repeat, but the 5000 CASE
  // levels stay open.
  EXPECT_EQ(Transformed("RETURN " + repeated("CASE WHEN {end: 1} THEN ", 5000) + "1"), refused);
  // A ] must not close the ( of a call. If it did, every repeat would cancel itself out; as it
  // does not, 200 parentheses stay open. The label and the type named end must not disturb the
  // count either.
  EXPECT_EQ(Transformed("MATCH (n:end)-[:x|end]->() RETURN " + repeated("f(n.x] ", 200) + "1"), refused);
  // Within the bound, the CASE parses.
  const std::string nested = "CASE WHEN n.end THEN 1 END";
  // 99 parentheses and one CASE make exactly 100 levels. The first end is a property key and the
  // last one closes the CASE, which has no ELSE and so prints just two operands.
  EXPECT_EQ(Transformed("RETURN " + repeated("(", 99) + nested + repeated(")", 99)),
            "RETURN " + repeated("(", 99) + "case(n.end, i:1)" + repeated(")", 99) + " {" + repeated("(", 99) +
                nested + repeated(")", 99) + "}");
}

TEST(TransformCypherTest, ConsoleListenerPrintsEachErrorOnce) {
  ::testing::internal::CaptureStderr();
  // A character the lexer drops is reported on the console but does not fail the query, so this
  // call succeeds and still prints a line.
  auto dropped = TransformCypher("MATCH (n) RETURN n #");
  auto failed = TransformCypher("MATCH (n RETURN n");
  // Capturing has to end after both calls, so that the text holds the output of both in the order
  // they were made.
  std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(dropped);
  EXPECT_FALSE(failed);
  // Exact equality is what proves "once": a second report of either error, for instance from
  // parsing the failed text again, would add a line.
  EXPECT_EQ(printed,
            "line 1:19 token recognition error at: '#'\n"
            "line 1:9 no viable alternative at input 'MATCH (n RETURN'\n");
}

}  // namespace
}  // namespace lorvex::cypher
