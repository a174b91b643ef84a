// One row per query run, with its outcome, in query_history.
#include "store/mariadb.h"

namespace lorvex::store {

namespace {

constexpr const char* kSaveSuccessfulQuery =
    "INSERT INTO query_history (id, timestamp, query_cypher, query_sql, status, execution_time_ms) VALUES "
    "(NULL, "
    "CURRENT_TIMESTAMP(), ?, ?, 'SUCCESS', ?)";
constexpr const char* kSaveFailedQuery =
    "INSERT INTO query_history (id, timestamp, query_cypher, query_sql, status, error) VALUES (NULL, "
    "CURRENT_TIMESTAMP(), ?, ?, 'FAILURE', ?)";

}  // namespace

Status MariaDB::SaveSuccessfulQuery(const Context& context, const std::string& cypher, const std::string& sql,
                                    int64_t durationMs) {
  RETURN_IF_ERROR(db.Exec(context, kSaveSuccessfulQuery, {cypher, sql, durationMs}));
  return {};
}

Status MariaDB::SaveFailedQuery(const Context& context, const std::string& cypher, const std::string& sql,
                                const Error& error) {
  RETURN_IF_ERROR(db.Exec(context, kSaveFailedQuery, {cypher, sql, error.Message()}));
  return {};
}

}  // namespace lorvex::store
