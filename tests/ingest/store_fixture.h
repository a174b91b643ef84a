// A store on a fresh test database with its tables, plus helpers to look at what it holds and at
// what an operation printed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "store/mariadb.h"
#include "test_database.h"

namespace lorvex::ingest {

// What an operation printed on standard output and standard error.
struct Printed {
  std::string out;
  std::string err;
};

// Runs `operation` with both streams captured.
template <class Operation>
auto Capture(Printed& printed, Operation&& operation) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  auto result = operation();
  printed.out = ::testing::internal::GetCapturedStdout();
  printed.err = ::testing::internal::GetCapturedStderr();
  return result;
}

// Durations vary from run to run; messages are compared with each "%fs" as "<t>s".
inline std::string WithoutDurations(const std::string& text) {
  static const std::regex duration("[0-9]+\\.[0-9]{6}s");
  return std::regex_replace(text, duration, "<t>s");
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(database.ok());
    const auto& server = database.server();
    auto opened = store::NewMariaDB(server.user, server.password, server.host, database.name(), false);
    ASSERT_TRUE(opened.has_value()) << opened.error().Message();
    store = *opened;
    auto created = store->InitializeSchema();
    ASSERT_TRUE(created.has_value()) << created.error().Message();
  }

  int64_t Count(const std::string& table) const { return std::stoll(database.Scalar("SELECT COUNT(*) FROM " + table)); }

  // Stored relations as "source: type {from-type from-key} -> {to-type to-key}", sorted.
  std::vector<std::string> StoredRelations(const std::string& where = "TRUE") const {
    return database.Column(
        "SELECT CONCAT(r.source, ': ', r.type, ' {', a.type, ' ', a.value, '} -> {', b.type, ' ', b.value, '}') AS t "
        "FROM relations r JOIN assets a ON a.id = r.from_id JOIN assets b ON b.id = r.to_id WHERE " +
        where + " ORDER BY t");
  }
  // The counts the write path keeps against the rows themselves, as "owner type count" lines.
  std::vector<std::string> KeptCounts() const {
    return database.Column(
        "SELECT CONCAT(owner, ' ', type, ' ', total) AS t FROM type_counts WHERE total <> 0 ORDER BY t");
  }
  std::vector<std::string> RowCounts() const {
    return database.Column(
        "SELECT CONCAT(o, ' ', t, ' ', n) AS line FROM (SELECT 'asset' AS o, type AS t, COUNT(*) AS n FROM assets "
        "GROUP BY type UNION ALL SELECT 'relation', type, COUNT(*) FROM relations GROUP BY type) c ORDER BY line");
  }
  // Stored assets as "{type key}", sorted.
  std::vector<std::string> StoredAssets() const {
    return database.Column("SELECT CONCAT('{', type, ' ', value, '}') AS t FROM assets ORDER BY t");
  }

  testing::TestDatabase database{"ingest"};
  std::shared_ptr<store::MariaDB> store;
};

}  // namespace lorvex::ingest
