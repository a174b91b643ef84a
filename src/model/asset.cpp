/*
 * Turns assets, relations and stored records into text, in a short brace form and a JSON form.
 * Each MarshalJSON runs its record's EncodeJSON through jsonforms::Marshal, so a record standing
 * alone has the same members as one written into a larger document. Both encoders end with
 * EncodeStored, which needs the record's object still open.
 */
#include "model/asset.h"

#include <utility>

#include "model/json_forms.h"

namespace lorvex::model {

std::string AssetWithID::String() const {
  return "Asset{id:" + ID + ", type:" + Asset.Type + ", value:" + Asset.Key + "}";
}

std::string RelationWithID::String() const {
  return "Relation{id:" + ID + ", from:" + From + ", to:" + To + ", type:" + Type + "}";
}

std::string FormatValue(const Asset& asset) { return "{" + asset.Type + " " + asset.Key + "}"; }

std::string FormatValue(const AssetKey& key) { return "{" + key.Type + " " + key.Key + "}"; }

// Type "owns" from host a to ip b gives {owns {host a} {ip b}}. Nothing is escaped, so keys
// holding blanks or braces make the form ambiguous.
std::string FormatValue(const Relation& relation) {
  return "{" + relation.Type + " " + FormatValue(relation.From) + " " + FormatValue(relation.To) + "}";
}

namespace {

// The properties, a canonical JSON object from the store, as they are; first and last seen.
void EncodeStored(JsonWriter& writer, const std::string& properties,
                  const std::optional<std::string>& firstSeen, const std::optional<std::string>& lastSeen) {
  // An empty string would leave the key without a value and break the document, so it becomes an
  // empty object.
  writer.Key("properties").Raw(properties.empty() ? "{}" : properties);
  // The pairs hold addresses, so neither time is copied; a missing one still gets its key, with
  // null.
  for (const auto& [key, seen] : {std::pair{"first_seen", &firstSeen}, std::pair{"last_seen", &lastSeen}}) {
    writer.Key(key);
    if (*seen) {
      writer.String(**seen);
    } else {
      writer.Null();
    }
  }
}

}  // namespace

void AssetWithID::EncodeJSON(JsonWriter& writer) const {
  // The asset's own keys sit beside the id, not in an object of their own.
  writer.BeginObject().Field("_id", ID).Field("type", Asset.Type).Field("key", Asset.Key);
  EncodeStored(writer, Properties, FirstSeen, LastSeen);
  writer.EndObject();
}

Result<std::string> AssetWithID::MarshalJSON() const {
  return jsonforms::Marshal([&](JsonWriter& writer) { EncodeJSON(writer); });
}

void RelationWithID::EncodeJSON(JsonWriter& writer) const {
  writer.BeginObject().Field("_id", ID).Field("from_id", From).Field("to_id", To).Field("type", Type);
  EncodeStored(writer, Properties, FirstSeen, LastSeen);
  writer.EndObject();
}

Result<std::string> RelationWithID::MarshalJSON() const {
  return jsonforms::Marshal([&](JsonWriter& writer) { EncodeJSON(writer); });
}

}  // namespace lorvex::model
