// Moments as the API takes and writes them, and the window they must fall in.
#include "model/history.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace lorvex::model {
namespace {

using std::chrono::microseconds;

// Raw microsecond counts keep expected values independent of the parser under test.
Moment At(int64_t micros) { return Moment(microseconds(micros)); }

TEST(MomentTest, ParsesUtcTimesWithAnOptionalFraction) {
  struct Case {
    std::string text;
    int64_t micros;
  };
  // A fraction is scaled by its position, not read as a count: ".5" adds 500000 microseconds and
  // ".000001" adds 1. The last case also covers a leap day in its final microsecond.
  const std::vector<Case> cases = {
      {"1970-01-01T00:00:00Z", 0},
      {"2026-12-20T12:00:00Z", 1797768000LL * 1000000},
      {"2026-12-20T12:00:00.5Z", 1797768000LL * 1000000 + 500000},
      {"2026-12-20T12:00:00.000001Z", 1797768000LL * 1000000 + 1},
      {"2024-02-29T23:59:59.999999Z", 1709251199LL * 1000000 + 999999},
  };
  for (const auto& c : cases) {
    auto moment = ParseMoment(c.text);
    ASSERT_TRUE(moment) << c.text << ": " << moment.error().Message();
    EXPECT_EQ(moment->time_since_epoch().count(), c.micros) << c.text;
  }
  // The accepted shape is narrow: a capital T, a closing Z with nothing after it, and one to six
  // fraction digits if there is a point. Well-shaped texts still fail when the date or hour does
  // not exist, as with 30 February or hour 24.
  for (const std::string text : {"", "2026-12-20T12:00:00", "2026-12-20 12:00:00Z", "2026-12-20T12:00:00.Z",
                                 "2026-12-20T12:00:00.1234567Z", "2026-12-20T12:00:00+01:00", "2026-02-30T00:00:00Z",
                                 "2026-13-01T00:00:00Z", "2026-12-20T24:00:00Z", "2026-12-20T12:00:00Zx"}) {
    auto moment = ParseMoment(text);
    ASSERT_FALSE(moment) << text;
    EXPECT_EQ(moment.error().Kind(), ErrorKind::InvalidRequest) << text;
  }
}

TEST(MomentTest, WritesMillisecondsAndEpochLiterals) {
  // One moment, two precisions: the written time shows 123 milliseconds, while the epoch literal
  // keeps all six digits, 123456.
  EXPECT_EQ(FormatMoment(At(1797768000LL * 1000000 + 123456)), "2026-12-20T12:00:00.123Z");
  EXPECT_EQ(EpochLiteral(At(1797768000LL * 1000000 + 123456)), "1797768000.123456");
  // The fraction is padded to six digits; without the zeros, 7 microseconds would read as seven
  // tenths of a second.
  EXPECT_EQ(EpochLiteral(At(7)), "0.000007");
}

TEST(MomentTest, AMomentOutsideTheWindowIsRefusedNamingIt) {
  const Moment from = At(1797768000LL * 1000000), now = from + std::chrono::hours(2);
  const HistoryWindow window{true, from, 30};
  EXPECT_TRUE(CheckInWindow(window, from, now));
  EXPECT_TRUE(CheckInWindow(window, now, now));
  // One microsecond beyond either end is enough to be refused, while both ends themselves passed
  // above.
  for (const Moment moment : {from - microseconds(1), now + microseconds(1)}) {
    auto refused = CheckInWindow(window, moment, now);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Kind(), ErrorKind::InvalidRequest);
    EXPECT_NE(refused.error().Message().find("outside the history window, from 2026-12-20T12:00:00.000Z to now "
                                             "(2026-12-20T14:00:00.000Z)"),
              std::string::npos)
        << refused.error().Message();
  }
  // A default window keeps no history, so even the present moment is refused, with a message of
  // its own.
  auto none = CheckInWindow(HistoryWindow{}, now, now);
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().Message().find("No history is kept"), std::string::npos);
}

}  // namespace
}  // namespace lorvex::model
