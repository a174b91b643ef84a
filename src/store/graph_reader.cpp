// Reading back the part of the graph that one source sent, with the source's own properties and
// first and last seen of each relation and of its claim on each asset.
#include <chrono>
#include <cstdio>

#include "common/strings.h"
#include "model/property.h"
#include "store/mariadb.h"

namespace lorvex::store {

namespace {

// The claims are the source's "observed" rows to each end, found on full_relation_to_type_from_idx.
constexpr const char* kReadGraph =
    "\nSELECT a.type, a.value, b.type, b.value, r.type, r.properties, r.first_seen, r.last_seen,\n"
    "ca.properties, ca.first_seen, ca.last_seen, cb.properties, cb.first_seen, cb.last_seen\n"
    "FROM relations r\nINNER JOIN assets a ON a.id=r.from_id\nINNER JOIN assets b ON b.id=r.to_id\n"
    "LEFT JOIN relations ca ON ca.to_id = a.id AND ca.type = 'observed' AND ca.source = r.source\n"
    "LEFT JOIN relations cb ON cb.to_id = b.id AND cb.type = 'observed' AND cb.source = r.source\n"
    "WHERE r.source = ? AND r.type <> 'observed' AND (a.type <> 'source' AND b.type <> 'source')\n\t";
constexpr size_t kColumns = 14;

// "2026-12-21 03:08:43.713" as "2026-12-21T03:08:43.713Z".
std::string SeenText(std::string stored) {
  if (auto space = stored.find(' '); space != std::string::npos) stored[space] = 'T';
  return stored + "Z";
}

// The record of the three columns from `first`: properties (NULL when never sent), first and
// last seen; none when the row is missing (a LEFT JOIN without a match).
Result<std::optional<model::SeenRecord>> RecordOf(const Values& row, size_t first) {
  if (!row[first + 1]) return std::optional<model::SeenRecord>();
  model::SeenRecord record;
  if (row[first]) {
    auto values = model::ParseStoredProperties(*row[first]);
    if (!values) return Fail(Wrap("Unable to read stored properties: %v", values.error()));
    record.Values = std::move(*values);
  }
  record.FirstSeen = SeenText(*row[first + 1]);
  if (row[first + 2]) record.LastSeen = SeenText(*row[first + 2]);
  return std::optional<model::SeenRecord>(std::move(record));
}

}  // namespace

Status MariaDB::ReadGraph(const std::string& source, model::Graph& graph) {
  Told().GraphReadStarted(source);
  auto start = std::chrono::steady_clock::now();
  auto read = db.ForEach(Context::Background(), kReadGraph, {source}, [&](const Values& row) -> Status {
    if (row.size() < kColumns) return Fail("missing column in graph row");
    std::string columns[5];
    for (size_t i = 0; i < 5; ++i) {
      ASSIGN_OR_RETURN(columns[i], Text(row[i]));
    }
    auto from = graph.AddAsset(columns[0], columns[1]);
    auto to = graph.AddAsset(columns[2], columns[3]);
    auto relation = graph.AddRelation(from, columns[4], to);
    ASSIGN_OR_RETURN(auto own, RecordOf(row, 5));
    if (own) graph.SetRelationRecord(relation, std::move(*own));
    // An end the source never claimed (another source's asset) reads with no properties and
    // null times.
    ASSIGN_OR_RETURN(auto fromClaim, RecordOf(row, 8));
    if (fromClaim || !graph.AssetRecord(from))
      graph.SetAssetRecord(from, fromClaim.value_or(model::SeenRecord{}));
    ASSIGN_OR_RETURN(auto toClaim, RecordOf(row, 11));
    if (toClaim || !graph.AssetRecord(to)) graph.SetAssetRecord(to, toClaim.value_or(model::SeenRecord{}));
    return {};
  });
  if (!read) return read;
  Told().GraphRead(source, std::chrono::steady_clock::now() - start);
  return {};
}

}  // namespace lorvex::store
