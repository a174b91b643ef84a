/*
 * Converts a bulk of graph updates to and from JSON and decodes the request body that carries one.
 * Encoding streams the four sets into one object, splicing stored property text into the upserts.
 * Decoding fills a fresh bulk and swaps it in at the end, checking properties against the caller's
 * limits on the way. When the parser refuses a body, a second pass looks for an out-of-range
 * number in a property, so that the error can name the asset or relation that holds it.
 */
#include "model/bulk.h"

#include "common/strings.h"
#include "model/internal/number_out_of_range.h"
#include "model/json_forms.h"

namespace lorvex::model {

namespace {

// Writes the asset or relation with its "properties" member appended, when it has one.
template <class T, class WriteOne>
void writeUpsert(JsonWriter& writer, const T& value, const std::string* properties, WriteOne writeOne) {
  if (!properties) {
    writeOne(writer, value);
    return;
  }
  // The object goes to a writer of its own so that its closing brace can be taken off and one more
  // member added: {...} with properties {"a":1} becomes {...,"properties":{"a":1}}. This relies on
  // writeOne producing an object with at least one member, since the comma is added
  // unconditionally, and on the properties being valid JSON, since they are inserted as they
  // stand.
  JsonWriter own;
  writeOne(own, value);
  std::string text = own.Take();
  text.pop_back();  // the closing brace
  text += ",\"properties\":";
  text += *properties;
  text.push_back('}');
  writer.Raw(text);
}

// Reads the upserts of `key`, each with its properties when it has them; a later upsert's
// properties replace an earlier one's, and one without the field leaves them.
template <class T, class ReadOne>
Status readUpserts(const json::Value& object, std::string_view key, std::string_view noun, Upserts<T>& set,
                   const PropertyLimits& limits, ReadOne readOne) {
  return json::ReadMember(object, key, [&](const json::Value& list) -> Status {
    if (list.kind() != json::Kind::Array) return Fail(list.TypeError(json::Kind::Array, key));
    set.Reserve(list.Size());
    return list.ForEachElement([&](const json::Value& element) -> Status {
      T value;
      std::optional<json::Value> member;
      RETURN_IF_ERROR(readOne(element, value, member));
      std::optional<std::string> canonical;
      // A null member counts as absent: canonical stays empty and an earlier upsert's properties
      // survive. An empty object is decoded like any other and does replace them.
      if (member && !member->IsNull()) {
        Properties properties;
        // The value has been read by now, so the error can say which asset or relation it belongs
        // to.
        if (auto status = DecodeProperties(*member, limits, properties); !status) {
          return Fail(Prefix("Invalid properties of " + std::string(noun) + " " + FormatValue(value) + ": ",
                             status.error()));
        }
        canonical = PropertiesJSON(properties);
      }
      set.AddWith(std::move(value), std::move(canonical));
      return {};
    });
  });
}

// False for a step that is an array index; key names match without regard to ASCII case.
bool isKey(const internal::PathStep& step, std::string_view key) {
  const auto* text = std::get_if<std::string_view>(&step);
  return text && EqualsIgnoreCaseAscii(*text, key);
}

// The error for a body the parser refused for a number out of range, when that number is a
// property value: it then names the asset or relation and the property, as other property
// errors do. Nullopt when the number stands elsewhere (the parser's own error is kept).
std::optional<Error> numberOutOfRangeError(std::string_view text, const PropertyLimits& limits) {
  // Only the first number found decides whether a named error is given and what it names.
  const auto numbers = internal::FindNumbersOutOfRange(text);
  if (numbers.empty()) return std::nullopt;
  const auto& path = numbers.front().Path;
  // The path wanted is updates, the upsert list, an element index, properties, the property name.
  // In {"updates":{"asset_upserts":[{"properties":{"n":1e999}}]}} it is updates, asset_upserts, 0,
  // properties, n. Longer paths pass too, so a number nested inside a property's value is reported
  // under that property's name.
  if (path.size() < 5 || !isKey(path[0], "updates") || !isKey(path[3], "properties") ||
      !std::holds_alternative<std::size_t>(path[2]) || !std::holds_alternative<std::string_view>(path[4])) {
    return std::nullopt;
  }
  const bool asset = isKey(path[1], "asset_upserts");
  if (!asset && !isKey(path[1], "relation_upserts")) return std::nullopt;
  // With every such number made 0, the body parses; its other faults, if any, come first.
  std::string patched(text);
  // Each number is overwritten at its own length, 1e999 becoming a 0 and four blanks, so the
  // offsets of the numbers after it stay valid.
  for (const auto& number : numbers) {
    patched.replace(number.Offset, number.Length, number.Length, ' ');
    patched[number.Offset] = '0';
  }
  auto document = json::Document::ParseFirstValue(patched);
  if (!document) return std::nullopt;
  auto updates = document->Root().Find("updates");
  if (!updates || !*updates) return std::nullopt;
  GraphUpdatesBulk bulk;
  // The whole bulk is decoded just for its errors; a fault found here is returned in place of the
  // one about the number.
  if (auto decoded = bulk.DecodeJSON(**updates, limits); !decoded) return decoded.error().As(ErrorKind::InvalidRequest);
  auto list = (*updates)->Find(asset ? "asset_upserts" : "relation_upserts");
  if (!list || !*list) return std::nullopt;
  const std::size_t wanted = std::get<std::size_t>(path[2]);
  std::size_t index = 0;
  std::string holder;
  (void)(*list)->ForEachElement([&](const json::Value& element) -> Status {
    // Elements other than the wanted one return success so that the walk goes on to reach it. An
    // element that can't be read leaves holder empty, and the parser's error is then kept.
    if (index++ != wanted) return {};
    std::optional<json::Value> ignored;
    if (asset) {
      Asset value;
      if (jsonforms::ReadAssetUpsert(element, value, ignored)) holder = "asset " + FormatValue(value);
    } else {
      Relation value;
      if (jsonforms::ReadRelationUpsert(element, value, ignored)) holder = "relation " + FormatValue(value);
    }
    return {};
  });
  if (holder.empty()) return std::nullopt;
  return Error(ErrorKind::InvalidRequest,
               "Invalid properties of " + holder + ": property \"" + std::string(std::get<std::string_view>(path[4])) +
                   "\": " +
                   (numbers.front().Integer ? "the integer is outside the 64-bit range" : "the number is too large for a double"));
}

}  // namespace

void GraphUpdatesBulk::Clear() {
  assetUpserts_.Clear();
  assetRemovals_.Clear();
  relationUpserts_.Clear();
  relationRemovals_.Clear();
}

void GraphUpdatesBulk::EncodeJSON(JsonWriter& writer) const {
  // The text already in the writer is counted in, because the bulk may be written as part of a
  // larger document.
  writer.Reserve(writer.Text().size() + jsonforms::EncodedSize(assetUpserts_) + jsonforms::EncodedSize(assetRemovals_) +
                 jsonforms::EncodedSize(relationUpserts_) + jsonforms::EncodedSize(relationRemovals_));
  writer.BeginObject();
  writer.Key("asset_upserts").BeginArray();
  assetUpserts_.ForEachWithProperties([&](const Asset& asset, const std::string* properties) {
    writeUpsert(writer, asset, properties, jsonforms::WriteAsset);
  });
  writer.EndArray();
  jsonforms::WriteSet(writer, "asset_removals", assetRemovals_, jsonforms::WriteAsset);
  writer.Key("relation_upserts").BeginArray();
  relationUpserts_.ForEachWithProperties([&](const Relation& relation, const std::string* properties) {
    writeUpsert(writer, relation, properties, jsonforms::WriteRelation);
  });
  writer.EndArray();
  jsonforms::WriteSet(writer, "relation_removals", relationRemovals_, jsonforms::WriteRelation);
  writer.EndObject();
}

Result<std::string> GraphUpdatesBulk::MarshalJSON() const {
  return jsonforms::Marshal([&](JsonWriter& writer) { EncodeJSON(writer); });
}

// Everything is read into a fresh bulk that replaces this one at the end, so a failure leaves the
// present contents untouched and a success keeps none of them. Upserts are read before removals,
// so with faults in both, the upsert's error is the one returned.
Status GraphUpdatesBulk::DecodeJSON(const json::Value& value, const PropertyLimits& limits) {
  GraphUpdatesBulk fresh;
  RETURN_IF_ERROR(
      readUpserts(value, "asset_upserts", "asset", fresh.assetUpserts_, limits, jsonforms::ReadAssetUpsert));
  RETURN_IF_ERROR(readUpserts(value, "relation_upserts", "relation", fresh.relationUpserts_, limits,
                              jsonforms::ReadRelationUpsert));
  RETURN_IF_ERROR(jsonforms::ReadSet(value, "asset_removals", fresh.assetRemovals_, jsonforms::ReadAsset));
  RETURN_IF_ERROR(jsonforms::ReadSet(value, "relation_removals", fresh.relationRemovals_, jsonforms::ReadRelation));
  *this = std::move(fresh);
  return {};
}

Status GraphUpdatesBulk::UnmarshalJSON(std::string_view json, const PropertyLimits& limits) {
  return jsonforms::Unmarshal(json, [&](const json::Value& root) { return DecodeJSON(root, limits); });
}

// Updates are decoded before the schema, so a fault in the updates is reported first. Parse and
// decode errors are returned as InvalidRequest, whatever kind they had before.
Result<GraphUpdateRequestBody> DecodeGraphUpdateRequestBody(std::string_view json, const PropertyLimits& limits) {
  try {
    auto document = json::Document::ParseFirstValue(json);
    if (!document) {
      // The search for a number runs only after a failed parse, so a body that parses doesn't pay
      // for it; without a named error the parser's own is returned.
      if (auto named = numberOutOfRangeError(json, limits)) return Fail(*named);
      return Fail(document.error().As(ErrorKind::InvalidRequest));
    }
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
    // Running out of memory while parsing or decoding comes back as an error result instead of an
    // exception, and is not marked InvalidRequest here.
    return Fail(error.what());
  }
}

}  // namespace lorvex::model
