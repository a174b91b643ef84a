// Tables made by an earlier version brought to the current layout, and the version row.
#include "store/table_upgrades.h"

#include <gtest/gtest.h>

#include "common/strings.h"
#include "store_test_support.h"
#include "version_three_tables.h"
#include "version_two_tables.h"

namespace lorvex::store::testing {
namespace {

// The tables exactly as the version before upgrade steps made them.
const std::vector<std::string> kVersionZeroTables = {
    "CREATE TABLE IF NOT EXISTS assets (id INT NOT NULL AUTO_INCREMENT, value VARCHAR(255) CHARACTER SET utf8mb4 "
    "COLLATE utf8mb4_bin NOT NULL, type VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL, CONSTRAINT "
    "pk_asset PRIMARY KEY (id), UNIQUE unique_asset_idx (type, value), INDEX value_idx (value), INDEX type_idx "
    "(type))",
    "CREATE TABLE IF NOT EXISTS relations (id INT NOT NULL AUTO_INCREMENT, from_id INT NOT NULL, to_id INT NOT "
    "NULL, type VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL, source VARCHAR(64) CHARACTER SET "
    "ascii COLLATE ascii_bin NOT NULL, CONSTRAINT pk_relation PRIMARY KEY (id), CONSTRAINT fk_from FOREIGN KEY "
    "(from_id) REFERENCES assets (id), CONSTRAINT fk_to FOREIGN KEY (to_id) REFERENCES assets (id), INDEX "
    "full_relation_type_from_to_idx (type, from_id, to_id), INDEX full_relation_type_to_from_idx (type, to_id, "
    "from_id), INDEX full_relation_from_type_to_idx (from_id, type, to_id), INDEX full_relation_from_to_type_idx "
    "(from_id, to_id, type), INDEX full_relation_to_from_type_idx (to_id, from_id, type), INDEX "
    "full_relation_to_type_from_idx (to_id, type, from_id))",
    "CREATE TABLE IF NOT EXISTS graph_schema (id INTEGER AUTO_INCREMENT NOT NULL, importer VARCHAR(64) CHARACTER "
    "SET ascii COLLATE ascii_bin NOT NULL, graph TEXT NOT NULL, timestamp TIMESTAMP, CONSTRAINT pk_schema "
    "PRIMARY KEY (id))",
    "CREATE TABLE IF NOT EXISTS importers (id INTEGER AUTO_INCREMENT NOT NULL, name VARCHAR(64) NOT NULL, "
    "auth_token VARCHAR(64) NOT NULL, CONSTRAINT pk_importer PRIMARY KEY (id), UNIQUE unique_importer_idx (name, "
    "auth_token))",
    "CREATE TABLE IF NOT EXISTS query_history (id INTEGER AUTO_INCREMENT NOT NULL, timestamp TIMESTAMP, "
    "query_cypher TEXT NOT NULL, query_sql TEXT NOT NULL, execution_time_ms INT, status ENUM('SUCCESS', "
    "'FAILURE'), error TEXT, CONSTRAINT pk_history PRIMARY KEY (id))",
};

// A schema whose stored text is about `bytes` long.
model::SchemaGraph SchemaOfSize(size_t bytes) {
  // Each name is 65 characters long, 11 of prefix and 54 of zero-padded number, but the loop
  // counts only 64 for it. The text is therefore never shorter than asked: 200,000 bytes give
  // 3,125 names, or 203,125 characters before quotes and commas. The number keeps the names
  // distinct, and a size of 0 gives an empty schema.
  model::SchemaGraph schema;
  for (size_t i = 0; i * 64 < bytes; ++i) schema.AddAsset(Sprintf("asset_type_%054zu", i));
  return schema;
}

// The base SetUp opens the store but makes no tables. Each test can thus lay down the older layout
// it needs first and then call CreateTables, which runs the upgrade over it.
class TableUpgradesTest : public StoreTest {
 protected:
  // The statements run in list order, which matters because the foreign keys of relations need the
  // assets table to exist.
  void CreateVersionZeroTables() {
    for (const auto& statement : kVersionZeroTables) ASSERT_TRUE(database.Exec(statement)) << statement;
  }
  // The data_type column holds the bare type name, so the answer is simply text or longtext.
  std::string GraphColumnType() const {
    return database.Scalar(
        "SELECT data_type FROM information_schema.columns WHERE table_schema = DATABASE() AND table_name = "
        "'graph_schema' AND column_name = 'graph'");
  }
  std::string StoredVersion() const { return database.Scalar("SELECT version FROM schema_version"); }
  // The upgraded tables' columns and indexes are those the same binary gives a new database.
  void ExpectTheLayoutOfANewDatabase() {
    // This check empties the database it inspects, so tests call it after their checks on rows.
    // Columns are sorted by name and not by position: a column that an upgrade appends at the end
    // still matches the same column placed in the middle of a new table.
    const std::string columns =
        "SELECT CONCAT(table_name, '.', column_name, ' ', column_type, ' ', is_nullable, ' ', "
        "IFNULL(column_default, '-')) FROM information_schema.columns WHERE table_schema = DATABASE() ORDER BY "
        "table_name, column_name";
    const std::string indexes =
        "SELECT CONCAT(table_name, '.', index_name, ' ', seq_in_index, ' ', column_name, ' ', non_unique) FROM "
        "information_schema.statistics WHERE table_schema = DATABASE() ORDER BY table_name, index_name, "
        "seq_in_index";
    // The upgraded layout has to be read before the tables are dropped, since the same queries are
    // run again on the rebuilt ones.
    const auto upgradedColumns = database.Column(columns);
    const auto upgradedIndexes = database.Column(indexes);
    ASSERT_TRUE(store->FlushAll());
    // The version table must go too. If its row stayed, CreateTables would find a database already
    // at the current version instead of a new one.
    for (const char* table : {"importers", "query_history", "schema_version", "users", "api_keys", "audit_log"}) {
      ASSERT_TRUE(database.Exec(std::string("DROP TABLE ") + table));
    }
    CreateTables();
    EXPECT_EQ(upgradedColumns, database.Column(columns));
    EXPECT_EQ(upgradedIndexes, database.Column(indexes));
  }
};

TEST_F(TableUpgradesTest, EarlierTablesAreUpgradedInPlaceAndKeepTheirRows) {
  CreateVersionZeroTables();
  // The ids are given explicitly because the relation inserted next points from asset 2 to asset
  // 1.
  ASSERT_TRUE(database.Exec("INSERT INTO assets (id, type, value) VALUES (1, 'host', 'h1'), (2, 'source', 's')"));
  ASSERT_TRUE(database.Exec("INSERT INTO relations (from_id, to_id, type, source) VALUES (2, 1, 'observed', 's')"));
  ASSERT_TRUE(database.Exec("INSERT INTO importers (name, auth_token) VALUES ('s', 'digest')"));
  ASSERT_TRUE(database.Exec(
      R"(INSERT INTO graph_schema (importer, graph) VALUES ('s', '{"Vertices":["host"],"Edges":[]}'))"));
  ASSERT_TRUE(database.Exec("INSERT INTO query_history (query_cypher, query_sql, status) VALUES ('q', 's', "
                            "'SUCCESS')"));
  ASSERT_EQ(GraphColumnType(), "text");
  // Tables without a version table count as version 0, while a database with no tables at all
  // gives -1. The difference decides between upgrading and creating.
  EXPECT_EQ(*StoredTablesVersion(store->Connections(), Context::Background()), 0);

  CreateTables();
  EXPECT_EQ(GraphColumnType(), "longtext");
  EXPECT_EQ(StoredVersion(), std::to_string(CurrentTablesVersion()));
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM assets"), "2");
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM relations"), "1");
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM importers"), "1");
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM query_history"), "1");
  auto old = store->LoadSchema(Context::Background(), "s");
  ASSERT_TRUE(old) << old.error().Message();
  EXPECT_TRUE(old->HasAsset("host"));

  // A TEXT column holds at most 65,535 bytes, so a schema of this size can be stored and read back
  // whole only if the column really became LONGTEXT.
  auto large = SchemaOfSize(200'000);
  ASSERT_TRUE(store->SaveSchema(Context::Background(), "s", large));
  auto loaded = store->LoadSchema(Context::Background(), "s");
  ASSERT_TRUE(loaded) << loaded.error().Message();
  EXPECT_TRUE(loaded->Equal(large));

  // A start that stopped before recording its step runs the step again.
  ASSERT_TRUE(database.Exec("UPDATE schema_version SET version = 0"));
  CreateTables();
  EXPECT_EQ(StoredVersion(), std::to_string(CurrentTablesVersion()));
  // The two rows are the small schema inserted before the upgrade and the large one saved after
  // it. Repeating the step must neither lose nor double them.
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM graph_schema"), "2");
}

// The tables the version before users made: version 1, with a history that names nobody.
TEST_F(TableUpgradesTest, TablesOfTheVersionBeforeUsersKeepWorkingAndGainTheCallerColumns) {
  // Version 1 is built here from the version 0 tables plus its two differences: the wider graph
  // column and the version row.
  CreateVersionZeroTables();
  ASSERT_TRUE(database.Exec("ALTER TABLE graph_schema MODIFY COLUMN graph LONGTEXT NOT NULL"));
  ASSERT_TRUE(database.Exec("CREATE TABLE schema_version (id TINYINT NOT NULL, version INT NOT NULL, CONSTRAINT "
                            "pk_schema_version PRIMARY KEY (id))"));
  ASSERT_TRUE(database.Exec("INSERT INTO schema_version (id, version) VALUES (1, 1)"));
  ASSERT_TRUE(database.Exec("INSERT INTO query_history (query_cypher, query_sql, status) VALUES ('old', 's', "
                            "'SUCCESS')"));
  // Before the upgrade a query is still recorded, without its caller.
  ASSERT_TRUE(store->SaveSuccessfulQuery(Context::Background(), "before", "s", 1, {"rita", 1, "127.0.0.1"}));
  // The failed query goes through its own save method, so that path has to cope with the absent
  // caller columns as well.
  ASSERT_TRUE(store->SaveFailedQuery(Context::Background(), "failed before", "", Error("e"), {"rita", 1, "x"}));

  CreateTables();
  EXPECT_EQ(StoredVersion(), std::to_string(CurrentTablesVersion()));
  ASSERT_TRUE(store->SaveSuccessfulQuery(Context::Background(), "after", "s", 1, {"rita", 3, "127.0.0.1"}));
  // Only the last row names its caller. The two saves made before the upgrade were given rita too,
  // but had no column to put her in, and the upgrade cannot fill that in afterwards.
  EXPECT_EQ(database.Rows("SELECT query_cypher, IFNULL(user_name, 'NULL'), IFNULL(api_key_id, 'NULL'), "
                          "IFNULL(client_address, 'NULL'), IFNULL(as_of, 'NULL') FROM query_history ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"old", "NULL", "NULL", "NULL", "NULL"},
                                                   {"before", "NULL", "NULL", "NULL", "NULL"},
                                                   {"failed before", "NULL", "NULL", "NULL", "NULL"},
                                                   {"after", "rita", "3", "127.0.0.1", "NULL"}}));
  // The users, keys and audit tables are there, empty: the `password` setting alone still rules.
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM users"), "0");
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM api_keys"), "0");
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM audit_log"), "0");
  auto users = store->HasUsers(Context::Background());
  ASSERT_TRUE(users);
  EXPECT_FALSE(*users);
  // The upgraded history filters by user, as one made new does.
  auto history = store->ReadHistory(Context::Background(), {"rita", 10});
  ASSERT_TRUE(history) << history.error().Message();
  // Three queries were saved for rita, but the two from before the upgrade hold NULL as user name
  // and so do not match the filter.
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ(history->front().Query, "after");

  // Running the step again changes nothing.
  ASSERT_TRUE(database.Exec("UPDATE schema_version SET version = 1"));
  // The version row now says 1 although the caller columns and the new tables are already there,
  // so the step must accept finding its own work done. The four history rows must stay as they
  // are.
  CreateTables();
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM query_history"), "4");
}

// The tables the version before properties made: relations stored twice become one row, the
// lowest id; every row was first and last seen at the upgrade.
TEST_F(TableUpgradesTest, TablesOfTheVersionBeforePropertiesMergeTheirDuplicateRelations) {
  ASSERT_TRUE(lorvex::testing::CreateVersionTwoGraph(database));
  // Both bounds come from the server's clock, in UTC and with milliseconds, as the upgrade's times
  // are set in the database. The test machine's clock could differ and make the range check fail
  // at random.
  const std::string before = database.Scalar("SELECT UTC_TIMESTAMP(3)");

  CreateTables();
  const std::string after = database.Scalar("SELECT UTC_TIMESTAMP(3)");
  EXPECT_EQ(StoredVersion(), std::to_string(CurrentTablesVersion()));
  // Ids 6 and 7 are gone as duplicates. Rows 5 and 8 have the same type and ends but different
  // sources, so both stay: the source is part of what makes a relation unique.
  EXPECT_EQ(
      database.Column("SELECT CONCAT(id, ' ', source, ' ', type, ' ', from_id, '>', to_id) FROM relations "
                      "ORDER BY id"),
      (std::vector<std::string>{"1 scanner observed 4>1", "2 scanner observed 4>2", "3 scanner observed 4>3",
                                "4 cmdb observed 5>1", "5 scanner runs 1>3", "8 cmdb runs 1>3"}));
  // All six remaining rows must match. Equal first and last times show that one moment was used
  // for both columns.
  EXPECT_EQ(
      database.Scalar("SELECT COUNT(*) FROM relations WHERE properties IS NULL AND first_seen = last_seen "
                      "AND first_seen BETWEEN '" +
                      before + "' AND '" + after + "'"),
      "6");
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM assets"), "5");
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM property_values"), "0");
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM property_names"), "0");
  // What the source sent reads back once, with no properties and the upgrade's time.
  model::Graph graph;
  std::string printed;
  // ReadGraph prints progress lines, which are captured to keep them out of the test output. The
  // scanner's three observed rows are not part of the graph it returns, so runs is the only
  // relation expected.
  ASSERT_TRUE(CaptureStdout(printed, [&] { return store->ReadGraph("scanner", graph); }));
  const model::Relation runs{"runs", {"host", "h1"}, {"app", "a1"}};
  EXPECT_EQ(graph.Relations(), (std::vector<model::Relation>{runs}));
  const std::string upgraded = database.Scalar("SELECT first_seen FROM relations WHERE id = 5");
  // The database separates date and time with a space at position 10. Taking the first 10
  // characters and then everything from position 11 skips it, and the T and Z give the form the
  // store returns.
  const std::string upgradedText = upgraded.substr(0, 10) + "T" + upgraded.substr(11) + "Z";
  // RelationRecord returns a pointer, so it must be checked before the next line dereferences it.
  // The same holds for AssetRecord below.
  ASSERT_NE(graph.RelationRecord(runs), nullptr);
  EXPECT_EQ(*graph.RelationRecord(runs), (model::SeenRecord{{}, upgradedText, upgradedText}));
  ASSERT_NE(graph.AssetRecord({"host", "h1"}), nullptr);
  EXPECT_EQ(*graph.AssetRecord({"host", "h1"}), (model::SeenRecord{{}, upgradedText, upgradedText}));
  // A relation can no longer be stored twice.
  auto twice = store->Connections().Exec(Context::Background(),
                                         "INSERT INTO relations (from_id, to_id, type, source, from_type, "
                                         "to_type) VALUES (1, 3, 'runs', 'scanner', 'host', 'app')");
  // The insert repeats the source, type and ends of row 5. It names both end types, so the unique
  // key is the reason for the refusal and not a missing column.
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().Code(), kErrorDuplicateEntry);
  ExpectTheLayoutOfANewDatabase();
}

// The tables the version before end types made: every relation row gets its ends' types, the
// asset nothing refers to goes, and the counts per type are the rows' own.
TEST_F(TableUpgradesTest, TablesOfTheVersionBeforeEndTypesGetThemWithTheCountsAndLoseTheirOrphans) {
  ASSERT_TRUE(lorvex::testing::CreateVersionThreeGraph(database));

  CreateTables();
  EXPECT_EQ(StoredVersion(), std::to_string(CurrentTablesVersion()));
  // The end types are looked up from the assets that from_id and to_id point to. Assets 4 and 5
  // are the sources, which is why each observed row starts with source.
  EXPECT_EQ(database.Column("SELECT CONCAT(id, ' ', from_type, '-', type, '->', to_type) FROM relations ORDER BY id"),
            (std::vector<std::string>{"1 source-observed->host", "2 source-observed->host", "3 source-observed->app",
                                      "4 source-observed->host", "5 host-runs->app", "6 host-runs->app",
                                      "7 app-logs->app"}));
  EXPECT_EQ(database.Column("SELECT CONCAT(id, ' ', value) FROM assets ORDER BY id"),
            (std::vector<std::string>{"1 h1", "2 h2", "3 a1", "4 scanner", "5 cmdb"}));
  const std::string counts = "SELECT CONCAT(owner, ' ', type, ' ', total) FROM type_counts ORDER BY owner, type";
  // The expected totals can be checked against the lists above: assets 1 + 2 + 2 make the five
  // left, and relations 1 + 4 + 2 make the seven rows. An orphan counted before its removal would
  // raise one of the asset numbers.
  const std::vector<std::string> expected = {"asset app 1",       "asset host 2",  "asset source 2",
                                             "relation logs 1",   "relation observed 4", "relation runs 2"};
  EXPECT_EQ(database.Column(counts), expected);
  auto assets = store->CountAssets();
  ASSERT_TRUE(assets) << assets.error().Message();
  // CountAssets must agree with the sum of the asset rows in type_counts.
  EXPECT_EQ(*assets, 5);

  // The step run again changes nothing.
  ASSERT_TRUE(database.Exec("UPDATE schema_version SET version = 3"));
  // The repeated step has to set the counts afresh. If it added to them, asset host would go from
  // 2 to 4.
  CreateTables();
  EXPECT_EQ(database.Column(counts), expected);
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM relations WHERE from_type = '' OR to_type = ''"), "0");
  // A row must say its ends' types.
  auto untyped = store->Connections().Exec(Context::Background(),
                                           "INSERT INTO relations (from_id, to_id, type, source) VALUES (1, 2, "
                                           "'runs', 'scanner')");
  // The insert leaves out both type columns. The database must refuse it, since empty types stored
  // silently would make the row wrong for every read by end type.
  ASSERT_FALSE(untyped);

  ExpectTheLayoutOfANewDatabase();
  // The layout check has just flushed the data and rebuilt the tables, so counts left over here
  // would describe rows that no longer exist.
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM type_counts"), "0");
}

TEST_F(TableUpgradesTest, NewDatabaseStartsAtTheCurrentVersionAndAFlushKeepsTheLayout) {
  // Here -1 stands for a database without tables. CreateTables then goes straight to the current
  // layout and records its version.
  EXPECT_EQ(*StoredTablesVersion(store->Connections(), Context::Background()), -1);
  CreateTables();
  EXPECT_EQ(StoredVersion(), std::to_string(CurrentTablesVersion()));
  EXPECT_EQ(GraphColumnType(), "longtext");
  ASSERT_TRUE(store->FlushAll());
  // Running CreateTables after a flush must put back the current layout and not an older one. The
  // single row in schema_version shows that the version was not recorded a second time.
  CreateTables();
  EXPECT_EQ(GraphColumnType(), "longtext");
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM schema_version"), "1");
}

TEST_F(TableUpgradesTest, TablesOfANewerVersionAreRefused) {
  CreateTables();
  // The number is derived from the current version, so the test stays valid when another upgrade
  // step is added.
  const int newer = CurrentTablesVersion() + 1;
  ASSERT_TRUE(database.Exec("UPDATE schema_version SET version = " + std::to_string(newer)));
  auto refused = store->InitializeSchema();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(),
            Sprintf("The tables are at version %d, newer than this version of Lorvex knows (%d): run a newer "
                    "Lorvex",
                    newer, CurrentTablesVersion()));
  // The refusal must leave the stored number alone. Lowering it would make a newer program repeat
  // steps on tables that already have them.
  EXPECT_EQ(StoredVersion(), std::to_string(newer));
}

TEST_F(TableUpgradesTest, SchemaOverThePacketLimitIsRefusedNamingItsSize) {
  CreateTables();
  // The limit is a server setting, so it is read from the server and not assumed.
  const int64_t packet = std::stoll(database.Scalar("SELECT @@max_allowed_packet"));
  // The schema's text is sure to pass the limit because SchemaOfSize rounds up. With a limit of
  // 16,777,216 bytes it makes 262,160 names of 65 characters, about 17 million in all.
  auto huge = SchemaOfSize(static_cast<size_t>(packet) + 1000);
  // The size named in the error is that of the stored JSON text, so the same text is produced here
  // to compare with.
  auto text = huge.MarshalStoredJSON();
  ASSERT_TRUE(text);
  auto saved = store->SaveSchema(Context::Background(), "big", huge);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().Message(),
            Sprintf("Unable to save schema in DB: the schema of source big (%zu bytes): larger than the database "
                    "accepts in one statement (max_allowed_packet = %lld bytes)",
                    text->size(), static_cast<long long>(packet)));
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM graph_schema"), "0");
  // The store is still usable: nothing was sent that could cost the connection.
  EXPECT_TRUE(store->SaveSchema(Context::Background(), "big", SchemaOfSize(100)));
}

}  // namespace
}  // namespace lorvex::store::testing
