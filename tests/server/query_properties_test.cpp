// Properties end to end: bulks with properties from two sources posted over the API, then read
// by Cypher through POST /api/query, each value in its own JSON type.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "service_fixture.h"

namespace lorvex::server::testing {
namespace {

using nlohmann::json;

// Values are sent in bulks and read back with Cypher, to see that type, digits and length survive
// the way through the store. Post returns when the bulk is received, not when it is applied, so
// each test first polls with Items for a value that the awaited bulk alone can have set. Items
// gives the rows of an answer, each an array of cells in the order of RETURN.
class QueryPropertiesTest : public ServiceTest {
 protected:
  void Post(const std::string& token, const std::string& updates) {
    const std::string body = R"({"updates":)" + updates +
                             R"(,"schema":{"vertices":["host","app"],"edges":[{"from_type":"host",)"
                             R"("relation_type":"runs","to_type":"app"}]}})";
    auto posted = Client().Post("/api/graph/update?token=" + token, body, "application/json");
    ASSERT_TRUE(posted);
    ASSERT_EQ(posted->status, 200) << posted->body;
  }

  json Items(const std::string& cypher) {
    auto answer = Client().Post("/api/query", json{{"q", cypher}}.dump(), "application/json");
    EXPECT_TRUE(answer);
    if (!answer) return nullptr;
    EXPECT_EQ(answer->status, 200) << cypher << ": " << answer->body;
    return json::parse(answer->body, nullptr, false)["items"];
  }
};

TEST_F(QueryPropertiesTest, PropertiesSentInBulksAnswerInTheirOwnTypes) {
  AddImporter("scanner", "scanner-token");
  AddImporter("cmdb", "cmdb-token");
  StartService();
  // The values sit where precision is easily lost: 9007199254740993 is 2^53 + 1, which a double
  // cannot hold, "least" is the lowest int64, and "f17" needs 17 significant digits. "port" is an
  // integer on h1 and a fraction on h2.
  Post("scanner-token", R"({"asset_upserts":[
      {"type":"host","key":"h1","properties":{"os":"debian","port":22,"public":true,"tags":["a",1],"big":9007199254740993,
        "least":-9223372036854775808,"f17":0.30000000000000004,"name":"résumé 東京"}},
      {"type":"host","key":"h2","properties":{"os":"alpine","port":22.5}},
      {"type":"app","key":"a1"}],
    "relation_upserts":[{"type":"runs","from":{"type":"host","key":"h1"},"to":{"type":"app","key":"a1"},
      "properties":{"since":2020}}]})");
  // The scanner's bulk has to be applied before the cmdb posts, or the cmdb's claim would not
  // surely be the later one.
  ASSERT_TRUE(
      Eventually([&] { return Items("MATCH (h:host {os: 'alpine'}) RETURN h.key") == json{{"h2"}}; }));
  // A later claim of another source on h1 sets os: the most recent wins.
  Post("cmdb-token",
       R"({"asset_upserts":[{"type":"host","key":"h1","properties":{"os":"ubuntu","owner":"ops"}}]})");
  ASSERT_TRUE(
      Eventually([&] { return Items("MATCH (h:host {key: 'h1'}) RETURN h.os") == json{{"ubuntu"}}; }));

  // The comparison covers integer and fraction alike, so 22 and 22.5 both pass. A property the
  // host lacks, or that nobody sent, such as "none", answers null instead of failing.
  EXPECT_EQ(
      Items("MATCH (h:host) WHERE h.port >= 22 RETURN h.key, h.os, h.port, h.public, h.tags, h.big, h.none "
            "ORDER BY h.key"),
      json::parse(R"([["h1","ubuntu",22,true,["a",1],9007199254740993,null],)"
                  R"(["h2","alpine",22.5,null,null,null,null]])"));
  EXPECT_EQ(Items("MATCH (h:host) WHERE h.big = 9007199254740993 RETURN h.key"), json{{"h1"}});
  // The scanner's values that the cmdb did not override come back as they were sent.
  auto exact = Client().Post("/api/query",
                             json{{"q", "MATCH (h:host {key: 'h1'}) RETURN h.least, h.f17, h.name"}}.dump(),
                             "application/json");
  ASSERT_TRUE(exact);
  // The raw text is searched because parsed numbers would hide a difference in spelling:
  // 0.300000000000000040 parses to the same double.
  EXPECT_NE(exact->body.find(R"([[-9223372036854775808,0.30000000000000004,"résumé 東京"]])"),
            std::string::npos)
      << exact->body;
  // 2^53 is the double nearest to the stored 2^53 + 1; a comparison by way of doubles would find
  // h1 here.
  EXPECT_EQ(Items("MATCH (h:host) WHERE h.big = 9007199254740992 RETURN h.key"), json::array());
  // The claims stay apart: the scanner's own "debian" is still there although h.os answers
  // "ubuntu".
  EXPECT_EQ(Items("MATCH (s:source)-[o:observed]->(h:host {key: 'h1'}) RETURN s.key, o.os ORDER BY s.key"),
            json::parse(R"([["cmdb","ubuntu"],["scanner","debian"]])"));
  // keys(r) lists the property that was sent, without the times of the relation.
  EXPECT_EQ(Items("MATCH (h:host)-[r:runs {since: 2020}]->(a) RETURN a.key, r.since, keys(r)"),
            json::parse(R"([["a1",2020,["since"]]])"));

  const json whole = Items("MATCH (h:host {key: 'h1'}) RETURN h");
  ASSERT_EQ(whole.size(), 1u);
  const json& h1 = whole[0][0];
  // The set is merged from both claims: "os" and "owner" come from the cmdb, the other seven from
  // the scanner.
  EXPECT_EQ(
      h1["properties"],
      json::parse(
          R"({"big":9007199254740993,"f17":0.30000000000000004,"least":-9223372036854775808,"name":"résumé 東京",)"
          R"("os":"ubuntu","owner":"ops","port":22,"public":true,"tags":["a",1]})"));
  // The fixed width of this form, with the largest unit first, lets the times be compared as plain
  // text below.
  const std::regex seen(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
  ASSERT_TRUE(h1["first_seen"].is_string()) << h1;
  EXPECT_TRUE(std::regex_match(h1["first_seen"].get<std::string>(), seen)) << h1;
  // Seen first by the scanner, last by the cmdb.
  EXPECT_LT(h1["first_seen"].get<std::string>(), h1["last_seen"].get<std::string>()) << h1;
  // The bound is h1's own last_seen, so ">=" has to include the equal time. h2 was last seen in
  // the scanner's earlier bulk and drops out.
  EXPECT_EQ(
      Items("MATCH (h:host) WHERE h.last_seen >= '" + h1["last_seen"].get<std::string>() + "' RETURN h.key"),
      json{{"h1"}});
}

// Over a megabyte of properties on one asset, more than the server concatenates by default: the
// whole set comes back, not a cut one.
TEST_F(QueryPropertiesTest, ALargeSetOfPropertiesAnswersWhole) {
  AddImporter("scanner", "scanner-token");
  StartService();
  json properties = json::object();
  // Thirty strings of 60,000 bytes make 1,800,000 bytes, while string and count each stay under
  // the default limits of 65,536 bytes and 256 properties. Neighbours have different letters;
  // after "z" the letters start again, so p26 is filled with "a" like p0.
  for (int i = 0; i < 30; ++i)
    properties["p" + std::to_string(i)] = std::string(60000, static_cast<char>('a' + i % 26));
  json asset = json::object();
  asset["type"] = "host";
  asset["key"] = "big";
  asset["properties"] = properties;
  json updates = json::object();
  updates["asset_upserts"] = json::array({asset});
  Post("scanner-token", updates.dump());
  // The poll returns just the key, so the large set is not sent with each try.
  ASSERT_TRUE(Eventually(
      [&] { return Items("MATCH (h:host) WHERE h.p29 IS NOT NULL RETURN h.key") == json{{"big"}}; }));
  // The set is read in three ways: inside the node, through properties() and as the list of its
  // names.
  const json answer = Items("MATCH (h:host) RETURN h, properties(h), keys(h)");
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0][0]["properties"], properties);
  EXPECT_EQ(answer[0][1], properties);
  EXPECT_EQ(answer[0][2].size(), 30u);
}

}  // namespace
}  // namespace lorvex::server::testing
