/*
 * Converts between text and moments counted in microseconds, and checks a moment against the
 * history window. Parsing accepts a single strict UTC form with up to six fraction digits, while
 * FormatMoment and the window's messages print three, so formatting a parsed moment can drop its
 * last three digits.
 */
#include "model/history.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "common/strings.h"

namespace lorvex::model {

namespace {

// Takes exactly `count` ASCII digits, with no sign or space. `value` means something only when the
// result is true, as a failure can leave it partly built.
bool Digits(std::string_view text, size_t at, size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

std::string UtcText(Moment moment, bool millis) {
  const auto micros = moment.time_since_epoch().count();
  int64_t seconds = micros / 1000000;
  int64_t fraction = micros % 1000000;
  // Division truncates towards zero, so a moment before 1970 leaves a negative remainder: -1
  // microsecond gives 0 seconds and -1, turned here into -1 second and 999999, which prints as
  // 23:59:59.999.
  if (fraction < 0) {
    fraction += 1000000;
    --seconds;
  }
  std::time_t at = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&at, &utc);
  char text[64];
  if (millis) {
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<long long>(fraction / 1000));
  } else {
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  }
  return text;
}

}  // namespace

Result<Moment> ParseMoment(std::string_view text) {
  // Quotes at most 64 bytes of the input. The explicit length is needed anyway, as a string_view
  // need not end in a zero byte.
  auto refuse = [&] {
    return Fail(Error(ErrorKind::InvalidRequest,
                      Sprintf("Invalid moment \"%.*s\": expected a UTC time such as 2026-12-20T12:00:00Z",
                              static_cast<int>(std::min<size_t>(text.size(), 64)), text.data())));
  };
  int year, month, day, hour, minute, second;
  // 20 is the length of the shortest accepted form, so the separators and text[19] below can be
  // read without further checks. Once this test passes, all six fields are set.
  if (text.size() < 20 || !Digits(text, 0, 4, year) || text[4] != '-' || !Digits(text, 5, 2, month) ||
      text[7] != '-' || !Digits(text, 8, 2, day) || text[10] != 'T' || !Digits(text, 11, 2, hour) ||
      text[13] != ':' || !Digits(text, 14, 2, minute) || text[16] != ':' || !Digits(text, 17, 2, second)) {
    return refuse();
  }
  size_t at = 19;
  int64_t micros = 0;
  if (text[at] == '.') {
    size_t digits = 0;
    ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      if (++digits > 6) return refuse();
      micros = micros * 10 + (text[at] - '0');
      ++at;
    }
    if (digits == 0) return refuse();
    // Scales the fraction to microseconds: ".25" is read as 25 with two digits, then multiplied by
    // 10 four times to give 250000.
    for (size_t i = digits; i < 6; ++i) micros *= 10;
  }
  // The length is tested first, so text that ends after its fraction is refused without reading
  // past the end.
  if (at + 1 != text.size() || text[at] != 'Z') return refuse();
  // A leap second, written as 60, is refused as well.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return refuse();
  std::tm utc{};
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  utc.tm_sec = second;
  // timegm reads the fields as UTC; mktime would apply the server's time zone.
  const std::time_t seconds = timegm(&utc);
  // timegm folds 31 February into March: such a day is not a moment.
  std::tm back{};
  gmtime_r(&seconds, &back);
  if (back.tm_mday != day || back.tm_mon != month - 1) return refuse();
  return Moment(std::chrono::microseconds(static_cast<int64_t>(seconds) * 1000000 + micros));
}

std::string FormatMoment(Moment moment) { return UtcText(moment, true); }

std::string EpochLiteral(Moment moment) {
  const auto micros = moment.time_since_epoch().count();
  // The padding keeps the fraction's place value: 1000005 microseconds give 1.000005, not 1.5.
  return Sprintf("%lld.%06lld", static_cast<long long>(micros / 1000000), static_cast<long long>(micros % 1000000));
}

Status CheckInWindow(const HistoryWindow& window, Moment moment, Moment now) {
  if (!window.Kept) {
    return Fail(Error(ErrorKind::InvalidRequest,
                      "No history is kept (history_retention_days is 0): a query reads the graph as it is now"));
  }
  // Both ends belong to the window.
  if (moment < window.From || moment > now) {
    return Fail(Error(ErrorKind::InvalidRequest,
                      Sprintf("The moment %s is outside the history window, from %s to now (%s)",
                              UtcText(moment, true).c_str(), UtcText(window.From, true).c_str(),
                              UtcText(now, true).c_str())));
  }
  return {};
}

}  // namespace lorvex::model
