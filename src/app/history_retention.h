// Drops the history older than the retention while the service runs: at start, then every hour.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace lorvex::store {
class MariaDB;
}

namespace lorvex::app {

class HistoryRetention {
 public:
  explicit HistoryRetention(store::MariaDB& database, std::chrono::minutes every = std::chrono::minutes(60));
  // Stops the thread, waiting for a drop under way.
  ~HistoryRetention();
  HistoryRetention(const HistoryRetention&) = delete;
  HistoryRetention& operator=(const HistoryRetention&) = delete;

 private:
  void run();

  store::MariaDB& database_;
  const std::chrono::minutes every_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace lorvex::app
