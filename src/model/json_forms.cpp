/*
 * Converts assets, relations and relation types between their structs and JSON objects. The
 * writers append to a JsonWriter given by the caller; the readers look up the wanted members in
 * one FindMembers call, then assign them field by field, stopping at the first error. An upsert
 * reader also hands back the "properties" member undecoded, so the property rules are left to its
 * caller.
 */
#include "model/json_forms.h"

namespace lorvex::model::jsonforms {

namespace {

// The position of a name here is its index in the `found` arrays of the readers, so a reordering
// must be made in both. "type" and "key" must stay first, because readTypeAndKey takes just the
// first two.
constexpr std::string_view kAssetKeys[] = {"type", "key", "properties"};
constexpr std::string_view kRelationKeys[] = {"type", "from", "to", "properties"};
constexpr std::string_view kRelationTypeKeys[] = {"from_type", "relation_type", "to_type"};

void writeAssetKey(JsonWriter& writer, const AssetKey& key) {
  writer.BeginObject().Field("type", key.Type).Field("key", key.Key).EndObject();
}

// Reads an object with "type" and "key", as assets and the ends of relations are written.
Status readTypeAndKey(const json::Value& value, std::string& type, std::string& key) {
  std::optional<json::Value> found[2];
  if (auto status = json::FindMembers(value, std::span(kAssetKeys).first(2), found); !status) return status;
  if (auto status = json::AssignString(found[0], kAssetKeys[0], type); !status) return status;
  return json::AssignString(found[1], kAssetKeys[1], key);
}

}  // namespace

// Without spaces the fixed text of this form is 20 bytes, within the 24 that EncodedSize adds for
// an asset; a longer form needs a larger constant there.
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

Status ReadAsset(const json::Value& value, Asset& asset) { return readTypeAndKey(value, asset.Type, asset.Key); }

Status ReadAssetUpsert(const json::Value& value, Asset& asset, std::optional<json::Value>& properties) {
  std::optional<json::Value> found[3];
  RETURN_IF_ERROR(json::FindMembers(value, kAssetKeys, found));
  RETURN_IF_ERROR(json::AssignString(found[0], kAssetKeys[0], asset.Type));
  RETURN_IF_ERROR(json::AssignString(found[1], kAssetKeys[1], asset.Key));
  properties = found[2];
  return {};
}

Status ReadRelationUpsert(const json::Value& value, Relation& relation, std::optional<json::Value>& properties) {
  std::optional<json::Value> found[4];
  RETURN_IF_ERROR(json::FindMembers(value, kRelationKeys, found));
  RETURN_IF_ERROR(json::AssignString(found[0], kRelationKeys[0], relation.Type));
  // An end that was not found is no error here: relation.From keeps what the caller passed in, so
  // a caller that needs both ends has to check them.
  if (found[1]) RETURN_IF_ERROR(readTypeAndKey(*found[1], relation.From.Type, relation.From.Key));
  if (found[2]) RETURN_IF_ERROR(readTypeAndKey(*found[2], relation.To.Type, relation.To.Key));
  properties = found[3];
  return {};
}

// Goes through the upsert reader and drops what it found under "properties".
Status ReadRelation(const json::Value& value, Relation& relation) {
  std::optional<json::Value> properties;
  return ReadRelationUpsert(value, relation, properties);
}

Status ReadRelationType(const json::Value& value, RelationType& edge) {
  std::optional<json::Value> found[3];
  if (auto status = json::FindMembers(value, kRelationTypeKeys, found); !status) return status;
  if (auto status = json::AssignString(found[0], kRelationTypeKeys[0], edge.FromType); !status) return status;
  // The member is called "relation_type" while the field is Type, unlike the two ends, whose names
  // match.
  if (auto status = json::AssignString(found[1], kRelationTypeKeys[1], edge.Type); !status) return status;
  return json::AssignString(found[2], kRelationTypeKeys[2], edge.ToType);
}

}  // namespace lorvex::model::jsonforms
