#include "model/bulk.h"

#include <gtest/gtest.h>

#include "test_helpers.h"

namespace lorvex::model {
namespace {

using testing::Sorted;
using testing::Texts;
using Strings = std::vector<std::string>;

struct BulkTexts {
  Strings assetUpserts, assetRemovals, relationUpserts, relationRemovals;
  bool operator==(const BulkTexts&) const = default;
};

BulkTexts textsOf(const GraphUpdatesBulk& bulk) {
  return {Texts(bulk.GetAssetUpserts()), Texts(bulk.GetAssetRemovals()), Texts(bulk.GetRelationUpserts()),
          Texts(bulk.GetRelationRemovals())};
}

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
  bulk.RemoveAsset(asset);
  bulk.UpsertRelation(relation);
  bulk.UpsertRelations({relation, relation});
  bulk.RemoveRelations({relation});
  bulk.UpsertAssets({asset, Asset{"device", "d2"}});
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
  EXPECT_EQ(GraphUpdatesBulk().MarshalJSON().value(),
            R"({"asset_upserts":[],"asset_removals":[],"relation_upserts":[],"relation_removals":[]})");
  GraphUpdatesBulk bulk;
  bulk.UpsertAsset({"device", "d1"});
  bulk.RemoveRelation({"uses", {"device", "d1"}, {"software", "s1"}});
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
    bulk.UpsertAsset({"old", "content"});
    auto status = bulk.UnmarshalJSON(c.json);
    ASSERT_TRUE(status.has_value()) << c.name << ": " << status.error().Message();
    EXPECT_EQ(textsOf(bulk), c.expected) << c.name;
  }
}

TEST(GraphUpdatesBulkTest, FailedDecodingKeepsTheOldContent) {
  const char* cases[] = {
      "not json",
      R"({"asset_upserts":[{"type":"a","key":"1"}],"asset_removals":{}})",
      R"({"asset_upserts":[{"type":"a","key":"1"}],"relation_removals":[{"type":"r","to":{"key":2}}]})",
      R"([{"asset_upserts":[]}])",
  };
  for (const char* json : cases) {
    GraphUpdatesBulk bulk;
    bulk.UpsertAsset({"old", "content"});
    bulk.RemoveRelation({"r", {"old", "content"}, {"old", "other"}});
    EXPECT_FALSE(bulk.UnmarshalJSON(json).has_value()) << json;
    EXPECT_EQ(textsOf(bulk), (BulkTexts{{"{old content}"}, {}, {}, {"{r {old content} {old other}}"}})) << json;
  }
}

TEST(GraphUpdatesBulkTest, JsonRoundTrip) {
  GraphUpdatesBulk bulk;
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

TEST(GraphUpdateRequestBodyTest, DecodesUpdatesAndSchema) {
  struct Case {
    const char* name;
    const char* json;
    bool hasUpdates;
    Strings assetUpserts;
    bool hasSchema;
    Strings vertices;
  };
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
    if (body->Updates) {
      EXPECT_EQ(Texts(body->Updates->GetAssetUpserts()), c.assetUpserts) << c.name;
    }
    EXPECT_EQ(body->Schema.has_value(), c.hasSchema) << c.name;
    if (body->Schema) {
      EXPECT_EQ(Sorted(body->Schema->Assets()), c.vertices) << c.name;
      EXPECT_TRUE(body->Schema->Relations().empty()) << c.name;
    }
  }
}

TEST(GraphUpdateRequestBodyTest, FailsOnBadBodies) {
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
    if (!body) {
      EXPECT_FALSE(body.error().Message().empty()) << json;
    }
  }
}

}  // namespace
}  // namespace lorvex::model
