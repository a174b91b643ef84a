/*
 * Runs statements over one database connection and can watch an idle one for its end. Exec and
 * ForEach send the text directly when there are no parameters and go through a reusable Statement
 * otherwise; Query gathers what ForEach delivers. Statements and row sets are given the same
 * shared handle, and once this object has let go of it, calls that need the server fail with the
 * closed-connection error.
 */
#include "store/connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "store/internal/handle.h"

namespace lorvex::store {

namespace {

// A watched connection whose server went silent counts as lost after about 10 + 3 * 5 seconds.
constexpr int kKeepaliveIdleSeconds = 10;
constexpr int kKeepaliveIntervalSeconds = 5;
constexpr int kKeepaliveProbes = 3;

}  // namespace

Connection::Connection(std::shared_ptr<detail::Handle> handle) : handle_(std::move(handle)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

Result<ExecResult> Connection::Exec(const Context& context, std::string_view sql, const Params& params) {
  if (!handle_) return Fail(detail::ClosedConnectionError());
  if (params.empty()) return handle_->ExecText(context, sql);
  auto statement = Statement::Reuse(handle_, context, sql);
  if (!statement) return Fail(statement.error());
  return statement->Exec(context, params);
}

Status Connection::ForEach(const Context& context, std::string_view sql, const Params& params,
                           const RowCallback& onRow) {
  if (!handle_) return Fail(detail::ClosedConnectionError());
  if (params.empty()) {
    if (auto sent = handle_->SendQuery(context, sql); !sent) return sent;
    return handle_->ReadTextRows(context, &onRow);
  }
  auto statement = Statement::Reuse(handle_, context, sql);
  if (!statement) return Fail(statement.error());
  return statement->ForEach(context, params, onRow);
}

// Holds the complete result in memory, so large results are better read with ForEach or Stream. If
// reading fails midway, the rows gathered so far are dropped and only the error is returned.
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
  if (!handle_) return Fail(detail::ClosedConnectionError());
  return Statement::Prepare(handle_, context, sql);
}

Result<ResultSet> Connection::Stream(const Context& context, std::string_view sql) {
  if (!handle_) return Fail(detail::ClosedConnectionError());
  return ResultSet::Start(handle_, context, sql);
}

// Gives 0 when there is no open connection behind this object.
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
    // Waits without a timeout: only activity on one of the two descriptors or a failure of poll
    // ends it. A signal merely restarts the wait.
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;  // cannot watch: a loss then shows when the lock is released
    // Looked at before `wakeFd`, so a loss wins when both are ready at once. Any event counts,
    // even readable data, and the handle is marked broken before the result is returned.
    if (fds[0].revents != 0) {
      handle_->broken = true;
      return true;
    }
    if (fds[1].revents != 0) return false;
  }
}

Status Connection::Close() {
  // Drops only this object's share of the handle; a statement or row set still holding it keeps
  // the connection open. Closing twice does no harm.
  handle_.reset();
  return {};
}

}  // namespace lorvex::store
