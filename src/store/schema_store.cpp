// The schema each source sent last, kept as JSON in graph_schema.
#include "common/strings.h"
#include "model/property.h"
#include "store/mariadb.h"

namespace lorvex::store {

namespace {

constexpr const char* kSaveSchema =
    "INSERT INTO graph_schema (importer, graph, timestamp) VALUES (?, ?, CURRENT_TIMESTAMP())";
constexpr const char* kLoadSchema =
    "SELECT graph FROM graph_schema WHERE importer = ? ORDER BY id DESC LIMIT 1";
constexpr const char* kLoadPropertyNames =
    "SELECT owner, type, name, kind FROM property_names WHERE source = ? ORDER BY owner, type, name, kind";
constexpr const char* kPacketLimit = "SELECT @@max_allowed_packet";
// The statement, the source name and the protocol's framing around the schema text.
constexpr int64_t kStatementOverhead = 4096;

}  // namespace

Status MariaDB::SaveSchema(const Context& context, const std::string& source,
                           const model::SchemaGraph& schema) {
  auto text = schema.MarshalStoredJSON();
  if (!text) return Fail(Wrap("Unable to json encode schema: %v", text.error()));
  // Named with its size, so an importer can tell a schema too large from other failures.
  const std::string what = Sprintf("Unable to save schema in DB: the schema of source %s (%zu bytes): ",
                                   source.c_str(), text->size());
  // A statement over the server's packet limit would cost the connection, which the updater takes
  // for a lost database and waits on; refuse it before it is sent.
  ASSIGN_OR_RETURN(auto limit, db.Query(context, kPacketLimit));
  if (limit.empty() || limit.front().empty()) return Fail(Prefix(what, Error("sql: no rows in result set")));
  ASSIGN_OR_RETURN(int64_t packet, ParseInt64(limit.front().front()));
  if (static_cast<int64_t>(text->size()) + kStatementOverhead > packet) {
    return Fail(what + Sprintf("larger than the database accepts in one statement (max_allowed_packet = %lld "
                               "bytes)",
                               static_cast<long long>(packet)));
  }
  if (auto saved = db.Exec(context, kSaveSchema, {source, *text}); !saved) return Fail(Prefix(what, saved.error()));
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

Result<std::vector<model::PropertyNameRow>> MariaDB::LoadPropertyNames(const Context& context,
                                                                       const std::string& source) {
  ASSIGN_OR_RETURN(auto rows, db.Query(context, kLoadPropertyNames, {source}));
  std::vector<model::PropertyNameRow> names;
  names.reserve(rows.size());
  for (const auto& row : rows) {
    if (row.size() < 4) return Fail("missing column in property name row");
    model::PropertyNameRow name;
    ASSIGN_OR_RETURN(auto owner, Text(row[0]));
    name.OnAsset = owner == "asset";
    ASSIGN_OR_RETURN(name.Type, Text(row[1]));
    ASSIGN_OR_RETURN(name.Name, Text(row[2]));
    ASSIGN_OR_RETURN(int64_t kind, ParseInt64(row[3]));
    auto known = model::ParsePropertyKind(model::KindName(static_cast<model::PropertyKind>(kind)));
    if (!known)
      return Fail(Sprintf("unknown property kind %lld in property_names", static_cast<long long>(kind)));
    name.Kind = *known;
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace lorvex::store
