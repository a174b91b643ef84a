// A database of the version before properties, upgraded when the service starts and read back
// whole through the API; bulks sent afterwards update its rows instead of adding more.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "service_fixture.h"
#include "version_two_tables.h"

namespace lorvex::server::testing {
namespace {

class UpgradeTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    if (HasFatalFailure()) return;
    // Back to the tables of the earlier version, filled, before the service starts on them.
    // Those that refer to others first.
    const auto tables = database_->Column(
        "SELECT GROUP_CONCAT(table_name ORDER BY table_name IN ('property_values', 'relations') DESC, "
        "table_name "
        "= 'relations', table_name) FROM information_schema.tables WHERE table_schema = DATABASE()");
    ASSERT_EQ(tables.size(), 1u);
    ASSERT_TRUE(database_->Exec("DROP TABLE " + tables.front()));
    ASSERT_TRUE(lorvex::testing::CreateVersionTwoGraph(*database_));
  }
  nlohmann::json Get(const std::string& target) {
    auto answer = Client().Get(target);
    EXPECT_TRUE(answer);
    if (!answer) return nullptr;
    EXPECT_EQ(answer->status, 200) << target << ": " << answer->body;
    return nlohmann::json::parse(answer->body, nullptr, false);
  }
  // The one number a counting query answers (as text or as a number).
  int64_t QueryCount(const std::string& cypher) {
    auto answer = Client().Post("/api/query", nlohmann::json{{"q", cypher}}.dump(), "application/json");
    EXPECT_TRUE(answer);
    if (!answer) return -1;
    EXPECT_EQ(answer->status, 200) << cypher << ": " << answer->body;
    auto items = nlohmann::json::parse(answer->body, nullptr, false)["items"];
    if (items.size() != 1 || items[0].size() != 1) return -1;
    const auto& cell = items[0][0];
    return cell.is_string() ? std::stoll(cell.get<std::string>()) : cell.get<int64_t>();
  }
};

TEST_F(UpgradeTest, AnEarlierDatabaseIsUpgradedAtTheStartAndReadsBackWhole) {
  // As `listen` does before it serves.
  ASSERT_TRUE(store_->InitializeSchema());
  StartService();

  EXPECT_EQ(Get("/api/database"), nlohmann::json::parse(R"({"assets_count":5,"relations_count":6,
      "asset_types":{"app":1,"host":2,"source":2},"relation_types":{"observed":4,"runs":2}})"));
  EXPECT_EQ(Get("/api/sources").get<std::set<std::string>>(), (std::set<std::string>{"cmdb", "scanner"}));
  EXPECT_EQ(Get("/api/schema?sources=scanner")["vertices"], (nlohmann::json{"host", "app"}));

  const std::string upgraded = database_->Scalar("SELECT first_seen FROM relations WHERE id = 1");
  const std::string seen = upgraded.substr(0, 10) + "T" + upgraded.substr(11) + "Z";
  for (const std::string source : {"scanner", "cmdb"}) {
    SCOPED_TRACE(source);
    auto graph = Get("/api/graph/read?token=" + source + "-token");
    // The relation stored twice reads once.
    ASSERT_EQ(graph["relations"].size(), 1u) << graph.dump();
    const auto& runs = graph["relations"][0];
    EXPECT_EQ(runs["type"], "runs");
    EXPECT_EQ(runs["from"], (nlohmann::json{{"type", "host"}, {"key", "h1"}}));
    EXPECT_EQ(runs["to"], (nlohmann::json{{"type", "app"}, {"key", "a1"}}));
    EXPECT_EQ(runs["properties"], nlohmann::json::object());
    EXPECT_EQ(runs["first_seen"], seen);
    EXPECT_EQ(runs["last_seen"], seen);
    // The scanner also claims h2, which no relation of its own reaches.
    ASSERT_EQ(graph["assets"].size(), source == "scanner" ? 3u : 2u);
    for (const auto& asset : graph["assets"]) {
      SCOPED_TRACE(asset.dump());
      EXPECT_EQ(asset["properties"], nlohmann::json::object());
      // The cmdb never claimed a1: it reads without times.
      const bool claimed = source == "scanner" || asset["key"] == "h1";
      EXPECT_EQ(asset["first_seen"], claimed ? nlohmann::json(seen) : nlohmann::json());
    }
  }

  // Each source's relation once, and every asset.
  EXPECT_EQ(QueryCount("MATCH (h:host)-[r:runs]->(a:app) RETURN count(r)"), 2);
  EXPECT_EQ(QueryCount("MATCH (s:source)-[o:observed]->(h:host) RETURN count(o)"), 3);
  EXPECT_EQ(QueryCount("MATCH (n) RETURN count(n)"), 5);

  // A bulk sent to the upgraded tables updates the scanner's rows in place.
  auto answer = Client().Post(
      "/api/graph/update?token=scanner-token",
      R"({"updates":{"asset_upserts":[{"type":"host","key":"h1","properties":{"os":"debian"}},{"type":"app","key":"a1"}],)"
      R"("relation_upserts":[{"type":"runs","from":{"type":"host","key":"h1"},"to":{"type":"app","key":"a1"},)"
      R"("properties":{"port":22}}]},"schema":{"vertices":["host","app"]}})",
      "application/json");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200) << answer->body;
  ASSERT_TRUE(Eventually([&] { return bulks_.Read().Applied == 1; }));
  EXPECT_EQ(
      database_->Column("SELECT CONCAT(id, ' ', IFNULL(properties, 'NULL')) FROM relations WHERE source = "
                        "'scanner' AND id IN (1, 3, 5) ORDER BY id"),
      (std::vector<std::string>{R"(1 {"os":"debian"})", "3 NULL", R"(5 {"port":22})"}));
  EXPECT_EQ(Count("relations"), 6);
  auto graph = Get("/api/graph/read?token=scanner-token");
  ASSERT_EQ(graph["relations"].size(), 1u);
  EXPECT_EQ(graph["relations"][0]["properties"], (nlohmann::json{{"port", 22}}));
  EXPECT_EQ(graph["relations"][0]["first_seen"], seen);
  EXPECT_NE(graph["relations"][0]["last_seen"], seen);
}

}  // namespace
}  // namespace lorvex::server::testing
