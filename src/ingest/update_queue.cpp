/*
 * Hands each item straight from a blocked producer's stack frame to the consumer. Put lists a
 * pointer to its local waiter and sleeps; Take or Abandon settles that waiter and unlists it
 * before releasing the mutex, so no listed pointer outlives its frame. The same mutex guards the
 * list and both flags.
 */
#include "ingest/update_queue.h"

#include <utility>

namespace lorvex::ingest {

bool UpdateQueue::Put(model::SourceSubGraphUpdates item) {
  std::unique_lock lock(mutex_);
  if (closed_) return false;
  Waiter waiter(&item);
  waiters_.push_back(&waiter);
  consumerCv_.notify_one();
  waiter.cv.wait(lock, [&] { return waiter.taken || waiter.refused; });
  return waiter.taken;
}

std::optional<model::SourceSubGraphUpdates> UpdateQueue::Take() {
  std::unique_lock lock(mutex_);
  consumerCv_.wait(lock, [&] { return !waiters_.empty() || closed_; });
  // Tests the list, not closed_: with two producers waiting at Close, two calls still return items
  // and the third returns nullopt.
  if (waiters_.empty()) return std::nullopt;
  Waiter* waiter = waiters_.front();
  waiters_.pop_front();
  std::optional<model::SourceSubGraphUpdates> item(std::move(*waiter->item));
  waiter->taken = true;
  // Notified under the lock: once it sees `taken` the producer returns and its waiter is gone.
  waiter->cv.notify_one();
  return item;
}

void UpdateQueue::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  consumerCv_.notify_all();
}

void UpdateQueue::Abandon() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  abandoned_ = true;
  for (Waiter* waiter : waiters_) {
    waiter->refused = true;
    waiter->cv.notify_one();
  }
  waiters_.clear();
  consumerCv_.notify_all();
}

bool UpdateQueue::Abandoned() {
  std::lock_guard lock(mutex_);
  return abandoned_;
}

size_t UpdateQueue::WaitingProducers() {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

}  // namespace lorvex::ingest
