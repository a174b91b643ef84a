// Several instances on one database, and the read replica: real `lorvex listen` processes, the
// test command's MariaDB and its replica.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/store_printer.h"
#include "cluster_support.h"
#include "process.h"
#include "store/mariadb.h"
#include "store/read_replicas.h"
#include "store/update_lock.h"

namespace lorvex::testing {
namespace {

constexpr const char* kCompleted = " relations removed in ";

// The lines the write path prints for every bulk, in their order.
const std::vector<std::string> kStageLines = {
    "Start updating the graph with:", "Start resolving assets", "Start upserting assets", " assets inserted in ",
    "Start upserting relations",      " relations inserted in ",                           kCompleted,
};

// Each line's stage, in the order printed; lines of no stage left out.
std::vector<int> StagesOf(const std::string& printed) {
  std::vector<int> stages;
  std::istringstream lines(printed);
  for (std::string line; std::getline(lines, line);) {
    for (size_t stage = 0; stage < kStageLines.size(); ++stage) {
      if (line.find(kStageLines[stage]) != std::string::npos) stages.push_back(static_cast<int>(stage));
    }
  }
  return stages;
}

class ClusterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(database_.ok());
    ASSERT_FALSE(scratch_.path().empty());
  }

  std::filesystem::path Output() const { return scratch_.path() / "out.log"; }
  std::string Printed() const { return ReadText(Output()); }

  // The instances create the tables when they start.
  void AddImporter(const std::string& name) {
    ASSERT_TRUE(database_.Exec("INSERT INTO importers (name, auth_token) VALUES ('" + name + "', '" + name +
                               "-token')"));
  }

  static void Post(const Instance& instance, const std::string& source, const std::string& body) {
    auto answer = instance.Client().Post("/api/graph/update?token=" + source + "-token", body, "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
  }

  // Waits until `count` bulks have been applied in all.
  void WaitForBulks(size_t count) {
    ASSERT_TRUE(Eventually([&] { return CountOf(Printed(), kCompleted) >= count; })) << Printed();
  }

  static nlohmann::json Get(const Instance& instance, const std::string& path) {
    auto answer = instance.Client().Get(path);
    EXPECT_TRUE(answer) << path;
    if (!answer) return nullptr;
    EXPECT_EQ(answer->status, 200) << path << ": " << answer->body;
    return nlohmann::json::parse(answer->body, nullptr, false);
  }

  // The values of the devices, as a query on the instance finds them.
  static std::set<std::string> Devices(const Instance& instance) {
    auto answer =
        instance.Client().Post("/api/query", R"({"q":"MATCH (d:device) RETURN d.value"})", "application/json");
    EXPECT_TRUE(answer);
    std::set<std::string> devices;
    if (!answer) return devices;
    EXPECT_EQ(answer->status, 200) << answer->body;
    auto body = nlohmann::json::parse(answer->body, nullptr, false);
    if (!body.is_object()) return devices;
    for (const auto& row : body["items"]) devices.insert(row[0].get<std::string>());
    return devices;
  }

  std::string Count(const std::string& sql) { return database_.Scalar(sql); }

  TestDatabase database_{"cluster"};
  ScratchDir scratch_;
};

TEST_F(ClusterTest, BulksPostedAtOnceToTwoInstancesApplyOneAfterAnother) {
  Instance first(database_, scratch_.path(), "first", Output());
  Instance second(database_, scratch_.path(), "second", Output());
  ASSERT_TRUE(first.ok()) << first.Errors();
  ASSERT_TRUE(second.ok()) << second.Errors();
  AddImporter("alpha");
  AddImporter("beta");

  // The test holds the update lock until both updaters wait for it, so that both bulks are
  // ready to go at the same moment; the same devices in both make overlapping inserts collide.
  constexpr int kDevices = 300;
  auto holder = Connect(database_.server().host, database_);
  const std::string lock = store::UpdateLockName(database_.name());
  ASSERT_EQ(Scalar(holder, "SELECT GET_LOCK(?, 0)", {lock}), "1");
  std::thread toFirst([&] { Post(first, "alpha", DeviceBulk(0, kDevices, 0)); });
  std::thread toSecond([&] { Post(second, "beta", DeviceBulk(0, kDevices, kDevices)); });
  toFirst.join();
  toSecond.join();
  const std::string waiting = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" +
                              database_.name() + "' AND STATE = 'User lock'";
  ASSERT_TRUE(Eventually([&] { return Count(waiting) == "2"; })) << Printed();
  EXPECT_EQ(CountOf(Printed(), "Waiting for the graph update lock: another instance is updating the graph\n"), 2u);
  ASSERT_EQ(Scalar(holder, "SELECT RELEASE_LOCK(?)", {lock}), "1");

  WaitForBulks(2);
  std::string printed = Printed();
  EXPECT_EQ(printed.find("[ERROR]"), std::string::npos) << printed;
  // Every stage line of one bulk before the first of the other.
  std::vector<int> expected;
  for (int bulk = 0; bulk < 2; ++bulk) {
    for (size_t stage = 0; stage < kStageLines.size(); ++stage) expected.push_back(static_cast<int>(stage));
  }
  EXPECT_EQ(StagesOf(printed), expected) << printed;
  // The second bulk found the devices of the first: only its software and source asset were new.
  EXPECT_EQ(CountOf(printed, "\n" + std::to_string(2 * kDevices + 1) + " assets inserted in "), 1u) << printed;
  EXPECT_EQ(CountOf(printed, "\n" + std::to_string(kDevices + 1) + " assets inserted in "), 1u) << printed;

  // The union: shared devices once, both sources' software, and each source's own relations.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM assets"), std::to_string(3 * kDevices + 2));
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT type, value) FROM assets"), std::to_string(3 * kDevices + 2));
  EXPECT_EQ(database_.Rows("SELECT source, type, COUNT(*) FROM relations GROUP BY source, type ORDER BY 1, 2"),
            (std::vector<std::vector<std::string>>{{"alpha", "observed", std::to_string(2 * kDevices)},
                                                   {"alpha", "uses", std::to_string(kDevices)},
                                                   {"beta", "observed", std::to_string(2 * kDevices)},
                                                   {"beta", "uses", std::to_string(kDevices)}}));
  // Released after the last bulk's statistics refresh, which follows its last line.
  EXPECT_TRUE(Eventually([&] { return Count("SELECT IFNULL(IS_USED_LOCK('" + lock + "'), 'free')") == "free"; }));
}

TEST_F(ClusterTest, LostLockConnectionStopsTheBulkWithAClearError) {
  Instance only(database_, scratch_.path(), "only", Output());
  ASSERT_TRUE(only.ok()) << only.Errors();
  AddImporter("alpha");

  // An uncommitted row of the test keeps the bulk's insert of the same asset waiting, under the lock.
  auto blocker = Connect(database_.server().host, database_);
  const Context context = Context::WithTimeout(std::chrono::seconds(60));
  ASSERT_TRUE(blocker.Exec(context, "START TRANSACTION"));
  ASSERT_TRUE(blocker.Exec(context, "INSERT INTO assets (type, value) VALUES ('device', 'd0')"));
  Post(only, "alpha", DeviceBulk(0, 10, 0));
  const std::string waitingInsert = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" +
                                    database_.name() +
                                    "' AND STATE = 'Update' AND INFO LIKE '%INSERT INTO assets%'";
  ASSERT_TRUE(Eventually([&] { return Count(waitingInsert) == "1"; })) << Printed();

  const std::string lock = store::UpdateLockName(database_.name());
  std::string holder = Count("SELECT IS_USED_LOCK('" + lock + "')");
  ASSERT_NE(holder, "<NULL>");
  ASSERT_TRUE(database_.Exec("KILL CONNECTION " + holder));
  const std::string error =
      "[ERROR] Unable to update the graph of source alpha under the graph update lock: the connection holding "
      "the graph update lock was lost; the bulk was stopped: Unable to upsert assets: ";
  EXPECT_TRUE(Eventually([&] { return Printed().find(error) != std::string::npos; })) << Printed();
  ASSERT_TRUE(blocker.Exec(context, "ROLLBACK"));
  EXPECT_EQ(CountOf(Printed(), kCompleted), 0u) << Printed();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM assets"), "0");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM relations"), "0");

  // The updater goes on with the next bulk under a lock of its own.
  Post(only, "alpha", DeviceBulk(0, 10, 0));
  WaitForBulks(1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM assets"), "21");
  // The lock goes after the bulk's last line: the statistics of the grown tables are refreshed first.
  EXPECT_TRUE(Eventually([&] { return Count("SELECT IFNULL(IS_USED_LOCK('" + lock + "'), 'free')") == "free"; }));
}

class ReplicaTest : public ClusterTest {
 protected:
  void SetUp() override {
    ClusterTest::SetUp();
    auto replica = TestReplica();
    ASSERT_TRUE(replica);
    replica_ = *replica;
  }

  ReplicaAddress replica_;
};

TEST_F(ReplicaTest, QueriesAndUserReadsRunOnTheReplicaAndTheHistoryOnThePrimary) {
  Instance reader(database_, scratch_.path(), "reader", Output(), replica_.host);
  ASSERT_TRUE(reader.ok()) << reader.Errors();
  AddImporter("alpha");
  Post(reader, "alpha", DeviceBulk(0, 5, 0));
  WaitForBulks(1);
  auto replica = Connect(replica_.host, database_);
  WaitForReplica(database_, replica);

  int64_t before = SelectCount(replica);
  constexpr int kQueries = 3;
  for (int i = 0; i < kQueries; ++i) {
    EXPECT_EQ(Devices(reader), (std::set<std::string>{"d0", "d1", "d2", "d3", "d4"}));
  }
  EXPECT_EQ(Get(reader, "/api/sources"), nlohmann::json::parse(R"(["alpha"])"));
  auto schema = Get(reader, "/api/schema");
  EXPECT_NE(schema.dump().find("software"), std::string::npos) << schema.dump();
  EXPECT_EQ(Get(reader, "/api/database"), nlohmann::json::parse(R"({"assets_count":11,"relations_count":15,
      "asset_types":{"device":5,"software":5,"source":1},"relation_types":{"observed":10,"uses":5}})"));
  // The query subcommand, with the instance's configuration.
  auto command = RunProcess(
      {LorvexBinary(), "--config", (scratch_.path() / "reader.yml").string(), "query", "MATCH (d:device) RETURN d.value"});
  EXPECT_EQ(command.exit_code, 0) << command.err;
  EXPECT_NE(command.out.find("[d3]\n"), std::string::npos) << command.out;
  EXPECT_NE(command.out.find("5 results found in "), std::string::npos) << command.out;
  // One SELECT a query; the sources one; the schema three (the sources, then one schema and its
  // property names); the figures one; the subcommand's query one.
  EXPECT_EQ(SelectCount(replica) - before, kQueries + 1 + 3 + 1 + 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM query_history WHERE status = 'SUCCESS'"), std::to_string(kQueries + 1));
}

TEST_F(ReplicaTest, ImportersAndTokenChecksStayOnThePrimaryWhileTheReplicaLags) {
  Instance reader(database_, scratch_.path(), "reader", Output(), replica_.host);
  ASSERT_TRUE(reader.ok()) << reader.Errors();
  AddImporter("alpha");
  Post(reader, "alpha", DeviceBulk(0, 2, 0));
  WaitForBulks(1);
  auto replica = Connect(replica_.host, database_);
  WaitForReplica(database_, replica);

  // The replica stops applying what it receives: it lags behind from here on.
  ASSERT_TRUE(replica.Exec(Context::Background(), "STOP SLAVE SQL_THREAD"));
  struct Resume {
    store::Connection& replica;
    ~Resume() { EXPECT_TRUE(replica.Exec(Context::Background(), "START SLAVE SQL_THREAD")); }
  } resume{replica};

  AddImporter("beta");  // known to the primary only
  Post(reader, "beta", DeviceBulk(100, 1, 100));
  Post(reader, "alpha", DeviceBulk(0, 3, 0));
  WaitForBulks(3);
  // Each importer reads back its own last bulk.
  auto alpha = reader.Client().Get("/api/graph/read?token=alpha-token");
  ASSERT_TRUE(alpha);
  EXPECT_EQ(alpha->status, 200);
  EXPECT_NE(alpha->body.find("\"d2\""), std::string::npos) << alpha->body;
  auto beta = reader.Client().Get("/api/graph/read?token=beta-token");
  ASSERT_TRUE(beta);
  EXPECT_EQ(beta->status, 200);
  EXPECT_NE(beta->body.find("\"d100\""), std::string::npos) << beta->body;
  // The user's reads still see the replica's state.
  EXPECT_EQ(Devices(reader), (std::set<std::string>{"d0", "d1"}));
  EXPECT_EQ(Get(reader, "/api/sources"), nlohmann::json::parse(R"(["alpha"])"));

  ASSERT_TRUE(replica.Exec(Context::Background(), "START SLAVE SQL_THREAD"));
  WaitForReplica(database_, replica);
  EXPECT_EQ(Devices(reader), (std::set<std::string>{"d0", "d1", "d2", "d100"}));
}

TEST_F(ReplicaTest, StoppedReplicaLeavesTheReadsToThePrimary) {
  Instance reader(database_, scratch_.path(), "reader", Output(), replica_.host);
  ASSERT_TRUE(reader.ok()) << reader.Errors();
  AddImporter("alpha");
  Post(reader, "alpha", DeviceBulk(0, 3, 0));
  WaitForBulks(1);

  const std::string scripts = LORVEX_SCRIPTS_DIR "/";
  auto stopped = RunProcess({scripts + "mariadb.sh", "stop", replica_.dir});
  ASSERT_EQ(stopped.exit_code, 0) << stopped.err;
  // Started again however the test ends: the other replica tests need it.
  struct Restart {
    const std::string& scripts;
    const ReplicaAddress& replica;
    const TestDatabase& database;
    ~Restart() {
      std::string port = replica.host.substr(replica.host.rfind(':') + 1);
      const std::string& name = database.server().user;
      auto started = RunProcess({scripts + "mariadb.sh", "start", replica.dir, port, name, name},
                                {{"LORVEX_MARIADB_PROFILE", "small"}});
      EXPECT_EQ(started.exit_code, 0) << started.err;
      auto connection = Connect(replica.host, database);
      WaitForReplica(database, connection);
    }
  } restart{scripts, replica_, database_};

  for (int i = 0; i < 2; ++i) EXPECT_EQ(Devices(reader), (std::set<std::string>{"d0", "d1", "d2"}));
  EXPECT_EQ(Get(reader, "/api/sources"), nlohmann::json::parse(R"(["alpha"])"));
  EXPECT_EQ(Get(reader, "/api/database"), nlohmann::json::parse(R"({"assets_count":7,"relations_count":9,
      "asset_types":{"device":3,"software":3,"source":1},"relation_types":{"observed":6,"uses":3}})"));
  // Said once, then the replica is left alone for a while.
  EXPECT_EQ(CountOf(Printed(), "[WARNING] The read host " + replica_.host + " does not answer, asked again in "),
            1u)
      << Printed();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM query_history WHERE status = 'SUCCESS'"), "2");
}

// The store's reads in-process, on the replica, the primary and a port where no server listens.
class ReadReplicasTest : public ReplicaTest {
 protected:
  std::shared_ptr<store::MariaDB> StoreOn(const std::string& host) {
    const auto& server = database_.server();
    auto store = store::NewMariaDB(server.user, server.password, host, database_.name(), false);
    EXPECT_TRUE(store) << store.error().Message();
    return *store;
  }

  // A loopback port with nothing behind it, as a stopped server looks.
  static std::string DeadHost() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  }
};

TEST_F(ReadReplicasTest, SpreadsReadsAndLeavesOutAHostThatDoesNotAnswerForAWhile) {
  auto primary = StoreOn(database_.server().host);
  ASSERT_TRUE(primary->InitializeSchema());
  ASSERT_TRUE(database_.Exec("INSERT INTO assets (type, value) VALUES ('device', 'd0'), ('device', 'd1')"));
  ASSERT_TRUE(database_.Exec("INSERT INTO type_counts (owner, type, total) VALUES ('asset', 'device', 2)"));
  auto replica = Connect(replica_.host, database_);
  WaitForReplica(database_, replica);

  // In turn over the replica and the primary taken as a second read host.
  store::ReadReplicas spread(primary, {{replica_.host, StoreOn(replica_.host)},
                                       {database_.server().host, StoreOn(database_.server().host)}});
  int64_t before = SelectCount(replica);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(spread.CountAssets(), 2);
  EXPECT_EQ(SelectCount(replica) - before, 2);

  // A host that does not answer is skipped until its pause ends, then asked again.
  const std::string dead = DeadHost();
  store::ReadReplicas skipping(primary, {{dead, StoreOn(dead)}, {replica_.host, StoreOn(replica_.host)}},
                               std::chrono::milliseconds(300));
  app::StorePrinter printer;
  skipping.Observe(&printer);
  ::testing::internal::CaptureStdout();
  before = SelectCount(replica);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(skipping.CountAssets(), 2);
  std::string warnings = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(SelectCount(replica) - before, 4);
  EXPECT_EQ(CountOf(warnings, "[WARNING] The read host " + dead + " does not answer, asked again in 300ms: "), 1u)
      << warnings;
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < 2; ++i) EXPECT_EQ(skipping.CountAssets(), 2);
  warnings = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(CountOf(warnings, "[WARNING] The read host " + dead + " does not answer"), 1u) << warnings;

  // With no read host answering, the write server answers.
  store::ReadReplicas none(primary, {{dead, StoreOn(dead)}});
  ::testing::internal::CaptureStdout();
  before = SelectCount(replica);
  EXPECT_EQ(none.CountAssets(), 2);
  auto importers = none.ListImporters(Context::Background());
  ASSERT_TRUE(importers) << importers.error().Message();
  EXPECT_TRUE(importers->empty());
  (void)::testing::internal::GetCapturedStdout();
  EXPECT_EQ(SelectCount(replica) - before, 0);
}

}  // namespace
}  // namespace lorvex::testing
