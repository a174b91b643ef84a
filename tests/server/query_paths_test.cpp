// Paths end to end: a bulk posted over the API, then read back as path columns through
// POST /api/query, and the bound query_max_hops sets on walks.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "service_fixture.h"

namespace lorvex::server::testing {
namespace {

using nlohmann::json;

// A small graph is posted and read back as paths, shortest paths and walks of open length, first
// with the default bound on hops and then with a bound of two. PostGraph returns once the bulk is
// received, not when it is applied, so each test polls the number of hosts before it asks for
// paths. The importer must be registered before PostGraph, which uses its token, and the bound is
// set before the service starts.
class QueryPathsTest : public ServiceTest {
 protected:
  // h1 -runs-> a1 <-runs- h2, and a chain of hosts h2 -links-> h3 -links-> h4.
  void PostGraph() {
    const std::string body = R"({"updates":{"asset_upserts":[
        {"type":"host","key":"h1","properties":{"os":"debian"}},{"type":"host","key":"h2"},
        {"type":"host","key":"h3"},{"type":"host","key":"h4"},{"type":"app","key":"a1"}],
      "relation_upserts":[
        {"type":"runs","from":{"type":"host","key":"h1"},"to":{"type":"app","key":"a1"},"properties":{"since":2020}},
        {"type":"runs","from":{"type":"host","key":"h2"},"to":{"type":"app","key":"a1"}},
        {"type":"links","from":{"type":"host","key":"h2"},"to":{"type":"host","key":"h3"}},
        {"type":"links","from":{"type":"host","key":"h3"},"to":{"type":"host","key":"h4"}}]},
      "schema":{"vertices":["host","app"],"edges":[{"from_type":"host","relation_type":"runs","to_type":"app"},
        {"from_type":"host","relation_type":"links","to_type":"host"}]}})";
    auto posted = Client().Post("/api/graph/update?token=scanner-token", body, "application/json");
    ASSERT_TRUE(posted);
    ASSERT_EQ(posted->status, 200) << posted->body;
  }

  json Answer(const std::string& cypher, int status = 200) {
    auto answer = Client().Post("/api/query", json{{"q", cypher}}.dump(), "application/json");
    EXPECT_TRUE(answer);
    if (!answer) return nullptr;
    EXPECT_EQ(answer->status, status) << cypher << ": " << answer->body;
    // With exceptions off, a broken body becomes a discarded value instead of ending the test with
    // an exception.
    return json::parse(answer->body, nullptr, false);
  }
};

// The keys of a path's nodes and the types of its relations, "h1 a1 h2 / runs runs".
std::string Keys(const json& path) {
  std::string text;
  for (const auto& node : path["nodes"]) text += node["key"].get<std::string>() + " ";
  text += "/";
  for (const auto& relation : path["relations"]) text += " " + relation["type"].get<std::string>();
  return text;
}

TEST_F(QueryPathsTest, APathColumnHoldsTheNodesAndRelationsAsReturnGivesThem) {
  AddImporter("scanner", "scanner-token");
  StartService();
  PostGraph();
  // Four visible hosts are taken as the sign that the whole bulk is in, relations included. The
  // count is compared as text, "4", as is length(p) below.
  ASSERT_TRUE(Eventually([&] { return Answer("MATCH (h:host) RETURN count(h)")["items"] == json{{"4"}}; }));

  // The second relation is walked against its arrow, since both hosts point at a1. x has no label,
  // so the app is found by the relations alone.
  const json answer = Answer(
      "MATCH p = (a:host {key: 'h1'})-[r:runs]->(x)<-[:runs]-(b:host {key: 'h2'}) RETURN p, a, r, x, b, length(p)");
  EXPECT_EQ(answer["columns"][0], (json{{"name", "p"}, {"type", "path"}}));
  ASSERT_EQ(answer["items"].size(), 1u);
  // The cells follow RETURN: 0 is p, 1 is a, 2 is r, 3 is x, 4 is b and 5 is length(p).
  const json& row = answer["items"][0];
  const json& path = row[0];
  ASSERT_EQ(path["nodes"].size(), 3u);
  ASSERT_EQ(path["relations"].size(), 2u);
  // The same objects as the node and relation columns of the same row.
  EXPECT_EQ(path["nodes"][0], row[1]);
  EXPECT_EQ(path["relations"][0], row[2]);
  EXPECT_EQ(path["nodes"][1], row[3]);
  EXPECT_EQ(path["nodes"][2], row[4]);
  EXPECT_EQ(path["nodes"][0]["properties"], (json{{"os", "debian"}}));
  EXPECT_EQ(path["relations"][0]["properties"], (json{{"since", 2020}}));
  EXPECT_EQ(row[5], "2");

  // The pattern has no arrow because the way leads from a1 back to h2 against the direction of
  // runs; along the arrows h1 ends at a1. The shortest way to h4 has four hops: h1, a1, h2, h3,
  // h4.
  const json shortest =
      Answer("MATCH p = shortestPath((a:host {key: 'h1'})-[:runs|links*]-(b:host {key: 'h4'})) RETURN p, nodes(p), relationships(p)");
  ASSERT_EQ(shortest["items"].size(), 1u);
  EXPECT_EQ(Keys(shortest["items"][0][0]), "h1 a1 h2 h3 h4 / runs runs links links");
  // A column without an alias is named after the text of its expression.
  EXPECT_EQ(shortest["columns"][1], (json{{"name", "nodes(p)"}, {"type", "list"}}));
  EXPECT_EQ(shortest["items"][0][1], shortest["items"][0][0]["nodes"]);
  EXPECT_EQ(shortest["items"][0][2], shortest["items"][0][0]["relations"]);

  const json walk = Answer("MATCH (a:host {key: 'h2'})-[r:links*]->(b) RETURN b.key, r ORDER BY b.key");
  EXPECT_EQ(walk["columns"][1], (json{{"name", "r"}, {"type", "list"}}));
  // The walk gives one row for each end: h3 after one hop and h4 after two. Sorted by key, h4 is
  // row 1 and its list holds two relations.
  ASSERT_EQ(walk["items"].size(), 2u);
  EXPECT_EQ(walk["items"][1][0], "h4");
  EXPECT_EQ(walk["items"][1][1].size(), 2u);
  EXPECT_EQ(walk["items"][1][1][1]["type"], "links");
}

TEST_F(QueryPathsTest, QueryMaxHopsBoundsWalks) {
  AddImporter("scanner", "scanner-token");
  settings_.Set("query_max_hops", "2");
  StartService();
  PostGraph();
  ASSERT_TRUE(Eventually([&] { return Answer("MATCH (h:host) RETURN count(h)")["items"] == json{{"4"}}; }));
  // h3 and h4 are one and two hops from h2, so a bound of two still reaches both. An open "*" is
  // accepted and cut at the bound.
  EXPECT_EQ(Answer("MATCH (a:host {key: 'h2'})-[:links*]->(b) RETURN count(b)")["items"], json{{"2"}});
  // The same text as in the test before, whose translation the cache holds for the default bound.
  EXPECT_EQ(Answer("MATCH p = shortestPath((a:host {key: 'h1'})-[:runs|links*]-(b:host {key: 'h4'})) RETURN p, "
                   "nodes(p), relationships(p)")["items"],
            json::array());
  // A range that names its upper end is treated differently from an open one: 3 is over the bound
  // of 2, so the query is refused rather than shortened.
  auto refused = Client().Post("/api/query", json{{"q", "MATCH (a)-[*1..3]->(b) RETURN b"}}.dump(), "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_NE(refused->body.find("at most 2 hops (query_max_hops)"), std::string::npos) << refused->body;
}

}  // namespace
}  // namespace lorvex::server::testing
