/*
 * Checks how settings are loaded from a YAML file and read back as text, booleans and counts. Most
 * tests write a temporary file, load it, read keys from the result and delete the file again.
 * Reads also look at LORVEX_ environment variables, which belong to the whole process, so a test
 * that sets one has to unset it before it ends. Name conversion and boolean parsing are tested
 * directly, without a file.
 */
#include "app/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace lorvex::app {
namespace {

// The process id and a random number keep names apart between test runs. The unnamed stream is
// closed at the end of its statement, so the content is on disk before the path is returned. The
// caller deletes the file.
std::string WriteFile(const std::string& content) {
  auto path = std::filesystem::temp_directory_path() / ("lorvex-config-" + std::to_string(getpid()) + "-" +
                                                        std::to_string(std::rand()) + ".yml");
  std::ofstream(path) << content;
  return path.string();
}

TEST(Config, ReadsKeysWithoutRegardToCaseAndNumbersAsDecimalText) {
  // Unquoted whole numbers come back in decimal: 0x1F is 31 and 0o17 is 15. 1.50 keeps its
  // trailing zero.
  auto path = WriteFile(
      "MariaDB_Database: graph\n"
      "mariadb_password: 0x1F\n"
      "mariadb_username: 0o17\n"
      "mariadb_host: '0x1F'\n"
      "server_listen: 1.50\n"
      "mariadb_allow_cleartext_password: true\n");
  auto config = Config::Load(path);
  ASSERT_TRUE(config) << config.error().Message();
  EXPECT_EQ(config->GetString("mariadb_database"), "graph");
  EXPECT_EQ(config->GetString("MARIADB_DATABASE"), "graph");
  EXPECT_EQ(config->GetString("mariadb_password"), "31");
  EXPECT_EQ(config->GetString("mariadb_username"), "15");
  EXPECT_EQ(config->GetString("mariadb_host"), "0x1F") << "a quoted scalar is a string as written";
  EXPECT_EQ(config->GetString("server_listen"), "1.50");
  EXPECT_TRUE(config->GetBool("mariadb_allow_cleartext_password"));
  EXPECT_EQ(config->GetString("password"), "") << "keys given nowhere read as empty";
  EXPECT_FALSE(config->GetBool("password"));
  std::filesystem::remove(path);
}

TEST(Config, EnvironmentOverridesTheFileAtEveryReadUnlessEmpty) {
  auto path = WriteFile("server_listen: ':8080'\n");
  auto config = Config::Load(path);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->GetString("server_listen"), ":8080");
  // Set after Load, so the next read passes only if the environment is looked up at read time.
  setenv("LORVEX_SERVER_LISTEN", "127.0.0.1:9000", 1);
  EXPECT_EQ(config->GetString("server_listen"), "127.0.0.1:9000");
  setenv("LORVEX_SERVER_LISTEN", "", 1);
  EXPECT_EQ(config->GetString("server_listen"), ":8080");
  unsetenv("LORVEX_SERVER_LISTEN");
  std::filesystem::remove(path);
}

TEST(Config, FailsOnMissingOrInvalidFiles) {
  EXPECT_FALSE(Config::Load(""));
  EXPECT_FALSE(Config::Load("/nonexistent/lorvex.yml"));
  // The unclosed bracket makes this invalid YAML.
  auto path = WriteFile("a: [1, 2\n");
  EXPECT_FALSE(Config::Load(path));
  std::filesystem::remove(path);
  auto empty = WriteFile("");
  EXPECT_TRUE(Config::Load(empty)) << "an empty file is an empty configuration";
  std::filesystem::remove(empty);
}

TEST(Config, BooleansFromText) {
  // Only these exact spellings count as true, so mixed case such as tRUE, a leading space and the
  // words yes and on give false.
  for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(Config::ParseBool(yes)) << yes;
  for (const char* no : {"", "0", "yes", "on", "tRUE", "false", " true"}) EXPECT_FALSE(Config::ParseBool(no)) << no;
}

TEST(Config, CountsFromTheFileOrTheEnvironment) {
  auto path = WriteFile(
      "mariadb_max_idle_connections: 0\n"
      "mariadb_max_open_connections: 0x20\n"
      "mariadb_connection_max_idle_seconds: '45'\n");
  auto config = Config::Load(path);
  ASSERT_TRUE(config) << config.error().Message();
  // A 0 in the file is a real value and must win over the default of 16.
  EXPECT_EQ(config->GetCount("mariadb_max_idle_connections", 16), 0u);
  EXPECT_EQ(config->GetCount("mariadb_max_open_connections", 0), 32u);
  EXPECT_EQ(config->GetCount("mariadb_connection_max_idle_seconds", 60), 45u);
  EXPECT_EQ(config->GetCount("absent_key", 16), 16u);
  setenv("LORVEX_MARIADB_MAX_IDLE_CONNECTIONS", "4", 1);
  EXPECT_EQ(config->GetCount("mariadb_max_idle_connections", 16), 4u);
  // The last value does not fit in 64 bits, so overflow has to be an error too, not a wrapped or
  // clamped count.
  for (const char* bad : {"-1", "many", "1.5", " 3", "3 ", "99999999999999999999"}) {
    setenv("LORVEX_MARIADB_MAX_IDLE_CONNECTIONS", bad, 1);
    auto read = config->GetCount("mariadb_max_idle_connections", 16);
    ASSERT_FALSE(read.has_value()) << bad;
    EXPECT_EQ(read.error().Message(), std::string("Invalid value \"") + bad +
                                          "\" for mariadb_max_idle_connections: expected a whole number of 0 or more");
  }
  unsetenv("LORVEX_MARIADB_MAX_IDLE_CONNECTIONS");
  std::filesystem::remove(path);
}

TEST(Config, EnvironmentNames) {
  EXPECT_EQ(Config::EnvironmentName("mariadb_password"), "LORVEX_MARIADB_PASSWORD");
  EXPECT_EQ(Config::EnvironmentName("server.listen"), "LORVEX_SERVER_LISTEN");
}

}  // namespace
}  // namespace lorvex::app
