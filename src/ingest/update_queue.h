// The hand-off between the graph-update handlers (any number of producers) and the graph updater
// (one consumer). There is no buffer: a producer waits until the consumer has taken its item, and
// waiting producers are served in the order in which they began to wait.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "model/bulk.h"

namespace lorvex::ingest {

class UpdateQueue {
 public:
  UpdateQueue() = default;
  UpdateQueue(const UpdateQueue&) = delete;
  UpdateQueue& operator=(const UpdateQueue&) = delete;

  // Returns once the consumer has taken the item; false, without handing it over, when the queue
  // was closed before this call or abandoned while it waited.
  bool Put(model::SourceSubGraphUpdates item);
  // The next item, from the producer that has waited longest; nullopt once the queue is closed
  // and no producer is waiting any more.
  std::optional<model::SourceSubGraphUpdates> Take();
  // Refuses new items. Producers already waiting are still served, so nothing handed in before
  // the close is lost; the consumer ends after the last of them.
  void Close();
  // Closes the queue and hands every waiting item back: their Put returns false at once. The
  // consumer ends after the item it holds.
  void Abandon();
  bool Abandoned();

  // How many producers are waiting for the consumer right now.
  size_t WaitingProducers();

 private:
  // Lives in the waiting producer's frame: the item never leaves it until the consumer takes it.
  struct Waiter {
    explicit Waiter(model::SourceSubGraphUpdates* offered) : item(offered) {}
    model::SourceSubGraphUpdates* item;
    bool taken = false;
    bool refused = false;
    std::condition_variable cv;
  };

  std::mutex mutex_;
  std::condition_variable consumerCv_;
  std::deque<Waiter*> waiters_;
  bool closed_ = false;
  bool abandoned_ = false;
};

}  // namespace lorvex::ingest
