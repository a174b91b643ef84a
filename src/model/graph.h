// The in-memory graph: a set of assets and a set of relations.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "common/set.h"
#include "model/asset.h"
#include "model/property.h"
#include "model/schema.h"

namespace lorvex::model {

// What a source stored with an asset (its claim) or a relation: its own properties and when it
// first and last sent it, as "2026-12-21T03:08:43.713Z".
struct SeenRecord {
  Properties Values;
  std::string FirstSeen;
  std::string LastSeen;
  bool operator==(const SeenRecord&) const = default;
};

class Graph {
 public:
  Graph() = default;

  AssetKey AddAsset(AssetType type, std::string key);
  Relation AddRelation(AssetKey from, RelationKeyType type, AssetKey to);
  std::vector<Asset> Assets() const { return assets_.List(); }
  std::vector<Relation> Relations() const { return relations_.List(); }
  bool HasAsset(const Asset& asset) const { return assets_.Contains(asset); }
  bool HasRelation(const Relation& relation) const { return relations_.Contains(relation); }
  // Not safe beside other calls on the same graph, unlike the sets.
  void SetAssetRecord(const AssetKey& asset, SeenRecord record) {
    assetRecords_.insert_or_assign(asset, std::move(record));
  }
  void SetRelationRecord(const Relation& relation, SeenRecord record) {
    relationRecords_.insert_or_assign(relation, std::move(record));
  }
  // nullptr when none was set.
  const SeenRecord* AssetRecord(const AssetKey& asset) const;
  const SeenRecord* RelationRecord(const Relation& relation) const;
  void Merge(const Graph& other);
  Graph Copy() const;
  bool Equal(const Graph& other) const;
  SchemaGraph ExtractSchema() const;

  Result<std::string> MarshalJSON() const;
  // Replaces the content; on failure the content is unchanged.
  Status UnmarshalJSON(std::string_view json);
  // The same on a value of a larger document, and writing as one value of a larger document.
  Status DecodeJSON(const json::Value& value);
  void EncodeJSON(JsonWriter& writer) const;

 private:
  ConcurrentSet<Asset> assets_;
  ConcurrentSet<Relation> relations_;
  std::unordered_map<AssetKey, SeenRecord> assetRecords_;
  std::unordered_map<Relation, SeenRecord> relationRecords_;
};

inline Graph NewGraph() { return Graph(); }

}  // namespace lorvex::model
