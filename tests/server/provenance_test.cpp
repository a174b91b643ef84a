// Two sources claiming one asset, end to end: bulks posted over HTTP, values read with Cypher.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "service_fixture.h"

namespace lorvex::server::testing {
namespace {

class ProvenanceTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    if (HasFatalFailure()) return;
    AddImporter("scanner", "scanner-token");
    AddImporter("cmdb", "cmdb-token");
    StartService();
  }
  // Posts the updates and waits until they are applied, a few milliseconds after the last bulk.
  void Post(const std::string& token, const std::string& updates) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const uint64_t before = bulks_.Read().Applied;
    auto answer =
        Client().Post("/api/graph/update?token=" + token,
                      R"({"updates":)" + updates + R"(,"schema":{"vertices":["host"]}})", "application/json");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    ASSERT_TRUE(Eventually([&] { return bulks_.Read().Applied == before + 1; }));
  }
  nlohmann::json Query(const std::string& cypher) {
    auto answer = Client().Post("/api/query", nlohmann::json{{"q", cypher}}.dump(), "application/json");
    EXPECT_TRUE(answer);
    if (!answer) return nullptr;
    EXPECT_EQ(answer->status, 200) << cypher << ": " << answer->body;
    return nlohmann::json::parse(answer->body, nullptr, false)["items"];
  }
};

// Rows of text cells as an answer's items.
nlohmann::json Rows(const std::vector<std::vector<std::string>>& rows) {
  nlohmann::json items = nlohmann::json::array();
  for (const auto& row : rows) items.push_back(row);
  return items;
}

constexpr const char* kValue = "MATCH (h:host {key: 'h1'}) RETURN h.os";
constexpr const char* kClaims =
    "MATCH (s:source)-[o:observed]->(h:host {key: 'h1'}) RETURN s.key, o.os ORDER BY s.key";

TEST_F(ProvenanceTest, TheMostRecentClaimGivesTheValueAndEachObservedRelationItsSourcesOwn) {
  Post("scanner-token", R"({"asset_upserts":[{"type":"host","key":"h1","properties":{"os":"debian"}}]})");
  Post("cmdb-token", R"({"asset_upserts":[{"type":"host","key":"h1","properties":{"os":"ubuntu"}}]})");
  EXPECT_EQ(Query(kValue), (nlohmann::json{{"ubuntu"}}));
  EXPECT_EQ(Query(kClaims), Rows({{"cmdb", "ubuntu"}, {"scanner", "debian"}}));

  // Sent again, even unchanged, the scanner's claim is the latest.
  Post("scanner-token", R"({"asset_upserts":[{"type":"host","key":"h1"}]})");
  EXPECT_EQ(Query(kValue), (nlohmann::json{{"debian"}}));
  Post("cmdb-token", R"({"asset_upserts":[{"type":"host","key":"h1"}]})");
  EXPECT_EQ(Query(kValue), (nlohmann::json{{"ubuntu"}}));

  // The cmdb withdraws the asset: the scanner's value is back.
  Post("cmdb-token", R"({"asset_removals":[{"type":"host","key":"h1"}]})");
  EXPECT_EQ(Query(kValue), (nlohmann::json{{"debian"}}));
  EXPECT_EQ(Query(kClaims), Rows({{"scanner", "debian"}}));

  // First and last seen of the asset are its claims' earliest and latest.
  auto seen = Query("MATCH (h:host {key: 'h1'}) RETURN h.first_seen, h.last_seen");
  const std::string first = database_->Scalar("SELECT first_seen FROM relations WHERE type = 'observed'");
  const std::string last = database_->Scalar("SELECT last_seen FROM relations WHERE type = 'observed'");
  auto text = [](const std::string& stored) { return stored.substr(0, 10) + "T" + stored.substr(11) + "Z"; };
  EXPECT_EQ(seen, Rows({{text(first), text(last)}}));
  EXPECT_LT(first, last);
}

}  // namespace
}  // namespace lorvex::server::testing
