// The service's own handling of each accepted connection, in place of the library's: it counts
// the connections of every client address (one address cannot take every slot), bounds the time
// and the bytes of the request headers, ends a body that stops moving, and can close a
// connection whose body a handler chose not to read.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace lorvex::server {

struct ConnectionLimits {
  // Connections at once from one client address; more are answered 503 and closed at once.
  std::size_t PerClient = 256;
  // From the first byte of a request until its headers are complete.
  std::chrono::milliseconds Headers{10000};
  // Without a byte of the body, or of the answer going out.
  std::chrono::milliseconds Stall{60000};
  // The request line and headers together.
  std::size_t HeaderBytes = 64 * 1024;
};

// Open connections per client address.
class ClientCounts {
 public:
  // False, counting nothing, when `address` already has `limit` connections.
  bool TryEnter(const std::string& address, std::size_t limit);
  void Leave(const std::string& address);

 private:
  std::mutex mutex_;
  std::map<std::string, std::size_t> counts_;
};

// For the handlers, about the connection they run on (no effect outside one).
// The headers are in: reads now wait for a stalled body instead of the headers' deadline.
void BeginBody();
// The body stays unread: the answer says "Connection: close" and the connection ends after it.
void CloseAfterAnswer(const httplib::Request& request);

// An httplib server (plain or TLS) whose connections run through the guard.
std::unique_ptr<httplib::Server> NewGuardedServer(ConnectionLimits limits);
std::unique_ptr<httplib::Server> NewGuardedTlsServer(ConnectionLimits limits,
                                                     const std::function<bool(SSL_CTX&)>& setUp);

}  // namespace lorvex::server
