// Importers waiting for the updater, and what the other routes see meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "service_fixture.h"

namespace lorvex::server::testing {
namespace {

std::string BulkOfAssets(const std::string& type, int count) {
  std::string body = R"({"updates":{"asset_upserts":[)";
  for (int i = 0; i < count; ++i) {
    if (i > 0) body += ",";
    body += R"({"type":")" + type + R"(","key":"k)" + std::to_string(i) + R"("})";
  }
  body += R"(]},"schema":{"vertices":[")" + type + R"("],"edges":[]}})";
  return body;
}

class ConcurrencyTest : public ServiceTest {};

TEST_F(ConcurrencyTest, UpdatesAreServedInTurn) {
  AddImporter("big", "big-token");
  AddImporter("small", "small-token");
  StartService();
  const int bigCount = 6000;

  auto first = Client();
  // Sent as `curl -d` sends it: a form type does not limit the body's size or make it a form.
  auto bigAnswer = first.Post("/api/graph/update?token=big-token", BulkOfAssets("bulk", bigCount),
                              "application/x-www-form-urlencoded");
  ASSERT_TRUE(bigAnswer);
  ASSERT_EQ(bigAnswer->status, 200);
  // The updater has taken the big bulk and is applying it; the next hand-off waits for it to finish.
  auto second = Client();
  auto smallAnswer =
      second.Post("/api/graph/update?token=small-token", BulkOfAssets("tiny", 1), "application/json");
  ASSERT_TRUE(smallAnswer);
  ASSERT_EQ(smallAnswer->status, 200);
  EXPECT_EQ(std::stoll(database_->Scalar("SELECT COUNT(*) FROM assets WHERE type = 'bulk'")), bigCount);
  EXPECT_TRUE(Eventually(
      [&] { return database_->Scalar("SELECT COUNT(*) FROM assets WHERE type = 'tiny'") == "1"; }));
}

TEST_F(ConcurrencyTest, WaitingImportersDoNotStarveOtherRoutes) {
  AddImporter("crm", "crm-token");
  // No updater yet: every update waits in the hand-off.
  StartService(false);
  const int importers = 50;
  std::vector<std::future<int>> waiting;
  // However the test ends, the updater frees the waiting importers so that the server can stop.
  ingest::GraphUpdater updater(*store_, *store_);
  struct StartUpdater {
    std::function<void()> start;
    ~StartUpdater() { start(); }
  } startUpdater{[&] {
    if (!updaterDone_.valid()) updaterDone_ = updater.Listen(queue_);
  }};
  for (int i = 0; i < importers; ++i) {
    waiting.push_back(std::async(std::launch::async, [this, i] {
      auto client = Client(300);
      auto result = client.Post("/api/graph/update?token=crm-token", BulkOfAssets("t" + std::to_string(i), 1),
                                "application/json");
      return result ? result->status : -1;
    }));
  }
  ASSERT_TRUE(Eventually([&] { return queue_.WaitingProducers() == static_cast<size_t>(importers); }))
      << queue_.WaitingProducers();

  auto client = Client(20);
  auto sources = client.Get("/api/sources");
  ASSERT_TRUE(sources);
  EXPECT_EQ(sources->body, "[\"crm\"]\n");
  auto figures = client.Get("/api/database");
  ASSERT_TRUE(figures);
  EXPECT_EQ(figures->status, 200);
  auto query = client.Post("/api/query", R"({"q":"MATCH (a) RETURN a"})", "application/json");
  ASSERT_TRUE(query);
  EXPECT_EQ(query->status, 200) << query->body;
  auto read = client.Get("/api/graph/read?token=crm-token");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 200);
  auto page = client.Get("/missing.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 404);

  // Now the updater starts and every waiting importer is answered.
  startUpdater.start();
  for (auto& answer : waiting) EXPECT_EQ(answer.get(), 200);
  EXPECT_TRUE(Eventually([&] { return Count("assets") >= importers; }));
}

}  // namespace
}  // namespace lorvex::server::testing
