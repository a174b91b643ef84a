// The pieces of request URLs the service looks at: canonical paths, path escaping and the query string.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace lorvex::server {

// The canonical form of a decoded request path: rooted, no doubled slashes, no "." or ".."
// segments (".." never climbs above the root), and a trailing slash kept when the path had one.
std::string CleanPath(std::string_view path);

// Percent-encodes a decoded path for a Location header; "/" and the characters allowed in a
// path segment stay as they are.
std::string EscapePath(std::string_view path);

// The Location of a redirect to `path` (decoded) that keeps the query of the raw request target;
// bytes that have no place in a header are percent-encoded.
std::string RedirectLocation(std::string_view path, std::string_view requestTarget);

// The query part of a raw request target (after the first "?"), empty when there is none.
std::string_view RawQuery(std::string_view target);

// Every value of each parameter, in the order given. Pairs are separated by "&"; a pair with a
// ";" or with a malformed escape is skipped; "+" stands for a blank.
using QueryValues = std::map<std::string, std::vector<std::string>>;
QueryValues ParseQuery(std::string_view rawQuery);

// Host and port of a listen address "host:port" ("[v6]:port" for IPv6). An empty host means all
// interfaces; an empty address means all interfaces on `defaultPort`; an empty port picks a free one.
struct ListenAddress {
  std::string Host;
  int Port = 0;
};
Result<ListenAddress> ParseListenAddress(std::string_view address, int defaultPort);

}  // namespace lorvex::server
