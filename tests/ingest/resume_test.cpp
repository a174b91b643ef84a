// An acknowledged bulk survives the database going away: a MariaDB of the test's own is killed
// by its pid in the middle of a bulk and started again, and every row is there exactly once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "app/update_printer.h"
#include "ingest/graph_updater.h"
#include "ingest/update_queue.h"
#include "ingest/write_path.h"
#include "own_mariadb.h"
#include "store/mariadb.h"
#include "store_fixture.h"

namespace lorvex::ingest {
namespace {

using lorvex::testing::RunProcess;

// Exercises a bulk that is interrupted and then resumed, in two ways. The first test kills a real
// server under a running updater, starts it again and relies on the updater to wait and carry on
// by itself. The others call the graph update directly through a writer that loses the answer to
// one chosen commit, then call it again with the same progress object, which carries the state
// from the failed call to the next. Both ways end by comparing row counts, kept counts and
// contents with those of a bulk applied once.
model::SourceSubGraphUpdates Item(model::GraphUpdatesBulk bulk, std::vector<std::string> types) {
  model::SchemaGraph schema;
  for (const auto& type : types) schema.AddAsset(type);
  return model::SourceSubGraphUpdates{std::move(bulk), std::move(schema), "crm"};
}

TEST(ResumedBulkTest, DatabaseKilledDuringABulkAppliesItExactlyOnce) {
  lorvex::testing::OwnMariaDB server("lorvex_resume");
  ASSERT_TRUE(server.Start());
  auto store = store::NewMariaDB(server.Name(), server.Password(), server.Host(), server.Name(), false);
  ASSERT_TRUE(store) << store.error().Message();
  ASSERT_TRUE((*store)->InitializeSchema());

  // 50,000 assets in a ring of relations: several insert chunks in each stage.
  constexpr int kAssets = 50000;
  model::GraphUpdatesBulk bulk;
  for (int i = 0; i < kAssets; ++i) {
    bulk.UpsertAsset(model::Asset{"device", "d" + std::to_string(i)});
    // The modulo closes the ring: d0 uses d1, and so on up to d49999, which uses d0. There are
    // thus exactly as many relations as devices, and each one's target can be worked out from its
    // start.
    model::Relation uses{"uses", model::AssetKey{"device", "d" + std::to_string(i)},
                         model::AssetKey{"device", "d" + std::to_string((i + 1) % kAssets)}};
    bulk.UpsertRelations({uses});
  }
  UpdateQueue queue;
  app::UpdatePrinter printer;
  GraphUpdater updater(**store, **store, nullptr, nullptr, &printer);
  ::testing::internal::CaptureStdout();
  auto done = updater.Listen(queue);
  ASSERT_TRUE(queue.Put(Item(std::move(bulk), {"device"})));

  // Killed once part of the bulk is committed.
  bool started = false;
  // Polls for at least 30 seconds in all, 3000 times 10ms. At 10000 of the 50000 assets some
  // chunks are committed and, as the commits go on, the kill falls inside the bulk.
  for (int i = 0; i < 3000 && !started; ++i) {
    std::string count = server.Scalar("SELECT COUNT(*) FROM assets");
    // The count is empty when the query gives no answer, and converting an empty string to a
    // number would throw, so that is tested first.
    started = !count.empty() && std::stoll(count) >= 10000;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(started);
  server.Kill();
  // No answer shows as an empty string, which confirms that the server is gone before it is
  // started again.
  std::string atKill = server.Scalar("SELECT 1");
  EXPECT_EQ(atKill, "") << "the server still answers";
  ASSERT_TRUE(server.Start());

  // A second bulk behind the first: once it is applied, so is the first.
  model::GraphUpdatesBulk marker;
  marker.UpsertAsset(model::Asset{"marker", "m"});
  ASSERT_TRUE(queue.Put(Item(std::move(marker), {"device", "marker"})));
  bool applied = false;
  // Allows at least two minutes, 1200 times 100ms, because the updater pauses between its attempts
  // and still has the rest of the first bulk to write.
  for (int i = 0; i < 1200 && !applied; ++i) {
    applied = server.Scalar("SELECT COUNT(*) FROM assets WHERE type = 'marker'") == "1";
    if (!applied) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The updater has to end before the captured output is taken, or its last lines could be
  // missing. The check on the marker waits until after that, so that a failure can show the
  // output.
  queue.Close();
  done.wait();
  std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(applied) << printed;

  // The two extra assets are the marker and the one asset that stands for the source, so 50002 in
  // all.
  EXPECT_EQ(server.Scalar("SELECT COUNT(*) FROM assets"), std::to_string(kAssets + 2));
  // The counts kept went with the transactions the server lost or committed.
  EXPECT_EQ(server.Scalar("SELECT GROUP_CONCAT(owner, ' ', type, ' ', total ORDER BY owner, type) FROM type_counts "
                          "WHERE total <> 0"),
            "asset device " + std::to_string(kAssets) + ",asset marker 1,asset source 1,relation observed " +
                std::to_string(kAssets + 1) + ",relation uses " + std::to_string(kAssets));
  EXPECT_EQ(server.Scalar("SELECT COUNT(*) FROM relations WHERE type = 'uses'"), std::to_string(kAssets));
  EXPECT_EQ(server.Scalar("SELECT COUNT(*) FROM relations WHERE type = 'observed'"), std::to_string(kAssets + 1));
  // Looks for the same relation stored twice by one source, which is what repeating a chunk that
  // was already committed would leave behind.
  EXPECT_EQ(server.Scalar("SELECT COUNT(*) FROM (SELECT from_id, to_id, type, source FROM relations "
                          "GROUP BY from_id, to_id, type, source HAVING COUNT(*) > 1) AS twice"),
            "0");
  // Each ring relation joins the devices it names.
  EXPECT_EQ(server.Scalar("SELECT COUNT(*) FROM relations r JOIN assets a ON a.id = r.from_id JOIN assets b "
                          "ON b.id = r.to_id WHERE r.type = 'uses' AND CAST(SUBSTRING(b.value, 2) AS UNSIGNED) = "
                          "(CAST(SUBSTRING(a.value, 2) AS UNSIGNED) + 1) % " +
                          std::to_string(kAssets)),
            std::to_string(kAssets));
  // What the updater said while the database was away, for the test log.
  std::istringstream lines(printed);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("[ERROR]") || line.starts_with("Waiting") || line.starts_with("The database")) {
      std::cerr << line << "\n";
    }
  }
  // These messages prove that the outage hit the bulk and that it was resumed. Without them the
  // counts above would also hold for a bulk that finished before the kill.
  EXPECT_NE(printed.find("[ERROR] Unable to write data in graph DB: "), std::string::npos) << printed;
  EXPECT_NE(printed.find("Waiting 1s for the database"), std::string::npos) << printed;
  EXPECT_NE(printed.find("The database answers again: resuming the bulk of source crm\n"), std::string::npos)
      << printed;
}

// The store's transactions, except that one commit, the `failAt`-th, loses its answer: it is
// carried out first (`committed`) or not at all, and fails as a lost connection does.
class LosingCommits : public model::GraphWriter {
 public:
  LosingCommits(model::GraphWriter& inner, int failAt, bool committed)
      : inner_(inner), failAt_(failAt), committed_(committed) {}

  // Wraps each transaction that begins. A failure to begin is passed on and does not count as a
  // commit.
  Result<std::unique_ptr<model::GraphWriteTransaction>> BeginWrite(const Context& context) override {
    auto tx = inner_.BeginWrite(context);
    if (!tx) return Fail(tx.error());
    return std::unique_ptr<model::GraphWriteTransaction>(new Transaction(*this, std::move(*tx)));
  }

 private:
  class Transaction : public model::GraphWriteTransaction {
   public:
    // Keeps a reference to the writer, where the commits are counted, so the writer has to outlive
    // its transactions. The inner transaction is owned here.
    Transaction(LosingCommits& owner, std::unique_ptr<model::GraphWriteTransaction> inner)
        : owner_(owner), inner_(std::move(inner)) {}
    Result<std::vector<std::optional<int64_t>>> LookupAssets(std::span<const model::AssetKey> keys) override {
      return inner_->LookupAssets(keys);
    }
    Status InsertAssets(std::span<const model::Asset> assets) override { return inner_->InsertAssets(assets); }
    Result<std::vector<std::optional<model::StoredRelation>>> LookupRelations(
        const std::string& source, std::span<const model::RelationIDs> rows) override {
      return inner_->LookupRelations(source, rows);
    }
    Result<int64_t> InsertRelations(const std::string& source, std::span<const model::RelationIDs> rows,
                                    model::SeenTime seen) override {
      return inner_->InsertRelations(source, rows, seen);
    }
    Status TouchRelations(std::span<const int64_t> ids, model::SeenTime seen) override {
      return inner_->TouchRelations(ids, seen);
    }
    Status UpdateRelationProperties(std::span<const model::RelationPropertiesUpdate> rows,
                                    model::SeenTime seen) override {
      return inner_->UpdateRelationProperties(rows, seen);
    }
    Status InsertPropertyValues(std::span<const model::PropertyValueRow> rows) override {
      return inner_->InsertPropertyValues(rows);
    }
    Status InsertPropertyNames(const std::string& source,
                               std::span<const model::PropertyNameRow> rows) override {
      return inner_->InsertPropertyNames(source, rows);
    }
    Status DeletePropertyValues(std::span<const int64_t> ids) override {
      return inner_->DeletePropertyValues(ids);
    }
    Result<std::vector<int64_t>> SharedAssets(std::span<const int64_t> ids) override {
      return inner_->SharedAssets(ids);
    }
    Status RecomputeCurrentClaims(std::span<const int64_t> ids) override {
      return inner_->RecomputeCurrentClaims(ids);
    }
    Result<int64_t> DeleteRelations(const std::string& source, std::span<const model::RelationIDs> rows) override {
      return inner_->DeleteRelations(source, rows);
    }
    Result<int64_t> DeleteOrphanAssets(std::span<const int64_t> candidates) override {
      return inner_->DeleteOrphanAssets(candidates);
    }
    int64_t LastRelationId() const override { return inner_->LastRelationId(); }
    Result<bool> RelationStored(int64_t id) override { return inner_->RelationStored(id); }
    Status Commit() override {
      // The count belongs to the writer and runs on across transactions and calls. With failAt 3
      // the third commit fails, the resumed call starts at 4, and the number is never met again,
      // so one failure is all a writer produces.
      if (++owner_.commits_ != owner_.failAt_) return inner_->Commit();
      if (owner_.committed_) {
        // A real failure of the inner commit is returned as it is, so that it is not mistaken for
        // the simulated one.
        if (auto done = inner_->Commit(); !done) return done;
      } else {
        (void)inner_->Rollback();
      }
      // The same answer in both cases, as the caller of a lost commit cannot tell from the error
      // whether the rows were stored. 2013 is the client's code for a connection lost during a
      // query, and the test below expects it to be reported as Unavailable.
      return Fail("Error 2013: Lost connection to server during query", 2013);
    }
    Status Rollback() override { return inner_->Rollback(); }

   private:
    LosingCommits& owner_;
    std::unique_ptr<model::GraphWriteTransaction> inner_;
  };

  model::GraphWriter& inner_;
  int failAt_;
  bool committed_;
  // Atomic, so the numbering holds whichever thread commits.
  std::atomic<int> commits_{0};
};

class LostCommitTest : public StoreTest {};

TEST_F(LostCommitTest, AChunkWhoseCommitAnswerWasLostIsLookedUpNotRepeated) {
  // 25,000 assets and as many relations: three chunks in each stage. Commits, in order: the
  // lookups (1), the asset chunks (2 to 4), the relation chunks (5 to 7).
  constexpr int kAssets = 25000;
  model::GraphUpdatesBulk bulk;
  for (int i = 0; i < kAssets; ++i) {
    bulk.UpsertAsset(model::Asset{"device", "d" + std::to_string(i)});
    bulk.UpsertRelations({model::Relation{"uses", model::AssetKey{"device", "d" + std::to_string(i)},
                                          model::AssetKey{"device", "d" + std::to_string((i + 1) % kAssets)}}});
  }
  struct Case {
    int failAt;
    bool committed;
  };
  // Commit 3 is the second of the three asset chunks and 6 the second of the three relation
  // chunks, so each has work done before it and work left after it. Each is tried with the rows
  // stored and with the rows rolled back. Commit 1 comes before the first insert.
  for (auto c : {Case{3, true}, Case{3, false}, Case{6, true}, Case{6, false}, Case{1, true}}) {
    SCOPED_TRACE(::testing::Message() << "commit " << c.failAt << (c.committed ? " done" : " not done"));
    // Each case starts from empty tables, kept counts included, because all of them send the same
    // bulk.
    ASSERT_TRUE(database.Exec("DELETE FROM relations"));
    ASSERT_TRUE(database.Exec("DELETE FROM assets"));
    ASSERT_TRUE(database.Exec("DELETE FROM type_counts"));
    LosingCommits writer(*store, c.failAt, c.committed);
    // New for each case but shared by its two calls. With a new one for the second call, the bulk
    // would start over instead of resuming.
    BulkProgress progress;
    app::UpdatePrinter printer;
    const WriteOptions shown{.Observer = &printer};
    Printed printed;
    auto first = Capture(printed, [&] { return UpdateGraph(writer, Context::Background(), "crm", bulk, progress, shown); });
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().Kind(), ErrorKind::Unavailable) << first.error().Message();
    auto second =
        Capture(printed, [&] { return UpdateGraph(writer, Context::Background(), "crm", bulk, progress, shown); });
    ASSERT_TRUE(second) << second.error().Message();
    // The counts the store keeps must match the rows themselves, also when the lost commit had in
    // fact been carried out.
    EXPECT_EQ(KeptCounts(), RowCounts());
    // Exactly the bulk's own assets: called directly, the update adds no asset for the source and
    // no observed relations, unlike the run through the updater above.
    EXPECT_EQ(Count("assets"), kAssets);
    EXPECT_EQ(Count("relations"), kAssets);
    // As many distinct pairs as relations means that no ring relation is stored twice and none is
    // missing.
    EXPECT_EQ(database.Scalar("SELECT COUNT(DISTINCT from_id, to_id) FROM relations"), std::to_string(kAssets));
    // The counts printed are those of the whole bulk, not of the part done after the failure.
    EXPECT_NE(printed.out.find(std::to_string(kAssets) + " relations inserted in "), std::string::npos)
        << printed.out;
    // For a failure at commit 6 the asset stage had already ended in the first call, so its line
    // is not looked for in the output of the second.
    if (c.failAt <= 4) {
      EXPECT_NE(printed.out.find(std::to_string(kAssets) + " assets inserted in "), std::string::npos)
          << printed.out;
    }
  }
}

TEST_F(LostCommitTest, AResumedBulkKeepsItsPropertiesAndItsOneTime) {
  // Commits, in order: the lookups (1), the asset chunk (2), the relation chunks (3 to 5).
  constexpr int kRelations = 25000;
  // A star: the hub uses d0 to d24999, and the relation to d17 carries n = 17. Each stored
  // property can therefore be checked against the name of the relation's target.
  model::GraphUpdatesBulk bulk;
  bulk.UpsertAsset(model::Asset{"device", "hub"});
  for (int i = 0; i < kRelations; ++i) {
    model::Relation uses{"uses", model::AssetKey{"device", "hub"},
                         model::AssetKey{"device", "d" + std::to_string(i)}};
    bulk.UpsertAsset(model::Asset{"device", "d" + std::to_string(i)});
    bulk.UpsertRelation(uses);
    bulk.SetRelationProperties(uses, {{"n", int64_t{i}}});
  }
  struct Case {
    int failAt;
    bool committed;
  };
  for (auto c : {Case{4, true}, Case{4, false}}) {
    SCOPED_TRACE(::testing::Message() << "commit " << c.failAt << (c.committed ? " done" : " not done"));
    ASSERT_TRUE(database.Exec("DELETE FROM relations"));
    ASSERT_TRUE(database.Exec("DELETE FROM assets"));
    ASSERT_TRUE(database.Exec("DELETE FROM type_counts"));
    LosingCommits writer(*store, c.failAt, c.committed);
    // Carries the state of the failed call into the second one, including the time that both parts
    // of the bulk have to share.
    BulkProgress progress;
    Printed printed;
    auto first =
        Capture(printed, [&] { return UpdateGraph(writer, Context::Background(), "crm", bulk, progress); });
    ASSERT_FALSE(first);
    auto second =
        Capture(printed, [&] { return UpdateGraph(writer, Context::Background(), "crm", bulk, progress); });
    ASSERT_TRUE(second) << second.error().Message();
    EXPECT_EQ(KeptCounts(), RowCounts());
    // The result of the second call counts the whole bulk, including the relations that were
    // already stored when the first call failed.
    EXPECT_EQ(second->Relations.Inserted, kRelations);
    EXPECT_EQ(Count("relations"), kRelations);
    // One property row for each relation: fewer would mean that a resumed chunk lost its values,
    // more that it wrote them twice.
    EXPECT_EQ(Count("property_values"), kRelations);
    // Each row's own value, once.
    EXPECT_EQ(
        database.Scalar("SELECT COUNT(*) FROM property_values pv JOIN relations r ON r.id = pv.relation_id "
                        "JOIN assets b ON b.id = r.to_id WHERE CONCAT('d', pv.integer_value) = b.value AND "
                        "r.properties = CONCAT('{\"n\":', pv.integer_value, '}')"),
        std::to_string(kRelations));
    // The parts applied before and after the failure have the bulk's one time.
    EXPECT_EQ(database.Scalar("SELECT COUNT(DISTINCT first_seen) + COUNT(DISTINCT last_seen) FROM relations"),
              "2");
  }
}

}  // namespace
}  // namespace lorvex::ingest
