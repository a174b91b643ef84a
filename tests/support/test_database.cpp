/*
 * Gives a test its own database on the shared server and runs plain SQL on it. The statement
 * helpers of TestDatabase all end in Run, which connects, executes one statement, gathers its rows
 * as text and disconnects, so session settings and temporary tables do not last from one call to
 * the next. Errors are recorded as test failures at the point where they occur, and the return
 * values let the caller stop.
 */
#include "test_database.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <unistd.h>

namespace lorvex::testing {

namespace {

std::string EnvOr(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Opens a connection to the test server, optionally on a database.
MYSQL* Connect(const ServerAddress& server, const std::string& database) {
  MYSQL* conn = mysql_init(nullptr);
  std::string host = server.host;
  unsigned port = 3306;
  if (auto colon = host.rfind(':'); colon != std::string::npos) {
    port = static_cast<unsigned>(std::stoul(host.substr(colon + 1)));
    host = host.substr(0, colon);
  }
  // For the host "localhost" the client library would otherwise take the Unix socket and ignore
  // the port.
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_options(conn, MYSQL_OPT_PROTOCOL, &protocol);
  if (!mysql_real_connect(conn, host.c_str(), server.user.c_str(), server.password.c_str(),
                          database.empty() ? nullptr : database.c_str(), port, nullptr, 0)) {
    ADD_FAILURE() << "cannot connect to the test MariaDB at " << server.host << ": " << mysql_error(conn);
    mysql_close(conn);
    return nullptr;
  }
  return conn;
}

bool Run(const ServerAddress& server, const std::string& database, const std::string& sql,
         std::vector<std::vector<std::string>>* rows) {
  MYSQL* conn = Connect(server, database);
  if (!conn) return false;
  bool ok = mysql_real_query(conn, sql.data(), sql.size()) == 0;
  if (ok) {
    MYSQL_RES* result = mysql_store_result(conn);
    if (result) {
      unsigned fields = mysql_num_fields(result);
      while (MYSQL_ROW row = mysql_fetch_row(result)) {
        unsigned long* lengths = mysql_fetch_lengths(result);
        std::vector<std::string> values;
        for (unsigned i = 0; i < fields; ++i) {
          // The length is passed along because a value may hold zero bytes, at which a plain C
          // string would end.
          values.push_back(row[i] ? std::string(row[i], lengths[i]) : "<NULL>");
        }
        if (rows) rows->push_back(std::move(values));
      }
      mysql_free_result(result);
    }
    // A null result is normal for a statement without rows, such as an INSERT. The error number
    // tells that apart from a result that could not be fetched.
    ok = mysql_errno(conn) == 0;
  }
  if (!ok) ADD_FAILURE() << "statement failed: " << sql << ": " << mysql_error(conn);
  mysql_close(conn);
  return ok;
}

}  // namespace

std::optional<ServerAddress> TestServer() {
  ServerAddress server{EnvOr("LORVEX_TEST_MARIADB_HOST"), EnvOr("LORVEX_TEST_MARIADB_USER"),
                       EnvOr("LORVEX_TEST_MARIADB_PASSWORD")};
  if (server.host.empty() || server.user.empty()) {
    ADD_FAILURE() << "LORVEX_TEST_MARIADB_HOST and LORVEX_TEST_MARIADB_USER must name the test "
                     "MariaDB server; run the tests through scripts/test.sh";
    return std::nullopt;
  }
  return server;
}

TestDatabase::TestDatabase(const std::string& prefix) {
  auto server = TestServer();
  if (!server) return;
  server_ = *server;
  static std::atomic<int> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count() % 1000000000;
  // The process id separates test programs running side by side, the counter separates databases
  // within one process, and the stamp guards against a process id used again.
  name_ = prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(stamp) + "_" +
          std::to_string(counter++);
  ok_ = Run(server_, "", "CREATE DATABASE `" + name_ + "` CHARACTER SET utf8mb4", nullptr);
}

TestDatabase::~TestDatabase() {
  // Skipped when the database was never created, so that one failure is not followed by a second.
  if (ok_) Run(server_, "", "DROP DATABASE IF EXISTS `" + name_ + "`", nullptr);
}

bool TestDatabase::Exec(const std::string& sql) const { return Run(server_, name_, sql, nullptr); }

// The end types left empty by a statement that lets them be; the counts made again whole.
bool TestDatabase::InsertRelations(const std::string& sql) const {
  // SET STATEMENT changes sql_mode for this one INSERT; without strict mode the unnamed end types
  // become ''. The UPDATE then finds its rows by that empty text. The totals are rebuilt from all
  // rows, so assets added through Exec are counted too.
  return Exec("SET STATEMENT sql_mode = '' FOR " + sql) &&
         Exec("UPDATE relations r INNER JOIN assets f ON f.id = r.from_id INNER JOIN assets t ON t.id = r.to_id SET "
              "r.from_type = f.type, r.to_type = t.type WHERE r.from_type = '' OR r.to_type = ''") &&
         Exec("DELETE FROM type_counts") &&
         Exec("INSERT INTO type_counts (owner, type, total) SELECT 'asset', type, COUNT(*) FROM assets GROUP BY "
              "type UNION ALL SELECT 'relation', type, COUNT(*) FROM relations GROUP BY type");
}

std::vector<std::vector<std::string>> TestDatabase::Rows(const std::string& sql) const {
  std::vector<std::vector<std::string>> rows;
  Run(server_, name_, sql, &rows);
  return rows;
}

std::vector<std::string> TestDatabase::Column(const std::string& sql) const {
  std::vector<std::string> column;
  for (auto& row : Rows(sql)) column.push_back(row.empty() ? "" : row[0]);
  return column;
}

std::string TestDatabase::Scalar(const std::string& sql) const {
  auto column = Column(sql);
  // A failed statement also arrives here, with 0 rows, and is then reported twice.
  if (column.size() != 1) {
    ADD_FAILURE() << "expected one row from: " << sql << ", got " << column.size();
    return "";
  }
  return column[0];
}

}  // namespace lorvex::testing
