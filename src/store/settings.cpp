/*
 * Turns a host text into the address and port of a connection and fills the connection settings
 * with them. Nothing is looked up or contacted here, so a wrong name shows only on connecting.
 */
#include "store/settings.h"

#include <algorithm>
#include <charconv>

#include "common/strings.h"

namespace lorvex::store {

// Accepts "db", "db:3307", "::1" and "[::1]:3307"; without a port, 3306 is used.
Result<std::pair<std::string, unsigned>> ParseHostAndPort(std::string_view address) {
  constexpr unsigned kDefaultPort = 3306;
  auto fail = [&] {
    return Fail(Sprintf("Unable to read MariaDB host \"%.*s\": expected host or host:port",
                        static_cast<int>(address.size()), address.data()));
  };
  std::string host;
  std::string_view port;
  if (address.empty()) return std::pair<std::string, unsigned>{"127.0.0.1", kDefaultPort};
  if (address.front() == '[') {
    auto close = address.find(']');
    if (close == std::string_view::npos) return fail();
    host = std::string(address.substr(1, close - 1));
    auto rest = address.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return fail();
      port = rest.substr(1);
      if (port.empty()) return fail();
    }
  } else if (std::count(address.begin(), address.end(), ':') == 1) {
    // Exactly one colon separates a port; "::1" has two and is taken whole below, so an IPv6
    // address with a port needs brackets.
    auto colon = address.find(':');
    host = std::string(address.substr(0, colon));
    port = address.substr(colon + 1);
    if (port.empty()) return fail();
  } else {
    host = std::string(address);  // a name, an IPv4 address or a bare IPv6 address
  }
  // ":3307" and "[]" arrive here with no host and mean the local machine.
  if (host.empty()) host = "127.0.0.1";
  unsigned number = kDefaultPort;
  if (!port.empty()) {
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    // The whole text must be a number from 1 to 65535: "33x" stops early, and "0" and "65536" are
    // out of range.
    if (ec != std::errc() || end != port.data() + port.size() || number == 0 || number > 65535) return fail();
  }
  return std::pair<std::string, unsigned>{host, number};
}

Result<ConnectionSettings> SettingsForHost(const std::string& username, const std::string& password,
                                           const std::string& host, const std::string& database,
                                           bool allowCleartext) {
  auto address = ParseHostAndPort(host);
  if (!address) return Fail(address.error());
  ConnectionSettings settings;
  settings.username = username;
  settings.password = password;
  settings.host = address->first;
  settings.port = address->second;
  settings.database = database;
  settings.allowCleartext = allowCleartext;
  return settings;
}

}  // namespace lorvex::store
