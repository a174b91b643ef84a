#include "cypher/parse.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "common/strings.h"

namespace lorvex::cypher {
namespace {

// The runtime's shared DFA and context caches are not safe for concurrent updates (see the
// toolchain notes), and its own global locks keep parallel parses from scaling anyway.
std::mutex& ParserMutex() {
  static std::mutex mutex;
  return mutex;
}

size_t NestingDepth(antlr4::CommonTokenStream& tokens) {
  size_t depth = 0, deepest = 0;
  for (antlr4::Token* token : tokens.getTokens()) {
    switch (token->getType()) {
      case parser::CypherParser::T__5:   // '('
      case parser::CypherParser::T__7:   // '['
      case parser::CypherParser::T__23:  // '{'
      case parser::CypherParser::CASE:
        deepest = std::max(deepest, ++depth);
        break;
      case parser::CypherParser::T__6:   // ')'
      case parser::CypherParser::T__8:   // ']'
      case parser::CypherParser::T__24:  // '}'
      case parser::CypherParser::END:
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return deepest;
}

// First pass: SLL prediction, bailing out at the first error. It is much faster than full LL
// on this grammar and gives the same tree whenever it succeeds.
bool ParseFast(ParsedCypher& parsed) {
  parser::CypherParser& parser = *parsed.Parser;
  parser.removeErrorListeners();
  parser.setErrorHandler(std::make_shared<antlr4::BailErrorStrategy>());
  parser.getInterpreter<antlr4::atn::ParserATNSimulator>()->setPredictionMode(
      antlr4::atn::PredictionMode::SLL);
  try {
    parsed.Tree = parser.oC_Cypher();
    return true;
  } catch (const antlr4::ParseCancellationException&) {
    return false;
  }
}

// Second pass, only for texts the first one refused: full LL with the default recovery, which
// reports every syntax error with the runtime's usual messages.
void ParseReporting(ParsedCypher& parsed) {
  parser::CypherParser& parser = *parsed.Parser;
  parsed.Tokens->seek(0);
  parser.reset();
  parser.addErrorListener(&antlr4::ConsoleErrorListener::INSTANCE);
  parser.addErrorListener(&parsed.Listener);
  parser.setErrorHandler(std::make_shared<antlr4::DefaultErrorStrategy>());
  parser.getInterpreter<antlr4::atn::ParserATNSimulator>()->setPredictionMode(
      antlr4::atn::PredictionMode::LL);
  parsed.Tree = parser.oC_Cypher();
}

}  // namespace

Result<std::unique_ptr<ParsedCypher>> ParseCypher(std::string_view query) {
  auto parsed = std::make_unique<ParsedCypher>();
  try {
    // The runtime's UTF-8 decoder throws on invalid input; replace those bytes first.
    parsed->Input = std::make_unique<antlr4::ANTLRInputStream>(SanitizeUtf8(query));

    std::lock_guard lock(ParserMutex());
    parsed->Lexer = std::make_unique<parser::CypherLexer>(parsed->Input.get());
    parsed->Tokens = std::make_unique<antlr4::CommonTokenStream>(parsed->Lexer.get());
    parsed->Tokens->fill();
    if (NestingDepth(*parsed->Tokens) > kMaxNestingDepth) {
      return Fail("Unable to parse query: it is nested too deeply");
    }
    parsed->Parser = std::make_unique<parser::CypherParser>(parsed->Tokens.get());
    if (!ParseFast(*parsed)) ParseReporting(*parsed);
  } catch (const std::bad_alloc&) {
    return Fail("Unable to parse query: out of memory");
  } catch (const std::exception& e) {
    return Fail(Sprintf("Unable to parse query: %s", e.what()));
  }
  return parsed;
}

void ClearCypherParserCaches() {
  std::lock_guard lock(ParserMutex());
  antlr4::ANTLRInputStream input("");
  parser::CypherLexer lexer(&input);
  antlr4::CommonTokenStream tokens(&lexer);
  parser::CypherParser parser(&tokens);
  lexer.getInterpreter<antlr4::atn::LexerATNSimulator>()->clearDFA();
  parser.getInterpreter<antlr4::atn::ParserATNSimulator>()->clearDFA();
}

}  // namespace lorvex::cypher
