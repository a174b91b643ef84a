#include "model/bulk.h"

#include "model/json_forms.h"

namespace lorvex::model {

void GraphUpdatesBulk::Clear() {
  assetUpserts_.Clear();
  assetRemovals_.Clear();
  relationUpserts_.Clear();
  relationRemovals_.Clear();
}

void GraphUpdatesBulk::EncodeJSON(JsonWriter& writer) const {
  writer.Reserve(writer.Text().size() + jsonforms::EncodedSize(assetUpserts_) + jsonforms::EncodedSize(assetRemovals_) + jsonforms::EncodedSize(relationUpserts_) + jsonforms::EncodedSize(relationRemovals_));
  writer.BeginObject();
  jsonforms::WriteSet(writer, "asset_upserts", assetUpserts_, jsonforms::WriteAsset);
  jsonforms::WriteSet(writer, "asset_removals", assetRemovals_, jsonforms::WriteAsset);
  jsonforms::WriteSet(writer, "relation_upserts", relationUpserts_, jsonforms::WriteRelation);
  jsonforms::WriteSet(writer, "relation_removals", relationRemovals_, jsonforms::WriteRelation);
  writer.EndObject();
}

Result<std::string> GraphUpdatesBulk::MarshalJSON() const {
  return jsonforms::Marshal([&](JsonWriter& writer) { EncodeJSON(writer); });
}

Status GraphUpdatesBulk::DecodeJSON(const json::Value& value) {
  GraphUpdatesBulk fresh;
  if (auto status = jsonforms::ReadSet(value, "asset_upserts", fresh.assetUpserts_, jsonforms::ReadAsset); !status) {
    return status;
  }
  if (auto status = jsonforms::ReadSet(value, "relation_upserts", fresh.relationUpserts_, jsonforms::ReadRelation);
      !status) {
    return status;
  }
  if (auto status = jsonforms::ReadSet(value, "asset_removals", fresh.assetRemovals_, jsonforms::ReadAsset);
      !status) {
    return status;
  }
  if (auto status = jsonforms::ReadSet(value, "relation_removals", fresh.relationRemovals_, jsonforms::ReadRelation);
      !status) {
    return status;
  }
  *this = std::move(fresh);
  return {};
}

Status GraphUpdatesBulk::UnmarshalJSON(std::string_view json) {
  return jsonforms::Unmarshal(json, [&](const json::Value& root) { return DecodeJSON(root); });
}

Result<GraphUpdateRequestBody> DecodeGraphUpdateRequestBody(std::string_view json) {
  try {
    auto document = json::Document::ParseFirstValue(json);
    if (!document) return Fail(document.error().As(ErrorKind::InvalidRequest));
    json::Value root = document->Root();
    GraphUpdateRequestBody body;
    auto updates = json::ReadMember(root, "updates", [&](const json::Value& value) -> Status {
      GraphUpdatesBulk bulk;
      if (auto status = bulk.DecodeJSON(value); !status) return status;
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
