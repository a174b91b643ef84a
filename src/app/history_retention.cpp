/*
 * Runs one background thread that drops expired history at once and then again after each
 * interval. The constructor starts it, and the destructor sets a flag under the mutex, wakes the
 * thread and joins it.
 */
#include "app/history_retention.h"

#include "common/context.h"
#include "common/output.h"
#include "common/strings.h"
#include "store/mariadb.h"

namespace lorvex::app {

HistoryRetention::HistoryRetention(store::MariaDB& database, std::chrono::minutes every)
    : database_(database), every_(every), thread_([this] { run(); }) {}

HistoryRetention::~HistoryRetention() {
  {
    // The flag changes under the mutex so that the thread cannot test it, miss the notification
    // and then sleep for the whole interval.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void HistoryRetention::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // The drop runs unlocked, so the destructor can set the flag meanwhile. The predicate of the
    // wait below then sees it and returns without sleeping.
    lock.unlock();
    if (database_.HistoryDays() > 0) {
      const auto now = std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
      auto dropped = database_.DropExpiredHistory(Context::WithTimeout(std::chrono::minutes(5)), now);
      if (!dropped) {
        PrintLine("[WARNING] Unable to drop the expired history: " + dropped.error().Message());
      } else if (!dropped->empty()) {
        PrintLine("Dropped the expired history: " + Join(*dropped, ", "));
      }
    }
    lock.lock();
    wake_.wait_for(lock, every_, [this] { return stopping_; });
  }
}

}  // namespace lorvex::app
