/*
 * Runs a private MariaDB for a test by calling the project's shell script, and talks to it through
 * the mariadb command-line client. The script and this class meet in the scratch folder: Start
 * reads the password the script leaves there, Kill the process id. Start has to succeed before
 * Scalar, since it sets the port and password used there.
 */
#include "own_mariadb.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace lorvex::testing {

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back. 0 is
  // returned if either call fails.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

OwnMariaDB::OwnMariaDB(std::string name) : name_(std::move(name)) {
  std::string pattern = (std::filesystem::temp_directory_path() / ("lorvex-" + name_ + "-XXXXXX")).string();
  // mkdtemp writes the final name over the X's in place. On failure dir_ stays empty, and Stop and
  // the destructor then have nothing to do.
  if (mkdtemp(pattern.data())) dir_ = pattern;
}

OwnMariaDB::~OwnMariaDB() {
  (void)Stop();
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

bool OwnMariaDB::Start() {
  // port_ is kept even when all three attempts fail, so a later call counts as a restart and tries
  // that port once.
  const bool first = port_ == 0;
  int status = -1;
  for (int attempt = 0; attempt < (first ? 3 : 1) && status != 0; ++attempt) {
    if (first) port_ = FreePort();
    status = Run("start " + dir_ + " " + std::to_string(port_) + " " + name_ + " " + name_);
  }
  if (status != 0) {
    std::ifstream log(dir_ + "/script.log");
    ADD_FAILURE() << log.rdbuf();
    return false;
  }
  std::ifstream file(dir_ + "/password");
  std::getline(file, password_);
  return !password_.empty();
}

bool OwnMariaDB::Stop() { return dir_.empty() || Run("stop " + dir_) == 0; }

void OwnMariaDB::Kill() {
  std::ifstream file(dir_ + "/mysqld.pid");
  pid_t pid = 0;
  file >> pid;
  // Signalling process 0 would hit the test's own process group, so an unreadable pid file must
  // end here.
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  while (::kill(pid, 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::string OwnMariaDB::Scalar(const std::string& sql) const {
  auto result = RunProcess({"mariadb", "--no-defaults", "--protocol=tcp", "-h127.0.0.1", "-P" + std::to_string(port_),
                            "-u" + name_, "-p" + password_, name_, "-N", "-B", "-e", sql});
  if (result.exit_code != 0) return {};
  std::string value = result.out;
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  return value;
}

int OwnMariaDB::RootExec(const std::string& sql) const {
  return RunProcess({"mariadb", "--no-defaults", "--protocol=tcp", "-h127.0.0.1", "-P" + std::to_string(port_),
                     "-uroot", "-e", sql})
      .exit_code;
}

// The server keeps whatever descriptors it is given: the script runs through the shell with its
// output in a file, so that no pipe of this process stays open in the server.
int OwnMariaDB::Run(const std::string& arguments) const {
  // A small server: these tests load little, and a sized one writes a redo log of a gigabyte.
  std::string command = "LORVEX_MARIADB_PROFILE=small " + std::string(LORVEX_SCRIPTS_DIR) + "/mariadb.sh " + arguments + " >" + dir_ +
                        "/script.log 2>&1 </dev/null";
  return std::system(command.c_str());
}

}  // namespace lorvex::testing
