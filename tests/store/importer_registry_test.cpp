// The importer registry: the tokens the login check reads.
#include <gtest/gtest.h>

#include <chrono>

#include "store_test_support.h"

namespace lorvex::store::testing {
namespace {

using namespace std::chrono_literals;

using ImporterRegistryTest = StoreWithTablesTest;

// Three rows hold two names. For "cmdb" the row with id 3 must win over the one with id 1, so the
// result has two entries and the token "second".
TEST_F(ImporterRegistryTest, ListImportersKeepsTheLastTokenOfARepeatedName) {
  ASSERT_TRUE(database.Exec(
      "INSERT INTO importers (id, name, auth_token) VALUES (1, 'cmdb', 'first'), (2, 'scanner', 's'), "
      "(3, 'cmdb', 'second')"));
  auto importers = store->ListImporters(Context::WithTimeout(5s));
  ASSERT_TRUE(importers.has_value()) << importers.error().Message();
  EXPECT_EQ(*importers, (model::Importers{{"cmdb", "second"}, {"scanner", "s"}}));

  // An empty table is a valid answer: the call succeeds with no entries.
  ASSERT_TRUE(database.Exec("DELETE FROM importers"));
  importers = store->ListImporters(Context::Background());
  ASSERT_TRUE(importers.has_value());
  EXPECT_TRUE(importers->empty());
}

TEST_F(ImporterRegistryTest, ListImportersNamesTheFailedRead) {
  ASSERT_TRUE(database.Exec("DROP TABLE importers"));
  auto importers = store->ListImporters(Context::Background());
  ASSERT_FALSE(importers.has_value());
  // The text names what was being read and then quotes the server's error in full.
  EXPECT_EQ(importers.error().Message(), "Unable to read sources from database: Error 1146: Table '" +
                                             database.name() + ".importers' doesn't exist");
  // Wrapping the message must keep the server's code, so callers can still tell a missing table
  // from other failures.
  EXPECT_EQ(importers.error().Code(), 1146);
}

}  // namespace
}  // namespace lorvex::store::testing
