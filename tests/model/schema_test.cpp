#include "model/schema.h"

#include <gtest/gtest.h>

#include "test_helpers.h"

namespace lorvex::model {
namespace {

using testing::Sorted;
using testing::Texts;
using Strings = std::vector<std::string>;

TEST(SchemaGraphTest, RelationsDoNotAddVertices) {
  SchemaGraph schema = NewSchemaGraph();
  EXPECT_EQ(schema.AddAsset("device"), "device");
  RelationType edge = schema.AddRelation("user", "owns", "laptop");
  EXPECT_EQ(edge, (RelationType{"user", "owns", "laptop"}));
  EXPECT_EQ(schema.Assets(), (Strings{"device"}));
  EXPECT_EQ(Texts(schema.Relations()), (Strings{"user owns laptop"}));
  EXPECT_TRUE(schema.HasRelation(edge));
  EXPECT_FALSE(schema.HasAsset("user"));
}

TEST(SchemaGraphTest, MergeKeepsOneCopyOfSharedValues) {
  SchemaGraph schema, other;
  schema.AddAsset("device");
  schema.AddRelation("device", "uses", "software");
  other.AddAsset("device");
  other.AddAsset("software");
  other.AddRelation("device", "uses", "software");
  other.AddRelation("device", "runs", "software");
  schema.Merge(other);
  EXPECT_EQ(Sorted(schema.Assets()), (Strings{"device", "software"}));
  EXPECT_EQ(Texts(schema.Relations()), (Strings{"device runs software", "device uses software"}));
  EXPECT_EQ(other.Assets().size(), 2u);
}

TEST(SchemaGraphTest, Equal) {
  SchemaGraph first, second, otherEdges;
  first.AddAsset("a");
  first.AddAsset("b");
  first.AddRelation("a", "r", "b");
  first.AddRelation("b", "r", "a");
  second.AddRelation("b", "r", "a");
  second.AddAsset("b");
  second.AddRelation("a", "r", "b");
  second.AddAsset("a");
  otherEdges.AddAsset("a");
  otherEdges.AddAsset("b");
  otherEdges.AddRelation("a", "r", "b");
  EXPECT_TRUE(first.Equal(second));
  EXPECT_FALSE(first.Equal(otherEdges));
  EXPECT_FALSE(otherEdges.Equal(first));
}

TEST(SchemaGraphTest, EncodesBothForms) {
  SchemaGraph empty;
  EXPECT_EQ(empty.MarshalJSON().value(), R"({"vertices":[],"edges":[]})");
  EXPECT_EQ(empty.MarshalStoredJSON().value(), R"({"Vertices":[],"Edges":[]})");

  SchemaGraph schema;
  schema.AddAsset("<device>");
  schema.AddRelation("device", "uses&runs", "software");
  EXPECT_EQ(schema.MarshalJSON().value(),
            R"({"vertices":["\u003cdevice\u003e"],"edges":[{"from_type":"device","relation_type":"uses\u0026runs","to_type":"software"}]})");
  EXPECT_EQ(schema.MarshalStoredJSON().value(),
            R"({"Vertices":["\u003cdevice\u003e"],"Edges":[{"from_type":"device","relation_type":"uses\u0026runs","to_type":"software"}]})");
}

TEST(SchemaGraphTest, DecodesEitherForm) {
  struct Case {
    const char* name;
    const char* json;
    Strings vertices;
    Strings edges;
  };
  const Case cases[] = {
      {"exchange form",
       R"({"vertices":["device","software"],"edges":[{"from_type":"device","relation_type":"uses","to_type":"software"}]})",
       {"device", "software"}, {"device uses software"}},
      {"stored form",
       R"({"Vertices":["device","software"],"Edges":[{"from_type":"device","relation_type":"uses","to_type":"software"}]})",
       {"device", "software"}, {"device uses software"}},
      {"vertices only", R"({"vertices":["a","a","b"]})", {"a", "b"}, {}},
      {"null lists", R"({"vertices":null,"edges":null})", {}, {}},
      {"null document", "null", {}, {}},
      {"edge lacking keys", R"({"edges":[{"FROM_TYPE":"a"},{"relation_type":"r","to_type":"b","x":1}]})", {},
       {" r b", "a  "}},
      {"duplicate edges", R"({"edges":[{"from_type":"a","relation_type":"r","to_type":"b"},{"to_type":"b","relation_type":"r","from_type":"a"}]})",
       {}, {"a r b"}},
  };
  for (const auto& c : cases) {
    SchemaGraph schema;
    schema.AddAsset("old");
    schema.AddRelation("old", "r", "old");
    auto status = schema.UnmarshalJSON(c.json);
    ASSERT_TRUE(status.has_value()) << c.name << ": " << status.error().Message();
    EXPECT_EQ(Sorted(schema.Assets()), c.vertices) << c.name;
    EXPECT_EQ(Texts(schema.Relations()), c.edges) << c.name;
  }
}

TEST(SchemaGraphTest, FailedDecodingKeepsTheOldContent) {
  const char* cases[] = {
      R"(["device"])",
      "not json",
      R"({"vertices":"device"})",
      R"({"vertices":[1]})",
      R"({"vertices":["a"],"edges":[["a","r","b"]]})",
      R"({"edges":[{"from_type":true}]})",
  };
  for (const char* json : cases) {
    SchemaGraph schema;
    schema.AddAsset("old");
    schema.AddRelation("old", "r", "old");
    EXPECT_FALSE(schema.UnmarshalJSON(json).has_value()) << json;
    EXPECT_EQ(schema.Assets(), (Strings{"old"})) << json;
    EXPECT_EQ(Texts(schema.Relations()), (Strings{"old r old"})) << json;
  }
}

TEST(SchemaGraphTest, StoredFormReadsBack) {
  SchemaGraph schema;
  schema.AddAsset("device");
  schema.AddAsset("a<b");
  schema.AddRelation("device", "uses", "software");
  SchemaGraph fromStored, fromExchange;
  ASSERT_TRUE(fromStored.UnmarshalJSON(schema.MarshalStoredJSON().value()));
  ASSERT_TRUE(fromExchange.UnmarshalJSON(schema.MarshalJSON().value()));
  EXPECT_TRUE(fromStored.Equal(schema));
  EXPECT_TRUE(fromExchange.Equal(schema));
}

}  // namespace
}  // namespace lorvex::model
