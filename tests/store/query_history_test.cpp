// The query history: one row per query with its outcome.
#include <gtest/gtest.h>

#include <chrono>

#include "store_test_support.h"

namespace lorvex::store::testing {
namespace {

using namespace std::chrono_literals;

using QueryHistoryTest = StoreWithTablesTest;

// The two saved rows cover both ends of the optional columns. The successful one carries a caller
// and a duration and leaves the error NULL. The failed one has an empty caller and no duration,
// which must come back as NULL and not as an empty name or a key id of 0.
TEST_F(QueryHistoryTest, HistoryRowsHoldTheOutcomeAndTheCaller) {
  const std::string cypher = "MATCH (n:名前) RETURN n";
  ASSERT_TRUE(store->SaveSuccessfulQuery(Context::WithTimeout(5s), cypher, "SELECT 1", 12,
                                         {"alice", 7, "127.0.0.1"})
                  .has_value());
  // The empty SQL text is stored as an empty string, while each empty caller field becomes NULL.
  ASSERT_TRUE(store->SaveFailedQuery(Context::Background(), "bad", "", Error("Unabel to parse regular query"),
                                     {}));
  EXPECT_EQ(database.Rows("SELECT query_cypher, query_sql, IFNULL(execution_time_ms, 'NULL'), status, "
                          "IFNULL(error, 'NULL'), timestamp IS NOT NULL, IFNULL(user_name, 'NULL'), "
                          "IFNULL(api_key_id, 'NULL'), IFNULL(client_address, 'NULL') FROM query_history ORDER "
                          "BY id"),
            (std::vector<std::vector<std::string>>{
                {cypher, "SELECT 1", "12", "SUCCESS", "NULL", "1", "alice", "7", "127.0.0.1"},
                {"bad", "", "NULL", "FAILURE", "Unabel to parse regular query", "1", "NULL", "NULL", "NULL"}}));

  // Read back newest first, all of them or one user's.
  auto all = store->ReadHistory(Context::Background(), {});
  ASSERT_TRUE(all) << all.error().Message();
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ(all->at(0).Query, "bad");
  EXPECT_FALSE(all->at(0).User);
  EXPECT_EQ(all->at(1).User, "alice");
  EXPECT_EQ(all->at(1).KeyID, 7);
  EXPECT_EQ(all->at(1).ExecutionTimeMs, 12);
  EXPECT_TRUE(all->at(1).At.ends_with("Z")) << all->at(1).At;
  auto alices = store->ReadHistory(Context::Background(), {"alice", 10});
  ASSERT_TRUE(alices);
  ASSERT_EQ(alices->size(), 1u);
  EXPECT_EQ(alices->front().Query, cypher);
  // An empty user name means no filter by user, so only the limit of 1 cuts the two rows down to
  // one.
  auto limited = store->ReadHistory(Context::Background(), {"", 1});
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->size(), 1u);
}

TEST_F(QueryHistoryTest, HistoryInsertWithAnEndedContextFailsAtOnce) {
  // A negative timeout puts the deadline in the past before the first call, so the test needs no
  // sleep and does not depend on how fast the server is.
  auto expired = Context::WithTimeout(-1ms);
  auto saved = store->SaveSuccessfulQuery(expired, "q", "s", 1, {});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().Message(), "context deadline exceeded");
  auto failed = store->SaveFailedQuery(expired, "q", "s", Error("e"), {});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Message(), "context deadline exceeded");
  // Both saves must give up before writing: an error returned after the insert would leave a row
  // here.
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM query_history"), "0");
}

}  // namespace
}  // namespace lorvex::store::testing
