// The numbered steps that bring the tables of an earlier version to this one, and the row that
// says which version the tables are at.
#include "store/table_upgrades.h"

#include <array>

#include "common/strings.h"
#include "store/values.h"

namespace lorvex::store {

namespace {

// The users, api_keys and audit_log tables are new in version 2, property_values and
// property_names in version 3: made at the current layout once the steps ran. type_counts, new in
// version 4, is made by its step, which fills it.
const std::array<TableUpgrade, 5> kUpgrades = {{
    {1,
     "a stored schema of any size",
     {"ALTER TABLE IF EXISTS graph_schema MODIFY COLUMN IF EXISTS graph LONGTEXT NOT NULL"}},
    {2,
     "who ran each query",
     {"ALTER TABLE IF EXISTS query_history ADD COLUMN IF NOT EXISTS user_name VARCHAR(64) CHARACTER SET ascii "
      "COLLATE ascii_bin NULL, ADD COLUMN IF NOT EXISTS api_key_id INT NULL, ADD COLUMN IF NOT EXISTS "
      "client_address VARCHAR(255) NULL, ADD COLUMN IF NOT EXISTS as_of DATETIME(6) NULL, ADD INDEX IF NOT "
      "EXISTS history_user_idx (user_name, id)"}},
    // Rows stored before this version were first and last seen at the upgrade, as far as anyone
    // can tell. A relation sent twice was stored twice: the first row stays.
    {3,
     "properties, first and last seen, one row per relation",
     {"ALTER TABLE IF EXISTS relations ADD COLUMN IF NOT EXISTS properties LONGTEXT CHARACTER SET utf8mb4 COLLATE "
      "utf8mb4_bin NULL, ADD COLUMN IF NOT EXISTS first_seen DATETIME(3) NOT NULL DEFAULT UTC_TIMESTAMP(3), ADD "
      "COLUMN IF NOT EXISTS last_seen DATETIME(3) NOT NULL DEFAULT UTC_TIMESTAMP(3)",
      "DELETE later FROM relations later JOIN relations first ON first.type = later.type AND first.from_id = "
      "later.from_id AND first.to_id = later.to_id AND first.source = later.source AND first.id < later.id",
      "ALTER TABLE IF EXISTS relations ADD UNIQUE INDEX IF NOT EXISTS unique_relation_idx (type, from_id, to_id, "
      "source)"}},
    // An asset's type never changes: the rows copy their ends' types once. Every asset is born
    // with a claim, so from here on only removals make orphans; those of before go once.
    {4,
     "end types on relation rows, counts per type",
     {"ALTER TABLE IF EXISTS relations ADD COLUMN IF NOT EXISTS from_type VARCHAR(64) CHARACTER SET ascii COLLATE "
      "ascii_bin NOT NULL DEFAULT '', ADD COLUMN IF NOT EXISTS to_type VARCHAR(64) CHARACTER SET ascii COLLATE "
      "ascii_bin NOT NULL DEFAULT ''",
      "UPDATE relations r INNER JOIN assets f ON f.id = r.from_id INNER JOIN assets t ON t.id = r.to_id SET "
      "r.from_type = f.type, r.to_type = t.type",
      "ALTER TABLE IF EXISTS relations ALTER COLUMN from_type DROP DEFAULT, ALTER COLUMN to_type DROP DEFAULT, ADD "
      "INDEX IF NOT EXISTS relation_type_ends_idx (type, from_type, to_type), ADD INDEX IF NOT EXISTS "
      "relation_from_type_end_idx (from_id, type, to_type), ADD INDEX IF NOT EXISTS relation_to_type_end_idx "
      "(to_id, type, from_type)",
      "DELETE FROM assets WHERE NOT EXISTS (SELECT 1 FROM relations r WHERE r.from_id = assets.id) AND NOT EXISTS "
      "(SELECT 1 FROM relations r WHERE r.to_id = assets.id)",
      kCreateTypeCounts,
      "DELETE FROM type_counts",
      "INSERT INTO type_counts (owner, type, total) SELECT 'asset', type, COUNT(*) FROM assets GROUP BY type",
      "INSERT INTO type_counts (owner, type, total) SELECT 'relation', type, COUNT(*) FROM relations GROUP BY "
      "type"}},
    // The tables are versioned at the next start if history is kept: it starts at the upgrade.
    {5,
     "the history of the graph",
     {"CREATE TABLE IF NOT EXISTS history_window (id TINYINT NOT NULL, started_at TIMESTAMP(6) NOT NULL, "
      "CONSTRAINT pk_history_window PRIMARY KEY (id))"}},
}};

constexpr std::string_view kReadVersion = "SELECT version FROM schema_version WHERE id = 1";
constexpr std::string_view kRecordVersion =
    "INSERT INTO schema_version (id, version) VALUES (1, ?) ON DUPLICATE KEY UPDATE version = GREATEST(version, "
    "VALUES(version))";
constexpr std::string_view kEarlierTables =
    "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() AND table_name IN "
    "('assets', 'relations', 'graph_schema', 'importers', 'query_history')";

}  // namespace

std::span<const TableUpgrade> TableUpgrades() { return kUpgrades; }

int CurrentTablesVersion() { return kUpgrades.back().Version; }

Result<int> StoredTablesVersion(Pool& db, const Context& context) {
  auto rows = db.Query(context, kReadVersion);
  if (!rows && rows.error().Code() != kErrorNoSuchTable) return Fail(rows.error());
  if (rows && !rows->empty() && !rows->front().empty()) {
    ASSIGN_OR_RETURN(int64_t version, ParseInt64(rows->front().front()));
    return static_cast<int>(version);
  }
  ASSIGN_OR_RETURN(auto tables, db.Query(context, kEarlierTables));
  if (tables.empty() || tables.front().empty()) return Fail("sql: no rows in result set");
  ASSIGN_OR_RETURN(int64_t count, ParseInt64(tables.front().front()));
  return count > 0 ? 0 : -1;
}

Status UpgradeTables(Pool& db, const Context& context, int from) {
  if (from > CurrentTablesVersion()) {
    return Fail(Sprintf("The tables are at version %d, newer than this version of Lorvex knows (%d): run a "
                        "newer Lorvex",
                        from, CurrentTablesVersion()));
  }
  for (const TableUpgrade& step : kUpgrades) {
    if (step.Version <= from) continue;
    for (std::string_view statement : step.Statements) {
      auto done = db.Exec(context, statement);
      // A table a flush dropped comes back at the current layout.
      if (!done && done.error().Code() == kErrorNoSuchTable) continue;
      if (!done) {
        return Fail(Wrap(Sprintf("Unable to upgrade the tables to version %d (%.*s): %%v", step.Version,
                                 static_cast<int>(step.What.size()), step.What.data()),
                         done.error()));
      }
    }
    RETURN_IF_ERROR(RecordTablesVersion(db, context, step.Version));
  }
  return {};
}

Status RecordTablesVersion(Pool& db, const Context& context, int version) {
  RETURN_IF_ERROR(db.Exec(context, kRecordVersion, {static_cast<int64_t>(version)}));
  return {};
}

}  // namespace lorvex::store
