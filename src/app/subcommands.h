// The init hook and the actions of the subcommands.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config.h"
#include "model/user.h"

namespace lorvex::store {
class MariaDB;
class ReadReplicas;
}

namespace lorvex::app {

// Process-wide state, set once and kept until the process ends.
struct State {
  std::string config_path = "config.yml";
  std::optional<Config> config;
  std::shared_ptr<store::MariaDB> database;
  std::vector<std::string> query_params;  // --param name=value of the query subcommand
  std::string user_role;                  // --role of user add
  int64_t key_expires_days = 0;           // --expires of user key add; 0: never
  std::string audit_user;                 // --user of audit
  int64_t audit_limit = 100;              // --limit of audit
  std::string as_of;                      // --as-of of query
  std::string changes_since, changes_until, changes_source, changes_type;  // of changes
  int64_t changes_limit = 100;
  // The user's reads, when `mariadb_read_hosts` names replicas; null otherwise.
  std::shared_ptr<store::ReadReplicas> reads;
};

// Who runs a command, for the audit log: the system user, "command line on HOST".
model::Caller CommandCaller();

// Reads the configuration and opens the store; ends the process on failure.
void OnInit(State& state);

void RunCount(State& state, const std::vector<std::string>& args);
void RunFlush(State& state, const std::vector<std::string>& args);
void RunRead(State& state, const std::vector<std::string>& args);
void RunQuery(State& state, const std::vector<std::string>& args);
void RunListen(State& state, const std::vector<std::string>& args);
// "add NAME", "list", "remove NAME" or "rotate NAME".
void RunImporter(State& state, const std::vector<std::string>& args);
// "add NAME --role R", "list", "role NAME R", "passwd NAME", "remove NAME",
// "key add NAME [--expires DAYS]", "key list [NAME]", "key revoke ID".
void RunUser(State& state, const std::vector<std::string>& args);
// The audit log, newest first: "[--user NAME] [--limit N]".
void RunAudit(State& state, const std::vector<std::string>& args);
// The changes of the graph, as /api/changes answers them: "--since T [--until T] [--source S]
// [--type T] [--limit N]".
void RunChanges(State& state, const std::vector<std::string>& args);

}  // namespace lorvex::app
