#include "common/error.h"

namespace lorvex {

bool IsConnectionFailure(int code) {
  switch (code) {
    case 1040:  // too many connections
    case 1053:  // server shutdown in progress
    case 1927:  // connection was killed
    case 2002:  // cannot connect through the socket
    case 2003:  // cannot connect to the host
    case 2005:  // unknown host
    case 2006:  // server has gone away
    case 2013:  // lost connection during query
    case 2026:  // TLS connection error
    case 2055:  // lost connection, with a system error
    case 4031:  // disconnected by the server for inactivity
      return true;
    default:
      return false;
  }
}

Error Wrap(std::string_view format, const Error& inner) {
  std::string message(format);
  if (auto at = message.find("%v"); at != std::string::npos) {
    message.replace(at, 2, inner.Message());
  }
  return Error(inner.Kind(), std::move(message), inner.Code());
}

Error Prefix(std::string_view prefix, const Error& inner) {
  return Error(inner.Kind(), std::string(prefix) + inner.Message(), inner.Code());
}

}  // namespace lorvex
