// A fresh database with a configuration file naming it, for running `lorvex` subcommands as a
// user runs them, and a real server on the same database to try what they did.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/settings.h"
#include "ingest/update_queue.h"
#include "process.h"
#include "server/server.h"
#include "store/mariadb.h"
#include "test_database.h"

namespace lorvex::app {

class NoSettings : public Settings {
 public:
  std::string GetString(std::string_view) const override { return ""; }
  bool GetBool(std::string_view) const override { return false; }
};

class CommandTest : public ::testing::Test {
 protected:
  explicit CommandTest(const std::string& name) : database_(name) {}

  void SetUp() override {
    ASSERT_TRUE(database_.ok());
    config_ = (std::filesystem::temp_directory_path() /
               ("lorvex-" + database_.name() + "-" + std::to_string(getpid()) + ".yml"))
                  .string();
    std::ofstream(config_) << "mariadb_database: " << database_.name() << "\nmariadb_username: "
                           << database_.server().user << "\nmariadb_password: '" << database_.server().password
                           << "'\nmariadb_host: " << database_.server().host << "\n";
  }
  void TearDown() override {
    if (server_) server_->Stop();
    if (serving_.valid()) serving_.wait();
    server_.reset();
    std::filesystem::remove(config_);
  }

  // `lorvex --config C ARGS...` with `input` as its standard input; the environment cannot
  // override the configuration file.
  lorvex::testing::ProcessResult Lorvex(const std::vector<std::string>& args, const std::string& input = "") {
    std::string command = "printf '%s' \"$LORVEX_TEST_INPUT\" | \"$0\" --config \"$1\"";
    for (std::size_t i = 0; i < args.size(); ++i) command += " \"$" + std::to_string(i + 2) + "\"";
    std::vector<std::string> argv = {"/bin/sh", "-c", command, lorvex::testing::LorvexBinary(), config_};
    argv.insert(argv.end(), args.begin(), args.end());
    std::map<std::string, std::string> env = {{"LORVEX_TEST_INPUT", input}};
    for (const char* key : {"LORVEX_MARIADB_DATABASE", "LORVEX_MARIADB_USERNAME", "LORVEX_MARIADB_PASSWORD",
                            "LORVEX_MARIADB_HOST"}) {
      env[key] = "";
    }
    return lorvex::testing::RunProcess(argv, env);
  }

  // `configure` fills in what the server needs beyond the store, once the store is open.
  void StartServer(const std::function<void(server::ServerOptions&)>& configure = {}) {
    const auto& server = database_.server();
    auto store = store::NewMariaDB(server.user, server.password, server.host, database_.name(), false);
    ASSERT_TRUE(store);
    store_ = *store;
    server::ServerOptions options;
    if (configure) configure(options);
    server_ = std::make_unique<server::Server>("127.0.0.1:0", settings_, *store_, *store_, *store_, *store_,
                                               queue_, options);
    ::testing::internal::CaptureStdout();
    auto listening = server_->Listen();
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(listening);
    serving_ = std::async(std::launch::async, [this] { return server_->Serve(); });
  }

  lorvex::testing::TestDatabase database_;
  std::string config_;
  NoSettings settings_;
  ingest::UpdateQueue queue_;
  std::shared_ptr<store::MariaDB> store_;
  std::unique_ptr<server::Server> server_;
  std::future<Status> serving_;
};

}  // namespace lorvex::app
