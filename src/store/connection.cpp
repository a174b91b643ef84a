#include "store/connection.h"

#include <errmsg.h>
#include <mysql.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <mutex>
#include <thread>

#include "common/strings.h"

namespace lorvex::store {

namespace {

// How often a wait wakes up to look at the context; cancellation has no wake-up of its own.
constexpr int kPollSliceMs = 20;
// Bound on the side connection that sends KILL QUERY, and on the rollback of a dropped transaction.
constexpr unsigned kSideConnectionTimeoutSeconds = 2;
constexpr std::chrono::seconds kDroppedTransactionRollbackTimeout{5};
// Cells of a prepared statement's row are read in one go up to this size, and re-read when longer.
constexpr unsigned long kCellBuffer = 256;
// A watched connection whose server went silent counts as lost after about 10 + 3 * 5 seconds.
constexpr int kKeepaliveIdleSeconds = 10;
constexpr int kKeepaliveIntervalSeconds = 5;
constexpr int kKeepaliveProbes = 3;

// Client plugins that never send the password as it is.
constexpr const char* kSafeAuthPlugins =
    "mysql_native_password,client_ed25519,caching_sha2_password,sha256_password";

void InitLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

Error ClosedConnectionError() { return Error("connection is closed"); }

bool IsConnectionLost(unsigned number) {
  return number == CR_SERVER_GONE_ERROR || number == CR_SERVER_LOST || number == CR_CONNECTION_ERROR ||
         number == CR_CONN_HOST_ERROR;
}

// Options every connection gets, the side connection for KILL included.
void SetOptions(MYSQL* mysql, const ConnectionSettings& settings) {
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_options(mysql, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  unsigned localInfile = 0;
  mysql_options(mysql, MYSQL_OPT_LOCAL_INFILE, &localInfile);
  // The client would otherwise answer a request for the clear-text method with the password.
  std::string plugins = kSafeAuthPlugins;
  if (settings.allowCleartext) plugins += ",mysql_clear_password";
  mysql_optionsv(mysql, MARIADB_OPT_RESTRICTED_AUTH, plugins.c_str());
  if (settings.connectTimeoutSeconds > 0) {
    unsigned timeout = settings.connectTimeoutSeconds;
    mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  }
}

const char* DatabaseOrNull(const ConnectionSettings& settings) {
  return settings.database.empty() ? nullptr : settings.database.c_str();
}

// Asks the server to stop whatever connection `threadID` is running. Best effort: the
// statement may have ended meanwhile, and the server-side time limit is the backstop.
void KillQuery(const ConnectionSettings& settings, unsigned long threadID) {
  InitLibraryOnce();
  MYSQL* mysql = mysql_init(nullptr);
  if (!mysql) return;
  SetOptions(mysql, settings);
  unsigned timeout = kSideConnectionTimeoutSeconds;
  mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  mysql_options(mysql, MYSQL_OPT_READ_TIMEOUT, &timeout);
  mysql_options(mysql, MYSQL_OPT_WRITE_TIMEOUT, &timeout);
  if (mysql_real_connect(mysql, settings.host.c_str(), settings.username.c_str(), settings.password.c_str(),
                         nullptr, settings.port, nullptr, 0)) {
    std::string kill = "KILL QUERY " + std::to_string(threadID);
    mysql_real_query(mysql, kill.data(), kill.size());
  }
  mysql_close(mysql);
}

}  // namespace

namespace detail {

struct Handle {
  MYSQL* mysql = nullptr;
  std::shared_ptr<const ConnectionSettings> settings;
  // Given up in the middle of an exchange or lost: nothing more is sent on it.
  bool broken = false;
  // An operation could not be finished after giving up; the handle is left alone then.
  bool stuck = false;
  bool closed = false;

  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { CloseNow(); }

  void CloseNow() {
    if (mysql && !stuck) mysql_close(mysql);
    mysql = nullptr;
    closed = true;
  }

  Status Usable() const {
    if (closed || !mysql) return Fail(ClosedConnectionError());
    if (broken) return Fail("connection is unusable after an abandoned statement");
    return {};
  }

  Error LastError() {
    unsigned number = mysql_errno(mysql);
    if (IsConnectionLost(number)) broken = true;
    return ServerError(number, mysql_error(mysql));
  }

  // Stops the exchange in progress: the server is asked to stop the statement, the socket is
  // shut so that the pending call fails at once, and that call is run to its end so that the
  // client library is left in a consistent state for closing.
  template <class Cont>
  void Abandon(bool stopStatement, int status, Cont& cont) {
    if (stopStatement) KillQuery(*settings, mysql_thread_id(mysql));
    int fd = mysql_get_socket(mysql);
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    for (int attempt = 0; status != 0 && attempt < 1000; ++attempt) status = cont(status);
    if (status != 0) stuck = true;
    broken = true;
  }

  // Drives one non-blocking call to its end under the context.
  template <class Cont>
  Status Wait(const Context& context, bool stopStatementOnAbandon, int status, Cont cont) {
    // When the library's own time-out (asked for with MYSQL_WAIT_TIMEOUT) runs out; none yet.
    auto libraryDeadline = std::chrono::steady_clock::time_point::max();
    while (status != 0) {
      if (auto err = context.Err()) {
        Abandon(stopStatementOnAbandon, status, cont);
        return Fail(*err);
      }
      int timeoutMs = kPollSliceMs;
      if (auto remaining = context.Remaining()) {
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(*remaining).count();
        timeoutMs = static_cast<int>(std::clamp<int64_t>(ms, 0, timeoutMs));
      }
      if ((status & MYSQL_WAIT_TIMEOUT) && libraryDeadline == std::chrono::steady_clock::time_point::max()) {
        libraryDeadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(mysql_get_timeout_value_ms(mysql));
      }
      int fd = mysql_get_socket(mysql);
      if (fd < 0) {
        // Nothing to wait on: let the library find out for itself, without spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        status = cont(status);
        continue;
      }
      pollfd pfd{fd, 0, 0};
      if (status & MYSQL_WAIT_READ) pfd.events |= POLLIN;
      if (status & MYSQL_WAIT_WRITE) pfd.events |= POLLOUT;
      if (status & MYSQL_WAIT_EXCEPT) pfd.events |= POLLPRI;
      int n = ::poll(&pfd, 1, timeoutMs);
      if (n < 0) {
        if (errno == EINTR) continue;
        pfd.revents = POLLERR;  // let the library meet the fault itself
      }
      int ready = 0;
      if (pfd.revents & POLLIN) ready |= MYSQL_WAIT_READ;
      if (pfd.revents & POLLOUT) ready |= MYSQL_WAIT_WRITE;
      if (pfd.revents & POLLPRI) ready |= MYSQL_WAIT_EXCEPT;
      if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))
        ready |= status & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE);
      if ((status & MYSQL_WAIT_TIMEOUT) && std::chrono::steady_clock::now() >= libraryDeadline) {
        ready |= MYSQL_WAIT_TIMEOUT;
      }
      if (ready == 0) continue;
      status = cont(ready);
      libraryDeadline = std::chrono::steady_clock::time_point::max();  // each wait has its own time-out
    }
    return {};
  }

  Status SendQuery(const Context& context, std::string_view sql) {
    if (auto usable = Usable(); !usable) return usable;
    if (auto err = context.Err()) return Fail(*err);
    int result = 0;
    int status = mysql_real_query_start(&result, mysql, sql.data(), sql.size());
    auto cont = [&](int ready) { return mysql_real_query_cont(&result, mysql, ready); };
    if (auto waited = Wait(context, true, status, cont); !waited) return waited;
    if (result != 0) return Fail(LastError());
    return {};
  }

  // Frees a row set whose rows were not all read, without reading them.
  void DropUnreadResult(MYSQL_RES* result) {
    if (!broken) {
      KillQuery(*settings, mysql_thread_id(mysql));
      int fd = mysql_get_socket(mysql);
      if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
      broken = true;
    }
    mysql_free_result(result);
  }

  // Reads the rows of a plain-text statement that was just sent, one at a time.
  // `onRow` null means the rows are read and dropped.
  Status ReadTextRows(const Context& context, const RowCallback* onRow) {
    if (mysql_field_count(mysql) == 0) return {};
    MYSQL_RES* result = mysql_use_result(mysql);
    if (!result) return Fail(LastError());
    unsigned columns = mysql_num_fields(result);
    Values values(columns);
    Status failure;
    while (true) {
      MYSQL_ROW row = nullptr;
      int status = mysql_fetch_row_start(&row, result);
      auto cont = [&](int ready) { return mysql_fetch_row_cont(&row, result, ready); };
      if (auto waited = Wait(context, true, status, cont); !waited) {
        mysql_free_result(result);
        return waited;
      }
      if (!row) break;
      if (!onRow || !failure) continue;
      unsigned long* lengths = mysql_fetch_lengths(result);
      for (unsigned i = 0; i < columns; ++i) {
        values[i] = row[i] ? Value(std::string(row[i], lengths[i])) : std::nullopt;
      }
      // After a failure of the caller the rest is still read, to leave the connection usable.
      failure = (*onRow)(values);
    }
    Status outcome = mysql_errno(mysql) != 0 ? Status(Fail(LastError())) : failure;
    mysql_free_result(result);
    return outcome;
  }

  Result<ExecResult> ExecText(const Context& context, std::string_view sql) {
    if (auto sent = SendQuery(context, sql); !sent) return Fail(sent.error());
    ExecResult outcome{mysql_affected_rows(mysql), mysql_insert_id(mysql)};
    if (auto drained = ReadTextRows(context, nullptr); !drained) return Fail(drained.error());
    return outcome;
  }
};

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Free helpers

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
    auto colon = address.find(':');
    host = std::string(address.substr(0, colon));
    port = address.substr(colon + 1);
    if (port.empty()) return fail();
  } else {
    host = std::string(address);  // a name, an IPv4 address or a bare IPv6 address
  }
  if (host.empty()) host = "127.0.0.1";
  unsigned number = kDefaultPort;
  if (!port.empty()) {
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (ec != std::errc() || end != port.data() + port.size() || number == 0 || number > 65535) return fail();
  }
  return std::pair<std::string, unsigned>{host, number};
}

Result<int64_t> ParseInt64(const Value& value) {
  if (!value) return Fail("converting NULL to int64 is unsupported");
  int64_t number = 0;
  auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), number);
  if (ec != std::errc() || end != value->data() + value->size() || value->empty()) {
    return Fail(Sprintf("converting \"%s\" to int64: invalid syntax", value->c_str()));
  }
  return number;
}

Error ServerError(unsigned number, std::string_view message) {
  return Error(Sprintf("Error %u: %.*s", number, static_cast<int>(message.size()), message.data()),
               static_cast<int>(number));
}

// ---------------------------------------------------------------------------------------------
// Statement

struct Statement::State {
  std::shared_ptr<detail::Handle> handle;
  MYSQL_STMT* stmt = nullptr;

  ~State() {
    if (stmt && handle && handle->mysql && !handle->stuck) mysql_stmt_close(stmt);
  }

  Error LastError() {
    unsigned number = mysql_stmt_errno(stmt);
    if (IsConnectionLost(number)) handle->broken = true;
    return ServerError(number, mysql_stmt_error(stmt));
  }

  Status Usable() const {
    if (!stmt || !handle) return Fail("statement is closed");
    return handle->Usable();
  }

  Status Execute(const Context& context, const Params& params) {
    if (auto usable = Usable(); !usable) return usable;
    if (auto err = context.Err()) return Fail(*err);
    unsigned long expected = mysql_stmt_param_count(stmt);
    if (expected != params.size()) {
      return Fail(Sprintf("expected %lu arguments, got %zu", expected, params.size()));
    }
    std::vector<MYSQL_BIND> binds(params.size());
    std::vector<unsigned long> lengths(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
      MYSQL_BIND& bind = binds[i];
      if (auto* text = std::get_if<std::string>(&params[i])) {
        lengths[i] = text->size();
        bind.buffer_type = MYSQL_TYPE_STRING;
        bind.buffer = const_cast<char*>(text->data());
        bind.buffer_length = text->size();
        bind.length = &lengths[i];
      } else if (auto* number = std::get_if<int64_t>(&params[i])) {
        bind.buffer_type = MYSQL_TYPE_LONGLONG;
        bind.buffer = const_cast<int64_t*>(number);
      } else {
        bind.buffer_type = MYSQL_TYPE_NULL;
      }
    }
    if (!binds.empty() && mysql_stmt_bind_param(stmt, binds.data())) return Fail(LastError());
    int result = 0;
    int status = mysql_stmt_execute_start(&result, stmt);
    auto cont = [&](int ready) { return mysql_stmt_execute_cont(&result, stmt, ready); };
    if (auto waited = handle->Wait(context, true, status, cont); !waited) return waited;
    if (result != 0) return Fail(LastError());
    return {};
  }

  // Copies the bound cells of the current row; a cell longer than its buffer is read again whole.
  Status CopyRow(unsigned columns, std::vector<std::vector<char>>& buffers,
                 const std::vector<unsigned long>& lengths, const std::vector<my_bool>& nulls,
                 Values& values) {
    for (unsigned i = 0; i < columns; ++i) {
      if (nulls[i]) {
        values[i].reset();
      } else if (lengths[i] <= kCellBuffer) {
        values[i] = std::string(buffers[i].data(), lengths[i]);
      } else {
        std::string cell(lengths[i], '\0');
        MYSQL_BIND whole{};
        whole.buffer_type = MYSQL_TYPE_STRING;
        whole.buffer = cell.data();
        whole.buffer_length = cell.size();
        unsigned long length = 0;
        whole.length = &length;
        if (mysql_stmt_fetch_column(stmt, &whole, i, 0)) return Fail(LastError());
        cell.resize(std::min<unsigned long>(length, cell.size()));
        values[i] = std::move(cell);
      }
    }
    return {};
  }

  // Reads the rows of the execution that just ran; `onRow` null drops them.
  Status ReadRows(const Context& context, const RowCallback* onRow) {
    unsigned columns = mysql_stmt_field_count(stmt);
    if (columns == 0) return {};
    std::vector<MYSQL_BIND> binds(columns);
    std::vector<std::vector<char>> buffers(columns, std::vector<char>(kCellBuffer));
    std::vector<unsigned long> lengths(columns);
    std::vector<my_bool> nulls(columns);
    std::vector<my_bool> truncated(columns);
    for (unsigned i = 0; i < columns; ++i) {
      binds[i].buffer_type = MYSQL_TYPE_STRING;
      binds[i].buffer = buffers[i].data();
      binds[i].buffer_length = kCellBuffer;
      binds[i].length = &lengths[i];
      binds[i].is_null = &nulls[i];
      binds[i].error = &truncated[i];
    }
    if (mysql_stmt_bind_result(stmt, binds.data())) return Fail(LastError());
    Values values(columns);
    Status failure;
    while (true) {
      int result = 0;
      int status = mysql_stmt_fetch_start(&result, stmt);
      auto cont = [&](int ready) { return mysql_stmt_fetch_cont(&result, stmt, ready); };
      if (auto waited = handle->Wait(context, true, status, cont); !waited) return waited;
      if (result == MYSQL_NO_DATA) break;
      if (result == 1) {
        Error error = LastError();
        mysql_stmt_free_result(stmt);
        return Fail(error);
      }
      if (!onRow || !failure) continue;
      failure = CopyRow(columns, buffers, lengths, nulls, values);
      if (!failure) continue;
      // After a failure of the caller the rest is still read, to leave the statement usable.
      failure = (*onRow)(values);
    }
    mysql_stmt_free_result(stmt);
    return failure;
  }
};

Statement::Statement(std::unique_ptr<State> state) : state_(std::move(state)) {}
Statement::Statement(Statement&&) noexcept = default;
Statement& Statement::operator=(Statement&&) noexcept = default;
Statement::~Statement() = default;

Result<ExecResult> Statement::Exec(const Context& context, const Params& params) {
  if (!state_) return Fail("statement is closed");
  if (auto run = state_->Execute(context, params); !run) return Fail(run.error());
  ExecResult outcome{mysql_stmt_affected_rows(state_->stmt), mysql_stmt_insert_id(state_->stmt)};
  if (auto drained = state_->ReadRows(context, nullptr); !drained) return Fail(drained.error());
  return outcome;
}

Status Statement::ForEach(const Context& context, const Params& params, const RowCallback& onRow) {
  if (!state_) return Fail("statement is closed");
  if (auto run = state_->Execute(context, params); !run) return run;
  return state_->ReadRows(context, &onRow);
}

Result<std::vector<Values>> Statement::Query(const Context& context, const Params& params) {
  std::vector<Values> rows;
  auto collected = ForEach(context, params, [&](const Values& row) -> Status {
    rows.push_back(row);
    return {};
  });
  if (!collected) return Fail(collected.error());
  return rows;
}

Status Statement::Close() {
  state_.reset();
  return {};
}

// ---------------------------------------------------------------------------------------------
// ResultSet

struct ResultSet::State {
  std::shared_ptr<detail::Handle> handle;
  MYSQL_RES* result = nullptr;
  std::vector<std::string> names;
  Values row;

  ~State() { Release(); }

  void Release() {
    if (result) {
      // Rows left unread: dropped without reading them, and the statement stopped.
      handle->DropUnreadResult(result);
      result = nullptr;
    }
    handle.reset();
  }

  void Finish() {
    if (result) mysql_free_result(result);
    result = nullptr;
    handle.reset();
  }
};

ResultSet::ResultSet(std::unique_ptr<State> state) : state_(std::move(state)) {}
ResultSet::ResultSet(ResultSet&&) noexcept = default;
ResultSet& ResultSet::operator=(ResultSet&&) noexcept = default;
ResultSet::~ResultSet() = default;

Result<bool> ResultSet::Next(const Context& context) {
  if (!state_ || !state_->result) return false;
  auto& handle = *state_->handle;
  if (auto err = context.Err()) {
    state_->Release();
    return Fail(*err);
  }
  MYSQL_ROW row = nullptr;
  MYSQL_RES* result = state_->result;
  int status = mysql_fetch_row_start(&row, result);
  auto cont = [&](int ready) { return mysql_fetch_row_cont(&row, result, ready); };
  if (auto waited = handle.Wait(context, true, status, cont); !waited) {
    state_->Finish();  // the exchange was cut, there is nothing left to read
    return Fail(waited.error());
  }
  if (!row) {
    std::optional<Error> error;
    if (mysql_errno(handle.mysql) != 0) error = handle.LastError();
    state_->Finish();
    if (error) return Fail(*error);
    return false;
  }
  unsigned long* lengths = mysql_fetch_lengths(result);
  for (size_t i = 0; i < state_->row.size(); ++i) {
    state_->row[i] = row[i] ? Value(std::string(row[i], lengths[i])) : std::nullopt;
  }
  return true;
}

const Values& ResultSet::Row() const { return state_->row; }

std::vector<std::string> ResultSet::ColumnNames() const {
  return state_ ? state_->names : std::vector<std::string>{};
}

size_t ResultSet::ColumnCount() const { return state_ ? state_->names.size() : 0; }

Status ResultSet::Close() {
  if (state_) state_->Release();
  return {};
}

// ---------------------------------------------------------------------------------------------
// Connection

Connection::Connection(std::shared_ptr<detail::Handle> handle) : handle_(std::move(handle)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

Result<ExecResult> Connection::Exec(const Context& context, std::string_view sql, const Params& params) {
  if (!handle_) return Fail(ClosedConnectionError());
  if (params.empty()) return handle_->ExecText(context, sql);
  auto statement = Prepare(context, sql);
  if (!statement) return Fail(statement.error());
  return statement->Exec(context, params);
}

Status Connection::ForEach(const Context& context, std::string_view sql, const Params& params,
                           const RowCallback& onRow) {
  if (!handle_) return Fail(ClosedConnectionError());
  if (params.empty()) {
    if (auto sent = handle_->SendQuery(context, sql); !sent) return sent;
    return handle_->ReadTextRows(context, &onRow);
  }
  auto statement = Prepare(context, sql);
  if (!statement) return Fail(statement.error());
  return statement->ForEach(context, params, onRow);
}

Result<std::vector<Values>> Connection::Query(const Context& context, std::string_view sql,
                                              const Params& params) {
  std::vector<Values> rows;
  auto collected = ForEach(context, sql, params, [&](const Values& row) -> Status {
    rows.push_back(row);
    return {};
  });
  if (!collected) return Fail(collected.error());
  return rows;
}

Result<Statement> Connection::Prepare(const Context& context, std::string_view sql) {
  if (!handle_) return Fail(ClosedConnectionError());
  if (auto usable = handle_->Usable(); !usable) return Fail(usable.error());
  if (auto err = context.Err()) return Fail(*err);
  auto state = std::make_unique<Statement::State>();
  state->handle = handle_;
  state->stmt = mysql_stmt_init(handle_->mysql);
  if (!state->stmt) return Fail(handle_->LastError());
  int result = 0;
  int status = mysql_stmt_prepare_start(&result, state->stmt, sql.data(), sql.size());
  MYSQL_STMT* stmt = state->stmt;
  auto cont = [&](int ready) { return mysql_stmt_prepare_cont(&result, stmt, ready); };
  if (auto waited = handle_->Wait(context, true, status, cont); !waited) return Fail(waited.error());
  if (result != 0) return Fail(state->LastError());
  return Statement(std::move(state));
}

Result<ResultSet> Connection::Stream(const Context& context, std::string_view sql) {
  if (!handle_) return Fail(ClosedConnectionError());
  if (auto sent = handle_->SendQuery(context, sql); !sent) return Fail(sent.error());
  auto state = std::make_unique<ResultSet::State>();
  // No rows at all: the set is over already and keeps no hold on the connection.
  if (mysql_field_count(handle_->mysql) == 0) return ResultSet(std::move(state));
  state->handle = handle_;
  state->result = mysql_use_result(handle_->mysql);
  if (!state->result) return Fail(handle_->LastError());
  unsigned columns = mysql_num_fields(state->result);
  MYSQL_FIELD* fields = mysql_fetch_fields(state->result);
  for (unsigned i = 0; i < columns; ++i) state->names.emplace_back(fields[i].name, fields[i].name_length);
  state->row.resize(columns);
  return ResultSet(std::move(state));
}

uint64_t Connection::ThreadID() const {
  return handle_ && handle_->mysql ? mysql_thread_id(handle_->mysql) : 0;
}

bool Connection::WaitUntilLost(int wakeFd) {
  if (!handle_ || !handle_->Usable()) return true;
  int fd = mysql_get_socket(handle_->mysql);
  if (fd < 0) return true;
  int on = 1, idle = kKeepaliveIdleSeconds, interval = kKeepaliveIntervalSeconds, count = kKeepaliveProbes;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  while (true) {
    pollfd fds[2] = {{fd, POLLIN | POLLRDHUP, 0}, {wakeFd, POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;  // cannot watch; the checks around the bulk still run
    if (fds[0].revents != 0) {
      handle_->broken = true;
      return true;
    }
    if (fds[1].revents != 0) return false;
  }
}

Status Connection::Close() {
  if (handle_) handle_.reset();
  return {};
}

// ---------------------------------------------------------------------------------------------
// Transaction

Transaction::Transaction(Connection connection) : connection_(std::move(connection)) {}
Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::move(other.connection_)), done_(other.done_) {
  other.connection_.reset();
  other.done_ = true;
}
Transaction& Transaction::operator=(Transaction&& other) noexcept {
  if (this != &other) {
    if (!done_) (void)Rollback(Context::WithTimeout(kDroppedTransactionRollbackTimeout));
    connection_ = std::move(other.connection_);
    done_ = other.done_;
    other.connection_.reset();
    other.done_ = true;
  }
  return *this;
}
Transaction::~Transaction() {
  if (!done_) (void)Rollback(Context::WithTimeout(kDroppedTransactionRollbackTimeout));
}

static Error TransactionDone() { return Error("transaction has already been committed or rolled back"); }

Result<Statement> Transaction::Prepare(const Context& context, std::string_view sql) {
  if (done_ || !connection_) return Fail(TransactionDone());
  return connection_->Prepare(context, sql);
}

Result<ExecResult> Transaction::Exec(const Context& context, std::string_view sql, const Params& params) {
  if (done_ || !connection_) return Fail(TransactionDone());
  return connection_->Exec(context, sql, params);
}

Result<std::vector<Values>> Transaction::Query(const Context& context, std::string_view sql,
                                               const Params& params) {
  if (done_ || !connection_) return Fail(TransactionDone());
  return connection_->Query(context, sql, params);
}

Status Transaction::Commit(const Context& context) {
  if (done_ || !connection_) return Fail(TransactionDone());
  done_ = true;
  auto committed = connection_->Exec(context, "COMMIT");
  connection_.reset();
  if (!committed) return Fail(committed.error());
  return {};
}

Status Transaction::Rollback(const Context& context) {
  if (done_ || !connection_) return Fail(TransactionDone());
  done_ = true;
  auto rolledBack = connection_->Exec(context, "ROLLBACK");
  connection_.reset();
  if (!rolledBack) return Fail(rolledBack.error());
  return {};
}

// ---------------------------------------------------------------------------------------------
// Pool

Pool::Pool(ConnectionSettings settings)
    : settings_(std::make_shared<const ConnectionSettings>(std::move(settings))),
      closed_(std::make_shared<std::atomic<bool>>(false)) {}

Result<Connection> Pool::Open(const Context& context) {
  if (IsClosed()) return Fail("database is closed");
  if (auto err = context.Err()) return Fail(*err);
  InitLibraryOnce();
  auto handle = std::make_shared<detail::Handle>();
  handle->settings = settings_;
  handle->mysql = mysql_init(nullptr);
  if (!handle->mysql) return Fail("Unable to allocate a database connection");
  const ConnectionSettings& settings = *settings_;
  SetOptions(handle->mysql, settings);
  mysql_options(handle->mysql, MYSQL_OPT_NONBLOCK, nullptr);
  MYSQL* connected = nullptr;
  int status = mysql_real_connect_start(&connected, handle->mysql, settings.host.c_str(),
                                        settings.username.c_str(), settings.password.c_str(),
                                        DatabaseOrNull(settings), settings.port, nullptr, 0);
  MYSQL* mysql = handle->mysql;
  auto cont = [&](int ready) { return mysql_real_connect_cont(&connected, mysql, ready); };
  if (auto waited = handle->Wait(context, false, status, cont); !waited) return Fail(waited.error());
  if (!connected) return Fail(handle->LastError());
  return Connection(std::move(handle));
}

Result<Transaction> Pool::Begin(const Context& context) {
  auto connection = Open(context);
  if (!connection) return Fail(connection.error());
  if (auto begun = connection->Exec(context, "START TRANSACTION"); !begun) return Fail(begun.error());
  return Transaction(std::move(*connection));
}

Result<ExecResult> Pool::Exec(const Context& context, std::string_view sql, const Params& params) {
  auto connection = Open(context);
  if (!connection) return Fail(connection.error());
  return connection->Exec(context, sql, params);
}

Result<std::vector<Values>> Pool::Query(const Context& context, std::string_view sql, const Params& params) {
  auto connection = Open(context);
  if (!connection) return Fail(connection.error());
  return connection->Query(context, sql, params);
}

Status Pool::ForEach(const Context& context, std::string_view sql, const Params& params,
                     const RowCallback& onRow) {
  auto connection = Open(context);
  if (!connection) return Fail(connection.error());
  return connection->ForEach(context, sql, params, onRow);
}

Status Pool::Close() {
  closed_->store(true);
  return {};
}

bool Pool::IsClosed() const { return closed_->load(); }

}  // namespace lorvex::store
