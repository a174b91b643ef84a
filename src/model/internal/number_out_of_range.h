// Finds the number a JSON text cannot be parsed for (an integer past 64 bits, a float past the
// range of a double), with where it stands, so that the error can name what holds it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lorvex::model::internal {

// One step from the root: an object's key as written (escapes left as they are) or an index.
using PathStep = std::variant<std::string_view, std::size_t>;

struct NumberOutOfRange {
  std::vector<PathStep> Path;  // filled for the first one only
  std::size_t Offset = 0;  // of the number in the text
  std::size_t Length = 0;
  bool Integer = false;
};

// Such numbers in the text's first value, in one pass, in order; empty when there is none. The
// scan stops where the text is not JSON enough to tell.
std::vector<NumberOutOfRange> FindNumbersOutOfRange(std::string_view text);

}  // namespace lorvex::model::internal
