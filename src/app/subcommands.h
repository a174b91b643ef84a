// The init hook and the actions of the subcommands.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config.h"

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
  // The user's reads, when `mariadb_read_hosts` names replicas; null otherwise.
  std::shared_ptr<store::ReadReplicas> reads;
};

// Reads the configuration and opens the store; ends the process on failure.
void OnInit(State& state);

void RunCount(State& state, const std::vector<std::string>& args);
void RunFlush(State& state, const std::vector<std::string>& args);
void RunRead(State& state, const std::vector<std::string>& args);
void RunQuery(State& state, const std::vector<std::string>& args);
void RunListen(State& state, const std::vector<std::string>& args);
// "add NAME", "list", "remove NAME" or "rotate NAME".
void RunImporter(State& state, const std::vector<std::string>& args);

}  // namespace lorvex::app
