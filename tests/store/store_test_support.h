// A store on a fresh test database, and helpers to look at what it printed and what it left open.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/store_printer.h"
#include "store/connection.h"
#include "store/mariadb.h"
#include "test_database.h"

namespace lorvex::store::testing {

inline ConnectionSettings SettingsFor(const lorvex::testing::TestDatabase& database) {
  const auto& server = database.server();
  auto address = ParseHostAndPort(server.host);
  ConnectionSettings settings;
  settings.username = server.user;
  settings.password = server.password;
  if (address) {
    settings.host = address->first;
    settings.port = address->second;
  }
  settings.database = database.name();
  return settings;
}

inline std::vector<std::string> Sorted(std::vector<std::string> values) {
  std::sort(values.begin(), values.end());
  return values;
}

// Runs `operation` and returns its result, with what it wrote on standard output in `out`.
template <class Operation>
auto CaptureStdout(std::string& out, Operation&& operation) {
  ::testing::internal::CaptureStdout();
  auto result = operation();
  out = ::testing::internal::GetCapturedStdout();
  return result;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(database.ok());
    const auto& server = database.server();
    auto opened = NewMariaDB(server.user, server.password, server.host, database.name(), false);
    ASSERT_TRUE(opened.has_value()) << opened.error().Message();
    store = *opened;
    // The store's lines as the service prints them.
    store->Observe(&printer);
  }

  void CreateTables() {
    auto created = store->InitializeSchema();
    ASSERT_TRUE(created.has_value()) << created.error().Message();
  }

  // Connections of other clients open on this test's database beyond those the store's pool
  // keeps idle; the checker's own is not counted. The server drops a closed connection from its
  // list shortly after the close, so this waits a little for the number to settle at `expected`.
  int OtherConnections(int expected = 0) const {
    int count = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
      count =
          std::stoi(database.Scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = "
                                    "DATABASE() AND ID <> CONNECTION_ID()")) -
          static_cast<int>(store->Connections().IdleConnections());
      if (count == expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return count;
  }

  // Statements of this test's database that the server is still running.
  int RunningStatements(const std::string& like) const {
    int count = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
      count =
          std::stoi(database.Scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = "
                                    "DATABASE() AND ID <> CONNECTION_ID() "
                                    "AND INFO LIKE '" +
                                    like + "'"));
      if (count == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return count;
  }

  lorvex::testing::TestDatabase database{"store"};
  app::StorePrinter printer;
  std::shared_ptr<MariaDB> store;
};

// A store whose tables exist.
class StoreWithTablesTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (HasFatalFailure()) return;
    CreateTables();
  }
};

}  // namespace lorvex::store::testing
