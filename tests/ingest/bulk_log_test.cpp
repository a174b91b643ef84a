// The bulk log: row counts and stage times recorded from the write report, and what is kept of
// each source's bulks.
#include "ingest/bulk_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lorvex::ingest {
namespace {

using namespace std::chrono_literals;

// The write report as the write path leaves it after each stage.
struct StageStep {
  WriteStage stage;
  // A copy of the whole report as it stood when the stage ended, not just what that stage added.
  WriteReport report;
};
// One report runs through all the stages and is copied into each step, so later steps repeat the
// earlier figures: Assets.Inserted is 12 in the Assets, Relations and Removals steps alike. A
// recorder that summed whole reports would arrive at 36 instead of the 12 expected below.
std::vector<StageStep> StagesOfABulk() {
  WriteReport report;
  std::vector<StageStep> steps;
  report.Durations.Resolve = 4ms;
  steps.push_back({WriteStage::Resolve, report});
  report.Assets.Inserted = 12;
  report.Durations.Assets = 20ms;
  steps.push_back({WriteStage::Assets, report});
  report.Relations.Inserted = 7;
  report.Durations.Relations = 14ms;
  steps.push_back({WriteStage::Relations, report});
  report.Assets.Removed = 2;
  report.Relations.Removed = 9;
  report.Durations.Removals = 15ms;
  steps.push_back({WriteStage::Removals, report});
  return steps;
}

TEST(BulkRecorder, TakesTheRowCountsAndStageTimesFromTheReportAsEachStageEnds) {
  BulkLog log;
  uint64_t id = log.Received("a", BulkSent{3, 0, 0, 0});
  log.Started(id);
  // Setting the start 50 ms in the past gives the schema step a known lower bound without a sleep.
  BulkRecorder recorder(log, id, BulkRecorder::Clock::now() - 50ms);
  recorder.WritesStarted(BulkSent{});
  for (const auto& step : StagesOfABulk()) recorder.StageEnded(step.stage, step.report);
  // An empty status means success, so the bulk counts as applied.
  recorder.BulkEnded({});

  auto figures = log.Read();
  EXPECT_EQ(figures.Applied, 1u);
  EXPECT_EQ(figures.Rows.AssetsInserted, 12u);
  EXPECT_EQ(figures.Rows.RelationsInserted, 7u);
  EXPECT_EQ(figures.Rows.AssetsRemoved, 2u);
  EXPECT_EQ(figures.Rows.RelationsRemoved, 9u);
  ASSERT_TRUE(figures.Last.has_value());
  const BulkStages& stages = *figures.Last;
  ASSERT_TRUE(stages.Schema.has_value());
  EXPECT_GE(*stages.Schema, 50ms) << "the schema step runs from the bulk's start to its writes";
  // Schema and total times come from a running clock, so they are only bounded; the stage times
  // below are copied from the report and can be compared exactly.
  EXPECT_GE(stages.Total, *stages.Schema);
  EXPECT_EQ(stages.Resolve, std::optional(std::chrono::nanoseconds(4ms)));
  EXPECT_EQ(stages.Assets, std::optional(std::chrono::nanoseconds(20ms)));
  EXPECT_EQ(stages.Relations, std::optional(std::chrono::nanoseconds(14ms)));
  EXPECT_EQ(stages.Removals, std::optional(std::chrono::nanoseconds(15ms)));
  auto recent = log.Recent("a");
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].Outcome, BulkOutcome::Applied);
  EXPECT_EQ(recent[0].Rows.RelationsRemoved, 9u);
}

TEST(BulkRecorder, AFailedBulkHasOnlyTheStagesAndRowsItFinished) {
  BulkLog log;
  uint64_t id = log.Received("a", BulkSent{});
  BulkRecorder recorder(log, id);
  recorder.WritesStarted(BulkSent{});
  auto steps = StagesOfABulk();
  // Only the resolve step is delivered. Its copy was taken before any row count was set, so the 12
  // assets of the next step must not show up.
  recorder.StageEnded(steps[0].stage, steps[0].report);
  // The asset stage fails: it never ends.
  recorder.StageStarted(WriteStage::Assets);
  recorder.Warned(std::vector<std::string>{"ID of asset {x y} (from) has not been found in cache"});
  recorder.BulkEnded(Fail("Unable to upsert assets: too long"));

  auto figures = log.Read();
  EXPECT_EQ(figures.Failed, 1u);
  EXPECT_EQ(figures.Rows.AssetsInserted, 0u) << "rows of a stage that did not end";
  ASSERT_TRUE(figures.Last.has_value());
  EXPECT_TRUE(figures.Last->Schema && figures.Last->Resolve);
  EXPECT_FALSE(figures.Last->Assets || figures.Last->Relations || figures.Last->Removals);
  // The kept error is the one the bulk ended with, not the warning given before it.
  EXPECT_EQ(log.Recent("a")[0].Error, "Unable to upsert assets: too long");
}

// Counts what it is told, for the list below.
class Tally final : public UpdateObserver {
 public:
  // Tallies sharing one trace string show the order between observers as well as the calls each
  // receives; the name marks whose entry it is.
  explicit Tally(std::string& trace, char name) : trace_(trace), name_(name) {}
  void StageStarted(WriteStage) override { trace_ += std::string(1, name_) + "s"; }
  void Progressed(WriteStage, int64_t rows) override { trace_ += std::string(1, name_) + std::to_string(rows); }
  void Noticed(NoticeLevel, std::string_view text) override { trace_ += std::string(1, name_) + std::string(text); }
  void BulkEnded(const Status& outcome) override { trace_ += std::string(1, name_) + (outcome ? "+" : "-"); }

 private:
  // Held by reference, so the string must outlive the tally.
  std::string& trace_;
  char name_;
};

TEST(ObserverList, TellsEachObserverInOrderAndSkipsNullEntries) {
  std::string trace;
  Tally a(trace, 'a'), b(trace, 'b');
  // The null entry sits between two real ones, so the list must carry on past it to reach b.
  ObserverList list({&a, nullptr, &b});
  list.StageStarted(WriteStage::Assets);
  list.Progressed(WriteStage::Assets, -3);
  list.Noticed(NoticeLevel::Info, "x");
  list.BulkEnded(Fail("no"));
  // Each event reaches a and then b before the next event starts: "asbs", "a-3b-3", "axbx",
  // "a-b-".
  EXPECT_EQ(trace, "asbsa-3b-3axbxa-b-");
}

TEST(BulkLog, KeepsTheLastTwentyOfEachSourceNewestFirstAndCountsEveryOutcome) {
  BulkLog log;
  std::vector<uint64_t> ids;
  // The loop index is sent as the asset upsert count, so a kept entry can later be matched to its
  // place in ids.
  for (int i = 0; i < 25; ++i) ids.push_back(log.Received("a", BulkSent{static_cast<uint64_t>(i), 0, 0, 0}));
  uint64_t other = log.Received("b", BulkSent{});
  log.Started(ids[24]);
  log.Finished(ids[24], {}, BulkRows{3, 4, 1, 2}, BulkStages{});
  // This one finishes after ids[24] but was received before it; the list read below still puts
  // ids[24] first, so order follows receipt.
  log.Started(ids[23]);
  log.Finished(ids[23], Fail("Unable to upsert assets: too long"), BulkRows{1, 0, 0, 0}, BulkStages{});
  log.Rejected(ids[22], "stopping");
  // Started and left unfinished, so it must still read as applying.
  log.Started(ids[21]);
  // An id no longer kept, and one that never came through the route, count in the totals only.
  log.Finished(ids[0], {}, BulkRows{}, BulkStages{});
  log.Finished(0, {}, BulkRows{}, BulkStages{});

  auto recent = log.Recent("a");
  ASSERT_EQ(recent.size(), BulkLog::kKeptPerSource);
  EXPECT_EQ(recent.front().ID, ids[24]);
  // Of the 25 received from this source, the newest 20 remain: ids[24] down to ids[5].
  EXPECT_EQ(recent.back().ID, ids[5]);
  EXPECT_EQ(recent[0].Outcome, BulkOutcome::Applied);
  EXPECT_EQ(recent[0].Rows.RelationsInserted, 4u);
  EXPECT_TRUE(recent[0].StartedAt && recent[0].FinishedAt);
  EXPECT_EQ(recent[1].Outcome, BulkOutcome::Failed);
  EXPECT_EQ(recent[1].Error, "Unable to upsert assets: too long");
  EXPECT_EQ(recent[2].Outcome, BulkOutcome::Rejected);
  EXPECT_EQ(recent[3].Outcome, BulkOutcome::Applying);
  EXPECT_FALSE(recent[3].FinishedAt.has_value());
  // ids[20] was received and never touched again.
  EXPECT_EQ(recent[4].Outcome, BulkOutcome::Waiting);
  EXPECT_EQ(recent[4].Sent.AssetUpserts, 20u);
  ASSERT_EQ(log.Recent("b").size(), 1u);
  EXPECT_EQ(log.Recent("b")[0].ID, other);
  EXPECT_TRUE(log.Recent("c").empty());

  auto figures = log.Read();
  // 25 from "a" and one from "b"; finishing id 0 adds nothing here.
  EXPECT_EQ(figures.Received, 26u);
  // ids[24], the dropped ids[0] and id 0.
  EXPECT_EQ(figures.Applied, 3u);
  EXPECT_EQ(figures.Failed, 1u);
  EXPECT_EQ(figures.Rejected, 1u);
  // 3 from the applied bulk plus 1 from the failed one: rows written before a failure count too.
  EXPECT_EQ(figures.Rows.AssetsInserted, 4u);
  EXPECT_EQ(figures.Rows.RelationsRemoved, 2u);
  EXPECT_TRUE(figures.Last.has_value());
}

}  // namespace
}  // namespace lorvex::ingest
