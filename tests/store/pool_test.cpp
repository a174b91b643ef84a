// The pool against the test server: which connections it keeps, which it never hands out again,
// how it replaces a dead one, its lifetime and its limit on open connections.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store_test_support.h"

namespace lorvex::store::testing {
namespace {

using namespace std::chrono_literals;

// The server numbers its connections, so the answer tells which one ran the statement. Comparing
// two answers shows whether a connection was reused or replaced.
constexpr const char* kConnectionID = "SELECT CONNECTION_ID()";

// A TCP relay between the pool and the server that can drop a connection the moment the client
// next speaks on it, without the client having seen the end before: the way a connection looks
// that a server restart or a middlebox took away while it sat idle.
class Relay {
 public:
  Relay(std::string host, unsigned port) : host_(std::move(host)), port_(port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which lets the system choose a free one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    // Asks which port was chosen; clients learn it through port().
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_out_ = ntohs(address.sin_port);
    // Started last, as the thread uses the listening socket straight away.
    thread_ = std::thread([this] { Run(); });
  }
  // The thread has to be joined before the descriptors are closed, since it polls and changes them
  // until it sees the flag, normally within one 10 ms wait.
  ~Relay() {
    stop_ = true;
    thread_.join();
    for (auto& pair : pairs_) {
      ::close(pair.client);
      ::close(pair.server);
    }
    ::close(listener_);
  }
  unsigned port() const { return port_out_; }
  // Every connection open now is dropped when its client next sends something.
  void DropOnNextRequest() { drop_ = true; }
  // Counts the connections ended by an order to drop, not those that a side closed by itself.
  int Dropped() const { return dropped_; }

 private:
  // A pair owns both descriptors. They are closed together, either in Run or in the destructor. A
  // doomed pair stays open until its client is next heard from.
  struct Pair {
    int client;
    int server;
    bool doomed;
  };

  // Returns a connected descriptor that the caller must close, or -1. The host has to be a numeric
  // IPv4 address, because no name is looked up.
  int ConnectToServer() const {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    ::inet_pton(AF_INET, host_.c_str(), &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  // While this thread runs it alone touches the pairs, so they need no lock; other threads reach
  // it through the atomic flags and the counter.
  void Run() {
    char buffer[65536];
    while (!stop_) {
      // Taking the order and clearing it in one step makes it count once. It dooms the pairs of
      // this moment, so a connection accepted later, such as that of a retry, is left alone.
      if (drop_.exchange(false)) {
        for (auto& pair : pairs_) pair.doomed = true;
      }
      // The listener sits at index 0 and pair i at 1 + 2i for the client and 2 + 2i for the
      // server: pair 0 has 1 and 2, pair 1 has 3 and 4.
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      for (auto& pair : pairs_) {
        fds.push_back({pair.client, POLLIN, 0});
        fds.push_back({pair.server, POLLIN, 0});
      }
      // The wait ends after 10 ms even without traffic, so that a stop or a drop order is noticed
      // on an idle relay.
      if (::poll(fds.data(), fds.size(), 10) <= 0) continue;
      // A new client is served before any data is moved. Data waiting on other pairs is not lost,
      // as the next poll reports it again.
      if (fds[0].revents & POLLIN) {
        int client = ::accept(listener_, nullptr, nullptr);
        int server = client >= 0 ? ConnectToServer() : -1;
        if (server >= 0) {
          pairs_.push_back({client, server, false});
        } else if (client >= 0) {
          ::close(client);
        }
        continue;  // the list of descriptors changed
      }
      std::vector<Pair> kept;
      for (size_t i = 0; i < pairs_.size(); ++i) {
        Pair pair = pairs_[i];
        bool closed = false;
        if (fds[1 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)) {
          // The client's bytes are not read and so never reach the server: a statement lost this
          // way has not run. A hang-up by the client counts as a drop as well.
          if (pair.doomed) {
            closed = true;
            ++dropped_;
          } else {
            ssize_t n = ::read(pair.client, buffer, sizeof buffer);
            // End of stream, an error and a partial send all end the pair. MSG_NOSIGNAL turns a
            // write to a vanished peer into an error instead of a signal that would kill the test
            // process.
            closed = n <= 0 || ::send(pair.server, buffer, n, MSG_NOSIGNAL) != n;
          }
        }
        if (!closed && (fds[2 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR))) {
          ssize_t n = ::read(pair.server, buffer, sizeof buffer);
          closed = n <= 0 || ::send(pair.client, buffer, n, MSG_NOSIGNAL) != n;
        }
        if (closed) {
          ::close(pair.client);
          ::close(pair.server);
        } else {
          // Survivors go to a separate list because the indexes into fds must keep matching pairs_
          // until the loop is through.
          kept.push_back(pair);
        }
      }
      pairs_ = std::move(kept);
    }
  }

  std::string host_;
  unsigned port_;
  unsigned port_out_ = 0;
  int listener_ = -1;
  std::vector<Pair> pairs_;
  // The test's thread sets the two flags and reads the counter while the relay's thread runs,
  // hence atomics.
  std::atomic<bool> stop_{false};
  std::atomic<bool> drop_{false};
  std::atomic<int> dropped_{0};
  std::thread thread_;
};

class PoolTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The unique name makes a statement that ran twice, or a repeated value, show up as a
    // duplicate entry.
    ASSERT_TRUE(database.Exec("CREATE TABLE items (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(64) UNIQUE)"));
  }
  Pool& pool() { return store->Connections(); }

  // A failure comes back as text starting with "error: ", which equals no connection id, so
  // comparisons with a real id still tell the truth.
  static std::string IDOn(Pool& pool) {
    auto rows = pool.Query(Context::Background(), kConnectionID);
    if (!rows) return "error: " + rows.error().Message();
    return *rows->front().front();
  }

  // Whether the server still lists the connection.
  bool ServerHas(const std::string& id, bool expected) const {
    // Starts at the opposite of what is hoped for, so that the loop asks at least once. It asks up
    // to 100 times, 20 ms apart, and returns what it last saw: a caller passing false waits about
    // two seconds for the connection to vanish.
    bool listed = !expected;
    for (int attempt = 0; attempt < 100 && listed != expected; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(20ms);
      listed = database.Scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id) == "1";
    }
    return listed;
  }
};

TEST_F(PoolTest, ConsecutiveStatementsReuseOneConnection) {
  const auto background = Context::Background();
  std::string first = IDOn(pool());
  ASSERT_TRUE(pool().Exec(background, "INSERT INTO items (name) VALUES (?)", {"a"}));
  ASSERT_TRUE(pool().Query(background, "SELECT name FROM items WHERE name = ?", {"a"}));
  {
    auto tx = pool().Begin(background);
    ASSERT_TRUE(tx.has_value());
    EXPECT_EQ(*tx->Query(background, kConnectionID)->front().front(), first);
    ASSERT_TRUE(tx->Commit());
  }
  {
    auto rows = pool().Stream(background, kConnectionID);
    ASSERT_TRUE(rows.has_value());
    ASSERT_TRUE(*rows->Next(background));
    EXPECT_EQ(*rows->Row().front(), first);
    // The stream has to be read to its end here; a connection with rows left unread would not go
    // back to the pool.
    EXPECT_FALSE(*rows->Next(background));
  }
  EXPECT_EQ(IDOn(pool()), first);
  EXPECT_EQ(pool().IdleConnections(), 1u);
  // Plain and prepared statements, a transaction and a stream have all passed through one
  // connection.
  EXPECT_EQ(pool().OpenConnections(), 1u);

  // Two at once take two connections, and both are kept.
  auto held = pool().Open(background);
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(std::to_string(held->ThreadID()), first);
  // The first connection is still held, so this statement makes the pool open another, which is
  // idle again afterwards.
  std::string second = IDOn(pool());
  EXPECT_NE(second, first);
  // Giving it back last makes it the most recently used, which the next statement then receives.
  ASSERT_TRUE(held->Close());
  EXPECT_EQ(pool().IdleConnections(), 2u);
  EXPECT_EQ(IDOn(pool()), first) << "the most recently used goes out first";
}

// A statement with arguments is prepared once per connection; the sixteen most recent stay.
TEST_F(PoolTest, StatementsWithArgumentsStayPreparedOnTheirConnection) {
  const auto background = Context::Background();
  // These counters belong to a single session, so the figures mean something only while the pool
  // keeps sending all statements over one connection. The query itself has no arguments and so
  // does not raise the number of prepared statements.
  auto sessionCount = [&](const char* name) {
    auto rows = pool().Query(background, std::string("SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS "
                                                     "WHERE VARIABLE_NAME = '") + name + "'");
    return rows ? *rows->front().front() : "error: " + rows.error().Message();
  };
  for (int64_t i = 0; i < 3; ++i) {
    auto rows = pool().Query(background, "SELECT ? + 1", {i});
    ASSERT_TRUE(rows.has_value()) << rows.error().Message();
    EXPECT_EQ(rows->front().front(), std::to_string(i + 1));
  }
  // Three runs with different arguments but the same text need one preparation.
  EXPECT_EQ(sessionCount("COM_STMT_PREPARE"), "1");
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(pool().Query(background, "SELECT ? * " + std::to_string(i), {int64_t{0}}));
  }
  // One statement from before and twenty new texts make 21. With sixteen kept, 21 - 16 = 5 must
  // have been closed, as the next line checks.
  EXPECT_EQ(sessionCount("COM_STMT_PREPARE"), "21");
  EXPECT_EQ(sessionCount("COM_STMT_CLOSE"), "5");

  // A table dropped and made again under a kept statement.
  const char* insert = "INSERT INTO items (name) VALUES (?)";
  ASSERT_TRUE(pool().Exec(background, insert, {"before"}));
  // Dropped over a connection outside the pool, so the pool's connection still holds its prepared
  // insert.
  ASSERT_TRUE(database.Exec("DROP TABLE items"));
  auto missing = pool().Exec(background, insert, {"missing"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(), "Error 1146: Table '" + database.name() + ".items' doesn't exist");
  ASSERT_TRUE(database.Exec("CREATE TABLE items (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(64) UNIQUE)"));
  // Neither the new table nor the failure in between may make the kept insert unusable.
  auto again = pool().Exec(background, insert, {"after"});
  ASSERT_TRUE(again.has_value()) << again.error().Message();
  auto duplicate = pool().Exec(background, insert, {"after"});
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_EQ(duplicate.error().Code(), kErrorDuplicateEntry);
  EXPECT_EQ(database.Column("SELECT name FROM items"), std::vector<std::string>{"after"});
  // The errors for the missing table and the duplicate have not left a second connection open.
  EXPECT_EQ(pool().OpenConnections(), 1u);
}

TEST_F(PoolTest, ZeroIdleConnectionsOpensOneForEachStatement) {
  PoolLimits limits;
  limits.MaxIdle = 0;
  // Limits are passed when a pool is made, so tests that vary them build their own instead of
  // using the store's.
  Pool plain(SettingsFor(database), limits);
  std::string first = IDOn(plain);
  std::string second = IDOn(plain);
  EXPECT_NE(first, second);
  // Not merely replaced: with no room for idle connections both must also disappear from the
  // server.
  EXPECT_FALSE(ServerHas(first, false));
  EXPECT_FALSE(ServerHas(second, false));
  EXPECT_EQ(plain.IdleConnections(), 0u);
  EXPECT_EQ(plain.OpenConnections(), 0u);
}

// A pooled connection killed from outside: the next statement of every kind runs on a new one.
TEST_F(PoolTest, KilledConnectionIsReplacedWithoutAnError) {
  struct Case {
    std::string name;
    // Runs one kind of statement and returns the id of the connection it ran on.
    std::function<Result<std::string>()> run;
  };
  const auto background = Context::Background();
  auto firstValue = [](const Result<std::vector<Values>>& rows) -> Result<std::string> {
    if (!rows) return Fail(rows.error());
    return *rows->front().front();
  };
  const Case cases[] = {
      {"text", [&] { return firstValue(pool().Query(background, kConnectionID)); }},
      {"prepared", [&] { return firstValue(pool().Query(background, "SELECT CONNECTION_ID() + ?", {int64_t{0}})); }},
      {"exec",
       [&]() -> Result<std::string> {
         // An insert returns no rows, so it stores its connection's id as the name, and the query
         // after it reads the newest row back.
         auto done = pool().Exec(background, "INSERT INTO items (name) VALUES (CONNECTION_ID())");
         if (!done) return Fail(done.error());
         return firstValue(pool().Query(background, "SELECT name FROM items ORDER BY id DESC LIMIT 1"));
       }},
      {"transaction",
       [&]() -> Result<std::string> {
         auto tx = pool().Begin(background);
         if (!tx) return Fail(tx.error());
         auto id = firstValue(tx->Query(background, kConnectionID));
         if (auto committed = tx->Commit(); !committed) return Fail(committed.error());
         return id;
       }},
      {"stream",
       [&]() -> Result<std::string> {
         auto rows = pool().Stream(background, kConnectionID);
         if (!rows) return Fail(rows.error());
         auto next = rows->Next(background);
         if (!next) return Fail(next.error());
         return *rows->Row().front();
       }},
  };
  for (const auto& c : cases) {
    std::string before = IDOn(pool());
    ASSERT_TRUE(database.Exec("KILL CONNECTION " + before)) << c.name;
    // Waits until the server has really dropped it. Otherwise the statement might still run on the
    // dying connection and the test would prove nothing.
    ASSERT_FALSE(ServerHas(before, false)) << c.name;
    auto after = c.run();
    ASSERT_TRUE(after.has_value()) << c.name << ": " << after.error().Message();
    EXPECT_NE(*after, before) << c.name;
  }
  EXPECT_EQ(OtherConnections(), 0);
}

// The client only learns that the connection is gone once it sends the statement: the
// statement runs once more on a new connection, unless it was inside a transaction.
TEST_F(PoolTest, DeadConnectionFoundOnUseIsRetriedOnceOutsideATransaction) {
  Relay relay("127.0.0.1", SettingsFor(database).port);
  ConnectionSettings settings = SettingsFor(database);
  // The same server and database, reached through the relay's port.
  settings.port = relay.port();
  Pool relayed(settings);
  const auto background = Context::Background();

  // Leaves one idle connection in the pool, the one the relay will doom.
  std::string before = IDOn(relayed);
  relay.DropOnNextRequest();
  std::this_thread::sleep_for(50ms);  // the relay takes the order in its next round
  auto inserted = relayed.Exec(background, "INSERT INTO items (name) VALUES (?)", {"once"});
  ASSERT_TRUE(inserted.has_value()) << inserted.error().Message();
  EXPECT_EQ(relay.Dropped(), 1);
  // The lost request never reached the server, so running it again leaves a single row.
  EXPECT_EQ(database.Column("SELECT name FROM items"), std::vector<std::string>{"once"});
  EXPECT_NE(IDOn(relayed), before);

  // The transaction is opened before the order to drop, so the loss falls on the insert within it.
  auto tx = relayed.Begin(background);
  ASSERT_TRUE(tx.has_value());
  relay.DropOnNextRequest();
  std::this_thread::sleep_for(50ms);
  auto inside = tx->Exec(background, "INSERT INTO items (name) VALUES (?)", {"never"});
  ASSERT_FALSE(inside.has_value());
  // Earlier work in a transaction would be gone with its connection, so the statement is not
  // repeated elsewhere. The caller gets 2013, the client's code for a connection lost during a
  // query.
  EXPECT_EQ(inside.error().Code(), 2013) << inside.error().Message();
  EXPECT_FALSE(tx->Commit().has_value());
  EXPECT_EQ(database.Column("SELECT name FROM items"), std::vector<std::string>{"once"});
  // The transaction object still exists here, but its dead connection no longer counts as open.
  EXPECT_EQ(relayed.OpenConnections(), 0u);
  EXPECT_EQ(relay.Dropped(), 2);
}

// Each way a connection can be left unfit; the next statement never gets it.
TEST_F(PoolTest, UnfitConnectionsAreNeverHandedOutAgain) {
  struct Case {
    std::string name;
    // Takes the pool's idle connection and leaves it in the state the case is named after.
    std::function<void()> spoil;
  };
  const auto background = Context::Background();
  const Case cases[] = {
      {"deadline mid-query",
       [&] { EXPECT_FALSE(pool().Exec(Context::WithTimeout(200ms), "SELECT SLEEP(5)").has_value()); }},
      {"cancelled mid-query",
       [&] {
         // The thread captures a copy of the context, and cancelling the copy must also stop the
         // query that uses this one.
         auto context = Context::Background();
         std::thread canceller([context] {
           std::this_thread::sleep_for(100ms);
           context.Cancel();
         });
         EXPECT_FALSE(pool().Query(context, "SELECT SLEEP(?)", {int64_t{5}}).has_value());
         canceller.join();
       }},
      {"stopped by the server",
       [&] {
         // The limit is part of the statement, so it is the server that gives up, with error 1969,
         // while the context has no deadline.
         auto outcome = pool().Exec(background,
                                    "SET STATEMENT max_statement_time=0.1 FOR SELECT SLEEP(5)");
         ASSERT_FALSE(outcome.has_value());
         EXPECT_EQ(outcome.error().Code(), 1969) << outcome.error().Message();
       }},
      {"rows left unread",
       [&] {
         // The stream goes out of scope after one row, with nearly all of the result still to
         // come.
         auto rows = pool().Stream(background, "SELECT seq FROM seq_1_to_100000000");
         ASSERT_TRUE(rows.has_value());
         ASSERT_TRUE(*rows->Next(background));
       }},
      {"failed statement in a transaction",
       [&] {
         auto tx = pool().Begin(background);
         ASSERT_TRUE(tx.has_value());
         EXPECT_FALSE(tx->Exec(background, "INSERT INTO missing_table VALUES (1)").has_value());
         // The rollback succeeds, but after a failed statement the connection is still not kept.
         EXPECT_TRUE(tx->Rollback().has_value());
       }},
      {"failed commit",
       [&] {
         auto tx = pool().Begin(background);
         ASSERT_TRUE(tx.has_value());
         // A negative timeout gives a context that is over from the start, so the commit must
         // fail.
         EXPECT_FALSE(tx->Commit(Context::WithTimeout(-1ms)).has_value());
       }},
      {"transaction left open",
       [&] {
         auto connection = pool().Open(background);
         ASSERT_TRUE(connection.has_value());
         // Opened by a plain statement and not through Begin, then released without commit or
         // rollback. Reusing the connection would let the next user continue this transaction.
         ASSERT_TRUE(connection->Exec(background, "START TRANSACTION"));
         ASSERT_TRUE(connection->Exec(background, "INSERT INTO items (name) VALUES ('uncommitted')"));
       }},
  };
  for (const auto& c : cases) {
    std::string before = IDOn(pool());
    // Exactly one idle connection beforehand means that the case spoils the one just identified.
    ASSERT_EQ(pool().IdleConnections(), 1u) << c.name;
    c.spoil();
    // Checked before the next statement, which would put a new connection in the pool.
    EXPECT_EQ(pool().IdleConnections(), 0u) << c.name;
    std::string after = IDOn(pool());
    EXPECT_NE(after, before) << c.name;
    EXPECT_FALSE(ServerHas(before, false)) << c.name;
  }
  // Neither the uncommitted insert nor the failed ones may have left a row.
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM items"), "0");
  // Closing the client's side is not enough: the cancelled sleeps must have stopped on the server
  // too.
  EXPECT_EQ(RunningStatements("SELECT SLEEP(%"), 0);
}

TEST_F(PoolTest, IdleConnectionsBeyondTheirLifetimeAreClosed) {
  PoolLimits limits;
  // Long enough for two statements in a row, and well below the two seconds or so that ServerHas
  // is ready to wait.
  limits.MaxIdleTime = 300ms;
  Pool shortLived(SettingsFor(database), limits);
  std::string first = IDOn(shortLived);
  EXPECT_EQ(IDOn(shortLived), first) << "reused within its lifetime";
  EXPECT_EQ(shortLived.IdleConnections(), 1u);
  EXPECT_TRUE(ServerHas(first, true));
  // Closed without anybody asking for a connection.
  EXPECT_FALSE(ServerHas(first, false));
  EXPECT_EQ(shortLived.IdleConnections(), 0u);
  EXPECT_EQ(shortLived.OpenConnections(), 0u);
  EXPECT_NE(IDOn(shortLived), first);
}

TEST_F(PoolTest, MaxOpenConnectionsMakesTheNextCallerWait) {
  PoolLimits limits;
  limits.MaxOpen = 1;
  Pool limited(SettingsFor(database), limits);
  auto held = limited.Open(Context::Background());
  ASSERT_TRUE(held.has_value());
  // Noted now, because the connection is given back before the comparison.
  uint64_t heldID = held->ThreadID();

  auto refused = limited.Query(Context::WithTimeout(200ms), kConnectionID);
  ASSERT_FALSE(refused.has_value());
  // The message gives the limit that was reached and then the context's own reason.
  EXPECT_EQ(refused.error().Message(), "No free database connection: all 1 are in use: context deadline exceeded");
  auto cancelled = Context::Background();
  cancelled.Cancel();
  // A context cancelled beforehand fails with its plain reason, without the text about the limit.
  EXPECT_EQ(limited.Open(cancelled).error().Message(), "context canceled");

  // A caller that waits gets the connection as soon as it comes back.
  auto waiter = std::async(std::launch::async, [&] { return IDOn(limited); });
  // Still not ready after 200 ms, which shows that the caller is waiting and has not failed.
  EXPECT_EQ(waiter.wait_for(200ms), std::future_status::timeout);
  ASSERT_TRUE(held->Close());
  ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
  // The waiter receives the very connection that was given back, so the limit of one was never
  // exceeded.
  EXPECT_EQ(waiter.get(), std::to_string(heldID));
  EXPECT_EQ(limited.OpenConnections(), 1u);
}

TEST_F(PoolTest, ClosingThePoolClosesItsIdleConnections) {
  // Held first, so the statement on the next lines needs a second connection, and that one is idle
  // when the pool closes.
  auto held = pool().Open(Context::Background());
  ASSERT_TRUE(held.has_value());
  std::string idle = IDOn(pool());
  EXPECT_EQ(pool().IdleConnections(), 1u);
  ASSERT_TRUE(pool().Close());
  EXPECT_FALSE(ServerHas(idle, false));
  EXPECT_EQ(pool().IdleConnections(), 0u);
  // A closed pool refuses new statements instead of opening a connection for them.
  EXPECT_EQ(pool().Exec(Context::Background(), "SELECT 1").error().Message(), "database is closed");
  // Handed out before the close: still usable, and closed when given back.
  EXPECT_TRUE(held->Exec(Context::Background(), "SELECT 1").has_value());
  // The id is read while the connection is still held, for the check after it has been given back.
  std::string heldID = std::to_string(held->ThreadID());
  ASSERT_TRUE(held->Close());
  EXPECT_FALSE(ServerHas(heldID, false));
}

}  // namespace
}  // namespace lorvex::store::testing
