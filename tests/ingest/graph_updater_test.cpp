// The graph updater fed from the update queue, against the real MariaDB: schema upkeep, the
// "observed" relations, the printed messages, failures it survives and the order of producers.
#include "ingest/graph_updater.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/update_printer.h"
#include "common/context.h"
#include "ingest/update_queue.h"
#include "store_fixture.h"

namespace lorvex::ingest {
namespace {

using namespace std::chrono_literals;
using model::Asset;
using model::AssetKey;
using model::Relation;
using model::RelationType;
using model::SchemaGraph;
using model::SourceSubGraphUpdates;

// Builds a schema from plain lists. A relation type may name asset types on either end, and they
// are passed on in the order from, relation, to.
SchemaGraph Schema(const std::vector<std::string>& assetTypes, const std::vector<RelationType>& relationTypes) {
  SchemaGraph schema;
  for (const auto& type : assetTypes) schema.AddAsset(type);
  for (const auto& type : relationTypes) schema.AddRelation(type.FromType, type.Type, type.ToType);
  return schema;
}

// An item with no updates yet; tests fill in `Updates` afterwards. Passing nullopt makes an item
// that carries no schema at all, which is different from an empty schema.
SourceSubGraphUpdates Item(const std::string& source, std::optional<SchemaGraph> schema) {
  SourceSubGraphUpdates item;
  item.Source = source;
  item.Schema = std::move(schema);
  return item;
}

// The text printed before a bulk is written. The figures include what the updater adds itself: the
// source asset and one "observed" relation per upserted or removed asset.
std::string Counts(int assetUpserts, int assetRemovals, int relationUpserts, int relationRemovals) {
  return "Start updating the graph with:\n\t" + std::to_string(assetUpserts) + " assets to upsert\n\t" +
         std::to_string(assetRemovals) + " assets to remove\n\t" + std::to_string(relationUpserts) +
         " relations to upsert\n\t" + std::to_string(relationRemovals) + " relations to remove\n";
}

// The text of a bulk that is written to the end, with `<t>` where WithoutDurations leaves the time
// out. The upsert figures are rows really inserted, so they can be lower than those of Counts.
std::string Written(int assets, int relations, int assetsRemoved, int relationsRemoved) {
  return "Start resolving assets\nStart upserting assets\n" + std::to_string(assets) +
         " assets inserted in <t>s\nStart upserting relations\n" + std::to_string(relations) +
         " relations inserted in <t>s\n" + std::to_string(assetsRemoved) + " assets removed and " +
         std::to_string(relationsRemoved) + " relations removed in <t>s\n";
}

class GraphUpdaterTest : public StoreTest {
 protected:
  // Hands the items to a new updater one after the other, closes the queue and waits until the
  // updater has applied them all.
  void Deliver(std::vector<SourceSubGraphUpdates> items) {
    // Declared outside the captured block, so it is still there for the updater until the wait
    // below is over.
    UpdateQueue queue;
    Capture(printed, [&] {
      // The updater object is a temporary and is gone after this statement; from here on the
      // future is the only handle on its work.
      auto done = GraphUpdater(*store, *store, nullptr, nullptr, &printer).Listen(queue);
      for (auto& item : items) EXPECT_TRUE(queue.Put(std::move(item)));
      // Closing comes after the last Put and before the wait: the updater ends once the queue is
      // closed, so waiting first would run into the limit.
      queue.Close();
      EXPECT_EQ(done.wait_for(120s), std::future_status::ready) << "the updater did not end";
      return 0;
    });
  }

  // A failed read is recorded as a test failure and gives an empty schema, so the comparison that
  // follows can still run instead of reading an absent value.
  SchemaGraph StoredSchema(const std::string& source) {
    auto schema = store->LoadSchema(Context::Background(), source);
    EXPECT_TRUE(schema.has_value()) << schema.error().Message();
    return schema ? std::move(*schema) : SchemaGraph();
  }

  // What the service prints for the bulks.
  app::UpdatePrinter printer;
  // What the last Deliver printed. A test that delivers several times must check it after each
  // one.
  Printed printed;
};

const RelationType kHostUsesHost{"host", "uses", "host"};

TEST_F(GraphUpdaterTest, AppliesABulkWithItsObservedRelationsAndPrintsTheCounts) {
  auto item = Item("importer", Schema({"host"}, {kHostUsesHost, {"host", "owns", "host"}}));
  item.Updates.UpsertAssets({Asset{"host", "a"}, Asset{"host", "b"}});
  // Removes an asset that was never stored: it shows up in the counts to remove but must not turn
  // into a failure or a removal.
  item.Updates.RemoveAsset(Asset{"host", "gone"});
  item.Updates.UpsertRelations({Relation{"uses", {"host", "a"}, {"host", "b"}},
                                Relation{"uses", {"host", "b"}, {"host", "a"}},
                                Relation{"owns", {"host", "a"}, {"host", "b"}}});
  std::vector<SourceSubGraphUpdates> items;
  items.push_back(std::move(item));
  Deliver(std::move(items));

  // Three assets are the two hosts and the source. Five relations are the three given and an
  // "observed" one for each upserted host. One asset and its "observed" relation are to be
  // removed, but neither exists, so the written figures end in 0 and 0.
  EXPECT_EQ(WithoutDurations(printed.out),
            "The schema needs an update\n" + Counts(3, 1, 5, 1) + Written(3, 5, 0, 0));
  EXPECT_EQ(StoredRelations(), (std::vector<std::string>{
                                   "importer: observed {source importer} -> {host a}",
                                   "importer: observed {source importer} -> {host b}",
                                   "importer: owns {host a} -> {host b}",
                                   "importer: uses {host a} -> {host b}",
                                   "importer: uses {host b} -> {host a}",
                               }));
  EXPECT_EQ(StoredAssets(), (std::vector<std::string>{"{host a}", "{host b}", "{source importer}"}));
  // The updater adds the "source" type and its "observed" relation to the declared schema before
  // storing it.
  EXPECT_TRUE(StoredSchema("importer").Equal(
      Schema({"host", "source"}, {kHostUsesHost, {"host", "owns", "host"}, {"source", "observed", "host"}})));
}

// A first bulk grows the tables from nothing: the planner's figures follow before it is applied.
TEST_F(GraphUpdaterTest, ABulkThatGrewTheTablesRefreshesTheirStatistics) {
  // Turns off the server's own recalculation for this table; otherwise it could refresh the
  // figures by itself and the test would pass without the updater doing anything.
  ASSERT_TRUE(database.Exec("ALTER TABLE assets STATS_AUTO_RECALC = 0"));
  // Fixes the figures at the state before the bulk, so that a high count at the end can only come
  // from a later refresh.
  ASSERT_TRUE(database.Exec("ANALYZE TABLE assets"));
  auto item = Item("importer", Schema({"host"}, {kHostUsesHost}));
  std::vector<Asset> assets;
  for (int i = 0; i < 500; ++i) assets.push_back(Asset{"host", "h" + std::to_string(i)});
  item.Updates.UpsertAssets(assets);
  std::vector<SourceSubGraphUpdates> items;
  items.push_back(std::move(item));
  Deliver(std::move(items));
  // The bulk leaves 501 rows, 500 hosts and the source. The cardinality is an estimate, so the
  // check asks for more than about half of that instead of the exact number.
  EXPECT_GT(std::stoll(database.Scalar(
                "SELECT CARDINALITY FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() AND "
                "TABLE_NAME = 'assets' AND INDEX_NAME = 'PRIMARY'")),
            250);
}

TEST_F(GraphUpdaterTest, TheStoredSchemaIsKeptWhenEqualAndReplacedWhenNot) {
  std::vector<SourceSubGraphUpdates> items;
  items.push_back(Item("importer", Schema({"host", "ip"}, {{"host", "resolves", "ip"}})));
  items.push_back(Item("importer", Schema({"host", "ip"}, {{"host", "resolves", "ip"}})));
  // A smaller schema than the stored one: "ip" is left out, which tells replacing from merging.
  items.push_back(Item("importer", Schema({"host"}, {})));
  // Another source's schema is its own.
  items.push_back(Item("other", Schema({"user"}, {})));
  Deliver(std::move(items));

  // The bulks carry no assets, so each upserts just its source asset. It is inserted for the first
  // bulk of a source and already there for the later ones, hence 1, 0, 0 for importer and 1 for
  // other. The second bulk lacks the schema line because its schema is equal to the stored one.
  EXPECT_EQ(WithoutDurations(printed.out), "The schema needs an update\n" + Counts(1, 0, 0, 0) + Written(1, 0, 0, 0) +
                                               Counts(1, 0, 0, 0) + Written(0, 0, 0, 0) +
                                               "The schema needs an update\n" + Counts(1, 0, 0, 0) +
                                               Written(0, 0, 0, 0) + "The schema needs an update\n" +
                                               Counts(1, 0, 0, 0) + Written(1, 0, 0, 0));
  // Each change adds a row rather than overwriting the old one: four items, one of them unchanged,
  // leave three rows.
  EXPECT_EQ(database.Column("SELECT importer FROM graph_schema ORDER BY id"),
            (std::vector<std::string>{"importer", "importer", "other"}))
      << "an unchanged schema was written again";
  // Replaced, not merged: "ip" and its relation types are gone.
  EXPECT_TRUE(StoredSchema("importer").Equal(Schema({"host", "source"}, {{"source", "observed", "host"}})));
  EXPECT_TRUE(StoredSchema("other").Equal(Schema({"user", "source"}, {{"source", "observed", "user"}})));
}

TEST_F(GraphUpdaterTest, TheSourceEntriesOfTheSchema) {
  struct Case {
    const char* name;
    SchemaGraph posted;
    SchemaGraph stored;
  };
  // With no declared types there is nothing to observe, so only the "source" type is added. When
  // "source" is declared by the importer it is treated like any other type and gets an "observed"
  // relation to itself.
  const Case cases[] = {
      {"an empty schema gets only the source asset type", Schema({}, {}), Schema({"source"}, {})},
      {"a declared source type is observed too", Schema({"source", "host"}, {}),
       Schema({"source", "host"}, {{"source", "observed", "source"}, {"source", "observed", "host"}})},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new name for each case, so that no schema or source asset is stored for it yet. A repeated
    // name would insert 0 assets in the second case.
    std::string source = "importer" + std::to_string(n++);
    std::vector<SourceSubGraphUpdates> items;
    items.push_back(Item(source, c.posted));
    Deliver(std::move(items));
    EXPECT_TRUE(StoredSchema(source).Equal(c.stored));
    // A bulk without assets still upserts the source asset.
    EXPECT_EQ(WithoutDurations(printed.out), "The schema needs an update\n" + Counts(1, 0, 0, 0) + Written(1, 0, 0, 0));
    // Looks for the source asset in the table itself, as the printed count alone does not tell
    // which asset was inserted.
    EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM assets WHERE type = 'source' AND value = '" + source + "'"), "1");
  }
}

TEST_F(GraphUpdaterTest, AnAssetUpsertedAndRemovedInOneBulkIsSweptUnlessStillReferred) {
  auto item = Item("importer", Schema({"host"}, {kHostUsesHost}));
  item.Updates.UpsertAssets({Asset{"host", "a"}, Asset{"host", "x"}, Asset{"host", "y"}});
  item.Updates.RemoveAssets({Asset{"host", "x"}, Asset{"host", "y"}});
  // Makes "y" the end of a relation that is not withdrawn, which is the one difference between it
  // and "x".
  item.Updates.UpsertRelation(Relation{"uses", {"host", "a"}, {"host", "y"}});
  std::vector<SourceSubGraphUpdates> items;
  items.push_back(std::move(item));
  Deliver(std::move(items));

  // Four assets (a, x, y and the source) and four relations (one "uses", three "observed") are all
  // inserted first. Then the two "observed" relations of x and y go. That leaves x without any
  // relation, so it is swept, while y is still held by "uses": 1 asset and 2 relations removed.
  EXPECT_EQ(WithoutDurations(printed.out), "The schema needs an update\n" + Counts(4, 2, 4, 2) + Written(4, 4, 1, 2));
  EXPECT_EQ(StoredAssets(), (std::vector<std::string>{"{host a}", "{host y}", "{source importer}"}));
  EXPECT_EQ(StoredRelations(), (std::vector<std::string>{"importer: observed {source importer} -> {host a}",
                                                          "importer: uses {host a} -> {host y}"}));
}

TEST_F(GraphUpdaterTest, WithdrawingASharedAssetRemovesOnlyTheSourcesClaim) {
  std::vector<SourceSubGraphUpdates> items;
  for (const char* source : {"alpha", "beta"}) {
    auto item = Item(source, Schema({"host"}, {}));
    item.Updates.UpsertAsset(Asset{"host", "shared"});
    items.push_back(std::move(item));
  }
  // Comes last in the queue, so both sources already claim the shared host when alpha withdraws
  // it.
  auto withdrawal = Item("alpha", Schema({"host"}, {}));
  withdrawal.Updates.RemoveAsset(Asset{"host", "shared"});
  items.push_back(std::move(withdrawal));
  Deliver(std::move(items));

  // Removing an asset means taking back the source's "observed" relation to it; beta's claim on
  // the same host is a separate row and stays.
  EXPECT_EQ(StoredRelations(), (std::vector<std::string>{"beta: observed {source beta} -> {host shared}"}));
  // Alpha's source asset no longer refers to anything and is swept; the shared asset stays.
  EXPECT_EQ(StoredAssets(), (std::vector<std::string>{"{host shared}", "{source beta}"}));
}

// The sweep visits only the ends of the rows a bulk removed: after removals by several sources,
// of relations and of claims, still no asset is left without a relation, and the counts kept are
// those of the rows.
TEST_F(GraphUpdaterTest, RemovalsBySeveralSourcesLeaveNoOrphan) {
  std::vector<SourceSubGraphUpdates> items;
  for (const char* source : {"alpha", "beta", "gamma"}) {
    auto item = Item(source, Schema({"host"}, {kHostUsesHost}));
    item.Updates.UpsertAssets({Asset{"host", "shared"}, Asset{"host", std::string("own-") + source}});
    // Every source links the shared host to its own one, so the shared host is an end of rows from
    // three sources and must survive until the last of them is gone.
    item.Updates.UpsertRelation(Relation{"uses", {"host", "shared"}, {"host", std::string("own-") + source}});
    items.push_back(std::move(item));
  }
  // Alpha withdraws its own host and its relation; beta withdraws the shared host (its claim
  // only) and its relation, keeping its own host; gamma removes its relation alone.
  auto alpha = Item("alpha", Schema({"host"}, {kHostUsesHost}));
  // Both the claim and the "uses" relation of this host go in one bulk, which leaves it without
  // any row: it is the one asset that has to be swept.
  alpha.Updates.RemoveAsset(Asset{"host", "own-alpha"});
  alpha.Updates.RemoveRelation(Relation{"uses", {"host", "shared"}, {"host", "own-alpha"}});
  items.push_back(std::move(alpha));
  auto beta = Item("beta", Schema({"host"}, {kHostUsesHost}));
  beta.Updates.RemoveAsset(Asset{"host", "shared"});
  beta.Updates.RemoveRelation(Relation{"uses", {"host", "shared"}, {"host", "own-beta"}});
  items.push_back(std::move(beta));
  auto gamma = Item("gamma", Schema({"host"}, {kHostUsesHost}));
  // The claims of gamma on both hosts stay, so removing its relation leaves no asset free.
  gamma.Updates.RemoveRelation(Relation{"uses", {"host", "shared"}, {"host", "own-gamma"}});
  items.push_back(std::move(gamma));
  Deliver(std::move(items));

  // Only "own-alpha" is missing. The shared host is still claimed by alpha and gamma, and each
  // source still claims at least one host, so the source assets stay too.
  EXPECT_EQ(StoredAssets(), (std::vector<std::string>{"{host own-beta}", "{host own-gamma}", "{host shared}",
                                                      "{source alpha}", "{source beta}", "{source gamma}"}));
  // Asks the database directly for any asset that is an end of no relation, whatever its source,
  // instead of relying on the list above.
  EXPECT_EQ(database.Scalar("SELECT COUNT(*) FROM assets a WHERE NOT EXISTS (SELECT 1 FROM relations r WHERE "
                            "r.from_id = a.id OR r.to_id = a.id)"),
            "0");
  // The counts kept beside the rows have to follow the removals; a sweep that missed or counted a
  // row twice would make the two differ.
  EXPECT_EQ(KeptCounts(), RowCounts());
}

TEST_F(GraphUpdaterTest, FailedItemsArePrintedAndTheUpdaterGoesOn) {
  UpdateQueue queue;
  auto done = std::shared_future<void>();
  std::string out;
  {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // One updater takes all the items in this test, so every later item also shows that the
    // failure before it did not end the run.
    done = GraphUpdater(*store, *store, nullptr, nullptr, &printer).Listen(queue);

    // The stored schema cannot be read: the bulk is not applied.
    ASSERT_TRUE(database.Exec("DROP TABLE graph_schema"));
    auto unreadable = Item("importer", Schema({"host"}, {}));
    unreadable.Updates.UpsertAsset(Asset{"host", "never"});
    // Put returns once the updater has taken the item, not when it is applied, so the table must
    // not be recreated yet.
    EXPECT_TRUE(queue.Put(std::move(unreadable)));
    // An item without a schema is dropped with a message. Once it is taken, the item before it
    // has been dealt with, so the table can come back.
    auto schemaless = Item("importer", std::nullopt);
    schemaless.Updates.UpsertAsset(Asset{"host", "never"});
    EXPECT_TRUE(queue.Put(std::move(schemaless)));
    // Creates the dropped table again, empty. The items after this one fail, or succeed, for
    // reasons of their own.
    ASSERT_TRUE(store->InitializeSchema().has_value());

    // The schema cannot be saved: a source name wider than the importer column.
    std::string wideSource(65, 's');
    auto unsavable = Item(wideSource, Schema({"host"}, {}));
    unsavable.Updates.UpsertAsset(Asset{"host", "never"});
    EXPECT_TRUE(queue.Put(std::move(unsavable)));

    // The store refuses the bulk: a key over the column width. Its chunk, source asset included,
    // is rolled back.
    auto refused = Item("importer", Schema({"host"}, {}));
    refused.Updates.UpsertAsset(Asset{"host", std::string(256, 'k')});
    EXPECT_TRUE(queue.Put(std::move(refused)));

    // Same source as the refused item, and the same schema, which was saved before that item's
    // data was refused. So this one prints no schema line, yet still inserts the source asset that
    // was rolled back.
    auto fine = Item("importer", Schema({"host"}, {}));
    fine.Updates.UpsertAsset(Asset{"host", "kept"});
    EXPECT_TRUE(queue.Put(std::move(fine)));

    queue.Close();
    // The wait comes before the output is read, because the updater prints while it works and text
    // read earlier could be cut short.
    EXPECT_EQ(done.wait_for(60s), std::future_status::ready);
    out = ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
  }

  const std::string missingTable = "Error 1146: Table '" + database.name() + ".graph_schema' doesn't exist";
  // The schema as the updater completes it: the source type observes each declared type.
  const size_t unsavedSchemaBytes = Schema({"host", "source"}, {{"source", "observed", "host"}}).MarshalStoredJSON()->size();
  const std::string unsaved = "Unable to save schema in DB: the schema of source " + std::string(65, 's') +
                              " (" + std::to_string(unsavedSchemaBytes) +
                              " bytes): Error 1406: Data too long for column 'importer' at row 1";
  const std::string refusedKey = "Unable to upsert assets: Unable to insert asset {host " + std::string(256, 'k') +
                                 "}: Error 1406: Data too long for column 'value' at row 1";
  // Each failure is printed with its heading and then once more as the bare error. How far an item
  // gets decides the rest: the unreadable and unsavable schemas stop before the counts, the
  // refused key comes after the two "Start" lines, and only the last item has the full text.
  EXPECT_EQ(WithoutDurations(out),
            "[ERROR] Unable to read schema from DB: " + missingTable + ".\n[WARNING] The graph has not been updated.\n" +
                missingTable + "\n" +
                "[ERROR] No schema came with the updates of source importer.\n"
                "[WARNING] The graph has not been updated.\nNo schema came with the updates of source importer\n" +
                "The schema needs an update\n[ERROR] Unable to write schema in DB: " + unsaved +
                ".\n[WARNING] The graph has not been updated.\n" + unsaved +
                "\n" + "The schema needs an update\n" + Counts(2, 0, 1, 0) +
                "Start resolving assets\nStart upserting assets\n[ERROR] Unable to write data in graph DB: " +
                refusedKey + "\n" + refusedKey + "\n" + Counts(2, 0, 1, 0) + Written(2, 1, 0, 0));
  // No asset called "never" and no over-long key: the failed items left nothing behind.
  EXPECT_EQ(StoredAssets(), (std::vector<std::string>{"{host kept}", "{source importer}"}))
      << "a failed item wrote to the graph";
}

TEST_F(GraphUpdaterTest, TwoProducersAreServedOneAfterTheOther) {
  UpdateQueue queue;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // No printer is given here; this test looks at the order of work, and the captured output is
  // thrown away at the end.
  auto done = GraphUpdater(*store, *store).Listen(queue);

  // Holding a lock on the relations table keeps the first bulk in the updater's hands.
  auto lockHolder = store->Connections().Open(Context::Background());
  // A connection of its own, because a table lock belongs to the session that took it and must be
  // released on the same one.
  ASSERT_TRUE(lockHolder.has_value());
  // Other sessions can neither read nor write the relations table until it is unlocked, so the
  // first bulk cannot store its "observed" relation and stays unfinished.
  ASSERT_TRUE(lockHolder->Exec(Context::Background(), "LOCK TABLES relations WRITE").has_value());

  auto first = Item("first", Schema({"host"}, {}));
  first.Updates.UpsertAsset(Asset{"host", "one"});
  ASSERT_TRUE(queue.Put(std::move(first)));  // taken at once: the updater was idle

  auto second = Item("second", Schema({"host"}, {}));
  second.Updates.UpsertAsset(Asset{"host", "two"});
  // On its own thread, since this Put blocks until the updater is free, while the test thread has
  // to observe the waiting and then release the lock.
  auto secondProducer = std::async(std::launch::async, [&] {
    bool handedOver = queue.Put(std::move(second));
    // Taken only once the first bulk has been applied: its relation is stored by now.
    int64_t firstRows = std::stoll(database.Scalar("SELECT COUNT(*) FROM relations WHERE source = 'first'"));
    return std::make_pair(handedOver, firstRows);
  });
  // Waits a while for something that must not happen: running into the limit is the passing
  // result.
  EXPECT_EQ(secondProducer.wait_for(300ms), std::future_status::timeout)
      << "the second producer was answered while the first bulk was still being applied";
  // Tells a producer really waiting in the queue from one whose thread had not reached Put yet,
  // which would also have timed out above.
  EXPECT_EQ(queue.WaitingProducers(), 1u);

  // Lets the first bulk finish, after which the updater comes back to the queue and takes the
  // second item.
  ASSERT_TRUE(lockHolder->Exec(Context::Background(), "UNLOCK TABLES").has_value());
  ASSERT_EQ(secondProducer.wait_for(60s), std::future_status::ready);
  auto [handedOver, firstRows] = secondProducer.get();
  EXPECT_TRUE(handedOver);
  // The one "observed" relation of the first bulk. A 0 would mean that the second item was taken
  // before the first was stored.
  EXPECT_EQ(firstRows, 1);

  // Closed only after the second producer has handed its item over; the updater then finishes that
  // bulk and ends, so both relations can be checked below.
  queue.Close();
  EXPECT_EQ(done.wait_for(60s), std::future_status::ready);
  ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(StoredRelations(), (std::vector<std::string>{"first: observed {source first} -> {host one}",
                                                          "second: observed {source second} -> {host two}"}));
}

}  // namespace
}  // namespace lorvex::ingest
