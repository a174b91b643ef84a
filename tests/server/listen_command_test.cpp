// `lorvex listen` as a user runs it: the built binary, its configuration file and ./web/build.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "process.h"
#include "service_fixture.h"
#include "test_database.h"

namespace lorvex::server::testing {
namespace {

using lorvex::testing::LorvexBinary;
using lorvex::testing::RunProcess;
using lorvex::testing::TestDatabase;

// A listening socket on a free loopback port, held for the test's lifetime.
class HeldPort {
 public:
  HeldPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The address starts zeroed, so bind gets port 0 and the system picks a free port, which
    // getsockname then writes back. If any of the three calls fails, port_ stays 0.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd_, 1) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~HeldPort() { Release(); }
  // Setting fd_ back to -1 lets a test free the port early and the destructor run later without
  // closing a descriptor twice. port_ keeps its value.
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class ListenCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(database_.ok());
    ASSERT_FALSE(directory_.path().empty());
  }

  std::string WriteConfig(int port) {
    const auto& server = database_.server();
    std::string path = (directory_.path() / "config.yml").string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a child process reads it. The quotes make YAML take a password of digits as text.
    std::ofstream(path) << "mariadb_database: " << database_.name() << "\n"
                        << "mariadb_username: " << server.user << "\n"
                        << "mariadb_password: \"" << server.password << "\"\n"
                        << "mariadb_host: " << server.host << "\n"
                        << "server_listen: 127.0.0.1:" << port << "\n";
    return path;
  }

  TestDatabase database_{"srvcmd"};
  TempDir directory_;
};

TEST_F(ListenCommandTest, AddressInUseEndsWithStatusOne) {
  // Must outlive RunProcess: once it is destroyed the port is free and the bind error expected
  // below would not occur.
  HeldPort held;
  ASSERT_GT(held.port(), 0);
  std::string config = WriteConfig(held.port());
  auto result = RunProcess({LorvexBinary(), "--config", config, "listen"}, {}, directory_.path().string());
  EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
  EXPECT_NE(result.err.find("Unable to listen on 127.0.0.1:" + std::to_string(held.port()) +
                            ": bind: address already in use"),
            std::string::npos)
      << result.err;
  // The warning is looked for on standard output and the bind error on standard error, so the
  // warning has to be printed even when listening then fails.
  EXPECT_NE(result.out.find("[WARNING] Listening on 127.0.0.1:" + std::to_string(held.port()) +
                            " with TLS disabled"),
            std::string::npos)
      << result.out;
}

TEST_F(ListenCommandTest, UncheckablePasswordEndsWithStatusOne) {
  HeldPort probe;
  int port = probe.port();
  // Freed before the runs, so that an exit with status 1 cannot come from an address in use.
  probe.Release();
  std::string config = WriteConfig(port);
  // A plain-text password and a setting that is not a size: each stops the start with a message.
  struct Case {
    std::string variable, value, message;
  };
  const std::vector<Case> cases = {
      {"LORVEX_PASSWORD", "my-plain-secret",
       "The `password` setting is not a password hash that can be checked (not a known hash form)"},
      {"LORVEX_SERVER_MAX_QUERY_BYTES", "1MB", "Invalid `server_max_query_bytes`: \"1MB\" is not a positive whole number"},
      {"LORVEX_MAX_PROPERTY_LIST_ELEMENTS", "-1",
       "Invalid `max_property_list_elements`: \"-1\" is not a positive whole number"},
  };
  for (const auto& c : cases) {
    auto result = RunProcess({LorvexBinary(), "--config", config, "listen"}, {{c.variable, c.value}},
                             directory_.path().string());
    EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // The other two messages quote the bad value back; a rejected password must not show up in the
    // error text.
    if (c.variable == "LORVEX_PASSWORD") {
      EXPECT_EQ(result.err.find(c.value), std::string::npos) << result.err;
    }
  }
}

TEST_F(ListenCommandTest, ServesTheApiAndTheFrontEnd) {
  std::filesystem::create_directories(directory_.path() / "web" / "build");
  std::ofstream(directory_.path() / "web" / "build" / "index.html") << "<h1>front</h1>";
  HeldPort probe;
  int port = probe.port();
  probe.Release();  // free again for the service; another process taking it meanwhile is unlikely
  std::string config = WriteConfig(port);
  auto htpasswd = RunProcess({"htpasswd", "-nbs", "admin", "password"});
  ASSERT_EQ(htpasswd.exit_code, 0) << htpasswd.err;
  // The output starts with "admin:", six characters. With a 33-character hash the line end is at
  // index 39, and 39 - 6 takes just the hash.
  std::string hash = htpasswd.out.substr(6, htpasswd.out.find('\n') - 6);

  pid_t pid = fork();
  if (pid == 0) {
    // The child leaves with _exit, so the copied test process runs none of the parent's exit
    // handlers and flushes none of its buffers. The change of directory is what makes ./web/build
    // resolve to the page written above.
    if (chdir(directory_.path().c_str()) != 0) _exit(127);
    int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1);
    setenv("LORVEX_PASSWORD", hash.c_str(), 1);
    std::string binary = LorvexBinary();
    execl(binary.c_str(), binary.c_str(), "--config", config.c_str(), "listen", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Has to come before stopService exists: a failed fork gives -1, and kill(-1, SIGTERM) would
  // signal every process the user may signal.
  ASSERT_GT(pid, 0);
  // The service never ends by itself: stop it however the test ends.
  struct StopService {
    pid_t pid;
    // Waiting after the signal reaps the child, and also means the service has ended before the
    // fixture's database and directory are destroyed.
    ~StopService() {
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
  } stopService{pid};
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30, 0);
  auto page = client.Get("/");
  // A request fails while nothing listens yet. 200 tries 50 ms apart allow at least 10 seconds for
  // the start.
  for (int i = 0; i < 200 && !page; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    page = client.Get("/");
  }
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<h1>front</h1>");
  // The tables exist before the first request is served.
  EXPECT_EQ(database_.Scalar("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = '" +
                             database_.name() + "'"),
            "13");
  auto locked = client.Get("/api/database");
  ASSERT_TRUE(locked);
  EXPECT_EQ(locked->status, 401);
  auto figures = client.Get("/api/database", BasicAuth("admin", "password"));
  ASSERT_TRUE(figures);
  EXPECT_EQ(figures->status, 200);
  EXPECT_EQ(figures->body, "{\"assets_count\":0,\"relations_count\":0,\"asset_types\":{},\"relation_types\":{}}\n");
}

}  // namespace
}  // namespace lorvex::server::testing
