// The schema graph of a source: asset types as vertices, relation types as edges.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/set.h"
#include "model/asset.h"
#include "model/declared_properties.h"

namespace lorvex::model {

struct RelationType {
  AssetType FromType;
  RelationKeyType Type;
  AssetType ToType;
  bool operator==(const RelationType&) const = default;
};

}  // namespace lorvex::model

template <>
struct std::hash<lorvex::model::RelationType> {
  std::size_t operator()(const lorvex::model::RelationType& r) const noexcept {
    std::size_t seed = std::hash<std::string>{}(r.FromType);
    seed = lorvex::model::HashCombine(seed, std::hash<std::string>{}(r.Type));
    return lorvex::model::HashCombine(seed, std::hash<std::string>{}(r.ToType));
  }
};

namespace lorvex::model {

class SchemaGraph {
 public:
  SchemaGraph() = default;

  AssetType AddAsset(std::string type);
  RelationType AddRelation(AssetType from, std::string type, AssetType to);
  std::vector<AssetType> Assets() const { return vertices_.List(); }
  std::vector<RelationType> Relations() const { return edges_.List(); }
  bool HasAsset(const AssetType& type) const { return vertices_.Contains(type); }
  bool HasRelation(const RelationType& type) const { return edges_.Contains(type); }
  // The properties an importer declares per asset type and per relation type (by the relation's
  // type name), sorted by name; after a Merge one name may come with several kinds.
  void DeclareAssetProperty(const AssetType& type, DeclaredProperty property) {
    assetProperties_.Declare(type, std::move(property));
  }
  void DeclareRelationProperty(const RelationKeyType& type, DeclaredProperty property) {
    relationProperties_.Declare(type, std::move(property));
  }
  std::vector<DeclaredProperty> DeclaredAssetProperties(const AssetType& type) const { return assetProperties_.Of(type); }
  std::vector<DeclaredProperty> DeclaredRelationProperties(const RelationKeyType& type) const {
    return relationProperties_.Of(type);
  }
  DeclaredPropertySets::ByType AllDeclaredAssetProperties() const { return assetProperties_.All(); }
  DeclaredPropertySets::ByType AllDeclaredRelationProperties() const { return relationProperties_.All(); }

  void Merge(const SchemaGraph& other);
  bool Equal(const SchemaGraph& other) const;

  // Exchange form {"vertices":[...],"edges":[...]}, with "asset_properties" and
  // "relation_properties" ({"host":[{"name":"os","kind":"string","description":"..."}]}) when
  // any are declared.
  Result<std::string> MarshalJSON() const;
  // Stored form {"Vertices":[...],"Edges":[...]}, with the declarations as in the exchange form.
  Result<std::string> MarshalStoredJSON() const;
  // Reads either form (keys without regard to case); on failure the content is unchanged.
  Status UnmarshalJSON(std::string_view json);
  // The same on a value of a larger document (null gives an empty schema), and writing the
  // exchange form as one value of a larger document.
  Status DecodeJSON(const json::Value& value);
  void EncodeJSON(JsonWriter& writer) const;

 private:
  ConcurrentSet<AssetType> vertices_;
  ConcurrentSet<RelationType> edges_;
  DeclaredPropertySets assetProperties_;
  DeclaredPropertySets relationProperties_;
};

inline SchemaGraph NewSchemaGraph() { return SchemaGraph(); }

}  // namespace lorvex::model
