/*
 * Builds, merges, compares and converts to and from JSON a schema made of four sets: vertices,
 * edges, and the properties declared for assets and for relations. Writing goes through one
 * JsonWriter: the sets are written by the shared jsonforms helpers, the declarations by the local
 * ones here. Reading runs the other way, from a parsed value through a reader per element, and
 * checks each declaration before keeping it. MarshalJSON and UnmarshalJSON wrap EncodeJSON and
 * DecodeJSON, which also serve a schema nested in a larger document.
 */
#include "model/schema.h"

#include "model/json_forms.h"

namespace lorvex::model {

// Returns the name it was given, whether or not the set already held it, so a caller can pass the
// result straight on to AddRelation.
AssetType SchemaGraph::AddAsset(std::string type) {
  vertices_.Add(type);
  return type;
}

// Touches the edges only: the two end types are not added as vertices, so a caller that wants them
// listed by Assets() calls AddAsset for each.
RelationType SchemaGraph::AddRelation(AssetType from, std::string type, AssetType to) {
  RelationType edge{std::move(from), std::move(type), std::move(to)};
  edges_.Add(edge);
  return edge;
}

void SchemaGraph::Merge(const SchemaGraph& other) {
  vertices_.Merge(other.vertices_);
  edges_.Merge(other.edges_);
  assetProperties_.Merge(other.assetProperties_);
  relationProperties_.Merge(other.relationProperties_);
}

bool SchemaGraph::Equal(const SchemaGraph& other) const {
  return vertices_.Equal(other.vertices_) && edges_.Equal(other.edges_) &&
         assetProperties_.Equal(other.assetProperties_) && relationProperties_.Equal(other.relationProperties_);
}

namespace {

void writeVertex(JsonWriter& writer, const AssetType& type) { writer.String(type); }

// A null element succeeds and leaves `type` as the caller passed it; a value that is neither null
// nor a string fails with the JSON error.
Status readVertex(const json::Value& value, AssetType& type) {
  if (value.IsNull()) return {};
  auto text = value.GetString();
  if (!text) return Fail(text.error());
  type.assign(*text);
  return {};
}

// The order matters: readDeclaration picks its results by position, found[0] for the name,
// found[1] for the kind and found[2] for the description. A new key needs a larger `found` as
// well.
constexpr std::string_view kDeclarationKeys[] = {"name", "kind", "description"};

// Writes `key` with each type's declarations, nothing when there are none.
void writeDeclarations(JsonWriter& writer, std::string_view key, const DeclaredPropertySets& sets) {
  // Without declarations not even the key is written, so such a schema encodes to its vertices and
  // edges alone.
  auto all = sets.All();
  if (all.empty()) return;
  writer.Key(key).BeginObject();
  for (const auto& [type, list] : all) {
    writer.Key(type).BeginArray();
    for (const auto& property : list) {
      writer.BeginObject().Field("name", property.Name).Field("kind", KindName(property.Kind));
      // An empty description is left out, giving {"name":"os","kind":"string"} rather than a
      // member with empty text.
      if (!property.Description.empty()) writer.Field("description", property.Description);
      writer.EndObject();
    }
    writer.EndArray();
  }
  writer.EndObject();
}

// Checks one declaration step by step: its shape, the form of the name, reserved names, the kind,
// then duplicates within the same type. `sets` changes only after the last check, so a refused
// declaration adds nothing. `owner` ("asset" or "relation") serves the messages alone, as in
// "Invalid declared properties of asset type host: ...".
Status readDeclaration(const json::Value& value, std::string_view owner, const std::string& type,
                       DeclaredPropertySets& sets) {
  const std::string where = "Invalid declared properties of " + std::string(owner) + " type " + type + ": ";
  std::optional<json::Value> found[3];
  std::string name, kind;
  DeclaredProperty property;
  // Gathers the steps that can fail on the JSON itself, so that one place below adds the type to
  // the message and marks the error as InvalidRequest.
  auto read = [&]() -> Status {
    RETURN_IF_ERROR(json::FindMembers(value, kDeclarationKeys, found));
    RETURN_IF_ERROR(json::AssignString(found[0], kDeclarationKeys[0], name));
    RETURN_IF_ERROR(json::AssignString(found[1], kDeclarationKeys[1], kind));
    return json::AssignString(found[2], kDeclarationKeys[2], property.Description);
  };
  if (auto status = read(); !status) return Fail(Prefix(where, status.error()).As(ErrorKind::InvalidRequest));
  const std::string quoted = "property " + JsonQuote(name) + ": ";
  if (!IsPropertyName(name)) {
    return Fail(ErrorKind::InvalidRequest,
                where + quoted + "a name is 1 to 64 letters, digits or _, not starting with a digit");
  }
  if (IsReservedPropertyName(name)) return Fail(ErrorKind::InvalidRequest, where + quoted + "the name is reserved");
  auto parsed = ParsePropertyKind(kind);
  if (!parsed) {
    return Fail(ErrorKind::InvalidRequest,
                where + quoted + "the kind " + JsonQuote(kind) + " is not one of boolean, integer, float, string, list");
  }
  for (const auto& earlier : sets.Of(type)) {
    if (earlier.Name == name) return Fail(ErrorKind::InvalidRequest, where + quoted + "it is declared twice");
  }
  // The name is moved only here because the checks and the duplicate search above still compare
  // it.
  property.Name = std::move(name);
  property.Kind = *parsed;
  sets.Declare(type, std::move(property));
  return {};
}

// Reads {"type":[declaration, ...], ...} under `key`; missing or null reads nothing.
Status readDeclarations(const json::Value& object, std::string_view key, std::string_view owner,
                        DeclaredPropertySets& sets) {
  return json::ReadMember(object, key, [&](const json::Value& types) -> Status {
    if (types.kind() != json::Kind::Object) return Fail(types.TypeError(json::Kind::Object, key));
    return types.ForEachMember([&](std::string_view type, const json::Value& list) -> Status {
      // A null list counts as no declarations: {"host":null} passes and adds nothing for host.
      if (list.IsNull()) return {};
      if (list.kind() != json::Kind::Array) return Fail(list.TypeError(json::Kind::Array, type));
      // readDeclaration takes a std::string, so the key is copied once per type instead of once
      // per element.
      const std::string typeName(type);
      return list.ForEachElement([&](const json::Value& element) -> Status {
        return readDeclaration(element, owner, typeName, sets);
      });
    });
  });
}

}  // namespace

void SchemaGraph::EncodeJSON(JsonWriter& writer) const {
  // The text already in the writer is added because this may be one value inside a larger
  // document. Declarations are not counted, so the buffer may still grow while they are written.
  writer.Reserve(writer.Text().size() + jsonforms::EncodedSize(vertices_) + jsonforms::EncodedSize(edges_));
  writer.BeginObject();
  jsonforms::WriteSet(writer, "vertices", vertices_, writeVertex);
  jsonforms::WriteSet(writer, "edges", edges_, jsonforms::WriteRelationType);
  writeDeclarations(writer, "asset_properties", assetProperties_);
  writeDeclarations(writer, "relation_properties", relationProperties_);
  writer.EndObject();
}

Result<std::string> SchemaGraph::MarshalJSON() const {
  return jsonforms::Marshal([&](JsonWriter& writer) { EncodeJSON(writer); });
}

// Differs from EncodeJSON in the capital letters of "Vertices" and "Edges"; a member added to one
// form has to be added to the other by hand.
Result<std::string> SchemaGraph::MarshalStoredJSON() const {
  return jsonforms::Marshal([&](JsonWriter& writer) {
    writer.BeginObject();
    jsonforms::WriteSet(writer, "Vertices", vertices_, writeVertex);
    jsonforms::WriteSet(writer, "Edges", edges_, jsonforms::WriteRelationType);
    writeDeclarations(writer, "asset_properties", assetProperties_);
    writeDeclarations(writer, "relation_properties", relationProperties_);
    writer.EndObject();
  });
}

// Reads everything into locals first, since any of the four parts may fail, and a failure in the
// last must not leave new vertices beside old declarations.
Status SchemaGraph::DecodeJSON(const json::Value& value) {
  ConcurrentSet<AssetType> vertices;
  ConcurrentSet<RelationType> edges;
  // Keys match without regard to case, so the stored "Vertices"/"Edges" read the same way.
  if (auto status = jsonforms::ReadSet(value, "vertices", vertices, readVertex); !status) return status;
  if (auto status = jsonforms::ReadSet(value, "edges", edges, jsonforms::ReadRelationType); !status) return status;
  DeclaredPropertySets assetProperties, relationProperties;
  RETURN_IF_ERROR(readDeclarations(value, "asset_properties", "asset", assetProperties));
  RETURN_IF_ERROR(readDeclarations(value, "relation_properties", "relation", relationProperties));
  // From here on nothing returns an error. The assignments replace the former content instead of
  // merging with it.
  vertices_ = std::move(vertices);
  edges_ = std::move(edges);
  assetProperties_ = std::move(assetProperties);
  relationProperties_ = std::move(relationProperties);
  return {};
}

Status SchemaGraph::UnmarshalJSON(std::string_view json) {
  return jsonforms::Unmarshal(json, [&](const json::Value& root) { return DecodeJSON(root); });
}

}  // namespace lorvex::model
