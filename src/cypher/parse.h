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

// Brackets, braces and CASE nested deeper than this are refused before parsing. Every way the
// grammar recurses passes through one of them, and each level costs the parser and the visitor
// about 10 KB of stack, so the limit keeps any query within 1 MB of stack; full-LL prediction
// over deep nesting also grows much faster than the text. Real queries stay far below.
inline constexpr size_t kMaxNestingDepth = 100;

// Owns everything the parse tree points into; members are destroyed parser first.
struct ParsedCypher {
  std::unique_ptr<antlr4::ANTLRInputStream> Input;
  std::unique_ptr<parser::CypherLexer> Lexer;
  std::unique_ptr<antlr4::CommonTokenStream> Tokens;
  ParsingErrorListener Listener;  // syntax errors of the reporting pass
  std::unique_ptr<parser::CypherParser> Parser;
  parser::CypherParser::OC_CypherContext* Tree = nullptr;
};

// Parses the whole text with the start rule. Syntax errors do not fail this call: they are in
// Listener.Errors, and the console listener has printed them. Fails only for a nesting too
// deep or an exception of the runtime.
Result<std::unique_ptr<ParsedCypher>> ParseCypher(std::string_view query);

// Empties the prediction caches that all parsers share, to measure the cold path.
void ClearCypherParserCaches();

}  // namespace lorvex::cypher
