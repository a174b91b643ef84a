// Opening the store, its tables, the flush and the counts.
#include <gtest/gtest.h>

#include "store_test_support.h"

namespace lorvex::store::testing {
namespace {

// Fixture for the tests that need a database. The expected lists below hold the names of the whole
// database in alphabetical order, so a table added to or removed from the schema has to be put
// into or taken out of them.
class TablesTest : public StoreTest {
 protected:
  std::vector<std::string> Tables() const {
    // The query has no ORDER BY, and the server promises no order without one; sorting here makes
    // the comparison stable. DATABASE() limits the names to the database of the running test.
    return Sorted(
        database.Column("SELECT table_name FROM information_schema.tables WHERE table_schema = DATABASE()"));
  }
};

// The text after the colon is not a number, so opening itself fails, before any statement.
TEST(NewMariaDBTest, RefusesAHostItCannotRead) {
  auto opened = NewMariaDB("user", "secret-pw-93", "db.example:port", "lorvex", false);
  ASSERT_FALSE(opened.has_value());
  // Error messages may end up in logs, so the password given above must not appear in them.
  EXPECT_EQ(opened.error().Message().find("secret-pw-93"), std::string::npos);
}

TEST(NewMariaDBTest, ContactsNobodyUntilTheFirstStatement) {
  // Nothing listens on port 1: the failure shows only once a statement runs.
  auto opened = NewMariaDB("user", "secret-pw-93", "127.0.0.1:1", "lorvex", false);
  ASSERT_TRUE(opened.has_value());
  // The first statement is what connects. 2002 is a number of the client library for a failed
  // connection, not one sent by a server.
  auto count = (*opened)->CountAssets();
  ASSERT_FALSE(count.has_value());
  EXPECT_EQ(count.error().Code(), 2002) << count.error().Message();
  EXPECT_EQ(count.error().Message().find("secret-pw-93"), std::string::npos);
}

// Creates the tables twice with a row stored in between. The row still being there shows that the
// second run leaves existing tables and their contents alone.
TEST_F(TablesTest, CreatesTheTablesAndCanRunAgain) {
  CreateTables();
  EXPECT_EQ(Tables(), (std::vector<std::string>{"api_keys", "assets", "audit_log", "graph_schema", "history_window",
                                                "importers", "property_names", "property_values", "query_history",
                                                "relations", "schema_version", "type_counts", "users"}));
  ASSERT_TRUE(database.Exec("INSERT INTO assets (type, value) VALUES ('device', 'k1')"));
  CreateTables();
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM assets"), "1");

  // Keys and collations the other statements rely on.
  auto columns = database.Rows(
      "SELECT table_name, column_name, IFNULL(collation_name, '') FROM information_schema.columns WHERE "
      "table_schema "
      "= DATABASE() AND column_name IN ('value', 'type', 'source', 'importer') ORDER BY table_name, "
      "column_name");
  // The query picks columns by name over the whole database, so a new table with a column called
  // value, type, source or importer changes this list too. The binary collations compare by code:
  // 'K1' and 'k1' are two assets.
  EXPECT_EQ(columns, (std::vector<std::vector<std::string>>{{"assets", "type", "ascii_bin"},
                                                            {"assets", "value", "utf8mb4_bin"},
                                                            {"graph_schema", "importer", "ascii_bin"},
                                                            {"property_names", "source", "ascii_bin"},
                                                            {"property_names", "type", "ascii_bin"},
                                                            {"relations", "source", "ascii_bin"},
                                                            {"relations", "type", "ascii_bin"},
                                                            {"type_counts", "type", "ascii_bin"}}));
  // The sole asset was inserted above, so ids 98 and 99 refer to nothing. The row names both end
  // types, which leaves the foreign keys as the reason for the refusal: 1452 is the server's
  // number for a parent row that does not exist.
  auto dangling = store->Connections().Exec(
      Context::Background(),
      "INSERT INTO relations (from_id, to_id, type, source, from_type, to_type) VALUES (98, 99, 't', 's', 'a', 'b')");
  ASSERT_FALSE(dangling.has_value());
  EXPECT_EQ(dangling.error().Code(), 1452);
}

TEST_F(TablesTest, DuplicateAssetIsRefusedWithItsNumber) {
  CreateTables();
  // Goes through the store's own connections, since the test is about the error the store hands
  // back; database.Exec would report the refusal as a test failure.
  auto first = store->Connections().Exec(Context::Background(),
                                         "INSERT INTO assets (type, value) VALUES (?, ?)", {"device", "k1"});
  ASSERT_TRUE(first.has_value());
  auto second = store->Connections().Exec(Context::Background(),
                                          "INSERT INTO assets (type, value) VALUES (?, ?)", {"device", "k1"});
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().Code(), kErrorDuplicateEntry);
  // The server joins the key's columns with a dash, type first: 'device' and 'k1' become
  // 'device-k1'.
  EXPECT_EQ(second.error().Message(), "Error 1062: Duplicate entry 'device-k1' for key 'unique_asset_idx'");
}

TEST_F(TablesTest, CountsRowsAndFailsWithoutTables) {
  // The error names type_counts, not assets: the count is read from the kept totals and not from
  // the rows themselves.
  auto missing = store->CountAssets();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Code(), 1146);
  EXPECT_EQ(missing.error().Message(), "Error 1146: Table '" + database.name() + ".type_counts' doesn't exist");

  CreateTables();
  EXPECT_EQ(store->CountAssets(), 0);
  EXPECT_EQ(store->CountRelations(), 0);
  // A plain insert leaves type_counts as it was. InsertRelations below rebuilds the totals from
  // the rows, which brings these three assets into the count as well.
  ASSERT_TRUE(database.Exec(
      "INSERT INTO assets (type, value) VALUES ('device', 'k1'), ('device', 'k2'), ('ip', 'a')"));
  ASSERT_TRUE(
      database.InsertRelations("INSERT INTO relations (from_id, to_id, type, source) VALUES (1, 2, 'link', 's1'), (1, "
                    "2, 'link', 's2')"));
  // Two devices and one ip make 3. The two links share both ends and the type but come from
  // different sources, so they stay two relations.
  EXPECT_EQ(store->CountAssets(), 3);
  EXPECT_EQ(store->CountRelations(), 2);
  auto types = store->CountTypes();
  ASSERT_TRUE(types) << types.error().Message();
  EXPECT_EQ(types->Assets, 3);
  EXPECT_EQ(types->Relations, 2);
  using Counts = std::vector<std::pair<std::string, int64_t>>;
  EXPECT_EQ(types->AssetTypes, (Counts{{"device", 2}, {"ip", 1}}));
  EXPECT_EQ(types->RelationTypes, (Counts{{"link", 2}}));
}

// The planner's figures of a table follow a bulk that changed a large share of it, and only then.
TEST_F(TablesTest, StatisticsAreRefreshedAfterALargeShareOfATableChanged) {
  CreateTables();
  // Without the engine's background refresh, the figures stay as they were until asked for.
  ASSERT_TRUE(database.Exec("ALTER TABLE assets STATS_AUTO_RECALC = 0"));
  ASSERT_TRUE(database.Exec("ALTER TABLE relations STATS_AUTO_RECALC = 0"));
  // Takes the figures while both tables are empty, so that the 2000 rows inserted next are unknown
  // to the planner.
  ASSERT_TRUE(database.Exec("ANALYZE TABLE assets, relations"));
  ASSERT_TRUE(database.Exec("INSERT INTO assets (id, type, value) SELECT seq, 'device', CONCAT('k', seq) "
                            "FROM seq_1_to_2000"));
  const std::string cardinality =
      "SELECT CARDINALITY FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() AND "
      "TABLE_NAME = 'assets' AND INDEX_NAME = 'PRIMARY'";
  // The cardinality of the primary key is the engine's estimate of the row count. Estimates are
  // not exact, hence the wide limits: under 100 before the refresh, over 1000 after it.
  const int64_t before = std::stoll(database.Scalar(cardinality));
  EXPECT_LT(before, 100);

  // A tenth of the table is not enough for the relations, which changed by nothing.
  auto refreshed = store->RefreshStatistics(Context::Background(), 2000, 0, 0.1);
  ASSERT_TRUE(refreshed.has_value()) << refreshed.error().Message();
  EXPECT_EQ(*refreshed, std::vector<std::string>{"assets"});
  EXPECT_GT(std::stoll(database.Scalar(cardinality)), 1000);

  // 100 changed rows in a table of 2100 are just under 5 percent, below the share of 0.1, so no
  // table is refreshed.
  ASSERT_TRUE(database.Exec("INSERT INTO assets (id, type, value) SELECT seq, 'ip', CONCAT('k', seq) "
                            "FROM seq_3001_to_3100"));
  auto small = store->RefreshStatistics(Context::Background(), 100, 0, 0.1);
  ASSERT_TRUE(small.has_value()) << small.error().Message();
  EXPECT_TRUE(small->empty());
}

TEST_F(TablesTest, SessionsBoundTheSearchForAJoinOrder) {
  // Reads a session variable and needs no tables. With a depth of 0 the server chooses by itself
  // how far to search.
  auto depth = store->Connections().Query(Context::Background(), "SELECT @@SESSION.optimizer_search_depth");
  ASSERT_TRUE(depth.has_value()) << depth.error().Message();
  ASSERT_EQ(depth->size(), 1u);
  EXPECT_EQ((*depth)[0][0], std::optional<std::string>("0"));
}

TEST_F(TablesTest, FlushDropsTheGraphTablesAndKeepsImportersAndHistory) {
  CreateTables();
  ASSERT_TRUE(database.Exec("INSERT INTO assets (type, value) VALUES ('device', 'k1')"));
  // The relation points at asset 1 with both ends. The server refuses to drop a table that a
  // foreign key refers to, so relations has to go before assets.
  ASSERT_TRUE(
      database.InsertRelations("INSERT INTO relations (from_id, to_id, type, source) VALUES (1, 1, 'self', 's1')"));
  ASSERT_TRUE(database.Exec("INSERT INTO importers (name, auth_token) VALUES ('s1', 'token1')"));
  ASSERT_TRUE(database.Exec(
      "INSERT INTO query_history (query_cypher, query_sql, status) VALUES ('q', 's', 'SUCCESS')"));

  ASSERT_TRUE(store->FlushAll().has_value());
  EXPECT_EQ(Tables(), (std::vector<std::string>{"api_keys", "audit_log", "importers", "query_history", "schema_version", "users"}));
  EXPECT_EQ(database.Scalar("SELECT name FROM importers"), "s1");
  EXPECT_EQ(database.Scalar("SELECT query_cypher FROM query_history"), "q");
  // The totals went with the graph tables, so counting fails rather than giving 0 until the tables
  // are made again.
  EXPECT_FALSE(store->CountAssets().has_value());

  // Nothing left to drop: every 1051 is passed over.
  ASSERT_TRUE(store->FlushAll().has_value());
  CreateTables();
  EXPECT_EQ(store->CountAssets(), 0);
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM importers"), "1");
}

TEST_F(TablesTest, FlushWithSomeTablesMissingDropsTheOthers) {
  CreateTables();
  // property_values refers to relations, so it is named first.
  ASSERT_TRUE(database.Exec("DROP TABLE property_values, relations"));
  ASSERT_TRUE(store->FlushAll().has_value());
  EXPECT_EQ(Tables(), (std::vector<std::string>{"api_keys", "audit_log", "importers", "query_history", "schema_version", "users"}));

  // Makes the dropped tables again, then takes away a different set, graph_schema included, to
  // show that the result does not hang on which ones are absent.
  CreateTables();
  ASSERT_TRUE(database.Exec("DROP TABLE graph_schema"));
  ASSERT_TRUE(database.Exec("DROP TABLE property_values, relations"));
  ASSERT_TRUE(store->FlushAll().has_value());
  EXPECT_EQ(Tables(), (std::vector<std::string>{"api_keys", "audit_log", "importers", "query_history", "schema_version", "users"}));
}

TEST_F(TablesTest, FlushStopsAtAnErrorOtherThanAMissingTable) {
  CreateTables();
  // A table of someone else's that refers to assets keeps assets from being dropped.
  ASSERT_TRUE(
      database.Exec("CREATE TABLE pins (asset_id INT, FOREIGN KEY (asset_id) REFERENCES assets (id))"));
  auto flushed = store->FlushAll();
  ASSERT_FALSE(flushed.has_value());
  EXPECT_EQ(flushed.error().Code(), 1451) << flushed.error().Message();
  // The flush is not undone: property_names, property_values, relations and type_counts were
  // dropped before the error and stay gone, while graph_schema and history_window, like assets
  // itself, are still there.
  EXPECT_EQ(Tables(),
            (std::vector<std::string>{"api_keys", "assets", "audit_log", "graph_schema", "history_window", "importers", "pins",
                                      "query_history", "schema_version", "users"}));
}

TEST_F(TablesTest, ClosedStoreRunsNothing) {
  CreateTables();
  ASSERT_TRUE(store->Close().has_value());
  auto count = store->CountAssets();
  ASSERT_FALSE(count.has_value());
  // The tables exist, so the failure comes from the closed store and not from a statement the
  // server refused.
  EXPECT_EQ(count.error().Message(), "database is closed");
  EXPECT_FALSE(store->ListImporters(Context::Background()).has_value());
}

}  // namespace
}  // namespace lorvex::store::testing
