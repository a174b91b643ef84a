// Translated statements run on MariaDB: they are accepted, and give the rows the query asks for.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_test_helpers.h"
#include "test_database.h"

namespace lorvex::engine {
namespace {

using Rows = std::vector<std::vector<std::string>>;

class TranslatorOnMariaDB : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(database.ok());
    ASSERT_TRUE(
        database.Exec("CREATE TABLE assets (id INT NOT NULL AUTO_INCREMENT, "
                      "value VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL, "
                      "type VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL, PRIMARY KEY (id))"));
    ASSERT_TRUE(database.Exec(
        "CREATE TABLE relations (id INT NOT NULL AUTO_INCREMENT, from_id INT NOT NULL, "
        "to_id INT NOT NULL, type VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL, "
        "source VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL, PRIMARY KEY (id))"));
    ASSERT_TRUE(database.Exec(
        "INSERT INTO assets (id, value, type) VALUES (1, 'd1', 'device'), (2, 'd2', 'device'), "
        "(3, 'h1', 'host'), (4, 'lib-a', 'software'), (5, 'it\\'s', 'software'), (6, 'x', 'my-type')"));
    ASSERT_TRUE(
        database.Exec("INSERT INTO relations (from_id, to_id, type, source) VALUES (1, 4, 'uses', 's'), "
                      "(2, 4, 'uses', 's'), (3, 5, 'uses', 's'), (1, 2, 'links', 's')"));
  }

  // The rows of the translated query, sorted (no statement here has an order).
  Rows run(const std::string& cypher) {
    auto translation = testing::TranslateCypher(cypher);
    if (!translation) {
      ADD_FAILURE() << cypher << ": " << translation.error().Message();
      return {};
    }
    Rows rows = database.Rows(translation->Query);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  lorvex::testing::TestDatabase database{"engine"};
};

TEST_F(TranslatorOnMariaDB, StatementsGiveTheRowsAskedFor) {
  struct Case {
    std::string cypher;
    Rows rows;
  };
  const std::vector<Case> cases = {
      {"MATCH (d:device)-[r:uses]->(s:software) WHERE s.value STARTS WITH 'lib' RETURN d, s.value LIMIT 5",
       {{"1", "d1", "device", "lib-a"}, {"2", "d2", "device", "lib-a"}}},
      {"MATCH (d:device)-[r]-(x) RETURN DISTINCT x.value", {{"d1"}, {"d2"}, {"lib-a"}}},
      {"MATCH (a)-[r]-(b) RETURN r.type", {{"links"}, {"uses"}, {"uses"}, {"uses"}}},
      {"MATCH (a)-[r:uses|links]->(b) RETURN a.value SKIP 1 LIMIT 10", {{"d1"}, {"d2"}, {"h1"}}},
      {"MATCH (n:device) RETURN n.type, count(n.value)", {{"device", "2"}}},
      // Counts over the union of the alternatives' rows.
      {"MATCH (n:device:host) RETURN n.type, count(n.value)", {{"device", "2"}, {"host", "1"}}},
      {"MATCH (n:device:host) RETURN count(n)", {{"3"}}},
      {"MATCH (a)-[r:uses|links]->(b) RETURN count(r)", {{"4"}}},
      {"MATCH (a)-[r:uses|links]->(b) RETURN a.value, count(r)", {{"d1", "2"}, {"d2", "1"}, {"h1", "1"}}},
      {"MATCH (a)-[r:uses|links]->(b) RETURN count(DISTINCT b.type)", {{"2"}}},
      {"MATCH (a)-[r:uses]->(b) RETURN b, count(a)",
       {{"4", "lib-a", "software", "2"}, {"5", "it's", "software", "1"}}},
      // A top-level OR keeps the type condition.
      {"MATCH (n:device) WHERE n.value = 'd1' OR n.value = 'h1' RETURN n.value", {{"d1"}}},
      {"MATCH (n) WHERE n.value = \"it's\" RETURN n.type", {{"software"}}},
      {"MATCH (n) WHERE n.value CONTAINS \"'\" RETURN n.value", {{"it's"}}},
      {"MATCH (n) WHERE n.value = 'it\\'s' RETURN n.id", {{"5"}}},
      {"MATCH (n) WHERE n.value = \"x' OR '1'='1\" RETURN n.value", {}},
      {std::string("MATCH (n) WHERE n.value = 'd1\0' OR n.value = 'd2' RETURN n.value", 64), {{"d2"}}},
      {"MATCH (n) WHERE 1 < n.id <= 3 RETURN n.value", {{"d2"}, {"h1"}}},
      {"MATCH (n) WHERE n.id ^ 2 = 4 XOR n.id = 3 RETURN n.value", {{"d2"}, {"h1"}}},
      {"MATCH (n) WHERE n.id % 2 = 0 AND -n.id < -3 RETURN n.value, n.id * 10 - 1",
       {{"lib-a", "39"}, {"x", "59"}}},
      {"MATCH (n:`my-type`) RETURN n.value", {{"x"}}},
      {"MATCH (a)-[r]->(b) WHERE a = b RETURN count(r)", {{"0"}}},
      {"MATCH (a)-[r]->(b) WHERE r = r AND b.id = 2 RETURN a.value", {{"d1"}}},
      {"MATCH (n:software) RETURN count(n), 'k'", {{"2", "k"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.cypher), c.rows) << c.cypher;
}

}  // namespace
}  // namespace lorvex::engine
