// The only place that opens connections to the server, and keeps the idle ones for the next
// caller. Safe to share between threads.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "common/context.h"
#include "common/error.h"
#include "store/connection.h"
#include "store/settings.h"
#include "store/transaction.h"

namespace lorvex::store {

namespace detail {
struct PoolState;
}

// A connection comes back when its last user lets go of it, and is kept (at most
// `PoolLimits::MaxIdle`, the most recently used handed out first) only in a clean state: no
// transaction open, no rows left unread, no statement given up or stopped, no lost connection.
// A statement that finds its reused connection dead before any row came back runs once more
// on a new connection; nothing is run again inside a transaction.
class Pool {
 public:
  // Checks nothing and contacts nobody.
  explicit Pool(ConnectionSettings settings, PoolLimits limits = {});
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool();

  // An idle connection, or a new one. With `PoolLimits::MaxOpen` reached, waits for one to
  // come back and fails when the context ends first.
  Result<Connection> Open(const Context& context);
  Result<Transaction> Begin(const Context& context);

  // One statement on a connection of the pool.
  Result<ExecResult> Exec(const Context& context, std::string_view sql, const Params& params = {});
  Result<std::vector<Values>> Query(const Context& context, std::string_view sql, const Params& params = {});
  Status ForEach(const Context& context, std::string_view sql, const Params& params,
                 const RowCallback& onRow);
  // A plain-text statement whose rows are read as they come; the row set holds the connection.
  Result<ResultSet> Stream(const Context& context, std::string_view sql);

  // Connections kept idle now, and all open ones (in use or idle).
  size_t IdleConnections() const;
  size_t OpenConnections() const;

  // Later calls fail and the idle connections are closed; connections already handed out stay
  // usable and are closed when they come back.
  Status Close();
  bool IsClosed() const;

 private:
  // Runs `run` on a connection; once more on a new one when a reused connection was found dead.
  template <class Run>
  auto withRetry(const Context& context, Run run) -> decltype(run(std::declval<Connection&>(), nullptr));

  std::shared_ptr<detail::PoolState> state_;
};

}  // namespace lorvex::store
