// Collects the syntax errors that the Cypher parser reports, with their positions.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "BaseErrorListener.h"

namespace lorvex::cypher {

struct ParsingError {
  int64_t Line = 0;    // from 1
  int64_t Column = 0;  // in code points from the start of the line, from 0
  std::string Message;

  bool operator==(const ParsingError&) const = default;
};

// Ambiguity and full-context reports are left to the base, which ignores them.
class ParsingErrorListener : public antlr4::BaseErrorListener {
 public:
  std::vector<ParsingError> Errors;

  void SyntaxError(antlr4::Recognizer* recognizer, antlr4::Token* offendingSymbol, size_t line, size_t column,
                   const std::string& message, std::exception_ptr exception);

  void syntaxError(antlr4::Recognizer* recognizer, antlr4::Token* offendingSymbol, size_t line, size_t column,
                   const std::string& message, std::exception_ptr exception) override {
    SyntaxError(recognizer, offendingSymbol, line, column, message, exception);
  }
};

}  // namespace lorvex::cypher
