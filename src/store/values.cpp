/*
 * Turns column text into typed values, and server errors into the Error type of the program. Both
 * readers refuse NULL, so a column that may be NULL has to be tested before it gets here. The
 * error number survives as the code, which callers compare with the kError constants.
 */
#include "store/values.h"

#include <charconv>

#include "common/strings.h"

namespace lorvex::store {

Result<int64_t> ParseInt64(const Value& value) {
  if (!value) return Fail("converting NULL to int64 is unsupported");
  int64_t number = 0;
  auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), number);
  // from_chars stops quietly at the first character it cannot use, so the end check is what
  // refuses "12abc".
  if (ec != std::errc() || end != value->data() + value->size() || value->empty()) {
    return Fail(Sprintf("converting \"%s\" to int64: invalid syntax", value->c_str()));
  }
  return number;
}

Result<std::string> Text(const Value& value) {
  if (!value) return Fail("converting NULL to string is unsupported");
  return *value;
}

Error ServerError(unsigned number, std::string_view message) {
  // A regular expression of the query that the server cannot read is the client's fault.
  constexpr unsigned kRegexpError = 1139;
  Error error(Sprintf("Error %u: %.*s", number, static_cast<int>(message.size()), message.data()),
              static_cast<int>(number));
  return number == kRegexpError ? error.As(ErrorKind::InvalidRequest) : error;
}

}  // namespace lorvex::store
