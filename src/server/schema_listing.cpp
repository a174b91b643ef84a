/*
 * Merges property facts added one at a time into per-type maps, then writes them with the schema's
 * types as a single JSON reply. Calls to Add must come before replyWithSchemaListing, which only
 * reads the listing.
 */
#include "server/schema_listing.h"

#include <string_view>

#include "common/json_writer.h"
#include "model/json_forms.h"
#include "server/replies.h"

namespace lorvex::server {

namespace {

// Needs an object already open in the writer, because it starts with a key. The sorted maps and
// set make the output order independent of the order of Add calls.
void WriteListing(JsonWriter& writer, std::string_view key, const PropertyListing::ByType& types) {
  if (types.empty()) return;
  writer.Key(key).BeginObject();
  for (const auto& [type, names] : types) {
    writer.Key(type).BeginArray();
    for (const auto& [name, listed] : names) {
      writer.BeginObject().Field("name", name).Key("kinds").BeginArray();
      for (auto kind : listed.Kinds) writer.String(model::KindName(kind));
      writer.EndArray();
      if (!listed.Description.empty()) writer.Field("description", listed.Description);
      writer.EndObject();
    }
    writer.EndArray();
  }
  writer.EndObject();
}

}  // namespace

void PropertyListing::Add(bool onAsset, const std::string& type, const std::string& name,
                          model::PropertyKind kind, const std::string& description) {
  // Indexing creates missing entries, so repeated calls merge: host/os added with two different
  // kinds stays one name listing both.
  Listed& listed = (onAsset ? assets_ : relations_)[type][name];
  listed.Kinds.insert(kind);
  // Descriptions arriving as "", "A", "B" leave "A".
  if (listed.Description.empty()) listed.Description = description;
}

void replyWithSchemaListing(httplib::Response& response, const model::SchemaGraph& schema,
                            const PropertyListing& listing) {
  JsonWriter writer;
  writer.BeginObject().Key("vertices").BeginArray();
  for (const auto& type : schema.Assets()) writer.String(type);
  writer.EndArray().Key("edges").BeginArray();
  for (const auto& edge : schema.Relations()) model::jsonforms::WriteRelationType(writer, edge);
  writer.EndArray();
  WriteListing(writer, "asset_properties", listing.Assets());
  WriteListing(writer, "relation_properties", listing.Relations());
  writer.EndObject();
  writeBody(response, 200, writer.Take());
}

}  // namespace lorvex::server
