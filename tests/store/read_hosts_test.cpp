// The list of read hosts and which failures send a read to another server. The reads on a real
// replica are tested with the instances, in tests/app.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/read_replicas.h"
#include "store/update_lock.h"

namespace lorvex::store::testing {
namespace {

TEST(ReadHostsTest, ParsesCommaSeparatedHosts) {
  struct Case {
    std::string list;
    std::vector<std::string> hosts;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"replica", {"replica"}},
      {"10.0.0.2:3307", {"10.0.0.2:3307"}},
      {"a:3306,b", {"a:3306", "b"}},
      {" a:3306 , [::1]:3308 ,b ", {"a:3306", "[::1]:3308", "b"}},
  };
  for (const auto& c : cases) {
    auto hosts = ParseReadHosts(c.list);
    ASSERT_TRUE(hosts) << c.list << ": " << hosts.error().Message();
    EXPECT_EQ(*hosts, c.hosts) << c.list;
  }
}

TEST(ReadHostsTest, RefusesEmptyOrMalformedEntries) {
  for (const std::string list : {"a,,b", "a,", ",a", "a:port", "a:70000", "[::1"}) {
    auto hosts = ParseReadHosts(list);
    ASSERT_FALSE(hosts) << list;
    EXPECT_TRUE(hosts.error().Message().starts_with("Unable to read mariadb_read_hosts: ")) << hosts.error().Message();
  }
}

TEST(ReadHostsTest, OnlyAServerThatDoesNotAnswerSendsTheReadElsewhere) {
  struct Case {
    int code;
    bool unanswered;
  };
  const Case cases[] = {
      {2002, true},   // cannot connect
      {2003, true},   // cannot reach the host
      {2005, true},   // unknown host
      {2006, true},   // gone
      {2013, true},   // lost during the statement
      {1040, true},   // too many connections
      {1045, true},   // the account is refused
      {1049, true},   // the database is unknown there
      {1053, true},   // shutting down
      {0, false},     // the client's own errors, the context's end
      {1064, false},  // the statement itself is wrong
      {1146, false},  // a missing table
      {1317, false},  // stopped on request
      {1969, false},  // over the time limit
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsUnanswered(Error("failure", c.code)), c.unanswered) << c.code;
  }
}

TEST(UpdateLockNameTest, OneNamePerDatabaseWithinTheServersLimit) {
  EXPECT_EQ(UpdateLockName("lorvex"), "lorvex_update.lorvex");
  std::string longest(50, 'd');
  EXPECT_EQ(UpdateLockName(longest), "lorvex_update." + longest);
  std::string longer(64, 'd');
  std::string other = longer;
  other.back() = 'e';
  EXPECT_EQ(UpdateLockName(longer).size(), 64u);
  EXPECT_TRUE(UpdateLockName(longer).starts_with("lorvex_update.ddd"));
  EXPECT_NE(UpdateLockName(longer), UpdateLockName(other));
  EXPECT_EQ(UpdateLockName(longer), UpdateLockName(std::string(64, 'd')));
}

}  // namespace
}  // namespace lorvex::store::testing
