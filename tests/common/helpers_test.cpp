// Errors, contexts, text helpers and list utilities.
#include <gtest/gtest.h>

#include <span>
#include <thread>
#include <vector>

#include "common/context.h"
#include "common/error.h"
#include "common/slices.h"
#include "common/strings.h"

namespace lorvex {
namespace {

TEST(Error, WrapReplacesTheFirstPlaceholderAndKeepsTheServerNumber) {
  Error inner("Error 1062: Duplicate entry 'a' for key 'ux'", 1062);
  // The braces in {t k} are plain text to Wrap; only %v is replaced. The inner Wrap runs first, so
  // its finished message is what the outer one inserts.
  Error outer = Wrap("Unable to upsert assets: %v", Wrap("Unable to insert asset {t k}: %v", inner));
  EXPECT_EQ(outer.Message(), "Unable to upsert assets: Unable to insert asset {t k}: Error 1062: Duplicate entry 'a' for key 'ux'");
  EXPECT_EQ(outer.Code(), 1062);
  // Without a placeholder the inner message is dropped.
  EXPECT_EQ(Wrap("no placeholder", inner).Message(), "no placeholder");
  EXPECT_EQ(Wrap("%v and %v", Error("x")).Message(), "x and %v") << "an inner %v is not expanded again";
}

TEST(Error, KindFollowsTheServerNumberUnlessGivenAndSurvivesWrapping) {
  struct Case {
    int code;
    ErrorKind kind;
  };
  // An error without a number, code 0, is Internal, as are numbers that do not mean a lost
  // connection. 1927 lies apart from the other Unavailable codes, so a simple range check from
  // 2000 up would miss it.
  const std::vector<Case> cases = {
      {0, ErrorKind::Internal},       {1062, ErrorKind::Internal},    {1406, ErrorKind::Internal},
      {2002, ErrorKind::Unavailable}, {2003, ErrorKind::Unavailable}, {2006, ErrorKind::Unavailable},
      {2013, ErrorKind::Unavailable}, {2055, ErrorKind::Unavailable}, {1927, ErrorKind::Unavailable},
  };
  for (const auto& c : cases) {
    Error error("Error", c.code);
    EXPECT_EQ(error.Kind(), c.kind) << c.code;
    // IsConnectionFailure and the kind chosen from the code have to agree for every number in the
    // table.
    EXPECT_EQ(IsConnectionFailure(c.code), c.kind == ErrorKind::Unavailable) << c.code;
    EXPECT_EQ(Wrap("Unable to upsert assets: %v", Wrap("inner: %v", error)).Kind(), c.kind) << c.code;
  }
  Error invalid(ErrorKind::InvalidRequest, "bad");
  EXPECT_EQ(Wrap("Unable: %v", invalid).Kind(), ErrorKind::InvalidRequest);
  // As changes the kind and keeps the message.
  EXPECT_EQ(invalid.As(ErrorKind::TooLarge).Kind(), ErrorKind::TooLarge);
  EXPECT_EQ(invalid.As(ErrorKind::TooLarge).Message(), "bad");
  EXPECT_EQ(Fail(ErrorKind::NotFound, "gone").error().Kind(), ErrorKind::NotFound);
}

// Fails for odd numbers, negative ones included, since -3 % 2 is -1 and not 0.
Result<int> Half(int n) {
  if (n % 2 != 0) return Fail(ErrorKind::InvalidRequest, "odd: " + std::to_string(n));
  return n / 2;
}

// Stops at the first failing step: 12 gives 6 and then 3, 6 fails in the second step with "odd:
// 3", and 5 fails in the first with "odd: 5".
Result<int> Quarter(int n) {
  ASSIGN_OR_RETURN(int half, Half(n));
  ASSIGN_OR_RETURN(int quarter, Half(half));  // a second use on its own line gets its own name
  return quarter;
}

// Only the error of Half is passed on; its value is dropped, and an empty Status means success.
Status CheckEven(int n) {
  RETURN_IF_ERROR(Half(n));
  return {};
}

TEST(Error, ReturnHelpersForwardTheFirstErrorUnchanged) {
  EXPECT_EQ(Quarter(12), Result<int>(3));
  EXPECT_EQ(Quarter(6).error(), Error(ErrorKind::InvalidRequest, "odd: 3"));
  EXPECT_EQ(Quarter(5).error().Message(), "odd: 5");
  EXPECT_TRUE(CheckEven(4));
  EXPECT_EQ(CheckEven(3).error().Kind(), ErrorKind::InvalidRequest);

  // Prefix simply puts its text in front, with no placeholder, and keeps both the number and the
  // kind that follows from it.
  Error prefixed = Prefix("Unable to read: ", Error("Error 2013: lost", 2013));
  EXPECT_EQ(prefixed.Message(), "Unable to read: Error 2013: lost");
  EXPECT_EQ(prefixed.Code(), 2013);
  EXPECT_EQ(prefixed.Kind(), ErrorKind::Unavailable);
}

TEST(Strings, LongValuesAreShortenedWithTheirLength) {
  // These two sit on either side of the limit: 1000 characters stay whole and 1001 are cut to the
  // first 100 plus a note of the length.
  const std::string thousand(1000, 'a');
  const std::string long1001(1001, 'b');
  // 1,200 characters of two bytes each.
  std::string wide;
  // The 1,200 characters take 2,400 bytes. Counting or cutting by bytes would give the wrong
  // length here or could split a character in half.
  for (int i = 0; i < 1200; ++i) wide += "\xC3\xA9";
  std::string wideKept;
  for (int i = 0; i < 100; ++i) wideKept += "\xC3\xA9";
  struct Case {
    std::string text;
    std::string shortened;
  };
  // A value runs from one whitespace to the next, and line breaks and tabs around it are kept. In
  // the asset case the "}:" touches the long key, so it counts as part of the value, giving 1001 +
  // 2 = 1003 characters, and is cut away with the rest.
  const std::vector<Case> cases = {
      {"short text", "short text"},
      {thousand, thousand},
      {"key " + thousand + " ok", "key " + thousand + " ok"},
      {long1001, std::string(100, 'b') + "... (1001 characters)"},
      {"Unable to insert asset {t " + long1001 + "}: Error 1406",
       "Unable to insert asset {t " + std::string(100, 'b') + "... (1003 characters) Error 1406"},
      {"a\n" + long1001 + "\tz\n", "a\n" + std::string(100, 'b') + "... (1001 characters)\tz\n"},
      {wide, wideKept + "... (1200 characters)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShortenLongValues(c.text), c.shortened) << c.text.substr(0, 50);
  }
  // A line of many short values keeps its start and end and says how much it dropped.
  std::string words;
  for (int i = 0; i < 2000; ++i) words += "w ";
  std::string shortened = ShortenLongValues(words + "end");
  // The line has 2000 * 2 + 3 = 4003 characters. The first 1000 and the last 1000, from position
  // 3003 on, are kept, which leaves 2003 dropped.
  EXPECT_EQ(shortened, words.substr(0, 1000) + " ... (2003 characters) ... " + (words + "end").substr(3003));
}

TEST(Strings, SanitizeUtf8ReplacesEachBadByte) {
  // EF BF BD is the replacement character U+FFFD in UTF-8. The literals around \xFF are split
  // because a hex escape takes in every hex digit that follows, and b is one.
  struct Case {
    std::string input, expected;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE5\x90\x8D \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE5\x90\x8D \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC3", "\xEF\xBF\xBD"},                                  // cut short at the end
      {"\xE5\x90", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // one replacement per byte
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong form
  };
  for (const auto& c : cases) EXPECT_EQ(SanitizeUtf8(c.input), c.expected) << c.input;
}

TEST(Strings, FormatsAndJoins) {
  EXPECT_EQ(Sprintf("%d assets in %fs", 3, 1.5), "3 assets in 1.500000s");
  EXPECT_EQ(FormatSeconds(std::chrono::microseconds(1234567)), "1.234567");
  EXPECT_EQ(Join({"a", "b", "c"}, ", "), "a, b, c");
  EXPECT_EQ(Join({}, ", "), "");
  // Only ASCII letters change, so the accented letter keeps its bytes.
  EXPECT_EQ(ToUpperAscii("count_é"), "COUNT_é");
  EXPECT_TRUE(EqualsIgnoreCaseAscii("Vertices", "vERTICES"));
  EXPECT_FALSE(EqualsIgnoreCaseAscii("Vertices", "Vertice"));
}

TEST(Slices, ChunkSliceKeepsOrderAndPutsTheRemainderLast) {
  std::vector<int> list(25);
  for (int i = 0; i < 25; ++i) list[i] = i;
  // 25 elements in chunks of 10 give sizes 10, 10 and 5.
  auto chunks = ChunkSlice(list, 10);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].size(), 10u);
  EXPECT_EQ(chunks[2].size(), 5u);
  EXPECT_EQ(chunks[1].front(), 10);
  EXPECT_EQ(chunks[2].back(), 24);
  EXPECT_TRUE(ChunkSlice(std::vector<int>{}, 10).empty());
  EXPECT_EQ(ChunkSlice(std::vector<int>{1, 2}, 10).size(), 1u);
  // A view of a list chunks the same way.
  auto tail = ChunkSlice(std::span<const int>(list).subspan(5), 10);
  ASSERT_EQ(tail.size(), 2u);
  EXPECT_EQ(tail[0].front(), 5);
  EXPECT_EQ(tail[1].size(), 10u);
  // A chunk size of 0 gives no chunks at all, even for a list with elements.
  EXPECT_TRUE(ChunkSlice(list, 0).empty());
}

TEST(Slices, StringMembershipAndOneSidedEquality) {
  std::vector<std::string> xy{"x", "y"}, xx{"x", "x"};
  EXPECT_TRUE(IsStringInSlice("y", xy));
  EXPECT_FALSE(IsStringInSlice("Y", xy));
  // The argument order matters: each element of the first list must occur in the second. x, x
  // passes against x, y, but the other way round y is not found.
  EXPECT_TRUE(AreStringSliceElementsEqual(xx, xy));
  EXPECT_FALSE(AreStringSliceElementsEqual(xy, xx));
  EXPECT_FALSE(AreStringSliceElementsEqual(xy, std::vector<std::string>{"x"}));
}

TEST(Context, DeadlinesAndCancellationAreSharedByCopies) {
  Context background = Context::Background();
  EXPECT_FALSE(background.Deadline());
  EXPECT_FALSE(background.Done());

  Context timed = Context::WithTimeout(std::chrono::milliseconds(30));
  ASSERT_TRUE(timed.Remaining());
  EXPECT_GT(*timed.Remaining(), std::chrono::nanoseconds(0));
  // The sleep lasts at least 40 ms, so the 30 ms deadline has surely passed.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  ASSERT_TRUE(timed.Err());
  EXPECT_EQ(timed.Err()->Message(), "context deadline exceeded");

  // The copy shares its state with the original, so cancelling the copy must show as an error on
  // background too.
  Context copy = background;
  copy.Cancel();
  ASSERT_TRUE(background.Err());
  EXPECT_EQ(background.Err()->Message(), "context canceled");
}

}  // namespace
}  // namespace lorvex
