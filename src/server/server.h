// The HTTP service: the API routes, Basic authentication of the user routes, the importers'
// token routes and the web front end, over plain HTTP or HTTPS.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/settings.h"
#include "ingest/bulk_log.h"
#include "ingest/update_queue.h"
#include "model/contracts.h"
#include "model/user.h"
#include "server/login_throttle.h"
#include "server/metrics.h"
#include "server/route_info.h"

namespace lorvex::server {

inline constexpr std::size_t kDefaultMaxUpdateBytes = std::size_t{1} << 30;
inline constexpr std::size_t kDefaultMaxQueryBytes = std::size_t{1} << 20;
inline constexpr std::chrono::milliseconds kDefaultQueryTimeLimit{30000};
inline constexpr std::size_t kDefaultMaxConnectionsPerClient = 256;

// Where the user's reads go when they should not load the write server: queries and the user
// read routes. Null members mean the stores given for everything else.
struct ReadStores {
  model::GraphDB* GraphDB = nullptr;
  model::Persistor* Persistor = nullptr;
  model::Registry* Registry = nullptr;
};

struct ServerOptions {
  ServerOptions() = default;
  ServerOptions(std::string webRoot) : WebRoot(std::move(webRoot)) {}  // NOLINT: reads as the root

  // The web front end's directory, relative to the working directory.
  std::string WebRoot = "./web/build/";
  // From the first byte of a request until its headers are complete.
  std::chrono::milliseconds HeaderTimeout{10000};
  // Without a byte of a request body, or of an answer going out.
  std::chrono::milliseconds StallTimeout{60000};
  // How long a query may run, its rows read; past it the query answers 504.
  std::chrono::milliseconds QueryTimeLimit{kDefaultQueryTimeLimit};
  // Shared with the graph updater, which records there what became of each bulk; without one the
  // server keeps a log of its own, which then shows received bulks only.
  ingest::BulkLog* Bulks = nullptr;
  // The pool's open and idle connections for /metrics; unset leaves those figures out.
  ConnectionFiguresSource Connections;
  // The users who sign in besides the `password` admin, the audit log of flushes, and the query
  // history for /api/history; the store normally. Without users only `password` signs in, and
  // the routes that read these answer 503.
  model::Accounts* Accounts = nullptr;
  model::AuditTrail* Audit = nullptr;
  model::HistoryReader* History = nullptr;
  // The graph's changes for /api/changes; without, the route answers 503.
  model::GraphHistory* Changes = nullptr;
  // How repeated failed sign-ins from one address are slowed down.
  LoginThrottleOptions Logins;
};

class Server {
 public:
  // Builds the routes. Whether `password` protects the user routes is decided here, for the life
  // of the server; a user in the users table protects them from the moment it is added.
  Server(std::string listenAddress, const Settings& settings, model::GraphDB& graphDB,
         model::Persistor& persistor, model::Registry& registry, model::Historizer& historizer,
         ingest::UpdateQueue& queue, ServerOptions options = {}, ReadStores reads = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Prints the start lines and binds the address (port 0 picks a free one). Fails when a size
  // setting or the `password` hash cannot be used, the address is malformed or in use, or the TLS
  // certificate or key cannot be loaded.
  Status Listen();
  // The bound port, after Listen.
  int Port() const;
  bool Tls() const;
  // Serves until Stop or a failure; always returns the reason serving ended.
  Status Serve();
  // Closes the listening socket and returns at once; Serve ends once the running requests are
  // answered.
  void StopAccepting();
  // Ends Serve from another thread: no new connections, and waits until the running requests
  // are answered.
  void Stop();

  // The API routes, in the order registered (the static files answer every other path).
  std::vector<RouteInfo> Routes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Listens on the address and serves until the server fails; never returns in normal operation.
Status StartServer(const std::string& listenAddress, const Settings& settings, model::GraphDB& graphDB,
                   model::Persistor& persistor, model::Registry& registry, model::Historizer& historizer,
                   ingest::UpdateQueue& queue, ReadStores reads = {});

}  // namespace lorvex::server
