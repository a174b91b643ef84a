// Lexing and parsing of one query text into a parse tree, under the process-wide parser lock.
#pragma once

#include <memory>
#include <string_view>

#include "CypherLexer.h"
#include "CypherParser.h"
#include "antlr4-runtime.h"
#include "common/error.h"
#include "cypher/parsing_error_listener.h"

namespace lorvex::cypher {

// Refuses to descend further once a parse has used this much stack, so that a deeply nested
// query ends in an error instead of overflowing the stack of the thread that parses it.
inline constexpr size_t kParserStackBudget = size_t{1} << 20;

class GuardedCypherParser : public parser::CypherParser {
 public:
  using parser::CypherParser::CypherParser;

  void SetStackBase(const void* base) { stackBase_ = static_cast<const char*>(base); }
  void enterRule(antlr4::ParserRuleContext* context, size_t state, size_t ruleIndex) override;

 private:
  const char* stackBase_ = nullptr;
};

// Owns everything the parse tree points into; members are destroyed parser first.
struct ParsedCypher {
  std::unique_ptr<antlr4::ANTLRInputStream> Input;
  std::unique_ptr<parser::CypherLexer> Lexer;
  std::unique_ptr<antlr4::CommonTokenStream> Tokens;
  ParsingErrorListener Listener;  // syntax errors of the reporting pass
  std::unique_ptr<GuardedCypherParser> Parser;
  parser::CypherParser::OC_CypherContext* Tree = nullptr;
};

// Parses the whole text with the start rule. Syntax errors do not fail this call: they are in
// Listener.Errors, and the console listener has printed them. Fails only when the runtime
// gives up (a nesting too deep, an exception of the runtime).
Result<std::unique_ptr<ParsedCypher>> ParseCypher(std::string_view query);

// Empties the prediction caches that all parsers share, to measure the cold path.
void ClearCypherParserCaches();

}  // namespace lorvex::cypher
