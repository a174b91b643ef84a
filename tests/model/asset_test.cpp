#include "model/asset.h"

#include <gtest/gtest.h>

#include "common/json_reader.h"

namespace lorvex::model {
namespace {

TEST(AssetTest, TextForms) {
  struct Case {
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
  EXPECT_EQ(AssetWithID({"12", {"device", "d<1>"}}).MarshalJSON().value(),
            R"({"_id":"12","type":"device","key":"d\u003c1\u003e"})");
  EXPECT_EQ(RelationWithID({"", "1", "2", "uses"}).MarshalJSON().value(),
            R"({"_id":"","from_id":"1","to_id":"2","type":"uses"})");

  // Exactly three members, all strings: the asset's keys are not nested.
  auto document = json::Document::Parse(AssetWithID{"1", {"t", "k"}}.MarshalJSON().value());
  ASSERT_TRUE(document.has_value());
  std::vector<std::string> keys;
  ASSERT_TRUE(document->Root().ForEachMember([&](std::string_view key, const json::Value& value) -> Status {
    keys.emplace_back(key);
    EXPECT_EQ(value.kind(), json::Kind::String) << key;
    return {};
  }));
  EXPECT_EQ(keys, (std::vector<std::string>{"_id", "type", "key"}));
}

TEST(AssetTest, EqualityAndHashingUseEveryField) {
  std::hash<Relation> hash;
  Relation relation{"uses", {"device", "d1"}, {"software", "s1"}};
  Relation swapped{"uses", {"software", "s1"}, {"device", "d1"}};
  EXPECT_NE(relation, swapped);
  EXPECT_EQ(hash(relation), hash(Relation(relation)));
  EXPECT_NE(Asset({"a", "bc"}), Asset({"ab", "c"}));
}

}  // namespace
}  // namespace lorvex::model
