// The HTTP service: the route table, Basic authentication of the user routes, the importers'
// token routes and the web front end, over plain HTTP or HTTPS.
#pragma once

#include <memory>
#include <string>

#include "common/error.h"
#include "common/settings.h"
#include "ingest/update_queue.h"
#include "model/contracts.h"

namespace lorvex::server {

// Where the user's reads go when they should not load the write server: queries and the user
// read routes. Null members mean the stores given for everything else.
struct ReadStores {
  model::GraphDB* GraphDB = nullptr;
  model::Persistor* Persistor = nullptr;
  model::Registry* Registry = nullptr;
};

struct ServerOptions {
  // The web front end's directory, relative to the working directory.
  std::string WebRoot = "./web/build/";
};

class Server {
 public:
  // Builds the routes. Whether the user routes ask for credentials is decided here, from
  // `password` as it is now, for the life of the server.
  Server(std::string listenAddress, const Settings& settings, model::GraphDB& graphDB,
         model::Persistor& persistor, model::Registry& registry, model::Historizer& historizer,
         ingest::UpdateQueue& queue, ServerOptions options = {}, ReadStores reads = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Prints the start lines and binds the address (port 0 picks a free one). Fails when the address
  // is malformed or in use, or the TLS certificate or key cannot be loaded.
  Status Listen();
  // The bound port, after Listen.
  int Port() const;
  bool Tls() const;
  // Serves until Stop or a failure; always returns the reason serving ended.
  Status Serve();
  // Ends Serve from another thread and waits until the running requests are done.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Listens on the address and serves until the server fails; never returns in normal operation.
Status StartServer(const std::string& listenAddress, const Settings& settings, model::GraphDB& graphDB,
                   model::Persistor& persistor, model::Registry& registry, model::Historizer& historizer,
                   ingest::UpdateQueue& queue, ReadStores reads = {});

}  // namespace lorvex::server
