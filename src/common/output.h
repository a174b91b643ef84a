// Progress and diagnostic lines on standard output. Each text goes out in one write and is
// flushed at once, so lines from several threads do not mix and interleave in order with the
// progress bars on standard error. Values of more than 1,000 characters are shortened
// (see ShortenLongValues), so that one huge request cannot flood the output.
#pragma once

#include <string_view>

namespace lorvex {

void PrintOut(std::string_view text);
// The text and a line end.
void PrintLine(std::string_view line);

}  // namespace lorvex
