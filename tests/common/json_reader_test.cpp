/*
 * Pins down how JSON text is read: name matching, type errors, malformed input, and walking
 * objects and arrays. Tests go in by two routes. DecodeStringMember takes text and a key and gives
 * back a string in one call, while Document::Parse yields a document whose Root value is then
 * searched or walked. The two treat trailing text differently, so a change in the parsing beneath
 * them has to keep both behaviours. Failures come back as results carrying a Message, and several
 * cases check words from it, so rewording those messages breaks tests here.
 */
#include "common/json_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorvex::json {
namespace {

// A member spelled exactly like the key wins wherever it stands; among mere case variants the last
// one wins. With Q=b then q=a the answer is a, and with Q=b then Q=c it is c. A missing key, a
// null member and a null document all succeed with an empty string, so callers cannot tell these
// apart from an empty value.
TEST(JsonReaderTest, MatchesKeysWithoutRegardToCaseExactSpellingFirst) {
  struct Case {
    const char* name;
    const char* json;
    const char* expected;
  };
  const Case cases[] = {
      {"exact", R"({"q":"a"})", "a"},
      {"upper case", R"({"Q":"a"})", "a"},
      {"exact after a case variant", R"({"Q":"b","q":"a"})", "a"},
      {"exact before a case variant", R"({"q":"a","Q":"b"})", "a"},
      {"last of two case variants", R"({"Q":"b","Q":"c"})", "c"},
      {"unknown keys ignored", R"({"query":"x","qq":1,"q":"a","z":[{}]})", "a"},
      {"missing key", R"({"other":"x"})", ""},
      {"null member", R"({"q":null})", ""},
      {"null document", "null", ""},
      {"escapes", R"({"q":"\u003c\n\"\u00e9"})", "<\n\"\xC3\xA9"},
  };
  for (const auto& c : cases) {
    auto decoded = DecodeStringMember(c.json, "q");
    // Stops at the first failure, because the next line dereferences the result.
    ASSERT_TRUE(decoded.has_value()) << c.name << ": " << decoded.error().Message();
    EXPECT_EQ(*decoded, c.expected) << c.name;
  }
}

// One call fills a slot for each key, with found[i] belonging to keys[i]. The document mixes
// spellings on purpose: the exact "type" must beat both the earlier "TYPE" and the later "Type",
// and the later "KEY" must not replace "key". "extra" has no exact spelling, so "Extra" fills its
// slot.
TEST(JsonReaderTest, FindsSeveralMembersInOnePass) {
  auto document = Document::Parse(R"({"TYPE":"x","key":"k","type":"t","Type":"y","Extra":1,"KEY":"z"})");
  ASSERT_TRUE(document.has_value());
  constexpr std::string_view keys[] = {"type", "key", "missing", "extra"};
  std::optional<Value> found[4];
  ASSERT_TRUE(FindMembers(document->Root(), keys, found));
  // The preset value shows that an absent member leaves the target as it was instead of emptying
  // it.
  std::string type, key, missing = "kept";
  ASSERT_TRUE(AssignString(found[0], "type", type));
  ASSERT_TRUE(AssignString(found[1], "key", key));
  ASSERT_TRUE(AssignString(found[2], "missing", missing));
  EXPECT_EQ(type, "t");
  EXPECT_EQ(key, "k");
  EXPECT_EQ(missing, "kept");
  ASSERT_TRUE(found[3].has_value());
  EXPECT_EQ(*found[3]->GetInt64(), 1);
  // A member that is present with the wrong type is an error, unlike an absent one, and the
  // message names the member by the key passed in.
  auto wrong = AssignString(found[3], "extra", missing);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_NE(wrong.error().Message().find(R"(member "extra": expected string, found number)"), std::string::npos)
      << wrong.error().Message();

  auto list = Document::Parse("[1]");
  ASSERT_TRUE(list.has_value());
  // Only an object has members to find, so an array root fails rather than reporting four absent
  // keys.
  EXPECT_FALSE(FindMembers(list->Root(), keys, found).has_value());
}

TEST(JsonReaderTest, FailsOnWrongTypesAndBadText) {
  struct Case {
    const char* name;
    std::string json;
    const char* messagePart;
  };
  // An empty messagePart is found at position 0 of any message, so those two cases check only that
  // decoding fails and that the message is not empty.
  const Case cases[] = {
      {"number for a string", R"({"q":5})", "does not have the requested type"},
      {"object for a string", R"({"q":{}})", "expected string, found object"},
      {"array document", R"(["q"])", "expected object, found array"},
      {"string document", R"("q")", "expected object, found string"},
      {"empty text", "", "Empty"},
      {"white space only", "  \n", "Empty"},
      {"not JSON", "q=select", "improper structure"},
      {"bad literal", R"({"q":tru})", "atom"},
      {"unterminated object", R"({"q":"a")", ""},
      {"missing comma", R"({"q":"a" "r":"b"})", ""},
  };
  for (const auto& c : cases) {
    auto decoded = DecodeStringMember(c.json, "q");
    ASSERT_FALSE(decoded.has_value()) << c.name;
    EXPECT_FALSE(decoded.error().Message().empty()) << c.name;
    EXPECT_NE(decoded.error().Message().find(c.messagePart), std::string::npos)
        << c.name << ": " << decoded.error().Message();
  }
}

// DecodeStringMember stops after the first complete value, while Document::Parse demands that
// nothing but that value is in the text. The braces, brackets and escaped quotes inside strings
// check that the end of the value is not found by merely counting brackets.
TEST(JsonReaderTest, FirstValueIgnoresWhatFollowsWholeTextDoesNot) {
  struct Case {
    const char* name;
    const char* json;
    const char* expected;
  };
  const Case cases[] = {
      {"garbage after object", R"({"q":"a"} garbage)", "a"},
      {"second object", R"({"q":"a"}{"q":"b"})", "a"},
      {"braces inside strings", R"( {"q":"}]{[","r":["}"]} ])", "}]{["},
      {"escaped quote inside string", R"({"q":"a\"}"}{)", "a\"}"},
      {"null followed by text", "null x", ""},
  };
  for (const auto& c : cases) {
    auto decoded = DecodeStringMember(c.json, "q");
    ASSERT_TRUE(decoded.has_value()) << c.name << ": " << decoded.error().Message();
    EXPECT_EQ(*decoded, c.expected) << c.name;
    // The same text must fail here, which proves that the case really has something after its
    // first value.
    EXPECT_FALSE(Document::Parse(c.json).has_value()) << c.name;
  }
}

TEST(JsonReaderTest, ReplacesInvalidUtf8InStrings) {
  // The literal is split after \xFF because a hex escape takes in as many hex digits as follow,
  // and b is one. The bad byte becomes U+FFFD, whose UTF-8 form is EF BF BD.
  auto decoded = DecodeStringMember("{\"q\":\"a\xFF" "b\"}", "q");
  ASSERT_TRUE(decoded.has_value()) << decoded.error().Message();
  EXPECT_EQ(*decoded, "a\xEF\xBF\xBD" "b");
  // Replacement applies inside strings only; the same byte after the document is an error.
  EXPECT_FALSE(Document::Parse("{\"q\":1}\xFF").has_value());
}

TEST(JsonReaderTest, WalksDocuments) {
  auto document = Document::Parse(R"({"n":-7,"big":12345678901,"f":1.5,"b":true,"list":[1,"two",null],"o":{"k":"v"}})");
  ASSERT_TRUE(document.has_value()) << document.error().Message();
  Value root = document->Root();
  EXPECT_EQ(root.kind(), Kind::Object);
  EXPECT_EQ(root.Size(), 6u);

  int64_t n = 0, big = 0;
  bool flag = false;
  ASSERT_TRUE(ReadInt64(root, "N", n));
  // 12345678901 does not fit in 32 bits, so a narrower step anywhere in the read would show up
  // below.
  ASSERT_TRUE(ReadInt64(root, "big", big));
  ASSERT_TRUE(ReadBool(root, "b", flag));
  EXPECT_EQ(n, -7);
  EXPECT_EQ(big, 12345678901);
  EXPECT_TRUE(flag);
  // No conversion takes place: 1.5 is not cut down to 1, a number is not a bool, and an object is
  // not a number.
  EXPECT_FALSE(ReadInt64(root, "f", n));
  EXPECT_FALSE(ReadBool(root, "n", flag));
  EXPECT_FALSE(ReadInt64(root, "o", n));

  auto f = root.Find("f");
  // The result of Find has two layers, and both must hold something before the value can be
  // reached through them.
  ASSERT_TRUE(f && f->has_value());
  EXPECT_DOUBLE_EQ(*(*f)->GetDouble(), 1.5);

  std::vector<Kind> kinds;
  // The callback sees elements in document order, and a null element is passed on like the others.
  ASSERT_TRUE(ReadArray(root, "LIST", [&](const Value& element) -> Status {
    kinds.push_back(element.kind());
    return {};
  }));
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Number, Kind::String, Kind::Null}));

  // The first failing element stops the walk and its error comes back.
  int visited = 0;
  // The first element is the number 1, so GetString fails at once and the count of visits stays at
  // 1.
  auto status = ReadArray(root, "list", [&](const Value& element) -> Status {
    ++visited;
    auto text = element.GetString();
    if (!text) return Fail(text.error());
    return {};
  });
  EXPECT_FALSE(status.has_value());
  EXPECT_EQ(visited, 1);
  // The callback accepts anything, so this failure can come only from "o" being an object.
  EXPECT_FALSE(ReadArray(root, "o", [](const Value&) -> Status { return {}; }).has_value());

  std::vector<std::string> keys;
  // Members arrive in the order of the text, not sorted by name.
  ASSERT_TRUE(root.ForEachMember([&](std::string_view key, const Value&) -> Status {
    keys.emplace_back(key);
    return {};
  }));
  EXPECT_EQ(keys, (std::vector<std::string>{"n", "big", "f", "b", "list", "o"}));

  std::string untouched = "kept";
  // An absent member counts as success and does not touch the target, so callers can preset a
  // default.
  ASSERT_TRUE(ReadString(root, "absent", untouched));
  EXPECT_EQ(untouched, "kept");
}

}  // namespace
}  // namespace lorvex::json
