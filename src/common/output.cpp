#include "common/output.h"

#include <cstdio>
#include <string>

namespace lorvex {

void PrintOut(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void PrintLine(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  PrintOut(text);
}

}  // namespace lorvex
