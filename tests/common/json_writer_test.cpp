/*
 * Checks the exact bytes of written JSON: string escaping, separators and number forms. A
 * JsonWriter is driven by chained calls that append to one text, which Text shows and Take hands
 * over at the end. Comparisons are on whole strings, so any change in spacing, escape style or
 * digits shows up here.
 */
#include "common/json_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace lorvex {
namespace {

TEST(JsonWriterTest, EscapesStrings) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", "abc", R"("abc")"},
      {"empty", "", R"("")"},
      {"html characters", "<a href=x>&</a>", R"("\u003ca href=x\u003e\u0026\u003c/a\u003e")"},
      {"quote and backslash", "say \"hi\" \\o/", R"("say \"hi\" \\o/")"},
      {"short control escapes", "a\nb\rc\td", R"("a\nb\rc\td")"},
      {"other control characters", std::string("\x00\x01\x08\x0c\x1f", 5), R"("\u0000\u0001\u0008\u000c\u001f")"},
      {"delete is kept", "\x7f", "\"\x7f\""},
      {"line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", R"("a\u2028b\u2029")"},
      {"neighbour of the separators is kept", "\xE2\x80\xA7\xE2\x80\xAA", "\"\xE2\x80\xA7\xE2\x80\xAA\""},
      {"valid multi-byte text is kept", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80\""},
      {"stray byte", "a\xFF" "b", R"("a\ufffdb")"},
      {"lone continuation byte", "\x80", R"("\ufffd")"},
      {"truncated sequence at the end", "x\xE2\x82", R"("x\ufffd\ufffd")"},
      {"overlong encoding", "\xC0\xAF", R"("\ufffd\ufffd")"},
      {"surrogate", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    // Both routes to a quoted string must agree, so each input goes through the free function and
    // the writer.
    EXPECT_EQ(JsonQuote(c.input), c.expected) << c.name;
    JsonWriter writer;
    writer.String(c.input);
    EXPECT_EQ(writer.Text(), c.expected) << c.name;
  }
}

// The caller never writes a separator; the writer has to know whether a value is the first in its
// container or follows a key. Empty containers, a container after a container and a Raw value are
// the places where a comma is easily lost or doubled. Keys are escaped like strings, as "k<"
// shows, but Raw text goes in unchanged.
TEST(JsonWriterTest, PlacesCommasAndColonsWithoutWhiteSpace) {
  JsonWriter writer;
  writer.BeginObject()
      .Key("columns").BeginArray().String("a").String("b").EndArray()
      .Key("empty").BeginArray().EndArray()
      .Key("nested").BeginObject().Key("n").Int(-42).Key("u").Uint(18446744073709551615ULL).EndObject()
      .Key("none").Null()
      .Key("flags").BeginArray().Bool(true).Bool(false).EndArray()
      .Key("raw").Raw(R"({"x":[1]})")
      .Field("k<", "v>")
      .Key("rows").BeginArray().BeginArray().Int(1).EndArray().BeginArray().EndArray().BeginObject().EndObject().EndArray()
      .EndObject();
  EXPECT_EQ(writer.Text(),
            R"({"columns":["a","b"],"empty":[],"nested":{"n":-42,"u":18446744073709551615},"none":null,)"
            R"("flags":[true,false],"raw":{"x":[1]},"k\u003c":"v\u003e","rows":[[1],[],{}]})");
  std::string taken = writer.Take();
  EXPECT_EQ(taken.front(), '{');
}

TEST(JsonWriterTest, WritesDoubles) {
  struct Case {
    double input;
    const char* expected;
  };
  // Whole values carry no decimal point, and 0.1 stays short instead of showing its binary error.
  // JSON has no form for NaN or infinity, so these become null.
  const Case cases[] = {
      {0, "0"}, {1.5, "1.5"}, {-0.25, "-0.25"}, {100, "100"}, {0.1, "0.1"},
      {1e21, "1e+21"}, {1e-7, "1e-07"}, {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    JsonWriter writer;
    writer.BeginArray().Double(c.input).EndArray();
    EXPECT_EQ(writer.Text(), std::string("[") + c.expected + "]") << c.input;
  }
}

}  // namespace
}  // namespace lorvex
