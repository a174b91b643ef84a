// A real service in-process: the MariaDB store on a fresh test database, the update queue with
// (optionally) the graph updater, and the HTTP server on a free loopback port.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/store_printer.h"
#include "app/update_printer.h"
#include "common/settings.h"
#include "ingest/graph_updater.h"
#include "ingest/update_queue.h"
#include "server/password.h"
#include "server/server.h"
#include "store/mariadb.h"
#include "test_database.h"

namespace lorvex::server::testing {

// Settings that a test may change while the server runs.
class TestSettings : public Settings {
 public:
  void Set(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    values_[key] = value;
  }
  std::string GetString(std::string_view key) const override {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::string(key));
    return it == values_.end() ? std::string() : it->second;
  }
  bool GetBool(std::string_view key) const override { return GetString(key) == "true"; }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> values_;
};

inline httplib::Headers BasicAuth(const std::string& user, const std::string& password) {
  return {{"Authorization", "Basic " + EncodeBase64(user + ":" + password)}};
}

// A scratch directory removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lorvex-server-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tables of cases fail to sign in many times from one address; only the test of the slowing
    // down sets the real threshold.
    logins_.FreeFailures = 100000;
    database_ = std::make_unique<lorvex::testing::TestDatabase>("srv");
    ASSERT_TRUE(database_->ok());
    const auto& server = database_->server();
    auto store = store::NewMariaDB(server.user, server.password, server.host, database_->name(), false);
    ASSERT_TRUE(store) << store.error().Message();
    store_ = *store;
    // The lines the service prints, as it prints them.
    store_->Observe(&storePrinter_);
    auto created = store_->InitializeSchema();
    ASSERT_TRUE(created) << created.error().Message();
    webRoot_ = scratch_.path() / "web";
    std::filesystem::create_directories(webRoot_);
  }

  void TearDown() override {
    StopServer();
    StopUpdater();
  }

  // Starts the service; `listen` gives the start lines printed by Listen.
  void StartService(bool withUpdater = true, std::string* listenOutput = nullptr) {
    if (withUpdater) {
      ingest::GraphUpdater updater(*store_, *store_, &bulks_, nullptr, &updatePrinter_);
      updaterDone_ = updater.Listen(queue_);
    }
    ServerOptions options(webRoot_.string());
    options.Bulks = &bulks_;
    options.Connections = connections_;
    if (withAccounts_) {
      options.Accounts = store_.get();
      options.Audit = store_.get();
      options.History = store_.get();
    }
    options.Changes = store_.get();
    options.Logins = logins_;
    options.QueryTimeLimit = queryTimeLimit_;
    server_ = std::make_unique<Server>("127.0.0.1:0", settings_, *store_, *store_, *store_, *store_, queue_,
                                       options);
    ::testing::internal::CaptureStdout();
    auto listening = server_->Listen();
    std::string printed = ::testing::internal::GetCapturedStdout();
    if (listenOutput) *listenOutput = printed;
    ASSERT_TRUE(listening) << listening.error().Message();
    port_ = server_->Port();
    ASSERT_GT(port_, 0);
    serving_ = std::async(std::launch::async, [this] { return server_->Serve(); });
  }

  void StopServer() {
    if (!server_) return;
    server_->Stop();
    if (serving_.valid()) serving_.wait();
    server_.reset();
  }

  // Closes the queue; the updater ends after the producers that already wait.
  void StopUpdater() {
    queue_.Close();
    if (updaterDone_.valid()) updaterDone_.wait();
  }

  httplib::Client Client(int readTimeoutSeconds = 60) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(readTimeoutSeconds, 0);
    client.set_connection_timeout(10, 0);
    return client;
  }

  void AddImporter(const std::string& name, const std::string& token) {
    ASSERT_TRUE(
        database_->Exec("INSERT INTO importers (name, auth_token) VALUES ('" + name + "', '" + token + "')"));
  }

  // Polls until `done` holds, for at most about 20 seconds.
  template <class F>
  bool Eventually(F&& done) {
    for (int i = 0; i < 400; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  }

  int64_t Count(const std::string& table) {
    return std::stoll(database_->Scalar("SELECT COUNT(*) FROM " + table));
  }

  std::unique_ptr<lorvex::testing::TestDatabase> database_;
  app::StorePrinter storePrinter_;
  app::UpdatePrinter updatePrinter_;
  std::shared_ptr<store::MariaDB> store_;
  TestSettings settings_;
  ingest::BulkLog bulks_;
  ConnectionFiguresSource connections_;
  // The store's users, audit log and history behind the server.
  bool withAccounts_ = false;
  LoginThrottleOptions logins_;
  std::chrono::milliseconds queryTimeLimit_ = kDefaultQueryTimeLimit;
  ingest::UpdateQueue queue_;
  std::shared_future<void> updaterDone_;
  TempDir scratch_;
  std::filesystem::path webRoot_;
  std::unique_ptr<Server> server_;
  std::future<Status> serving_;
  int port_ = 0;
};

}  // namespace lorvex::server::testing
