// One row per query run, with its outcome and who ran it, in query_history.
#include "store/internal/utc_text.h"
#include <ctime>

#include "common/strings.h"
#include "store/mariadb.h"

namespace lorvex::store {

namespace {

// The seven placeholders are bound by position: cypher, sql, duration, user, key, address, moment.
// A column added here needs its value at the same place in SaveSuccessfulQuery.
constexpr const char* kSaveSuccessfulQuery =
    "INSERT INTO query_history (id, timestamp, query_cypher, query_sql, status, execution_time_ms, user_name, "
    "api_key_id, client_address, as_of) VALUES (NULL, CURRENT_TIMESTAMP(), ?, ?, 'SUCCESS', ?, ?, ?, ?, ?)";
constexpr const char* kSaveFailedQuery =
    "INSERT INTO query_history (id, timestamp, query_cypher, query_sql, status, error, user_name, api_key_id, "
    "client_address, as_of) VALUES (NULL, CURRENT_TIMESTAMP(), ?, ?, 'FAILURE', ?, ?, ?, ?, ?)";
// For tables not yet upgraded (`lorvex query` upgrades nothing): the row without its caller.
constexpr const char* kSaveSuccessfulQueryUnnamed =
    "INSERT INTO query_history (id, timestamp, query_cypher, query_sql, status, execution_time_ms) VALUES (NULL, "
    "CURRENT_TIMESTAMP(), ?, ?, 'SUCCESS', ?)";
constexpr const char* kSaveFailedQueryUnnamed =
    "INSERT INTO query_history (id, timestamp, query_cypher, query_sql, status, error) VALUES (NULL, "
    "CURRENT_TIMESTAMP(), ?, ?, 'FAILURE', ?)";
// The user filter takes two placeholders, so the name is bound twice, ahead of the limit.
// ReadHistory picks the nine columns by index, from id at 0 to error at 8, so their order must not
// change alone.
constexpr const char* kReadHistory =
    "SELECT id, " LORVEX_EPOCH("timestamp") ", user_name, api_key_id, client_address, query_cypher, status, "
    "execution_time_ms, error FROM query_history WHERE (? = '' OR user_name = ?) ORDER BY id DESC LIMIT ?";

Param OrNull(const std::string& text) { return text.empty() ? Param(nullptr) : Param(text); }
// Only a missing number becomes NULL; a present 0 is stored as 0.
Param OrNull(std::optional<int64_t> number) { return number ? Param(*number) : Param(nullptr); }
// The column is a DATETIME(6) in UTC: "2026-12-20 12:00:00.000000".
Param OrNull(const std::optional<model::Moment>& moment) {
  if (!moment) return nullptr;
  // The count is split as microseconds: 1500000 gives 1 second and a rest of 500000, written as
  // "1970-01-01 00:00:01.500000".
  const auto micros = moment->time_since_epoch().count();
  std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  std::tm utc{};
  // Breaks the time down in UTC into a local struct; gmtime would share one static buffer between
  // threads.
  gmtime_r(&seconds, &utc);
  return Sprintf("%04d-%02d-%02d %02d:%02d:%02d.%06lld", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                 utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<long long>(micros % 1000000));
}

Result<std::optional<int64_t>> OptionalInt(const Value& value) {
  if (!value) return std::optional<int64_t>();
  ASSIGN_OR_RETURN(int64_t number, ParseInt64(value));
  return std::optional<int64_t>(number);
}

}  // namespace

Status MariaDB::SaveSuccessfulQuery(const Context& context, const std::string& cypher, const std::string& sql,
                                    int64_t durationMs, const model::Caller& caller) {
  auto saved = db.Exec(context, kSaveSuccessfulQuery,
                       {cypher, sql, durationMs, OrNull(caller.User), OrNull(caller.KeyID), OrNull(caller.Address),
                        OrNull(caller.AsOf)});
  // Only the bad-field error leads to the second insert, which leaves out user, key, address and
  // moment. The refused first statement stored nothing, so the query still gets one row. Other
  // errors go back to the caller at once.
  if (!saved && saved.error().Code() == kErrorBadField) {
    saved = db.Exec(context, kSaveSuccessfulQueryUnnamed, {cypher, sql, durationMs});
  }
  if (!saved) return Fail(saved.error());
  return {};
}

Status MariaDB::SaveFailedQuery(const Context& context, const std::string& cypher, const std::string& sql,
                                const Error& error, const model::Caller& caller) {
  auto saved = db.Exec(context, kSaveFailedQuery,
                       {cypher, sql, error.Message(), OrNull(caller.User), OrNull(caller.KeyID),
                        OrNull(caller.Address), OrNull(caller.AsOf)});
  // `saved` is overwritten by the outcome of the second insert, and that then decides the result.
  if (!saved && saved.error().Code() == kErrorBadField) {
    saved = db.Exec(context, kSaveFailedQueryUnnamed, {cypher, sql, error.Message()});
  }
  if (!saved) return Fail(saved.error());
  return {};
}

Result<std::vector<model::HistoryEntry>> MariaDB::ReadHistory(const Context& context,
                                                              const model::Listing& listing) {
  auto rows = db.Query(context, kReadHistory,
                       {listing.User, listing.User, static_cast<int64_t>(listing.Limit)});
  if (!rows) return Fail(Wrap("Unable to read the query history: %v", rows.error()));
  std::vector<model::HistoryEntry> entries;
  for (const Values& row : *rows) {
    if (row.size() < 9) return Fail("missing column in query_history row");
    model::HistoryEntry entry;
    // A number or time that cannot be read ends the whole call with its error, so the caller gets
    // the complete list or none of it.
    ASSIGN_OR_RETURN(entry.ID, ParseInt64(row[0]));
    ASSIGN_OR_RETURN(auto at, UtcText(row[1]));
    // User, Address and Error keep a NULL as a missing value; the time, query text and status turn
    // it into empty text.
    entry.At = at.value_or("");
    entry.User = row[2];
    ASSIGN_OR_RETURN(entry.KeyID, OptionalInt(row[3]));
    entry.Address = row[4];
    entry.Query = row[5].value_or("");
    entry.Status = row[6].value_or("");
    ASSIGN_OR_RETURN(entry.ExecutionTimeMs, OptionalInt(row[7]));
    entry.Error = row[8];
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace lorvex::store
