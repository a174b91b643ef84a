// Reading back the part of the graph that one source sent.
#include <gtest/gtest.h>

#include <regex>

#include "store_test_support.h"

namespace lorvex::store::testing {
namespace {

// Tests built on this fixture insert relations under a source's name, read that source's graph
// back and compare it as sorted text. Each relation row carries the name of the source that sent
// it, and a source is itself an asset whose "observed" relations mark the assets it claims.
class ReadGraphTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    CreateTables();
    // The fixed ids are used by the relations in the tests. Assets 4 and 5 differ in the case of
    // their type, and 6 takes part in no relation unless a test adds one.
    ASSERT_TRUE(
        database.Exec("INSERT INTO assets (id, type, value) VALUES (1, 'device', 'd1'), (2, 'device', 'd2'), "
                      "(3, 'ip', '10.0.0.1'),"
                      " (4, 'source', 's1'), (5, 'Source', 'S'), (6, 'device', 'lonely')"));
  }
  // The texts are pasted between single quotes, so callers pass names without quotes. A failed
  // insert is recorded but ends this helper alone; the test itself runs on.
  void Relation(int from, int to, const std::string& type, const std::string& source) {
    ASSERT_TRUE(database.InsertRelations("INSERT INTO relations (from_id, to_id, type, source) VALUES (" +
                              std::to_string(from) + ", " + std::to_string(to) + ", '" + type + "', '" +
                              source + "')"));
  }
  // Expects the read to succeed, so a source without data must give an empty graph and not an
  // error.
  std::vector<std::string> Read(const std::string& source, std::string* printed = nullptr) {
    model::Graph graph;
    std::string out;
    auto read = CaptureStdout(out, [&] { return store->ReadGraph(source, graph); });
    EXPECT_TRUE(read.has_value()) << read.error().Message();
    if (printed) *printed = out;
    std::vector<std::string> texts;
    for (const auto& asset : graph.Assets()) texts.push_back("asset " + model::FormatValue(asset));
    for (const auto& relation : graph.Relations())
      texts.push_back("relation " + model::FormatValue(relation));
    // Sorting frees the tests from the order in which the graph yields its assets and relations;
    // "asset" lines come before "relation" lines.
    return Sorted(texts);
  }
};

TEST_F(ReadGraphTest, ReadsTheSourcesRelationsWithoutTheBookkeeping) {
  Relation(1, 3, "has_ip", "s1");
  Relation(2, 3, "has_ip", "s2");    // another source's
  Relation(4, 1, "observed", "s1");  // bookkeeping
  Relation(4, 2, "owns", "s1");      // from a source asset
  Relation(1, 2, "observed", "s1");  // observed between ordinary assets
  Relation(5, 2, "owns", "s1");      // "Source" is not "source"
  std::string printed;
  // Two of the six relations remain, 1 to 3 and 5 to 2. Dropped are the one from s2, both that
  // start at source asset 4, and the "observed" one between devices. Asset 2 belongs in the graph
  // as an end of the relation from asset 5.
  EXPECT_EQ(Read("s1", &printed),
            (std::vector<std::string>{"asset {Source S}", "asset {device d1}", "asset {device d2}",
                                      "asset {ip 10.0.0.1}", "relation {has_ip {device d1} {ip 10.0.0.1}}",
                                      "relation {owns {Source S} {device d2}}"}));
  // The duration changes from run to run, so just its form is checked: seconds with six decimals.
  EXPECT_TRUE(std::regex_match(
      printed,
      std::regex("Start reading graph of source s1\nRead graph of source s1 in [0-9]+\\.[0-9]{6}s\n")))
      << printed;
}

// An importer computes its next bulk from what it reads: an asset it sent without relations
// reads too, and another source's claim does not.
TEST_F(ReadGraphTest, TheAssetsASourceClaimsReadWithoutRelations) {
  // This relation is not itself returned, but it is what brings asset 6 into the graph, as no
  // other relation touches it.
  Relation(4, 6, "observed", "s1");  // only an asset was sent
  // It carries the name s1, yet adds neither d1 nor a relation, because a claim has to start at an
  // asset of type "source" in lower case.
  Relation(5, 1, "observed", "s1");  // observed by "Source", not by the source asset
  EXPECT_EQ(Read("s1"), (std::vector<std::string>{"asset {device lonely}"}));
  // S exists as an asset, but no relation was sent under that name.
  EXPECT_TRUE(Read("S").empty());
  EXPECT_TRUE(Read("nobody").empty());
}

// The same ends and type sent by two sources are two rows, so deleting one source's row must not
// take the relation away from the other.
TEST_F(ReadGraphTest, AnotherSourcesRemovalLeavesThisSourcesCopy) {
  Relation(1, 3, "has_ip", "s1");
  Relation(1, 3, "has_ip", "s2");
  ASSERT_TRUE(database.Exec("DELETE FROM relations WHERE source = 's2'"));
  EXPECT_EQ(Read("s1"), (std::vector<std::string>{"asset {device d1}", "asset {ip 10.0.0.1}",
                                                  "relation {has_ip {device d1} {ip 10.0.0.1}}"}));
}

TEST_F(ReadGraphTest, EachAssetAndRelationComesWithTheSourcesOwnPropertiesAndTimes) {
  ASSERT_TRUE(database.Exec("INSERT INTO assets (id, type, value) VALUES (7, 'source', 's2')"));
  // Both sources claim asset 1 with different properties. Asset 3 is claimed by s2 alone, while s1
  // names it merely as the end of a relation.
  ASSERT_TRUE(database.InsertRelations(
      "INSERT INTO relations (from_id, to_id, type, source, properties, first_seen, last_seen) VALUES "
      "(4, 1, 'observed', 's1', '{\"os\":\"debian\",\"tags\":[\"a\",1]}', '2026-01-01 00:00:00.000', "
      "'2026-01-02 03:04:05.678'), "
      "(7, 1, 'observed', 's2', '{\"os\":\"ubuntu\"}', '2026-02-01 00:00:00.000', '2026-02-01 "
      "00:00:00.000'), "
      "(7, 3, 'observed', 's2', '{\"public\":true}', '2026-02-01 00:00:00.000', '2026-02-01 00:00:00.000'), "
      "(1, 3, 'has_ip', 's1', '{\"since\":1.5}', '2026-01-01 00:00:00.000', '2026-01-03 00:00:00.001'), "
      "(1, 2, 'uses', 's1', NULL, '2026-01-01 00:00:00.000', '2026-01-01 00:00:00.000')"));
  model::Graph graph;
  std::string out;
  ASSERT_TRUE(CaptureStdout(out, [&] { return store->ReadGraph("s1", graph); }));
  // The sender's claim on d1, not the other source's; the ends it never claimed have none.
  const model::SeenRecord* d1 = graph.AssetRecord({"device", "d1"});
  // The lookup gives a pointer, so the test has to stop here on null before the fields are read.
  ASSERT_NE(d1, nullptr);
  EXPECT_EQ(model::PropertiesJSON(d1->Values), R"({"os":"debian","tags":["a",1]})");
  // The stored "2026-01-01 00:00:00.000" comes back with a T between date and time and a Z at the
  // end, keeping its milliseconds.
  EXPECT_EQ(d1->FirstSeen, "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(d1->LastSeen, "2026-01-02T03:04:05.678Z");
  const model::SeenRecord* ip = graph.AssetRecord({"ip", "10.0.0.1"});
  ASSERT_NE(ip, nullptr);
  // An empty record: the "public" property that s2 gave this address must not leak into the graph
  // of s1.
  EXPECT_EQ(*ip, model::SeenRecord{});

  // A second graph, because the first already holds the "uses" relation and its end d2.
  model::Graph one;
  ASSERT_TRUE(database.Exec("DELETE FROM relations WHERE type = 'uses'"));
  ASSERT_TRUE(CaptureStdout(out, [&] { return store->ReadGraph("s1", one); }));
  auto json = one.MarshalJSON();
  ASSERT_TRUE(json);
  // The JSON is compared as one text, so the order of assets and of fields counts too. An asset
  // without a claim is written with empty properties and null times.
  EXPECT_EQ(
      *json,
      R"({"assets":[{"type":"ip","key":"10.0.0.1","properties":{},"first_seen":null,"last_seen":null},)"
      R"({"type":"device","key":"d1","properties":{"os":"debian","tags":["a",1]},)"
      R"("first_seen":"2026-01-01T00:00:00.000Z","last_seen":"2026-01-02T03:04:05.678Z"}],)"
      R"("relations":[{"type":"has_ip","from":{"type":"device","key":"d1"},"to":{"type":"ip","key":"10.0.0.1"},)"
      R"("properties":{"since":1.5},"first_seen":"2026-01-01T00:00:00.000Z",)"
      R"("last_seen":"2026-01-03T00:00:00.001Z"}]})");
}

TEST_F(ReadGraphTest, MissingTablesAreReported) {
  // Flushing removes the tables that the fixture created, so the read fails with the server's
  // error 1146 for a missing table.
  ASSERT_TRUE(store->FlushAll().has_value());
  model::Graph graph;
  std::string out;
  auto read = CaptureStdout(out, [&] { return store->ReadGraph("s1", graph); });
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().Code(), 1146);
  // A failed read prints its first line but not the closing one with the duration.
  EXPECT_EQ(out, "Start reading graph of source s1\n");
}

}  // namespace
}  // namespace lorvex::store::testing
