// The grammar's vocabulary and lexical rules, checked on the generated lexer itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CypherLexer.h"
#include "CypherParser.h"
#include "antlr4-runtime.h"

namespace lorvex::cypher {
namespace {

using parser::CypherLexer;
using parser::CypherParser;

// Counts reported errors and ignores their details. The lexer reports through this interface, so a
// test can tell a clean run from one in which characters were dropped.
class CountingListener : public antlr4::BaseErrorListener {
 public:
  int errors = 0;
  void syntaxError(antlr4::Recognizer*, antlr4::Token*, size_t, size_t, const std::string&,
                   std::exception_ptr) override {
    ++errors;
  }
};

struct Lexed {
  std::string tokens;  // display names joined by blanks
  int errors = 0;
};

// Runs only the lexer over a text and joins the names of its tokens. A display name is the quoted
// literal where the token has one, such as '..', and the symbolic name otherwise. The end token is
// left out, so a text without tokens gives an empty string.
Lexed Lex(const std::string& text) {
  antlr4::ANTLRInputStream input(text);
  CypherLexer lexer(&input);
  CountingListener listener;
  // Takes away the default listener, which prints to the console, so that errors go to the counter
  // alone.
  lexer.removeErrorListeners();
  lexer.addErrorListener(&listener);
  Lexed lexed;
  for (auto token = lexer.nextToken(); token->getType() != antlr4::Token::EOF; token = lexer.nextToken()) {
    if (!lexed.tokens.empty()) lexed.tokens += " ";
    lexed.tokens += lexer.getVocabulary().getDisplayName(token->getType());
  }
  // Copied after the loop, because the lexer reports errors only while tokens are being fetched.
  lexed.errors = listener.errors;
  return lexed;
}

// Token types are plain numbers given out in grammar order, so inserting one literal or rule
// shifts those after it. The samples are spread over the range to show where such a shift begins.
TEST(CypherGrammarTest, TokenVocabularyIsNumberedAsTheTransformerExpects) {
  antlr4::ANTLRInputStream input("");
  CypherLexer lexer(&input);
  const antlr4::dfa::Vocabulary& vocabulary = lexer.getVocabulary();
  EXPECT_EQ(vocabulary.getMaxTokenType(), 128u);

  struct Case {
    size_t type;
    std::string literal, symbolic;
  };
  // Punctuation used directly in the rules has a literal but no symbolic name. Keywords have only
  // a symbolic name, because they match in any case and so have no single spelling. Type 107 has
  // both.
  const std::vector<Case> cases = {
      {1, "';'", ""},
      {4, "'+='", ""},
      {5, "'*'", ""},
      {12, "'..'", ""},
      {13, "'+'", ""},
      {14, "'-'", ""},
      {15, "'/'", ""},
      {16, "'%'", ""},
      {26, "'$'", ""},
      {27, "'\u27E8'", ""},
      {30, "'\uFF1C'", ""},
      {31, "'\u27E9'", ""},
      {34, "'\uFF1E'", ""},
      {35, "'\u00AD'", ""},
      {45, "'\uFF0D'", ""},
      {46, "'=~'", ""},
      {47, "", "UNION"},
      {60, "", "CALL"},
      {64, "", "DISTINCT"},
      {67, "", "L_SKIP"},
      {77, "", "NOT"},
      {79, "", "STARTS"},
      {80, "", "ENDS"},
      {81, "", "CONTAINS"},
      {83, "", "NULL"},
      {88, "", "TRUE"},
      {95, "", "THEN"},
      {96, "", "StringLiteral"},
      {107, "'0'", "ZeroDigit"},
      {109, "", "RegularDecimalReal"},
      {119, "", "DROP"},
      {121, "", "EXTRACT"},
      {125, "", "EscapedSymbolicName"},
      {126, "", "SP"},
      {128, "", "Comment"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vocabulary.getLiteralName(c.type), c.literal) << "type " << c.type;
    EXPECT_EQ(vocabulary.getSymbolicName(c.type), c.symbolic) << "type " << c.type;
  }
}

TEST(CypherGrammarTest, RulesAndLexerRulesAreThoseOfTheGrammar) {
  antlr4::ANTLRInputStream input("");
  CypherLexer lexer(&input);
  antlr4::CommonTokenStream tokens(&lexer);
  CypherParser parser(&tokens);
  // With oC_ShortestPathPattern, oC_ExistentialSubquery and oC_RegexOperator, the rules this
  // grammar adds.
  ASSERT_EQ(parser.getRuleNames().size(), 102u);
  EXPECT_EQ(parser.getRuleNames()[0], "oC_Cypher");
  EXPECT_EQ(parser.getRuleNames()[50], "oC_Expression");
  EXPECT_EQ(parser.getRuleNames()[99], "oC_Dash");
  // There are 148 lexer rules but only 128 token types. The 20 names from index 128 on are helper
  // rules that other rules use and that never form a token themselves.
  ASSERT_EQ(lexer.getRuleNames().size(), 148u);
  EXPECT_EQ(lexer.getRuleNames()[128], "FF");
  EXPECT_EQ(lexer.getRuleNames()[147], "ID_Start");
}

// Mostly cases where two rules compete. 019 splits into 01 and 9, since 9 is no octal digit, and
// 0X1F is a zero followed by a name, since only a small x starts a hexadecimal number. A single
// letter from a to f is a HexLetter, so the parser has to accept that token wherever a name may
// stand. A comment ends at the first closing mark, and a doubled quote starts a new string.
TEST(CypherGrammarTest, LexicalRules) {
  struct Case {
    std::string text, tokens;
  };
  const std::vector<Case> cases = {
      // Keywords in any case; longest match first, then the rule listed first.
      {"match", "MATCH"},
      {"mAtCh", "MATCH"},
      {"skip", "L_SKIP"},
      {"matches", "UnescapedSymbolicName"},
      {"CALL yield", "CALL SP YIELD"},
      {"a", "HexLetter"},
      {"F", "HexLetter"},
      {"g", "UnescapedSymbolicName"},
      {"abc", "UnescapedSymbolicName"},
      // Numbers.
      {"7", "DecimalInteger"},
      {"0", "DecimalInteger"},
      {"017", "OctalInteger"},
      {"019", "OctalInteger DecimalInteger"},
      {"0x1F", "HexInteger"},
      {"0X1F", "DecimalInteger UnescapedSymbolicName"},
      {"1.5", "RegularDecimalReal"},
      {".5", "RegularDecimalReal"},
      {"1e5", "ExponentDecimalReal"},
      {".5E-3", "ExponentDecimalReal"},
      {"1..3", "DecimalInteger '..' DecimalInteger"},
      // Strings keep their escapes inside one token.
      {"'a\\'b'", "StringLiteral"},
      {"\"a\\u00e9\\U0001F600\\n\"", "StringLiteral"},
      {"'it''s'", "StringLiteral StringLiteral"},
      // Names.
      {"`a``b`", "EscapedSymbolicName"},
      {"`a` `b`", "EscapedSymbolicName SP EscapedSymbolicName"},
      {"\u540D\u524D", "UnescapedSymbolicName"},
      {"x$y", "UnescapedSymbolicName"},
      {"_x", "UnescapedSymbolicName"},
      {"\u203Fa", "UnescapedSymbolicName"},
      {"\u2118", "UnescapedSymbolicName"},
      // A currency symbol may continue a name but not start one.
      {"\u20AC", "IdentifierPart"},
      // Whitespace and comments are one SP token.
      {" \t\r\n\x0B\x0C\x1C", "SP"},
      {"\u00A0\u1680\u2000\u200A\u2028\u202F\u205F\u3000", "SP"},
      {"/* c */", "SP"},
      {"/* a **/", "SP"},
      {"/* a */ b */", "SP HexLetter SP '*' '/'"},
      {"// c\n", "SP"},
      {"// c", "SP"},
      {" /* x */ // y\r\n ", "SP"},
      // Further arrow heads and dashes.
      {"\u27E8\u3008\uFE64\uFF1C", "'\u27E8' '\u3008' '\uFE64' '\uFF1C'"},
      {"\u2013\u2212\uFE58", "'\u2013' '\u2212' '\uFE58'"},
  };
  for (const Case& c : cases) {
    Lexed lexed = Lex(c.text);
    EXPECT_EQ(lexed.tokens, c.tokens) << "text: " << c.text;
    // Needed besides the token list, because a dropped character leaves no token and the list
    // alone could still match.
    EXPECT_EQ(lexed.errors, 0) << "text: " << c.text;
  }
}

TEST(CypherGrammarTest, CharactersThatStartNoTokenAreReportedAndDropped) {
  const std::vector<std::string> texts = {
      "#",
      "\u1C90",  // Georgian Mtavruli, assigned after Unicode 10.0
      "\uFFFD",  // what invalid UTF-8 becomes
      "'a\\q'",  // not an escape
  };
  for (const std::string& text : texts) {
    // Asks for at least one error rather than an exact number, since one bad text can be reported
    // at several places.
    EXPECT_GT(Lex(text).errors, 0) << "text: " << text;
  }
  // The unknown character vanishes but still parts the blanks around it, so two SP tokens come out
  // instead of one. The letters n and m lie outside a to f and are therefore ordinary names.
  EXPECT_EQ(Lex("n # m").tokens, "UnescapedSymbolicName SP SP UnescapedSymbolicName");
}

}  // namespace
}  // namespace lorvex::cypher
