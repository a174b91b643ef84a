// The write path's statements: lookups, inserts and deletes of whole batches of rows, with
// bound parameters, inside one transaction. The orchestration and every message live with
// the updater; nothing here prints.
#include "store/write_transaction.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "common/context.h"
#include "common/strings.h"
#include "model/asset.h"
#include "model/property.h"
#include "store/mariadb.h"

namespace lorvex::store {

namespace {

// MariaDB takes at most 65,535 placeholders in one statement.
constexpr size_t kMaxPlaceholders = 65535;
// From 1,000 values on (in_predicate_conversion_threshold) the server turns an IN list into a
// join with a table of values, which costs more than the lookups themselves.
constexpr size_t kMaxInList = 999;
// Statements of these sizes come back for every full batch: they are prepared once per
// transaction. Any other size is prepared for its one run.
constexpr size_t kCachedStatements = 16;
// Property rows per statement: one size for full statements, prepared once per transaction.
constexpr size_t kPropertyRowsPerStatement = 1000;

constexpr std::string_view kSelectAssetIDsHead = "SELECT value, id FROM assets WHERE type = ? AND value IN (";
constexpr std::string_view kInsertAssetsHead = "INSERT INTO assets (type, value) VALUES ";
constexpr std::string_view kInsertRelationsHead =
    "INSERT INTO relations (from_id, to_id, type, source, properties, first_seen, last_seen, from_type, to_type) "
    "VALUES ";
// The rows to find as a derived table joined on unique_relation_idx: one probe per row.
constexpr std::string_view kLookupRelationsHead =
    "SELECT r.id, r.from_id, r.to_id, r.type, r.properties FROM relations r INNER JOIN (SELECT ? AS from_id, "
    "? AS to_id, ? AS type";
constexpr std::string_view kLookupRelationsTail =
    ") k ON r.type = k.type AND r.from_id = k.from_id AND r.to_id = k.to_id WHERE r.source = ?";
constexpr std::string_view kInsertPropertyValuesHead =
    "INSERT INTO property_values (relation_id, name, asset_id, is_current, kind, text_value, number_value, "
    "integer_value, boolean_value, json_value) VALUES ";
constexpr std::string_view kInsertPropertyNamesHead =
    "INSERT IGNORE INTO property_names (source, owner, type, name, kind) VALUES ";
constexpr std::string_view kTouchRelationsHead = "UPDATE relations SET last_seen = ? WHERE id IN (";
constexpr std::string_view kDeletePropertyValuesHead = "DELETE FROM property_values WHERE relation_id IN (";
constexpr std::string_view kSharedAssetsHead =
    "SELECT to_id FROM relations WHERE type = 'observed' AND to_id IN (";
constexpr std::string_view kSharedAssetsTail = ") GROUP BY to_id HAVING COUNT(*) > 1";
// The provenance rule, in the one place it is written: among the claims on an asset that set a
// name, the one seen last, on a tie the source whose name sorts first.
constexpr std::string_view kRecomputeCurrentHead =
    "UPDATE property_values pv INNER JOIN (SELECT p.relation_id, p.name, ROW_NUMBER() OVER (PARTITION BY "
    "p.asset_id, p.name ORDER BY r.last_seen DESC, r.source) AS position FROM property_values p INNER JOIN "
    "relations r ON r.id = p.relation_id WHERE p.asset_id IN (";
constexpr std::string_view kRecomputeCurrentTail =
    ")) ranked ON pv.relation_id = ranked.relation_id AND pv.name = ranked.name SET pv.is_current = "
    "(ranked.position = 1)";
// The rows of one type to delete as a derived table joined on the (from_id, to_id, type) index:
// one probe per row. (A long OR of the same conditions costs the optimizer more than the
// deletes.) One type per statement, so that its count goes down by what was deleted.
constexpr std::string_view kDeleteRelationsHead =
    "DELETE r FROM relations r INNER JOIN (SELECT ? AS from_id, ? AS to_id";
constexpr std::string_view kDeleteRelationsTail =
    ") k ON r.from_id = k.from_id AND r.to_id = k.to_id WHERE r.type = ? AND r.source = ?";
// Without the foreign key (history is kept in partitions, which take none) the property rows of
// the rows deleted go first, found the same way.
constexpr std::string_view kDeleteRemovedPropertiesHead =
    "DELETE pv FROM property_values pv INNER JOIN relations r ON r.id = pv.relation_id INNER JOIN (SELECT ? AS "
    "from_id, ? AS to_id";
constexpr std::string_view kRelationStored = "SELECT 1 FROM relations WHERE id = ?";
// Both probes use the indexes led by from_id and by to_id: each candidate costs two index lookups.
constexpr std::string_view kOrphanAssetsHead = "SELECT id, type FROM assets WHERE id IN (";
constexpr std::string_view kOrphanAssetsTail =
    ") AND NOT EXISTS (SELECT 1 FROM relations r WHERE r.from_id = assets.id) AND NOT EXISTS (SELECT 1 FROM "
    "relations r WHERE r.to_id = assets.id)";
constexpr std::string_view kDeleteAssetsHead = "DELETE FROM assets WHERE id IN (";
constexpr std::string_view kAddCountsHead = "INSERT INTO type_counts (owner, type, total) VALUES ";
constexpr std::string_view kAddCountsTail = " ON DUPLICATE KEY UPDATE total = total + VALUES(total)";
constexpr std::string_view kAssetOwner = "asset";
constexpr std::string_view kRelationOwner = "relation";

// The columns' collations are PAD SPACE: trailing spaces do not count when keys are compared.
std::string_view WithoutTrailingSpaces(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::string Repeat(std::string_view head, std::string_view item, std::string_view separator, size_t count,
                   std::string_view tail) {
  std::string sql(head);
  sql.reserve(head.size() + count * (item.size() + separator.size()) + tail.size());
  for (size_t i = 0; i < count; ++i) {
    if (i) sql += separator;
    sql += item;
  }
  sql += tail;
  return sql;
}

// DATETIME(3) text of a time, UTC.
std::string SeenText(model::SeenTime seen) {
  const auto millis = seen.time_since_epoch().count();
  std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  long fraction = static_cast<long>(millis % 1000);
  if (fraction < 0) {
    fraction += 1000;
    --seconds;
  }
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03ld", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, fraction);
  return text;
}

// The (from, to, type) of each row from `start`, then the source: what the statements that find
// a source's rows by their ends take.
Params RowEndsAndSource(std::span<const model::RelationIDs> rows, size_t start, size_t count,
                        const std::string& source) {
  Params params;
  params.reserve(1 + 3 * count);
  for (size_t i = start; i < start + count; ++i) {
    params.emplace_back(rows[i].From);
    params.emplace_back(rows[i].To);
    params.emplace_back(std::string(rows[i].Type));
  }
  params.emplace_back(source);
  return params;
}

Param PropertiesParam(const std::optional<std::string_view>& properties) {
  if (!properties) return nullptr;
  return std::string(*properties);
}

// The typed columns of one value, NULL but for its kind's: text, number, integer, boolean.
void AddTypedColumns(const model::PropertyValue& value, Params& params) {
  Param text = nullptr, number = nullptr, integer = nullptr, boolean = nullptr;
  if (const auto* b = std::get_if<bool>(&value)) {
    boolean = int64_t{*b ? 1 : 0};
  } else if (const auto* i = std::get_if<int64_t>(&value)) {
    number = static_cast<double>(*i);
    integer = *i;
  } else if (const auto* d = std::get_if<double>(&value)) {
    number = *d;
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    text = *s;
  }
  params.push_back(std::move(text));
  params.push_back(std::move(number));
  params.push_back(std::move(integer));
  params.push_back(std::move(boolean));
}

// How many rows one statement takes, at `perRow` placeholders a row and `others` besides.
constexpr size_t RowsPerStatement(size_t perRow, size_t others = 0) {
  return (kMaxPlaceholders - others) / perRow;
}

// Calls `run(start, count)` for consecutive slices of [0, total) of at most `perStatement` rows,
// up to its first failure.
template <class Run>
Status ForEachSlice(size_t total, size_t perStatement, Run&& run) {
  for (size_t start = 0; start < total; start += perStatement) {
    RETURN_IF_ERROR(run(start, std::min(perStatement, total - start)));
  }
  return {};
}

class MariaDBWriteTransaction final : public model::GraphWriteTransaction {
 public:
  MariaDBWriteTransaction(Transaction transaction, Context writeContext, bool deletePropertyRows)
      : tx(std::move(transaction)), context(std::move(writeContext)), deletesPropertyRows(deletePropertyRows) {}
  ~MariaDBWriteTransaction() override {
    // The statements go before the transaction ends, so the connection is clean when it goes.
    statements.clear();
  }

  Result<std::vector<std::optional<int64_t>>> LookupAssets(std::span<const model::AssetKey> keys) override {
    std::vector<std::optional<int64_t>> ids(keys.size());
    // One statement per type, so that each is a range on the (type, value) index.
    std::map<std::string_view, std::vector<size_t>> byType;
    for (size_t i = 0; i < keys.size(); ++i) byType[WithoutTrailingSpaces(keys[i].Type)].push_back(i);
    for (const auto& [type, positions] : byType) {
      auto looked = ForEachSlice(positions.size(), kMaxInList, [&](size_t start, size_t count) -> Status {
        Params params;
        params.reserve(count + 1);
        params.emplace_back(keys[positions[start]].Type);
        for (size_t i = start; i < start + count; ++i) params.emplace_back(keys[positions[i]].Key);
        auto rows = query(Repeat(kSelectAssetIDsHead, "?", ", ", count, ")"), params);
        if (!rows) return Fail(rows.error());
        std::unordered_map<std::string_view, int64_t> found;
        found.reserve(rows->size());
        for (const auto& row : *rows) {
          if (row.size() < 2 || !row[0]) return Fail("the row has no column");
          auto id = ParseInt64(row[1]);
          if (!id) return Fail(id.error());
          found.emplace(WithoutTrailingSpaces(*row[0]), *id);
        }
        for (size_t i = start; i < start + count; ++i) {
          auto it = found.find(WithoutTrailingSpaces(keys[positions[i]].Key));
          if (it != found.end()) ids[positions[i]] = it->second;
        }
        return {};
      });
      RETURN_IF_ERROR(looked);
    }
    return ids;
  }

  Status InsertAssets(std::span<const model::Asset> assets) override {
    return ForEachSlice(assets.size(), RowsPerStatement(2), [&](size_t start, size_t count) -> Status {
      Params params;
      params.reserve(2 * count);
      for (size_t i = start; i < start + count; ++i) {
        params.emplace_back(assets[i].Type);
        params.emplace_back(assets[i].Key);
      }
      RETURN_IF_ERROR(exec(Repeat(kInsertAssetsHead, "(?, ?)", ", ", count, ""), params));
      for (size_t i = start; i < start + count; ++i) countRows(kAssetOwner, assets[i].Type, 1);
      return {};
    });
  }

  Result<std::vector<std::optional<model::StoredRelation>>> LookupRelations(
      const std::string& source, std::span<const model::RelationIDs> rows) override {
    std::vector<std::optional<model::StoredRelation>> stored(rows.size());
    auto done = ForEachSlice(rows.size(), RowsPerStatement(3, 1), [&](size_t start, size_t count) -> Status {
      Params params = RowEndsAndSource(rows, start, count, source);
      ASSIGN_OR_RETURN(auto found, query(Repeat(kLookupRelationsHead, "", " UNION ALL SELECT ?, ?, ?", count,
                                                kLookupRelationsTail),
                                         params));
      // The type compares as the column does: trailing spaces do not count.
      using RowKey = std::tuple<int64_t, int64_t, std::string_view>;
      std::map<RowKey, size_t> wanted;
      for (size_t i = start; i < start + count; ++i) {
        wanted.emplace(RowKey{rows[i].From, rows[i].To, WithoutTrailingSpaces(rows[i].Type)}, i);
      }
      for (const auto& row : found) {
        if (row.size() < 5 || !row[3]) return Fail("the row has no column");
        ASSIGN_OR_RETURN(int64_t id, ParseInt64(row[0]));
        ASSIGN_OR_RETURN(int64_t from, ParseInt64(row[1]));
        ASSIGN_OR_RETURN(int64_t to, ParseInt64(row[2]));
        auto it = wanted.find(RowKey{from, to, WithoutTrailingSpaces(*row[3])});
        if (it == wanted.end()) continue;
        stored[it->second] = model::StoredRelation{id, row[4]};
      }
      // Rows of the same key (types apart only by trailing spaces) share the stored row.
      for (size_t i = start; i < start + count; ++i) {
        if (stored[i]) continue;
        auto it = wanted.find(RowKey{rows[i].From, rows[i].To, WithoutTrailingSpaces(rows[i].Type)});
        if (it->second != i && stored[it->second]) stored[i] = stored[it->second];
      }
      return {};
    });
    RETURN_IF_ERROR(done);
    return stored;
  }

  Result<int64_t> InsertRelations(const std::string& source, std::span<const model::RelationIDs> rows,
                                  model::SeenTime seen) override {
    int64_t inserted = 0;
    const std::string seenText = SeenText(seen);
    auto done = ForEachSlice(rows.size(), RowsPerStatement(9), [&](size_t start, size_t count) -> Status {
      Params params;
      params.reserve(9 * count);
      for (size_t i = start; i < start + count; ++i) {
        params.emplace_back(rows[i].From);
        params.emplace_back(rows[i].To);
        params.emplace_back(std::string(rows[i].Type));
        params.emplace_back(source);
        params.emplace_back(PropertiesParam(rows[i].Properties));
        params.emplace_back(seenText);
        params.emplace_back(seenText);
        params.emplace_back(std::string(rows[i].FromType));
        params.emplace_back(std::string(rows[i].ToType));
      }
      ASSIGN_OR_RETURN(auto result,
                       exec(Repeat(kInsertRelationsHead, "(?, ?, ?, ?, ?, ?, ?, ?, ?)", ", ", count, ""), params));
      // A statement inserts all its rows or fails.
      for (size_t i = start; i < start + count; ++i) countRows(kRelationOwner, rows[i].Type, 1);
      inserted += static_cast<int64_t>(result.AffectedRows);
      lastRelationId = static_cast<int64_t>(result.LastInsertId);
      return {};
    });
    RETURN_IF_ERROR(done);
    return inserted;
  }

  Status TouchRelations(std::span<const int64_t> ids, model::SeenTime seen) override {
    const std::string seenText = SeenText(seen);
    return ForEachSlice(ids.size(), kMaxInList, [&](size_t start, size_t count) -> Status {
      Params params;
      params.reserve(1 + count);
      params.emplace_back(seenText);
      for (size_t i = start; i < start + count; ++i) params.emplace_back(ids[i]);
      RETURN_IF_ERROR(exec(Repeat(kTouchRelationsHead, "?", ", ", count, ")"), params));
      return {};
    });
  }

  Status UpdateRelationProperties(std::span<const model::RelationPropertiesUpdate> rows,
                                  model::SeenTime seen) override {
    const std::string seenText = SeenText(seen);
    return ForEachSlice(rows.size(), kMaxInList, [&](size_t start, size_t count) -> Status {
      Params params;
      params.reserve(3 * count + 1);
      for (size_t i = start; i < start + count; ++i) {
        params.emplace_back(rows[i].Id);
        params.emplace_back(std::string(rows[i].Properties));
      }
      params.emplace_back(seenText);
      for (size_t i = start; i < start + count; ++i) params.emplace_back(rows[i].Id);
      std::string sql = Repeat("UPDATE relations SET properties = CASE id", " WHEN ? THEN ?", "", count,
                               " END, last_seen = ? WHERE id IN (");
      sql += Repeat("", "?", ", ", count, ")");
      RETURN_IF_ERROR(exec(sql, params));
      return {};
    });
  }

  Status InsertPropertyValues(std::span<const model::PropertyValueRow> rows) override {
    return ForEachSlice(rows.size(), kPropertyRowsPerStatement, [&](size_t start, size_t count) -> Status {
      Params params;
      params.reserve(10 * count);
      for (size_t i = start; i < start + count; ++i) {
        const auto& row = rows[i];
        params.emplace_back(row.RelationId);
        params.emplace_back(row.Value->Name);
        if (row.AssetId != 0) {
          params.emplace_back(row.AssetId);
        } else {
          params.emplace_back(nullptr);
        }
        params.emplace_back(int64_t{row.IsCurrent ? 1 : 0});
        params.emplace_back(static_cast<int64_t>(model::KindOf(row.Value->Value)));
        AddTypedColumns(row.Value->Value, params);
        params.emplace_back(model::ValueJSON(row.Value->Value));
      }
      RETURN_IF_ERROR(
          exec(Repeat(kInsertPropertyValuesHead, "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", ", ", count, ""), params));
      return {};
    });
  }

  Status InsertPropertyNames(const std::string& source,
                             std::span<const model::PropertyNameRow> rows) override {
    return ForEachSlice(rows.size(), RowsPerStatement(5), [&](size_t start, size_t count) -> Status {
      Params params;
      params.reserve(5 * count);
      for (size_t i = start; i < start + count; ++i) {
        params.emplace_back(source);
        params.emplace_back(std::string(rows[i].OnAsset ? "asset" : "relation"));
        params.emplace_back(rows[i].Type);
        params.emplace_back(rows[i].Name);
        params.emplace_back(static_cast<int64_t>(rows[i].Kind));
      }
      RETURN_IF_ERROR(exec(Repeat(kInsertPropertyNamesHead, "(?, ?, ?, ?, ?)", ", ", count, ""), params));
      return {};
    });
  }

  Status DeletePropertyValues(std::span<const int64_t> relationIds) override {
    return ForEachSlice(relationIds.size(), kMaxInList, [&](size_t start, size_t count) -> Status {
      Params params(relationIds.begin() + static_cast<std::ptrdiff_t>(start),
                    relationIds.begin() + static_cast<std::ptrdiff_t>(start + count));
      RETURN_IF_ERROR(exec(Repeat(kDeletePropertyValuesHead, "?", ", ", count, ")"), params));
      return {};
    });
  }

  Result<std::vector<int64_t>> SharedAssets(std::span<const int64_t> assetIds) override {
    std::vector<int64_t> shared;
    auto done = ForEachSlice(assetIds.size(), kMaxInList, [&](size_t start, size_t count) -> Status {
      Params params(assetIds.begin() + static_cast<std::ptrdiff_t>(start),
                    assetIds.begin() + static_cast<std::ptrdiff_t>(start + count));
      ASSIGN_OR_RETURN(auto rows,
                       query(Repeat(kSharedAssetsHead, "?", ", ", count, kSharedAssetsTail), params));
      for (const auto& row : rows) {
        if (row.empty()) return Fail("the row has no column");
        ASSIGN_OR_RETURN(int64_t id, ParseInt64(row[0]));
        shared.push_back(id);
      }
      return {};
    });
    RETURN_IF_ERROR(done);
    return shared;
  }

  Status RecomputeCurrentClaims(std::span<const int64_t> assetIds) override {
    return ForEachSlice(assetIds.size(), kMaxInList, [&](size_t start, size_t count) -> Status {
      Params params(assetIds.begin() + static_cast<std::ptrdiff_t>(start),
                    assetIds.begin() + static_cast<std::ptrdiff_t>(start + count));
      RETURN_IF_ERROR(exec(Repeat(kRecomputeCurrentHead, "?", ", ", count, kRecomputeCurrentTail), params));
      return {};
    });
  }

  Result<int64_t> DeleteRelations(const std::string& source,
                                  std::span<const model::RelationIDs> rows) override {
    int64_t deleted = 0;
    std::map<std::string_view, std::vector<size_t>> byType;
    for (size_t i = 0; i < rows.size(); ++i) byType[WithoutTrailingSpaces(rows[i].Type)].push_back(i);
    for (const auto& [type, positions] : byType) {
      auto done = ForEachSlice(positions.size(), RowsPerStatement(2, 2), [&](size_t start, size_t count) -> Status {
        Params params;
        params.reserve(2 * count + 2);
        for (size_t i = start; i < start + count; ++i) {
          params.emplace_back(rows[positions[i]].From);
          params.emplace_back(rows[positions[i]].To);
        }
        params.emplace_back(std::string(rows[positions[start]].Type));
        params.emplace_back(source);
        if (deletesPropertyRows) {
          RETURN_IF_ERROR(exec(Repeat(kDeleteRemovedPropertiesHead, "", " UNION ALL SELECT ?, ?", count,
                                      kDeleteRelationsTail),
                               params));
        }
        ASSIGN_OR_RETURN(auto result, exec(Repeat(kDeleteRelationsHead, "", " UNION ALL SELECT ?, ?", count,
                                                  kDeleteRelationsTail),
                                           params));
        const auto gone = static_cast<int64_t>(result.AffectedRows);
        countRows(kRelationOwner, type, -gone);
        deleted += gone;
        return {};
      });
      RETURN_IF_ERROR(done);
    }
    return deleted;
  }

  Result<int64_t> DeleteOrphanAssets(std::span<const int64_t> candidates) override {
    std::vector<int64_t> ids(candidates.begin(), candidates.end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    int64_t deleted = 0;
    auto done = ForEachSlice(ids.size(), kMaxInList, [&](size_t start, size_t count) -> Status {
      Params params(ids.begin() + static_cast<std::ptrdiff_t>(start),
                    ids.begin() + static_cast<std::ptrdiff_t>(start + count));
      ASSIGN_OR_RETURN(auto orphans, query(Repeat(kOrphanAssetsHead, "?", ", ", count, kOrphanAssetsTail), params));
      if (orphans.empty()) return {};
      Params gone;
      gone.reserve(orphans.size());
      for (const auto& row : orphans) {
        if (row.size() < 2 || !row[1]) return Fail("the row has no column");
        ASSIGN_OR_RETURN(int64_t id, ParseInt64(row[0]));
        gone.emplace_back(id);
        countRows(kAssetOwner, *row[1], -1);
      }
      ASSIGN_OR_RETURN(auto result, exec(Repeat(kDeleteAssetsHead, "?", ", ", gone.size(), ")"), gone));
      deleted += static_cast<int64_t>(result.AffectedRows);
      return {};
    });
    RETURN_IF_ERROR(done);
    return deleted;
  }

  int64_t LastRelationId() const override { return lastRelationId; }

  // The statement's own timestamp, which the versioned rows take: nothing stays set on the
  // connection once the transaction ends.
  void WriteAt(model::SeenTime moment) override {
    const auto millis = moment.time_since_epoch().count();
    stamp = Sprintf("SET STATEMENT timestamp=%lld.%03lld FOR ", static_cast<long long>(millis / 1000),
                    static_cast<long long>(millis % 1000));
  }

  Result<bool> RelationStored(int64_t id) override {
    auto rows = query(std::string(kRelationStored), {id});
    if (!rows) return Fail(rows.error());
    return !rows->empty();
  }

  Status Commit() override {
    statements.clear();
    RETURN_IF_ERROR(writeCounts());
    return tx.Commit(context);
  }
  Status Rollback() override {
    statements.clear();
    counts.clear();
    return tx.Rollback(Context::Background());  // sent even once the context has ended
  }

 private:
  Result<Statement*> prepared(const std::string& sql) {
    auto it = statements.find(sql);
    if (it != statements.end()) return &it->second;
    if (statements.size() >= kCachedStatements) return nullptr;
    auto statement = tx.Prepare(context, sql);
    if (!statement) return Fail(statement.error());
    return &statements.emplace(sql, std::move(*statement)).first->second;
  }

  Result<ExecResult> exec(const std::string& body, const Params& params) {
    const std::string sql = stamp + body;
    auto statement = prepared(sql);
    if (!statement) return Fail(statement.error());
    if (!*statement) return tx.Exec(context, sql, params);
    return (*statement)->Exec(context, params);
  }

  Result<std::vector<Values>> query(const std::string& body, const Params& params) {
    const std::string sql = stamp + body;
    auto statement = prepared(sql);
    if (!statement) return Fail(statement.error());
    if (!*statement) return tx.Query(context, sql, params);
    return (*statement)->Query(context, params);
  }

  // Counted as the rows change, written just before the commit: the counts' rows stay locked
  // only while a transaction commits, so that chunks written side by side never wait on them.
  void countRows(std::string_view owner, std::string_view type, int64_t delta) {
    if (delta == 0) return;
    auto key = std::make_pair(std::string(owner), std::string(WithoutTrailingSpaces(type)));
    counts[std::move(key)] += delta;
  }

  // In key order, so that two transactions lock the rows in the same order.
  Status writeCounts() {
    Params params;
    size_t rows = 0;
    for (const auto& [key, delta] : counts) {
      if (delta == 0) continue;
      params.emplace_back(key.first);
      params.emplace_back(key.second);
      params.emplace_back(delta);
      ++rows;
    }
    counts.clear();
    if (rows == 0) return {};
    auto done = tx.Exec(context, Repeat(kAddCountsHead, "(?, ?, ?)", ", ", rows, kAddCountsTail), params);
    if (!done) return Fail(Wrap("Unable to update the counts of rows: %v", done.error()));
    return {};
  }

  Transaction tx;
  std::map<std::pair<std::string, std::string>, int64_t> counts;
  int64_t lastRelationId = 0;
  const Context context;
  const bool deletesPropertyRows;
  std::string stamp;
  std::unordered_map<std::string, Statement> statements;
};

}  // namespace

std::unique_ptr<model::GraphWriteTransaction> NewWriteTransaction(Transaction tx, Context context,
                                                                  bool deletePropertyRows) {
  return std::make_unique<MariaDBWriteTransaction>(std::move(tx), std::move(context), deletePropertyRows);
}

Result<std::unique_ptr<model::GraphWriteTransaction>> MariaDB::BeginWrite(const Context& context) {
  auto tx = db.Begin(context);
  if (!tx) return Fail(tx.error());
  return NewWriteTransaction(std::move(*tx), context, historyDays_.load() > 0);
}

}  // namespace lorvex::store
