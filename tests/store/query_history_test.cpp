// The query history: one row per query with its outcome.
#include <gtest/gtest.h>

#include <chrono>

#include "store_test_support.h"

namespace lorvex::store::testing {
namespace {

using namespace std::chrono_literals;

using QueryHistoryTest = StoreWithTablesTest;

TEST_F(QueryHistoryTest, HistoryRowsHoldTheOutcome) {
  const std::string cypher = "MATCH (n:名前) RETURN n";
  ASSERT_TRUE(store->SaveSuccessfulQuery(Context::WithTimeout(5s), cypher, "SELECT 1", 12).has_value());
  ASSERT_TRUE(
      store->SaveFailedQuery(Context::Background(), "bad", "", Error("Unabel to parse regular query")));
  EXPECT_EQ(database.Rows("SELECT query_cypher, query_sql, IFNULL(execution_time_ms, 'NULL'), status, "
                          "IFNULL(error, 'NULL'), timestamp IS NOT NULL FROM query_history ORDER BY id"),
            (std::vector<std::vector<std::string>>{
                {cypher, "SELECT 1", "12", "SUCCESS", "NULL", "1"},
                {"bad", "", "NULL", "FAILURE", "Unabel to parse regular query", "1"}}));
}

TEST_F(QueryHistoryTest, HistoryInsertWithAnEndedContextFailsAtOnce) {
  auto expired = Context::WithTimeout(-1ms);
  auto saved = store->SaveSuccessfulQuery(expired, "q", "s", 1);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().Message(), "context deadline exceeded");
  auto failed = store->SaveFailedQuery(expired, "q", "s", Error("e"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Message(), "context deadline exceeded");
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM query_history"), "0");
}

}  // namespace
}  // namespace lorvex::store::testing
