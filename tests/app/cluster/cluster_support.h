// Several `lorvex listen` instances on one database, as users run them behind a load balancer,
// and the test command's read replica of that database.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/connection.h"
#include "test_database.h"

namespace lorvex::testing {

// The replica that scripts/test.sh starts beside the test server: it copies the databases
// named cluster_*, and answers to the test user with reads only.
struct ReplicaAddress {
  std::string host;  // "127.0.0.1:PORT"
  std::string dir;   // its folder, for scripts/mariadb.sh stop and start
};
std::optional<ReplicaAddress> TestReplica();

// A connection of the test's own to a server, on the test database.
store::Connection Connect(const std::string& host, const TestDatabase& database);
// The first value of the first row; the test fails on an error.
std::string Scalar(store::Connection& connection, const std::string& sql, const store::Params& params = {});
// The server's Com_select counter.
int64_t SelectCount(store::Connection& connection);
// Waits until the replica has applied everything the primary had written when called.
void WaitForReplica(const TestDatabase& database, store::Connection& replica);

// Waits up to `timeout` for `condition`; its last answer.
bool Eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A scratch folder removed at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The whole of a text file; empty when missing.
std::string ReadText(const std::filesystem::path& path);
size_t CountOf(const std::string& text, const std::string& part);

// One `lorvex listen` process on a free loopback port; its standard output is appended to
// `outputPath`, which several instances may share. Stopped when destroyed.
class Instance {
 public:
  Instance(const TestDatabase& database, const std::filesystem::path& directory, const std::string& name,
           const std::filesystem::path& outputPath, const std::string& readHosts = "");
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // Whether it answers HTTP; false when it did not start.
  bool ok() const { return ok_; }
  int port() const { return port_; }
  httplib::Client Client() const;
  // What it printed on its standard error.
  std::string Errors() const { return ReadText(errorsPath_); }

 private:
  int pid_ = -1;
  int port_ = 0;
  bool ok_ = false;
  std::filesystem::path errorsPath_;
};

// A graph update body: devices d<first> to d<first + count - 1>, device i using software s<softwareFirst + i>.
std::string DeviceBulk(int first, int count, int softwareFirst);

}  // namespace lorvex::testing
