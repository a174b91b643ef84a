/*
 * Checks a graph of asset types and the relation types between them, together with the properties
 * declared for either. The graph behaves as sets: adding a value twice or in another order makes
 * no difference, and Merge forms a union. It is written in two JSON forms that differ in the case
 * of their top-level list keys, and one decoder reads both. Decoding replaces the whole content on
 * success and leaves it untouched on failure. Listings of assets and edges with more than one
 * entry go through Sorted or Texts, so these tests do not depend on their order.
 */
#include "model/schema.h"

#include <gtest/gtest.h>

#include "test_helpers.h"

namespace lorvex::model {
namespace {

using testing::Sorted;
using testing::Texts;
using Strings = std::vector<std::string>;

// The two ends of a relation are not registered as assets. A caller that wants "user" and "laptop"
// among the vertices has to add them itself.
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

// Both graphs hold "device" and the "uses" edge, so a merge that appended lists would show them
// twice. The merged-in graph must come out unchanged.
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

// The second graph gets the same content in another order, which must not matter. The third has
// the same vertices but lacks one edge.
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
  // Asked from the smaller side as well: all it holds is also in the first graph, so a comparison
  // that only looked for its own entries would wrongly say equal.
  EXPECT_FALSE(otherEdges.Equal(first));
}

TEST(SchemaGraphTest, EncodesBothForms) {
  SchemaGraph empty;
  // Empty lists are written as [] and not null, and without declarations the two property keys are
  // left out altogether.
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
  // Nulls count as empty and repeats collapse. Keys match whatever their case, so FROM_TYPE fills
  // the first part of an edge; absent parts stay empty and the unknown key x is ignored. The two
  // partial edges therefore print as "a" with two blanks after it and as " r b", which sorts first
  // because a blank comes before a letter.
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
    // The old content is there to prove replacement: if decoding merely added to the graph, "old"
    // would turn up in the results, even for the null document.
    schema.AddAsset("old");
    schema.AddRelation("old", "r", "old");
    auto status = schema.UnmarshalJSON(c.json);
    ASSERT_TRUE(status.has_value()) << c.name << ": " << status.error().Message();
    EXPECT_EQ(Sorted(schema.Assets()), c.vertices) << c.name;
    EXPECT_EQ(Texts(schema.Relations()), c.edges) << c.name;
  }
}

TEST(SchemaGraphTest, FailedDecodingKeepsTheOldContent) {
  // One case has a valid vertex list ahead of a malformed edge. A decoder that stored vertices as
  // it went would leave "a" behind, so nothing may be taken over until the whole document has been
  // read.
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
  // This name is escaped on writing, so reading back also shows that the escape is undone.
  schema.AddAsset("a<b");
  schema.AddRelation("device", "uses", "software");
  SchemaGraph fromStored, fromExchange;
  ASSERT_TRUE(fromStored.UnmarshalJSON(schema.MarshalStoredJSON().value()));
  ASSERT_TRUE(fromExchange.UnmarshalJSON(schema.MarshalJSON().value()));
  EXPECT_TRUE(fromStored.Equal(schema));
  EXPECT_TRUE(fromExchange.Equal(schema));
}

// Renders declarations as name:kind, with a description in brackets if there is one, such as
// "cores:integer;os:string(OS name);". It keeps the order it is given, so the expected strings
// also check how the graph sorts its declarations.
std::string declared(const std::vector<DeclaredProperty>& list) {
  std::string out;
  for (const auto& property : list) {
    out += property.Name + ":" + std::string(KindName(property.Kind));
    if (!property.Description.empty()) out += "(" + property.Description + ")";
    out += ";";
  }
  return out;
}

TEST(SchemaGraphTest, DeclaredPropertiesReadBackInBothForms) {
  // Covers the loose spots of the format: "os" is sent before "cores" but listed after it, a null
  // description means none, and a null list declares nothing. Neither "vuln" nor "runs" has to
  // exist as a vertex or an edge.
  const char* text =
      R"({"vertices":["host"],"edges":[],"asset_properties":{"host":[{"name":"os","kind":"string","description":"OS name"},)"
      R"({"name":"cores","kind":"integer"}],"vuln":[{"name":"score","kind":"float","description":null}],"none":null},)"
      R"("relation_properties":{"runs":[{"name":"ports","kind":"list"},{"name":"up","kind":"boolean"}]}})";
  SchemaGraph schema;
  auto status = schema.UnmarshalJSON(text);
  ASSERT_TRUE(status) << status.error().Message();
  EXPECT_EQ(declared(schema.DeclaredAssetProperties("host")), "cores:integer;os:string(OS name);");
  EXPECT_EQ(declared(schema.DeclaredAssetProperties("vuln")), "score:float;");
  EXPECT_EQ(declared(schema.DeclaredAssetProperties("none")), "");
  EXPECT_EQ(declared(schema.DeclaredRelationProperties("runs")), "ports:list;up:boolean;");
  // Asset and relation types have separate declarations, so "host" has none when asked for as a
  // relation.
  EXPECT_EQ(declared(schema.DeclaredRelationProperties("host")), "");
  // Only "host" and "vuln" count, since the null list for "none" leaves no entry.
  EXPECT_EQ(schema.AllDeclaredAssetProperties().size(), 2u);
  EXPECT_EQ(schema.MarshalJSON().value(),
            R"({"vertices":["host"],"edges":[],"asset_properties":{"host":[{"name":"cores","kind":"integer"},)"
            R"({"name":"os","kind":"string","description":"OS name"}],"vuln":[{"name":"score","kind":"float"}]},)"
            R"("relation_properties":{"runs":[{"name":"ports","kind":"list"},{"name":"up","kind":"boolean"}]}})");
  for (const auto& form : {schema.MarshalJSON().value(), schema.MarshalStoredJSON().value()}) {
    SchemaGraph back;
    ASSERT_TRUE(back.UnmarshalJSON(form)) << form;
    EXPECT_TRUE(back.Equal(schema)) << form;
    EXPECT_EQ(declared(back.DeclaredAssetProperties("host")), "cores:integer;os:string(OS name);") << form;
  }
}

TEST(SchemaGraphTest, DeclarationsCountInEqualAndMerge) {
  SchemaGraph first, second;
  for (SchemaGraph* schema : {&first, &second}) {
    schema->AddAsset("host");
    schema->DeclareAssetProperty("host", {"os", PropertyKind::String, ""});
  }
  EXPECT_TRUE(first.Equal(second));
  // Declaring the same name and kind again updates the description instead of adding a second
  // entry.
  second.DeclareAssetProperty("host", {"os", PropertyKind::String, "OS name"});
  EXPECT_FALSE(first.Equal(second)) << "a changed description is a changed schema";
  // The copy is taken before any merge, so it still has "os" without a description, which the
  // later merges rely on.
  SchemaGraph third = first;
  third.DeclareRelationProperty("runs", {"port", PropertyKind::Integer, ""});
  EXPECT_FALSE(first.Equal(third));
  EXPECT_FALSE(third.Equal(first));

  // Merged: the same name and kind once, with a description when either has one; another kind
  // of the same name beside it.
  SchemaGraph other;
  other.DeclareAssetProperty("host", {"os", PropertyKind::Integer, ""});
  other.DeclareAssetProperty("host", {"arch", PropertyKind::String, ""});
  first.Merge(second);
  first.Merge(other);
  first.Merge(third);
  // The last merge brought "os" as a string with an empty description, yet the one from the second
  // graph is still there. The integer "os" stays as a separate entry ahead of the string one.
  EXPECT_EQ(declared(first.DeclaredAssetProperties("host")), "arch:string;os:integer;os:string(OS name);");
  EXPECT_EQ(declared(first.DeclaredRelationProperties("runs")), "port:integer;");
  // An empty description does not replace one.
  second.Merge(third);
  EXPECT_EQ(declared(second.DeclaredAssetProperties("host")), "os:string(OS name);");
}

TEST(SchemaGraphTest, RefusedDeclarations) {
  struct Case {
    const char* name;
    const char* json;
    std::string message;
  };
  // The first six cases pin the full message, which names the type, the property and the reason. A
  // missing name or kind is treated as empty text and fails the ordinary check for it. Within one
  // decoded list a name may appear once, even if the kinds differ. The last three have the wrong
  // JSON shape.
  const Case cases[] = {
      {"bad name", R"({"asset_properties":{"host":[{"name":"1os","kind":"string"}]}})",
       R"(Invalid declared properties of asset type host: property "1os": a name is 1 to 64 letters, digits or _, not starting with a digit)"},
      {"missing name", R"({"asset_properties":{"host":[{"kind":"string"}]}})",
       R"(Invalid declared properties of asset type host: property "": a name is 1 to 64 letters, digits or _, not starting with a digit)"},
      {"reserved name", R"({"relation_properties":{"runs":[{"name":"to_id","kind":"integer"}]}})",
       R"(Invalid declared properties of relation type runs: property "to_id": the name is reserved)"},
      {"bad kind", R"({"asset_properties":{"host":[{"name":"os","kind":"text"}]}})",
       R"(Invalid declared properties of asset type host: property "os": the kind "text" is not one of boolean, integer, float, string, list)"},
      {"missing kind", R"({"asset_properties":{"host":[{"name":"os"}]}})",
       R"(Invalid declared properties of asset type host: property "os": the kind "" is not one of boolean, integer, float, string, list)"},
      {"declared twice", R"({"asset_properties":{"host":[{"name":"os","kind":"string"},{"name":"os","kind":"integer"}]}})",
       R"(Invalid declared properties of asset type host: property "os": it is declared twice)"},
      {"kind not a string", R"({"asset_properties":{"host":[{"name":"os","kind":4}]}})", ""},
      {"not a list", R"({"asset_properties":{"host":{"name":"os"}}})", ""},
      {"not an object", R"({"relation_properties":["runs"]})", ""},
  };
  for (const auto& c : cases) {
    SchemaGraph schema;
    schema.AddAsset("old");
    auto status = schema.UnmarshalJSON(c.json);
    ASSERT_FALSE(status) << c.name;
    // An empty message marks a case where only the failure matters, so neither the wording nor the
    // kind is pinned.
    if (!c.message.empty()) {
      EXPECT_EQ(status.error().Message(), c.message) << c.name;
      EXPECT_EQ(status.error().Kind(), ErrorKind::InvalidRequest) << c.name;
    }
    // A refused declaration rejects the whole document, so the earlier content survives here too.
    EXPECT_EQ(schema.Assets(), (Strings{"old"})) << c.name;
  }
}

}  // namespace
}  // namespace lorvex::model
