// For tests that need a server of their own: a free loopback port, and a MariaDB that one test
// may stop, kill and restart without touching the shared test server.
#pragma once

#include <string>

#include "process.h"

namespace lorvex::testing {

// A loopback port that was free when asked; another process may take it before it is used.
int FreePort();

// A MariaDB started through the project's own script in a scratch folder, gone with the object.
// Its database and user are both `name`.
class OwnMariaDB {
 public:
  explicit OwnMariaDB(std::string name);
  ~OwnMariaDB();
  OwnMariaDB(const OwnMariaDB&) = delete;
  OwnMariaDB& operator=(const OwnMariaDB&) = delete;

  // The first start picks a free port, and another if someone took it meanwhile; a restart
  // keeps it.
  bool Start();
  bool Stop();
  // SIGKILL to the server, then waits until it is gone.
  void Kill();
  // One value from the server as the command-line client prints it; empty when it fails.
  std::string Scalar(const std::string& sql) const;
  // Runs `sql` as the server's root, which may change what its user may not; the exit status.
  int RootExec(const std::string& sql) const;

  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string& Password() const { return password_; }
  const std::string& Name() const { return name_; }

 private:
  int Run(const std::string& arguments) const;

  std::string name_;
  std::string dir_;
  int port_ = 0;
  std::string password_;
};

}  // namespace lorvex::testing
