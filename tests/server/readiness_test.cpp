// /readyz follows the database: a MariaDB of the test's own is stopped and started again, so that
// the server the other tests share is never touched.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "process.h"
#include "service_fixture.h"

namespace lorvex::server::testing {
namespace {

using lorvex::testing::RunProcess;

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

class OwnMariaDB {
 public:
  OwnMariaDB() : script_(std::string(LORVEX_SOURCE_DIR) + "/scripts/mariadb.sh"), dir_((scratch_.path() / "db").string()) {}
  ~OwnMariaDB() { Stop(); }

  // The first start picks a free port, and another if someone took it meanwhile; a restart keeps it.
  bool Start() {
    const bool first = port_ == 0;
    lorvex::testing::ProcessResult started;
    for (int attempt = 0; attempt < (first ? 3 : 1); ++attempt) {
      if (first) port_ = FreePort();
      started = RunProcess({script_, "start", dir_, std::to_string(port_), "ready", "ready"});
      if (started.exit_code == 0) break;
    }
    EXPECT_EQ(started.exit_code, 0) << started.out << started.err;
    std::ifstream file(dir_ + "/password");
    std::getline(file, password_);
    return started.exit_code == 0;
  }
  void Stop() {
    auto stopped = RunProcess({script_, "stop", dir_});
    EXPECT_EQ(stopped.exit_code, 0) << stopped.err;
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string& password() const { return password_; }

 private:
  TempDir scratch_;
  std::string script_;
  std::string dir_;
  int port_ = 0;
  std::string password_;
};

TEST(Readiness, FollowsTheDatabaseGoingAwayAndComingBack) {
  OwnMariaDB database;
  ASSERT_TRUE(database.Start());
  auto store = store::NewMariaDB("ready", database.password(), database.host(), "ready", false);
  ASSERT_TRUE(store);
  TestSettings settings;
  ingest::UpdateQueue queue;
  TempDir web;
  Server server("127.0.0.1:0", settings, **store, **store, **store, **store, queue, ServerOptions(web.path()));
  ::testing::internal::CaptureStdout();
  auto listening = server.Listen();
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(listening);
  auto serving = std::async(std::launch::async, [&] { return server.Serve(); });
  struct StopServer {
    Server& server;
    ~StopServer() { server.Stop(); }
  } stopServer{server};
  httplib::Client client("127.0.0.1", server.Port());
  client.set_read_timeout(10, 0);

  auto ready = client.Get("/readyz");
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->status, 200);
  EXPECT_EQ(ready->body, "ready");

  database.Stop();
  auto down = client.Get("/readyz");
  ASSERT_TRUE(down);
  EXPECT_EQ(down->status, 503);
  EXPECT_TRUE(down->body.starts_with("The database does not answer: ")) << down->body;
  EXPECT_EQ(down->body.find(database.password()), std::string::npos);
  auto alive = client.Get("/healthz");
  ASSERT_TRUE(alive);
  EXPECT_EQ(alive->status, 200) << "liveness asks no database";

  ASSERT_TRUE(database.Start());
  auto back = client.Get("/readyz");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->status, 200) << back->body;
}

}  // namespace
}  // namespace lorvex::server::testing
