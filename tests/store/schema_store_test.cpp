// The schema store: the last schema of each source.
#include <gtest/gtest.h>

#include "store_test_support.h"

namespace lorvex::store::testing {
namespace {

using SchemaStoreTest = StoreWithTablesTest;

// A source without rows is no error. The caller gets an empty graph, which it cannot tell apart
// from a schema that was saved empty.
TEST_F(SchemaStoreTest, SchemaOfASourceThatNeverSavedIsEmpty) {
  auto schema = store->LoadSchema(Context::Background(), "nobody");
  ASSERT_TRUE(schema.has_value()) << schema.error().Message();
  EXPECT_TRUE(schema->Equal(model::SchemaGraph()));
}

TEST_F(SchemaStoreTest, LoadSchemaReturnsTheLatestSaveAndKeepsTheOlderRows) {
  model::SchemaGraph first;
  first.AddRelation("device", "has_ip", "ip");
  model::SchemaGraph second;
  second.AddRelation("device", "runs", "<app & co>");
  model::SchemaGraph other;
  other.AddAsset("user");
  // On a fresh database these saves take ids 1, 2 and 3 in this order. The lookup of id 2 below
  // relies on that to find the second schema of s1.
  ASSERT_TRUE(store->SaveSchema(Context::Background(), "s1", first).has_value());
  ASSERT_TRUE(store->SaveSchema(Context::Background(), "s1", second).has_value());
  ASSERT_TRUE(store->SaveSchema(Context::Background(), "s2", other).has_value());

  // The later row of s1 replaces the earlier one as a whole. If the two were merged, device has_ip
  // ip from the first save would show up and Equal would fail.
  auto loaded = store->LoadSchema(Context::Background(), "s1");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().Message();
  EXPECT_TRUE(loaded->Equal(second));
  EXPECT_EQ(database.Column("SELECT importer FROM graph_schema ORDER BY id"),
            (std::vector<std::string>{"s1", "s1", "s2"}));
  EXPECT_EQ(database.Scalar("SELECT graph FROM graph_schema WHERE importer = 's2'"),
            R"({"Vertices":["user"],"Edges":[]})");
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM graph_schema WHERE timestamp IS NOT NULL"), "3");
  // Stored form: capitalised members, and <, > and & escaped.
  auto stored = database.Scalar("SELECT graph FROM graph_schema WHERE id = 2");
  // Only the Edges part is searched for, so the check does not depend on the order in which the
  // vertices are written.
  EXPECT_NE(
      stored.find(
          R"("Edges":[{"from_type":"device","relation_type":"runs","to_type":"\u003capp \u0026 co\u003e"}])"),
      std::string::npos)
      << stored;
}

TEST_F(SchemaStoreTest, EmptySchemaIsStoredAsTwoEmptyLists) {
  ASSERT_TRUE(store->SaveSchema(Context::Background(), "s1", model::SchemaGraph()).has_value());
  EXPECT_EQ(database.Scalar("SELECT graph FROM graph_schema"), R"({"Vertices":[],"Edges":[]})");
}

TEST_F(SchemaStoreTest, StoredSchemaLoadsInEitherKeyCase) {
  // The rows are inserted directly because SaveSchema writes only the capitalised keys. The
  // vertices are also listed in opposite orders, so the Equal below must ignore order as well as
  // key case.
  ASSERT_TRUE(database.Exec(
      R"(INSERT INTO graph_schema (importer, graph) VALUES ('lower', '{"vertices":["device","ip"],"edges":[{"from_type":"device","relation_type":"has_ip","to_type":"ip"}]}'),)"
      R"(('upper', '{"Vertices":["ip","device"],"Edges":[{"from_type":"device","relation_type":"has_ip","to_type":"ip"}]}'))"));
  auto lower = store->LoadSchema(Context::Background(), "lower");
  auto upper = store->LoadSchema(Context::Background(), "upper");
  ASSERT_TRUE(lower.has_value()) << lower.error().Message();
  ASSERT_TRUE(upper.has_value()) << upper.error().Message();
  EXPECT_TRUE(lower->Equal(*upper));
  EXPECT_TRUE(lower->HasRelation(model::RelationType{"device", "has_ip", "ip"}));
  EXPECT_EQ(lower->Assets().size(), 2u);
}

TEST_F(SchemaStoreTest, SchemaFailuresAreReported) {
  // The JSON stops inside the vertex list. Loading it must give an error, not an empty schema,
  // which would look like a source that never saved.
  ASSERT_TRUE(
      database.Exec("INSERT INTO graph_schema (importer, graph) VALUES ('broken', '{\"Vertices\":[')"));
  EXPECT_FALSE(store->LoadSchema(Context::Background(), "broken").has_value());

  ASSERT_TRUE(database.Exec("DROP TABLE graph_schema"));
  // The 26 bytes in the expected message are the length of the empty schema's stored text,
  // {"Vertices":[],"Edges":[]}. The load below is checked by its code, 1146, which must survive
  // the way up from the server.
  auto saved = store->SaveSchema(Context::Background(), "s1", model::SchemaGraph());
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().Message(),
            "Unable to save schema in DB: the schema of source s1 (26 bytes): Error 1146: Table '" + database.name() +
                ".graph_schema' doesn't exist");
  auto loaded = store->LoadSchema(Context::Background(), "s1");
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().Code(), 1146);
}

}  // namespace
}  // namespace lorvex::store::testing
