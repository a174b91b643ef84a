#include "model/graph.h"

#include "model/json_forms.h"

namespace lorvex::model {

AssetKey Graph::AddAsset(AssetType type, std::string key) {
  AssetKey added{type, key};
  assets_.Add(Asset{std::move(type), std::move(key)});
  return added;
}

Relation Graph::AddRelation(AssetKey from, RelationKeyType type, AssetKey to) {
  Relation relation{std::move(type), std::move(from), std::move(to)};
  relations_.Add(relation);
  return relation;
}

void Graph::Merge(const Graph& other) {
  assets_.Merge(other.assets_);
  relations_.Merge(other.relations_);
}

Graph Graph::Copy() const { return Graph(*this); }

bool Graph::Equal(const Graph& other) const {
  return assets_.Equal(other.assets_) && relations_.Equal(other.relations_);
}

SchemaGraph Graph::ExtractSchema() const {
  SchemaGraph schema;
  for (const Asset& asset : assets_.List()) schema.AddAsset(asset.Type);
  // Only the graph's own assets give vertices; the types at relation ends need not be among them.
  for (const Relation& relation : relations_.List()) {
    schema.AddRelation(relation.From.Type, relation.Type, relation.To.Type);
  }
  return schema;
}

void Graph::EncodeJSON(JsonWriter& writer) const {
  writer.Reserve(writer.Text().size() + jsonforms::EncodedSize(assets_) + jsonforms::EncodedSize(relations_));
  writer.BeginObject();
  jsonforms::WriteSet(writer, "assets", assets_, jsonforms::WriteAsset);
  jsonforms::WriteSet(writer, "relations", relations_, jsonforms::WriteRelation);
  writer.EndObject();
}

Result<std::string> Graph::MarshalJSON() const {
  return jsonforms::Marshal([&](JsonWriter& writer) { EncodeJSON(writer); });
}

Status Graph::DecodeJSON(const json::Value& value) {
  ConcurrentSet<Asset> assets;
  ConcurrentSet<Relation> relations;
  if (auto status = jsonforms::ReadSet(value, "assets", assets, jsonforms::ReadAsset); !status) return status;
  if (auto status = jsonforms::ReadSet(value, "relations", relations, jsonforms::ReadRelation); !status) {
    return status;
  }
  assets_ = std::move(assets);
  relations_ = std::move(relations);
  return {};
}

Status Graph::UnmarshalJSON(std::string_view json) {
  return jsonforms::Unmarshal(json, [&](const json::Value& root) { return DecodeJSON(root); });
}

}  // namespace lorvex::model
