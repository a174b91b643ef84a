// A schema as large as a cloud inventory's data model, sent in one bulk.
#include <gtest/gtest.h>

#include "common/json_writer.h"
#include "common/strings.h"
#include "service_fixture.h"

namespace lorvex::server::testing {
namespace {

class SchemaSizeTest : public ServiceTest {};

// The names are long so that the schema passes 64 KB on text alone: 300 asset types of 40
// characters make 12,000, and 500 relations of 40 + 34 + 40 make 57,000, together 69,000 before
// any JSON punctuation.
TEST_F(SchemaSizeTest, BulkWithASchemaOverSixtyFourKilobytesIsAppliedWhole) {
  constexpr int kVertices = 300;
  constexpr int kEdges = 500;
  model::SchemaGraph sent;
  auto vertex = [](int i) { return Sprintf("cloud_inventory_resource_type_number_%03d", i); };
  for (int i = 0; i < kVertices; ++i) sent.AddAsset(vertex(i));
  // The number in the relation type keeps all 500 edges distinct even where endpoints repeat: i =
  // 0 and i = 300 both run from vertex 0 to vertex 1.
  for (int i = 0; i < kEdges; ++i) {
    sent.AddRelation(vertex(i % kVertices), Sprintf("relation_kind_of_the_inventory_%03d", i),
                     vertex((i * 7 + 1) % kVertices));
  }

  JsonWriter body;
  body.BeginObject().Key("updates").BeginObject().Key("asset_upserts").BeginArray();
  for (int i = 0; i < kVertices; ++i) {
    // One asset per type, so the shared key "k" is enough, and the relations below reach these
    // same assets by type and key.
    body.BeginObject().Key("type").String(vertex(i)).Key("key").String("k").EndObject();
  }
  body.EndArray().Key("relation_upserts").BeginArray();
  for (const auto& edge : sent.Relations()) {
    body.BeginObject().Key("type").String(edge.Type);
    body.Key("from").BeginObject().Key("type").String(edge.FromType).Key("key").String("k").EndObject();
    body.Key("to").BeginObject().Key("type").String(edge.ToType).Key("key").String("k").EndObject();
    body.EndObject();
  }
  body.EndArray().EndObject().Key("schema");
  // Writes the value of the "schema" key opened just before, so nothing may come between the two.
  sent.EncodeJSON(body);
  body.EndObject();

  AddImporter("inventory", "inventory-token");
  StartService();
  auto client = Client();
  auto posted = client.Post("/api/graph/update?token=inventory-token", body.Take(), "application/json");
  ASSERT_TRUE(posted);
  // A 200 does not say that the bulk is applied, hence the polling for 500 + 300 = 800 relations
  // below.
  ASSERT_EQ(posted->status, 200) << posted->body;

  // Every asset and relation of the bulk, plus the source asset and its observed relations.
  ASSERT_TRUE(Eventually([&] { return Count("relations") == kEdges + kVertices; }))
      << Count("relations") << " relations";
  EXPECT_EQ(Count("assets"), kVertices + 1);
  // 65535 bytes is the most a MariaDB TEXT column holds, and LENGTH counts bytes, not characters.
  EXPECT_GT(std::stoll(database_->Scalar("SELECT MAX(LENGTH(graph)) FROM graph_schema")), 65535)
      << "the stored schema must be larger than the old column allowed";

  auto read = client.Get("/api/schema?sources=inventory");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->status, 200);
  model::SchemaGraph merged;
  ASSERT_TRUE(merged.UnmarshalJSON(read->body));
  for (const auto& type : sent.Assets()) EXPECT_TRUE(merged.HasAsset(type)) << type;
  for (const auto& edge : sent.Relations()) EXPECT_TRUE(merged.HasRelation(edge)) << edge.Type;
  // With each sent edge found above, the exact total leaves room for just the 300 observed ones,
  // one per asset type.
  EXPECT_EQ(merged.Relations().size(), static_cast<size_t>(kEdges + kVertices)) << "observed edges added";
}

}  // namespace
}  // namespace lorvex::server::testing
