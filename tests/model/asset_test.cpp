/*
 * Pins the exact text and JSON of asset and relation records, then their equality and hashing.
 * Results are compared as whole strings, so a change in key order, escaping or punctuation fails a
 * test. One encoded asset is also parsed back, which checks its structure apart from its spelling.
 * The tests share no state.
 */
#include "model/asset.h"

#include <gtest/gtest.h>

#include "common/json_reader.h"

namespace lorvex::model {
namespace {

TEST(AssetTest, TextForms) {
  struct Case {
    // Computed while the table is built and held by value, so the loop only compares.
    std::string text;
    const char* expected;
  };
  const Case cases[] = {
      {AssetWithID{"12", {"device", "d1"}}.String(), "Asset{id:12, type:device, value:d1}"},
      {AssetWithID{"", {"device", "d1"}}.String(), "Asset{id:, type:device, value:d1}"},
      {AssetWithID{}.String(), "Asset{id:, type:, value:}"},
      {RelationWithID{"7", "1", "2", "uses"}.String(), "Relation{id:7, from:1, to:2, type:uses}"},
      {RelationWithID{"", "1", "2", "uses"}.String(), "Relation{id:, from:1, to:2, type:uses}"},
      {FormatValue(Asset{"device", "d 1"}), "{device d 1}"},
      {FormatValue(AssetKey{"", ""}), "{ }"},
      {FormatValue(Relation{"uses", {"device", "d1"}, {"software", "s1"}}), "{uses {device d1} {software s1}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(AssetTest, JsonOfRecordsWithIds) {
  EXPECT_EQ(
      AssetWithID({"12", {"device", "d<1>"}}).MarshalJSON().value(),
      R"({"_id":"12","type":"device","key":"d\u003c1\u003e","properties":{},"first_seen":null,"last_seen":null})");
  EXPECT_EQ(
      RelationWithID({"", "1", "2", "uses"}).MarshalJSON().value(),
      R"({"_id":"","from_id":"1","to_id":"2","type":"uses","properties":{},"first_seen":null,"last_seen":null})");
  // The stored properties go in as the canonical JSON they are.
  EXPECT_EQ(RelationWithID({"3", "1", "2", "uses", R"({"n":1,"s":"x"})", "2026-12-01T00:00:00.000Z",
                            "2026-12-02T00:00:00.000Z"})
                .MarshalJSON()
                .value(),
            R"({"_id":"3","from_id":"1","to_id":"2","type":"uses","properties":{"n":1,"s":"x"},)"
            R"("first_seen":"2026-12-01T00:00:00.000Z","last_seen":"2026-12-02T00:00:00.000Z"})");

  // The asset's keys are not nested; its properties are an object of their own.
  auto document = json::Document::Parse(AssetWithID{
      "1", {"t", "k"}, R"({"os":"debian"})", "2026-12-01T00:00:00.000Z", "2026-12-02T00:00:00.000Z"}
                                            .MarshalJSON()
                                            .value());
  ASSERT_TRUE(document.has_value());
  std::vector<std::string> keys;
  // Returning an empty Status lets the walk go on. Both times are set here, so they count as
  // strings, not nulls.
  ASSERT_TRUE(document->Root().ForEachMember([&](std::string_view key, const json::Value& value) -> Status {
    keys.emplace_back(key);
    EXPECT_EQ(value.kind(), key == "properties" ? json::Kind::Object : json::Kind::String) << key;
    return {};
  }));
  EXPECT_EQ(keys, (std::vector<std::string>{"_id", "type", "key", "properties", "first_seen", "last_seen"}));
}

TEST(AssetTest, EqualityAndHashingUseEveryField) {
  std::hash<Relation> hash;
  Relation relation{"uses", {"device", "d1"}, {"software", "s1"}};
  Relation swapped{"uses", {"software", "s1"}, {"device", "d1"}};
  EXPECT_NE(relation, swapped);
  // Only equal values must share a hash; nothing is asserted about unequal ones, which may
  // collide.
  EXPECT_EQ(hash(relation), hash(Relation(relation)));
  // Both pairs join to "abc", so a comparison of joined text would wrongly find them equal.
  EXPECT_NE(Asset({"a", "bc"}), Asset({"ab", "c"}));
}

}  // namespace
}  // namespace lorvex::model
