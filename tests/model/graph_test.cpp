/*
 * Checks the graph of assets and relations: adding without duplicates, equality, merging, copying,
 * schema extraction and JSON in both directions. Contents are compared as lists of texts, or with
 * Equal where a whole graph is at stake. Relations and assets are held apart, so a relation may
 * name ends that the graph does not list, and several tests rely on that. Decoding is all or
 * nothing: it replaces the content or leaves it alone.
 */
#include "model/graph.h"

#include <gtest/gtest.h>

#include "test_helpers.h"

namespace lorvex::model {
namespace {

using testing::Texts;
using Strings = std::vector<std::string>;

TEST(GraphTest, AddingTheSameAssetTwiceKeepsOne) {
  Graph graph = NewGraph();
  AssetKey first = graph.AddAsset("device", "d1");
  AssetKey second = graph.AddAsset("device", "d1");
  EXPECT_EQ(first, (AssetKey{"device", "d1"}));
  EXPECT_EQ(second, first);
  // Types and keys are case-sensitive, so this is a second asset. It was added last but is
  // expected first, since "D" sorts before "d".
  graph.AddAsset("Device", "d1");
  EXPECT_EQ(Texts(graph.Assets()), (Strings{"{Device d1}", "{device d1}"}));
  EXPECT_TRUE(graph.HasAsset(Asset{"device", "d1"}));
  EXPECT_FALSE(graph.HasAsset(Asset{"device", "D1"}));
}

TEST(GraphTest, RelationsDoNotAddTheirEnds) {
  Graph graph;
  // The type is the middle argument here but the first field of the Relation that comes back.
  Relation relation = graph.AddRelation({"device", "d1"}, "uses", {"software", "s1"});
  graph.AddRelation({"device", "d1"}, "uses", {"software", "s1"});
  EXPECT_EQ(relation, (Relation{"uses", {"device", "d1"}, {"software", "s1"}}));
  EXPECT_TRUE(graph.Assets().empty());
  EXPECT_EQ(Texts(graph.Relations()), (Strings{"{uses {device d1} {software s1}}"}));
  EXPECT_TRUE(graph.HasRelation(relation));
  EXPECT_FALSE(graph.HasRelation(Relation{"uses", {"software", "s1"}, {"device", "d1"}}));
}

TEST(GraphTest, EqualDoesNotDependOnOrder) {
  // The second graph has the content of the first, added in another order and with one asset
  // repeated. The other two each differ from the first in a single point: a relation type "R" for
  // "r", or the missing asset {b 2}.
  Graph first, second, differentRelation, fewerAssets;
  first.AddAsset("a", "1");
  first.AddAsset("b", "2");
  first.AddRelation({"a", "1"}, "r", {"b", "2"});
  first.AddRelation({"b", "2"}, "r", {"a", "1"});

  second.AddRelation({"b", "2"}, "r", {"a", "1"});
  second.AddAsset("b", "2");
  second.AddRelation({"a", "1"}, "r", {"b", "2"});
  second.AddAsset("a", "1");
  second.AddAsset("a", "1");

  differentRelation.AddAsset("a", "1");
  differentRelation.AddAsset("b", "2");
  differentRelation.AddRelation({"a", "1"}, "r", {"b", "2"});
  differentRelation.AddRelation({"b", "2"}, "R", {"a", "1"});

  fewerAssets.AddAsset("a", "1");
  fewerAssets.AddRelation({"a", "1"}, "r", {"b", "2"});
  fewerAssets.AddRelation({"b", "2"}, "r", {"a", "1"});

  EXPECT_TRUE(first.Equal(second));
  EXPECT_TRUE(second.Equal(first));
  EXPECT_FALSE(first.Equal(differentRelation));
  EXPECT_FALSE(first.Equal(fewerAssets));
  // Asked in both directions because fewerAssets is a subset of first: a test that only looked for
  // its entries in the other graph would call them equal.
  EXPECT_FALSE(fewerAssets.Equal(first));
}

TEST(GraphTest, MergeAndCopy) {
  Graph graph, other;
  graph.AddAsset("a", "1");
  graph.AddRelation({"a", "1"}, "r", {"b", "2"});
  other.AddAsset("a", "1");
  other.AddAsset("b", "2");
  other.AddRelation({"b", "2"}, "r", {"a", "1"});

  // {a 1} is in both graphs and must appear once afterwards, while the source graph stays
  // unchanged.
  graph.Merge(other);
  EXPECT_EQ(Texts(graph.Assets()), (Strings{"{a 1}", "{b 2}"}));
  EXPECT_EQ(Texts(graph.Relations()), (Strings{"{r {a 1} {b 2}}", "{r {b 2} {a 1}}"}));
  EXPECT_EQ(Texts(other.Assets()), (Strings{"{a 1}", "{b 2}"}));
  EXPECT_EQ(Texts(other.Relations()), (Strings{"{r {b 2} {a 1}}"}));

  Graph copy = graph.Copy();
  EXPECT_TRUE(copy.Equal(graph));
  // Changing the copy must not reach the original, which keeps its two merged relations.
  copy.AddAsset("c", "3");
  copy.AddRelation({"c", "3"}, "r", {"a", "1"});
  EXPECT_FALSE(graph.HasAsset({"c", "3"}));
  EXPECT_EQ(graph.Relations().size(), 2u);
}

TEST(GraphTest, ExtractSchemaTakesVerticesFromAssetsOnly) {
  Graph graph;
  graph.AddAsset("device", "d1");
  graph.AddRelation({"device", "d1"}, "uses", {"software", "s1"});
  SchemaGraph schema = graph.ExtractSchema();
  // "software" occurs only as the end of a relation, so it appears in the schema's relation but
  // not among its vertices.
  EXPECT_EQ(schema.Assets(), (Strings{"device"}));
  EXPECT_EQ(Texts(schema.Relations()), (Strings{"device uses software"}));

  Graph many;
  many.AddAsset("device", "d1");
  many.AddAsset("device", "d2");
  many.AddRelation({"device", "d1"}, "uses", {"software", "s1"});
  // Differs from the relation above only in its keys. The schema keeps types alone, so three
  // relations give two entries.
  many.AddRelation({"device", "d2"}, "uses", {"software", "s2"});
  many.AddRelation({"device", "d2"}, "runs", {"software", "s2"});
  SchemaGraph manySchema = many.ExtractSchema();
  EXPECT_EQ(manySchema.Assets(), (Strings{"device"}));
  EXPECT_EQ(Texts(manySchema.Relations()), (Strings{"device runs software", "device uses software"}));

  EXPECT_TRUE(Graph().ExtractSchema().Equal(SchemaGraph()));
}

TEST(GraphTest, EncodesWithEmptyListsAndFieldOrder) {
  EXPECT_EQ(Graph().MarshalJSON().value(), R"({"assets":[],"relations":[]})");

  Graph relationsOnly;
  relationsOnly.AddRelation({"device", "d<1>"}, "uses", {"software", "s&1"});
  EXPECT_EQ(relationsOnly.MarshalJSON().value(),
            R"({"assets":[],"relations":[{"type":"uses","from":{"type":"device","key":"d\u003c1\u003e"},)"
            R"("to":{"type":"software","key":"s\u00261"}}]})");

  Graph assetsOnly;
  assetsOnly.AddAsset("device", "d1");
  EXPECT_EQ(assetsOnly.MarshalJSON().value(), R"({"assets":[{"type":"device","key":"d1"}],"relations":[]})");
}

TEST(GraphTest, DecodesTheJsonForm) {
  struct Case {
    const char* name;
    const char* json;
    Strings assets;
    Strings relations;
  };
  // When a key occurs in several spellings the exact one wins, wherever it stands: "assets" beats
  // "Assets" and "ASSETS", and "type":"a" beats "TYPE" and "Type". Missing or null fields become
  // empty strings, so {} and a null element both give the asset "{ }", and a relation without ends
  // gives "{r { } { }}".
  const Case cases[] = {
      {"both lists",
       R"({"assets":[{"type":"device","key":"d1"}],"relations":[{"type":"uses","from":{"type":"device","key":"d1"},"to":{"type":"software","key":"s1"}}]})",
       {"{device d1}"}, {"{uses {device d1} {software s1}}"}},
      {"assets null, relations missing", R"({"assets":null})", {}, {}},
      {"empty object", "{}", {}, {}},
      {"null document", "null", {}, {}},
      {"asset listed twice", R"({"assets":[{"type":"a","key":"1"},{"key":"1","type":"a"}]})", {"{a 1}"}, {}},
      {"keys in other cases",
       R"({"ASSETS":[{"Type":"a","KEY":"1"}],"Relations":[{"TYPE":"r","From":{"type":"a","Key":"1"},"tO":{"TyPe":"b","key":"2"}}]})",
       {"{a 1}"}, {"{r {a 1} {b 2}}"}},
      {"exact spelling wins over case variants", R"({"Assets":[],"assets":[{"TYPE":"x","type":"a","Type":"y","key":"1"}],"ASSETS":null})",
       {"{a 1}"}, {}},
      {"unknown keys ignored", R"({"nodes":[1],"assets":[{"type":"a","key":"1","id":7,"extra":{"x":[]}}]})", {"{a 1}"}, {}},
      {"missing fields stay empty", R"({"assets":[{"type":"a"},{}],"relations":[{"type":"r","to":null}]})",
       {"{ }", "{a }"}, {"{r { } { }}"}},
      {"null elements are empty values", R"({"assets":[null]})", {"{ }"}, {}},
  };
  for (const auto& c : cases) {
    Graph graph;
    graph.AddAsset("old", "content");
    auto status = graph.UnmarshalJSON(c.json);
    ASSERT_TRUE(status.has_value()) << c.name << ": " << status.error().Message();
    EXPECT_EQ(Texts(graph.Assets()), c.assets) << c.name;
    EXPECT_EQ(Texts(graph.Relations()), c.relations) << c.name;
  }
}

TEST(GraphTest, FailedDecodingKeepsTheOldContent) {
  // Several cases have a valid asset before the fault, which must not slip into the graph. Text
  // after the value is refused here, whereas the request body decoder ignores it.
  const char* cases[] = {
      "not json",
      "",
      R"({"assets":[{"type":"a","key":"1"}],"relations":[)",
      R"({"assets":{}})",
      R"({"assets":[5]})",
      R"({"assets":[{"type":"a","key":1}]})",
      R"({"assets":[{"type":"a","key":"1"}],"relations":[{"type":"r","from":"a"}]})",
      R"({"relations":[{"type":["r"]}]})",
      R"([])",
      R"({"assets":[]} trailing)",
  };
  for (const char* json : cases) {
    Graph graph;
    graph.AddAsset("old", "content");
    graph.AddRelation({"old", "content"}, "r", {"old", "other"});
    // Taken before decoding, so that assets and relations can be compared together afterwards.
    Graph before = graph.Copy();
    auto status = graph.UnmarshalJSON(json);
    EXPECT_FALSE(status.has_value()) << json;
    if (!status) {
      EXPECT_FALSE(status.error().Message().empty()) << json;
    }
    EXPECT_TRUE(graph.Equal(before)) << json;
  }
  Graph graph;
  auto status = graph.UnmarshalJSON(R"({"assets":[{"type":5}]})");
  ASSERT_FALSE(status.has_value());
  // Matches a fragment, leaving the rest of the message free to change.
  EXPECT_NE(status.error().Message().find("does not have the requested type"), std::string::npos)
      << status.error().Message();
}

TEST(GraphTest, JsonRoundTripKeepsEveryValue) {
  Graph graph;
  graph.AddAsset("device", "d1");
  // Mixes characters that JSON must escape with multi-byte UTF-8: the line separator U+2028 and an
  // accented letter.
  graph.AddAsset("device", "quote \" backslash \\ <tag> \xE2\x80\xA8 caf\xC3\xA9");
  // An asset with empty type and key is a value like any other and must not be dropped.
  graph.AddAsset("", "");
  graph.AddRelation({"device", "d1"}, "uses", {"software", "s1"});
  graph.AddRelation({"", ""}, "", {"x", "\n\t"});
  Graph decoded;
  ASSERT_TRUE(decoded.UnmarshalJSON(graph.MarshalJSON().value()));
  EXPECT_TRUE(decoded.Equal(graph));
}

}  // namespace
}  // namespace lorvex::model
