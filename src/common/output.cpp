/*
 * Writes text to standard output, going through ShortenLongValues only when the byte count is high
 * enough that a value could be too long.
 */
#include "common/output.h"

#include <cstdio>
#include <string>

#include "common/strings.h"

namespace lorvex {

void PrintOut(std::string_view text) {
  if (text.size() > kLongValueCharacters) {
    std::string shortened = ShortenLongValues(text);
    std::fwrite(shortened.data(), 1, shortened.size(), stdout);
    std::fflush(stdout);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void PrintLine(std::string_view line) {
  std::string text(line);
  // Added before the call so that the text and its line end leave in one write.
  text.push_back('\n');
  PrintOut(text);
}

}  // namespace lorvex
