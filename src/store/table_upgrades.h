// The numbered steps that bring the tables of an earlier version of Lorvex to this one.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "common/context.h"
#include "common/error.h"
#include "store/pool.h"

namespace lorvex::store {

// The exact number of rows of each asset and relation type, kept by the write path in the
// transactions that change the rows; made by step 4 too, which fills it.
inline constexpr const char* kCreateTypeCounts =
    "CREATE TABLE IF NOT EXISTS type_counts (owner ENUM('asset', 'relation') NOT NULL, type VARCHAR(64) CHARACTER "
    "SET ascii COLLATE ascii_bin NOT NULL, total BIGINT NOT NULL, CONSTRAINT pk_type_counts PRIMARY KEY (owner, "
    "type))";

// One step: the statements that take the tables from `Version - 1` to `Version`. Each statement
// is safe to run again (IF EXISTS, IF NOT EXISTS), since DDL commits as it goes and a start
// that stops half-way runs the step once more; a table a flush dropped is skipped and comes
// back at the current layout.
struct TableUpgrade {
  int Version;
  std::string_view What;
  std::vector<std::string_view> Statements;
};

// Every step in order; the last one's version is the tables' current version.
std::span<const TableUpgrade> TableUpgrades();
int CurrentTablesVersion();

// The version the tables are at: the stored one, 0 for tables made before versions were kept,
// or -1 for a database that holds none of the tables yet.
Result<int> StoredTablesVersion(Pool& db, const Context& context);

// Runs the steps after `from` and records each; refuses tables of a version this binary does
// not know.
Status UpgradeTables(Pool& db, const Context& context, int from);

// Records that the tables are at `version` (never lowers it).
Status RecordTablesVersion(Pool& db, const Context& context, int version);

}  // namespace lorvex::store
