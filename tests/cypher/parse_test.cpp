// The two-stage parse (SLL with bail-out, then full LL when that fails) must give the tree and
// the syntax errors that a single full-LL parse with the default strategy gives.
#include "cypher/parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorvex::cypher {
namespace {

// Holds the tree as text because the nodes belong to the parser, which is gone once ParseInOnePass
// returns.
struct Reference {
  std::string tree;
  std::vector<ParsingError> errors;
};

Reference ParseInOnePass(const std::string& query) {
  antlr4::ANTLRInputStream input(query);
  parser::CypherLexer lexer(&input);
  // The default listeners print to stderr. The lexer gets no replacement, so the reference
  // collects parser errors only.
  lexer.removeErrorListeners();
  antlr4::CommonTokenStream tokens(&lexer);
  parser::CypherParser parser(&tokens);
  parser.removeErrorListeners();
  ParsingErrorListener listener;
  parser.addErrorListener(&listener);
  auto* tree = parser.oC_Cypher();
  // The text and the errors are copied out here, while the parser that owns the tree is still
  // alive.
  return {tree->toStringTree(&parser), listener.Errors};
}

// Valid and malformed texts are mixed on purpose: one such as "RETURN 1,, 2,, 3" cannot pass the
// bail-out stage, so it exercises the second stage too.
const std::vector<std::string> kQueries = {
    "MATCH (n) RETURN n",
    "MATCH (a:ip)-[r:observed|resolves]->(b:domain) WHERE a.value = '10.0.0.1' RETURN a, r, b",
    "MATCH (n) RETURN n.x AS y, count(DISTINCT n) SKIP 1 LIMIT 2",
    "MATCH (n) WHERE NOT n.x STARTS WITH 'a' OR n.y >= 2 XOR n.z IS NULL RETURN n",
    "RETURN (a)-->(b), [x IN n.l WHERE x > 1 | x], [(a)-->(b) | b], {k: [1, 2]}",
    "RETURN CASE n.x WHEN 1 THEN 'a' ELSE 'b' END, ALL(x IN n.l WHERE x = 1), $p, count(*)",
    "MATCH (n) WITH n MATCH (m) RETURN m UNION ALL MATCH (o) RETURN o",
    "MATCH p = (a)-[*1..3]->(b) OPTIONAL MATCH (b)<--(c) CREATE (d) SET d.x = 1 RETURN p",
    "CALL db.labels() YIELD label",
    "MERGE (n:A {x: 1}) ON CREATE SET n.y = 2 RETURN n",
    "MATCH (n) RETURN n ORDER BY n.x DESC, n.y",
    "RETURN 1 - -2 ^ 3 * 4 / 5 % 6 + n.l[0] + n.l[1..2]",
    "",
    "MATCH (n RETURN n",
    "MATCH (n) RETURN n LIMIT 5 SKIP 2",
    "RETURN 1,, 2,, 3",
    "MATCH (n:Call) RETURN n",
    "MATCH (n) WHERE n.x == 1 RETURN n",
    "RETURN [1,, 2,, 3]",
    "MATCH (n) RETURN n ;; ",
    "MATCH (a)-[:R|]-(b) RETURN a",
};

TEST(ParseCypherTest, TwoStagesGiveTheTreeAndErrorsOfOneFullPass) {
  for (const std::string& query : kQueries) {
    auto parsed = ParseCypher(query);
    // A syntax error does not make ParseCypher fail; the malformed queries pass this assertion as
    // well, and their errors are read from the listener.
    ASSERT_TRUE(parsed) << parsed.error().Message();
    Reference reference = ParseInOnePass(query);
    EXPECT_EQ((*parsed)->Tree->toStringTree((*parsed)->Parser.get()), reference.tree) << "query: " << query;
    EXPECT_EQ((*parsed)->Listener.Errors, reference.errors) << "query: " << query;
  }
}

TEST(ParseCypherTest, ErrorsCarryLineColumnAndMessage) {
  // Lines count from 1 and columns from 0: in "RETURN n,, m" the first comma is at column 8 and
  // the surplus one at 9, hence 2 and 9.
  auto parsed = ParseCypher("MATCH (n)\nRETURN n,, m");
  ASSERT_TRUE(parsed);
  std::vector<ParsingError> expected = {
      {2, 9,
       "extraneous input ',' expecting {'(', '[', '+', '-', '{', '$', ALL, NOT, NULL, COUNT, "
       "ANY, NONE, SINGLE, TRUE, FALSE, EXISTS, CASE, StringLiteral, HexInteger, "
       "DecimalInteger, OctalInteger, HexLetter, ExponentDecimalReal, RegularDecimalReal, "
       "FILTER, EXTRACT, UnescapedSymbolicName, EscapedSymbolicName, SP}"}};
  // Comparing the whole list also proves that the parser recovers after the surplus comma and
  // reports nothing more.
  EXPECT_EQ((*parsed)->Listener.Errors, expected);
}

}  // namespace
}  // namespace lorvex::cypher
