// A throwaway database on the MariaDB server that the test command starts.
// The server is found through LORVEX_TEST_MARIADB_HOST ("127.0.0.1:PORT"),
// LORVEX_TEST_MARIADB_USER and LORVEX_TEST_MARIADB_PASSWORD; that user may create databases.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lorvex::testing {

struct ServerAddress {
  std::string host;  // "127.0.0.1:PORT"
  std::string user;
  std::string password;
};

// The test server's address; fails the calling test (ADD_FAILURE) when the variables are unset.
std::optional<ServerAddress> TestServer();

// Creates a fresh, empty database with a unique name on construction and drops it on destruction.
class TestDatabase {
 public:
  explicit TestDatabase(const std::string& prefix = "t");
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  bool ok() const { return ok_; }
  const std::string& name() const { return name_; }
  const ServerAddress& server() const { return server_; }

  // Runs statements directly on the database (fixtures and checks); ADD_FAILURE on error.
  bool Exec(const std::string& sql) const;
  // Runs an INSERT INTO relations that names no end types, then gives its rows the types of their
  // ends and counts the assets and relations of each type again, as the write path keeps them.
  bool InsertRelations(const std::string& sql) const;
  // First column of every row, NULL as "<NULL>".
  std::vector<std::string> Column(const std::string& sql) const;
  // All rows, every value as text, NULL as "<NULL>".
  std::vector<std::vector<std::string>> Rows(const std::string& sql) const;
  // Single value of a one-row, one-column query.
  std::string Scalar(const std::string& sql) const;

 private:
  ServerAddress server_;
  std::string name_;
  bool ok_ = false;
};

}  // namespace lorvex::testing
