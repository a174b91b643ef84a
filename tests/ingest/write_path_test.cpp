// The graph write path against the real MariaDB: lookups, chunked inserts, warnings, removals,
// the orphan sweep, and what stays committed when a step fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/update_printer.h"
#include "common/strings.h"
#include "ingest/write_path.h"
#include "model/bulk.h"
#include "store/write_transaction.h"
#include "store_fixture.h"

namespace lorvex::ingest {
namespace {

using model::Asset;
using model::AssetKey;
using model::GraphUpdatesBulk;
using model::Relation;

Relation Link(const std::string& type, const AssetKey& from, const AssetKey& to) { return Relation{type, from, to}; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string Summary(int64_t assets, int64_t relations, int64_t assetsRemoved, int64_t relationsRemoved) {
  return Sprintf(
      "Start resolving assets\nStart upserting assets\n%lld assets inserted in <t>s\nStart upserting relations\n"
      "%lld relations inserted in <t>s\n%lld assets removed and %lld relations removed in <t>s\n",
      static_cast<long long>(assets), static_cast<long long>(relations), static_cast<long long>(assetsRemoved),
      static_cast<long long>(relationsRemoved));
}

// The bulk applied as the service applies it, with what the service prints for it captured.
class WritePathTest : public StoreTest {
 protected:
  Result<WriteReport> Apply(const std::string& source, const GraphUpdatesBulk& bulk, size_t chunkRows = 10000) {
    return Capture(printed,
                   [&] { return UpdateGraph(*store, source, bulk, {.Observer = &printer, .ChunkRows = chunkRows}); });
  }
  void ApplyOK(const std::string& source, const GraphUpdatesBulk& bulk) {
    auto status = Apply(source, bulk);
    ASSERT_TRUE(status.has_value()) << status.error().Message();
  }

  app::UpdatePrinter printer;
  Printed printed;
};

const AssetKey kA{"host", "a"};
const AssetKey kB{"host", "b"};
const AssetKey kC{"ip", "10.0.0.1"};

TEST_F(WritePathTest, TwentyFiveThousandNewAssetsAreInsertedInThreeTransactions) {
  // Tags each inserted row with its connection and the number of transactions that connection
  // had ended before it, which together name the transaction the row was inserted in.
  ASSERT_TRUE(database.Exec("CREATE TABLE trace (conn BIGINT, ended BIGINT)"));
  ASSERT_TRUE(database.Exec(
      "CREATE TRIGGER trace_insert AFTER INSERT ON assets FOR EACH ROW "
      "INSERT INTO trace SELECT CONNECTION_ID(), SUM(VARIABLE_VALUE) FROM information_schema.SESSION_STATUS "
      "WHERE VARIABLE_NAME IN ('COM_COMMIT', 'COM_ROLLBACK')"));

  GraphUpdatesBulk bulk;
  for (int i = 0; i < 25000; ++i) bulk.UpsertAsset(Asset{"host", Sprintf("h%05d", i)});
  ApplyOK("importer", bulk);

  EXPECT_EQ(WithoutDurations(printed.out), Summary(25000, 0, 0, 0));
  EXPECT_EQ(Count("assets"), 25000);
  EXPECT_EQ(database.Column("SELECT COUNT(*) AS n FROM trace GROUP BY conn, ended ORDER BY n"),
            (std::vector<std::string>{"5000", "10000", "10000"}));
  // One bar for the lookup and one for the inserts, each finished on its own line.
  auto bars = Lines(printed.err);
  ASSERT_EQ(bars.size(), 2u) << printed.err;
  for (const auto& bar : bars) EXPECT_EQ(bar.rfind("25000 / 25000 [", 0), 0u) << bar;
}

TEST_F(WritePathTest, TheReportCountsRowsPerTableAndKindAndKeepsTheWarningsWhileTheWritePathPrintsNothing) {
  GraphUpdatesBulk stored;
  stored.UpsertAssets({Asset{"host", "a"}, Asset{"host", "b"}});
  stored.UpsertRelation(Link("uses", kA, kB));
  ApplyOK("importer", stored);

  GraphUpdatesBulk bulk;
  bulk.UpsertAsset(Asset{"ip", "10.0.0.1"});
  bulk.UpsertRelations({Link("resolves", kA, kC), Link("uses", kA, {"host", "gone"})});
  bulk.RemoveRelation(Link("uses", kA, kB));
  // No observer: nothing is printed, the report says it all.
  auto report = Capture(printed, [&] { return UpdateGraph(*store, "importer", bulk); });
  ASSERT_TRUE(report) << report.error().Message();
  EXPECT_EQ(printed.out, "");
  EXPECT_EQ(printed.err, "");
  EXPECT_EQ(report->Assets.Inserted, 1);
  EXPECT_EQ(report->Relations.Inserted, 1);
  EXPECT_EQ(report->Relations.Removed, 1);
  EXPECT_EQ(report->Assets.Removed, 1) << "b, which nothing refers to any more, is swept";
  EXPECT_EQ(report->Warnings, (std::vector<std::string>{"ID of asset {host gone} (to) has not been found in cache"}));
  EXPECT_EQ(report->WarningCount, 1);
  const auto& took = report->Durations;
  EXPECT_TRUE(took.Resolve && took.Assets && took.Relations && took.Removals);
  EXPECT_EQ(StoredAssets(), (std::vector<std::string>{"{host a}", "{ip 10.0.0.1}"}));
}

TEST_F(WritePathTest, ABulkWhoseAssetsAllExistInsertsNoAsset) {
  GraphUpdatesBulk bulk;
  bulk.UpsertAssets({Asset{"host", "a"}, Asset{"host", "b"}, Asset{"ip", "10.0.0.1"}});
  ApplyOK("importer", bulk);
  auto ids = database.Column("SELECT CONCAT(id, type, value) FROM assets ORDER BY id");

  ApplyOK("other", bulk);
  EXPECT_EQ(WithoutDurations(printed.out), Summary(0, 0, 0, 0));
  EXPECT_EQ(database.Column("SELECT CONCAT(id, type, value) FROM assets ORDER BY id"), ids);
  auto bars = Lines(printed.err);
  ASSERT_EQ(bars.size(), 2u) << printed.err;
  EXPECT_EQ(bars[0].rfind("3 / 3 [", 0), 0u) << bars[0];
  EXPECT_EQ(bars[1].rfind("0 / 0 [", 0), 0u) << "the asset bar has a total of 0: " << bars[1];
}

TEST_F(WritePathTest, ARelationBetweenStoredAssetsOutsideTheBulkUsesTheirStoredIds) {
  GraphUpdatesBulk assets;
  assets.UpsertAssets({Asset{"host", "a"}, Asset{"host", "b"}, Asset{"ip", "10.0.0.1"}});
  ApplyOK("importer", assets);

  GraphUpdatesBulk relations;
  relations.UpsertRelations({Link("resolves", kA, kC), Link("resolves", kB, kC)});
  ApplyOK("importer", relations);
  EXPECT_EQ(WithoutDurations(printed.out), Summary(0, 2, 0, 0));
  EXPECT_EQ(StoredRelations(), (std::vector<std::string>{"importer: resolves {host a} -> {ip 10.0.0.1}",
                                                          "importer: resolves {host b} -> {ip 10.0.0.1}"}));
  EXPECT_EQ(Count("assets"), 3);
}

TEST_F(WritePathTest, ARelationWithAMissingEndIsDroppedWithAWarning) {
  struct Case {
    const char* name;
    Relation relation;
    std::string warning;
  };
  const Case cases[] = {
      {"from and to missing: only the from end is reported", Link("uses", {"host", "nowhere"}, {"host", "gone"}),
       "[WARNING] ID of asset {host nowhere} (from) has not been found in cache\n"},
      {"from missing, to stored", Link("uses", {"host", "nowhere"}, kA),
       "[WARNING] ID of asset {host nowhere} (from) has not been found in cache\n"},
      {"from stored, to missing", Link("uses", kA, {"host", "gone"}),
       "[WARNING] ID of asset {host gone} (to) has not been found in cache\n"},
  };
  GraphUpdatesBulk stored;
  stored.UpsertAssets({Asset{"host", "a"}, Asset{"host", "b"}});
  ApplyOK("importer", stored);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    database.Exec("DELETE FROM relations");
    GraphUpdatesBulk bulk;
    bulk.UpsertRelation(c.relation);
    ApplyOK("importer", bulk);
    EXPECT_EQ(WithoutDurations(printed.out), "Start resolving assets\nStart upserting assets\n"
                                             "0 assets inserted in <t>s\nStart upserting relations\n" +
                                                 c.warning +
                                                 "0 relations inserted in <t>s\n"
                                                 "0 assets removed and 0 relations removed in <t>s\n");
    EXPECT_EQ(Count("relations"), 0);
    // The skipped relation does not advance its bar.
    auto bars = Lines(printed.err);
    ASSERT_FALSE(bars.empty());
    EXPECT_EQ(bars.back().rfind("0 / 1 [", 0), 0u) << bars.back();
  }

  // A relation with a missing end does not stop the others of its bulk.
  GraphUpdatesBulk mixed;
  mixed.UpsertRelations({Link("uses", kA, {"host", "gone"}), Link("uses", kA, kB)});
  ApplyOK("importer", mixed);
  EXPECT_EQ(StoredRelations(), (std::vector<std::string>{"importer: uses {host a} -> {host b}"}));
}

TEST_F(WritePathTest, TheSameRelationSentTwiceIsStoredOnceAndRemoved) {
  GraphUpdatesBulk bulk;
  bulk.UpsertAssets({Asset{"host", "a"}, Asset{"host", "b"}});
  bulk.UpsertRelation(Link("uses", kA, kB));
  ApplyOK("importer", bulk);
  ApplyOK("importer", bulk);
  EXPECT_EQ(WithoutDurations(printed.out), Summary(0, 0, 0, 0));
  EXPECT_EQ(StoredRelations(), (std::vector<std::string>{"importer: uses {host a} -> {host b}"}));

  GraphUpdatesBulk removal;
  removal.RemoveRelation(Link("uses", kA, kB));
  ApplyOK("importer", removal);
  // The row goes, and with it the two assets that nothing refers to any more.
  EXPECT_EQ(WithoutDurations(printed.out), Summary(0, 0, 2, 1));
  EXPECT_EQ(Count("relations"), 0);
  EXPECT_EQ(Count("assets"), 0);
  auto bars = Lines(printed.err);
  ASSERT_EQ(bars.size(), 2u) << printed.err;
  EXPECT_EQ(bars[1].rfind("1 / 1 [", 0), 0u) << bars[1];
}

TEST_F(WritePathTest, ARemovalDeletesOnlyTheRemovingSourcesRows) {
  GraphUpdatesBulk bulk;
  bulk.UpsertAssets({Asset{"host", "a"}, Asset{"host", "b"}});
  bulk.UpsertRelation(Link("uses", kA, kB));
  ApplyOK("alpha", bulk);
  ApplyOK("beta", bulk);

  GraphUpdatesBulk removal;
  removal.RemoveRelation(Link("uses", kA, kB));
  ApplyOK("alpha", removal);
  EXPECT_EQ(WithoutDurations(printed.out), Summary(0, 0, 0, 1));
  EXPECT_EQ(StoredRelations(), (std::vector<std::string>{"beta: uses {host a} -> {host b}"}));
  EXPECT_EQ(Count("assets"), 2);

  // Same ends and source but another type: nothing matches, and that is no error.
  GraphUpdatesBulk otherType;
  otherType.RemoveRelation(Link("owns", kA, kB));
  ApplyOK("beta", otherType);
  EXPECT_EQ(WithoutDurations(printed.out), Summary(0, 0, 0, 0));
  EXPECT_EQ(Count("relations"), 1);
}

// Every asset the updater stores comes with its source's claim: only the ends of removed rows can
// be left alone, and only they are visited.
TEST_F(WritePathTest, TheOrphanSweepRunsOnlyWithRemovalsAndVisitsTheEndsOfTheRemovedRows) {
  // Beta stores an asset that no relation refers to (without the claim the updater adds).
  GraphUpdatesBulk betaBulk;
  betaBulk.UpsertAsset(Asset{"host", "orphan"});
  ApplyOK("beta", betaBulk);

  // Alpha's bulk has no removal: no sweep, the orphan stays.
  GraphUpdatesBulk alphaBulk;
  alphaBulk.UpsertAssets({Asset{"host", "a"}, Asset{"host", "b"}});
  alphaBulk.UpsertRelation(Link("uses", kA, kB));
  ApplyOK("alpha", alphaBulk);
  EXPECT_EQ(WithoutDurations(printed.out), Summary(2, 1, 0, 0));
  EXPECT_EQ(StoredAssets(), (std::vector<std::string>{"{host a}", "{host b}", "{host orphan}"}));

  // A removal that matches nothing leaves a and b their relation.
  GraphUpdatesBulk nothing;
  nothing.RemoveRelation(Link("uses", kB, kA));
  ApplyOK("alpha", nothing);
  EXPECT_EQ(WithoutDurations(printed.out), Summary(0, 0, 0, 0));
  EXPECT_EQ(StoredAssets(), (std::vector<std::string>{"{host a}", "{host b}", "{host orphan}"}));

  // Removing it leaves both ends alone: they go; beta's asset is no end of it.
  GraphUpdatesBulk alphaRemoval;
  alphaRemoval.RemoveRelation(Link("uses", kA, kB));
  ApplyOK("alpha", alphaRemoval);
  EXPECT_EQ(WithoutDurations(printed.out), Summary(0, 0, 2, 1));
  EXPECT_EQ(StoredAssets(), (std::vector<std::string>{"{host orphan}"}));
}

TEST_F(WritePathTest, ADuplicateKeyOnARelationIsSkippedWithoutCountingIt) {
  // Relations have no unique key by default; on a table that has one, the second copy is skipped.
  ASSERT_TRUE(database.Exec("ALTER TABLE relations ADD UNIQUE unique_relation (from_id, to_id, type, source)"));
  GraphUpdatesBulk bulk;
  bulk.UpsertAssets({Asset{"host", "a"}, Asset{"host", "b"}});
  bulk.UpsertRelation(Link("uses", kA, kB));
  ApplyOK("importer", bulk);

  bulk.UpsertRelation(Link("uses", kB, kA));
  ApplyOK("importer", bulk);
  EXPECT_EQ(WithoutDurations(printed.out), Summary(0, 1, 0, 0));
  EXPECT_EQ(StoredRelations(), (std::vector<std::string>{"importer: uses {host a} -> {host b}",
                                                          "importer: uses {host b} -> {host a}"}));
  auto bars = Lines(printed.err);
  ASSERT_FALSE(bars.empty());
  EXPECT_EQ(bars.back().rfind("2 / 2 [", 0), 0u) << "the skipped duplicate advances the bar: " << bars.back();
}

TEST_F(WritePathTest, AFailureInTheThirdAssetChunkKeepsTheFirstTwo) {
  // A key over the column's 255 characters is refused under the server's strict SQL mode. The
  // bulk lists its rows in an order of its own; the chunk size is chosen from where the long key
  // lists, to put it in the third chunk: 2 * chunkRows <= position < 3 * chunkRows.
  ASSERT_EQ(database.Scalar("SELECT @@sql_mode LIKE '%STRICT_TRANS_TABLES%'"), "1");
  // Added first, the long key rarely lists among the first few; a few names are tried for it.
  GraphUpdatesBulk bulk;
  Asset tooLong;
  std::vector<Asset> listing;
  size_t position = 0;
  for (int attempt = 0; position < 4; ++attempt) {
    ASSERT_LT(attempt, 20) << "the long key always listed among the first four";
    bulk.Clear();
    tooLong = Asset{"host", std::string(256, 'x') + std::to_string(attempt)};
    bulk.UpsertAsset(tooLong);
    for (int i = 0; i < 25000; ++i) bulk.UpsertAsset(Asset{"host", Sprintf("h%05d", i)});
    listing = bulk.GetAssetUpserts();
    position = static_cast<size_t>(std::find(listing.begin(), listing.end(), tooLong) - listing.begin());
  }
  const size_t chunkRows = position / 3 + 1;

  auto status = Apply("importer", bulk, chunkRows);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(KeptCounts(), RowCounts()) << "the counts of the chunks rolled back are rolled back too";
  EXPECT_EQ(status.error().Message(), "Unable to upsert assets: Unable to insert asset {host " + tooLong.Key +
                                          "}: Error 1406: Data too long for column 'value' at row 1");
  EXPECT_EQ(status.error().Code(), 1406);
  EXPECT_EQ(printed.out, "Start resolving assets\nStart upserting assets\n");

  // The two committed chunks are exactly the first assets listed; the third was rolled back.
  std::vector<std::string> expected;
  for (size_t i = 0; i < 2 * chunkRows; ++i) expected.push_back("{" + listing[i].Type + " " + listing[i].Key + "}");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(StoredAssets(), expected);
  auto bars = Lines(printed.err);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[1].rfind(Sprintf("%zu / 25001 [", position), 0), 0u) << "the failed step's bar is finished";

  // Sending the rest again completes the work: stored assets are found, not inserted twice. In
  // one chunk, as the rest always was: chunks side by side on keys that a rolled-back chunk left
  // in the index can wait on each other until the server's lock-wait limit.
  GraphUpdatesBulk retry;
  for (const auto& asset : listing) {
    if (!(asset == tooLong)) retry.UpsertAsset(asset);
  }
  auto retried = Apply("importer", retry, 25000);
  ASSERT_TRUE(retried.has_value()) << retried.error().Message();
  EXPECT_EQ(WithoutDurations(printed.out), Summary(static_cast<int64_t>(25000 - 2 * chunkRows), 0, 0, 0));
  EXPECT_EQ(Count("assets"), 25000);
  EXPECT_EQ(KeptCounts(), (std::vector<std::string>{"asset host 25000"}));
}

// The counts of each type follow every kind of change, in the transactions that make it.
TEST_F(WritePathTest, TheCountsPerTypeFollowInsertsRemovalsAndRowsSentAgain) {
  GraphUpdatesBulk alpha;
  alpha.UpsertAssets({Asset{"host", "a"}, Asset{"host", "b"}, Asset{"ip", "10.0.0.1"}});
  alpha.UpsertRelations({Link("uses", kA, kB), Link("resolves", kA, kC), Link("resolves", kB, kC)});
  ApplyOK("alpha", alpha);
  EXPECT_EQ(KeptCounts(), (std::vector<std::string>{"asset host 2", "asset ip 1", "relation resolves 2",
                                                    "relation uses 1"}));
  // The same rows again from alpha change nothing; from beta they are rows of their own.
  ApplyOK("alpha", alpha);
  ApplyOK("beta", alpha);
  EXPECT_EQ(KeptCounts(), (std::vector<std::string>{"asset host 2", "asset ip 1", "relation resolves 4",
                                                    "relation uses 2"}));
  EXPECT_EQ(KeptCounts(), RowCounts());
  // Types apart only by trailing spaces are one type.
  GraphUpdatesBulk spaced;
  spaced.UpsertAsset(Asset{"host ", "d"});
  spaced.UpsertRelation(Link("uses ", {"host ", "d"}, kA));
  ApplyOK("alpha", spaced);
  EXPECT_EQ(KeptCounts(), (std::vector<std::string>{"asset host 3", "asset ip 1", "relation resolves 4",
                                                    "relation uses 3"}));
  // Removals of several types, one never stored; the ends left alone go (d), the others stay.
  GraphUpdatesBulk removal;
  removal.RemoveRelations({Link("uses", kA, kB), Link("resolves", kA, kC), Link("resolves", kB, kA),
                           Link("uses ", {"host ", "d"}, kA)});
  ApplyOK("alpha", removal);
  EXPECT_EQ(KeptCounts(), (std::vector<std::string>{"asset host 2", "asset ip 1", "relation resolves 3",
                                                    "relation uses 1"}));
  EXPECT_EQ(KeptCounts(), RowCounts());
  ApplyOK("beta", removal);
  GraphUpdatesBulk last;
  last.RemoveRelation(Link("resolves", kB, kC));
  ApplyOK("alpha", last);
  EXPECT_EQ(KeptCounts(), RowCounts());
  EXPECT_EQ(KeptCounts(), (std::vector<std::string>{"asset host 1", "asset ip 1", "relation resolves 1"}));
  EXPECT_EQ(StoredAssets(), (std::vector<std::string>{"{host b}", "{ip 10.0.0.1}"}));
}

TEST_F(WritePathTest, AFailedRelationInsertRollsBackItsChunkButKeepsTheAssets) {
  struct Case {
    const char* name;
    std::string source;
    std::string type;
    std::string column;
  };
  const Case cases[] = {
      {"relation type over 64 characters", "importer", std::string(65, 't'), "type"},
      {"source name over 64 characters", std::string(65, 's'), "uses", "source"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    database.Exec("DELETE FROM relations");
    database.Exec("DELETE FROM assets");
    GraphUpdatesBulk bulk;
    bulk.UpsertAssets({Asset{"host", "a"}, Asset{"host", "b"}});
    // Only the first relation of the chunk that fails: the good one may come before it and must
    // go with the rolled-back chunk.
    bulk.UpsertRelation(Link("fine", kB, kA));
    bulk.UpsertRelation(Link(c.type, kA, kB));
    auto status = Apply(c.source, bulk);
    ASSERT_FALSE(status.has_value());
    auto ids = database.Column("SELECT id FROM assets ORDER BY value");
    ASSERT_EQ(ids.size(), 2u) << "the asset chunk stays committed";
    EXPECT_EQ(status.error().Message(), "Unable to upsert relations: Unable to insert relation {" + c.type +
                                            " {host a} {host b}} (" + ids[0] + " -> " + ids[1] +
                                            "): Error 1406: Data too long for column '" + c.column +
                                            "' at row 1");
    EXPECT_EQ(Count("relations"), 0);
  }
}

TEST_F(WritePathTest, AFailedOrphanSweepRollsBackTheRemovals) {
  GraphUpdatesBulk bulk;
  bulk.UpsertAssets({Asset{"host", "a"}, Asset{"host", "b"}});
  bulk.UpsertRelation(Link("uses", kA, kB));
  ApplyOK("importer", bulk);
  ASSERT_TRUE(database.Exec(
      "CREATE TRIGGER refuse_delete BEFORE DELETE ON assets FOR EACH ROW "
      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'assets are kept'"));

  GraphUpdatesBulk removal;
  removal.RemoveRelation(Link("uses", kA, kB));
  auto status = Apply("importer", removal);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().Message(), "Unable to remove relations: Unable to delete assets: Error 1644: assets are kept");
  EXPECT_EQ(StoredRelations(), (std::vector<std::string>{"importer: uses {host a} -> {host b}"}))
      << "the relation deleted before the failed sweep was rolled back";
  EXPECT_EQ(Count("assets"), 2);
}

TEST_F(WritePathTest, AnUnreachableServerFailsTheLookup) {
  auto unreachable = store::NewMariaDB("nobody", "secret-not-shown", "127.0.0.1:1", database.name(), false);
  ASSERT_TRUE(unreachable.has_value());
  GraphUpdatesBulk bulk;
  bulk.UpsertAsset(Asset{"host", "a"});
  auto status = Capture(printed, [&] { return UpdateGraph(**unreachable, "importer", bulk, {.Observer = &printer}); });
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().Message().rfind("Unable to resolve assets: Unable to begin transaction: ", 0), 0u)
      << status.error().Message();
  EXPECT_EQ(status.error().Message().find("secret-not-shown"), std::string::npos);
  EXPECT_EQ(printed.out, "Start resolving assets\n");
}

// Batching: statements of many rows must give exactly what one statement per row gave.

std::vector<Asset> Hosts(int count, const char* prefix = "h") {
  std::vector<Asset> hosts;
  for (int i = 0; i < count; ++i) hosts.push_back(Asset{"host", Sprintf("%s%05d", prefix, i)});
  return hosts;
}

TEST_F(WritePathTest, StoredRowsScatteredOverSeveralBatchesAreFoundOrSkipped) {
  // Every third asset and every third relation is stored beforehand, so each statement batch
  // mixes stored rows with new ones and every boundary falls among them.
  ASSERT_TRUE(database.Exec("ALTER TABLE relations ADD UNIQUE unique_relation (from_id, to_id, type, source)"));
  const std::vector<Asset> hosts = Hosts(2500);
  GraphUpdatesBulk first;
  for (size_t i = 0; i < hosts.size(); i += 3) {
    first.UpsertAsset(hosts[i]);
    first.UpsertRelation(Link("uses", kA, KeyOf(hosts[i])));
  }
  first.UpsertAsset(Asset{"host", "a"});
  ApplyOK("importer", first);
  auto storedIds = database.Column("SELECT CONCAT(id, ' ', value) FROM assets ORDER BY id");

  GraphUpdatesBulk all;
  all.UpsertAssets(hosts);
  for (const auto& host : hosts) all.UpsertRelation(Link("uses", kA, KeyOf(host)));
  ApplyOK("importer", all);

  EXPECT_EQ(WithoutDurations(printed.out), Summary(1666, 1666, 0, 0));
  EXPECT_EQ(Count("assets"), 2501);
  EXPECT_EQ(database.Column("SELECT CONCAT(id, ' ', value) FROM assets WHERE id <= " +
                            storedIds.back().substr(0, storedIds.back().find(' ')) + " ORDER BY id"),
            storedIds)
      << "stored assets keep their ids";
  std::vector<std::string> expected;
  for (const auto& host : hosts) expected.push_back("importer: uses {host a} -> {host " + host.Key + "}");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(StoredRelations(), expected);
  auto bars = Lines(printed.err);
  ASSERT_EQ(bars.size(), 3u) << printed.err;
  EXPECT_EQ(bars[0].rfind("2501 / 2501 [", 0), 0u) << bars[0];
  EXPECT_EQ(bars[1].rfind("1666 / 1666 [", 0), 0u) << bars[1];
  EXPECT_EQ(bars[2].rfind("2500 / 2500 [", 0), 0u) << "skipped duplicates advance the bar: " << bars[2];
}

TEST_F(WritePathTest, KeysThatDifferOnlyByCaseOrTrailingSpacesMatchAsTheTableCompares) {
  // Binary collations: case counts, trailing spaces do not.
  GraphUpdatesBulk stored;
  stored.UpsertAssets({Asset{"host", "a"}, Asset{"host", "b"}});
  ApplyOK("importer", stored);
  const std::string idA = database.Scalar("SELECT id FROM assets WHERE value = 'a'");

  struct Case {
    const char* name;
    std::vector<Asset> assets;
    std::vector<Relation> relations;
    std::string summary;
    std::vector<std::string> assetsAfter;
  };
  const Case cases[] = {
      {"another case is another asset", {Asset{"host", "A"}}, {Link("uses", {"host", "A"}, kB)}, Summary(1, 1, 0, 0),
       {"{host A}", "{host a}", "{host b}"}},
      {"a trailing space finds the stored asset", {Asset{"host", "a "}}, {Link("uses", {"host", "a "}, kB)},
       Summary(0, 1, 0, 0), {"{host a}", "{host b}"}},
      {"a trailing space on the type too", {}, {Link("uses", {"host  ", "a  "}, kB)}, Summary(0, 1, 0, 0),
       {"{host a}", "{host b}"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    database.Exec("DELETE FROM relations");
    database.Exec("DELETE FROM assets WHERE value NOT IN ('a', 'b')");
    GraphUpdatesBulk bulk;
    bulk.UpsertAssets(c.assets);
    bulk.UpsertRelations(c.relations);
    ApplyOK("importer", bulk);
    EXPECT_EQ(WithoutDurations(printed.out), c.summary);
    EXPECT_EQ(StoredAssets(), c.assetsAfter);
    EXPECT_EQ(database.Scalar("SELECT id FROM assets WHERE value = 'a'"), idA);
    EXPECT_EQ(Count("relations"), 1);
  }

  // Two new keys that the table holds for one: the second refused as a duplicate, as a row
  // sent alone would be.
  GraphUpdatesBulk clash;
  clash.UpsertAssets({Asset{"host", "c"}, Asset{"host", "c "}});
  auto listing = clash.GetAssetUpserts();
  auto status = Apply("importer", clash);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().Code(), 1062);
  EXPECT_EQ(status.error().Message(), "Unable to upsert assets: Unable to insert asset {host " + listing[1].Key +
                                          "}: Error 1062: Duplicate entry 'host-" + listing[1].Key +
                                          "' for key 'unique_asset_idx'");
  EXPECT_EQ(Count("assets"), 2) << "the chunk holding the first of them was rolled back";
}

TEST_F(WritePathTest, ABadRelationInTheMiddleOfABatchRollsBackOnlyItsChunkAndIsNamed) {
  // 12,000 relations in several chunks; the bad one must list in the second, inside a batch.
  const std::vector<Asset> hosts = Hosts(12000);
  GraphUpdatesBulk assets;
  assets.UpsertAssets(hosts);
  assets.UpsertAsset(Asset{"host", "a"});
  ApplyOK("importer", assets);

  // The chunk size puts the bad relation in the middle of the first batch of the second chunk.
  GraphUpdatesBulk bulk;
  Relation bad;
  std::vector<Relation> listing;
  size_t position = 0;
  for (size_t attempt = 0;; ++attempt) {
    ASSERT_LT(attempt, 20u) << "no bad relation listed after the first 1,000";
    bulk.Clear();
    bad = Link(std::string(65, 't'), kA, KeyOf(hosts[attempt]));
    bulk.UpsertRelation(bad);
    for (size_t i = 0; i < hosts.size(); ++i) {
      if (i != attempt) bulk.UpsertRelation(Link("uses", kA, KeyOf(hosts[i])));
    }
    listing = bulk.GetRelationUpserts();
    position = static_cast<size_t>(std::find(listing.begin(), listing.end(), bad) - listing.begin());
    if (position > 1000) break;
  }
  const size_t chunkRows = position - 500;

  auto status = Apply("importer", bulk, chunkRows);
  ASSERT_FALSE(status.has_value());
  const std::string fromID = database.Scalar("SELECT id FROM assets WHERE value = 'a'");
  const std::string toID = database.Scalar("SELECT id FROM assets WHERE value = '" + bad.To.Key + "'");
  EXPECT_EQ(status.error().Message(), "Unable to upsert relations: Unable to insert relation {" + bad.Type +
                                          " {host a} {host " + bad.To.Key + "}} (" + fromID + " -> " + toID +
                                          "): Error 1406: Data too long for column 'type' at row 1");
  EXPECT_EQ(status.error().Code(), 1406);

  // The first chunk stays, exactly; nothing of the second.
  std::vector<std::string> expected;
  for (size_t i = 0; i < chunkRows; ++i) {
    expected.push_back("importer: uses {host a} -> {host " + listing[i].To.Key + "}");
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(StoredRelations(), expected);
  auto bars = Lines(printed.err);
  ASSERT_FALSE(bars.empty());
  EXPECT_EQ(bars.back().rfind(Sprintf("%zu / 12000 [", position), 0), 0u) << bars.back();
}

TEST_F(WritePathTest, AFailedChunkAlsoRollsBackTheLaterChunksThatRanBesideIt) {
  // Four chunks; the refused key lists in the second, so the third and fourth, applied at the
  // same time, must not stay either.
  // The chunk size puts it there: chunkRows <= position < 2 * chunkRows, and four chunks or more.
  const std::vector<Asset> hosts = Hosts(35000);
  GraphUpdatesBulk bulk;
  Asset tooLong;
  std::vector<Asset> listing;
  size_t position = 0;
  size_t chunkRows = 0;
  for (int attempt = 0;; ++attempt) {
    ASSERT_LT(attempt, 20) << "no long key listed in the first two thirds";
    bulk.Clear();
    tooLong = Asset{"host", std::string(256, 'x') + std::to_string(attempt)};
    bulk.UpsertAsset(tooLong);
    bulk.UpsertAssets(hosts);
    listing = bulk.GetAssetUpserts();
    position = static_cast<size_t>(std::find(listing.begin(), listing.end(), tooLong) - listing.begin());
    chunkRows = position / 2 + 1;
    if (position >= 2 && 3 * chunkRows < listing.size()) break;
  }
  auto status = Apply("importer", bulk, chunkRows);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().Message(), "Unable to upsert assets: Unable to insert asset {host " + tooLong.Key +
                                          "}: Error 1406: Data too long for column 'value' at row 1");
  std::vector<std::string> expected;
  for (size_t i = 0; i < chunkRows; ++i) expected.push_back("{host " + listing[i].Key + "}");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(StoredAssets(), expected);
  auto bars = Lines(printed.err);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[1].rfind(Sprintf("%zu / 35001 [", position), 0), 0u)
      << "the progress of the chunks rolled back is taken back: " << bars[1];
}

TEST_F(WritePathTest, RemovalsOverSeveralBatchesSweepTheEndsLeftAloneAndKeepWhatOthersReferTo) {
  // Alpha links a to 1,500 hosts, beta links c to the first 100 of them; an orphan sits in the
  // table from before, stored without any relation, which no removal reaches.
  const std::vector<Asset> hosts = Hosts(1500);
  GraphUpdatesBulk alpha;
  for (const auto& host : hosts) alpha.UpsertRelation(Link("uses", kA, KeyOf(host)));
  alpha.UpsertAssets(hosts);
  alpha.UpsertAsset(Asset{"host", "a"});
  ApplyOK("alpha", alpha);
  GraphUpdatesBulk beta;
  beta.UpsertAsset(Asset{"host", "c"});
  for (size_t i = 0; i < 100; ++i) beta.UpsertRelation(Link("uses", {"host", "c"}, KeyOf(hosts[i])));
  ApplyOK("beta", beta);
  ASSERT_TRUE(database.Exec("INSERT INTO assets (type, value) VALUES ('host', 'orphan')"));

  // Alpha removes all its relations but one, plus one it never sent.
  GraphUpdatesBulk removal;
  for (size_t i = 0; i + 1 < hosts.size(); ++i) removal.RemoveRelation(Link("uses", kA, KeyOf(hosts[i])));
  removal.RemoveRelation(Link("uses", kA, {"host", "never-sent"}));
  ApplyOK("alpha", removal);

  // Hosts 100 to 1,498 go; a keeps its last relation, the first 100 hosts are beta's.
  EXPECT_EQ(WithoutDurations(printed.out), Summary(0, 0, 1399, 1499));
  std::vector<std::string> expectedAssets{"{host a}", "{host c}", "{host orphan}",
                                          "{host " + hosts.back().Key + "}"};
  for (size_t i = 0; i < 100; ++i) expectedAssets.push_back("{host " + hosts[i].Key + "}");
  std::sort(expectedAssets.begin(), expectedAssets.end());
  EXPECT_EQ(StoredAssets(), expectedAssets);
  EXPECT_EQ(Count("relations"), 101);
  EXPECT_EQ(StoredRelations("r.source = 'alpha'"),
            (std::vector<std::string>{"alpha: uses {host a} -> {host " + hosts.back().Key + "}"}));
  auto bars = Lines(printed.err);
  ASSERT_FALSE(bars.empty());
  EXPECT_EQ(bars.back().rfind("1500 / 1500 [", 0), 0u) << bars.back();
}

// Every transaction of the write path on a connection whose auto-increment step is 2, as
// replication setups have it: ids of consecutive rows are not consecutive numbers.
class SteppedIds final : public model::GraphWriter {
 public:
  explicit SteppedIds(store::MariaDB& store) : store_(store) {}
  Result<std::unique_ptr<model::GraphWriteTransaction>> BeginWrite(const Context&) override {
    auto tx = store_.Connections().Begin(Context::Background());
    if (!tx) return Fail(tx.error());
    auto set = tx->Exec(Context::Background(), "SET SESSION auto_increment_increment = 2");
    if (!set) return Fail(set.error());
    return store::NewWriteTransaction(std::move(*tx));
  }

 private:
  store::MariaDB& store_;
};

TEST_F(WritePathTest, IdsAreReadBackRightWhenTheAutoIncrementStepIsTwo) {
  const std::vector<Asset> hosts = Hosts(2500);
  GraphUpdatesBulk bulk;
  bulk.UpsertAssets(hosts);
  bulk.UpsertAsset(Asset{"host", "a"});
  for (size_t i = 0; i < hosts.size(); ++i) {
    bulk.UpsertRelation(Link("uses", kA, KeyOf(hosts[i])));
    bulk.UpsertRelation(Link("next", KeyOf(hosts[i]), KeyOf(hosts[(i + 1) % hosts.size()])));
  }
  SteppedIds writer(*store);
  auto status = Capture(printed, [&] { return UpdateGraph(writer, "importer", bulk, {.Observer = &printer}); });
  ASSERT_TRUE(status.has_value()) << status.error().Message();
  EXPECT_EQ(WithoutDurations(printed.out), Summary(2501, 5000, 0, 0));

  // The step is in force: the ids do not follow each other.
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM assets a JOIN assets b ON b.id = a.id + 1"), "0");
  std::vector<std::string> expected;
  for (size_t i = 0; i < hosts.size(); ++i) {
    expected.push_back("importer: next {host " + hosts[i].Key + "} -> {host " + hosts[(i + 1) % hosts.size()].Key + "}");
    expected.push_back("importer: uses {host a} -> {host " + hosts[i].Key + "}");
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(StoredRelations(), expected) << "every relation joins the ends it was sent with";
}

}  // namespace
}  // namespace lorvex::ingest
