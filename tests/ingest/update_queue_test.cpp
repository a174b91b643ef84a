// The update queue: unbuffered hand-off, producers served in the order they began to wait.
#include "ingest/update_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace lorvex::ingest {
namespace {

using namespace std::chrono_literals;

// The source name is also the key of the item's single asset upsert, so a test can recognise an
// item by its Source and, as the first test does, check that its updates travelled with it.
model::SourceSubGraphUpdates Item(const std::string& source) {
  model::SourceSubGraphUpdates item;
  item.Source = source;
  item.Schema = model::SchemaGraph();
  item.Updates.UpsertAsset(model::Asset{"host", source});
  return item;
}

// Waits until `count` producers are blocked in Put, so that tests can fix the order of arrival.
void AwaitWaiting(UpdateQueue& queue, size_t count) {
  // The limit turns a Put that never blocks into a test failure instead of an endless poll. More
  // waiting producers than `count` also satisfy the loop.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (queue.WaitingProducers() < count) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "producers never began to wait";
    std::this_thread::sleep_for(1ms);
  }
}

TEST(UpdateQueue, PutReturnsOnlyOnceTheConsumerHasTakenTheItem) {
  UpdateQueue queue;
  std::atomic<bool> returned{false};
  auto producer = std::async(std::launch::async, [&] {
    // The flag is set only after Put has returned, so reading false from the test's thread means
    // the producer has not got past the hand-off.
    bool ok = queue.Put(Item("a"));
    returned = true;
    return ok;
  });
  AwaitWaiting(queue, 1);
  // Being counted as waiting does not prove that Put stays blocked; the pause gives a Put that
  // returns too early time to set the flag.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(returned) << "the hand-off completed with no consumer";

  auto item = queue.Take();
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->Source, "a");
  EXPECT_TRUE(item->Updates.HasAssetUpsert(model::Asset{"host", "a"}));
  EXPECT_TRUE(producer.get());
  EXPECT_EQ(queue.WaitingProducers(), 0u);
}

TEST(UpdateQueue, WaitingProducersAreServedInTheOrderTheyBeganToWait) {
  UpdateQueue queue;
  std::vector<std::future<bool>> producers;
  const std::vector<std::string> order = {"p0", "p1", "p2", "p3", "p4", "p5"};
  for (size_t i = 0; i < order.size(); ++i) {
    producers.push_back(std::async(std::launch::async, [&queue, name = order[i]] { return queue.Put(Item(name)); }));
    // Each producer must be seen waiting before the next one starts. Threads launched together
    // could reach Put in any order, and the comparison with `order` would then mean nothing.
    AwaitWaiting(queue, i + 1);
  }
  std::vector<std::string> taken;
  for (size_t i = 0; i < order.size(); ++i) {
    auto item = queue.Take();
    ASSERT_TRUE(item.has_value());
    taken.push_back(item->Source);
    // Only the producer whose item was taken is released.
    EXPECT_EQ(producers[i].wait_for(5s), std::future_status::ready);
    // One producer fewer waits after each Take: with six producers, 5 remain after the first and 0
    // after the last.
    EXPECT_EQ(queue.WaitingProducers(), order.size() - i - 1);
  }
  EXPECT_EQ(taken, order);
  for (auto& producer : producers) EXPECT_TRUE(producer.get());
}

TEST(UpdateQueue, TakeWaitsForAProducer) {
  UpdateQueue queue;
  auto consumer = std::async(std::launch::async, [&] { return queue.Take(); });
  // The timeout shows that Take blocks on an empty open queue rather than returning an empty
  // result, which is reserved for the end of the queue.
  EXPECT_EQ(consumer.wait_for(50ms), std::future_status::timeout);
  EXPECT_TRUE(queue.Put(Item("late")));
  auto item = consumer.get();
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->Source, "late");
}

TEST(UpdateQueue, CloseEndsTheConsumerOnceNoProducerIsWaiting) {
  UpdateQueue queue;
  auto waiting = std::async(std::launch::async, [&] { return queue.Put(Item("before-close")); });
  // Without this wait, Close could run before the producer reaches Put, and the item would be
  // refused instead of delivered.
  AwaitWaiting(queue, 1);
  queue.Close();

  EXPECT_FALSE(queue.Put(Item("after-close"))) << "a closed queue accepted an item";
  // What was handed in before the close is still delivered, then the consumer ends.
  auto item = queue.Take();
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->Source, "before-close");
  EXPECT_TRUE(waiting.get());
  EXPECT_FALSE(queue.Take().has_value());
  // The second call checks that the end is lasting: a finished queue keeps answering with no item
  // and does not block.
  EXPECT_FALSE(queue.Take().has_value());
}

TEST(UpdateQueue, CloseWakesABlockedConsumer) {
  UpdateQueue queue;
  auto consumer = std::async(std::launch::async, [&] { return queue.Take(); });
  EXPECT_EQ(consumer.wait_for(20ms), std::future_status::timeout);
  queue.Close();
  ASSERT_EQ(consumer.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(consumer.get().has_value());
}

TEST(UpdateQueue, ManyProducersEachItemDeliveredExactlyOnce) {
  UpdateQueue queue;
  constexpr int kProducers = 8;
  constexpr int kItemsEach = 200;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&queue, p] {
      for (int i = 0; i < kItemsEach; ++i) {
        ASSERT_TRUE(queue.Put(Item(std::to_string(p) + ":" + std::to_string(i))));
      }
    });
  }
  std::set<std::string> seen;
  // Starting at -1 makes 0 the expected first index of each producer.
  std::vector<int> lastOfProducer(kProducers, -1);
  // The count matches the puts exactly, 8 * 200 = 1600, so every producer is released and the
  // joins below can finish.
  for (int n = 0; n < kProducers * kItemsEach; ++n) {
    auto item = queue.Take();
    ASSERT_TRUE(item.has_value());
    EXPECT_TRUE(seen.insert(item->Source).second) << "delivered twice: " << item->Source;
    // An item named "3:17" is number 17 of producer 3.
    auto colon = item->Source.find(':');
    int producer = std::stoi(item->Source.substr(0, colon));
    int index = std::stoi(item->Source.substr(colon + 1));
    // A producer cannot hand in its next item before the previous one was taken.
    EXPECT_EQ(index, lastOfProducer[producer] + 1);
    lastOfProducer[producer] = index;
  }
  for (auto& producer : producers) producer.join();
  queue.Close();
  EXPECT_FALSE(queue.Take().has_value());
  EXPECT_EQ(seen.size(), static_cast<size_t>(kProducers * kItemsEach));
}

TEST(UpdateQueue, AbandonHandsEveryWaitingItemBackAndRefusesNewOnes) {
  UpdateQueue queue;
  auto first = std::async(std::launch::async, [&] { return queue.Put(Item("a")); });
  AwaitWaiting(queue, 1);
  auto taken = queue.Take();  // the one being applied
  ASSERT_TRUE(taken.has_value());
  // Once this Put has returned, the two waiting producers counted below can only be those of "b"
  // and "c".
  ASSERT_TRUE(first.get());
  std::vector<std::future<bool>> waiting;
  for (const char* source : {"b", "c"}) {
    // `source` is captured by value because the loop variable changes while the producer threads
    // run.
    waiting.push_back(std::async(std::launch::async, [&queue, source] { return queue.Put(Item(source)); }));
  }
  AwaitWaiting(queue, 2);
  EXPECT_FALSE(queue.Abandoned());
  // Unlike Close, which lets waiting items still be taken, Abandon makes the blocked Put calls
  // return false. The order in which "b" and "c" arrived does not matter here, as both are
  // refused.
  queue.Abandon();
  for (auto& put : waiting) EXPECT_FALSE(put.get()) << "a waiting item was not handed back";
  EXPECT_TRUE(queue.Abandoned());
  EXPECT_EQ(queue.WaitingProducers(), 0u);
  EXPECT_FALSE(queue.Put(Item("d")));
  EXPECT_FALSE(queue.Take().has_value()) << "the consumer ends after the item it holds";
}

}  // namespace
}  // namespace lorvex::ingest
