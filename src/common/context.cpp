/*
 * Builds contexts and answers whether they have ended; Done defers to Err, which reads the shared
 * cancel flag and compares the deadline with the steady clock.
 */
#include "common/context.h"

namespace lorvex {

Context::Context(std::optional<Clock::time_point> deadline) : state_(std::make_shared<State>()) {
  state_->deadline = deadline;
}

Context Context::Background() { return Context(std::nullopt); }

Context Context::WithTimeout(std::chrono::nanoseconds timeout) {
  Context context(Clock::now() + timeout);
  // Kept beside the deadline, since Remaining shrinks while Timeout stays as given.
  context.state_->timeout = timeout;
  return context;
}

Context Context::WithDeadline(Clock::time_point deadline) { return Context(deadline); }

std::optional<std::chrono::nanoseconds> Context::Remaining() const {
  if (!state_->deadline) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(*state_->deadline - Clock::now());
}

bool Context::Done() const { return Err().has_value(); }

std::optional<Error> Context::Err() const {
  // Cancellation is tested first, so a context both cancelled and past its deadline reports
  // "context canceled".
  if (state_->cancelled.load(std::memory_order_acquire)) return Error("context canceled");
  if (state_->deadline && Clock::now() >= *state_->deadline) {
    return Error("context deadline exceeded");
  }
  return std::nullopt;
}

}  // namespace lorvex
