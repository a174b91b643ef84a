// /readyz follows the database: a MariaDB of the test's own is stopped and started again, so that
// the server the other tests share is never touched.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "own_mariadb.h"
#include "process.h"
#include "service_fixture.h"

namespace lorvex::server::testing {
namespace {

using lorvex::testing::RunProcess;

// Drives one Server and one store through three phases of a private database: running, stopped,
// running again. The server and store are built once, so the last 200 shows that they recover
// without being recreated. Serve() blocks, so it runs on a second thread while the test thread
// acts as the HTTP client.
TEST(Readiness, FollowsTheDatabaseGoingAwayAndComingBack) {
  lorvex::testing::OwnMariaDB database("ready");
  ASSERT_TRUE(database.Start());
  auto store = store::NewMariaDB("ready", database.Password(), database.Host(), "ready", false);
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
  // Declared after `serving`, so it is destroyed first: Stop() lets Serve() return before the
  // future's destructor waits for it. Without this order a failed ASSERT would hang the test.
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
  // The error text goes to a client without credentials, so it must not carry the database
  // password.
  EXPECT_EQ(down->body.find(database.Password()), std::string::npos);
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
