// Reading back the part of the graph that one source sent.
#include <gtest/gtest.h>

#include <regex>

#include "store_test_support.h"

namespace lorvex::store::testing {
namespace {

class ReadGraphTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    CreateTables();
    ASSERT_TRUE(
        database.Exec("INSERT INTO assets (id, type, value) VALUES (1, 'device', 'd1'), (2, 'device', 'd2'), "
                      "(3, 'ip', '10.0.0.1'),"
                      " (4, 'source', 's1'), (5, 'Source', 'S'), (6, 'device', 'lonely')"));
  }
  void Relation(int from, int to, const std::string& type, const std::string& source) {
    ASSERT_TRUE(database.Exec("INSERT INTO relations (from_id, to_id, type, source) VALUES (" +
                              std::to_string(from) + ", " + std::to_string(to) + ", '" + type + "', '" +
                              source + "')"));
  }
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
  EXPECT_EQ(Read("s1", &printed),
            (std::vector<std::string>{"asset {Source S}", "asset {device d1}", "asset {device d2}",
                                      "asset {ip 10.0.0.1}", "relation {has_ip {device d1} {ip 10.0.0.1}}",
                                      "relation {owns {Source S} {device d2}}"}));
  EXPECT_TRUE(std::regex_match(
      printed,
      std::regex("Start reading graph of source s1\nRead graph of source s1 in [0-9]+\\.[0-9]{6}s\n")))
      << printed;
}

TEST_F(ReadGraphTest, SourceWithoutRelationsReadsEmpty) {
  Relation(4, 6, "observed", "s1");  // only an asset was sent
  EXPECT_TRUE(Read("s1").empty());
  EXPECT_TRUE(Read("nobody").empty());
}

TEST_F(ReadGraphTest, AnotherSourcesRemovalLeavesThisSourcesCopy) {
  Relation(1, 3, "has_ip", "s1");
  Relation(1, 3, "has_ip", "s2");
  ASSERT_TRUE(database.Exec("DELETE FROM relations WHERE source = 's2'"));
  EXPECT_EQ(Read("s1"), (std::vector<std::string>{"asset {device d1}", "asset {ip 10.0.0.1}",
                                                  "relation {has_ip {device d1} {ip 10.0.0.1}}"}));
}

TEST_F(ReadGraphTest, MissingTablesAreReported) {
  ASSERT_TRUE(store->FlushAll().has_value());
  model::Graph graph;
  std::string out;
  auto read = CaptureStdout(out, [&] { return store->ReadGraph("s1", graph); });
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().Code(), 1146);
  EXPECT_EQ(out, "Start reading graph of source s1\n");
}

}  // namespace
}  // namespace lorvex::store::testing
