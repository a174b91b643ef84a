// The benchmark graph with properties, shared by the ingest and the property query benchmarks:
// assets of four types with 8 properties each (four strings, an integer, a float, a boolean and
// a list of three strings) and twice as many relations with 2 each (a string and an integer),
// all sent by one source. It gives the bulk's JSON body as an importer sends it, and the rows of
// every table the stored graph has (assets, relations with their properties and first and last
// seen, property_values, property_names), in the order their foreign keys allow, for LOAD DATA
// and direct INSERTs of the same rows.
//
// Property values are computed from the seed and the asset's or relation's position, so that the
// graph itself holds only keys and the same values come out of every pass over it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "common/json_writer.h"
#include "common/strings.h"
#include "model/asset.h"
#include "model/property.h"
#include "model/schema.h"
#include "store/values.h"

namespace lorvex::bench {

inline constexpr const char* kSource = "bench";
// The time every row of the direct loads gets as first and last seen.
inline constexpr const char* kSeenAt = "2026-12-21 08:00:00.000";

// Kinds as the property_values table stores them.
using Kind = model::PropertyKind;

using Scalar = model::PropertyScalar;
using Value = model::PropertyValue;
struct Property {
  const char* name;
  Value value;
};

struct PropertyGraph {
  uint64_t seed = 0;
  std::vector<model::Asset> assets;
  std::vector<model::Relation> relations;
  model::SchemaGraph schema;
};

inline uint64_t Mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

inline constexpr const char* kAssetTypes[] = {"host", "ip", "user", "service"};
struct RelationKind {
  const char* from;
  const char* type;
  const char* to;
};
inline constexpr RelationKind kRelationKinds[] = {{"host", "resolves", "ip"},
                                                  {"user", "uses", "host"},
                                                  {"service", "runs_on", "host"},
                                                  {"host", "connects_to", "host"}};

// Property names in name order, as the canonical JSON and the stored rows list them.
inline constexpr const char* kAssetPropertyNames[] = {"cores",  "description", "os",    "owner",
                                                      "public", "region",      "score", "tags"};
inline constexpr Kind kAssetPropertyKinds[] = {Kind::Integer, Kind::String, Kind::String, Kind::String,
                                               Kind::Boolean, Kind::String, Kind::Float,  Kind::List};
inline constexpr const char* kRelationPropertyNames[] = {"port", "protocol"};
inline constexpr Kind kRelationPropertyKinds[] = {Kind::Integer, Kind::String};

// The values the queries look for: owner "team-0421" (1 in 1,000), score from 0.00 to 9.99 in
// steps of 0.01, public true for 1 in 50.
inline constexpr int kOwners = 1000;
inline constexpr int kPublicOneIn = 50;

inline std::vector<Property> AssetProperties(uint64_t seed, size_t index) {
  static constexpr const char* oses[] = {"debian-12",   "debian-11",   "ubuntu-22.04", "ubuntu-20.04",
                                         "rhel-9",      "rhel-8",      "windows-2019", "windows-2022",
                                         "alpine-3.18", "amazon-2023", "macos-14",     "freebsd-14"};
  static constexpr const char* regions[] = {"eu-west-1",  "eu-central-1",   "us-east-1", "us-west-2",
                                            "ap-south-1", "ap-northeast-1", "sa-east-1", "ca-central-1"};
  static constexpr const char* environments[] = {"prod", "staging", "dev", "test"};
  static constexpr const char* tiers[] = {"tier-1", "tier-2", "tier-3"};
  static constexpr const char* compliance[] = {"pci", "hipaa", "sox", "none", "iso27001"};
  const uint64_t h = Mix(seed ^ (index * 0x2545f4914f6cdd1dULL));
  const uint64_t g = Mix(h);
  const int owner = static_cast<int>(h % kOwners);
  std::vector<Property> properties;
  properties.reserve(8);
  properties.push_back({"cores", static_cast<int64_t>(1 + (g % 64))});
  properties.push_back({"description", Sprintf("managed by team %04d, rack %llu, row %llu, bay %llu", owner,
                                               static_cast<unsigned long long>((g >> 8) % 400),
                                               static_cast<unsigned long long>((g >> 20) % 40),
                                               static_cast<unsigned long long>((g >> 28) % 16))});
  properties.push_back({"os", std::string(oses[(h >> 12) % std::size(oses)])});
  properties.push_back({"owner", Sprintf("team-%04d", owner)});
  properties.push_back({"public", (h >> 24) % kPublicOneIn == 0});
  properties.push_back({"region", std::string(regions[(h >> 32) % std::size(regions)])});
  properties.push_back({"score", static_cast<double>((h >> 40) % 1000) / 100.0});
  properties.push_back(
      {"tags", std::vector<Scalar>{std::string(environments[(g >> 36) % std::size(environments)]),
                                   std::string(tiers[(g >> 40) % std::size(tiers)]),
                                   std::string(compliance[(g >> 44) % std::size(compliance)])}});
  return properties;
}

inline std::vector<Property> RelationProperties(uint64_t seed, size_t index) {
  static constexpr int64_t ports[] = {22, 53, 80, 443, 3306, 5432, 6379, 8080, 8443, 9200};
  static constexpr const char* protocols[] = {"tcp", "udp", "https", "ssh"};
  const uint64_t h = Mix(~seed ^ (index * 0x9e3779b97f4a7c15ULL));
  return {{"port", ports[h % std::size(ports)]},
          {"protocol", std::string(protocols[(h >> 16) % std::size(protocols)])}};
}

// Hosts are the hub of the graph: half of the assets; every relation is distinct.
inline PropertyGraph Generate(uint64_t seed, size_t assetCount) {
  std::mt19937_64 random(seed);
  PropertyGraph graph;
  graph.seed = seed;
  std::unordered_map<std::string, std::vector<size_t>> byType;
  graph.assets.reserve(assetCount);
  for (size_t i = 0; i < assetCount; ++i) {
    const char* type = i % 2 == 0 ? "host" : kAssetTypes[1 + (i / 2) % 3];
    graph.assets.push_back(model::Asset{
        type, Sprintf("%s-%07zu-%08llx", type, i, static_cast<unsigned long long>(random() >> 32))});
    byType[type].push_back(i);
  }
  const size_t relationCount = 2 * assetCount;
  graph.relations.reserve(relationCount);
  std::unordered_set<model::Relation> seen;
  seen.reserve(relationCount);
  while (graph.relations.size() < relationCount) {
    const RelationKind& kind = kRelationKinds[random() % 4];
    const auto& froms = byType[kind.from];
    const auto& tos = byType[kind.to];
    const model::Asset& from = graph.assets[froms[random() % froms.size()]];
    const model::Asset& to = graph.assets[tos[random() % tos.size()]];
    model::Relation relation{kind.type, {from.Type, from.Key}, {to.Type, to.Key}};
    if (seen.insert(relation).second) graph.relations.push_back(std::move(relation));
  }
  for (const char* type : kAssetTypes) graph.schema.AddAsset(type);
  for (const RelationKind& kind : kRelationKinds) graph.schema.AddRelation(kind.from, kind.type, kind.to);
  return graph;
}

// Canonical JSON of a set of properties already in name order.
inline void AppendPropertiesJSON(std::string& out, const std::vector<Property>& properties) {
  out += '{';
  for (size_t i = 0; i < properties.size(); ++i) {
    if (i) out += ',';
    AppendJsonString(out, properties[i].name);
    out += ':';
    out += model::ValueJSON(properties[i].value);
  }
  out += '}';
}

inline std::string PropertiesJSON(const std::vector<Property>& properties) {
  std::string out;
  AppendPropertiesJSON(out, properties);
  return out;
}

inline void AppendAssetKeyJSON(std::string& out, const model::AssetKey& key) {
  out += "{\"type\":";
  AppendJsonString(out, key.Type);
  out += ",\"key\":";
  AppendJsonString(out, key.Key);
  out += '}';
}

// The body of POST /api/graph/update for the whole graph, properties included.
inline std::string BodyJSON(const PropertyGraph& graph) {
  std::string out;
  out.reserve(graph.assets.size() * 420 + graph.relations.size() * 170 + 64);
  out += "{\"updates\":{\"asset_upserts\":[";
  for (size_t i = 0; i < graph.assets.size(); ++i) {
    if (i) out += ',';
    out += "{\"type\":";
    AppendJsonString(out, graph.assets[i].Type);
    out += ",\"key\":";
    AppendJsonString(out, graph.assets[i].Key);
    out += ",\"properties\":";
    AppendPropertiesJSON(out, AssetProperties(graph.seed, i));
    out += '}';
  }
  out += "],\"relation_upserts\":[";
  for (size_t i = 0; i < graph.relations.size(); ++i) {
    if (i) out += ',';
    const auto& relation = graph.relations[i];
    out += "{\"type\":";
    AppendJsonString(out, relation.Type);
    out += ",\"from\":";
    AppendAssetKeyJSON(out, relation.From);
    out += ",\"to\":";
    AppendAssetKeyJSON(out, relation.To);
    out += ",\"properties\":";
    AppendPropertiesJSON(out, RelationProperties(graph.seed, i));
    out += '}';
  }
  out += "]}}";
  return out;
}

// The tables of the stored graph with the columns the direct loads fill, in load order.
struct Table {
  const char* name;
  const char* columns;  // "(a, b, c)"
  size_t width;
};
inline constexpr Table kTables[] = {
    {"assets", "(id, type, value)", 3},
    {"relations", "(id, from_id, to_id, type, source, properties, first_seen, last_seen, from_type, to_type)", 10},
    {"property_values",
     "(relation_id, name, asset_id, is_current, kind, text_value, number_value, integer_value, "
     "boolean_value, "
     "json_value)",
     10},
    {"property_names", "(source, owner, type, name, kind)", 5},
};
inline constexpr size_t kTableCount = std::size(kTables);

// The rows each table gets for the graph.
struct RowCounts {
  int64_t rows[kTableCount] = {};
  int64_t Total() const {
    int64_t total = 0;
    for (int64_t n : rows) total += n;
    return total;
  }
  bool operator==(const RowCounts&) const = default;
};

inline RowCounts ExpectedRows(const PropertyGraph& graph) {
  const auto assets = static_cast<int64_t>(graph.assets.size());
  const auto relations = static_cast<int64_t>(graph.relations.size());
  RowCounts counts;
  counts.rows[0] = assets + 1;          // and the source's own asset
  counts.rows[1] = relations + assets;  // and one "observed" relation per asset
  counts.rows[2] = static_cast<int64_t>(std::size(kAssetPropertyNames)) * assets +
                   static_cast<int64_t>(std::size(kRelationPropertyNames)) * relations;
  counts.rows[3] = static_cast<int64_t>(std::size(kAssetTypes) * std::size(kAssetPropertyNames) +
                                        std::size(kRelationKinds) * std::size(kRelationPropertyNames));
  return counts;
}

// The property_values row of one property: its relation row, the asset it is claimed on (0 for
// a relation's own property).
inline void PropertyRow(store::Params& row, int64_t relationId, int64_t assetId, const Property& property) {
  row.assign(10, nullptr);
  row[0] = relationId;
  row[1] = std::string(property.name);
  if (assetId) row[2] = assetId;
  row[3] = int64_t{1};  // one source: its claim is the current one
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          row[4] = static_cast<int64_t>(Kind::Boolean);
          row[8] = int64_t{v ? 1 : 0};
        } else if constexpr (std::is_same_v<T, int64_t>) {
          row[4] = static_cast<int64_t>(Kind::Integer);
          row[6] = static_cast<double>(v);
          row[7] = v;
        } else if constexpr (std::is_same_v<T, double>) {
          row[4] = static_cast<int64_t>(Kind::Float);
          row[6] = v;
        } else if constexpr (std::is_same_v<T, std::string>) {
          row[4] = static_cast<int64_t>(Kind::String);
          row[5] = v;
        } else {
          row[4] = static_cast<int64_t>(Kind::List);
        }
      },
      property.value);
  row[9] = model::ValueJSON(property.value);
}

// Calls emit(tableIndex, const Params&) for every row the stored graph has, table by table in
// kTables order. Assets are numbered from 1 in the graph's order, the source's asset last;
// relations likewise, the "observed" ones after the graph's.
template <class Emit>
void ForEachRow(const PropertyGraph& graph, Emit&& emit) {
  const auto assetCount = static_cast<int64_t>(graph.assets.size());
  const int64_t sourceId = assetCount + 1;
  store::Params row;
  for (int64_t i = 0; i < assetCount; ++i) {
    row = {i + 1, graph.assets[i].Type, graph.assets[i].Key};
    emit(size_t{0}, row);
  }
  row = {sourceId, std::string("source"), std::string(kSource)};
  emit(size_t{0}, row);

  std::unordered_map<model::AssetKey, int64_t> ids;
  ids.reserve(graph.assets.size());
  for (int64_t i = 0; i < assetCount; ++i) ids.emplace(model::KeyOf(graph.assets[i]), i + 1);
  const auto relationCount = static_cast<int64_t>(graph.relations.size());
  for (int64_t i = 0; i < relationCount; ++i) {
    const auto& relation = graph.relations[i];
    row = {i + 1,
           ids.at(relation.From),
           ids.at(relation.To),
           relation.Type,
           std::string(kSource),
           PropertiesJSON(RelationProperties(graph.seed, static_cast<size_t>(i))),
           std::string(kSeenAt),
           std::string(kSeenAt),
           relation.From.Type,
           relation.To.Type};
    emit(size_t{1}, row);
  }
  for (int64_t i = 0; i < assetCount; ++i) {
    row = {relationCount + i + 1,
           sourceId,
           i + 1,
           std::string("observed"),
           std::string(kSource),
           PropertiesJSON(AssetProperties(graph.seed, static_cast<size_t>(i))),
           std::string(kSeenAt),
           std::string(kSeenAt),
           std::string("source"),
           graph.assets[i].Type};
    emit(size_t{1}, row);
  }

  for (int64_t i = 0; i < relationCount; ++i) {
    for (const auto& property : RelationProperties(graph.seed, static_cast<size_t>(i))) {
      PropertyRow(row, i + 1, 0, property);
      emit(size_t{2}, row);
    }
  }
  for (int64_t i = 0; i < assetCount; ++i) {
    for (const auto& property : AssetProperties(graph.seed, static_cast<size_t>(i))) {
      PropertyRow(row, relationCount + i + 1, i + 1, property);
      emit(size_t{2}, row);
    }
  }

  for (const char* type : kAssetTypes) {
    for (size_t p = 0; p < std::size(kAssetPropertyNames); ++p) {
      row = {std::string(kSource), std::string("asset"), std::string(type),
             std::string(kAssetPropertyNames[p]), static_cast<int64_t>(kAssetPropertyKinds[p])};
      emit(size_t{3}, row);
    }
  }
  for (const RelationKind& kind : kRelationKinds) {
    for (size_t p = 0; p < std::size(kRelationPropertyNames); ++p) {
      row = {std::string(kSource), std::string("relation"), std::string(kind.type),
             std::string(kRelationPropertyNames[p]), static_cast<int64_t>(kRelationPropertyKinds[p])};
      emit(size_t{3}, row);
    }
  }
}

// One row as a line of LOAD DATA's default format: tabs between fields, \N for NULL.
inline void AppendTSV(std::string& out, const store::Params& row) {
  for (size_t i = 0; i < row.size(); ++i) {
    if (i) out += '\t';
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::nullptr_t>) {
            out += "\\N";
          } else if constexpr (std::is_same_v<T, int64_t>) {
            out += std::to_string(v);
          } else if constexpr (std::is_same_v<T, double>) {
            out += model::ValueJSON(v);
          } else {
            for (char c : v) {
              if (c == '\t') {
                out += "\\t";
              } else if (c == '\n') {
                out += "\\n";
              } else if (c == '\\') {
                out += "\\\\";
              } else {
                out += c;
              }
            }
          }
        },
        row[i]);
  }
  out += '\n';
}

// Each table's rows in a LOAD DATA file of its own in `folder`; their paths, in table order.
inline std::vector<std::string> WriteTableFiles(const PropertyGraph& graph, const std::string& folder) {
  std::vector<std::string> files;
  std::vector<std::ofstream> outs;
  for (size_t t = 0; t < kTableCount; ++t) {
    files.push_back(folder + "/" + kTables[t].name + ".tsv");
    outs.emplace_back(files.back());
  }
  std::string line;
  ForEachRow(graph, [&](size_t t, const store::Params& row) {
    line.clear();
    AppendTSV(line, row);
    outs[t] << line;
  });
  return files;
}

}  // namespace lorvex::bench
