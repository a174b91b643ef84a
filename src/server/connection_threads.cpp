/*
 * Gives each connection a detached thread and counts those running under one mutex. Both enqueue,
 * waiting for a free place, and shutdown, waiting for zero, sleep on the same condition variable.
 */
#include "server/connection_threads.h"

#include <memory>
#include <system_error>
#include <thread>

namespace lorvex::server {

void ConnectionThreads::enqueue(std::function<void()> task) {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return running_ < limit_; });
    ++running_;
  }
  // Shared, so that the catch block still has the task when no thread could be started.
  auto shared = std::make_shared<std::function<void()>>(std::move(task));
  try {
    std::thread([this, shared] {
      (*shared)();
      std::lock_guard lock(mutex_);
      --running_;
      // Notified with the mutex held: shutdown, and so the destructor, cannot return before the
      // notification is done.
      changed_.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: serve this connection on the accept thread rather than drop it.
    (*shared)();
    std::lock_guard lock(mutex_);
    --running_;
    changed_.notify_all();
  }
}

void ConnectionThreads::shutdown() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return running_ == 0; });
}

std::size_t ConnectionThreads::Running() {
  std::lock_guard lock(mutex_);
  return running_;
}

}  // namespace lorvex::server
