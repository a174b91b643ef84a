// The command line, run as the built binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <unistd.h>

#include "process.h"
#include "test_database.h"
#include "store/table_upgrades.h"
#include "version_two_tables.h"

namespace lorvex::app {
namespace {

using lorvex::testing::LorvexBinary;
using lorvex::testing::ProcessResult;
using lorvex::testing::RunProcess;
using lorvex::testing::TestDatabase;

// A fatal log line: local date and time, the source file's base name and line, then the message.
const std::regex kLogLine(R"((^|\n)\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} [A-Za-z_]+\.cpp:\d+: )");

// Gives a test a directory that lasts as long as the object. The process id in the name keeps test
// processes running side by side apart, and the counter keeps apart the instances made within one
// process. The object has to outlive every run of the binary that reads a file from it.
class TempDir {
 public:
  // Counts on after use: in process 4321 the first directory ends in `lorvex-cli-4321-0`, the next
  // in `lorvex-cli-4321-1`.
  TempDir() : path_(std::filesystem::temp_directory_path() / ("lorvex-cli-" + std::to_string(getpid()) + "-" +
                                                              std::to_string(counter_++))) {
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string path() const { return path_.string(); }
  // Returns the full path, ready to follow `--config`. A second call with the same name replaces
  // the earlier content, which tests that write one `c.yml` per case rely on.
  std::string Write(const std::string& name, const std::string& content) const {
    auto file = path_ / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement. Keeping
    // it open in a variable could let the binary start on a file that is not yet written out.
    std::ofstream(file) << content;
    return file.string();
  }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

// Environment for a run: the test's own overrides, every other LORVEX_ variable cleared.
std::map<std::string, std::string> Env(std::map<std::string, std::string> overrides = {}) {
  std::map<std::string, std::string> env;
  for (const char* key : {"LORVEX_MARIADB_DATABASE", "LORVEX_MARIADB_USERNAME", "LORVEX_MARIADB_PASSWORD",
                          "LORVEX_MARIADB_HOST", "LORVEX_SERVER_LISTEN", "LORVEX_PASSWORD"}) {
    // Cleared means set to empty, which works because the binary takes an empty variable as not
    // given. Only the names listed here are emptied; another variable, such as
    // `LORVEX_HISTORY_RETENTION_DAYS`, gets in through the overrides.
    env[key] = "";
  }
  // Runs after the clearing, so that an override replaces the empty value: overriding the host
  // alone leaves the other five names empty.
  for (auto& [key, value] : overrides) env[key] = value;
  return env;
}

// Tables made by hand in a test say they are at the current layout, so that the binary leaves
// them as they are instead of upgrading them.
bool MarkCurrentLayout(const TestDatabase& db) {
  // The insert runs only if the table could be created, so a second call on the same database
  // returns false. The version comes from the store's own code, not from a fixed number, and so
  // follows the layout when it moves on.
  return db.Exec("CREATE TABLE schema_version (id TINYINT NOT NULL PRIMARY KEY, version INT NOT NULL)") &&
         db.Exec("INSERT INTO schema_version VALUES (1, " + std::to_string(lorvex::store::CurrentTablesVersion()) +
                 ")");
}

// Takes the arguments by value, since the binary's path is put in front of them. A test that
// passes no environment still gets the cleared one from `Env()`, so settings in the developer's
// shell cannot change the result.
ProcessResult Lorvex(std::vector<std::string> args, const std::map<std::string, std::string>& env = Env()) {
  args.insert(args.begin(), LorvexBinary());
  return RunProcess(args, env);
}

// The database name is separate from `db` so that a test can pair a working login with a database
// that does not exist. The password stands in single quotes because YAML would otherwise give
// characters such as `#` or `:` a meaning of their own.
std::string ConfigFor(const TestDatabase& db, const std::string& database) {
  return "mariadb_database: " + database + "\nmariadb_username: " + db.server().user +
         "\nmariadb_password: '" + db.server().password + "'\nmariadb_host: " + db.server().host + "\n";
}

TEST(CommandLine, WithoutSubcommandPrintsHelpAndReadsNoConfiguration) {
  for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"--help"}}) {
    auto run = Lorvex(args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.out.find("lorvex [opts]"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("--config"), std::string::npos);
    EXPECT_NE(run.out.find("Provide the path to the configuration file (required)"), std::string::npos);
    // Runs that read a configuration print this line on standard output, so its absence shows that
    // help came without one.
    EXPECT_EQ(run.out.find("Using config file:"), std::string::npos);
    // Listed by name.
    auto count = run.out.find("count"), flush = run.out.find("flush"), listen = run.out.find("listen"),
         query = run.out.find("query [query]"), read = run.out.find("read [source]");
    // Checking the last position is enough. `npos` is the largest value, so a missing earlier name
    // breaks the chain of comparisons below, while a missing `read` alone would satisfy it.
    ASSERT_NE(read, std::string::npos) << run.out;
    EXPECT_TRUE(count < flush && flush < listen && listen < query && query < read) << run.out;
  }
}

// Covers an unknown subcommand, an unknown flag and a flag without its value. All three end with
// status 1, which sets them apart from the status 2 of a configuration that cannot be read.
TEST(CommandLine, ParseErrorsAreReportedThenLoggedFatally) {
  for (auto args : {std::vector<std::string>{"bogus"}, std::vector<std::string>{"count", "--nosuch"},
                    std::vector<std::string>{"count", "--config"}}) {
    auto run = Lorvex(args);
    EXPECT_EQ(run.exit_code, 1) << args[0];
    EXPECT_NE(run.err.find("Error:"), std::string::npos) << run.err;
    // A search, not a full match, because the log line comes after other text on standard error;
    // the pattern itself demands that it start a line.
    EXPECT_TRUE(std::regex_search(run.err, kLogLine)) << run.err;
    EXPECT_EQ(run.out.find("Using config file:"), std::string::npos);
  }
}

TEST(CommandLine, UnreadableConfigurationEndsWithStatusTwo) {
  TempDir dir;
  // The bracket is never closed, so the file can be opened but is not valid YAML. It must be
  // reported just like a file that does not exist.
  auto broken = dir.Write("broken.yml", "mariadb_database: [x\n");
  // The cases place the flag before the subcommand, after it, and joined by `=`. An empty path is
  // reported as given instead of falling back to the default. The last case also lacks the
  // argument of `read`, yet ends with status 2, because the configuration is read first. Each
  // message ends in a newline, so nothing may follow the path on its line.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--config", "", "count"}, "Cannot read configuration file from \n"},
      {{"--config", "/nonexistent/x.yml", "count"}, "Cannot read configuration file from /nonexistent/x.yml\n"},
      {{"count", "--config", broken}, "Cannot read configuration file from " + broken + "\n"},
      {{"--config=/nonexistent/y.yml", "read"}, "Cannot read configuration file from /nonexistent/y.yml\n"},
  };
  for (const auto& c : cases) {
    auto run = Lorvex(c.args);
    EXPECT_EQ(run.exit_code, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The `Using config file:` line appears only once the file has been read, so a failure here
    // leaves standard output empty.
    EXPECT_EQ(run.out, "");
  }
}

TEST(CommandLine, DefaultConfigurationPathIsConfigYml) {
  TempDir dir;
  dir.Write("config.yml", "server_listen: x\n");
  // Calls `RunProcess` directly because the run has to start in the directory that holds
  // `config.yml`, which `Lorvex` has no parameter for.
  auto run = RunProcess({LorvexBinary(), "count"}, Env(), dir.path());
  // The file exists but names no database.
  EXPECT_EQ(run.exit_code, 1);
  // The name is printed as the relative path it is, and the status above is 1, not 2: the file was
  // found and read, and only its content falls short.
  EXPECT_EQ(run.out, "Using config file: config.yml\n");
  EXPECT_NE(run.err.find("Please provide database_name option in your configuration file"), std::string::npos);
}

TEST(CommandLine, ArgumentCountIsCheckedAfterTheConfigurationWasRead) {
  TempDir dir;
  // Names a database that this test never creates, and no login. The runs must still fail on the
  // number of arguments, so that check comes before any error from the database.
  auto config = dir.Write("c.yml", "server_listen: x\nmariadb_database: nothing_here\n");
  // One run has too few arguments and the other too many: `read` gets no source, `query` gets two
  // queries.
  for (auto args : {std::vector<std::string>{"read"}, std::vector<std::string>{"query", "a", "b"}}) {
    args.insert(args.begin(), {"--config", config});
    auto run = Lorvex(args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "Using config file: " + config + "\n");
    EXPECT_NE(run.err.find("arg(s), received"), std::string::npos) << run.err;
    EXPECT_TRUE(std::regex_search(run.err, kLogLine)) << run.err;
  }
}

TEST(CommandLine, CountAndFlushAgainstTheDatabase) {
  TestDatabase db("cli");
  ASSERT_TRUE(db.ok());
  TempDir dir;
  auto config = dir.Write("c.yml", ConfigFor(db, db.name()));

  auto missing = Lorvex({"--config", config, "count"});
  EXPECT_EQ(missing.exit_code, 1) << "no tables yet";
  // 1146 is the server's error for a table that does not exist. `count` therefore does not create
  // the tables itself.
  EXPECT_NE(missing.err.find("Error 1146"), std::string::npos) << missing.err;

  ASSERT_TRUE(MarkCurrentLayout(db));
  ASSERT_TRUE(db.Exec("CREATE TABLE assets (id INT PRIMARY KEY)"));
  ASSERT_TRUE(db.Exec("CREATE TABLE relations (id INT PRIMARY KEY)"));
  ASSERT_TRUE(db.Exec("CREATE TABLE type_counts (owner VARCHAR(8), type VARCHAR(64), total BIGINT)"));
  ASSERT_TRUE(db.Exec("INSERT INTO assets VALUES (1), (2)"));
  // The totals by type add up to the two rows in `assets`, so the tables agree with each other.
  // Nothing is entered for relations, and that has to print as 0, not as an error or a blank.
  ASSERT_TRUE(db.Exec("INSERT INTO type_counts VALUES ('asset', 'device', 1), ('asset', 'ip', 1)"));
  // Unlike `read` and `query`, `count` accepts surplus arguments and ignores them.
  auto count = Lorvex({"--config", config, "count", "ignored", "args"});
  EXPECT_EQ(count.exit_code, 0) << count.err;
  EXPECT_EQ(count.out, "Using config file: " + config + "\n2 assets\n0 relations\n");

  auto flush = Lorvex({"flush", "--config", config});
  EXPECT_EQ(flush.exit_code, 0) << flush.err;
  // The output is compared whole, spelling included, so a change to the binary's wording has to be
  // made here too.
  EXPECT_EQ(flush.out, "Using config file: " + config + "\nSuccessul flush\n");
  auto again = Lorvex({"flush", "--config", config});
  EXPECT_EQ(again.exit_code, 0) << "missing tables are no error for a flush: " << again.err;
  // Back to the status of the first run: neither the flush nor a later `count` brings the tables
  // back.
  EXPECT_EQ(Lorvex({"--config", config, "count"}).exit_code, 1) << "the tables stay dropped";
}

TEST(CommandLine, EnvironmentAndFilePrecedence) {
  TestDatabase db("clienv");
  ASSERT_TRUE(db.ok());
  ASSERT_TRUE(MarkCurrentLayout(db));
  ASSERT_TRUE(db.Exec("CREATE TABLE assets (id INT PRIMARY KEY)"));
  ASSERT_TRUE(db.Exec("CREATE TABLE relations (id INT PRIMARY KEY)"));
  ASSERT_TRUE(db.Exec("CREATE TABLE type_counts (owner VARCHAR(8), type VARCHAR(64), total BIGINT)"));
  TempDir dir;
  auto server = db.server();
  // Success needs the right value from the right place. With `no_such_database` in the file, for
  // example, the run can only end with 0 if the environment's name was used. The failing cases
  // have a wrong password from the environment, which also wins over the file, or no database in
  // either place.
  struct Case {
    std::string name;
    std::string file;
    std::map<std::string, std::string> env;
    int exit_code;
  } cases[] = {
      {"file alone", ConfigFor(db, db.name()), {}, 0},
      {"file keys in any case",
       "MARIADB_DATABASE: " + db.name() + "\nMariaDB_Username: " + server.user + "\nmariadb_PASSWORD: '" +
           server.password + "'\nmariadb_host: " + server.host + "\n",
       {},
       0},
      {"environment fills a missing key", "mariadb_username: " + server.user + "\n",
       {{"LORVEX_MARIADB_DATABASE", db.name()},
        {"LORVEX_MARIADB_PASSWORD", server.password},
        {"LORVEX_MARIADB_HOST", server.host}},
       0},
      {"environment wins over the file", ConfigFor(db, "no_such_database"), {{"LORVEX_MARIADB_DATABASE", db.name()}}, 0},
      {"an empty variable leaves the file in force", ConfigFor(db, db.name()), {{"LORVEX_MARIADB_DATABASE", ""}}, 0},
      {"a wrong password from the environment", ConfigFor(db, db.name()),
       {{"LORVEX_MARIADB_PASSWORD", "not-the-password"}},
       1},
      {"no database anywhere", "mariadb_username: x\n", {}, 1},
  };
  for (const auto& c : cases) {
    auto config = dir.Write("c.yml", c.file);
    // `Env` empties the variables a case does not name, so `file alone` also depends on empty
    // values leaving the file in force.
    auto run = Lorvex({"--config", config, "count"}, Env(c.env));
    EXPECT_EQ(run.exit_code, c.exit_code) << c.name << ": " << run.err;
    // Only successful runs have a fixed output. The tables hold no rows, so both counts are 0.
    if (c.exit_code == 0) {
      EXPECT_EQ(run.out, "Using config file: " + config + "\n0 assets\n0 relations\n") << c.name;
    }
    // The password never shows, whichever way the run ends.
    EXPECT_EQ(run.err.find(server.password), std::string::npos) << c.name;
    EXPECT_EQ(run.out.find(server.password), std::string::npos) << c.name;
    // The rejected password is looked for as well, since an error about a failed login is where it
    // would most likely be repeated.
    EXPECT_EQ(run.err.find("not-the-password"), std::string::npos) << c.name;
  }
}

// The tables the read and query paths use, and a small graph of the source s1: one relation
// stored twice, and the source's bookkeeping, which reads leave out.
void CreateGraph(const TestDatabase& db) {
  // An `ASSERT_` failure in here returns from this function only. The calling test carries on and
  // fails again at its own checks, so the first failure reported is the one to look at.
  ASSERT_TRUE(MarkCurrentLayout(db));
  // The binary collations make values and types differ by case, and the unique key allows one
  // asset per type and value.
  ASSERT_TRUE(db.Exec("CREATE TABLE assets (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, value VARCHAR(255) "
                      "CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL, type VARCHAR(64) CHARACTER SET ascii "
                      "COLLATE ascii_bin NOT NULL, UNIQUE (type, value))"));
  // No unique key covers the two ends, type and source, which is what lets the same relation be
  // stored twice. The defaults for the two times let the inserts below leave them out.
  ASSERT_TRUE(
      db.Exec("CREATE TABLE relations (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, from_id INT NOT NULL, "
              "to_id INT NOT NULL, type VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL, source "
              "VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL, properties LONGTEXT NULL, "
              "first_seen DATETIME(3) NOT NULL DEFAULT '2026-12-01 00:00:00', last_seen DATETIME(3) NOT NULL "
              "DEFAULT '2026-12-02 00:00:00')"));
  ASSERT_TRUE(
      db.Exec("CREATE TABLE property_values (relation_id INT NOT NULL, name VARCHAR(64) NOT NULL, asset_id "
              "INT NULL, is_current BOOLEAN NOT NULL, kind TINYINT NOT NULL, text_value LONGTEXT NULL, "
              "number_value DOUBLE NULL, integer_value BIGINT NULL, boolean_value BOOLEAN NULL, json_value "
              "LONGTEXT NOT NULL, PRIMARY KEY (relation_id, name))"));
  // The `query` subcommand writes its own record here, and tests read it back to see the SQL and
  // the outcome.
  ASSERT_TRUE(db.Exec("CREATE TABLE query_history (id INTEGER AUTO_INCREMENT NOT NULL PRIMARY KEY, timestamp "
                      "TIMESTAMP, query_cypher TEXT NOT NULL, query_sql TEXT NOT NULL, execution_time_ms INT, "
                      "status ENUM('SUCCESS', 'FAILURE'), error TEXT)"));
  // The ids are written out because the relations below and the expected `Asset{id:1, ...}` output
  // refer to them.
  ASSERT_TRUE(db.Exec("INSERT INTO assets (id, value, type) VALUES (1, 'k1', 'device'), (2, 'k2', 'software'), "
                      "(3, 's1', 'source')"));
  // These rows get ids 1 to 4 in order. Relations 1 and 2 are the same `uses` from k1 to k2; 3 and
  // 4 are the source s1 observing each asset. Changing the order would move the property below to
  // another relation.
  ASSERT_TRUE(db.Exec("INSERT INTO relations (from_id, to_id, type, source) VALUES (1, 2, 'uses', 's1'), "
                      "(1, 2, 'uses', 's1'), (3, 1, 'observed', 's1'), (3, 2, 'observed', 's1')"));
  // Hangs on relation 3, the observation of k1 by s1, and names asset 1, so queries see `port` as
  // a property of the device. The value 22 is stored as an integer, a number and JSON alike.
  ASSERT_TRUE(
      db.Exec("INSERT INTO property_values (relation_id, name, asset_id, is_current, kind, integer_value, "
              "number_value, json_value) VALUES (3, 'port', 1, 1, 2, 22, 22, '22')"));
}

TEST(CommandLine, ReadPrintsTheSizeOfOneSourcesGraph) {
  TestDatabase db("cliread");
  ASSERT_TRUE(db.ok());
  TempDir dir;
  auto config = dir.Write("c.yml", ConfigFor(db, db.name()));
  CreateGraph(db);
  auto read = Lorvex({"--config", config, "read", "s1"});
  EXPECT_EQ(read.exit_code, 0) << read.err;
  // Matches the entire output, so an extra line would fail. Of three assets the source itself is
  // left out, giving 2. Of four relations the two `observed` ones are left out and the two equal
  // `uses` ones become one, giving 1.
  EXPECT_TRUE(std::regex_match(read.out, std::regex("Using config file: .*\n"
                                                    "Start reading graph of source s1\n"
                                                    "Read graph of source s1 in \\d+\\.\\d{6}s\n"
                                                    "assets = 2\nrelations = 1\n")))
      << read.out;
  // An unknown source is not an error: it reads as an empty graph with status 0.
  auto none = Lorvex({"--config", config, "read", "nobody"});
  EXPECT_EQ(none.exit_code, 0) << none.err;
  EXPECT_NE(none.out.find("assets = 0\nrelations = 0\n"), std::string::npos) << none.out;
}

// Every subcommand on the tables of the version before properties upgrades them first: the
// relation stored twice reads once, and the asset the source claims without relations reads too.
TEST(CommandLine, SubcommandsUpgradeTheTablesOfTheVersionBeforeProperties) {
  struct Case {
    std::vector<std::string> args;
    std::string printed;
  };
  const std::vector<Case> cases = {
      {{"read", "scanner"}, "assets = 3\nrelations = 1\n"},
      {{"count"}, "5 assets\n"},
      {{"query", "MATCH (h:host)-[r:runs]->(a:app) RETURN count(r)"}, "[2]"},
  };
  for (const auto& c : cases) {
    // A new database for each case, because a run upgrades the tables and the next subcommand
    // would no longer meet the old ones.
    TestDatabase db("cliupgrade");
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(lorvex::testing::CreateVersionTwoGraph(db));
    TempDir dir;
    auto config = dir.Write("c.yml", ConfigFor(db, db.name()));
    std::vector<std::string> args = {"--config", config};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = Lorvex(args);
    EXPECT_EQ(run.exit_code, 0) << c.args[0] << ": " << run.err;
    EXPECT_NE(run.out.find(c.printed), std::string::npos) << c.args[0] << ": " << run.out;
    EXPECT_EQ(db.Scalar("SELECT version FROM schema_version"), std::to_string(lorvex::store::CurrentTablesVersion())) << c.args[0];
    // The upgrade keeps both stored rows. This is why `read` above reports one relation while
    // `count(r)` gives 2: the merging happens when a graph is read, not in the tables.
    EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM relations WHERE type = 'runs'"), "2") << c.args[0];
  }
}

TEST(CommandLine, QueryPrintsRowsAndTheirTiming) {
  TestDatabase db("cliquery");
  ASSERT_TRUE(db.ok());
  TempDir dir;
  auto config = dir.Write("c.yml", ConfigFor(db, db.name()));
  CreateGraph(db);

  // `DISTINCT` does not merge the relation stored twice, because `r` is part of the row and the
  // two differ by id. Both rows are therefore expected below.
  auto run = Lorvex({"--config", config, "query", "MATCH (d:device)-[r:uses]->(s) RETURN DISTINCT d, r, s.value"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // `SET STATEMENT` is MariaDB's way to set a variable for a single statement, here a time limit
  // in seconds. Only the start of the number is compared, so further digits may follow.
  EXPECT_NE(run.out.find("SET STATEMENT max_statement_time=34.9"), std::string::npos) << run.out;
  EXPECT_TRUE(std::regex_search(run.out, std::regex("\nFound results in \\d+ms\nColumns: d, r, s.value\n")))
      << run.out;
  // Each relation row by its id; an asset's properties follow it.
  EXPECT_NE(run.out.find(
                "\n[Asset{id:1, type:device, value:k1} {\"port\":22} Relation{id:1, from:1, to:2, type:uses} "
                "k2]\n[Asset{id:1, type:device, value:k1} {\"port\":22} Relation{id:2, from:1, to:2, "
                "type:uses} k2]\n"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(std::regex_search(run.out, std::regex("\n2 results found in \\d+\\.\\d{6}ms\n$"))) << run.out;

  // Stored properties as JSON, in lists too.
  auto properties =
      Lorvex({"--config", config, "query", "MATCH (d:device) RETURN d.port, collect(d.port), d.nothing"});
  EXPECT_EQ(properties.exit_code, 0) << properties.err;
  // The stored 22 prints bare, `collect` puts its values in brackets, and a property the device
  // does not have prints as `<nil>`.
  EXPECT_NE(properties.out.find("\n[22 [22] <nil>]\n"), std::string::npos) << properties.out;

  auto nothing = Lorvex({"--config", config, "query", "MATCH (n:nothing) RETURN n"});
  EXPECT_EQ(nothing.exit_code, 0) << nothing.err;
  // The columns are printed even when there are no rows, with the total directly after them.
  EXPECT_TRUE(std::regex_search(nothing.out, std::regex("ms\nColumns: n\n0 results found in \\d+\\.\\d{6}ms\n$")))
      << nothing.out;

  // A column written with AS is named by its alias, one without by its text.
  auto named = Lorvex({"--config", config, "query", "MATCH (d:device) RETURN d.value AS name, count(d),  d.type"});
  EXPECT_EQ(named.exit_code, 0) << named.err;
  // The query has two spaces before `d.type` and the heading one: the blanks around an expression
  // are not part of its name.
  EXPECT_NE(named.out.find("\nColumns: name, count(d), d.type\n"), std::string::npos) << named.out;

  auto broken = Lorvex({"--config", config, "query", "MATCH (n RETURN n"});
  EXPECT_EQ(broken.exit_code, 1);
  EXPECT_NE(broken.err.find("Parsing errors detected: "), std::string::npos) << broken.err;
  EXPECT_TRUE(std::regex_search(broken.err, kLogLine)) << broken.err;
  EXPECT_EQ(broken.out.find("Found results in"), std::string::npos) << broken.out;
  // No SQL came out of the broken query, so its record has an empty `query_sql`. The count of
  // exactly 1 also shows that the earlier queries in this test left no such record.
  EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM query_history WHERE status = 'FAILURE' AND query_sql = ''"), "1")
      << "the failure is recorded first";
}

TEST(CommandLine, QueryTakesStringParametersAndPrintsListsAndNulls) {
  TestDatabase db("cliparams");
  ASSERT_TRUE(db.ok());
  TempDir dir;
  auto config = dir.Write("c.yml", ConfigFor(db, db.name()));
  CreateGraph(db);

  // A parameter is split at its first `=`, so `k=a=b` gives the name `k` and the value `a=b`.
  auto run = Lorvex({"--config", config, "query", "--param", "t=device", "--param", "k=a=b",
                     "MATCH (d {type: $t}) OPTIONAL MATCH (d)-[:nothing]->(x) "
                     "RETURN d.value, $k, x, collect(d.value), labels(d)"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // In order: the device's value, the parameter, the optional match that found nothing, a list of
  // one value, and the labels, which hold the asset's type.
  EXPECT_NE(run.out.find("\n[k1 a=b <nil> [k1] [device]]\n"), std::string::npos) << run.out;
  // A doubled quote inside an SQL string stands for one, so this looks for `a0.type = 'device'`:
  // the recorded SQL shows the parameter's value in place of `$t`.
  EXPECT_EQ(db.Scalar("SELECT COUNT(*) FROM query_history WHERE query_sql LIKE '%a0.type = ''device''%'"),
            "1");

  auto missing = Lorvex({"--config", config, "query", "MATCH (d) RETURN $t"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("Missing parameter: t"), std::string::npos) << missing.err;
  auto malformed = Lorvex({"--config", config, "query", "--param", "novalue", "MATCH (d) RETURN d"});
  EXPECT_EQ(malformed.exit_code, 1);
  EXPECT_NE(malformed.err.find("Invalid parameter novalue: expected name=value"), std::string::npos)
      << malformed.err;
}

TEST(CommandLine, QueryAsOfAMomentAndTheChangesOfTheWindow) {
  TestDatabase db("clihistory");
  ASSERT_TRUE(db.ok());
  TempDir dir;
  auto config = dir.Write("c.yml", ConfigFor(db, db.name()));
  // The tables are made, and versioned: history_retention_days is 30 by default.
  ASSERT_EQ(Lorvex({"--config", config, "importer", "list"}).exit_code, 0);
  ASSERT_TRUE(db.Exec("INSERT INTO assets (type, value) VALUES ('source', 'scanner'), ('host', 'h1')"));
  // The ids are looked up by type, since this test does not set them. With one source and one host
  // the cross join yields a single row, the scanner observing h1.
  ASSERT_TRUE(db.Exec("INSERT INTO relations (from_id, to_id, type, source, from_type, to_type) SELECT s.id, h.id, "
                      "'observed', 'scanner', 'source', 'host' FROM assets s, assets h WHERE s.type = 'source' AND "
                      "h.type = 'host'"));

  auto changes = Lorvex({"--config", config, "changes", "--type", "host"});
  EXPECT_EQ(changes.exit_code, 0) << changes.err;
  // The time differs from run to run, so only its form is checked. The rest is exact: a single
  // change, the host's arrival, credited to the source that observed it.
  EXPECT_TRUE(std::regex_search(changes.out, std::regex("\\{\"changes\":\\[\\{\"at\":\"20\\d\\d-[^\"]+Z\",\"change\":"
                                                        "\"asset_added\",\"source\":\"scanner\",\"asset\":\\{"
                                                        "\"type\":\"host\",\"key\":\"h1\"\\}\\}\\],\"next\":null\\}\n")))
      << changes.out;
  // A type without changes gives an empty list and status 0.
  auto none = Lorvex({"--config", config, "changes", "--type", "software"});
  EXPECT_EQ(none.exit_code, 0) << none.err;
  EXPECT_NE(none.out.find("{\"changes\":[],\"next\":null}\n"), std::string::npos) << none.out;

  // The moment lies years before the window of 30 days. The error repeats it with milliseconds,
  // and the comparison stops after `from ` because the start of the window moves with the clock.
  auto early = Lorvex({"--config", config, "query", "--as-of", "2020-01-01T00:00:00Z", "MATCH (h:host) RETURN h.value"});
  EXPECT_EQ(early.exit_code, 1);
  EXPECT_NE(early.err.find("The moment 2020-01-01T00:00:00.000Z is outside the history window, from "),
            std::string::npos)
      << early.err;
  auto malformed = Lorvex({"--config", config, "changes", "--since", "yesterday"});
  EXPECT_EQ(malformed.exit_code, 1);
  EXPECT_NE(malformed.err.find("Invalid moment \"yesterday\""), std::string::npos) << malformed.err;

  // The same command as the early one with retention set to 0. It must report that there is no
  // history, not that the moment lies outside the window.
  auto off = Lorvex({"--config", config, "query", "--as-of", "2020-01-01T00:00:00Z", "MATCH (h:host) RETURN h.value"},
                    Env({{"LORVEX_HISTORY_RETENTION_DAYS", "0"}}));
  EXPECT_EQ(off.exit_code, 1);
  EXPECT_NE(off.err.find("No history is kept"), std::string::npos) << off.err;
}

}  // namespace
}  // namespace lorvex::app
