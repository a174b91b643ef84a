// Opening the store, the tables, the flush and the counts.
#include "store/mariadb.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "common/strings.h"
#include "store/table_upgrades.h"

namespace lorvex::store {

namespace {

// The current layout of every table: an earlier database gets there through the upgrade steps.
constexpr std::array<const char*, 13> kCreateTables = {
    "CREATE TABLE IF NOT EXISTS schema_version (id TINYINT NOT NULL, version INT NOT NULL, CONSTRAINT "
    "pk_schema_version PRIMARY KEY (id))",
    "\nCREATE TABLE IF NOT EXISTS assets (\n\tid INT NOT NULL AUTO_INCREMENT,\n\tvalue VARCHAR(255) "
    "CHARACTER SET "
    "utf8mb4 COLLATE utf8mb4_bin NOT NULL,\n\ttype VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT "
    "NULL,\n\n\t"
    "CONSTRAINT pk_asset PRIMARY KEY (id),\n\tUNIQUE unique_asset_idx (type, value),\n\tINDEX value_idx "
    "(value),\n\t"
    "INDEX type_idx (type))",
    "\nCREATE TABLE IF NOT EXISTS relations (\n\tid INT NOT NULL AUTO_INCREMENT,\n\tfrom_id INT NOT "
    "NULL,\n\tto_id "
    "INT NOT NULL,\n\ttype VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,\n\tsource VARCHAR(64) "
    "CHARACTER SET ascii COLLATE ascii_bin NOT NULL,\n\tproperties LONGTEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_bin "
    "NULL,\n\tfirst_seen DATETIME(3) NOT NULL DEFAULT UTC_TIMESTAMP(3),\n\tlast_seen DATETIME(3) NOT NULL DEFAULT "
    "UTC_TIMESTAMP(3),\n\tfrom_type VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,\n\tto_type "
    "VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,\n\n\tCONSTRAINT pk_relation PRIMARY KEY "
    "(id),\n\tCONSTRAINT "
    "fk_from FOREIGN KEY (from_id) REFERENCES assets (id),\n\tCONSTRAINT fk_to FOREIGN KEY (to_id) "
    "REFERENCES assets "
    "(id),\n\n\tINDEX full_relation_type_from_to_idx (type, from_id, to_id),\n    INDEX "
    "full_relation_type_to_from_idx (type, to_id, from_id),\n    INDEX full_relation_from_type_to_idx "
    "(from_id, type, "
    "to_id),\n    INDEX full_relation_from_to_type_idx (from_id, to_id, type),\n    INDEX "
    "full_relation_to_from_type_idx (to_id, from_id, type),\n    INDEX full_relation_to_type_from_idx "
    "(to_id, type, "
    "from_id),\n    UNIQUE unique_relation_idx (type, from_id, to_id, source),\n    INDEX relation_type_ends_idx (type, "
    "from_type, to_type),\n    INDEX relation_from_type_end_idx (from_id, type, to_type),\n    INDEX "
    "relation_to_type_end_idx (to_id, type, from_type))",
    kCreateTypeCounts,
    // One row per property of a relation row; on an "observed" row, the claim of its source on
    // the asset, and is_current marks the claim whose value the asset shows.
    "CREATE TABLE IF NOT EXISTS property_values (relation_id INT NOT NULL, name VARCHAR(64) CHARACTER SET ascii "
    "COLLATE ascii_bin NOT NULL, asset_id INT NULL, is_current BOOLEAN NOT NULL, kind TINYINT NOT NULL, text_value "
    "LONGTEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NULL, number_value DOUBLE NULL, integer_value BIGINT NULL, "
    "boolean_value BOOLEAN NULL, json_value LONGTEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL, "
    "CONSTRAINT pk_property PRIMARY KEY (relation_id, name), INDEX property_asset_idx (asset_id, name, "
    "is_current), INDEX property_text_idx (name, is_current, text_value(200)), INDEX property_number_idx (name, "
    "is_current, number_value), CONSTRAINT fk_property_relation FOREIGN KEY (relation_id) REFERENCES relations (id) "
    "ON DELETE CASCADE)",
    // The property names and kinds each source has stored, per asset or relation type.
    "CREATE TABLE IF NOT EXISTS property_names (source VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL, "
    "owner ENUM('asset', 'relation') NOT NULL, type VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL, name "
    "VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL, kind TINYINT NOT NULL, CONSTRAINT pk_property_name "
    "PRIMARY KEY (source, owner, type, name, kind))",
    "\nCREATE TABLE IF NOT EXISTS graph_schema (\n\tid INTEGER AUTO_INCREMENT NOT NULL,\n\timporter "
    "VARCHAR(64) "
    "CHARACTER SET ascii COLLATE ascii_bin NOT NULL,\n\tgraph LONGTEXT NOT NULL,\n\ttimestamp "
    "TIMESTAMP,\n\n\tCONSTRAINT "
    "pk_schema PRIMARY KEY (id))",
    "\nCREATE TABLE IF NOT EXISTS importers (\n\tid INTEGER AUTO_INCREMENT NOT NULL,\n\tname VARCHAR(64) NOT "
    "NULL,\n\tauth_token VARCHAR(64) NOT NULL,\n\n\tCONSTRAINT pk_importer PRIMARY KEY (id),\n\tUNIQUE "
    "unique_importer_idx (name, auth_token)\n)",
    "\n\t\tCREATE TABLE IF NOT EXISTS query_history (\n\t\t\tid INTEGER AUTO_INCREMENT NOT "
    "NULL,\n\t\t\ttimestamp "
    "TIMESTAMP,\n\t\t\tquery_cypher TEXT NOT NULL,\n\t\t\tquery_sql TEXT NOT NULL,\n\t\t\texecution_time_ms "
    "INT,\n\t\t\tstatus ENUM('SUCCESS', 'FAILURE'),\n\t\t\terror TEXT,\n\t\t\tCONSTRAINT pk_history PRIMARY "
    "KEY "
    "(id),\n\t\t\tuser_name VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NULL,\n\t\t\tapi_key_id INT "
    "NULL,\n\t\t\tclient_address VARCHAR(255) NULL,\n\t\t\tas_of DATETIME(6) NULL,\n\t\t\tINDEX "
    "history_user_idx (user_name, id)\n\t\t)",
    "CREATE TABLE IF NOT EXISTS users (id INT NOT NULL AUTO_INCREMENT, name VARCHAR(64) CHARACTER SET ascii "
    "COLLATE ascii_bin NOT NULL, password_hash VARCHAR(255) CHARACTER SET ascii COLLATE ascii_bin NOT NULL, role "
    "ENUM('reader', 'operator', 'admin') NOT NULL, created_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, "
    "last_used_at TIMESTAMP NULL DEFAULT NULL, CONSTRAINT pk_users PRIMARY KEY (id), UNIQUE unique_user_idx "
    "(name))",
    "CREATE TABLE IF NOT EXISTS api_keys (id INT NOT NULL AUTO_INCREMENT, user_name VARCHAR(64) CHARACTER SET "
    "ascii COLLATE ascii_bin NOT NULL, digest VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL, "
    "created_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, expires_at TIMESTAMP NULL DEFAULT NULL, revoked_at "
    "TIMESTAMP NULL DEFAULT NULL, last_used_at TIMESTAMP NULL DEFAULT NULL, CONSTRAINT pk_api_keys PRIMARY KEY "
    "(id), UNIQUE unique_key_digest_idx (digest), INDEX key_user_idx (user_name))",
    "CREATE TABLE IF NOT EXISTS audit_log (id INT NOT NULL AUTO_INCREMENT, at TIMESTAMP NOT NULL DEFAULT "
    "CURRENT_TIMESTAMP, actor VARCHAR(255) NOT NULL, api_key_id INT NULL, action VARCHAR(32) CHARACTER SET ascii "
    "NOT NULL, target VARCHAR(255) NOT NULL, client_address VARCHAR(255) NOT NULL, CONSTRAINT pk_audit PRIMARY "
    "KEY (id), INDEX audit_actor_idx (actor, id))",
    // Since when the graph's history is kept: no row while it is not.
    "CREATE TABLE IF NOT EXISTS history_window (id TINYINT NOT NULL, started_at TIMESTAMP(6) NOT NULL, CONSTRAINT "
    "pk_history_window PRIMARY KEY (id))",
};

// Each table before the ones its foreign keys refer to.
// The counts first: a flush stopped half-way fails the counts rather than have them tell of rows gone.
// The history goes with its tables; it starts again when they are made.
constexpr std::array<const char*, 7> kDropTables = {"DROP TABLE type_counts",  "DROP TABLE property_values",
                                                    "DROP TABLE property_names", "DROP TABLE relations",
                                                    "DROP TABLE assets",       "DROP TABLE graph_schema",
                                                    "DROP TABLE history_window"};

// Runs a statement whose first column of the first row is a number. No row at all is an error
// here, so the callers' SQL has to give one even when there is nothing to count.
Result<int64_t> CountRows(Pool& db, const char* sql) {
  auto rows = db.Query(Context::Background(), sql);
  if (!rows) return Fail(rows.error());
  if (rows->empty() || rows->front().empty()) return Fail("sql: no rows in result set");
  return ParseInt64(rows->front().front());
}

}  // namespace

// The pools made here only store their settings, so success says nothing about the server or the
// password. Ping is the call that finds out.
Result<std::shared_ptr<MariaDB>> NewMariaDB(const std::string& username, const std::string& password,
                                            const std::string& host, const std::string& database,
                                            bool allowCleartext, PoolLimits limits) {
  auto settings = SettingsForHost(username, password, host, database, allowCleartext);
  if (!settings) return Fail(settings.error());
  // The constructor reads the database name, then copies the settings for the lock's pool, and
  // moves them into the main pool last. That order follows from how the members are declared, so
  // moving `db` ahead of the other two would leave them with emptied settings.
  return std::make_shared<MariaDB>(std::move(*settings), limits);
}

// Gives callers an observer they can use without a null check. The acquire load pairs with the
// release store in Observe, so a thread that sees the pointer also sees the observer fully set up.
// The store does not own it: it has to outlive every use of the reference returned here.
StoreObserver& MariaDB::Told() const {
  static StoreObserver silent;
  StoreObserver* observer = observer_.load(std::memory_order_acquire);
  return observer ? *observer : silent;
}

// Stops both pools; later calls then fail with "database is closed". Connections still in use are
// not cut off: each one is closed when its user lets go. The first result can be dropped because
// Pool::Close has no failure to report.
Status MariaDB::Close() {
  (void)lockConnections.Close();
  return db.Close();
}

// Goes through Pool::Query, so an idle connection that turns out to be lost is replaced by a new
// one before Ping reports a failure.
Status MariaDB::Ping(const Context& context) {
  auto rows = db.Query(context, "SELECT 1");
  if (!rows) return Fail(rows.error());
  return {};
}

// Upgrades first, so that a step never meets a table just made at the current layout; then the
// missing tables, then the version.
Status MariaDB::InitializeSchema() {
  const Context& context = Context::Background();
  // The first entry is schema_version. It is made on its own, ahead of the rest, so that the table
  // is there when the version is read, even in an empty database.
  RETURN_IF_ERROR(db.Exec(context, kCreateTables.front()));
  ASSIGN_OR_RETURN(int version, StoredTablesVersion(db, context));
  // A negative version means a database without tables: there is nothing to upgrade, and the loop
  // below makes everything at the current layout.
  if (version >= 0) RETURN_IF_ERROR(UpgradeTables(db, context, version));
  // This runs the first statement a second time, which does no harm: with IF NOT EXISTS, a table
  // that is already there is left as it is.
  for (const char* statement : kCreateTables) RETURN_IF_ERROR(db.Exec(context, statement));
  RETURN_IF_ERROR(applyHistoryLayout(context));
  // Comes last on purpose: each step above returns on failure, so this call does not record the
  // current version for tables that did not get there. DDL in MariaDB commits by itself, so the
  // steps done before a failure remain, and the next run has to cope with them.
  return RecordTablesVersion(db, context, CurrentTablesVersion());
}

// Does nothing on a negative version, which stands for a database without tables, nor on one equal
// to or above the current version, so tables of a newer layout are not touched. Otherwise the
// whole of InitializeSchema runs, not just the upgrade steps, because tables added since then must
// be made too and the new version recorded.
Status MariaDB::UpgradeExistingTables() {
  ASSIGN_OR_RETURN(int version, StoredTablesVersion(db, Context::Background()));
  if (version < 0 || version >= CurrentTablesVersion()) return {};
  return InitializeSchema();
}

// Removes the graph with its counts, property tables, stored schemas and history window. Users,
// API keys, importers, the audit log and the query history are not in the list and stay, as does
// the recorded version. The tables are dropped, not emptied, so InitializeSchema has to run before
// the graph can be used again.
Status MariaDB::FlushAll() {
  for (const char* statement : kDropTables) {
    auto dropped = db.Exec(Context::Background(), statement);
    // A table that does not exist is passed over, so a flush that stopped half-way can simply be
    // run again: the tables it had already dropped do not make the second run fail.
    if (!dropped && dropped.error().Code() != kErrorBadTable) return Fail(dropped.error());
  }
  return {};
}

// The counts the write path keeps: a few rows, whatever the size of the graph.
Result<int64_t> MariaDB::CountAssets() {
  // SUM over no rows is NULL, which COALESCE turns into 0, so an empty graph counts as 0 rather
  // than failing to parse. With asset types at 3 and 4 the single row reads 7.
  return CountRows(db, "SELECT COALESCE(SUM(total), 0) FROM type_counts WHERE owner = 'asset'");
}

Result<int64_t> MariaDB::CountRelations() {
  // The same sum over the other owner. Asset and relation types share one table, so without the
  // filter on owner the two would be added together.
  return CountRows(db, "SELECT COALESCE(SUM(total), 0) FROM type_counts WHERE owner = 'relation'");
}

Result<model::GraphCounts> MariaDB::CountTypes() {
  // A type whose last row is gone may keep a count of 0; such rows are filtered out so that the
  // type does not show up as an empty entry. The ordering makes both lists come out sorted by
  // type.
  ASSIGN_OR_RETURN(auto rows, db.Query(Context::Background(),
                                       "SELECT owner, type, total FROM type_counts WHERE total <> 0 ORDER BY owner, "
                                       "type"));
  model::GraphCounts counts;
  for (const auto& row : rows) {
    if (row.size() < 3 || !row[0] || !row[1]) return Fail("the row has no column");
    ASSIGN_OR_RETURN(int64_t total, ParseInt64(row[2]));
    // The overall figures are built from the same rows as the per-type lists, so they agree with
    // each other: asset rows of 3 and 2 give two entries and Assets = 5. Any owner other than
    // "asset" is counted as a relation.
    if (*row[0] == "asset") {
      counts.Assets += total;
      counts.AssetTypes.emplace_back(*row[1], total);
    } else {
      counts.Relations += total;
      counts.RelationTypes.emplace_back(*row[1], total);
    }
  }
  return counts;
}

// Runs ANALYZE TABLE on assets and relations, each only if its changes reach `share` of its rows,
// and returns the names of the tables analyzed. An error on one table ends the call, and the name
// of a table already analyzed is then not returned.
Result<std::vector<std::string>> MariaDB::RefreshStatistics(const Context& context, int64_t changedAssets,
                                                            int64_t changedRelations, double share) {
  // The engine's own row count, kept as rows come and go; the planner's per-index figures are
  // what goes stale.
  ASSIGN_OR_RETURN(auto sizes, db.Query(context,
                                        "SELECT TABLE_NAME, TABLE_ROWS FROM information_schema.TABLES WHERE "
                                        "TABLE_SCHEMA = DATABASE() AND TABLE_NAME IN ('assets', 'relations')"));
  std::vector<std::string> refreshed;
  for (const auto& row : sizes) {
    if (row.size() < 2 || !row[0]) continue;
    const std::string& table = *row[0];
    // The query lets only two table names through, so whatever is not "assets" is "relations".
    const int64_t changed = table == "assets" ? changedAssets : changedRelations;
    // TABLE_ROWS may be NULL; that counts as an empty table.
    const double rows = row[1] ? std::strtod(row[1]->c_str(), nullptr) : 0.0;
    // With a share of 0.25 and 1000 rows, 249 changes are too few and 250 are enough. Taking at
    // least one row keeps the threshold above zero for an empty table, where 0.25 is then reached
    // by a single change. The test for no changes is separate because a share of 0 would otherwise
    // analyze a table nobody touched.
    if (changed <= 0 || static_cast<double>(changed) < share * std::max(rows, 1.0)) continue;
    // A table name cannot be a bound parameter, so it is joined into the text. It is one of the
    // two names the query above asks for, not input from a caller.
    ASSIGN_OR_RETURN(auto analyzed, db.Query(context, "ANALYZE TABLE " + table));
    for (const auto& message : analyzed) {
      // ANALYZE TABLE answers with rows of table, operation, message type and message text.
      // Trouble with the table can arrive as such a row while the statement itself succeeds, so
      // the rows have to be read as well.
      if (message.size() >= 4 && message[2] && *message[2] == "error") {
        return Fail(Sprintf("Unable to analyze table %s: %s", table.c_str(),
                            message[3] ? message[3]->c_str() : ""));
      }
    }
    refreshed.push_back(table);
  }
  // information_schema promises no order; sorting gives callers the same list each time, assets
  // before relations.
  std::sort(refreshed.begin(), refreshed.end());
  return refreshed;
}

}  // namespace lorvex::store
