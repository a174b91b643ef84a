/*
 * Checks how a set of named property values passes from request JSON to its stored text and back.
 * Decoding applies the name rules and limits, drops nulls, keeps the last of repeated names and
 * yields the set sorted by name. The set is then written as canonical JSON, which can be parsed
 * back whole or scanned for the kinds alone, and both must agree with the decoded set. Bad request
 * input is an InvalidRequest error, while stored text that cannot be read is an Internal one, so
 * the two readers are not interchangeable.
 */
#include "model/property.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/json_reader.h"

namespace lorvex::model {
namespace {

// Runs both stages a request goes through, and an error from either comes back in the same Result.
// A test that must know which stage refused has to look at the message. Without explicit limits
// the defaults of PropertyLimits apply.
Result<Properties> decode(std::string_view text, const PropertyLimits& limits = {}) {
  ASSIGN_OR_RETURN(auto document, json::Document::Parse(text));
  Properties out;
  RETURN_IF_ERROR(DecodeProperties(document.Root(), limits, out));
  return out;
}

TEST(PropertyTest, KindNamesReadBack) {
  // The kinds are listed by hand, so a new kind is covered only once it is added here.
  for (auto kind : {PropertyKind::Boolean, PropertyKind::Integer, PropertyKind::Float, PropertyKind::String,
                    PropertyKind::List}) {
    EXPECT_EQ(ParsePropertyKind(KindName(kind)), kind) << KindName(kind);
  }
  EXPECT_EQ(KindName(PropertyKind::Float), "float");
  // Only the exact lower-case names are known; other texts give no kind rather than a default one.
  EXPECT_EQ(ParsePropertyKind("number"), std::nullopt);
  EXPECT_EQ(ParsePropertyKind("String"), std::nullopt);
}

TEST(PropertyTest, KindOfEachValue) {
  EXPECT_EQ(KindOf(true), PropertyKind::Boolean);
  // The kind follows the held type, not the number: 3 is an integer and 3.0 a float, though they
  // compare equal.
  EXPECT_EQ(KindOf(int64_t{3}), PropertyKind::Integer);
  EXPECT_EQ(KindOf(3.0), PropertyKind::Float);
  EXPECT_EQ(KindOf(std::string("x")), PropertyKind::String);
  EXPECT_EQ(KindOf(std::vector<PropertyScalar>{}), PropertyKind::List);
}

TEST(PropertyTest, CanonicalJSONOfValues) {
  struct Case {
    PropertyValue value;
    std::string json;
  };
  // The text has to carry the kind as well as the value, so a whole float is written with ".0" and
  // 1.0 cannot be taken for the integer 1. Floats keep enough digits to read back exactly, as 0.1
  // + 0.2 shows. UTF-8 text stays as it is, with only quotes and the newline escaped. The string
  // literals are split before "bian" because b is a hex digit and would otherwise be read as part
  // of the \xa9 escape.
  const Case cases[] = {
      {true, "true"},
      {false, "false"},
      {int64_t{0}, "0"},
      {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
      {1.0, "1.0"},
      {-0.0, "-0.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e300, "1e+300"},
      {5e-324, "5e-324"},
      {123456789.0, "123456789.0"},
      {std::string("d\xc3\xa9" "bian \xe2\x9c\x93 \"q\"\n"), "\"d\xc3\xa9" "bian \xe2\x9c\x93 \\\"q\\\"\\n\""},
      {std::vector<PropertyScalar>{int64_t{1}, 2.5, std::string("a"), false}, "[1,2.5,\"a\",false]"},
      {std::vector<PropertyScalar>{}, "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(ValueJSON(c.value), c.json);
}

TEST(PropertyTest, EveryKindRoundTrips) {
  // The line with the name is an ordinary literal because \x escapes are not processed inside raw
  // strings.
  const std::string text =
      R"({"zeta":"last","big":9223372036854775807,"small":-9223372036854775808,"f17":0.30000000000000004,)"
      R"("whole":2.0,"tiny":5e-324,"huge":1.7976931348623157e308,"yes":true,"no":false,)"
      "\"name\":\"\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80\","
      R"("mixed":[1,1.5,"two",true,-0.0],"empty":[],"gone":null})";
  auto decoded = decode(text);
  ASSERT_TRUE(decoded) << decoded.error().Message();
  std::vector<std::string> names;
  for (const auto& property : *decoded) names.push_back(property.Name);
  // Decoding sorts by name whatever order was sent, and "gone" is absent because a null means no
  // property.
  EXPECT_EQ(names, (std::vector<std::string>{"big", "empty", "f17", "huge", "mixed", "name", "no", "small", "tiny",
                                             "whole", "yes", "zeta"}));
  const std::string canonical = PropertiesJSON(*decoded);
  // Numbers are rewritten, not copied: 1.7976931348623157e308 was sent, and the canonical exponent
  // has a plus sign.
  EXPECT_EQ(canonical,
            R"({"big":9223372036854775807,"empty":[],"f17":0.30000000000000004,"huge":1.7976931348623157e+308,)"
            R"("mixed":[1,1.5,"two",true,-0.0],)"
            "\"name\":\"\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80\","
            R"("no":false,"small":-9223372036854775808,"tiny":5e-324,"whole":2.0,"yes":true,"zeta":"last"})");
  auto stored = ParseStoredProperties(canonical);
  ASSERT_TRUE(stored) << stored.error().Message();
  EXPECT_EQ(*stored, *decoded);
  // Writing the re-read set gives the same bytes, so canonical texts can be compared without
  // parsing them.
  EXPECT_EQ(PropertiesJSON(*stored), canonical);
  // Kinds survive: 2.0 stays a float, 1 in a list an integer.
  const auto& whole = *std::find_if(stored->begin(), stored->end(), [](const Property& p) { return p.Name == "whole"; });
  EXPECT_EQ(KindOf(whole.Value), PropertyKind::Float);
  // The comparison of the sets cannot catch a lost sign, since -0.0 == 0.0 holds, so the sign bit
  // of the fifth list element is checked on its own.
  EXPECT_TRUE(std::signbit(std::get<double>(std::get<std::vector<PropertyScalar>>(
      std::find_if(stored->begin(), stored->end(), [](const Property& p) { return p.Name == "mixed"; })->Value)[4])));
}

TEST(PropertyTest, EmptyAndNullsOnly) {
  EXPECT_EQ(PropertiesJSON({}), "{}");
  auto decoded = decode(R"({"a":null})");
  ASSERT_TRUE(decoded);
  // A set of nulls alone is valid and decodes to no properties, the same set as "{}".
  EXPECT_TRUE(decoded->empty());
  EXPECT_EQ(ParseStoredProperties("{}").value(), Properties{});
}

TEST(PropertyTest, OfRepeatedNamesTheLastCounts) {
  auto decoded = decode(R"({"os":"a","b":1,"os":"c"})");
  ASSERT_TRUE(decoded);
  // The first "os" is replaced by the later one, and the result is again in name order, so "b"
  // comes first.
  EXPECT_EQ(PropertiesJSON(*decoded), R"({"b":1,"os":"c"})");
  // A later null removes the earlier value.
  EXPECT_EQ(PropertiesJSON(decode(R"({"os":"a","os":null})").value()), "{}");
}

TEST(PropertyTest, NameRule) {
  // In the long names the digit at each position is that position's last digit. This one ends in 4
  // at 64 characters, the longest allowed, and the one refused below ends in 5 at 65.
  for (std::string_view name : {"a", "_", "os_version2", "A_b_C", "x234567890123456789012345678901234567890123456789012345678901234"}) {
    EXPECT_TRUE(IsPropertyName(name)) << name;
  }
  // Letters are ASCII only, so the accented name fails although its bytes are valid UTF-8.
  for (std::string_view name : {"", "2x", "a-b", "a b", "\xc3\xa9t\xc3\xa9", "a.b",
                                "x2345678901234567890123456789012345678901234567890123456789012345"}) {
    EXPECT_FALSE(IsPropertyName(name)) << name;
  }
  for (std::string_view name : {"id", "key", "value", "type", "source", "from_id", "to_id", "first_seen", "last_seen"}) {
    EXPECT_TRUE(IsReservedPropertyName(name)) << name;
  }
  // Reserved names are matched with their case, so "Key" remains usable while "key" is not.
  EXPECT_FALSE(IsReservedPropertyName("Key"));
  EXPECT_FALSE(IsReservedPropertyName("os"));
}

TEST(PropertyTest, RefusedInputs) {
  // In order: at most 3 properties, 8 bytes in a string and 2 elements in a list.
  const PropertyLimits small{3, 8, 2};
  struct Case {
    const char* name;
    std::string json;
    PropertyLimits limits;
    std::string message;
  };
  // The messages are compared whole, so changing a wording means changing it here. A reserved name
  // is refused even with a null, so the name check comes before nulls are dropped. In the set with
  // too many properties, "d" is sent first but sorts last, and the message names it rather than
  // "b", the last one sent. Quotes inside a name are escaped in the message.
  const Case cases[] = {
      {"nested object", R"({"os":{"name":"x"}})", {}, R"(property "os": objects are not property values)"},
      {"nested list", R"({"ports":[1,[2]]})", {}, R"(property "ports": a list may not hold lists)"},
      {"object in a list", R"({"ports":[{"a":1}]})", {}, R"(property "ports": a list may not hold objects)"},
      {"null in a list", R"({"ports":[1,null]})", {}, R"(property "ports": a list may not hold null)"},
      {"reserved name", R"({"os":"x","key":"k"})", {}, R"(property "key": the name is reserved)"},
      {"reserved name with null", R"({"last_seen":null})", {}, R"(property "last_seen": the name is reserved)"},
      {"name with a digit first", R"({"1os":"x"})", {},
       R"(property "1os": a name is 1 to 64 letters, digits or _, not starting with a digit)"},
      {"empty name", R"({"":"x"})", {}, R"(property "": a name is 1 to 64 letters, digits or _, not starting with a digit)"},
      {"name with a quote", R"({"o\"s":1})", {},
       R"(property "o\"s": a name is 1 to 64 letters, digits or _, not starting with a digit)"},
      {"integer past int64", R"({"n":9223372036854775808})", {}, R"(property "n": the integer is outside the 64-bit range)"},
      {"integer past int64 in a list", R"({"n":[18446744073709551615]})", {},
       R"(property "n": the integer is outside the 64-bit range)"},
      {"too many properties", R"({"d":1,"a":1,"c":1,"b":1})", small,
       R"(property "d": the set has 4 properties, over the limit of 3)"},
      {"string too long", R"({"s":"123456789"})", small, R"(property "s": a string of 9 bytes is over the limit of 8)"},
      {"string in a list too long", R"({"s":["1","123456789"]})", small,
       R"(property "s": a string of 9 bytes is over the limit of 8)"},
      {"list too long", R"({"l":[1,2,3]})", small, R"(property "l": a list of 3 elements is over the limit of 2)"},
      {"not an object", R"(["os"])", {}, "properties must be an object, found array"},
  };
  for (const auto& c : cases) {
    auto decoded = decode(c.json, c.limits);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_EQ(decoded.error().Message(), c.message) << c.name;
    EXPECT_EQ(decoded.error().Kind(), ErrorKind::InvalidRequest) << c.name;
  }
}

TEST(PropertyTest, LimitsAreInclusive) {
  const PropertyLimits small{3, 8, 2};
  // Each limit is met exactly: 8 bytes in "a" and "d", 2 elements in "b". Four members are sent
  // but only three count, because the null "c" is dropped.
  auto decoded = decode(R"({"a":"12345678","b":[1,2],"c":null,"d":["12345678"]})", small);
  ASSERT_TRUE(decoded) << decoded.error().Message();
  EXPECT_EQ(decoded->size(), 3u);
  // Repeats count once.
  EXPECT_TRUE(decode(R"({"a":1,"a":2,"b":1,"c":1})", small));
}

// 9223372036854775808 gets as far as a property message in RefusedInputs, because it still fits an
// unsigned 64-bit integer. The numbers here fit neither 64-bit form nor a finite double as
// written, so parsing itself fails.
TEST(PropertyTest, NumbersTheParserRefusesNeverDecode) {
  // Outside what a double or a 64-bit integer holds: refused before any property is read.
  for (std::string_view text : {R"({"n":1e999})", R"({"n":-1e400})", R"({"n":-9223372036854775809})",
                                R"({"n":123456789012345678901234567890})"}) {
    EXPECT_FALSE(decode(text)) << text;
  }
}

TEST(PropertyTest, StoredTextThatIsNotASetFails) {
  EXPECT_FALSE(ParseStoredProperties("[1]"));
  EXPECT_FALSE(ParseStoredProperties("{\"a\":"));
  // The same nested object in a request is an InvalidRequest; found in stored text, it is not the
  // caller's mistake, so the kind is Internal.
  EXPECT_EQ(ParseStoredProperties(R"({"a":{}})").error().Kind(), ErrorKind::Internal);
}

// The kinds read off the canonical text are the decoded set's, tricky texts included.
TEST(PropertyTest, StoredKindsMatchTheDecodedSet) {
  // These texts would mislead a scan that looks only for delimiters: strings holding brackets,
  // braces, commas and escaped quotes, lists with a "]" inside a string, and the string "true"
  // beside the boolean. 5e-324 is a float without a decimal point, so the exponent has to count
  // too.
  const std::vector<std::string> sent = {
      "{}",
      R"({"a":1,"b":-2.5,"c":1e+300,"d":-0.0,"e":true,"f":false,"g":"x"})",
      R"({"s":"a\"],}\\","t":["]\"",1,2.0,false],"u":[],"v":"","w":-9223372036854775808})",
      R"({"big":5e-324,"n":"true","z":[true,"{"]})",
  };
  for (const auto& text : sent) {
    auto decoded = decode(text);
    ASSERT_TRUE(decoded) << text;
    const std::string canonical = PropertiesJSON(*decoded);
    // The expected pairs follow the decoded set's order, so the scan must return the names in that
    // order as well.
    PropertyKinds want;
    for (const auto& property : *decoded) want.emplace_back(property.Name, KindOf(property.Value));
    PropertyKinds got;
    ASSERT_TRUE(StoredPropertyKinds(canonical, got)) << canonical;
    EXPECT_EQ(got, want) << canonical;
  }
}

TEST(PropertyTest, StoredKindsRefuseOtherTexts) {
  // The scan has to reject what it cannot follow instead of returning the kinds found so far.
  // Among the cases are values cut short, a trailing comma, a missing comma and text after the
  // closing brace.
  for (std::string_view text : {"", "{", "[]", R"({"a"})", R"({"a":})", R"({"a":1,})", R"({"a":"x)",
                                R"({"a":[1)", R"({"a":nul})", R"({"a":1}x)", R"({"a":1 "b":2})"}) {
    PropertyKinds got;
    auto status = StoredPropertyKinds(text, got);
    ASSERT_FALSE(status) << text;
    EXPECT_EQ(status.error().Kind(), ErrorKind::Internal) << text;
  }
}

}  // namespace
}  // namespace lorvex::model
