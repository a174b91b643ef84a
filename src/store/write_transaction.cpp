// The write path's statements: lookups, inserts and deletes of whole batches of rows, with
// bound parameters, inside one transaction. The orchestration and every message live with
// the updater; nothing here prints.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/context.h"
#include "model/asset.h"
#include "store/mariadb.h"
#include "store/write_transaction.h"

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

constexpr std::string_view kSelectAssetIDsHead = "SELECT value, id FROM assets WHERE type = ? AND value IN (";
constexpr std::string_view kInsertAssetsHead = "INSERT INTO assets (type, value) VALUES ";
constexpr std::string_view kInsertRelationsHead = "INSERT INTO relations (from_id, to_id, type, source) VALUES ";
// The rows to delete as a derived table joined on the (from_id, to_id, type) index: one probe
// per row. (A long OR of the same conditions costs the optimizer more than the deletes.)
constexpr std::string_view kDeleteRelationsHead =
    "DELETE r FROM relations r INNER JOIN (SELECT ? AS from_id, ? AS to_id, ? AS type";
constexpr std::string_view kDeleteRelationsTail =
    ") k ON r.from_id = k.from_id AND r.to_id = k.to_id AND r.type = k.type WHERE r.source = ?";
// Both probes use the indexes led by from_id and by to_id: each asset costs two index lookups.
constexpr std::string_view kRelationStored = "SELECT 1 FROM relations WHERE id = ?";
constexpr std::string_view kDeleteOrphanAssets =
    "DELETE FROM assets WHERE NOT EXISTS (SELECT 1 FROM relations r WHERE r.from_id = assets.id)\n"
    "AND NOT EXISTS (SELECT 1 FROM relations r WHERE r.to_id = assets.id)";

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
  MariaDBWriteTransaction(Transaction transaction, Context writeContext)
      : tx(std::move(transaction)), context(std::move(writeContext)) {}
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
      return {};
    });
  }

  Result<int64_t> InsertRelations(const std::string& source, std::span<const model::RelationIDs> rows) override {
    int64_t inserted = 0;
    auto done = ForEachSlice(rows.size(), RowsPerStatement(4), [&](size_t start, size_t count) -> Status {
      Params params;
      params.reserve(4 * count);
      for (size_t i = start; i < start + count; ++i) {
        params.emplace_back(rows[i].From);
        params.emplace_back(rows[i].To);
        params.emplace_back(std::string(rows[i].Type));
        params.emplace_back(source);
      }
      ASSIGN_OR_RETURN(auto result,
                       exec(Repeat(kInsertRelationsHead, "(?, ?, ?, ?)", ", ", count, ""), params));
      inserted += static_cast<int64_t>(result.AffectedRows);
      lastRelationId = static_cast<int64_t>(result.LastInsertId);
      return {};
    });
    RETURN_IF_ERROR(done);
    return inserted;
  }

  Result<int64_t> DeleteRelations(const std::string& source, std::span<const model::RelationIDs> rows) override {
    int64_t deleted = 0;
    auto done = ForEachSlice(rows.size(), RowsPerStatement(3, 1), [&](size_t start, size_t count) -> Status {
      Params params;
      params.reserve(1 + 3 * count);
      for (size_t i = start; i < start + count; ++i) {
        params.emplace_back(rows[i].From);
        params.emplace_back(rows[i].To);
        params.emplace_back(std::string(rows[i].Type));
      }
      params.emplace_back(source);
      ASSIGN_OR_RETURN(auto result, exec(Repeat(kDeleteRelationsHead, "", " UNION ALL SELECT ?, ?, ?", count,
                                                kDeleteRelationsTail),
                                         params));
      deleted += static_cast<int64_t>(result.AffectedRows);
      return {};
    });
    RETURN_IF_ERROR(done);
    return deleted;
  }

  Result<int64_t> DeleteOrphanAssets() override {
    auto done = tx.Exec(context, kDeleteOrphanAssets);
    if (!done) return Fail(done.error());
    return static_cast<int64_t>(done->AffectedRows);
  }

  int64_t LastRelationId() const override { return lastRelationId; }

  Result<bool> RelationStored(int64_t id) override {
    auto rows = query(std::string(kRelationStored), {id});
    if (!rows) return Fail(rows.error());
    return !rows->empty();
  }

  Status Commit() override {
    statements.clear();
    return tx.Commit(context);
  }
  Status Rollback() override {
    statements.clear();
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

  Result<ExecResult> exec(const std::string& sql, const Params& params) {
    auto statement = prepared(sql);
    if (!statement) return Fail(statement.error());
    if (!*statement) return tx.Exec(context, sql, params);
    return (*statement)->Exec(context, params);
  }

  Result<std::vector<Values>> query(const std::string& sql, const Params& params) {
    auto statement = prepared(sql);
    if (!statement) return Fail(statement.error());
    if (!*statement) return tx.Query(context, sql, params);
    return (*statement)->Query(context, params);
  }

  Transaction tx;
  int64_t lastRelationId = 0;
  const Context context;
  std::unordered_map<std::string, Statement> statements;
};

}  // namespace

std::unique_ptr<model::GraphWriteTransaction> NewWriteTransaction(Transaction tx, Context context) {
  return std::make_unique<MariaDBWriteTransaction>(std::move(tx), std::move(context));
}

Result<std::unique_ptr<model::GraphWriteTransaction>> MariaDB::BeginWrite(const Context& context) {
  auto tx = db.Begin(context);
  if (!tx) return Fail(tx.error());
  return NewWriteTransaction(std::move(*tx), context);
}

}  // namespace lorvex::store
