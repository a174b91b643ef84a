// Bulks of graph updates as importers send them, the update queue's item and the request body.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/set.h"
#include "model/asset.h"
#include "model/property.h"
#include "model/schema.h"
#include "model/upserts.h"

namespace lorvex::model {

class GraphUpdatesBulk {
 public:
  GraphUpdatesBulk() = default;

  void Clear();
  void UpsertAsset(Asset asset) { assetUpserts_.Add(std::move(asset)); }
  void UpsertAssets(const std::vector<Asset>& assets) { assetUpserts_.AddAll(assets); }
  void RemoveAsset(Asset asset) { assetRemovals_.Add(std::move(asset)); }
  void RemoveAssets(const std::vector<Asset>& assets) { assetRemovals_.AddAll(assets); }
  void UpsertRelation(Relation relation) { relationUpserts_.Add(std::move(relation)); }
  void UpsertRelations(const std::vector<Relation>& relations) { relationUpserts_.AddAll(relations); }
  void RemoveRelation(Relation relation) { relationRemovals_.Add(std::move(relation)); }
  void RemoveRelations(const std::vector<Relation>& relations) { relationRemovals_.AddAll(relations); }

  std::vector<Asset> GetAssetUpserts() const { return assetUpserts_.List(); }
  std::vector<Asset> GetAssetRemovals() const { return assetRemovals_.List(); }
  std::vector<Relation> GetRelationUpserts() const { return relationUpserts_.List(); }
  std::vector<Relation> GetRelationRemovals() const { return relationRemovals_.List(); }

  // Calls fn(const T&) for each upsert without copying them; fn must not change the list it
  // is called for (the other lists it may).
  template <class F>
  void ForEachAssetUpsert(F&& fn) const {
    assetUpserts_.ForEach(fn);
  }
  template <class F>
  void ForEachRelationUpsert(F&& fn) const {
    relationUpserts_.ForEach(fn);
  }

  bool HasAssetUpsert(const Asset& a) const { return assetUpserts_.Contains(a); }
  bool HasAssetRemoval(const Asset& a) const { return assetRemovals_.Contains(a); }
  bool HasRelationUpsert(const Relation& r) const { return relationUpserts_.Contains(r); }
  bool HasRelationRemoval(const Relation& r) const { return relationRemovals_.Contains(r); }

  // The canonical JSON (PropertiesJSON) of the properties sent with an upsert: nullptr when the
  // field was absent or null, which leaves the sender's stored set as it is; "{}" clears it. The
  // pointer stays valid until the same upsert's properties are set again or the bulk is cleared
  // or replaced. ParseStoredProperties gives the typed set back.
  const std::string* AssetPropertiesJSON(const AssetKey& asset) const {
    return assetUpserts_.Properties(Asset{asset.Type, asset.Key});
  }
  const std::string* RelationPropertiesJSON(const Relation& relation) const {
    return relationUpserts_.Properties(relation);
  }
  // Sets (replaces) an upsert's properties; the upsert itself is added apart.
  void SetAssetProperties(const AssetKey& asset, const Properties& properties) {
    assetUpserts_.SetProperties(Asset{asset.Type, asset.Key}, PropertiesJSON(properties));
  }
  void SetRelationProperties(const Relation& relation, const Properties& properties) {
    relationUpserts_.SetProperties(relation, PropertiesJSON(properties));
  }
  // How many upserts carry properties.
  std::size_t AssetPropertiesCount() const { return assetUpserts_.PropertiesCount(); }
  std::size_t RelationPropertiesCount() const { return relationUpserts_.PropertiesCount(); }

  Result<std::string> MarshalJSON() const;
  // Replaces the content; on failure the content is unchanged. Properties are checked against
  // `limits`; their errors are InvalidRequest and name the asset or relation and the property.
  Status UnmarshalJSON(std::string_view json, const PropertyLimits& limits = {});
  // The same on a value of a larger document, and writing as one value of a larger document.
  Status DecodeJSON(const json::Value& value, const PropertyLimits& limits = {});
  void EncodeJSON(JsonWriter& writer) const;

 private:
  Upserts<Asset> assetUpserts_;
  ConcurrentSet<Asset> assetRemovals_;
  Upserts<Relation> relationUpserts_;
  ConcurrentSet<Relation> relationRemovals_;
};

inline GraphUpdatesBulk NewGraphUpdatesBulk() { return GraphUpdatesBulk(); }

// The update queue's item. Schema is empty (absent) only for a body without "schema".
struct SourceSubGraphUpdates {
  GraphUpdatesBulk Updates;
  std::optional<SchemaGraph> Schema;
  std::string Source;
  // The bulk's entry in the updater's status log; 0 for none.
  uint64_t BulkID = 0;
};

// The body of POST /api/graph/update.
struct GraphUpdateRequestBody {
  std::optional<GraphUpdatesBulk> Updates;  // absent without "updates" or with null
  std::optional<SchemaGraph> Schema;        // absent without "schema"; null gives an empty schema
};

// Decodes one JSON value; anything after it is not read.
// Malformed or mistyped JSON, and properties that break their rules or `limits`, fail as an
// invalid request.
Result<GraphUpdateRequestBody> DecodeGraphUpdateRequestBody(std::string_view json, const PropertyLimits& limits = {});

}  // namespace lorvex::model
