// How to reach the server, and how many connections the pool keeps.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "common/error.h"

namespace lorvex::store {

// The password stays in here: nothing prints this struct.
struct ConnectionSettings {
  std::string username;
  std::string password;
  std::string host = "127.0.0.1";  // name or address, without the port
  unsigned port = 3306;
  std::string database;
  bool allowCleartext = false;
  // Bound on reaching the server; 0 leaves it to the system. Hosts that may be down get one.
  unsigned connectTimeoutSeconds = 0;
};

// "host", "host:port", "[v6]" or "[v6]:port"; empty means 127.0.0.1:3306, no port means 3306.
Result<std::pair<std::string, unsigned>> ParseHostAndPort(std::string_view address);

// The settings for `host` ("host[:port]"), or the error of an unreadable address.
Result<ConnectionSettings> SettingsForHost(const std::string& username, const std::string& password,
                                           const std::string& host, const std::string& database,
                                           bool allowCleartext);

inline constexpr size_t kDefaultMaxIdleConnections = 16;
inline constexpr std::chrono::seconds kDefaultConnectionMaxIdleTime{60};

struct PoolLimits {
  // Connections kept open between statements; 0 closes each one after its statement.
  size_t MaxIdle = kDefaultMaxIdleConnections;
  // Connections open at once, idle ones included; 0 is no limit.
  size_t MaxOpen = 0;
  // An idle connection older than this is closed; below the server's wait_timeout, so that
  // the server seldom closes one first.
  std::chrono::milliseconds MaxIdleTime = kDefaultConnectionMaxIdleTime;
};

}  // namespace lorvex::store
