// What changed the graph as a whole or the users: flushes, user and key changes, with who, when
// and from where.
#include "store/internal/utc_text.h"
#include "store/mariadb.h"

namespace lorvex::store {

namespace {

// Names neither id nor at, so the table has to fill in both. The placeholders follow the order in
// which RecordAudit adds its parameters.
constexpr const char* kRecord =
    "INSERT INTO audit_log (actor, api_key_id, action, target, client_address) VALUES (?, ?, ?, ?, ?)";
// The user is bound twice: an empty one makes the first test true for every row, otherwise the
// second picks the actor. Descending ids mean that a limit of 100 keeps the 100 highest. ReadAudit
// takes the columns by position, so a change here must be made there too.
constexpr const char* kRead =
    "SELECT id, " LORVEX_EPOCH("at") ", actor, api_key_id, action, target, client_address FROM audit_log WHERE "
    "(? = '' OR actor = ?) ORDER BY id DESC LIMIT ?";

}  // namespace

Status MariaDB::RecordAudit(const Context& context, const model::Caller& who, const std::string& action,
                            const std::string& target) {
  Params params;
  // An empty user is stored as this text, which can then be used as a filter like any other actor.
  params.emplace_back(who.User.empty() ? std::string("(nobody signed in)") : who.User);
  if (who.KeyID) {
    params.emplace_back(*who.KeyID);
  } else {
    params.emplace_back(nullptr);
  }
  params.emplace_back(action);
  params.emplace_back(target);
  params.emplace_back(who.Address);
  auto recorded = db.Exec(context, kRecord, params);
  if (!recorded) return Fail(Wrap("Unable to write the audit log: %v", recorded.error()));
  return {};
}

Result<std::vector<model::AuditEntry>> MariaDB::ReadAudit(const Context& context, const model::Listing& listing) {
  auto rows = db.Query(context, kRead, {listing.User, listing.User, static_cast<int64_t>(listing.Limit)});
  if (!rows) return Fail(Wrap("Unable to read the audit log: %v", rows.error()));
  std::vector<model::AuditEntry> entries;
  for (const Values& row : *rows) {
    // Guards the fixed indexes 0 to 6 below. One short or unparsable row fails the whole listing
    // instead of being left out.
    if (row.size() < 7) return Fail("missing column in audit_log row");
    model::AuditEntry entry;
    ASSIGN_OR_RETURN(entry.ID, ParseInt64(row[0]));
    ASSIGN_OR_RETURN(auto at, UtcText(row[1]));
    entry.At = at.value_or("");
    entry.Actor = row[2].value_or("");
    if (row[3]) {
      ASSIGN_OR_RETURN(int64_t id, ParseInt64(row[3]));
      entry.KeyID = id;
    }
    entry.Action = row[4].value_or("");
    entry.Target = row[5].value_or("");
    entry.Address = row[6].value_or("");
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace lorvex::store
