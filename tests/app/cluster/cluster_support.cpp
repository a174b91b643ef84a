/*
 * Helpers that let tests drive real server processes against a shared database and its replica. An
 * instance writes its configuration file, forks and executes the program, then polls over HTTP
 * until it answers or has ended. Tests observe it from outside: through the text appended to its
 * output file, and through SQL on connections of their own. Most waiting is polling with a
 * deadline, while the replica is waited for by its replication position. Failed checks are
 * recorded in GoogleTest and the helpers mostly return a fallback value, so callers must still
 * test what they get.
 */
#include "cluster_support.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "own_mariadb.h"
#include "process.h"
#include "store/pool.h"

namespace lorvex::testing {

namespace {

// An unset variable and an empty one both give "", so callers need a single check.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::optional<ReplicaAddress> TestReplica() {
  ReplicaAddress replica{Env("LORVEX_TEST_MARIADB_REPLICA_HOST"), Env("LORVEX_TEST_MARIADB_REPLICA_DIR")};
  if (replica.host.empty() || replica.dir.empty()) {
    ADD_FAILURE() << "LORVEX_TEST_MARIADB_REPLICA_HOST and LORVEX_TEST_MARIADB_REPLICA_DIR must name the "
                     "test replica; run the tests through scripts/test.sh";
    return std::nullopt;
  }
  return replica;
}

store::Connection Connect(const std::string& host, const TestDatabase& database) {
  auto address = store::ParseHostAndPort(host);
  EXPECT_TRUE(address) << host;
  store::ConnectionSettings settings;
  settings.username = database.server().user;
  settings.password = database.server().password;
  if (address) std::tie(settings.host, settings.port) = *address;
  settings.database = database.name();
  store::Pool pool(settings);
  auto connection = pool.Open(Context::WithTimeout(std::chrono::seconds(10)));
  // On the replica, the test's database may still be on its way from the primary.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Only error 1049 is retried; another error ends the loop at once and is reported below.
  while (!connection && connection.error().Code() == 1049 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    connection = pool.Open(Context::WithTimeout(std::chrono::seconds(10)));
  }
  EXPECT_TRUE(connection) << connection.error().Message();
  if (!connection) std::abort();  // nothing of the test can run without it
  return std::move(*connection);
}

std::string Scalar(store::Connection& connection, const std::string& sql, const store::Params& params) {
  auto rows = connection.Query(Context::WithTimeout(std::chrono::seconds(60)), sql, params);
  EXPECT_TRUE(rows) << sql << ": " << rows.error().Message();
  if (!rows || rows->empty() || rows->front().empty()) {
    ADD_FAILURE() << "no value from " << sql;
    return "";
  }
  // SQL NULL becomes the text "<NULL>", which keeps it distinct from an empty string.
  return rows->front().front().value_or("<NULL>");
}

// The counter covers the whole server, other sessions included, so only the difference between two
// readings is meaningful. Gives -1 when there is no value.
int64_t SelectCount(store::Connection& connection) {
  auto rows = connection.Query(Context::Background(), "SHOW GLOBAL STATUS LIKE 'Com_select'");
  EXPECT_TRUE(rows) << rows.error().Message();
  if (!rows || rows->empty() || rows->front().size() < 2) return -1;
  return std::stoll(rows->front()[1].value_or("-1"));
}

// The position is read on the primary first, which fixes the point to reach. MASTER_GTID_WAIT
// returns 0 once the replica is there and -1 after 30 seconds, well within the 60 that Scalar
// allows the statement.
void WaitForReplica(const TestDatabase& database, store::Connection& replica) {
  std::string position = database.Scalar("SELECT @@gtid_binlog_pos");
  EXPECT_EQ(Scalar(replica, "SELECT MASTER_GTID_WAIT(?, 30)", {position}), "0") << "replica behind " << position;
}

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    // One last check after the deadline, as the condition may have come true during the sleep. A
    // slow condition is not interrupted, so the call can outlast `timeout`.
    if (std::chrono::steady_clock::now() > deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lorvex-cluster-XXXXXX").string();
  // mkdtemp replaces the X's in place, hence the writable string. An empty path marks failure, and
  // the destructor then removes nothing.
  path_ = mkdtemp(pattern.data()) ? pattern : std::string();
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Counts matches that don't overlap: "aa" is found twice in "aaaa", at 0 and 2. `part` must not be
// empty, because the search advances by its length.
size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

Instance::Instance(const TestDatabase& database, const std::filesystem::path& directory, const std::string& name,
                   const std::filesystem::path& outputPath, const std::string& readHosts) {
  port_ = FreePort();
  const auto& server = database.server();
  std::string config = (directory / (name + ".yml")).string();
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the child reads it.
  std::ofstream(config) << "mariadb_database: " << database.name() << "\n"
                        << "mariadb_username: " << server.user << "\n"
                        << "mariadb_password: \"" << server.password << "\"\n"
                        << "mariadb_host: " << server.host << "\n"
                        << "mariadb_read_hosts: \"" << readHosts << "\"\n"
                        << "server_listen: 127.0.0.1:" << port_ << "\n";
  errorsPath_ = directory / (name + ".err");
  std::string binary = LorvexBinary();
  pid_ = fork();
  if (pid_ == 0) {
    int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    int err = ::open(errorsPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // _exit leaves the test's inherited stdio buffers and exit handlers alone in the child.
    if (out < 0 || err < 0 || chdir(directory.c_str()) != 0) _exit(127);
    ::dup2(out, 1);
    ::dup2(err, 2);
    execl(binary.c_str(), binary.c_str(), "--config", config.c_str(), "listen", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid_ < 0) return;
  httplib::Client client = Client();
  ok_ = Eventually(
      [&] {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
          // The process is already reaped, so its number must not be signalled or waited for
          // again.
          pid_ = -1;
          return true;  // ended: it will not answer
        }
        return static_cast<bool>(client.Get("/"));  // the static route: no statement on any server
      },
      std::chrono::seconds(30));
  // The wait also succeeds when the process ended; only a pid that is still set means it answered.
  ok_ = ok_ && pid_ > 0;
}

Instance::~Instance() {
  // Must come before kill, for which a pid of -1 means every process the user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

httplib::Client Instance::Client() const {
  httplib::Client client("127.0.0.1", port_);
  client.set_connection_timeout(5, 0);
  client.set_read_timeout(60, 0);
  return client;
}

// Device i pairs with software i: (100, 1, 100) gives d100, s100 and one "uses" relation between
// them. Each relation repeats both assets in full as its ends.
std::string DeviceBulk(int first, int count, int softwareFirst) {
  std::string assets, relations;
  for (int i = 0; i < count; ++i) {
    std::string device = "{\"type\":\"device\",\"key\":\"d" + std::to_string(first + i) + "\"}";
    std::string software = "{\"type\":\"software\",\"key\":\"s" + std::to_string(softwareFirst + i) + "\"}";
    if (i > 0) {
      assets += ",";
      relations += ",";
    }
    assets += device + "," + software;
    relations += "{\"type\":\"uses\",\"from\":" + device + ",\"to\":" + software + "}";
  }
  return "{\"updates\":{\"asset_upserts\":[" + assets + "],\"relation_upserts\":[" + relations +
         "]},\"schema\":{\"vertices\":[\"device\",\"software\"],\"edges\":[{\"from_type\":\"device\","
         "\"relation_type\":\"uses\",\"to_type\":\"software\"}]}}";
}

}  // namespace lorvex::testing
