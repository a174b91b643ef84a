/*
 * Turns a column of epoch seconds into UTC text: a null value stays empty, and a text that does
 * not parse as an integer becomes an error.
 */
#include "store/internal/utc_text.h"

#include <cstdio>
#include <ctime>

namespace lorvex::store {

Result<std::optional<std::string>> UtcText(const Value& epochSeconds) {
  if (!epochSeconds) return std::optional<std::string>();
  // A fractional TIMESTAMP reads as "1766300400.000000"; the seconds are enough here.
  Value whole = epochSeconds->substr(0, epochSeconds->find('.'));
  ASSIGN_OR_RETURN(int64_t seconds, ParseInt64(whole));
  time_t at = static_cast<time_t>(seconds);
  tm parts{};
  gmtime_r(&at, &parts);
  char text[80];
  // tm counts months from 0 and years from 1900: December 2026 is 11 and 126.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return std::optional<std::string>(text);
}

}  // namespace lorvex::store
