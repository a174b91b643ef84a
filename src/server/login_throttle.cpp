/*
 * Keeps recent failure times and a count of waiting attempts for each address, and turns the
 * number of failures into a delay. DelayFor gives the wait for the next attempt, Failed adds to
 * the count behind it, and each true BeginWait is to be matched by one EndWait. One mutex guards
 * the map; no method sleeps while holding it.
 */
#include "server/login_throttle.h"

#include <algorithm>

namespace lorvex::server {

namespace {

// Failures kept per address: enough to reach the cap, and a bound on memory per address.
constexpr std::size_t kKeptFailures = 64;
// Addresses kept before the ones without a recent failure are dropped.
constexpr std::size_t kKeptAddresses = 10000;

}  // namespace

LoginThrottleOptions::Clock::time_point LoginThrottle::now() const {
  return options_.Now ? options_.Now() : LoginThrottleOptions::Clock::now();
}

// Needs mutex_ held. Times are appended in order, so the loop can stop at the first one still
// inside; a failure exactly Window old is dropped.
void LoginThrottle::forget(Address& address, LoginThrottleOptions::Clock::time_point at) const {
  while (!address.Failures.empty() && address.Failures.front() + options_.Window <= at) {
    address.Failures.pop_front();
  }
}

std::chrono::milliseconds LoginThrottle::DelayFor(const std::string& address) {
  std::lock_guard lock(mutex_);
  auto found = addresses_.find(address);
  if (found == addresses_.end()) return std::chrono::milliseconds(0);
  forget(found->second, now());
  std::size_t failures = found->second.Failures.size();
  if (failures < options_.FreeFailures) return std::chrono::milliseconds(0);
  std::chrono::milliseconds delay = options_.FirstDelay;
  // With the defaults, 10 failures give 500 ms, 12 give 2000 ms, and 14 reach 8000 ms, cut to 5000
  // below.
  for (std::size_t i = options_.FreeFailures; i < failures && delay < options_.MaxDelay; ++i) delay *= 2;
  return std::min(delay, options_.MaxDelay);
}

void LoginThrottle::Failed(const std::string& address) {
  std::lock_guard lock(mutex_);
  auto at = now();
  if (addresses_.size() >= kKeptAddresses && !addresses_.contains(address)) {
    for (auto it = addresses_.begin(); it != addresses_.end();) {
      forget(it->second, at);
      // An entry with waiting attempts stays, or EndWait would find no count to lower.
      it = it->second.Failures.empty() && it->second.Waiting == 0 ? addresses_.erase(it) : std::next(it);
    }
  }
  Address& entry = addresses_[address];
  forget(entry, at);
  entry.Failures.push_back(at);
  if (entry.Failures.size() > kKeptFailures) entry.Failures.pop_front();
}

bool LoginThrottle::BeginWait(const std::string& address) {
  std::lock_guard lock(mutex_);
  Address& entry = addresses_[address];
  if (entry.Waiting >= options_.MaxWaiting) return false;
  ++entry.Waiting;
  return true;
}

void LoginThrottle::EndWait(const std::string& address) {
  std::lock_guard lock(mutex_);
  auto found = addresses_.find(address);
  if (found != addresses_.end() && found->second.Waiting > 0) --found->second.Waiting;
}

}  // namespace lorvex::server
