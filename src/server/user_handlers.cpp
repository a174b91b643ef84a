// The routes about users: who is signed in, the query history and the audit log, the users.
// None of them answers with a password, a hash or a key.
#include <optional>
#include <string>

#include "common/context.h"
#include "common/json_writer.h"
#include "common/strings.h"
#include "server/authentication.h"
#include "server/handlers.h"
#include "server/replies.h"
#include "server/url.h"

namespace lorvex::server {

namespace {

// Used when a request gives no "limit", or gives an empty one: ReadListing sets it before it looks
// at the parameter.
constexpr std::size_t kDefaultListing = 100;
// ReadListing turns away texts of more than four characters before it compares with this, so a cap
// of 10000 or more needs that length check widened too.
constexpr std::size_t kMaxListing = 1000;

// Writes the key even when there is no value, with null in its place, so a reader finds the same
// members in every object of a listing.
void OptionalText(JsonWriter& json, std::string_view key, const std::optional<std::string>& value) {
  json.Key(key);
  if (value) {
    json.String(*value);
  } else {
    json.Null();
  }
}

void OptionalInt(JsonWriter& json, std::string_view key, const std::optional<int64_t>& value) {
  json.Key(key);
  if (value) {
    json.Int(*value);
  } else {
    json.Null();
  }
}

// The single value of a query parameter, empty when absent.
Result<std::string> Single(const QueryValues& query, const std::string& name) {
  // An absent parameter and one given with an empty value both come back as empty text, so callers
  // cannot tell them apart.
  auto found = query.find(name);
  if (found == query.end()) return std::string();
  // Repeats are refused rather than resolved: "user=ann&user=bob" fails here, so neither name
  // silently wins.
  if (found->second.size() != 1) {
    return Fail(ErrorKind::InvalidRequest, "The parameter " + name + " may be given only once");
  }
  return found->second.front();
}

// "user" and "limit" (1 to 1000, 100 without).
Result<model::Listing> ReadListing(const httplib::Request& request) {
  auto query = ParseQuery(RawQuery(request.target));
  model::Listing listing;
  listing.Limit = kDefaultListing;
  ASSIGN_OR_RETURN(listing.User, Single(query, "user"));
  ASSIGN_OR_RETURN(std::string limit, Single(query, "limit"));
  if (!limit.empty()) {
    // The order matters: std::stoul throws on text without digits and on numbers too large for it,
    // and the length and digit checks rule out both before it runs. "0050" reads as 50; "0" and
    // "1001" pass the first two checks and fail on the range; "10000" and "-5" never reach the
    // conversion.
    if (limit.size() > 4 || limit.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(limit) == 0 || std::stoul(limit) > kMaxListing) {
      return Fail(ErrorKind::InvalidRequest, Sprintf("The limit must be a whole number from 1 to %zu", kMaxListing));
    }
    listing.Limit = std::stoul(limit);
  }
  return listing;
}

// Gives the handlers a sign-in to read in every case. Without a current one, the result is a
// default SignedIn that carries only the remote address, so callers need no null check.
SignedIn Current(const httplib::Request& request) {
  if (const SignedIn* who = CurrentSignIn()) return *who;
  SignedIn nobody;
  nobody.Caller.Address = request.remote_addr;
  return nobody;
}

// The shared answer for a handler that was built with a null store: the route exists, but its
// reads fail as Unavailable.
Error NoStore(std::string_view what) {
  return Error(ErrorKind::Unavailable, "The " + std::string(what) + " cannot be read by this server");
}

// Answers the entries as a JSON array, one object each, or the error of reading them.
template <class Entry, class WriteEntry>
void ReplyWithEntries(httplib::Response& response, const Result<std::vector<Entry>>& entries,
                      WriteEntry writeEntry) {
  // Checked before any JSON is built, so a reply is either the error or a complete array. No
  // entries is not an error: it gives an empty array with status 200.
  if (!entries) {
    replyWithError(response, entries.error());
    return;
  }
  JsonWriter json;
  json.BeginArray();
  for (const Entry& entry : *entries) {
    json.BeginObject();
    // The callback writes only the members; the braces around them belong to this loop.
    writeEntry(json, entry);
    json.EndObject();
  }
  json.EndArray();
  writeBody(response, 200, json.Take() + "\n");
}

}  // namespace

model::Caller CurrentCaller(const httplib::Request& request) { return Current(request).Caller; }

// Answers 200 for a caller who is not signed in too; "authentication" is then false and "user"
// null.
Handler getSignedIn() {
  return [](const httplib::Request& request, const std::string&, httplib::Response& response) {
    SignedIn who = Current(request);
    JsonWriter json;
    json.BeginObject();
    OptionalText(json, "user", who.Authenticated ? std::optional(who.Caller.User) : std::nullopt);
    json.Field("role", model::RoleName(who.Role));
    OptionalInt(json, "key_id", who.Caller.KeyID);
    json.Key("authentication").Bool(who.Authenticated);
    json.EndObject();
    writeBody(response, 200, json.Take() + "\n");
  };
}

// The handler keeps the bare pointer, so the history reader has to outlive it. Null is allowed and
// is answered with NoStore on each request.
Handler getHistory(model::HistoryReader* history) {
  return [history](const httplib::Request& request, const std::string&, httplib::Response& response) {
    auto listing = ReadListing(request);
    if (!listing) {
      replyWithError(response, listing.error());
      return;
    }
    SignedIn who = Current(request);
    // Roles that do not allow Admin are held to their own name. For "ann", user=bob is Forbidden,
    // while user=ann and no "user" at all both list the queries of "ann".
    if (!model::Allows(who.Role, model::Role::Admin)) {
      if (!listing->User.empty() && listing->User != who.Caller.User) {
        replyWithError(response, Error(ErrorKind::Forbidden,
                                       "Only an admin may read the queries of another user"));
        return;
      }
      listing->User = who.Caller.User;
    }
    // Comes after the parameter and role checks, so a malformed or forbidden request gets its own
    // error even where no history is kept.
    if (!history) {
      replyWithError(response, NoStore("query history"));
      return;
    }
    ReplyWithEntries(response, history->ReadHistory(Context::Background(), *listing),
                     [](JsonWriter& json, const model::HistoryEntry& entry) {
                       json.Key("id").Int(entry.ID).Field("at", entry.At);
                       OptionalText(json, "user", entry.User);
                       OptionalInt(json, "key_id", entry.KeyID);
                       OptionalText(json, "address", entry.Address);
                       json.Field("query", entry.Query).Field("status", entry.Status);
                       OptionalInt(json, "execution_time_ms", entry.ExecutionTimeMs);
                       OptionalText(json, "error", entry.Error);
                     });
  };
}

// Takes the same "user" and "limit" as the history. MariaDB::ReadAudit compares "user" with the
// actor of an entry, and an empty one matches every row.
Handler getAudit(model::AuditTrail* audit) {
  return [audit](const httplib::Request& request, const std::string&, httplib::Response& response) {
    auto listing = ReadListing(request);
    if (!listing) {
      replyWithError(response, listing.error());
      return;
    }
    if (!audit) {
      replyWithError(response, NoStore("audit log"));
      return;
    }
    ReplyWithEntries(response, audit->ReadAudit(Context::Background(), *listing),
                     [](JsonWriter& json, const model::AuditEntry& entry) {
                       json.Key("id").Int(entry.ID).Field("at", entry.At).Field("actor", entry.Actor);
                       OptionalInt(json, "key_id", entry.KeyID);
                       json.Field("action", entry.Action).Field("target", entry.Target).Field("address", entry.Address);
                     });
  };
}

// Reads no parameters, so "limit" has no effect here: whatever ListUsers returns is sent whole.
Handler getUsers(model::Accounts* accounts) {
  return [accounts](const httplib::Request&, const std::string&, httplib::Response& response) {
    if (!accounts) {
      replyWithError(response, NoStore("users"));
      return;
    }
    ReplyWithEntries(response, accounts->ListUsers(Context::Background()),
                     [](JsonWriter& json, const model::UserSummary& user) {
                       json.Field("name", user.Name).Field("role", model::RoleName(user.UserRole));
                       json.Field("created_at", user.CreatedAt);
                       OptionalText(json, "last_used_at", user.LastUsedAt);
                       json.Key("active_keys").Int(user.ActiveKeys);
                     });
  };
}

}  // namespace lorvex::server
