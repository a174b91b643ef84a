#include "model/bulk.h"

#include "model/json_forms.h"

namespace lorvex::model {

namespace {

// Writes the asset or relation with its "properties" member appended, when it has one.
template <class T, class WriteOne>
void writeUpsert(JsonWriter& writer, const T& value, const Properties* properties, WriteOne writeOne) {
  if (!properties) {
    writeOne(writer, value);
    return;
  }
  JsonWriter own;
  writeOne(own, value);
  std::string text = own.Take();
  text.pop_back();  // the closing brace
  text += ",\"properties\":";
  text += PropertiesJSON(*properties);
  text.push_back('}');
  writer.Raw(text);
}

// Reads the upserts of `key`, each with its properties when it has them; a later upsert's
// properties replace an earlier one's, and one without the field leaves them.
template <class T, class K, class ReadOne, class KeyOf>
Status readUpserts(const json::Value& object, std::string_view key, std::string_view noun, ConcurrentSet<T>& set,
                   PropertySets<K>& sets, const PropertyLimits& limits, ReadOne readOne, KeyOf keyOf) {
  return json::ReadMember(object, key, [&](const json::Value& list) -> Status {
    if (list.kind() != json::Kind::Array) return Fail(list.TypeError(json::Kind::Array, key));
    set.Reserve(list.Size());
    return list.ForEachElement([&](const json::Value& element) -> Status {
      T value;
      std::optional<json::Value> member;
      RETURN_IF_ERROR(readOne(element, value, member));
      if (member && !member->IsNull()) {
        Properties properties;
        if (auto status = DecodeProperties(*member, limits, properties); !status) {
          return Fail(Prefix("Invalid properties of " + std::string(noun) + " " + FormatValue(value) + ": ",
                             status.error()));
        }
        sets.Set(keyOf(value), std::move(properties));
      }
      set.Add(std::move(value));
      return {};
    });
  });
}

}  // namespace

void GraphUpdatesBulk::Clear() {
  assetUpserts_.Clear();
  assetRemovals_.Clear();
  relationUpserts_.Clear();
  relationRemovals_.Clear();
  assetProperties_.Clear();
  relationProperties_.Clear();
}

void GraphUpdatesBulk::EncodeJSON(JsonWriter& writer) const {
  writer.Reserve(writer.Text().size() + jsonforms::EncodedSize(assetUpserts_) + jsonforms::EncodedSize(assetRemovals_) +
                 jsonforms::EncodedSize(relationUpserts_) + jsonforms::EncodedSize(relationRemovals_));
  writer.BeginObject();
  writer.Key("asset_upserts").BeginArray();
  assetUpserts_.ForEach([&](const Asset& asset) {
    writeUpsert(writer, asset, assetProperties_.Find(KeyOf(asset)), jsonforms::WriteAsset);
  });
  writer.EndArray();
  jsonforms::WriteSet(writer, "asset_removals", assetRemovals_, jsonforms::WriteAsset);
  writer.Key("relation_upserts").BeginArray();
  relationUpserts_.ForEach([&](const Relation& relation) {
    writeUpsert(writer, relation, relationProperties_.Find(relation), jsonforms::WriteRelation);
  });
  writer.EndArray();
  jsonforms::WriteSet(writer, "relation_removals", relationRemovals_, jsonforms::WriteRelation);
  writer.EndObject();
}

Result<std::string> GraphUpdatesBulk::MarshalJSON() const {
  return jsonforms::Marshal([&](JsonWriter& writer) { EncodeJSON(writer); });
}

Status GraphUpdatesBulk::DecodeJSON(const json::Value& value, const PropertyLimits& limits) {
  GraphUpdatesBulk fresh;
  RETURN_IF_ERROR(readUpserts(value, "asset_upserts", "asset", fresh.assetUpserts_, fresh.assetProperties_, limits,
                              jsonforms::ReadAssetUpsert, [](const Asset& asset) { return KeyOf(asset); }));
  RETURN_IF_ERROR(readUpserts(value, "relation_upserts", "relation", fresh.relationUpserts_,
                              fresh.relationProperties_, limits, jsonforms::ReadRelationUpsert,
                              [](const Relation& relation) -> const Relation& { return relation; }));
  RETURN_IF_ERROR(jsonforms::ReadSet(value, "asset_removals", fresh.assetRemovals_, jsonforms::ReadAsset));
  RETURN_IF_ERROR(jsonforms::ReadSet(value, "relation_removals", fresh.relationRemovals_, jsonforms::ReadRelation));
  *this = std::move(fresh);
  return {};
}

Status GraphUpdatesBulk::UnmarshalJSON(std::string_view json, const PropertyLimits& limits) {
  return jsonforms::Unmarshal(json, [&](const json::Value& root) { return DecodeJSON(root, limits); });
}

Result<GraphUpdateRequestBody> DecodeGraphUpdateRequestBody(std::string_view json, const PropertyLimits& limits) {
  try {
    auto document = json::Document::ParseFirstValue(json);
    if (!document) return Fail(document.error().As(ErrorKind::InvalidRequest));
    json::Value root = document->Root();
    GraphUpdateRequestBody body;
    auto updates = json::ReadMember(root, "updates", [&](const json::Value& value) -> Status {
      GraphUpdatesBulk bulk;
      RETURN_IF_ERROR(bulk.DecodeJSON(value, limits));
      body.Updates.emplace(std::move(bulk));
      return {};
    });
    if (!updates) return Fail(updates.error().As(ErrorKind::InvalidRequest));
    auto schema = root.Find("schema");
    if (!schema) return Fail(schema.error().As(ErrorKind::InvalidRequest));
    if (schema->has_value()) {
      // A null schema still counts as given: it is an empty one.
      SchemaGraph decoded;
      if (auto status = decoded.DecodeJSON(**schema); !status) {
        return Fail(status.error().As(ErrorKind::InvalidRequest));
      }
      body.Schema.emplace(std::move(decoded));
    }
    return body;
  } catch (const std::bad_alloc& error) {
    return Fail(error.what());
  }
}

}  // namespace lorvex::model
