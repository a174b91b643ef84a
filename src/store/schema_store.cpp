// The importer registry, the schema store and the query history.
#include "store/mariadb.h"

namespace lorvex::store {

namespace {

constexpr const char* kListImporters = "SELECT name, auth_token FROM importers";
constexpr const char* kSaveSchema =
    "INSERT INTO graph_schema (importer, graph, timestamp) VALUES (?, ?, CURRENT_TIMESTAMP())";
constexpr const char* kLoadSchema =
    "SELECT graph FROM graph_schema WHERE importer = ? ORDER BY id DESC LIMIT 1";
constexpr const char* kSaveSuccessfulQuery =
    "INSERT INTO query_history (id, timestamp, query_cypher, query_sql, status, execution_time_ms) VALUES "
    "(NULL, "
    "CURRENT_TIMESTAMP(), ?, ?, 'SUCCESS', ?)";
constexpr const char* kSaveFailedQuery =
    "INSERT INTO query_history (id, timestamp, query_cypher, query_sql, status, error) VALUES (NULL, "
    "CURRENT_TIMESTAMP(), ?, ?, 'FAILURE', ?)";

Result<std::string> Text(const Value& value) {
  if (!value) return Fail("converting NULL to string is unsupported");
  return *value;
}

}  // namespace

Result<model::Importers> MariaDB::ListImporters(const Context& context) {
  auto rows = db.Stream(context, kListImporters);
  if (!rows) return Fail(Wrap("Unable to read sources from database: %v", rows.error()));
  model::Importers importers;
  while (true) {
    auto next = rows->Next(context);
    if (!next) return Fail(next.error());
    if (!*next) break;
    const Values& row = rows->Row();
    if (row.size() < 2) return Fail("missing column in importers row");
    auto name = Text(row[0]);
    if (!name) return Fail(name.error());
    auto token = Text(row[1]);
    if (!token) return Fail(token.error());
    importers[*name] = *token;  // a later row of the same name wins
  }
  return importers;
}

Status MariaDB::SaveSchema(const Context& context, const std::string& source,
                           const model::SchemaGraph& schema) {
  auto text = schema.MarshalStoredJSON();
  if (!text) return Fail(Wrap("Unable to json encode schema: %v", text.error()));
  auto saved = db.Exec(context, kSaveSchema, {source, *text});
  if (!saved) return Fail(Wrap("Unable to save schema in DB: %v", saved.error()));
  return {};
}

Result<model::SchemaGraph> MariaDB::LoadSchema(const Context& context, const std::string& source) {
  auto rows = db.Query(context, kLoadSchema, {source});
  if (!rows) return Fail(rows.error());
  model::SchemaGraph schema;
  if (rows->empty()) return schema;
  auto text = rows->front().empty() ? Result<std::string>(Fail("missing column in schema row"))
                                    : Text(rows->front().front());
  if (!text) return Fail(text.error());
  if (auto decoded = schema.UnmarshalJSON(*text); !decoded) return Fail(decoded.error());
  return schema;
}

Status MariaDB::SaveSuccessfulQuery(const Context& context, const std::string& cypher, const std::string& sql,
                                    int64_t durationMs) {
  auto saved = db.Exec(context, kSaveSuccessfulQuery, {cypher, sql, durationMs});
  if (!saved) return Fail(saved.error());
  return {};
}

Status MariaDB::SaveFailedQuery(const Context& context, const std::string& cypher, const std::string& sql,
                                const Error& error) {
  auto saved = db.Exec(context, kSaveFailedQuery, {cypher, sql, error.Message()});
  if (!saved) return Fail(saved.error());
  return {};
}

}  // namespace lorvex::store
