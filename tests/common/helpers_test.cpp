// Errors, contexts, text helpers and list utilities.
#include <gtest/gtest.h>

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
  Error outer = Wrap("Unable to upsert assets: %v", Wrap("Unable to insert asset {t k}: %v", inner));
  EXPECT_EQ(outer.Message(), "Unable to upsert assets: Unable to insert asset {t k}: Error 1062: Duplicate entry 'a' for key 'ux'");
  EXPECT_EQ(outer.Code(), 1062);
  EXPECT_EQ(Wrap("no placeholder", inner).Message(), "no placeholder");
  EXPECT_EQ(Wrap("%v and %v", Error("x")).Message(), "x and %v") << "an inner %v is not expanded again";
}

TEST(Strings, SanitizeUtf8ReplacesEachBadByte) {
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
  EXPECT_EQ(ToUpperAscii("count_é"), "COUNT_é");
  EXPECT_TRUE(EqualsIgnoreCaseAscii("Vertices", "vERTICES"));
  EXPECT_FALSE(EqualsIgnoreCaseAscii("Vertices", "Vertice"));
}

TEST(Slices, ChunkSliceKeepsOrderAndPutsTheRemainderLast) {
  std::vector<int> list(25);
  for (int i = 0; i < 25; ++i) list[i] = i;
  auto chunks = ChunkSlice(list, 10);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].size(), 10u);
  EXPECT_EQ(chunks[2].size(), 5u);
  EXPECT_EQ(chunks[1].front(), 10);
  EXPECT_EQ(chunks[2].back(), 24);
  EXPECT_TRUE(ChunkSlice(std::vector<int>{}, 10).empty());
  EXPECT_EQ(ChunkSlice(std::vector<int>{1, 2}, 10).size(), 1u);
}

TEST(Slices, StringMembershipAndOneSidedEquality) {
  std::vector<std::string> xy{"x", "y"}, xx{"x", "x"};
  EXPECT_TRUE(IsStringInSlice("y", xy));
  EXPECT_FALSE(IsStringInSlice("Y", xy));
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
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  ASSERT_TRUE(timed.Err());
  EXPECT_EQ(timed.Err()->Message(), "context deadline exceeded");

  Context copy = background;
  copy.Cancel();
  ASSERT_TRUE(background.Err());
  EXPECT_EQ(background.Err()->Message(), "context canceled");
}

}  // namespace
}  // namespace lorvex
