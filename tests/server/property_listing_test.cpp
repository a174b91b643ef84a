// What importers and users read of properties over real sockets: /api/schema with the names and
// kinds stored and declared, /api/graph/read with the sender's own properties and times.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "service_fixture.h"

namespace lorvex::server::testing {
namespace {

// Two sources post bulks about the same host, and the tests read back what the schema listing and
// the graph read make of them. SetUp registers both importers and starts the service; Post returns
// after its bulk is applied, so a following Get sees the data without polling. The two constant
// bulks overlap on purpose: both claim h1, and both set "cores", once as a number and once as
// text.
class PropertyListingTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so the failure has to be
    // checked here before the service is started.
    if (HasFatalFailure()) return;
    AddImporter("scanner", "scanner-token");
    AddImporter("cmdb", "cmdb-token");
    StartService();
  }
  // Posts a bulk and waits until the updater has applied it.
  void Post(const std::string& token, const std::string& body) {
    // The counter is read before posting. Read afterwards, it could already include this bulk, and
    // the wait for one more would run out. The equality also means that bulks must be posted one
    // at a time.
    const uint64_t before = bulks_.Read().Applied;
    auto client = Client();
    auto answer = client.Post("/api/graph/update?token=" + token, body, "application/json");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    ASSERT_TRUE(Eventually([&] { return bulks_.Read().Applied == before + 1; }));
  }
  nlohmann::json Get(const std::string& target) {
    auto client = Client();
    auto answer = client.Get(target);
    EXPECT_TRUE(answer);
    // ASSERT macros need a void function, so the missing answer is reported above and a null
    // returned here.
    if (!answer) return nullptr;
    EXPECT_EQ(answer->status, 200) << target << ": " << answer->body;
    // With exceptions off, a broken body gives a discarded value, which then fails the caller's
    // is_object().
    return nlohmann::json::parse(answer->body, nullptr, false);
  }
};

// The properties cover the combinations: "os" is both stored and declared, "cores" and "port" are
// stored but not declared, "owner" is declared but never stored.
const std::string kScannerBulk =
    R"({"updates":{"asset_upserts":[{"type":"host","key":"h1","properties":{"os":"debian","cores":8}},)"
    R"({"type":"app","key":"a1"}],)"
    R"("relation_upserts":[{"type":"runs","from":{"type":"host","key":"h1"},"to":{"type":"app","key":"a1"},)"
    R"("properties":{"port":22}}]},)"
    R"("schema":{"vertices":["host","app"],"edges":[{"from_type":"host","relation_type":"runs","to_type":"app"}],)"
    R"("asset_properties":{"host":[{"name":"os","kind":"string","description":"OS name"},)"
    R"({"name":"owner","kind":"string","description":"Who runs it"}]}}})";
const std::string kCmdbBulk =
    R"({"updates":{"asset_upserts":[{"type":"host","key":"h1","properties":{"cores":"eight","rack":"r1"}}]},)"
    R"("schema":{"vertices":["host"]}})";

TEST_F(PropertyListingTest, SchemaListsStoredAndDeclaredNamesWithTheirKindsPerRequestedSources) {
  Post("scanner-token", kScannerBulk);
  Post("cmdb-token", kCmdbBulk);
  struct Case {
    std::string target;
    nlohmann::json assetProperties;
    nlohmann::json relationProperties;
  };
  const nlohmann::json runs = {{"runs", {{{"name", "port"}, {"kinds", {"integer"}}}}}};
  // Arrays compare in order, so the names have to come sorted, as do the kinds. The cmdb sends no
  // relation, hence the null expected for its relation properties.
  const std::vector<Case> cases = {
      {"/api/schema?sources=scanner",
       {{"host",
         {{{"name", "cores"}, {"kinds", {"integer"}}},
          {{"name", "os"}, {"kinds", {"string"}}, {"description", "OS name"}},
          {{"name", "owner"}, {"kinds", {"string"}}, {"description", "Who runs it"}}}}},
       runs},
      {"/api/schema?sources=cmdb",
       {{"host", {{{"name", "cores"}, {"kinds", {"string"}}}, {{"name", "rack"}, {"kinds", {"string"}}}}}},
       nullptr},
      // One name stored with two kinds by two sources lists both.
      {"/api/schema",
       {{"host",
         {{{"name", "cores"}, {"kinds", {"integer", "string"}}},
          {{"name", "os"}, {"kinds", {"string"}}, {"description", "OS name"}},
          {{"name", "owner"}, {"kinds", {"string"}}, {"description", "Who runs it"}},
          {{"name", "rack"}, {"kinds", {"string"}}}}}},
       runs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto schema = Get(c.target);
    ASSERT_TRUE(schema.is_object());
    EXPECT_EQ(schema["asset_properties"], c.assetProperties) << schema.dump();
    // value() turns a missing key into null, so leaving the key out matches the nullptr of the
    // cmdb case.
    EXPECT_EQ(schema.value("relation_properties", nlohmann::json()), c.relationProperties) << schema.dump();
    EXPECT_TRUE(schema["vertices"].is_array());
    EXPECT_TRUE(schema["edges"].is_array());
  }
  // The names come from what the write path recorded, not from a scan of the values.
  ASSERT_TRUE(database_->Exec("DELETE FROM property_values"));
  // cases[1] has to stay the cmdb case.
  EXPECT_EQ(Get("/api/schema?sources=cmdb")["asset_properties"], cases[1].assetProperties);
}

TEST_F(PropertyListingTest, GraphReadGivesTheSendersOwnPropertiesAndTimes) {
  Post("scanner-token", kScannerBulk);
  Post("cmdb-token", kCmdbBulk);
  auto graph = Get("/api/graph/read?token=scanner-token");
  ASSERT_TRUE(graph.is_object());
  ASSERT_EQ(graph["relations"].size(), 1u);
  const auto& runs = graph["relations"][0];
  EXPECT_EQ(runs["type"], "runs");
  EXPECT_EQ(runs["properties"], (nlohmann::json{{"port", 22}}));
  // The text has the shape 2026-01-02T03:04:05.678000Z. Its first 23 characters end after the
  // third decimal, and the Z is put back for the comparison.
  const std::string stored = database_->Scalar(
      "SELECT DATE_FORMAT(first_seen, '%Y-%m-%dT%H:%i:%s.%fZ') FROM "
      "relations WHERE type = 'runs'");
  // Milliseconds: the column keeps three digits, DATE_FORMAT shows six.
  EXPECT_EQ(runs["first_seen"], stored.substr(0, 23) + "Z");
  // The scanner posted once, so both times are the same; the cmdb's later bulk must not move them.
  EXPECT_EQ(runs["last_seen"], runs["first_seen"]);
  for (const auto& asset : graph["assets"]) {
    SCOPED_TRACE(asset.dump());
    if (asset["key"] == "h1") {
      // The scanner's claim, not the cmdb's.
      EXPECT_EQ(asset["properties"], (nlohmann::json{{"cores", 8}, {"os", "debian"}}));
    } else {
      // a1 was sent without properties and still answers with an empty object, not with a missing
      // key.
      EXPECT_EQ(asset["properties"], nlohmann::json::object());
    }
    // Assets and relations of one bulk share a single time, so the relation's time serves for h1
    // and a1 alike.
    EXPECT_EQ(asset["first_seen"], runs["first_seen"]);
    EXPECT_EQ(asset["last_seen"], runs["first_seen"]);
  }
  // h1 and a1: the host claimed by two sources is listed once.
  EXPECT_EQ(graph["assets"].size(), 2u);
}

}  // namespace
}  // namespace lorvex::server::testing
