// `lorvex user ...` and `lorvex audit`: the users, their API keys and the audit log, managed from
// the command line. Passwords are read without echo on a terminal, or as one line of standard
// input; a new key is printed once and stored as a digest.
#include <pwd.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "app/or_fatal.h"
#include "app/subcommands.h"
#include "common/context.h"
#include "common/log.h"
#include "common/strings.h"
#include "model/user.h"
#include "server/authentication.h"
#include "server/password.h"
#include "server/token.h"
#include "store/mariadb.h"

namespace lorvex::app {

namespace {

constexpr auto kCommandTimeout = std::chrono::seconds(30);
constexpr int64_t kMaxKeyDays = 3650;

// One line from the terminal with echo off, the prompt on standard error.
std::string ReadHidden(const char* prompt) {
  // Standard error keeps the prompt out of redirected output; the flush shows it before the read
  // blocks.
  std::fprintf(stderr, "%s", prompt);
  std::fflush(stderr);
  termios saved{};
  // Fails when standard input is not a terminal; the settings are then neither changed nor
  // restored.
  bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    // Only ECHO is cleared, so line editing such as backspace still works while typing.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also throws away input typed but not yet read, so stray keys do not become part of
    // the password.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  // The Enter key was not echoed either, so the line is ended here.
  std::fprintf(stderr, "\n");
  return line;
}

// Twice on a terminal; otherwise the first line of standard input.
std::string ReadNewPassword() {
  std::string password;
  if (isatty(STDIN_FILENO)) {
    password = ReadHidden("Password: ");
    if (ReadHidden("Password again: ") != password) LORVEX_FATAL("The two passwords differ; nothing changed");
  } else if (!std::getline(std::cin, password)) {
    LORVEX_FATAL("No password on standard input; nothing changed");
  }
  // A line from a CRLF file arrives as "secret\r"; one trailing carriage return is cut, leaving
  // "secret". A line holding nothing else becomes empty and is refused next.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) LORVEX_FATAL("The password is empty; nothing changed");
  return password;
}

// Called once the database has accepted the change. It takes a fresh timeout rather than the
// caller's context, so time the command already spent does not shorten the log write.
void Audit(store::MariaDB& database, const std::string& action, const std::string& target) {
  // The change is made: a log that cannot be written is told, not undone.
  if (auto recorded = database.RecordAudit(Context::WithTimeout(kCommandTimeout), CommandCaller(), action, target);
      !recorded) {
    std::fprintf(stderr, "[WARNING] %s\n", recorded.error().Message().c_str());
  }
}

model::Role RoleArgument(const std::string& text) {
  auto role = model::ParseRole(text);
  if (!role) LORVEX_FATAL("Unknown role \"" + text + "\": use reader, operator or admin");
  return *role;
}

std::string Or(const std::optional<std::string>& value, const char* otherwise) {
  return value ? *value : std::string(otherwise);
}

void RunKey(State& state, const std::vector<std::string>& args) {
  OrFatal(state.database->UpgradeExistingTables());
  store::MariaDB& database = *state.database;
  Context context = Context::WithTimeout(kCommandTimeout);
  // args[0] is still "key" here, so `key add NAME` has size 3 with the name in args[2].
  const std::string action = args.size() > 1 ? args[1] : "";
  if (action == "add" && args.size() == 3) {
    const std::string& name = args[2];
    OrFatal(model::CheckUserName(name));
    std::optional<int64_t> days;
    // 0 leaves `days` empty, and AddKey then gets no expiry; 1 and 3650 pass, -1 and 3651 are
    // refused.
    if (state.key_expires_days != 0) {
      if (state.key_expires_days < 1 || state.key_expires_days > kMaxKeyDays) {
        LORVEX_FATAL(Sprintf("--expires takes a number of days from 1 to %lld", static_cast<long long>(kMaxKeyDays)));
      }
      days = state.key_expires_days;
    }
    // The plain key lives only in this variable until it is printed. AddKey gets StoredTokenForm's
    // result and the audit entry only the id, so a lost key cannot be shown again and has to be
    // replaced.
    std::string key = OrFatal(server::NewApiKey());
    int64_t id = OrFatal(database.AddKey(context, name, server::StoredTokenForm(key), days));
    Audit(database, "key add", Sprintf("key %lld of user %s", static_cast<long long>(id), name.c_str()));
    std::string expiry = days ? Sprintf("expires in %lld days", static_cast<long long>(*days)) : "never expires";
    std::printf("API key %lld for user %s (%s). Send it as \"Authorization: Bearer KEY\"; shown only this once:\n%s\n",
                static_cast<long long>(id), name.c_str(), expiry.c_str(), key.c_str());
    std::fflush(stdout);
    return;
  }
  // `key list` has size 2 and passes an empty user; `key list NAME` has size 3.
  if (action == "list" && args.size() <= 3) {
    std::string user = args.size() == 3 ? args[2] : "";
    auto keys = OrFatal(database.ListKeys(context, user));
    std::printf("id\tuser\tcreated\texpires\tlast used\tstate\n");
    for (const auto& key : keys) {
      // Revoked is tested first: a key both revoked and expired shows as revoked.
      const char* stateText = key.RevokedAt ? "revoked" : key.Expired ? "expired" : "active";
      std::printf("%lld\t%s\t%s\t%s\t%s\t%s\n", static_cast<long long>(key.ID), key.User.c_str(),
                  key.CreatedAt.c_str(), Or(key.ExpiresAt, "never").c_str(), Or(key.LastUsedAt, "never").c_str(),
                  stateText);
    }
    return;
  }
  if (action == "revoke" && args.size() == 3) {
    const std::string& text = args[2];
    // Digits only, so signs and spaces are refused. The 18-digit cap keeps the value at most
    // 999999999999999999, below the int64_t maximum of about 9.2e18, so std::stoll cannot throw
    // out_of_range.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) {
      LORVEX_FATAL("lorvex user key revoke takes the key's number, as key list shows it");
    }
    int64_t id = std::stoll(text);
    std::string user = OrFatal(database.RevokeKey(context, id));
    Audit(database, "key revoke", Sprintf("key %lld of user %s", static_cast<long long>(id), user.c_str()));
    std::printf("API key %lld of user %s revoked; it no longer works\n", static_cast<long long>(id), user.c_str());
    return;
  }
  // Each branch above returns, so an unknown action or a wrong number of arguments ends here.
  LORVEX_FATAL("Usage: lorvex user key add NAME [--expires DAYS] | key list [NAME] | key revoke ID");
}

}  // namespace

model::Caller CommandCaller() {
  std::string login = "unknown";
  // The effective user counts, so under sudo this is normally root. A user id without a passwd
  // entry, as in some containers, leaves "unknown".
  if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name) login = entry->pw_name;
  char host[256] = {};
  // gethostname may leave a cut-off name unterminated; passing one byte less keeps the last zero
  // of the array in place. On failure the host is empty.
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return {"system user " + login, std::nullopt, std::string("command line on ") + host};
}

void RunUser(State& state, const std::vector<std::string>& args) {
  const std::string action = args.empty() ? "" : args[0];
  // The users table may not exist yet on a new or an earlier database.
  OrFatal(state.database->InitializeSchema());
  if (action == "key") {
    RunKey(state, args);
    return;
  }
  store::MariaDB& database = *state.database;
  Context context = Context::WithTimeout(kCommandTimeout);
  if (action == "list" && args.size() == 1) {
    std::printf("name\trole\tlast used\tactive keys\n");
    for (const auto& user : OrFatal(database.ListUsers(context))) {
      std::printf("%s\t%s\t%s\t%lld\n", user.Name.c_str(), std::string(model::RoleName(user.UserRole)).c_str(),
                  Or(user.LastUsedAt, "never").c_str(), static_cast<long long>(user.ActiveKeys));
    }
    return;
  }
  const bool named = action == "add" || action == "passwd" || action == "remove";
  // `add`, `passwd` and `remove` need exactly one name, `role` a name and a role. Past this check
  // args[1] exists, and the final else can only be `remove`.
  if (!(named && args.size() == 2) && !(action == "role" && args.size() == 3)) {
    LORVEX_FATAL("Usage: lorvex user add NAME --role R | list | role NAME R | passwd NAME | remove NAME | key ...");
  }
  const std::string& name = args[1];
  OrFatal(model::CheckUserName(name));
  if (action == "add") {
    // The role is checked before the password is asked for, so a typo such as `--role amdin` ends
    // the command without a prompt.
    if (state.user_role.empty()) LORVEX_FATAL("lorvex user add takes --role reader, operator or admin");
    model::Role role = RoleArgument(state.user_role);
    std::string hash = OrFatal(server::HashPassword(ReadNewPassword()));
    OrFatal(database.AddUser(context, name, hash, role));
    Audit(database, "user add", Sprintf("user %s as %s", name.c_str(), std::string(model::RoleName(role)).c_str()));
    std::printf("User %s added with the %s role\n", name.c_str(), std::string(model::RoleName(role)).c_str());
  } else if (action == "role") {
    model::Role role = RoleArgument(args[2]);
    OrFatal(database.SetUserRole(context, name, role));
    Audit(database, "user role", Sprintf("user %s to %s", name.c_str(), std::string(model::RoleName(role)).c_str()));
    std::printf("User %s now has the %s role\n", name.c_str(), std::string(model::RoleName(role)).c_str());
  } else if (action == "passwd") {
    // Refused before the password is asked for.
    if (!OrFatal(database.FindUser(context, name))) LORVEX_FATAL("No user " + name);
    std::string hash = OrFatal(server::HashPassword(ReadNewPassword()));
    OrFatal(database.SetUserPassword(context, name, hash));
    // The log names the user only; neither the password nor its hash goes into it.
    Audit(database, "user passwd", "user " + name);
    std::printf("The password of user %s is changed\n", name.c_str());
  } else {
    OrFatal(database.RemoveUser(context, name));
    Audit(database, "user remove", "user " + name);
    std::printf("User %s removed, with its API keys\n", name.c_str());
  }
  std::fflush(stdout);
}

void RunAudit(State& state, const std::vector<std::string>&) {
  // Checked before the cast to std::size_t below, where a negative limit would turn into a huge
  // one.
  if (state.audit_limit < 1 || state.audit_limit > 1000) LORVEX_FATAL("--limit takes a number from 1 to 1000");
  OrFatal(state.database->InitializeSchema());
  model::Listing listing{state.audit_user, static_cast<std::size_t>(state.audit_limit)};
  auto entries = OrFatal(state.database->ReadAudit(Context::WithTimeout(kCommandTimeout), listing));
  std::printf("at\tactor\taction\ttarget\tfrom\n");
  for (const auto& entry : entries) {
    std::string actor = entry.Actor;
    // An entry that carries a key id shows it beside the actor, as in "alice (key 12)".
    if (entry.KeyID) actor += Sprintf(" (key %lld)", static_cast<long long>(*entry.KeyID));
    std::printf("%s\t%s\t%s\t%s\t%s\n", entry.At.c_str(), actor.c_str(), entry.Action.c_str(), entry.Target.c_str(),
                entry.Address.c_str());
  }
}

}  // namespace lorvex::app
