// Progress and diagnostic lines on standard output. Each text goes out in one write and is
// flushed at once, so lines from several threads do not mix and interleave in order with the
// progress bars on standard error. Values of more than 1,000 characters are shortened
// (see ShortenLongValues), so that one huge request cannot flood the output.
#pragma once

#include <functional>
#include <string_view>

namespace lorvex {

void PrintOut(std::string_view text);
// The text and a line end.
void PrintLine(std::string_view line);

// While one lives, every text printed on the thread that made it is also handed to `observer`
// (after it went out). For figures that a step reports only in its printed lines.
class ScopedOutputObserver {
 public:
  explicit ScopedOutputObserver(std::function<void(std::string_view)> observer);
  ~ScopedOutputObserver();
  ScopedOutputObserver(const ScopedOutputObserver&) = delete;
  ScopedOutputObserver& operator=(const ScopedOutputObserver&) = delete;

 private:
  std::function<void(std::string_view)> observer_;
  ScopedOutputObserver* previous_;
};

}  // namespace lorvex
