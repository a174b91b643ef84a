/*
 * Checks the bulk of graph changes, which holds upserts and removals of assets and relations with
 * properties kept beside them, and the request body that wraps a bulk and a schema. Bulks are
 * filled by calls or from JSON, turned into lists of texts and compared with literals. Several
 * decoding tests start from a bulk with old content: success must replace it, and failure must
 * leave it as it was. Refusals are checked by their full message where the wording belongs to the
 * property rules.
 */
#include "model/bulk.h"

#include <gtest/gtest.h>

#include "test_helpers.h"

namespace lorvex::model {
namespace {

using testing::Sorted;
using testing::Texts;
using Strings = std::vector<std::string>;

// A snapshot of the four sets as texts. The defaulted comparison covers all the lists at once, so
// an entry in the wrong set fails just as a missing one does. An expected value of {} means four
// empty lists.
struct BulkTexts {
  Strings assetUpserts, assetRemovals, relationUpserts, relationRemovals;
  bool operator==(const BulkTexts&) const = default;
};

// The values are matched to the members by position and all have the same type, so the compiler
// would not notice two getters swapped here.
BulkTexts textsOf(const GraphUpdatesBulk& bulk) {
  return {Texts(bulk.GetAssetUpserts()), Texts(bulk.GetAssetRemovals()), Texts(bulk.GetRelationUpserts()),
          Texts(bulk.GetRelationRemovals())};
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BulkTexts. Without it a failed comparison would show raw bytes. An asset upsert of d1 alone
// prints as "[{device d1};] [] [] [] ".
void PrintTo(const BulkTexts& texts, std::ostream* out) {
  for (const Strings* list : {&texts.assetUpserts, &texts.assetRemovals, &texts.relationUpserts, &texts.relationRemovals}) {
    *out << "[";
    for (const auto& text : *list) *out << text << ";";
    *out << "] ";
  }
}

TEST(GraphUpdatesBulkTest, TheFourSetsAreIndependent) {
  GraphUpdatesBulk bulk = NewGraphUpdatesBulk();
  Asset asset{"device", "d1"};
  Relation relation{"uses", {"device", "d1"}, {"software", "s1"}};
  bulk.UpsertAsset(asset);
  // Removing an asset does not cancel its upsert; both sets keep it.
  bulk.RemoveAsset(asset);
  bulk.UpsertRelation(relation);
  // With the call above, the relation is upserted three times, yet one entry is expected.
  bulk.UpsertRelations({relation, relation});
  bulk.RemoveRelations({relation});
  bulk.UpsertAssets({asset, Asset{"device", "d2"}});
  // An empty list changes nothing: the removal of d1 made above must survive it.
  bulk.RemoveAssets({});
  EXPECT_TRUE(bulk.HasAssetUpsert(asset));
  EXPECT_TRUE(bulk.HasAssetRemoval(asset));
  EXPECT_FALSE(bulk.HasAssetRemoval(Asset{"device", "d2"}));
  EXPECT_TRUE(bulk.HasRelationUpsert(relation));
  EXPECT_TRUE(bulk.HasRelationRemoval(relation));
  EXPECT_EQ(textsOf(bulk), (BulkTexts{{"{device d1}", "{device d2}"},
                                      {"{device d1}"},
                                      {"{uses {device d1} {software s1}}"},
                                      {"{uses {device d1} {software s1}}"}}));
  bulk.Clear();
  EXPECT_EQ(textsOf(bulk), BulkTexts{});
}

TEST(GraphUpdatesBulkTest, Encodes) {
  // Empty sets are written as [] and their keys stay, so a reader finds all four lists.
  EXPECT_EQ(GraphUpdatesBulk().MarshalJSON().value(),
            R"({"asset_upserts":[],"asset_removals":[],"relation_upserts":[],"relation_removals":[]})");
  GraphUpdatesBulk bulk;
  bulk.UpsertAsset({"device", "d1"});
  bulk.RemoveRelation({"uses", {"device", "d1"}, {"software", "s1"}});
  // Entries that were given no properties carry no "properties" key at all.
  EXPECT_EQ(bulk.MarshalJSON().value(),
            R"({"asset_upserts":[{"type":"device","key":"d1"}],"asset_removals":[],"relation_upserts":[],)"
            R"("relation_removals":[{"type":"uses","from":{"type":"device","key":"d1"},"to":{"type":"software","key":"s1"}}]})");
}

TEST(GraphUpdatesBulkTest, Decodes) {
  struct Case {
    const char* name;
    const char* json;
    BulkTexts expected;
  };
  // Keys match in any letter case, and their order inside an object does not matter, so the
  // relation listed twice in different key order ends up as one entry. Null lists and a null
  // document decode as empty, and unknown keys are skipped.
  const Case cases[] = {
      {"asset upserts only", R"({"asset_upserts":[{"type":"a","key":"1"}]})", {{"{a 1}"}, {}, {}, {}}},
      {"all four in other cases",
       R"({"Asset_Upserts":[{"type":"a","key":"1"}],"ASSET_REMOVALS":[{"type":"a","key":"2"}],)"
       R"("relation_UPSERTS":[{"type":"r","from":{"type":"a","key":"1"},"to":{"type":"a","key":"2"}}],)"
       R"("Relation_Removals":[{"type":"r","from":{"type":"a","key":"2"},"to":{"type":"a","key":"1"}}]})",
       {{"{a 1}"}, {"{a 2}"}, {"{r {a 1} {a 2}}"}, {"{r {a 2} {a 1}}"}}},
      {"relation listed twice",
       R"({"relation_upserts":[{"type":"r","from":{"type":"a","key":"1"},"to":{"type":"a","key":"2"}},)"
       R"({"to":{"key":"2","type":"a"},"from":{"key":"1","type":"a"},"type":"r"}]})",
       {{}, {}, {"{r {a 1} {a 2}}"}, {}}},
      {"nulls and unknown keys", R"({"asset_upserts":null,"relation_removals":null,"source":"x"})", {}},
      {"null document", "null", {}},
  };
  for (const auto& c : cases) {
    GraphUpdatesBulk bulk;
    // This entry is in none of the expected lists, so a decoder that added to the bulk instead of
    // replacing it would fail every case, the null document included.
    bulk.UpsertAsset({"old", "content"});
    auto status = bulk.UnmarshalJSON(c.json);
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a success.
    ASSERT_TRUE(status.has_value()) << c.name << ": " << status.error().Message();
    EXPECT_EQ(textsOf(bulk), c.expected) << c.name;
  }
}

TEST(GraphUpdatesBulkTest, FailedDecodingKeepsTheOldContent) {
  // The second and third cases hold a valid asset upsert before the faulty part. A decoder that
  // wrote straight into the bulk would leave {a 1} behind, so the content may be replaced only
  // once the whole text has been read.
  const char* cases[] = {
      "not json",
      R"({"asset_upserts":[{"type":"a","key":"1"}],"asset_removals":{}})",
      R"({"asset_upserts":[{"type":"a","key":"1"}],"relation_removals":[{"type":"r","to":{"key":2}}]})",
      R"([{"asset_upserts":[]}])",
  };
  for (const char* json : cases) {
    GraphUpdatesBulk bulk;
    bulk.UpsertAsset({"old", "content"});
    // Old content in a relation set as well shows that the sets are kept together, not just the
    // one that was being read.
    bulk.RemoveRelation({"r", {"old", "content"}, {"old", "other"}});
    EXPECT_FALSE(bulk.UnmarshalJSON(json).has_value()) << json;
    EXPECT_EQ(textsOf(bulk), (BulkTexts{{"{old content}"}, {}, {}, {"{r {old content} {old other}}"}})) << json;
  }
}

TEST(GraphUpdatesBulkTest, JsonRoundTrip) {
  GraphUpdatesBulk bulk;
  // Gives fifty distinct assets and fifty distinct relations that share seven targets, s0 to s6; i
  // = 8 links d8 to s1. The two removals after the loop make all four sets non-empty.
  for (int i = 0; i < 50; ++i) {
    bulk.UpsertAsset({"device", "d" + std::to_string(i)});
    bulk.UpsertRelation({"uses", {"device", "d" + std::to_string(i)}, {"software", "s" + std::to_string(i % 7)}});
  }
  bulk.RemoveAsset({"device", "gone"});
  bulk.RemoveRelation({"uses", {"device", "gone"}, {"software", "s1"}});
  GraphUpdatesBulk decoded;
  ASSERT_TRUE(decoded.UnmarshalJSON(bulk.MarshalJSON().value()));
  EXPECT_EQ(textsOf(decoded), textsOf(bulk));
}

// A null pointer means that no properties were given, which must stay distinct from an empty set,
// whose text is "{}".
std::string propertiesText(const std::string* properties) {
  return properties ? *properties : "absent";
}

TEST(GraphUpdatesBulkTest, DecodesProperties) {
  GraphUpdatesBulk bulk;
  // Covers the ways properties can arrive. A missing key (h2) and null (h3) both mean none, while
  // {} (h4) is a set. When an asset is listed twice, later properties replace earlier ones (h5),
  // but a later entry without properties leaves them alone (h6). In a removal (h9) they are not
  // looked at, so even a nested object, refused in an upsert, passes.
  auto status = bulk.UnmarshalJSON(
      R"({"asset_upserts":[{"type":"host","key":"h1","properties":{"os":"debian","cores":8}},)"
      R"({"type":"host","key":"h2"},{"type":"host","key":"h3","properties":null},)"
      R"({"type":"host","key":"h4","properties":{}},)"
      R"({"type":"host","key":"h5","properties":{"os":"old"}},{"type":"host","key":"h5","properties":{"os":"new"}},)"
      R"({"type":"host","key":"h6","properties":{"os":"kept"}},{"type":"host","key":"h6"}],)"
      R"("relation_upserts":[{"type":"runs","from":{"type":"host","key":"h1"},"to":{"type":"app","key":"a"},)"
      R"("properties":{"port":[80,443]}},{"type":"runs","from":{"type":"host","key":"h2"},"to":{"type":"app","key":"a"}}],)"
      R"("asset_removals":[{"type":"host","key":"h9","properties":{"ignored":{}}}]})");
  ASSERT_TRUE(status) << status.error().Message();
  struct Case {
    const char* key;
    std::string properties;
  };
  // The stored text is canonical, with names sorted: h1 sent "os" before "cores" and gets them
  // back the other way round.
  const Case cases[] = {{"h1", R"({"cores":8,"os":"debian"})"}, {"h2", "absent"}, {"h3", "absent"}, {"h4", "{}"},
                        {"h5", R"({"os":"new"})"}, {"h6", R"({"os":"kept"})"}, {"h9", "absent"}};
  for (const auto& c : cases) EXPECT_EQ(propertiesText(bulk.AssetPropertiesJSON({"host", c.key})), c.properties) << c.key;
  // Counts h1, h4, h5 and h6. The empty set of h4 counts, and h5 counts once although it was given
  // twice.
  EXPECT_EQ(bulk.AssetPropertiesCount(), 4u);
  EXPECT_EQ(propertiesText(bulk.RelationPropertiesJSON({"runs", {"host", "h1"}, {"app", "a"}})), R"({"port":[80,443]})");
  EXPECT_EQ(propertiesText(bulk.RelationPropertiesJSON({"runs", {"host", "h2"}, {"app", "a"}})), "absent");
  EXPECT_EQ(textsOf(bulk).assetUpserts, (Strings{"{host h1}", "{host h2}", "{host h3}", "{host h4}", "{host h5}", "{host h6}"}));
}

TEST(GraphUpdatesBulkTest, PropertiesRoundTrip) {
  GraphUpdatesBulk bulk;
  bulk.UpsertAsset({"host", "h1"});
  // The literal is split because a hex escape takes every hex digit that follows, and the "b" of
  // "bian" would be read as part of \xa9.
  bulk.SetAssetProperties({"host", "h1"}, {{"os", std::string("d\xc3\xa9" "bian")}, {"score", 9.5}, {"up", true}});
  bulk.UpsertAsset({"host", "h2"});
  bulk.UpsertAsset({"host", "h3"});
  // An empty set must come back as "{}", whereas h2, which was given none, must come back as
  // absent.
  bulk.SetAssetProperties({"host", "h3"}, {});
  Relation runs{"runs", {"host", "h1"}, {"app", "a"}};
  bulk.UpsertRelation(runs);
  // A list may mix types: the integer and the string come out as [80,"x"].
  bulk.SetRelationProperties(runs, {{"ports", std::vector<PropertyScalar>{int64_t{80}, std::string("x")}}});
  bulk.RemoveAsset({"host", "h9"});
  auto text = bulk.MarshalJSON();
  ASSERT_TRUE(text);
  // Searches for the relation alone, so the check does not depend on how the other entries are
  // written. Properties follow the identifying keys.
  EXPECT_NE(text->find(R"({"type":"runs","from":{"type":"host","key":"h1"},"to":{"type":"app","key":"a"},)"
                       R"("properties":{"ports":[80,"x"]}})"),
            std::string::npos)
      << *text;
  GraphUpdatesBulk decoded;
  ASSERT_TRUE(decoded.UnmarshalJSON(*text));
  EXPECT_EQ(textsOf(decoded), textsOf(bulk));
  // h9 was only removed, so it must read as absent on both sides.
  for (const char* key : {"h1", "h2", "h3", "h9"}) {
    EXPECT_EQ(propertiesText(decoded.AssetPropertiesJSON({"host", key})), propertiesText(bulk.AssetPropertiesJSON({"host", key})))
        << key;
  }
  EXPECT_EQ(propertiesText(decoded.RelationPropertiesJSON(runs)), R"({"ports":[80,"x"]})");
  // A copy carries the properties; clearing drops them.
  GraphUpdatesBulk copy = decoded;
  // The copy is made before this call and read after it, so it would come up empty if the two
  // bulks shared their storage.
  decoded.Clear();
  EXPECT_EQ(decoded.AssetPropertiesJSON({"host", "h1"}), nullptr);
  EXPECT_EQ(propertiesText(copy.AssetPropertiesJSON({"host", "h3"})), "{}");
}

// Properties and upserts are set apart: either may come first, and properties alone make no upsert.
TEST(GraphUpdatesBulkTest, PropertiesWithoutAnUpsertAreNoUpsert) {
  GraphUpdatesBulk bulk;
  bulk.SetAssetProperties({"host", "h1"}, {{"os", std::string("debian")}});
  // h2 never gets an upsert. It shows that such properties are counted but not written out.
  bulk.SetAssetProperties({"host", "h2"}, {{"os", std::string("arch")}});
  EXPECT_FALSE(bulk.HasAssetUpsert({"host", "h1"}));
  EXPECT_TRUE(bulk.GetAssetUpserts().empty());
  bulk.UpsertAsset({"host", "h1"});
  // A repeated upsert must neither add a second entry nor drop the properties set earlier.
  bulk.UpsertAsset({"host", "h1"});
  EXPECT_TRUE(bulk.HasAssetUpsert({"host", "h1"}));
  EXPECT_EQ(bulk.GetAssetUpserts().size(), 1u);
  EXPECT_EQ(propertiesText(bulk.AssetPropertiesJSON({"host", "h1"})), R"({"os":"debian"})");
  EXPECT_EQ(bulk.AssetPropertiesCount(), 2u);
  // Setting again replaces the whole set: h1 goes from {"os":"debian"} to {}. The count stays at
  // 2, for h1 and h2, because an empty set is still a set.
  bulk.SetAssetProperties({"host", "h1"}, {});
  EXPECT_EQ(bulk.AssetPropertiesCount(), 2u);
  auto text = bulk.MarshalJSON();
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(R"({"type":"host","key":"h1","properties":{}})"), std::string::npos) << *text;
  EXPECT_EQ(text->find("h2"), std::string::npos) << *text;
}

TEST(GraphUpdatesBulkTest, RefusedPropertiesNameTheAssetOrRelation) {
  struct Case {
    const char* name;
    std::string json;
    PropertyLimits limits;
    std::string message;
  };
  // The braces are left out so that each case can append its properties inside the same object.
  const std::string relation = R"("type":"runs","from":{"type":"host","key":"h1"},"to":{"type":"app","key":"a"})";
  // In the last case the properties come before the key and the type, yet the message names {host
  // h2}, so the asset must be known before its properties are reported. The third limit is the
  // longest list allowed: 3 elements against 2. Limits written as {} keep the type's defaults.
  const Case cases[] = {
      {"nested object on an asset", R"({"asset_upserts":[{"type":"host","key":"h1","properties":{"os":{"n":1}}}]})", {},
       R"(Invalid properties of asset {host h1}: property "os": objects are not property values)"},
      {"reserved name on a relation", R"({"relation_upserts":[{)" + relation + R"(,"properties":{"type":"x"}}]})", {},
       R"(Invalid properties of relation {runs {host h1} {app a}}: property "type": the name is reserved)"},
      {"not an object", R"({"asset_upserts":[{"type":"host","key":"h1","properties":[1]}]})", {},
       "Invalid properties of asset {host h1}: properties must be an object, found array"},
      {"limit", R"({"asset_upserts":[{"properties":{"tags":[1,2,3]},"key":"h2","type":"host"}]})", {256, 65536, 2},
       R"(Invalid properties of asset {host h2}: property "tags": a list of 3 elements is over the limit of 2)"},
  };
  for (const auto& c : cases) {
    GraphUpdatesBulk bulk;
    bulk.UpsertAsset({"old", "content"});
    auto status = bulk.UnmarshalJSON(c.json, c.limits);
    ASSERT_FALSE(status) << c.name;
    EXPECT_EQ(status.error().Message(), c.message) << c.name;
    EXPECT_EQ(status.error().Kind(), ErrorKind::InvalidRequest) << c.name;
    // A refused property counts as a failed decode like any other, so the bulk must not change.
    EXPECT_EQ(textsOf(bulk).assetUpserts, Strings{"{old content}"}) << c.name;
  }
}

TEST(GraphUpdateRequestBodyTest, DecodesUpdatesAndSchema) {
  struct Case {
    const char* name;
    const char* json;
    // The two flags tell an absent part from an empty one: null updates count as absent, but a
    // null schema gives a schema that is present and empty.
    bool hasUpdates;
    Strings assetUpserts;
    bool hasSchema;
    Strings vertices;
  };
  // Only the first JSON value is read, so text after it is accepted even when it is not JSON, and
  // a second object there has no effect.
  const Case cases[] = {
      {"both", R"({"updates":{"asset_upserts":[{"type":"a","key":"1"}]},"schema":{"vertices":["a"],"edges":[]}})",
       true, {"{a 1}"}, true, {"a"}},
      {"empty object", "{}", false, {}, false, {}},
      {"null document", "null", false, {}, false, {}},
      {"updates null", R"({"updates":null,"schema":{"vertices":["a"]}})", false, {}, true, {"a"}},
      {"schema null gives an empty schema", R"({"updates":{},"schema":null})", true, {}, true, {}},
      {"keys in other cases", R"({"Updates":{"ASSET_UPSERTS":[{"type":"a","key":"1"}]},"SCHEMA":{"Vertices":["a"]}})",
       true, {"{a 1}"}, true, {"a"}},
      {"what follows the first value is not read", R"({"updates":{}} {"schema":{}} not json)", true, {}, false, {}},
      {"unknown keys", R"({"source":"evil","updates":{},"extra":[1,2]})", true, {}, false, {}},
  };
  for (const auto& c : cases) {
    auto body = DecodeGraphUpdateRequestBody(c.json);
    ASSERT_TRUE(body.has_value()) << c.name << ": " << body.error().Message();
    EXPECT_EQ(body->Updates.has_value(), c.hasUpdates) << c.name;
    // The check above lets the test go on after a failure, so without this guard an absent
    // optional would be dereferenced.
    if (body->Updates) {
      EXPECT_EQ(Texts(body->Updates->GetAssetUpserts()), c.assetUpserts) << c.name;
    }
    EXPECT_EQ(body->Schema.has_value(), c.hasSchema) << c.name;
    if (body->Schema) {
      // Sorting keeps the comparison free of the order in which the schema returns its vertices.
      EXPECT_EQ(Sorted(body->Schema->Assets()), c.vertices) << c.name;
      EXPECT_TRUE(body->Schema->Relations().empty()) << c.name;
    }
  }
}

TEST(GraphUpdateRequestBodyTest, RefusedPropertiesNameTheAssetOrRelation) {
  struct Case {
    const char* name;
    std::string json;
    std::string message;  // empty: the parser's own text
  };
  const std::string runs = R"("type":"runs","from":{"type":"host","key":"h1"},"to":{"type":"app","key":"a"})";
  // 9223372036854775808 is one past the largest int64 but fits uint64, while the thirty-digit
  // number fits neither; both must give the same message. With several faults in a set, the first
  // is named: "key" before "f", and "a" before "b". The string "1e999 [" and the quote and bracket
  // inside a key look like numbers or structure but must not mislead the search for the offending
  // number.
  const Case cases[] = {
      {"reserved name", R"({"updates":{"asset_upserts":[{"type":"host","key":"h1","properties":{"id":1}}]}})",
       R"(Invalid properties of asset {host h1}: property "id": the name is reserved)"},
      {"integer past int64 the parser takes",
       R"({"updates":{"asset_upserts":[{"type":"host","key":"h1","properties":{"n":9223372036854775808}}]}})",
       R"(Invalid properties of asset {host h1}: property "n": the integer is outside the 64-bit range)"},
      {"integer past uint64",
       R"({"updates":{"asset_upserts":[{"type":"host","key":"h0"},{"key":"h2","properties":{"n":123456789012345678901234567890},"type":"host"}]}})",
       R"(Invalid properties of asset {host h2}: property "n": the integer is outside the 64-bit range)"},
      {"negative integer past int64 in a list",
       R"({"updates":{"Relation_Upserts":[{)" + runs + R"(,"properties":{"l":[1,-9223372036854775809]}}]}})",
       R"(Invalid properties of relation {runs {host h1} {app a}}: property "l": the integer is outside the 64-bit range)"},
      {"huge exponent", R"({"updates":{"asset_upserts":[{"type":"host","key":"h1","properties":{"f":1e999}}]},"schema":{}})",
       R"(Invalid properties of asset {host h1}: property "f": the number is too large for a double)"},
      {"huge exponent and a reserved name before it",
       R"({"updates":{"asset_upserts":[{"type":"host","key":"h1","properties":{"key":1,"f":-1e999}}]}})",
       R"(Invalid properties of asset {host h1}: property "key": the name is reserved)"},
      {"two numbers out of range, in a string-laden body",
       R"({"updates":{"asset_upserts":[{"type":"host","key":"h\"1]","properties":{"s":"1e999 [","a":[1e999],"b":99999999999999999999}}]}})",
       R"(Invalid properties of asset {host h"1]}: property "a": the number is too large for a double)"},
      {"huge number outside properties", R"({"updates":{"asset_upserts":[{"type":"host","key":"h1","n":1e999}]}})", ""},
      {"huge number in the schema", R"({"updates":{},"schema":{"x":1e999}})", ""},
  };
  for (const auto& c : cases) {
    auto body = DecodeGraphUpdateRequestBody(c.json);
    ASSERT_FALSE(body) << c.name;
    EXPECT_EQ(body.error().Kind(), ErrorKind::InvalidRequest) << c.name;
    // Outside properties the parser's own wording is left open; the error must only not blame an
    // asset or relation.
    if (c.message.empty()) {
      EXPECT_EQ(body.error().Message().find("Invalid properties"), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(body.error().Message(), c.message) << c.name;
    }
  }
  // The limits given are the ones applied.
  auto limited = DecodeGraphUpdateRequestBody(
      R"({"updates":{"asset_upserts":[{"type":"host","key":"h1","properties":{"a":1,"b":2}}]}})", {1, 10, 10});
  ASSERT_FALSE(limited);
  // "a" alone would fit the limit of 1, so "b" is the one named, along with the full count of 2.
  EXPECT_EQ(limited.error().Message(),
            R"(Invalid properties of asset {host h1}: property "b": the set has 2 properties, over the limit of 1)");
}

TEST(GraphUpdateRequestBodyTest, FailsOnBadBodies) {
  // An empty or blank body fails, although "null" and "{}" are accepted. The last case lacks its
  // closing brace: an unfinished first value is an error, unlike extra text after a finished one.
  const char* cases[] = {
      "",
      "   ",
      "updates",
      R"([])",
      R"({"updates":5})",
      R"({"updates":{"asset_upserts":[{"type":1}]}})",
      R"({"schema":[]})",
      R"({"schema":{"vertices":[{}]}})",
      R"({"updates":{})",
  };
  for (const char* json : cases) {
    auto body = DecodeGraphUpdateRequestBody(json);
    EXPECT_FALSE(body.has_value()) << json;
    // error() may be asked for only when decoding failed, and EXPECT_FALSE does not stop the loop.
    if (!body) {
      EXPECT_FALSE(body.error().Message().empty()) << json;
    }
  }
}

}  // namespace
}  // namespace lorvex::model
