// The sign-in delay on its own clock: the free failures, the doubling up to the cap, the window,
// and the bound on attempts waiting at once.
#include <gtest/gtest.h>

#include <vector>

#include "server/login_throttle.h"

namespace lorvex::server {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

TEST(LoginThrottleTest, DelaysGrowWithEachFailureUpToTheCapAndEndWithTheWindow) {
  Clock::time_point now{};
  LoginThrottleOptions options;
  options.FirstDelay = milliseconds(500);
  options.MaxDelay = milliseconds(5000);
  options.Now = [&now] { return now; };
  LoginThrottle throttle(options);

  // The delay before the attempt after N failures.
  std::vector<milliseconds> delays;
  for (int failures = 0; failures < 16; ++failures) {
    delays.push_back(throttle.DelayFor("10.0.0.1"));
    throttle.Failed("10.0.0.1");
    now += std::chrono::seconds(1);
  }
  const std::vector<milliseconds> expected = {
      milliseconds(0),    milliseconds(0),    milliseconds(0),    milliseconds(0),    milliseconds(0),
      milliseconds(0),    milliseconds(0),    milliseconds(0),    milliseconds(0),    milliseconds(0),
      milliseconds(500),  milliseconds(1000), milliseconds(2000), milliseconds(4000), milliseconds(5000),
      milliseconds(5000)};
  EXPECT_EQ(delays, expected);
  EXPECT_EQ(throttle.DelayFor("10.0.0.2"), milliseconds(0)) << "another address";

  // The failures, at seconds 0 to 15, leave the window one by one, each a minute after it.
  now = Clock::time_point{} + std::chrono::seconds(60);  // 15 left
  EXPECT_EQ(throttle.DelayFor("10.0.0.1"), milliseconds(5000));
  now = Clock::time_point{} + std::chrono::seconds(65);  // 10 left: seconds 6 to 15
  EXPECT_EQ(throttle.DelayFor("10.0.0.1"), milliseconds(500));
  now = Clock::time_point{} + std::chrono::seconds(66);
  EXPECT_EQ(throttle.DelayFor("10.0.0.1"), milliseconds(0));
}

TEST(LoginThrottleTest, OnlySoManyAttemptsFromOneAddressWaitAtOnce) {
  LoginThrottleOptions options;
  options.MaxWaiting = 2;
  LoginThrottle throttle(options);
  EXPECT_TRUE(throttle.BeginWait("a"));
  EXPECT_TRUE(throttle.BeginWait("a"));
  EXPECT_FALSE(throttle.BeginWait("a"));
  EXPECT_TRUE(throttle.BeginWait("b"));
  throttle.EndWait("a");
  EXPECT_TRUE(throttle.BeginWait("a"));
  EXPECT_FALSE(throttle.BeginWait("a"));
}

}  // namespace
}  // namespace lorvex::server
