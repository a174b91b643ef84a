#include "model/schema.h"

#include "model/json_forms.h"

namespace lorvex::model {

AssetType SchemaGraph::AddAsset(std::string type) {
  vertices_.Add(type);
  return type;
}

RelationType SchemaGraph::AddRelation(AssetType from, std::string type, AssetType to) {
  RelationType edge{std::move(from), std::move(type), std::move(to)};
  edges_.Add(edge);
  return edge;
}

void SchemaGraph::Merge(const SchemaGraph& other) {
  vertices_.Merge(other.vertices_);
  edges_.Merge(other.edges_);
}

bool SchemaGraph::Equal(const SchemaGraph& other) const {
  return vertices_.Equal(other.vertices_) && edges_.Equal(other.edges_);
}

namespace {

void writeVertex(JsonWriter& writer, const AssetType& type) { writer.String(type); }

Status readVertex(const json::Value& value, AssetType& type) {
  if (value.IsNull()) return {};
  auto text = value.GetString();
  if (!text) return Fail(text.error());
  type.assign(*text);
  return {};
}

}  // namespace

void SchemaGraph::EncodeJSON(JsonWriter& writer) const {
  writer.Reserve(writer.Text().size() + jsonforms::EncodedSize(vertices_) + jsonforms::EncodedSize(edges_));
  writer.BeginObject();
  jsonforms::WriteSet(writer, "vertices", vertices_, writeVertex);
  jsonforms::WriteSet(writer, "edges", edges_, jsonforms::WriteRelationType);
  writer.EndObject();
}

Result<std::string> SchemaGraph::MarshalJSON() const {
  return jsonforms::Marshal([&](JsonWriter& writer) { EncodeJSON(writer); });
}

Result<std::string> SchemaGraph::MarshalStoredJSON() const {
  return jsonforms::Marshal([&](JsonWriter& writer) {
    writer.BeginObject();
    jsonforms::WriteSet(writer, "Vertices", vertices_, writeVertex);
    jsonforms::WriteSet(writer, "Edges", edges_, jsonforms::WriteRelationType);
    writer.EndObject();
  });
}

Status SchemaGraph::DecodeJSON(const json::Value& value) {
  ConcurrentSet<AssetType> vertices;
  ConcurrentSet<RelationType> edges;
  // Keys match without regard to case, so the stored "Vertices"/"Edges" read the same way.
  if (auto status = jsonforms::ReadSet(value, "vertices", vertices, readVertex); !status) return status;
  if (auto status = jsonforms::ReadSet(value, "edges", edges, jsonforms::ReadRelationType); !status) return status;
  vertices_ = std::move(vertices);
  edges_ = std::move(edges);
  return {};
}

Status SchemaGraph::UnmarshalJSON(std::string_view json) {
  return jsonforms::Unmarshal(json, [&](const json::Value& root) { return DecodeJSON(root); });
}

}  // namespace lorvex::model
