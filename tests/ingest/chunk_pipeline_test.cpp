// The chunk pipeline on transactions of its own making, no database: commits in chunk order,
// what a failure leaves committed, runs alone, progress taken back, uncertain commits.
#include "ingest/chunk_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace lorvex::ingest {
namespace {

using namespace std::chrono_literals;

// MariaDB's error number for a deadlock. Failing with it is enough to get a chunk that ran beside
// others a second run alone, whereas the 1062 failures below set `needsRunAlone` to get one.
constexpr int kDeadlock = 1213;

// Transactions that only record what became of them. The step that applies a chunk names the
// transaction after it; commits answer as `onCommit` says.
class FakeWriter final : public model::GraphWriter {
 public:
  // Only Commit and Rollback do anything. Every other operation fails, so a pipeline that touched
  // the graph itself instead of leaving that to the apply step would get an error back rather than
  // a made-up success.
  class Transaction final : public model::GraphWriteTransaction {
   public:
    explicit Transaction(FakeWriter& owner) : owner_(owner) {}
    Result<std::vector<std::optional<int64_t>>> LookupAssets(std::span<const model::AssetKey>) override {
      return Fail("not used by the pipeline");
    }
    Status InsertAssets(std::span<const model::Asset>) override { return Fail("not used by the pipeline"); }
    Result<std::vector<std::optional<model::StoredRelation>>> LookupRelations(
        const std::string&, std::span<const model::RelationIDs>) override {
      return Fail("not used by the pipeline");
    }
    Result<int64_t> InsertRelations(const std::string&, std::span<const model::RelationIDs>,
                                    model::SeenTime) override {
      return Fail("not used by the pipeline");
    }
    Status TouchRelations(std::span<const int64_t>, model::SeenTime) override {
      return Fail("not used by the pipeline");
    }
    Status UpdateRelationProperties(std::span<const model::RelationPropertiesUpdate>,
                                    model::SeenTime) override {
      return Fail("not used by the pipeline");
    }
    Status InsertPropertyValues(std::span<const model::PropertyValueRow>) override {
      return Fail("not used by the pipeline");
    }
    Status InsertPropertyNames(const std::string&, std::span<const model::PropertyNameRow>) override {
      return Fail("not used by the pipeline");
    }
    Status DeletePropertyValues(std::span<const int64_t>) override {
      return Fail("not used by the pipeline");
    }
    Result<std::vector<int64_t>> SharedAssets(std::span<const int64_t>) override {
      return Fail("not used by the pipeline");
    }
    Status RecomputeCurrentClaims(std::span<const int64_t>) override {
      return Fail("not used by the pipeline");
    }
    Result<int64_t> DeleteRelations(const std::string&, std::span<const model::RelationIDs>) override {
      return Fail("not used by the pipeline");
    }
    Result<int64_t> DeleteOrphanAssets(std::span<const int64_t>) override { return Fail("not used by the pipeline"); }
    Status Commit() override {
      // The hook decides before the event is recorded, so the log tells what the caller was told.
      // With no hook set, a default Status counts as success.
      Status answer = owner_.onCommit ? owner_.onCommit(chunk) : Status{};
      // A refused commit is logged as "failed commit 1", which does not start with "commit ", so a
      // filter on that prefix picks up the successful commits alone.
      owner_.record((answer ? "commit " : "failed commit ") + std::to_string(chunk));
      return answer;
    }
    Status Rollback() override {
      owner_.record("rollback " + std::to_string(chunk));
      return {};
    }
    // Stays 0 until the apply step sets it, so a transaction ended before its step ran would be
    // logged under chunk 0.
    size_t chunk = 0;

   private:
    // A reference, not a share: the writer has to outlive every transaction it began, since
    // commits and rollbacks are written to its log.
    FakeWriter& owner_;
  };

  Result<std::unique_ptr<model::GraphWriteTransaction>> BeginWrite(const Context&) override {
    // Fails before a transaction exists, so no step runs for it and nothing is logged.
    if (failBegin) return Fail("Error 2002: Can't connect to server", 2002);
    return std::unique_ptr<model::GraphWriteTransaction>(new Transaction(*this));
  }

  void record(std::string event) {
    {
      // The lock ends with this inner block, before the notification, so that a woken WaitFor can
      // take the mutex at once.
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    }
    recorded_.notify_all();
  }
  // Whether `event` happens within `limit`, as a statement waits for another transaction's locks.
  bool WaitFor(const std::string& event, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate searches the whole log before waiting, so an event recorded earlier counts too
    // and no notification can be missed. False means the limit passed without it.
    return recorded_.wait_for(lock, limit,
                              [&] { return std::find(events_.begin(), events_.end(), event) != events_.end(); });
  }
  // Returns a copy made under the lock, so callers can walk it while other chunks go on recording.
  std::vector<std::string> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The events about `chunk`, in order.
  std::vector<std::string> EventsOf(size_t chunk) {
    std::vector<std::string> of;
    for (const auto& event : Events()) {
      // The space before the number keeps chunk 1 from matching an event of chunk 11.
      if (event.ends_with(" " + std::to_string(chunk))) of.push_back(event);
    }
    return of;
  }

  // Called from Commit with no lock of the writer held. Set it while no run is under way, because
  // Commit reads it unguarded.
  std::function<Status(size_t chunk)> onCommit;
  bool failBegin = false;

 private:
  std::mutex mutex_;
  std::condition_variable recorded_;
  std::vector<std::string> events_;
};

// Ten rows per chunk; each applied chunk counts its rows and says how it ran.
class ChunkPipelineTest : public ::testing::Test {
 protected:
  static constexpr int64_t kRows = 10;

  // `outcome` runs the chunk's own part: none by default, a failure or a sleep where a test says.
  ChunkSteps Steps(std::function<Status(size_t chunk, ChunkOutcome& outcome)> outcome = nullptr) {
    // The callbacks capture the fixture and write to its members, so the steps must not be used
    // after the test ends. The hook `outcome` is copied into the apply step and may outlive the
    // call to Steps.
    ChunkSteps steps;
    steps.apply = [this, outcome](model::GraphWriteTransaction& tx, size_t chunk, ChunkOutcome& done) -> Status {
      // The cast holds because FakeWriter hands out no other kind of transaction. Naming the
      // transaction comes first, so that even a chunk that fails below is rolled back under its
      // own number.
      static_cast<FakeWriter::Transaction&>(tx).chunk = chunk;
      {
        // Chunks run beside each other, so the shared counters need the lock. It is released
        // before `outcome` runs, since that may sleep, or call Applied, which takes the same
        // non-recursive mutex and would otherwise block forever.
        std::lock_guard lock(mutex);
        ++applied[chunk];
        if (done.alone) ranAlone.insert(chunk);
      }
      // Half of the rows are reported before the chunk's own part and half after, so a chunk
      // failing in `outcome` has advanced by exactly 5 of its 10. The progress checks tell a
      // partial run from a full one by this.
      done.Advance(kRows / 2);
      if (outcome) RETURN_IF_ERROR(outcome(chunk, done));
      done.Advance(kRows - kRows / 2);
      done.count = kRows;
      // The marker is the chunk number plus one, so chunk 0 carries 1. The two callbacks below
      // subtract one to get the chunk back, which shows that the marker reached them from the
      // right outcome.
      done.marker = static_cast<int64_t>(chunk) + 1;
      return {};
    };
    // Appends without a lock, as do `wasCommitted` and `warned`: the fixture relies on the
    // pipeline calling these one at a time, while apply has to take the mutex.
    steps.committed = [this](ChunkOutcome& done) { committed.push_back(done.marker - 1); };
    steps.wasCommitted = [this](const ChunkOutcome& done) -> Result<bool> {
      asked.push_back(done.marker - 1);
      // The same answer for whichever chunk is asked about; a test sets `stored` before the run
      // that will ask.
      return stored;
    };
    // The amount can be negative: that is how progress of dropped chunks is taken back, and why
    // the tests compare the final sum. The counter is atomic, so it needs no lock.
    steps.progressed = [this](int64_t rows) { progress += rows; };
    steps.warned = [this](std::span<const std::string> texts) {
      for (const auto& text : texts) warnings.push_back(text);
    };
    return steps;
  }

  // For use inside a running step, where other chunks may be changing the map. Asking about a
  // chunk not yet applied adds it with 0.
  int Applied(size_t chunk) {
    std::lock_guard lock(mutex);
    return applied[chunk];
  }

  // Uses the fixture's own position, so a second call in the same test goes on from where the
  // first one stopped. Tests wanting a fresh start reset `position` first.
  Status Run(size_t chunks, const ChunkSteps& steps) {
    return ApplyChunksInOrder(writer, Context::Background(), chunks, position, steps);
  }

  FakeWriter writer;
  ChunkPosition position;
  std::mutex mutex;
  std::map<size_t, int> applied;
  std::set<size_t> ranAlone;
  std::vector<size_t> committed;
  std::vector<size_t> asked;
  std::vector<std::string> warnings;
  std::atomic<int64_t> progress{0};
  // What the database would say about an uncertain commit: true if the chunk is stored.
  bool stored = false;
};

TEST_F(ChunkPipelineTest, ChunksCommitInOrderEvenWhenLaterOnesFinishFirst) {
  // The first chunk is the slowest: the three beside it are done long before it.
  auto steps = Steps([](size_t chunk, ChunkOutcome&) -> Status {
    if (chunk == 0) std::this_thread::sleep_for(50ms);
    return {};
  });
  ASSERT_TRUE(Run(7, steps));
  EXPECT_EQ(committed, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6}));
  std::vector<std::string> commits;
  for (const auto& event : writer.Events()) {
    if (event.starts_with("commit ")) commits.push_back(event);
  }
  EXPECT_EQ(commits, (std::vector<std::string>{"commit 0", "commit 1", "commit 2", "commit 3", "commit 4",
                                               "commit 5", "commit 6"}));
  // The position holds a count, not the last index: after chunks 0 to 6 it is 7.
  EXPECT_EQ(position.committed, 7u);
  EXPECT_EQ(progress, 7 * kRows);
  EXPECT_EQ(ranAlone, (std::set<size_t>{})) << "every chunk had others beside it";
  for (size_t chunk = 0; chunk < 7; ++chunk) EXPECT_EQ(applied[chunk], 1) << chunk;
}

TEST_F(ChunkPipelineTest, ALoneLastChunkRunsAloneAndNoChunkIsNothing) {
  ASSERT_TRUE(Run(1, Steps()));
  EXPECT_EQ(ranAlone, (std::set<size_t>{0}));
  EXPECT_EQ(committed, (std::vector<size_t>{0}));

  // A position of its own leaves the first run's untouched, while the writer is shared: its log
  // still holding just "commit 0" shows that the empty run neither committed nor rolled back.
  ChunkPosition none;
  ASSERT_TRUE(ApplyChunksInOrder(writer, Context::Background(), 0, none, Steps()));
  EXPECT_EQ(none.committed, 0u);
  EXPECT_EQ(writer.Events(), (std::vector<std::string>{"commit 0"})) << "a stage of no chunk did something";
}

TEST_F(ChunkPipelineTest, AFailedChunkKeepsExactlyTheChunksBeforeIt) {
  struct Case {
    const char* name;
    Error failure;
    // Whether the chunk is run again alone before its failure counts.
    bool runAgainAlone;
  };
  const Case cases[] = {
      {"a refused statement", Error("Error 1406: Data too long", 1406), false},
      {"a deadlock beside other chunks", Error("Error 1213: Deadlock found", kDeadlock), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new writer for each case, since its log cannot be cleared and the checks below look at the
    // last event of chunk 2.
    FakeWriter fresh;
    position = {};
    applied.clear();
    ranAlone.clear();
    committed.clear();
    warnings.clear();
    progress = 0;
    auto steps = Steps([&](size_t chunk, ChunkOutcome& done) -> Status {
      if (chunk != 2) return {};
      done.warnings.push_back("warned before failing");
      // Fails on every run, the one alone included, so the deadlock case ends with the same error
      // as the refused statement, only one run later.
      return Fail(c.failure);
    });
    auto status = ApplyChunksInOrder(fresh, Context::Background(), 6, position, steps);
    ASSERT_FALSE(status);
    // The error arrives unchanged, without any text put around it.
    EXPECT_EQ(status.error(), c.failure);
    EXPECT_EQ(committed, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(position.committed, 2u);
    EXPECT_EQ(fresh.EventsOf(2).back(), "rollback 2");
    // A later chunk may not have been started at all; it then has no events and the inner loop
    // passes. What must not appear is a commit, or even an attempt at one.
    for (size_t later = 3; later < 6; ++later) {
      for (const auto& event : fresh.EventsOf(later)) EXPECT_TRUE(event.starts_with("rollback")) << event;
    }
    EXPECT_EQ(applied[2], c.runAgainAlone ? 2 : 1);
    EXPECT_EQ(ranAlone.count(2), c.runAgainAlone ? 1u : 0u);
    // Chunks 0 and 1 give 20 and the failed chunk its first half, 5, so 25 in both cases. In the
    // deadlock case the 5 of the first run must be taken back, or the sum would be 30.
    EXPECT_EQ(progress, 2 * kRows + kRows / 2)
        << "the failed chunk's progress stays, as far as it got; that of the later chunks is taken back";
    EXPECT_EQ(warnings, (std::vector<std::string>{"warned before failing"})) << "once, from the run that counts";
  }
}

TEST_F(ChunkPipelineTest, AChunkThatAsksForARunAloneIsRunAgainAloneAndTheRestGoOn) {
  auto steps = Steps([](size_t chunk, ChunkOutcome& done) -> Status {
    // Fails only beside other chunks. The run alone has `alone` set, passes this branch and
    // succeeds, so the whole stage can succeed.
    if (chunk == 1 && !done.alone) {
      done.needsRunAlone = true;
      return Fail("Error 1062: Duplicate entry", 1062);
    }
    return {};
  });
  ASSERT_TRUE(Run(5, steps));
  EXPECT_EQ(committed, (std::vector<size_t>{0, 1, 2, 3, 4}));
  // One attempt beside others and one alone.
  EXPECT_EQ(applied[1], 2);
  EXPECT_TRUE(ranAlone.count(1));
  // The chunks launched beside the first attempt were dropped and applied again after it.
  EXPECT_EQ(applied[2], 2);
  // Chunk 1 advanced by 5 before failing and chunk 2 was applied twice, yet the total is one full
  // count per chunk: whatever the dropped runs reported has been taken back.
  EXPECT_EQ(progress, 5 * kRows);
}

TEST_F(ChunkPipelineTest, AFailedChunkIsRolledBackAtOnceSoThatNoChunkBesideItWaitsOnItsLocks) {
  // The chunks beside the failed one wait on its locks, as rows of one table do: the one before
  // it, whose turn comes first, and the one after it, which is waited for when the failed one is
  // run again alone.
  for (size_t waiting : {0u, 2u}) {
    SCOPED_TRACE(waiting == 0 ? "the chunk before" : "the chunk after");
    FakeWriter fresh;
    position = {};
    applied.clear();
    committed.clear();
    // Atomic because the step sets it from whichever thread runs the chunk.
    std::atomic<bool> waitedInVain{false};
    auto steps = Steps([&](size_t chunk, ChunkOutcome& done) -> Status {
      if (chunk == 1 && !done.alone) {
        done.needsRunAlone = true;
        return Fail("Error 1062: Duplicate entry", 1062);
      }
      // Only the first application waits; the repeat of a dropped chunk goes straight through. The
      // step raises the count before this hook runs, so 1 means the first time. The limit of 2s
      // turns a rollback that comes too late into a failed check instead of a hang.
      if (chunk == waiting && Applied(chunk) == 1 && !fresh.WaitFor("rollback 1", 2s)) waitedInVain = true;
      return {};
    });
    ASSERT_TRUE(ApplyChunksInOrder(fresh, Context::Background(), 3, position, steps));
    EXPECT_FALSE(waitedInVain) << "a chunk waited on the locks of the failed one until its lock-wait limit";
    EXPECT_EQ(committed, (std::vector<size_t>{0, 1, 2}));
  }
}

TEST_F(ChunkPipelineTest, ADeadlockOfTheFirstChunkRunAloneIsItsFailure) {
  // A stage of one chunk has nothing beside it, so its first run is already the run alone and the
  // deadlock cannot be blamed on a neighbour.
  auto steps = Steps([](size_t, ChunkOutcome&) -> Status { return Fail("Error 1213: Deadlock found", kDeadlock); });
  auto status = Run(1, steps);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Code(), kDeadlock);
  EXPECT_EQ(applied[0], 1) << "a chunk that ran alone is not run again";
}

TEST_F(ChunkPipelineTest, ALostCommitAnswerIsAskedAboutOnTheNextCall) {
  for (bool wentThrough : {true, false}) {
    SCOPED_TRACE(wentThrough ? "the commit went through" : "the commit was lost");
    position = {};
    applied.clear();
    committed.clear();
    asked.clear();
    progress = 0;
    // Makes the commit of chunk 1 fail once per pass: the hook clears it, so when the lost chunk
    // is applied again in the second run its commit is answered normally.
    bool lose = true;
    writer.onCommit = [&](size_t chunk) -> Status {
      if (chunk == 1 && lose) {
        lose = false;
        return Fail("Error 2013: Lost connection to server during query", 2013);
      }
      return {};
    };
    ChunkSteps steps = Steps();
    // The text put around a failed commit; the error's own message takes the place of `%v`, as the
    // expected message below shows.
    steps.commitFailure = "Unable to commit transaction: %v";
    auto first = Run(4, steps);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().Message(), "Unable to commit transaction: Error 2013: Lost connection to server during query");
    EXPECT_EQ(first.error().Kind(), ErrorKind::Unavailable);
    // Only chunk 0 is known to be committed. Chunk 1 is kept in `uncertain`, not counted, so the
    // next call knows which chunk to ask about.
    EXPECT_EQ(position.committed, 1u);
    ASSERT_TRUE(position.uncertain.has_value());
    // 20 rows: chunk 0 and the uncertain chunk 1, which was fully applied. Chunks 2 and 3 add
    // nothing, whether or not they had been started.
    EXPECT_EQ(progress, 2 * kRows) << "the later chunks' progress is taken back";

    // The next attempt counts its own progress, the uncertain chunk's once it is known to be stored.
    stored = wentThrough;
    progress = 0;
    ASSERT_TRUE(Run(4, steps));
    EXPECT_EQ(asked, (std::vector<size_t>{1}));
    // Each chunk is reported once over both calls. Chunk 1 is missing after the first call and is
    // reported in the second, from the asked outcome or from its new run.
    EXPECT_EQ(committed, (std::vector<size_t>{0, 1, 2, 3}));
    EXPECT_EQ(applied[1], wentThrough ? 1 : 2) << "a stored chunk is not applied again";
    // Chunks 1, 2 and 3, ten rows each; chunk 0 belongs to the first attempt. If the commit went
    // through, the ten of chunk 1 count although its step did not run again.
    EXPECT_EQ(progress, 3 * kRows);
    EXPECT_FALSE(position.uncertain.has_value());
  }
}

TEST_F(ChunkPipelineTest, AChunkThatCannotBeginFailsWithTheReason) {
  writer.failBegin = true;
  auto status = Run(3, Steps());
  ASSERT_FALSE(status);
  // The kind comes from the connection error, which tells a caller that the server was out of
  // reach rather than that the data was refused.
  EXPECT_EQ(status.error().Kind(), ErrorKind::Unavailable);
  EXPECT_TRUE(committed.empty());
  EXPECT_EQ(position.committed, 0u);
}

TEST_F(ChunkPipelineTest, WarningsComeInChunkOrder) {
  auto steps = Steps([](size_t chunk, ChunkOutcome& done) -> Status {
    // Later chunks finish first.
    std::this_thread::sleep_for(std::chrono::milliseconds(10 * (4 - static_cast<int>(chunk))));
    // Two warnings per chunk, so that the order inside a chunk is checked as well. The sleeps run
    // from 40ms for chunk 0 down to 10ms for chunk 3, so passing warnings on as chunks finish
    // would give the reverse order.
    done.warnings.push_back("chunk " + std::to_string(chunk) + " a");
    done.warnings.push_back("chunk " + std::to_string(chunk) + " b");
    return {};
  });
  ASSERT_TRUE(Run(4, steps));
  EXPECT_EQ(warnings, (std::vector<std::string>{"chunk 0 a", "chunk 0 b", "chunk 1 a", "chunk 1 b", "chunk 2 a",
                                                "chunk 2 b", "chunk 3 a", "chunk 3 b"}));
}

}  // namespace
}  // namespace lorvex::ingest
