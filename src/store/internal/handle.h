// The asynchronous handle under every connection: one MYSQL in non-blocking mode, driven to the
// end of each call under a Context, and the state that decides whether the pool may hand it out
// again. Internal to the store.
#pragma once

#include <errmsg.h>
#include <mysql.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <thread>

#include "common/context.h"
#include "common/error.h"
#include "store/values.h"

namespace lorvex::store {

struct ConnectionSettings;

namespace detail {

// How often a wait wakes up to look at the context; cancellation has no wake-up of its own.
inline constexpr int kPollSliceMs = 20;

void InitLibraryOnce();
Error ClosedConnectionError();
// The connection itself is gone (the server closed it, restarted, or the socket failed).
bool IsConnectionLost(unsigned number);
// The statement was stopped on the server: the connection is not reused after it.
bool IsStatementStopped(unsigned number);
// Options every connection gets, the side connection for KILL included.
void SetOptions(MYSQL* mysql, const ConnectionSettings& settings);
const char* DatabaseOrNull(const ConnectionSettings& settings);
// Asks the server to stop whatever connection `threadID` is running. Best effort: the
// statement may have ended meanwhile, and the server-side time limit is the backstop.
void KillQuery(const ConnectionSettings& settings, unsigned long threadID);

struct Handle {
  MYSQL* mysql = nullptr;
  std::shared_ptr<const ConnectionSettings> settings;
  // Given up in the middle of an exchange, lost, or stopped on the server: nothing more is sent
  // on it once the current exchange is over, and the pool never hands it out again.
  bool broken = false;
  // An operation could not be finished after giving up; the handle is left alone then.
  bool stuck = false;
  bool closed = false;
  // Between START TRANSACTION and the end of the transaction.
  bool inTransaction = false;
  // A statement failed inside the transaction: the connection is not handed out again.
  bool transactionFailed = false;
  // Taken from the idle connections rather than opened for this caller.
  bool reused = false;
  // When it last went back to the pool.
  std::chrono::steady_clock::time_point idleSince{};
  // Statements run with arguments, kept prepared for the next run of the same text on this
  // connection; the most recently used first.
  std::list<std::pair<std::string, MYSQL_STMT*>> prepared;

  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { CloseNow(); }

  void CloseNow();
  Status Usable() const;
  // The error of the last call, with the state it leaves the handle in.
  Error LastError();
  Error ErrorOf(unsigned number, const char* message);
  // Whether the handle can serve another caller: nothing pending, nothing left half done.
  bool Clean() const;
  // Whether an idle handle still looks alive: the server sends nothing unasked, so anything to
  // read (an end of stream, the notice of a kill) means it is gone.
  bool LooksAlive() const;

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

  // A statement kept prepared for `sql`, or null.
  MYSQL_STMT* FindPrepared(std::string_view sql);
  // Keeps `stmt` for later runs of `sql`; the least recently used beyond the bound is closed.
  void KeepPrepared(std::string_view sql, MYSQL_STMT* stmt);

  Status SendQuery(const Context& context, std::string_view sql);
  // Frees a row set whose rows were not all read, without reading them.
  void DropUnreadResult(MYSQL_RES* result);
  // Reads the rows of a plain-text statement that was just sent, one at a time.
  // `onRow` null means the rows are read and dropped.
  Status ReadTextRows(const Context& context, const RowCallback* onRow);
  Result<ExecResult> ExecText(const Context& context, std::string_view sql);
};

}  // namespace detail
}  // namespace lorvex::store
