// Assets, relations and the query-result records that carry stored rows with their ids.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "common/error.h"

namespace lorvex {
class JsonWriter;
namespace json {
class Value;
}  // namespace json
}  // namespace lorvex

namespace lorvex::model {

using AssetType = std::string;
using RelationKeyType = std::string;

struct Asset {
  AssetType Type;
  std::string Key;
  bool operator==(const Asset&) const = default;
};

struct AssetKey {
  AssetType Type;
  std::string Key;
  bool operator==(const AssetKey&) const = default;
};

struct Relation {
  RelationKeyType Type;
  AssetKey From;
  AssetKey To;
  bool operator==(const Relation&) const = default;
};

struct AssetWithID {
  std::string ID;
  model::Asset Asset;
  std::string Properties = "{}";  // canonical JSON object of the current values
  // Over the claims of its sources, "2026-12-21T03:08:43.713Z"; none for an asset no source claims.
  std::optional<std::string> FirstSeen = std::nullopt;
  std::optional<std::string> LastSeen = std::nullopt;
  bool operator==(const AssetWithID&) const = default;
  // "Asset{id:%s, type:%s, value:%s}"
  std::string String() const;
  Result<std::string> MarshalJSON() const;
  // Writes the JSON form as one value of a larger document.
  void EncodeJSON(JsonWriter& writer) const;
};

struct RelationWithID {
  std::string ID;
  std::string From;
  std::string To;
  RelationKeyType Type;
  std::string Properties = "{}";  // canonical JSON object
  std::optional<std::string> FirstSeen = std::nullopt;
  std::optional<std::string> LastSeen = std::nullopt;
  bool operator==(const RelationWithID&) const = default;
  // "Relation{id:%s, from:%s, to:%s, type:%s}"
  std::string String() const;
  Result<std::string> MarshalJSON() const;
  void EncodeJSON(JsonWriter& writer) const;
};

// Default text forms of records ("%v"): fields in order, blank-separated, in braces.
std::string FormatValue(const Asset& asset);        // {type key}
std::string FormatValue(const AssetKey& key);       // {type key}
std::string FormatValue(const Relation& relation);  // {type {from-type from-key} {to-type to-key}}

inline AssetKey KeyOf(const Asset& asset) { return AssetKey{asset.Type, asset.Key}; }

inline std::size_t HashCombine(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace lorvex::model

template <>
struct std::hash<lorvex::model::Asset> {
  std::size_t operator()(const lorvex::model::Asset& a) const noexcept {
    return lorvex::model::HashCombine(std::hash<std::string>{}(a.Type), std::hash<std::string>{}(a.Key));
  }
};
template <>
struct std::hash<lorvex::model::AssetKey> {
  std::size_t operator()(const lorvex::model::AssetKey& a) const noexcept {
    return lorvex::model::HashCombine(std::hash<std::string>{}(a.Type), std::hash<std::string>{}(a.Key));
  }
};
template <>
struct std::hash<lorvex::model::Relation> {
  std::size_t operator()(const lorvex::model::Relation& r) const noexcept {
    std::size_t seed = std::hash<std::string>{}(r.Type);
    seed = lorvex::model::HashCombine(seed, std::hash<lorvex::model::AssetKey>{}(r.From));
    return lorvex::model::HashCombine(seed, std::hash<lorvex::model::AssetKey>{}(r.To));
  }
};
