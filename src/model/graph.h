// The in-memory graph: a set of assets and a set of relations.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/set.h"
#include "model/asset.h"
#include "model/schema.h"

namespace lorvex::model {

class Graph {
 public:
  Graph() = default;

  AssetKey AddAsset(AssetType type, std::string key);
  Relation AddRelation(AssetKey from, RelationKeyType type, AssetKey to);
  std::vector<Asset> Assets() const { return assets_.List(); }
  std::vector<Relation> Relations() const { return relations_.List(); }
  bool HasAsset(const Asset& asset) const { return assets_.Contains(asset); }
  bool HasRelation(const Relation& relation) const { return relations_.Contains(relation); }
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
};

inline Graph NewGraph() { return Graph(); }

}  // namespace lorvex::model
