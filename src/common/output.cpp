#include "common/output.h"

#include <cstdio>
#include <string>

#include "common/strings.h"

namespace lorvex {

namespace {
thread_local ScopedOutputObserver* currentObserver = nullptr;
thread_local std::function<void(std::string_view)>* currentCallback = nullptr;
}  // namespace

ScopedOutputObserver::ScopedOutputObserver(std::function<void(std::string_view)> observer)
    : observer_(std::move(observer)), previous_(currentObserver) {
  currentObserver = this;
  currentCallback = &observer_;
}

ScopedOutputObserver::~ScopedOutputObserver() {
  currentObserver = previous_;
  currentCallback = previous_ ? &previous_->observer_ : nullptr;
}

void PrintOut(std::string_view text) {
  if (text.size() > kLongValueCharacters) {
    std::string shortened = ShortenLongValues(text);
    std::fwrite(shortened.data(), 1, shortened.size(), stdout);
    std::fflush(stdout);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  if (currentCallback) (*currentCallback)(text);
}

void PrintLine(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  PrintOut(text);
}

}  // namespace lorvex
