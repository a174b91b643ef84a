/*
 * Keeps every syntax error the parser reports, in order, as a ParsingError that the caller reads
 * from Errors.
 */
#include "cypher/parsing_error_listener.h"

namespace lorvex::cypher {

void ParsingErrorListener::SyntaxError(antlr4::Recognizer*, antlr4::Token*, size_t line, size_t column,
                                       const std::string& message, std::exception_ptr) {
  Errors.push_back(ParsingError{static_cast<int64_t>(line), static_cast<int64_t>(column), message});
}

}  // namespace lorvex::cypher
