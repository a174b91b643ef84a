/*
 * Checks how the server reads and rebuilds request targets, and how it reads its listen address,
 * mostly by tables of input and expected result. A path is cleaned, then escaped again for a
 * redirect that keeps the raw query of the request. Queries are cut from the target by RawQuery
 * before ParseQuery splits and decodes them. The cases need neither a server nor a database.
 */
#include "server/url.h"

#include <gtest/gtest.h>

namespace lorvex::server {
namespace {

// Only whole "." and ".." segments count, so "/..x/.y" stays. A ".." at the root goes nowhere:
// "/a/b/../../.." climbs three levels from a depth of two and ends at "/". A final slash is kept,
// but "/dir/." loses it.
TEST(UrlTest, CleanPath) {
  struct Case {
    std::string path;
    std::string canonical;
  };
  const std::vector<Case> cases = {
      {"/", "/"},
      {"", "/"},
      {"/api/sources", "/api/sources"},
      {"/api//sources", "/api/sources"},
      {"//api/sources", "/api/sources"},
      {"/./api/sources", "/api/sources"},
      {"/api/./sources", "/api/sources"},
      {"/a/../x", "/x"},
      {"/../../etc/passwd", "/etc/passwd"},
      {"/a/b/../../..", "/"},
      {"/dir/", "/dir/"},
      {"/dir//", "/dir/"},
      {"/dir/.", "/dir"},
      {"/dir/..", "/"},
      {"/dir/../", "/"},
      {"api", "/api"},
      {"/..x/.y", "/..x/.y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CleanPath(c.path), c.canonical) << c.path;
  }
}

TEST(UrlTest, EscapePath) {
  EXPECT_EQ(EscapePath("/api/sources"), "/api/sources");
  // Takes a decoded path: a "%" in it is plain text and becomes "%25", so escaping twice would
  // change the path.
  EXPECT_EQ(EscapePath("/a b/c?d#e%f"), "/a%20b/c%3Fd%23e%25f");
  EXPECT_EQ(EscapePath("/\\evil"), "/%5Cevil");
  // Non-ASCII text is escaped byte by byte, here the two UTF-8 bytes of one letter.
  EXPECT_EQ(EscapePath("/é"), "/%C3%A9");
  EXPECT_EQ(EscapePath("/a:b@c=d;e,f+g$h&i!j'k(l)m*n~o-p_q.r"), "/a:b@c=d;e,f+g$h&i!j'k(l)m*n~o-p_q.r");
}

// The path comes from the first argument and only the query from the second; a bare "?" is
// dropped.
TEST(UrlTest, RedirectLocation) {
  EXPECT_EQ(RedirectLocation("/api/sources", "/api//sources"), "/api/sources");
  EXPECT_EQ(RedirectLocation("/api/sources", "/api//sources?"), "/api/sources");
  // The query is already escaped and stays so: "%20z" must not turn into "%2520z". Only bytes that
  // may not stand in a URL are escaped, as the next case shows.
  EXPECT_EQ(RedirectLocation("/a b", "/./a%20b?x=1&y=%20z"), "/a%20b?x=1&y=%20z");
  EXPECT_EQ(RedirectLocation("/a", "/./a?x=\x01\x7f\xc3\xa9"), "/a?x=%01%7F%C3%A9");
}

TEST(UrlTest, ParseQuery) {
  struct Case {
    std::string target;
    QueryValues values;
  };
  // Repeated keys collect their values in order, and a key without "=" has one empty value. Pairs
  // are split before decoding, so "%3D%26" gives the value "=&", and only the first "=" of a pair
  // separates: "t=a=b" gives "a=b".
  const std::vector<Case> cases = {
      {"/api/graph/read", {}},
      {"/api/graph/read?", {}},
      {"/x?token=abc", {{"token", {"abc"}}}},
      {"/x?token=a&token=b", {{"token", {"a", "b"}}}},
      {"/x?token", {{"token", {""}}}},
      {"/x?token=", {{"token", {""}}}},
      {"/x?sources=a,b&sources=c", {{"sources", {"a,b", "c"}}}},
      {"/x?a=1%202+3&b=%3D%26", {{"a", {"1 2 3"}}, {"b", {"=&"}}}},
      {"/x?a=1;b=2&c=3", {{"c", {"3"}}}},       // pairs with ";" are dropped
      {"/x?a=%zz&b=%4&c=%41", {{"c", {"A"}}}},  // malformed escapes are dropped
      {"/x?&&a=1&", {{"a", {"1"}}}},
      {"/x?t=a=b", {{"t", {"a=b"}}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseQuery(RawQuery(c.target)), c.values) << c.target;
  }
}

TEST(UrlTest, ParseListenAddress) {
  struct Case {
    std::string address;
    std::optional<std::pair<std::string, int>> parsed;
  };
  const std::vector<Case> cases = {
      {"", std::pair<std::string, int>{"0.0.0.0", 80}},
      {":8080", std::pair<std::string, int>{"0.0.0.0", 8080}},
      {"127.0.0.1:8080", std::pair<std::string, int>{"127.0.0.1", 8080}},
      {"localhost:1", std::pair<std::string, int>{"localhost", 1}},
      {"[::1]:8080", std::pair<std::string, int>{"::1", 8080}},
      {"127.0.0.1:", std::pair<std::string, int>{"127.0.0.1", 0}},
      {"127.0.0.1", std::nullopt},
      {"::1:8080", std::nullopt},
      {"127.0.0.1:http", std::nullopt},
      {"127.0.0.1:65536", std::nullopt},
      {"127.0.0.1:-1", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = ParseListenAddress(c.address, 80);
    if (!c.parsed) {
      EXPECT_FALSE(parsed) << c.address;
      if (!parsed) {
        EXPECT_TRUE(parsed.error().Message().starts_with("Unable to listen on " + c.address + ": "));
      }
      continue;
    }
    ASSERT_TRUE(parsed) << c.address << ": " << parsed.error().Message();
    EXPECT_EQ(parsed->Host, c.parsed->first) << c.address;
    EXPECT_EQ(parsed->Port, c.parsed->second) << c.address;
  }
  // Another default shows that the port comes from the argument.
  EXPECT_EQ(ParseListenAddress("", 443)->Port, 443);
}

}  // namespace
}  // namespace lorvex::server
