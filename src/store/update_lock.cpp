/*
 * Takes a named server lock on a dedicated connection and guards it until release. LockUpdates
 * polls GET_LOCK until the lock is granted, then hands connection and event descriptor to a
 * ConnectionLock. Its watcher thread sleeps on the socket; a lost connection sets `lost_` and
 * cancels the guard context, which work done under the lock should run with. Release stops that
 * thread before it uses the connection again.
 */
#include "store/update_lock.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>

#include "common/strings.h"
#include "store/mariadb.h"

namespace lorvex::store {

namespace {

constexpr std::string_view kLockPrefix = "lorvex_update.";
constexpr size_t kMaxLockName = 64;
// GET_LOCK waits this long per call; the calls repeat for as long as the lock stays taken.
constexpr int64_t kWaitSliceSeconds = 60;
constexpr std::chrono::seconds kReleaseTimeout{10};

constexpr const char* kTryLock = "SELECT GET_LOCK(?, 0)";
constexpr const char* kWaitLock = "SELECT GET_LOCK(?, ?)";
constexpr const char* kReleaseLock = "SELECT RELEASE_LOCK(?)";

Error LockLost() { return Error("the connection holding the graph update lock was lost"); }

// A NULL cell becomes the text "NULL", which matches neither "0" nor "1", so callers treat it as a
// refusal.
Result<std::string> ScalarOf(const Result<std::vector<Values>>& rows) {
  if (!rows) return Fail(rows.error());
  if (rows->empty() || rows->front().empty()) return Fail("sql: no rows in result set");
  const Value& value = rows->front().front();
  return value ? *value : std::string("NULL");
}

// Holds the lock until released: a thread waits on the connection's socket and ends the guard
// the moment the server drops the connection, which also frees the lock on the server.
class ConnectionLock final : public model::HeldLock {
 public:
  // Takes over `wakeFd`, which Release closes.
  ConnectionLock(Connection connection, std::string name, int wakeFd)
      : connection_(std::move(connection)), name_(std::move(name)), wakeFd_(wakeFd) {}
  ~ConnectionLock() override { (void)Release(); }

  // The thread captures `this`, so the object must not move while it runs; LockUpdates keeps it
  // behind a unique_ptr.
  Status Watch() {
    try {
      watcher_ = std::thread([this] {
        if (connection_.WaitUntilLost(wakeFd_)) {
          // Stored before the cancel, so whoever the guard wakes already sees Check fail.
          lost_.store(true);
          guard_.Cancel();
        }
      });
    } catch (const std::system_error& error) {
      return Fail(std::string("Unable to watch the graph update lock: ") + error.what());
    }
    return {};
  }

  const Context& Guard() const override { return guard_; }

  Status Check() override {
    if (lost_.load()) return Fail(LockLost());
    return {};
  }

  // Only the first call does the work; later ones, the destructor's included, return success at
  // once.
  Status Release() override {
    if (released_) return {};
    released_ = true;
    if (watcher_.joinable()) {
      // An eventfd takes an 8-byte integer; writing 1 makes it readable and ends the watcher's
      // wait.
      uint64_t one = 1;
      (void)!::write(wakeFd_, &one, sizeof one);
      // The watcher uses both the descriptor and the connection, so it must be gone before one is
      // closed and the other queried.
      watcher_.join();
    }
    ::close(wakeFd_);
    // The server freed the lock along with the connection, so there is nothing left to release.
    if (lost_.load()) return Fail(LockLost());
    auto released = ScalarOf(connection_.Query(Context::WithTimeout(kReleaseTimeout), kReleaseLock, {name_}));
    (void)connection_.Close();
    if (!released) return Fail(Wrap("Unable to release the graph update lock: %v", released.error()));
    // RELEASE_LOCK gives 1 only if this connection held the lock.
    if (*released != "1") return Fail("Unable to release the graph update lock: it was not held any more");
    return {};
  }

 private:
  Connection connection_;
  std::string name_;
  int wakeFd_;
  Context guard_ = Context::Background();
  std::atomic<bool> lost_{false};
  bool released_ = false;
  std::thread watcher_;
};

}  // namespace

// The prefix takes 14 bytes, so database names up to 50 bytes fit unchanged. A 60-byte name would
// make 74: the first 47 bytes stay, 33 of them from the database, and the 17-byte suffix brings it
// to 64.
std::string UpdateLockName(std::string_view database) {
  std::string name = std::string(kLockPrefix) + std::string(database);
  if (name.size() <= kMaxLockName) return name;
  // FNV-1a: the same on every instance, whatever its build.
  uint64_t hash = 14695981039346656037ull;
  // Going through unsigned char gives bytes above 127 the same hash whether plain char is signed
  // or not.
  for (unsigned char c : database) hash = (hash ^ c) * 1099511628211ull;
  std::string suffix = Sprintf(".%016llx", static_cast<unsigned long long>(hash));
  return name.substr(0, kMaxLockName - suffix.size()) + suffix;
}

Result<std::unique_ptr<model::HeldLock>> MariaDB::LockUpdates(const Context& context,
                                                              const std::function<void()>& onWait) {
  auto connection = lockConnections.Open(context);
  if (!connection) return Fail(Wrap("Unable to take the graph update lock: %v", connection.error()));
  // The first try does not wait, so `onWait` is called once, and only when another connection
  // holds the lock.
  auto taken = ScalarOf(connection->Query(context, kTryLock, {updateLockName}));
  if (taken && *taken == "0") {
    if (onWait) onWait();
    // "0" means the slice ran out and the wait starts again; a failed query, such as one ended by
    // the context, leaves the loop.
    do {
      taken = ScalarOf(connection->Query(context, kWaitLock, {updateLockName, kWaitSliceSeconds}));
    } while (taken && *taken == "0");
  }
  if (!taken) return Fail(Wrap("Unable to take the graph update lock: %v", taken.error()));
  if (*taken != "1") return Fail("Unable to take the graph update lock: the server returned " + *taken);

  int wakeFd = ::eventfd(0, EFD_CLOEXEC);
  if (wakeFd < 0) {
    (void)connection->Query(Context::WithTimeout(kReleaseTimeout), kReleaseLock, {updateLockName});
    return Fail("Unable to watch the graph update lock: no event descriptor left");
  }
  auto lock = std::make_unique<ConnectionLock>(std::move(*connection), updateLockName, wakeFd);
  if (auto watched = lock->Watch(); !watched) return Fail(watched.error());  // released with the lock
  return lock;
}

}  // namespace lorvex::store
