/*
 * Lends database connections, keeps some of them idle for reuse and holds their number to a limit.
 * A call on Pool takes a handle from Acquire, which picks an idle one or connects anew, and most
 * calls run inside withRetry, which tries once more when a reused connection proves dead. When the
 * last user drops the handle, the deleter set by Lend passes it to Release, which keeps or closes
 * it. The mutex in PoolState guards the idle list, the open count and the closed flag; connecting
 * and closing happen outside it, so a slow server does not hold up other callers.
 */
#include "store/pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "common/strings.h"
#include "store/internal/handle.h"

namespace lorvex::store {

namespace detail {

namespace {

using Clock = std::chrono::steady_clock;

// How often a caller waiting for a free connection looks at its context.
constexpr std::chrono::milliseconds kWaitSlice{20};

}  // namespace

// What the pool shares with its reaper thread and, through weak pointers, with the handles it has
// lent. `open` includes connections still being made, and drops whenever one is given up.
struct PoolState {
  std::shared_ptr<const ConnectionSettings> settings;
  PoolLimits limits;

  mutable std::mutex mutex;
  // A connection came back or was closed.
  std::condition_variable released;
  // The most recently used at the back.
  std::deque<std::unique_ptr<Handle>> idle;
  // Handed out or idle.
  size_t open = 0;
  bool closed = false;

  // Closes idle connections once they are past their lifetime, without waiting for a caller.
  std::thread reaper;
  std::condition_variable reaperWake;

  ~PoolState() { Stop(); }

  // Sends COM_QUIT outside the lock: it may take a moment.
  static void CloseAll(std::vector<std::unique_ptr<Handle>>& handles) { handles.clear(); }

  bool Expired(const Handle& handle, Clock::time_point now) const {
    return now - handle.idleSince >= limits.MaxIdleTime;
  }

  // Can be called more than once: Pool::Close, ~Pool and ~PoolState all come here, and later calls
  // find nothing idle and no thread to join.
  void Stop() {
    std::vector<std::unique_ptr<Handle>> toClose;
    {
      std::lock_guard lock(mutex);
      closed = true;
      for (auto& handle : idle) toClose.push_back(std::move(handle));
      // Only idle connections leave the count here: with 5 open and 2 idle, 3 remain, and Release
      // takes those off as they come back. This has to precede the clear, which would make the
      // size 0.
      open -= idle.size();
      idle.clear();
    }
    reaperWake.notify_all();
    released.notify_all();
    // Joined without the mutex, since Reap needs it to see `closed` and leave its loop. A thread
    // cannot join itself, hence the comparison.
    if (reaper.joinable() && reaper.get_id() != std::this_thread::get_id()) reaper.join();
    CloseAll(toClose);
  }

  void Reap() {
    std::unique_lock lock(mutex);
    while (!closed) {
      std::vector<std::unique_ptr<Handle>> toClose;
      auto now = Clock::now();
      // Release appends with the current time, so the front has been idle longest and the search
      // can stop at the first one not yet expired.
      while (!idle.empty() && Expired(*idle.front(), now)) {
        toClose.push_back(std::move(idle.front()));
        idle.pop_front();
        --open;
      }
      if (!toClose.empty()) {
        lock.unlock();
        released.notify_all();
        CloseAll(toClose);
        lock.lock();
        // The lock was let go while closing, so `closed` and the idle list are looked at afresh.
        continue;
      }
      if (idle.empty()) {
        reaperWake.wait(lock);
      } else {
        // If the front one is lent out meanwhile, this wakes early for nothing: the loop finds no
        // expired connection and works out a new time.
        reaperWake.wait_until(lock, idle.front()->idleSince + limits.MaxIdleTime);
      }
    }
  }

  // Takes back a handle whose last user let go of it.
  void Release(Handle* raw) {
    std::unique_ptr<Handle> handle(raw);
    // Done before taking the mutex, and skipped when nothing may be kept idle.
    bool keep = limits.MaxIdle > 0 && handle->Clean();
    {
      std::lock_guard lock(mutex);
      if (keep && !closed && idle.size() < limits.MaxIdle) {
        handle->idleSince = Clock::now();
        idle.push_back(std::move(handle));
        // The thread starts with the first connection kept, so a pool that keeps none never has
        // one. Being under the mutex with `closed` false, it cannot start after Stop has set the
        // flag.
        if (!reaper.joinable()) reaper = std::thread([this] { Reap(); });
        // Only the first idle connection needs to wake the reaper; later ones expire after it, and
        // the reaper already waits for the front.
        if (idle.size() == 1) reaperWake.notify_one();
      } else {
        --open;
      }
    }
    released.notify_one();
    // Closes a connection that was not kept, now that the mutex is free; for one that was kept,
    // the pointer is already empty.
    handle.reset();
  }
};

}  // namespace detail

namespace {

using detail::Handle;
using detail::PoolState;

Result<std::unique_ptr<Handle>> Connect(const Context& context,
                                        const std::shared_ptr<const ConnectionSettings>& settings) {
  detail::InitLibraryOnce();
  auto handle = std::make_unique<Handle>();
  handle->settings = settings;
  handle->mysql = mysql_init(nullptr);
  if (!handle->mysql) return Fail("Unable to allocate a database connection");
  detail::SetOptions(handle->mysql, *settings);
  // The _start and _cont calls below need this option set first.
  mysql_options(handle->mysql, MYSQL_OPT_NONBLOCK, nullptr);
  MYSQL* connected = nullptr;
  int status = mysql_real_connect_start(&connected, handle->mysql, settings->host.c_str(),
                                        settings->username.c_str(), settings->password.c_str(),
                                        detail::DatabaseOrNull(*settings), settings->port, nullptr, 0);
  MYSQL* mysql = handle->mysql;
  auto cont = [&](int ready) { return mysql_real_connect_cont(&connected, mysql, ready); };
  // `status` tells what the connect is waiting for. Wait carries it on through `cont` under the
  // caller's context, so a cancelled caller need not sit out a slow server.
  if (auto waited = handle->Wait(context, false, status, cont); !waited) return Fail(waited.error());
  if (!connected) return Fail(handle->LastError());
  return handle;
}

// Hands `handle` out; it comes back to the pool through the deleter.
std::shared_ptr<Handle> Lend(const std::shared_ptr<PoolState>& state, std::unique_ptr<Handle> handle) {
  // A weak pointer, so that a connection outliving its pool does not keep the pool's state alive;
  // it is then simply deleted.
  std::weak_ptr<PoolState> home = state;
  return std::shared_ptr<Handle>(handle.release(), [home](Handle* raw) {
    if (auto pool = home.lock()) {
      pool->Release(raw);
    } else {
      delete raw;
    }
  });
}

// An idle connection that still looks alive or, with `fresh`, always a new one.
Result<std::shared_ptr<Handle>> Acquire(const std::shared_ptr<PoolState>& state, const Context& context,
                                        bool fresh) {
  if (auto err = context.Err()) return Fail(*err);
  // Declared before the lock, so that on an early return the mutex is released first and these
  // connections are closed after it.
  std::vector<std::unique_ptr<Handle>> toClose;
  std::unique_lock lock(state->mutex);
  while (true) {
    if (state->closed) return Fail("database is closed");
    auto now = detail::Clock::now();
    // Takes from the back, the most recently used, which leaves the others to age towards the
    // front and expire.
    while (!fresh && !state->idle.empty()) {
      std::unique_ptr<Handle> handle = std::move(state->idle.back());
      state->idle.pop_back();
      if (state->Expired(*handle, now) || !handle->LooksAlive()) {
        toClose.push_back(std::move(handle));
        --state->open;
        continue;
      }
      lock.unlock();
      detail::PoolState::CloseAll(toClose);
      handle->reused = true;
      return Lend(state, std::move(handle));
    }
    size_t limit = state->limits.MaxOpen;
    // A limit of 0 means no limit.
    if (limit == 0 || state->open < limit) break;
    if (fresh && !state->idle.empty()) {
      // A new connection is wanted and the limit is reached: an idle one makes room.
      toClose.push_back(std::move(state->idle.front()));
      state->idle.pop_front();
      --state->open;
      continue;
    }
    if (auto err = context.Err()) {
      // The doubled percent sign leaves a `%v` in the text for Wrap.
      return Fail(Wrap(Sprintf("No free database connection: all %zu are in use: %%v", limit), *err));
    }
    auto wake = detail::Clock::now() + detail::kWaitSlice;
    if (auto remaining = context.Remaining()) {
      // Rounded up so that the wait does not end just short of the deadline: with 3.2 ms left it
      // lasts 4 ms, and the check above then finds the context expired.
      wake = std::min(wake, detail::Clock::now() + std::chrono::ceil<std::chrono::milliseconds>(*remaining));
    }
    state->released.wait_until(lock, wake);
  }
  // The place is taken before the mutex is let go; otherwise several callers could connect at once
  // and exceed the limit. A failed connect gives it back below and wakes a waiter.
  ++state->open;
  lock.unlock();
  detail::PoolState::CloseAll(toClose);
  auto connected = Connect(context, state->settings);
  if (!connected) {
    {
      std::lock_guard relock(state->mutex);
      --state->open;
    }
    state->released.notify_one();
    return Fail(connected.error());
  }
  return Lend(state, std::move(*connected));
}

}  // namespace

Pool::Pool(ConnectionSettings settings, PoolLimits limits) : state_(std::make_shared<PoolState>()) {
  state_->settings = std::make_shared<const ConnectionSettings>(std::move(settings));
  state_->limits = limits;
}

Pool::~Pool() { state_->Stop(); }

template <class Run>
auto Pool::withRetry(const Context& context, Run run) -> decltype(run(std::declval<Connection&>(), nullptr)) {
  bool fresh = false;
  while (true) {
    auto handle = Acquire(state_, context, fresh);
    if (!handle) return Fail(handle.error());
    bool reused = (*handle)->reused;
    Connection connection(std::move(*handle));
    bool rowsSeen = false;
    auto outcome = run(connection, &rowsSeen);
    // A second try needs a reused connection, a lost-connection error and no row handed to the
    // caller yet, since rows already passed on would come twice. `fresh` limits it to one repeat.
    if (outcome || fresh || !reused || rowsSeen || !detail::IsConnectionLost(outcome.error().Code())) {
      return outcome;
    }
    fresh = true;  // the reused connection was dead: once more on a new one
  }
}

// Without withRetry: the connection has only looked alive, and its first statement may still find
// it dead.
Result<Connection> Pool::Open(const Context& context) {
  auto handle = Acquire(state_, context, false);
  if (!handle) return Fail(handle.error());
  return Connection(std::move(*handle));
}

Result<Transaction> Pool::Begin(const Context& context) {
  // START TRANSACTION is the first thing sent, so a dead reused connection shows up here, while
  // nothing has been done that a repeat could lose.
  return withRetry(context, [&](Connection& connection, bool*) -> Result<Transaction> {
    if (auto begun = connection.Exec(context, "START TRANSACTION"); !begun) return Fail(begun.error());
    return Transaction(std::move(connection));
  });
}

Result<ExecResult> Pool::Exec(const Context& context, std::string_view sql, const Params& params) {
  return withRetry(context, [&](Connection& connection, bool*) { return connection.Exec(context, sql, params); });
}

Result<std::vector<Values>> Pool::Query(const Context& context, std::string_view sql, const Params& params) {
  return withRetry(context,
                   [&](Connection& connection, bool*) { return connection.Query(context, sql, params); });
}

Status Pool::ForEach(const Context& context, std::string_view sql, const Params& params,
                     const RowCallback& onRow) {
  return withRetry(context, [&](Connection& connection, bool* rowsSeen) {
    return connection.ForEach(context, sql, params, [&](const Values& row) {
      *rowsSeen = true;
      return onRow(row);
    });
  });
}

Result<ResultSet> Pool::Stream(const Context& context, std::string_view sql) {
  // The repeat covers only the start of the stream; an error while reading the rows later goes to
  // the caller.
  return withRetry(context, [&](Connection& connection, bool*) { return connection.Stream(context, sql); });
}

size_t Pool::IdleConnections() const {
  std::lock_guard lock(state_->mutex);
  return state_->idle.size();
}

size_t Pool::OpenConnections() const {
  std::lock_guard lock(state_->mutex);
  return state_->open;
}

Status Pool::Close() {
  state_->Stop();
  return {};
}

bool Pool::IsClosed() const {
  std::lock_guard lock(state_->mutex);
  return state_->closed;
}

}  // namespace lorvex::store
