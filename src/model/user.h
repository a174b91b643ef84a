// Users, their roles and API keys, the audit of what changes them, and who ran a request: what
// the server asks of the store to sign people in and to say who did what.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/context.h"
#include "common/error.h"

namespace lorvex::model {

// Each role may do what the ones below it may.
enum class Role { Reader = 1, Operator = 2, Admin = 3 };

std::string_view RoleName(Role role);  // "reader", "operator", "admin"
std::optional<Role> ParseRole(std::string_view name);
inline bool Allows(Role held, Role needed) { return static_cast<int>(held) >= static_cast<int>(needed); }

// The same rules as for importer names; the messages say "user name".
Status CheckUserName(std::string_view name);

// Who runs a request, as the history and the audit record it. An empty user is nobody signed in
// (routes left open without any credential configured).
struct Caller {
  std::string User;
  std::optional<int64_t> KeyID;  // the API key the request came with
  std::string Address;           // the client's address, or where a command ran
  // The moment a query reads the graph at, when not now: the query's history row records it.
  std::optional<std::chrono::sys_time<std::chrono::microseconds>> AsOf{};
};

struct UserRecord {
  std::string Name;
  Role UserRole = Role::Reader;
  std::string PasswordHash;
};

// An API key found by its stored digest, with its user's role.
struct KeyRecord {
  int64_t ID = 0;
  std::string User;
  Role UserRole = Role::Reader;
  bool Revoked = false;
  bool Expired = false;
};

// What listings show: never a hash or a digest. Times are UTC, "YYYY-MM-DDTHH:MM:SSZ".
struct UserSummary {
  std::string Name;
  Role UserRole = Role::Reader;
  std::string CreatedAt;
  std::optional<std::string> LastUsedAt;
  int64_t ActiveKeys = 0;
};

struct KeySummary {
  int64_t ID = 0;
  std::string User;
  std::string CreatedAt;
  std::optional<std::string> ExpiresAt;
  std::optional<std::string> RevokedAt;
  std::optional<std::string> LastUsedAt;
  bool Expired = false;
};

struct AuditEntry {
  int64_t ID = 0;
  std::string At;
  std::string Actor;
  std::optional<int64_t> KeyID;
  std::string Action;  // "flush", "user add", "key revoke", ...
  std::string Target;
  std::string Address;
};

struct HistoryEntry {
  int64_t ID = 0;
  std::string At;
  std::optional<std::string> User;
  std::optional<int64_t> KeyID;
  std::optional<std::string> Address;
  std::string Query;
  std::string Status;  // "SUCCESS" or "FAILURE"
  std::optional<int64_t> ExecutionTimeMs;
  std::optional<std::string> Error;
};

// Rows newest first; an empty user takes every user's.
struct Listing {
  std::string User;
  std::size_t Limit = 100;
};

// The users table as the server reads it.
class Accounts {
 public:
  virtual ~Accounts() = default;
  virtual Result<bool> HasUsers(const Context& context) = 0;
  virtual Result<std::optional<UserRecord>> FindUser(const Context& context, const std::string& name) = 0;
  virtual Result<std::optional<KeyRecord>> FindKey(const Context& context, const std::string& storedDigest) = 0;
  // Records that the user (and the key) signed in now; at most about once a minute.
  virtual Status MarkUsed(const Context& context, const std::string& user, std::optional<int64_t> keyID) = 0;
  virtual Result<std::vector<UserSummary>> ListUsers(const Context& context) = 0;
};

class AuditTrail {
 public:
  virtual ~AuditTrail() = default;
  virtual Status RecordAudit(const Context& context, const Caller& who, const std::string& action,
                             const std::string& target) = 0;
  virtual Result<std::vector<AuditEntry>> ReadAudit(const Context& context, const Listing& listing) = 0;
};

class HistoryReader {
 public:
  virtual ~HistoryReader() = default;
  virtual Result<std::vector<HistoryEntry>> ReadHistory(const Context& context, const Listing& listing) = 0;
};

}  // namespace lorvex::model
