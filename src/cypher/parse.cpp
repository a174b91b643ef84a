#include "cypher/parse.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "common/strings.h"

namespace lorvex::cypher {
namespace {

// The runtime's shared DFA and context caches are not safe for concurrent updates (see the
// toolchain notes), and its own global locks keep parallel parses from scaling anyway.
std::mutex& ParserMutex() {
  static std::mutex mutex;
  return mutex;
}

// The type of the nearest token before (step -1) or after (step 1) position i that is not
// whitespace, or 0 at either end.
size_t NeighbourType(const std::vector<antlr4::Token*>& tokens, size_t i, int step) {
  for (size_t k = i + step; k < tokens.size(); k += step) {
    if (tokens[k]->getType() != parser::CypherParser::SP) return tokens[k]->getType();
  }
  return 0;
}

// END is also a valid label, type or property key (n.end, :end, {end: 1}); as a name it closes
// nothing, or an attacker could nest without bound behind a depth that never grows.
bool EndsCase(const std::vector<antlr4::Token*>& tokens, size_t i) {
  const size_t before = NeighbourType(tokens, i, -1);
  const size_t after = NeighbourType(tokens, i, 1);
  return before != parser::CypherParser::T__22 &&  // '.'
         before != parser::CypherParser::T__9 &&   // ':'
         before != parser::CypherParser::T__10 &&  // '|'
         after != parser::CypherParser::T__9;
}

// Each kind of bracket is closed only by its own kind, so that mismatched closers cannot hide
// an opening either. For a balanced text the sum is the plain nesting depth.
size_t NestingDepth(antlr4::CommonTokenStream& tokens) {
  const std::vector<antlr4::Token*> all = tokens.getTokens();
  size_t parentheses = 0, brackets = 0, braces = 0, cases = 0, deepest = 0;
  auto close = [](size_t& depth) {
    if (depth > 0) --depth;
  };
  for (size_t i = 0; i < all.size(); ++i) {
    switch (all[i]->getType()) {
      case parser::CypherParser::T__5:  // '('
        ++parentheses;
        break;
      case parser::CypherParser::T__7:  // '['
        ++brackets;
        break;
      case parser::CypherParser::T__23:  // '{'
        ++braces;
        break;
      case parser::CypherParser::CASE:
        ++cases;
        break;
      case parser::CypherParser::T__6:  // ')'
        close(parentheses);
        break;
      case parser::CypherParser::T__8:  // ']'
        close(brackets);
        break;
      case parser::CypherParser::T__24:  // '}'
        close(braces);
        break;
      case parser::CypherParser::END:
        if (EndsCase(all, i)) close(cases);
        break;
      default:
        break;
    }
    deepest = std::max(deepest, parentheses + brackets + braces + cases);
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
      return Fail(ErrorKind::InvalidRequest, "Unable to parse query: it is nested too deeply");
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
