#include "model/json_forms.h"

namespace lorvex::model::jsonforms {

namespace {

void writeAssetKey(JsonWriter& writer, const AssetKey& key) {
  writer.BeginObject().Field("type", key.Type).Field("key", key.Key).EndObject();
}

Status readAssetKey(const json::Value& value, AssetKey& key) {
  if (auto status = json::ReadString(value, "type", key.Type); !status) return status;
  return json::ReadString(value, "key", key.Key);
}

}  // namespace

void WriteAsset(JsonWriter& writer, const Asset& asset) {
  writer.BeginObject().Field("type", asset.Type).Field("key", asset.Key).EndObject();
}

void WriteRelation(JsonWriter& writer, const Relation& relation) {
  writer.BeginObject().Field("type", relation.Type).Key("from");
  writeAssetKey(writer, relation.From);
  writer.Key("to");
  writeAssetKey(writer, relation.To);
  writer.EndObject();
}

void WriteRelationType(JsonWriter& writer, const RelationType& edge) {
  writer.BeginObject()
      .Field("from_type", edge.FromType)
      .Field("relation_type", edge.Type)
      .Field("to_type", edge.ToType)
      .EndObject();
}

Status ReadAsset(const json::Value& value, Asset& asset) {
  if (auto status = json::ReadString(value, "type", asset.Type); !status) return status;
  return json::ReadString(value, "key", asset.Key);
}

Status ReadRelation(const json::Value& value, Relation& relation) {
  if (auto status = json::ReadString(value, "type", relation.Type); !status) return status;
  auto from = json::ReadMember(value, "from", [&](const json::Value& end) { return readAssetKey(end, relation.From); });
  if (!from) return from;
  return json::ReadMember(value, "to", [&](const json::Value& end) { return readAssetKey(end, relation.To); });
}

Status ReadRelationType(const json::Value& value, RelationType& edge) {
  if (auto status = json::ReadString(value, "from_type", edge.FromType); !status) return status;
  if (auto status = json::ReadString(value, "relation_type", edge.Type); !status) return status;
  return json::ReadString(value, "to_type", edge.ToType);
}

}  // namespace lorvex::model::jsonforms
