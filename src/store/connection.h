// A thin RAII layer over MariaDB Connector/C: the pool, connections, prepared statements,
// streamed row sets and transactions. Every call that talks to the server takes a Context;
// when it ends, the client gives the statement up, asks the server to stop it (KILL QUERY
// from a second connection) and the connection is not used again.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/context.h"
#include "common/error.h"

namespace lorvex::store {

// Server error numbers the store and its callers look at.
inline constexpr int kErrorBadTable = 1051;        // DROP TABLE of a missing table
inline constexpr int kErrorDuplicateEntry = 1062;  // duplicate value of a unique key

// How to reach the server. The password stays in here: nothing prints this struct.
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

// A statement argument: NULL, a text or a 64-bit integer.
using Param = std::variant<std::nullptr_t, std::string, int64_t>;
using Params = std::vector<Param>;

// A column value as the server sent it in text form; empty for SQL NULL.
using Value = std::optional<std::string>;
using Values = std::vector<Value>;
using RowCallback = std::function<Status(const Values& row)>;

// A column value read as a 64-bit integer (ids, counts).
Result<int64_t> ParseInt64(const Value& value);

// "Error %d: %s" with the number kept in Code().
Error ServerError(unsigned number, std::string_view message);

struct ExecResult {
  uint64_t AffectedRows = 0;
  uint64_t LastInsertId = 0;
};

namespace detail {
struct Handle;
}

// A prepared statement on one connection; it can run any number of times. It keeps its
// connection open while it lives and is closed on the server when destroyed.
class Statement {
 public:
  Statement(Statement&&) noexcept;
  Statement& operator=(Statement&&) noexcept;
  ~Statement();

  // Runs the statement; any rows it returns are read and dropped.
  Result<ExecResult> Exec(const Context& context, const Params& params = {});
  // Runs the statement and returns every row.
  Result<std::vector<Values>> Query(const Context& context, const Params& params = {});
  // Runs the statement and hands each row to `onRow` as it arrives; an error of onRow stops
  // the reading and is returned unchanged.
  Status ForEach(const Context& context, const Params& params, const RowCallback& onRow);
  Status Close();

 private:
  friend class Connection;
  struct State;
  explicit Statement(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The rows of a plain-text statement, read from the server one at a time.
class ResultSet {
 public:
  ResultSet(ResultSet&&) noexcept;
  ResultSet& operator=(ResultSet&&) noexcept;
  ~ResultSet();

  // Reads the next row: true with a row, false at the end; an error of the server, the
  // connection or the context otherwise. After false or an error the set is released.
  Result<bool> Next(const Context& context);
  // The current row, valid until the next call of Next.
  const Values& Row() const;
  std::vector<std::string> ColumnNames() const;
  size_t ColumnCount() const;
  // Releases the rows and the connection; a statement still sending rows is stopped first.
  Status Close();

 private:
  friend class Connection;
  struct State;
  explicit ResultSet(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// One open connection; closed when destroyed.
class Connection {
 public:
  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  // Without parameters the statement is sent as plain text; with them it is prepared on the
  // server and run with them.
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
  // so that a server gone silent counts as ended too.
  bool WaitUntilLost(int wakeFd);
  Status Close();

 private:
  friend class Pool;
  explicit Connection(std::shared_ptr<detail::Handle> handle);
  std::shared_ptr<detail::Handle> handle_;
};

// A transaction holds one connection from Begin to Commit or Rollback. Destroyed while
// still open, it is rolled back.
class Transaction {
 public:
  Transaction(Transaction&&) noexcept;
  Transaction& operator=(Transaction&&) noexcept;
  ~Transaction();

  Result<Statement> Prepare(const Context& context, std::string_view sql);
  Result<ExecResult> Exec(const Context& context, std::string_view sql, const Params& params = {});
  Result<std::vector<Values>> Query(const Context& context, std::string_view sql, const Params& params = {});
  Status Commit(const Context& context = Context::Background());
  Status Rollback(const Context& context = Context::Background());

 private:
  friend class Pool;
  explicit Transaction(Connection connection);
  std::optional<Connection> connection_;
  bool done_ = false;
};

// The only place that opens connections. It keeps none idle: every statement outside a
// transaction opens its own connection and closes it when done. Safe to share between
// threads; it holds no lock.
class Pool {
 public:
  // Checks nothing and contacts nobody.
  explicit Pool(ConnectionSettings settings);
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  Result<Connection> Open(const Context& context);
  Result<Transaction> Begin(const Context& context);

  // One statement on a connection of its own.
  Result<ExecResult> Exec(const Context& context, std::string_view sql, const Params& params = {});
  Result<std::vector<Values>> Query(const Context& context, std::string_view sql, const Params& params = {});
  Status ForEach(const Context& context, std::string_view sql, const Params& params,
                 const RowCallback& onRow);

  // Later calls fail; connections already handed out stay usable.
  Status Close();
  bool IsClosed() const;

 private:
  std::shared_ptr<const ConnectionSettings> settings_;
  std::shared_ptr<std::atomic<bool>> closed_;
};

}  // namespace lorvex::store
