// Runs every connection on a thread of its own, so that requests waiting for the graph updater
// (which may wait a long time) never hold back queries, reads or the figures.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace lorvex::server {

class ConnectionThreads : public httplib::TaskQueue {
 public:
  // Beyond `limit` connections at once, the accept loop waits for one to end; the kernel's
  // backlog holds the newcomers meanwhile.
  explicit ConnectionThreads(std::size_t limit) : limit_(limit) {}
  ~ConnectionThreads() override { shutdown(); }

  void enqueue(std::function<void()> task) override;
  // Waits until every running connection has ended.
  void shutdown() override;

  std::size_t Running();

 private:
  std::size_t limit_;
  std::size_t running_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace lorvex::server
