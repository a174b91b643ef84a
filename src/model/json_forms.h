// The JSON forms of the model's small records, shared by the graph, schema and bulk codecs.
#pragma once

#include <new>
#include <string>

#include "common/error.h"
#include "common/json_reader.h"
#include "common/json_writer.h"
#include "common/set.h"
#include "model/asset.h"
#include "model/upserts.h"
#include "model/schema.h"

namespace lorvex::model::jsonforms {

void WriteAsset(JsonWriter& writer, const Asset& asset);
void WriteRelation(JsonWriter& writer, const Relation& relation);
void WriteRelationType(JsonWriter& writer, const RelationType& edge);

Status ReadAsset(const json::Value& value, Asset& asset);
Status ReadRelation(const json::Value& value, Relation& relation);
Status ReadRelationType(const json::Value& value, RelationType& edge);
// Upserts: the same, also finding the "properties" member (left empty when there is none).
Status ReadAssetUpsert(const json::Value& value, Asset& asset, std::optional<json::Value>& properties);
Status ReadRelationUpsert(const json::Value& value, Relation& relation, std::optional<json::Value>& properties);

// Bytes the JSON of a value takes without escapes, to size the output once.
inline std::size_t EncodedSize(const Asset& asset) { return asset.Type.size() + asset.Key.size() + 24; }
inline std::size_t EncodedSize(const Relation& relation) {
  return relation.Type.size() + relation.From.Type.size() + relation.From.Key.size() + relation.To.Type.size() +
         relation.To.Key.size() + 70;
}
inline std::size_t EncodedSize(const AssetType& type) { return type.size() + 4; }
inline std::size_t EncodedSize(const RelationType& edge) {
  return edge.FromType.size() + edge.Type.size() + edge.ToType.size() + 56;
}
template <class T>
std::size_t EncodedSize(const ConcurrentSet<T>& set) {
  std::size_t total = 16;
  set.ForEach([&](const T& value) { total += EncodedSize(value); });
  return total;
}
template <class T>
std::size_t EncodedSize(const Upserts<T>& upserts) {
  std::size_t total = 16;
  upserts.ForEachWithProperties([&](const T& value, const std::string* properties) {
    total += EncodedSize(value) + (properties ? properties->size() + 14 : 0);
  });
  return total;
}

// Writes `key` with the set's members as a list, [] for an empty set.
template <class T, class WriteOne>
void WriteSet(JsonWriter& writer, std::string_view key, const ConcurrentSet<T>& set, WriteOne writeOne) {
  writer.Key(key).BeginArray();
  set.ForEach([&](const T& value) { writeOne(writer, value); });
  writer.EndArray();
}

// Adds every element of the list member `key` to `set`; missing or null adds nothing.
template <class T, class ReadOne>
Status ReadSet(const json::Value& object, std::string_view key, ConcurrentSet<T>& set, ReadOne readOne) {
  return json::ReadMember(object, key, [&](const json::Value& list) -> Status {
    if (list.kind() != json::Kind::Array) return Fail(list.TypeError(json::Kind::Array, key));
    set.Reserve(list.Size());
    return list.ForEachElement([&](const json::Value& element) -> Status {
      T value;
      if (auto status = readOne(element, value); !status) return status;
      set.Add(std::move(value));
      return {};
    });
  });
}

// Runs an encoder, turning an exhausted memory into an error.
template <class Encode>
Result<std::string> Marshal(Encode encode) {
  try {
    JsonWriter writer;
    encode(writer);
    return writer.Take();
  } catch (const std::bad_alloc& error) {
    return Fail(error.what());
  }
}

// Parses `text` and runs a decoder on its root, turning an exhausted memory into an error.
template <class Decode>
Status Unmarshal(std::string_view text, Decode decode) {
  try {
    auto document = json::Document::Parse(text);
    if (!document) return Fail(document.error());
    return decode(document->Root());
  } catch (const std::bad_alloc& error) {
    return Fail(error.what());
  }
}

}  // namespace lorvex::model::jsonforms
