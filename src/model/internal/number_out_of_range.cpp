/*
 * Walks JSON text once, without building a document, and collects the numbers that fit neither a
 * 64-bit integer nor a finite double. A stack of frames follows the open objects and arrays, and
 * the first such number copies that stack, root first, as its path. The scan ends when the
 * outermost value closes, and at text it cannot follow it returns what it has found so far.
 */
#include "model/internal/number_out_of_range.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace lorvex::model::internal {

namespace {

// One open container; Object decides whether Key or Index is its path step, and AwaitingKey tells
// a key string from a string value.
struct Frame {
  bool Object = false;
  bool AwaitingKey = false;
  std::string_view Key;
  std::size_t Index = 0;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isNumberChar(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// True when the parser takes the number: an integer within int64 or uint64, a float that is finite.
bool fits(std::string_view token, bool& integer) {
  integer = token.find_first_of(".eE") == std::string_view::npos;
  if (integer) {
    if (token.starts_with('-')) {
      int64_t value;
      auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
      return ec == std::errc() && end == token.data() + token.size();
    }
    uint64_t value;
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    return ec == std::errc() && end == token.data() + token.size();
  }
  // strtod needs a terminated string, which a view into the text is not. It gives infinity for
  // 1e400, which does not fit, and a finite result near zero for 1e-400, which does.
  std::string copy(token);
  errno = 0;
  double value = std::strtod(copy.c_str(), nullptr);
  return std::isfinite(value);
}

}  // namespace

std::vector<NumberOutOfRange> FindNumbersOutOfRange(std::string_view text) {
  std::vector<NumberOutOfRange> found;
  std::vector<Frame> frames;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    char c = text[i];
    if (isSpace(c) || c == ':') {
      ++i;
    } else if (c == '{' || c == '[') {
      frames.push_back(Frame{c == '{', c == '{', {}, 0});
      ++i;
    } else if (c == '}' || c == ']') {
      if (frames.empty()) return found;
      frames.pop_back();
      ++i;
      if (frames.empty()) return found;
    } else if (c == ',') {
      if (frames.empty()) return found;
      if (frames.back().Object) {
        frames.back().AwaitingKey = true;
      } else {
        // In [1,1e400] this comma moves Index to 1, the step reported for the second number.
        ++frames.back().Index;
      }
      ++i;
    } else if (c == '"') {
      std::size_t start = ++i;
      while (i < n && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      // An escape skips two characters, so a backslash at the very end of the text leaves i at n +
      // 1.
      if (i >= n) return found;
      if (!frames.empty() && frames.back().AwaitingKey) {
        frames.back().Key = text.substr(start, i - start);
        frames.back().AwaitingKey = false;
      }
      ++i;
      if (frames.empty()) return found;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t start = i;
      while (i < n && isNumberChar(text[i])) ++i;
      std::string_view token = text.substr(start, i - start);
      bool integer = false;
      if (!fits(token, integer)) {
        NumberOutOfRange number{{}, start, token.size(), integer};
        if (found.empty()) {
          for (const auto& frame : frames) {
            if (frame.Object) {
              // The key is a view into the scanned text, so the text must outlive the returned
              // path.
              number.Path.emplace_back(frame.Key);
            } else {
              number.Path.emplace_back(frame.Index);
            }
          }
        }
        found.push_back(std::move(number));
      }
      if (frames.empty()) return found;
    } else if (c >= 'a' && c <= 'z') {
      while (i < n && text[i] >= 'a' && text[i] <= 'z') ++i;
      if (frames.empty()) return found;
    } else {
      return found;
    }
  }
  return found;
}

}  // namespace lorvex::model::internal
