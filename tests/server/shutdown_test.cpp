// `lorvex listen` stopped by SIGTERM or SIGINT while a bulk is applied: the bulk finishes, the
// waiting one is handed back, the process exits 0; a second signal ends it at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "own_mariadb.h"
#include "process.h"
#include "service_fixture.h"
#include "store/connection.h"
#include "test_database.h"

namespace lorvex::server::testing {
namespace {

using namespace std::chrono_literals;
using lorvex::testing::FreePort;
using lorvex::testing::LorvexBinary;
using lorvex::testing::TestDatabase;

// Applied once, this gives three assets (d1, u1 and the source) and three relations (the "uses"
// one and an observed one for each of the two assets).
constexpr const char* kBulk = R"({"updates":{
    "asset_upserts":[{"type":"device","key":"d1"},{"type":"user","key":"u1"}],
    "relation_upserts":[{"type":"uses","from":{"type":"user","key":"u1"},"to":{"type":"device","key":"d1"}}]},
  "schema":{"vertices":["device","user"],"edges":[{"from_type":"user","relation_type":"uses","to_type":"device"}]}})";


// Polls every 20 ms. The last call after the deadline catches a condition that came true during
// the final sleep, and means that even a zero limit checks once. The limit does not interrupt a
// slow `done`.
template <class F>
bool Within(std::chrono::milliseconds limit, F&& done) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

// Runs the real binary as a child process, because signals and exit codes cannot be tested inside
// the test's own process. The test steers it from outside: over HTTP, by signals, and by a table
// lock held on a database connection of its own.
class ShutdownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(database_.ok());
    port_ = FreePort();
    ASSERT_GT(port_, 0);
    const auto& server = database_.server();
    config_ = (directory_.path() / "config.yml").string();
    output_ = (directory_.path() / "out.txt").string();
    std::ofstream(config_) << "mariadb_database: " << database_.name() << "\nmariadb_username: " << server.user
                           << "\nmariadb_password: \"" << server.password << "\"\nmariadb_host: " << server.host
                           << "\nserver_listen: 127.0.0.1:" << port_ << "\n";
    pid_ = fork();
    // The forked copy leaves through _exit on failure, so that it never runs the rest of the test
    // or the parent's exit handlers.
    if (pid_ == 0) {
      if (chdir(directory_.path().c_str()) != 0) _exit(127);
      int out = ::open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      std::string binary = LorvexBinary();
      // Returns only if the binary could not be started; the 127 below then ends the child, and
      // the health check in the parent times out.
      execl(binary.c_str(), binary.c_str(), "--config", config_.c_str(), "listen", static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid_, 0);
    // The fixture creates no tables itself, so the insert and the lock below rely on the service
    // being up.
    ASSERT_TRUE(Within(20s, [&] {
      auto alive = Client().Get("/healthz");
      return alive && alive->status == 200;
    }));
    ASSERT_TRUE(database_.Exec("INSERT INTO importers (name, auth_token) VALUES ('crm', 'crm-token')"));

    // Holds the relations table, so that the bulk waits in its relation step for as long as the
    // test wants it applied.
    auto address = store::ParseHostAndPort(server.host);
    ASSERT_TRUE(address);
    store::ConnectionSettings settings{server.user, server.password, address->first, address->second,
                                       database_.name()};
    pool_ = std::make_unique<store::Pool>(settings);
    auto connection = pool_->Open(Context::Background());
    ASSERT_TRUE(connection) << connection.error().Message();
    blocker_.emplace(std::move(*connection));
    // The lock belongs to this session and lasts until UNLOCK TABLES or the end of the connection,
    // so the connection stays in `blocker_`. Other sessions can neither read nor write the table
    // meanwhile.
    auto locked = blocker_->Exec(Context::Background(), "LOCK TABLES relations WRITE");
    ASSERT_TRUE(locked) << locked.error().Message();
  }

  // Lets go of the lock first, then kills and reaps a child that a failed test left running. After
  // ExitCode has seen the end, `pid_` is -1 and there is nothing to do.
  void TearDown() override {
    Release();
    if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // May be called again: the tests call it midway and TearDown once more, when the empty
  // `blocker_` makes it do nothing.
  void Release() {
    if (!blocker_) return;
    (void)blocker_->Exec(Context::Background(), "UNLOCK TABLES");
    blocker_.reset();
  }

  httplib::Client Client() {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(60, 0);
    return client;
  }

  // The first bulk, taken by the updater and held in its relation step.
  void ApplyingBulk() {
    auto posted = Client().Post("/api/graph/update?token=crm-token", kBulk, "application/json");
    ASSERT_TRUE(posted);
    ASSERT_EQ(posted->status, 200);
    // The 200 comes while the bulk is still to be applied, so the status is polled until the
    // updater has really begun; a signal sent earlier would test another case.
    ASSERT_TRUE(Within(20s, [&] {
      auto status = Client().Get("/api/graph/status?token=crm-token");
      return status && status->body.find("\"outcome\":\"applying\"") != std::string::npos;
    }));
  }

  // The exit status once the process ended, -1 when it was killed by a signal or still runs.
  int ExitCode(std::chrono::milliseconds limit) {
    int status = 0;
    // With WNOHANG waitpid gives 0 while the child runs and its pid once it has ended, which also
    // reaps it.
    bool ended = Within(limit, [&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!ended) return -1;
    // The system may reuse a reaped pid, so TearDown must not signal it. On a timeout `pid_`
    // stays, and TearDown kills the child.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Reaps the child if it has ended, and its status is then lost to a later ExitCode, which would
  // return -1.
  bool Running() { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }

  std::string Output() {
    std::ifstream file(output_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  TestDatabase database_{"stop"};
  TempDir directory_;
  int port_ = 0;
  std::string config_, output_;
  pid_t pid_ = -1;
  // Declared before `blocker_`, so that the pool is destroyed after the connection it opened.
  std::unique_ptr<store::Pool> pool_;
  std::optional<store::Connection> blocker_;
};

TEST_F(ShutdownTest, SigtermLetsTheRunningBulkFinishHandsTheWaitingOneBackAndExitsZero) {
  ApplyingBulk();
  // This post gets no answer while the first bulk holds the updater, so it needs a thread of its
  // own.
  auto waiting = std::async(std::launch::async, [this] {
    return Client().Post("/api/graph/update?token=crm-token", kBulk, "application/json");
  });
  std::string metrics;
  // Makes sure the second bulk is queued before the signal goes out. The line breaks around the
  // text match the whole line, so that a figure such as 10 does not pass for 1.
  ASSERT_TRUE(Within(20s, [&] {
    auto scraped = Client().Get("/metrics");
    metrics = scraped ? scraped->body : "";
    return metrics.find("\nlorvex_update_queue_waiting_importers 1\n") != std::string::npos;
  }));
  // The service shows its pool's figures.
  EXPECT_NE(metrics.find("\nlorvex_database_connections_open "), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("\nlorvex_database_connections_idle "), std::string::npos) << metrics;

  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  // Answered while the table is still locked, so the 503 cannot have waited for the first bulk.
  auto handedBack = waiting.get();
  ASSERT_TRUE(handedBack);
  EXPECT_EQ(handedBack->status, 503);
  EXPECT_EQ(handedBack->body, "The service is shutting down: send the graph updates again later");
  EXPECT_TRUE(Within(5s, [&] { return !Client().Get("/healthz"); })) << "still accepting connections";
  // Gives a process that would wrongly exit early the time to do so.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(Running()) << "ended before the bulk being applied\n" << Output();

  // The running bulk can finish only now, so this has to come before the wait for the exit.
  Release();
  EXPECT_EQ(ExitCode(30s), 0) << Output();
  EXPECT_EQ(database_.Scalar("SELECT COUNT(*) FROM assets"), "3");
  EXPECT_EQ(database_.Scalar("SELECT COUNT(*) FROM relations"), "3");

  std::string out = Output();
  size_t at = 0;
  for (const char* line :
       {"Received SIGTERM: shutting down (a second signal stops at once)\n", "Shutdown: no longer accepting connections\n",
        "Shutdown: answering the bulks waiting on the queue with 503\n",
        "Shutdown: answering the requests in flight\n", "Shutdown: every request answered\n",
        "Shutdown: waiting for the bulk being applied\n", "3 relations inserted in",
        "Shutdown: the graph updater has stopped\n", "Shutdown: database connections closed\n",
        "Shutdown complete\n"}) {
    // Each search starts where the previous line was found, which checks the order as well as the
    // presence.
    size_t found = out.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << out;
    at = found;
  }
}

// SIGINT then SIGTERM shows that the second signal need not be the same as the first.
TEST_F(ShutdownTest, ASecondSignalEndsTheProcessAtOnce) {
  ApplyingBulk();
  ASSERT_EQ(::kill(pid_, SIGINT), 0);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(Running()) << "the first signal waits for the bulk";
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  // 128 + 15 = 143 is an ordinary exit status: ExitCode would give -1 had the signal itself killed
  // the process. The lock is still held, so the bulk cannot have ended first.
  EXPECT_EQ(ExitCode(10s), 128 + SIGTERM) << Output();
  EXPECT_NE(Output().find("Received SIGTERM again: stopping at once\n"), std::string::npos) << Output();
  // The count below comes from another session and would wait for the write lock.
  Release();
  EXPECT_EQ(database_.Scalar("SELECT COUNT(*) FROM relations"), "0") << "the bulk never finished";
}

}  // namespace
}  // namespace lorvex::server::testing
