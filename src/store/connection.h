// A thin RAII layer over MariaDB Connector/C: connections, prepared statements, streamed row
// sets, transactions (transaction.h) and the pool (pool.h). Every call that talks to the server
// takes a Context; when it ends, the client gives the statement up, asks the server to stop it
// (KILL QUERY from a second connection) and the connection is not used again.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "common/context.h"
#include "common/error.h"
#include "store/result_set.h"
#include "store/settings.h"
#include "store/statement.h"
#include "store/values.h"

namespace lorvex::store {

namespace detail {
struct Handle;
}

// One open connection. When the last user of it (this object, its statements and row sets) is
// gone, it goes back to its pool if it is in a clean state, and is closed otherwise.
class Connection {
 public:
  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  // Without parameters the statement is sent as plain text; with them it is prepared on the
  // server (once per connection: the connection keeps its recent statements prepared) and run
  // with them.
  Result<ExecResult> Exec(const Context& context, std::string_view sql, const Params& params = {});
  Result<std::vector<Values>> Query(const Context& context, std::string_view sql, const Params& params = {});
  Status ForEach(const Context& context, std::string_view sql, const Params& params,
                 const RowCallback& onRow);
  Result<Statement> Prepare(const Context& context, std::string_view sql);
  // Sends a plain-text statement and returns its rows as they come. The row set keeps the
  // connection open while it lives: run nothing else on it until the set is closed.
  Result<ResultSet> Stream(const Context& context, std::string_view sql);
  // The server's id of this connection (the one KILL takes).
  uint64_t ThreadID() const;
  // Waits, sending nothing, until the server ends the connection (true) or `wakeFd` becomes
  // readable (false). Only while no statement is in progress on it: the server sends nothing
  // unasked, so anything arriving means the connection is over. Keepalive probes are turned on,
  // so that a server gone silent counts as ended too. An ended connection is never reused.
  bool WaitUntilLost(int wakeFd);
  Status Close();

 private:
  friend class Pool;
  friend class Transaction;
  explicit Connection(std::shared_ptr<detail::Handle> handle);
  std::shared_ptr<detail::Handle> handle_;
};

}  // namespace lorvex::store
