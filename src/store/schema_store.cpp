// The schema each source sent last, kept as JSON in graph_schema.
#include "store/mariadb.h"

namespace lorvex::store {

namespace {

constexpr const char* kSaveSchema =
    "INSERT INTO graph_schema (importer, graph, timestamp) VALUES (?, ?, CURRENT_TIMESTAMP())";
constexpr const char* kLoadSchema =
    "SELECT graph FROM graph_schema WHERE importer = ? ORDER BY id DESC LIMIT 1";

}  // namespace

Status MariaDB::SaveSchema(const Context& context, const std::string& source,
                           const model::SchemaGraph& schema) {
  auto text = schema.MarshalStoredJSON();
  if (!text) return Fail(Wrap("Unable to json encode schema: %v", text.error()));
  auto saved = db.Exec(context, kSaveSchema, {source, *text});
  if (!saved) return Fail(Wrap("Unable to save schema in DB: %v", saved.error()));
  return {};
}

Result<model::SchemaGraph> MariaDB::LoadSchema(const Context& context, const std::string& source) {
  ASSIGN_OR_RETURN(auto rows, db.Query(context, kLoadSchema, {source}));
  model::SchemaGraph schema;
  if (rows.empty()) return schema;
  if (rows.front().empty()) return Fail("missing column in schema row");
  ASSIGN_OR_RETURN(auto text, Text(rows.front().front()));
  RETURN_IF_ERROR(schema.UnmarshalJSON(text));
  return schema;
}

}  // namespace lorvex::store
