/*
 * Holds assets and relations as sets, with optional records of properties and seen times in maps
 * beside them. Records are stored apart from membership: encoding walks the sets and looks up each
 * entry's record, so a record whose asset or relation is not in its set is never written. Decoding
 * reads the two sets alone and drops the records held before.
 */
#include "model/graph.h"

#include <utility>

#include "model/json_forms.h"

namespace lorvex::model {

AssetKey Graph::AddAsset(AssetType type, std::string key) {
  // Built from copies first, because the next line moves both arguments away.
  AssetKey added{type, key};
  assets_.Add(Asset{std::move(type), std::move(key)});
  return added;
}

// Adds the relation alone: its ends are not added to the assets, so a caller that wants them there
// adds them itself.
Relation Graph::AddRelation(AssetKey from, RelationKeyType type, AssetKey to) {
  Relation relation{std::move(type), std::move(from), std::move(to)};
  relations_.Add(relation);
  return relation;
}

void Graph::Merge(const Graph& other) {
  assets_.Merge(other.assets_);
  relations_.Merge(other.relations_);
  // Where both graphs have a record for the same key, the other graph's replaces this one's whole;
  // properties and seen times are not combined.
  for (const auto& [key, record] : other.assetRecords_) assetRecords_.insert_or_assign(key, record);
  for (const auto& [key, record] : other.relationRecords_) relationRecords_.insert_or_assign(key, record);
}

// The pointer leads into the map. It survives later inserts, as unordered_map does not move its
// elements, but not a decode, which clears the map; setting the same asset's record again changes
// what it points to.
const SeenRecord* Graph::AssetRecord(const AssetKey& asset) const {
  auto it = assetRecords_.find(asset);
  return it == assetRecords_.end() ? nullptr : &it->second;
}

const SeenRecord* Graph::RelationRecord(const Relation& relation) const {
  auto it = relationRecords_.find(relation);
  return it == relationRecords_.end() ? nullptr : &it->second;
}

Graph Graph::Copy() const { return Graph(*this); }

// Records count too: graphs with the same assets and relations differ when only one has a record
// for an entry.
bool Graph::Equal(const Graph& other) const {
  return assets_.Equal(other.assets_) && relations_.Equal(other.relations_) &&
         assetRecords_ == other.assetRecords_ && relationRecords_ == other.relationRecords_;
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

namespace {

// The properties and first and last seen after the fields of an asset or relation that has a
// record (null for a time not known); nothing for one without.
void WriteRecord(JsonWriter& writer, const SeenRecord* record) {
  if (!record) return;
  // Written raw because it is JSON text already; as a string it would be quoted and escaped.
  writer.Key("properties").Raw(PropertiesJSON(record->Values));
  for (auto [key, time] :
       {std::pair{"first_seen", &record->FirstSeen}, std::pair{"last_seen", &record->LastSeen}}) {
    writer.Key(key);
    if (!time->empty()) {
      writer.String(*time);
    } else {
      writer.Null();
    }
  }
}

void WriteAssetKey(JsonWriter& writer, const AssetKey& key) {
  writer.BeginObject().Field("type", key.Type).Field("key", key.Key).EndObject();
}

}  // namespace

void Graph::EncodeJSON(JsonWriter& writer) const {
  // Counts the text already written, since the graph may be one value within a larger document.
  // The estimate is made from the sets alone, so records can still make the buffer grow.
  writer.Reserve(writer.Text().size() + jsonforms::EncodedSize(assets_) + jsonforms::EncodedSize(relations_));
  writer.BeginObject();
  jsonforms::WriteSet(writer, "assets", assets_, [&](JsonWriter& out, const Asset& asset) {
    out.BeginObject().Field("type", asset.Type).Field("key", asset.Key);
    WriteRecord(out, AssetRecord(KeyOf(asset)));
    out.EndObject();
  });
  jsonforms::WriteSet(writer, "relations", relations_, [&](JsonWriter& out, const Relation& relation) {
    out.BeginObject().Field("type", relation.Type).Key("from");
    WriteAssetKey(out, relation.From);
    out.Key("to");
    WriteAssetKey(out, relation.To);
    WriteRecord(out, RelationRecord(relation));
    out.EndObject();
  });
  writer.EndObject();
}

Result<std::string> Graph::MarshalJSON() const {
  return jsonforms::Marshal([&](JsonWriter& writer) { EncodeJSON(writer); });
}

Status Graph::DecodeJSON(const json::Value& value) {
  // Both sets are read into locals and moved in only after the second read succeeded; a bad
  // "relations" therefore cannot leave new assets beside old relations.
  ConcurrentSet<Asset> assets;
  ConcurrentSet<Relation> relations;
  if (auto status = jsonforms::ReadSet(value, "assets", assets, jsonforms::ReadAsset); !status) return status;
  if (auto status = jsonforms::ReadSet(value, "relations", relations, jsonforms::ReadRelation); !status) {
    return status;
  }
  assets_ = std::move(assets);
  relations_ = std::move(relations);
  // Records of the old content would otherwise show up on new entries that have the same key.
  assetRecords_.clear();
  relationRecords_.clear();
  return {};
}

Status Graph::UnmarshalJSON(std::string_view json) {
  return jsonforms::Unmarshal(json, [&](const json::Value& root) { return DecodeJSON(root); });
}

}  // namespace lorvex::model
