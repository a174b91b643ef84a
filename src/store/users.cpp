// The users who sign in to the user routes, their roles and their API keys. The tables hold
// password hashes and key digests only; listings never read either.
#include "store/internal/utc_text.h"
#include "store/mariadb.h"

namespace lorvex::store {

namespace {

// EXISTS answers with exactly one row holding 1 or 0, however many users there are, so HasUsers
// can treat a result without a row as an error.
constexpr const char* kHasUsers = "SELECT EXISTS (SELECT 1 FROM users)";
constexpr const char* kFindUser = "SELECT name, role, password_hash FROM users WHERE name = ?";
// The role comes from the user's current row, so a role change applies to the user's keys at once,
// and a key without a user row is not found. Revocation and expiry come back as flags instead of
// filtering the row out, which lets the caller tell a dead key from an unknown one. The IS NOT
// NULL test keeps the expiry flag at 0 for a key without an expiry, where the comparison alone
// would give NULL.
constexpr const char* kFindKey =
    "SELECT k.id, k.user_name, u.role, k.revoked_at IS NOT NULL, k.expires_at IS NOT NULL AND k.expires_at <= "
    "CURRENT_TIMESTAMP() FROM api_keys k JOIN users u ON u.name = k.user_name WHERE k.digest = ?";
// A sign-in is written down at most once a minute: every request signs in.
constexpr const char* kMarkUser =
    "UPDATE users SET last_used_at = CURRENT_TIMESTAMP() WHERE name = ? AND (last_used_at IS NULL OR "
    "last_used_at < CURRENT_TIMESTAMP() - INTERVAL 1 MINUTE)";
// Within the minute the WHERE clause matches no row, so zero affected rows is a normal outcome and
// MarkUsed does not look at the count.
constexpr const char* kMarkKey =
    "UPDATE api_keys SET last_used_at = CURRENT_TIMESTAMP() WHERE id = ? AND (last_used_at IS NULL OR "
    "last_used_at < CURRENT_TIMESTAMP() - INTERVAL 1 MINUTE)";
// The subquery counts the keys that still work: a user with three keys, one revoked and one
// expired, shows 1. A user without keys shows 0, where an inner join would drop the row. A key
// expiring at this very second is not counted, in step with the <= in kFindKey.
constexpr const char* kListUsers =
    "SELECT u.name, u.role, " LORVEX_EPOCH("u.created_at") ", " LORVEX_EPOCH("u.last_used_at") ", "
    "(SELECT COUNT(*) FROM api_keys k WHERE k.user_name = u.name AND k.revoked_at IS NULL AND (k.expires_at IS "
    "NULL OR k.expires_at > CURRENT_TIMESTAMP())) FROM users u ORDER BY u.name";
constexpr const char* kAddUser = "INSERT INTO users (name, password_hash, role) VALUES (?, ?, ?)";
constexpr const char* kSetRole = "UPDATE users SET role = ? WHERE name = ?";
constexpr const char* kSetPassword = "UPDATE users SET password_hash = ? WHERE name = ?";
constexpr const char* kRemoveUser = "DELETE FROM users WHERE name = ?";
constexpr const char* kRemoveKeysOf = "DELETE FROM api_keys WHERE user_name = ?";
constexpr const char* kUserExists = "SELECT COUNT(*) FROM users WHERE name = ?";
constexpr const char* kAddKey = "INSERT INTO api_keys (user_name, digest) VALUES (?, ?)";
// The days are added to the database clock, the same clock that kFindKey and the listings compare
// the expiry with.
constexpr const char* kAddExpiringKey =
    "INSERT INTO api_keys (user_name, digest, expires_at) VALUES (?, ?, CURRENT_TIMESTAMP() + INTERVAL ? DAY)";
// The user name is bound twice: once for the test that lifts the filter, once for the filter
// itself. Revoked and expired keys stay in the result, marked by their columns.
constexpr const char* kListKeys =
    "SELECT id, user_name, " LORVEX_EPOCH("created_at") ", " LORVEX_EPOCH("expires_at") ", " LORVEX_EPOCH(
        "revoked_at") ", " LORVEX_EPOCH("last_used_at") ", expires_at IS NOT NULL AND expires_at <= "
                          "CURRENT_TIMESTAMP() FROM api_keys WHERE (? = '' OR user_name = ?) ORDER BY id";
constexpr const char* kKeyUser = "SELECT user_name, revoked_at IS NOT NULL FROM api_keys WHERE id = ?";
// The revoked_at IS NULL condition keeps the time of the first revocation when two calls both pass
// the check in RevokeKey.
constexpr const char* kRevokeKey =
    "UPDATE api_keys SET revoked_at = CURRENT_TIMESTAMP() WHERE id = ? AND revoked_at IS NULL";

// The name goes in as it is: it may hold a "%".
Error Wrapped(const std::string& head, const Error& inner) { return Error(head + inner.Message(), inner.Code()); }

// A role that ParseRole does not know is an error, never a default role. In ListUsers, one such
// row fails the whole listing.
Result<model::Role> RoleOf(const Value& value) {
  auto role = model::ParseRole(value.value_or(""));
  if (!role) return Fail("Unknown role in the users table: " + value.value_or("NULL"));
  return *role;
}

std::string RoleText(model::Role role) { return std::string(model::RoleName(role)); }

// Reads zero affected rows as a missing user. SetUserRole cannot use this, because setting the
// role a user already has affects no row either.
Status NoUnless(uint64_t affected, const std::string& name) {
  if (affected == 0) return Fail("No user " + name);
  return {};
}

}  // namespace

// An empty users table is the answer false, not an error; errors are kept for a failed query or a
// result without a value.
Result<bool> MariaDB::HasUsers(const Context& context) {
  auto rows = db.Query(context, kHasUsers);
  if (!rows) return Fail(Wrap("Unable to read the users: %v", rows.error()));
  if (rows->empty() || rows->front().empty()) return Fail("sql: no rows in result set");
  return rows->front().front() == "1";
}

// There are three outcomes to tell apart: an error when the read fails, an empty optional when
// nobody has the name, and otherwise the record. The name is taken from the row, so the caller
// gets the stored spelling.
Result<std::optional<model::UserRecord>> MariaDB::FindUser(const Context& context, const std::string& name) {
  auto rows = db.Query(context, kFindUser, {name});
  if (!rows) return Fail(Wrap("Unable to read the users: %v", rows.error()));
  if (rows->empty()) return std::optional<model::UserRecord>();
  const Values& row = rows->front();
  if (row.size() < 3) return Fail("missing column in users row");
  model::UserRecord user;
  ASSIGN_OR_RETURN(user.Name, Text(row[0]));
  ASSIGN_OR_RETURN(user.UserRole, RoleOf(row[1]));
  ASSIGN_OR_RETURN(user.PasswordHash, Text(row[2]));
  return std::optional<model::UserRecord>(std::move(user));
}

// Finds a key by its digest. A revoked or expired key is still returned, so a caller must check
// both flags before it accepts the key; a non-empty result alone does not mean the key works.
Result<std::optional<model::KeyRecord>> MariaDB::FindKey(const Context& context, const std::string& storedDigest) {
  auto rows = db.Query(context, kFindKey, {storedDigest});
  if (!rows) return Fail(Wrap("Unable to read the API keys: %v", rows.error()));
  if (rows->empty()) return std::optional<model::KeyRecord>();
  const Values& row = rows->front();
  if (row.size() < 5) return Fail("missing column in api_keys row");
  model::KeyRecord key;
  ASSIGN_OR_RETURN(key.ID, ParseInt64(row[0]));
  ASSIGN_OR_RETURN(key.User, Text(row[1]));
  ASSIGN_OR_RETURN(key.UserRole, RoleOf(row[2]));
  // The flags arrive as the text 1 or 0, and anything but 1 reads as false.
  key.Revoked = row[3] == "1";
  key.Expired = row[4] == "1";
  return std::optional<model::KeyRecord>(std::move(key));
}

// The user is marked on each call, the key only when an id is given. The updates are sent one
// after the other with no transaction around them, and a failure of the first returns before the
// key is marked.
Status MariaDB::MarkUsed(const Context& context, const std::string& user, std::optional<int64_t> keyID) {
  RETURN_IF_ERROR(db.Exec(context, kMarkUser, {user}));
  if (keyID) RETURN_IF_ERROR(db.Exec(context, kMarkKey, {*keyID}));
  return {};
}

Result<std::vector<model::UserSummary>> MariaDB::ListUsers(const Context& context) {
  auto rows = db.Query(context, kListUsers);
  if (!rows) return Fail(Wrap("Unable to read the users: %v", rows.error()));
  std::vector<model::UserSummary> users;
  for (const Values& row : *rows) {
    if (row.size() < 5) return Fail("missing column in users row");
    model::UserSummary user;
    ASSIGN_OR_RETURN(user.Name, Text(row[0]));
    ASSIGN_OR_RETURN(user.UserRole, RoleOf(row[1]));
    ASSIGN_OR_RETURN(auto created, UtcText(row[2]));
    // The creation time is plain text in the summary, so NULL has to become some text. LastUsedAt
    // stays optional, which keeps "never used" distinct.
    user.CreatedAt = created.value_or("");
    ASSIGN_OR_RETURN(user.LastUsedAt, UtcText(row[3]));
    ASSIGN_OR_RETURN(user.ActiveKeys, ParseInt64(row[4]));
    users.push_back(std::move(user));
  }
  return users;
}

// Leaves the duplicate check to the unique key instead of looking first, so two calls adding the
// same name at once cannot both succeed. The password must already be hashed.
Status MariaDB::AddUser(const Context& context, const std::string& name, const std::string& passwordHash,
                        model::Role role) {
  auto added = db.Exec(context, kAddUser, {name, passwordHash, RoleText(role)});
  // Tested before the general failure below, which would otherwise report a taken name as a raw
  // server error.
  if (!added && added.error().Code() == kErrorDuplicateEntry) return Fail("User " + name + " already exists");
  if (!added) return Fail(Wrapped("Unable to add user " + name + ": ", added.error()));
  return {};
}

// Looks the user up first, because the affected row count cannot tell a missing user from an
// unchanged role.
Status MariaDB::SetUserRole(const Context& context, const std::string& name, model::Role role) {
  auto exists = db.Query(context, kUserExists, {name});
  if (!exists) return Fail(Wrapped("Unable to change the role of user " + name + ": ", exists.error()));
  if (exists->empty() || exists->front().front() == "0") return Fail("No user " + name);
  // Setting the role it has already changes no row, and is no failure.
  auto set = db.Exec(context, kSetRole, {RoleText(role), name});
  if (!set) return Fail(Wrapped("Unable to change the role of user " + name + ": ", set.error()));
  return {};
}

// Replaces the hash and nothing else: the role and the API keys of the user stay as they are.
Status MariaDB::SetUserPassword(const Context& context, const std::string& name, const std::string& passwordHash) {
  auto set = db.Exec(context, kSetPassword, {passwordHash, name});
  if (!set) return Fail(Wrapped("Unable to change the password of user " + name + ": ", set.error()));
  return NoUnless(set->AffectedRows, name);
}

// Deletes the user and the user's keys in one transaction, so neither goes without the other. The
// user goes first, since its row count shows whether the name exists before any key is touched.
Status MariaDB::RemoveUser(const Context& context, const std::string& name) {
  auto tx = db.Begin(context);
  if (!tx) return Fail(Wrapped("Unable to remove user " + name + ": ", tx.error()));
  auto removed = tx->Exec(context, kRemoveUser, {name});
  if (!removed) return Fail(Wrapped("Unable to remove user " + name + ": ", removed.error()));
  // Nothing has been deleted at this point, so the outcome of the rollback is ignored and the
  // missing user is what gets reported.
  if (removed->AffectedRows == 0) {
    (void)tx->Rollback(context);
    return Fail("No user " + name);
  }
  auto keys = tx->Exec(context, kRemoveKeysOf, {name});
  if (!keys) return Fail(Wrapped("Unable to remove user " + name + ": ", keys.error()));
  if (auto committed = tx->Commit(context); !committed) {
    return Fail(Wrapped("Unable to remove user " + name + ": ", committed.error()));
  }
  return {};
}

// Returns the id of the new key, the one RevokeKey takes. Without expiresInDays the key never
// expires; with 30 it expires 30 days from now by the database clock.
Result<int64_t> MariaDB::AddKey(const Context& context, const std::string& user, const std::string& storedDigest,
                                std::optional<int64_t> expiresInDays) {
  auto exists = db.Query(context, kUserExists, {user});
  if (!exists) return Fail(Wrapped("Unable to add a key for user " + user + ": ", exists.error()));
  if (exists->empty() || exists->front().front() == "0") return Fail("No user " + user);
  auto added = expiresInDays ? db.Exec(context, kAddExpiringKey, {user, storedDigest, *expiresInDays})
                             : db.Exec(context, kAddKey, {user, storedDigest});
  if (!added) return Fail(Wrapped("Unable to add a key for user " + user + ": ", added.error()));
  return static_cast<int64_t>(added->LastInsertId);
}

// Lists keys in id order. One row that cannot be read fails the whole listing, so a caller never
// gets a partial one.
Result<std::vector<model::KeySummary>> MariaDB::ListKeys(const Context& context, const std::string& user) {
  auto rows = db.Query(context, kListKeys, {user, user});
  if (!rows) return Fail(Wrap("Unable to read the API keys: %v", rows.error()));
  std::vector<model::KeySummary> keys;
  for (const Values& row : *rows) {
    if (row.size() < 7) return Fail("missing column in api_keys row");
    model::KeySummary key;
    ASSIGN_OR_RETURN(key.ID, ParseInt64(row[0]));
    ASSIGN_OR_RETURN(key.User, Text(row[1]));
    ASSIGN_OR_RETURN(auto created, UtcText(row[2]));
    key.CreatedAt = created.value_or("");
    ASSIGN_OR_RETURN(key.ExpiresAt, UtcText(row[3]));
    ASSIGN_OR_RETURN(key.RevokedAt, UtcText(row[4]));
    ASSIGN_OR_RETURN(key.LastUsedAt, UtcText(row[5]));
    key.Expired = row[6] == "1";
    keys.push_back(std::move(key));
  }
  return keys;
}

// Returns the name of the key's user. An unknown id and a key already revoked are separate errors,
// which is why the row is read before the update.
Result<std::string> MariaDB::RevokeKey(const Context& context, int64_t id) {
  const std::string name = "API key " + std::to_string(id);
  auto found = db.Query(context, kKeyUser, {id});
  if (!found) return Fail(Wrapped("Unable to revoke " + name + ": ", found.error()));
  if (found->empty()) return Fail("No " + name);
  const Values& row = found->front();
  if (row.size() < 2) return Fail("missing column in api_keys row");
  if (row[1] == "1") return Fail(name + " is already revoked");
  auto revoked = db.Exec(context, kRevokeKey, {id});
  if (!revoked) return Fail(Wrapped("Unable to revoke " + name + ": ", revoked.error()));
  return row[0].value_or("");
}

}  // namespace lorvex::store
