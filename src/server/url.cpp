/*
 * Handles the text of request targets and addresses: it normalises paths, escapes and unescapes,
 * splits queries, builds redirect targets and reads a listen address. The functions keep no state.
 * RawQuery cuts out the query still escaped; ParseQuery splits it before decoding, while
 * RedirectLocation passes it on undecoded. Malformed query pairs are dropped, but a malformed
 * listen address fails with a message.
 */
#include "server/url.h"

#include <optional>

namespace lorvex::server {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A plus means a space, as in form encoding, so a literal plus has to arrive as %2B.
std::optional<std::string> QueryUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // Two characters must follow the percent sign: "%41" has them, while "%4" makes the whole
      // text invalid.
      if (i + 2 >= text.size()) return std::nullopt;
      int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// '%', '?' and '#' are not kept, so one of them in a file name cannot be read as an escape, a
// query or a fragment.
bool StaysInPath(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
    case '/':
    case '$':
    case '&':
    case '+':
    case ',':
    case ':':
    case ';':
    case '=':
    case '@':
    case '!':
    case '\'':
    case '(':
    case ')':
    case '*':
      return true;
    default:
      return false;
  }
}

}  // namespace

// "/a/./b//../c/" becomes "/a/c/": empty and "." segments vanish, and ".." removes the segment
// before it. At the top ".." has no effect, so "/../x" gives "/x".
std::string CleanPath(std::string_view path) {
  std::vector<std::string_view> segments;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string out;
  for (auto segment : segments) {
    out.push_back('/');
    out.append(segment);
  }
  if (out.empty()) return "/";
  if (!path.empty() && path.back() == '/') out.push_back('/');
  return out;
}

std::string EscapePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    if (StaysInPath(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string RedirectLocation(std::string_view path, std::string_view requestTarget) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string location = EscapePath(path);
  std::string_view query = RawQuery(requestTarget);
  if (query.empty()) return location;
  location.push_back('?');
  for (unsigned char c : query) {
    // The query is still in its escaped form, so '%' must stay: escaping it again would turn %20
    // into %2520. Encoding control bytes also keeps line breaks out of the Location header.
    if (c <= 0x20 || c >= 0x7f) {
      location.push_back('%');
      location.push_back(kHex[c >> 4]);
      location.push_back(kHex[c & 15]);
    } else {
      location.push_back(static_cast<char>(c));
    }
  }
  return location;
}

// The result is a view into `target` and lives no longer than it. A target without '?' and one
// ending in it both give an empty view.
std::string_view RawQuery(std::string_view target) {
  auto at = target.find('?');
  if (at == std::string_view::npos) return {};
  return target.substr(at + 1);
}

QueryValues ParseQuery(std::string_view rawQuery) {
  QueryValues values;
  while (!rawQuery.empty()) {
    std::string_view pair = rawQuery;
    auto amp = rawQuery.find('&');
    if (amp == std::string_view::npos) {
      rawQuery = {};
    } else {
      pair = rawQuery.substr(0, amp);
      rawQuery.remove_prefix(amp + 1);
    }
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    // Only the first '=' splits, and a key without one gets an empty value: "a&b=1=2" gives a as
    // "" and b as "1=2". Decoding comes afterwards, so %26 or %3D inside a value does not split
    // it.
    std::string_view rawKey = pair, rawValue;
    if (auto eq = pair.find('='); eq != std::string_view::npos) {
      rawKey = pair.substr(0, eq);
      rawValue = pair.substr(eq + 1);
    }
    auto key = QueryUnescape(rawKey);
    auto value = QueryUnescape(rawValue);
    if (!key || !value) continue;
    values[*key].push_back(std::move(*value));
  }
  return values;
}

Result<ListenAddress> ParseListenAddress(std::string_view address, int defaultPort) {
  constexpr const char* kAllInterfaces = "0.0.0.0";
  if (address.empty()) return ListenAddress{kAllInterfaces, defaultPort};
  // The last colon sets off the port, so "[::1]:8080" gives the host ::1 and port 8080. An IPv6
  // host needs the brackets, as its own colons would be ambiguous without them.
  auto colon = address.rfind(':');
  if (colon == std::string_view::npos) {
    return Fail("Unable to listen on " + std::string(address) + ": missing port in address");
  }
  std::string_view host = address.substr(0, colon), port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return Fail("Unable to listen on " + std::string(address) + ": too many colons in address");
  }
  ListenAddress out{host.empty() ? std::string(kAllInterfaces) : std::string(host), 0};
  // Five digits keep the sum below 100000, so it cannot overflow before the range check. An empty
  // port stays 0; `defaultPort` applies only when the whole address is empty.
  if (port.size() > 5) return Fail("Unable to listen on " + std::string(address) + ": invalid port");
  for (char c : port) {
    if (c < '0' || c > '9') return Fail("Unable to listen on " + std::string(address) + ": invalid port");
    out.Port = out.Port * 10 + (c - '0');
  }
  if (out.Port > 65535) return Fail("Unable to listen on " + std::string(address) + ": invalid port");
  return out;
}

}  // namespace lorvex::server
