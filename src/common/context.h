// A context carries an optional deadline and a cancellation signal down to the database client.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "common/error.h"

namespace lorvex {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // No deadline, never cancelled unless Cancel is called on it or on a copy.
  static Context Background();
  static Context WithTimeout(std::chrono::nanoseconds timeout);
  static Context WithDeadline(Clock::time_point deadline);

  std::optional<Clock::time_point> Deadline() const { return state_->deadline; }
  // The time WithTimeout was given; empty for the other contexts.
  std::optional<std::chrono::nanoseconds> Timeout() const { return state_->timeout; }
  // Time left until the deadline (negative once passed); empty without a deadline.
  std::optional<std::chrono::nanoseconds> Remaining() const;

  // Copies share one signal: cancelling any of them ends all.
  void Cancel() const { state_->cancelled.store(true, std::memory_order_release); }
  bool Done() const;
  // Ended by Cancel rather than by its deadline.
  bool Cancelled() const { return state_->cancelled.load(std::memory_order_acquire); }
  // Why the context ended: "context canceled" or "context deadline exceeded"; empty while live.
  std::optional<Error> Err() const;

 private:
  struct State {
    std::optional<Clock::time_point> deadline;
    std::optional<std::chrono::nanoseconds> timeout;
    std::atomic<bool> cancelled{false};
  };
  explicit Context(std::optional<Clock::time_point> deadline);

  std::shared_ptr<State> state_;
};

}  // namespace lorvex
