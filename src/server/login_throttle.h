// Slows down guessing: after a number of failed sign-ins from one address within a window, each
// further attempt from it waits, longer with each failure, up to a cap. The user is never locked
// out, and other addresses sign in at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace lorvex::server {

struct LoginThrottleOptions {
  using Clock = std::chrono::steady_clock;
  // Failures within the window that cost no wait.
  std::size_t FreeFailures = 10;
  Clock::duration Window = std::chrono::minutes(1);
  // The first wait; each further failure doubles it, up to MaxDelay, which bounds how long an
  // attempt holds a server thread.
  std::chrono::milliseconds FirstDelay{500};
  std::chrono::milliseconds MaxDelay{5000};
  // Attempts from one address that may wait at once; more are refused at once.
  std::size_t MaxWaiting = 4;
  // Null: the steady clock. Tests move time on with their own.
  std::function<Clock::time_point()> Now;
};

class LoginThrottle {
 public:
  explicit LoginThrottle(LoginThrottleOptions options = {}) : options_(std::move(options)) {}

  // How long the next attempt from `address` waits before it is checked.
  std::chrono::milliseconds DelayFor(const std::string& address);
  void Failed(const std::string& address);

  // Marks one waiting attempt from the address; false, marking nothing, when MaxWaiting wait already.
  bool BeginWait(const std::string& address);
  void EndWait(const std::string& address);

 private:
  struct Address {
    std::deque<LoginThrottleOptions::Clock::time_point> Failures;  // within the window, oldest first
    std::size_t Waiting = 0;
  };
  LoginThrottleOptions::Clock::time_point now() const;
  void forget(Address& address, LoginThrottleOptions::Clock::time_point at) const;

  LoginThrottleOptions options_;
  std::mutex mutex_;
  std::unordered_map<std::string, Address> addresses_;
};

}  // namespace lorvex::server
