// The importer registry: the tokens that log importers in, and registering, rotating and
// withdrawing importers. Rows that operators inserted by hand stay valid: the table is unchanged
// and a name may have several rows, which rotate and remove treat as one importer.
#include "store/mariadb.h"

namespace lorvex::store {

namespace {

constexpr const char* kListImporters = "SELECT name, auth_token FROM importers";
// BINARY: the column's collation would take "Demo" for "demo", the source columns do not.
constexpr const char* kAddImporter =
    "INSERT INTO importers (name, auth_token) SELECT ?, ? FROM DUAL WHERE NOT EXISTS "
    "(SELECT 1 FROM importers WHERE BINARY name = ?)";
constexpr const char* kDeleteImporter = "DELETE FROM importers WHERE BINARY name = ?";
constexpr const char* kInsertImporter = "INSERT INTO importers (name, auth_token) VALUES (?, ?)";
constexpr const char* kImporterNames = "SELECT DISTINCT name FROM importers ORDER BY BINARY name";

// The name goes in as it is: it may hold a "%".
Error Wrapped(const std::string& head, const Error& inner) { return Error(head + inner.Message(), inner.Code()); }

}  // namespace

Result<model::Importers> MariaDB::ListImporters(const Context& context) {
  auto rows = db.Stream(context, kListImporters);
  if (!rows) return Fail(Wrap("Unable to read sources from database: %v", rows.error()));
  model::Importers importers;
  while (true) {
    ASSIGN_OR_RETURN(bool more, rows->Next(context));
    if (!more) break;
    const Values& row = rows->Row();
    if (row.size() < 2) return Fail("missing column in importers row");
    ASSIGN_OR_RETURN(auto name, Text(row[0]));
    ASSIGN_OR_RETURN(auto token, Text(row[1]));
    importers[name] = token;  // a later row of the same name wins
  }
  return importers;
}

Status MariaDB::AddImporter(const Context& context, const std::string& name, const std::string& storedToken) {
  auto added = db.Exec(context, kAddImporter, {name, storedToken, name});
  if (!added) return Fail(Wrapped("Unable to add importer " + name + ": ", added.error()));
  if (added->AffectedRows == 0) return Fail("Importer " + name + " already exists");
  return {};
}

Status MariaDB::RotateImporter(const Context& context, const std::string& name,
                               const std::string& storedToken) {
  auto tx = db.Begin(context);
  if (!tx) return Fail(Wrapped("Unable to rotate the token of importer " + name + ": ", tx.error()));
  auto removed = tx->Exec(context, kDeleteImporter, {name});
  if (!removed) return Fail(Wrapped("Unable to rotate the token of importer " + name + ": ", removed.error()));
  if (removed->AffectedRows == 0) {
    (void)tx->Rollback(context);
    return Fail("No importer " + name);
  }
  auto inserted = tx->Exec(context, kInsertImporter, {name, storedToken});
  if (!inserted) {
    return Fail(Wrapped("Unable to rotate the token of importer " + name + ": ", inserted.error()));
  }
  if (auto committed = tx->Commit(context); !committed) {
    return Fail(Wrapped("Unable to rotate the token of importer " + name + ": ", committed.error()));
  }
  return {};
}

Status MariaDB::RemoveImporter(const Context& context, const std::string& name) {
  auto removed = db.Exec(context, kDeleteImporter, {name});
  if (!removed) return Fail(Wrapped("Unable to remove importer " + name + ": ", removed.error()));
  if (removed->AffectedRows == 0) return Fail("No importer " + name);
  return {};
}

Result<std::vector<std::string>> MariaDB::ImporterNames(const Context& context) {
  auto rows = db.Query(context, kImporterNames);
  if (!rows) return Fail(Wrap("Unable to read sources from database: %v", rows.error()));
  std::vector<std::string> names;
  for (const auto& row : *rows) {
    if (row.empty()) return Fail("converting NULL to string is unsupported");
    ASSIGN_OR_RETURN(auto name, Text(row.front()));
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace lorvex::store
