// The bulk log: the write path's lines read for row counts and stage times, and what is kept of
// each source's bulks.
#include "ingest/bulk_log.h"

#include <gtest/gtest.h>

#include <string>

namespace lorvex::ingest {
namespace {

using namespace std::chrono_literals;
using Clock = WritePathReader::Clock;

TEST(WritePathReader, ReadsTheRowCountsAndStagesFromThePrintedLines) {
  Clock::time_point t0{};
  WritePathReader reader(t0);
  struct Step {
    const char* text;
    int atMs;
  } steps[] = {
      {"The schema needs an update\n", 1},
      {"Start updating the graph with:\n\t3 assets to upsert\n\t0 assets to remove\n", 5},
      {"Start resolving assets\n", 6},
      {"Start upserting assets\n", 10},
      {"12 assets inserted in 0.5s\n", 30},
      {"Start upserting relations\n", 31},
      // Split mid-line: only whole lines count, at the time their end arrives.
      {"[WARNING] ID of asset {x y} (from) has not been found in cache\n7 relati", 40},
      {"ons inserted in 0.1s\n", 45},
      {"2 assets removed and 9 relations removed in 0.01s\n", 60},
  };
  for (const auto& step : steps) reader.OnText(step.text, t0 + std::chrono::milliseconds(step.atMs));
  EXPECT_EQ(reader.Rows().AssetsInserted, 12u);
  EXPECT_EQ(reader.Rows().RelationsInserted, 7u);
  EXPECT_EQ(reader.Rows().AssetsRemoved, 2u);
  EXPECT_EQ(reader.Rows().RelationsRemoved, 9u);
  auto stages = reader.Stages(t0 + 70ms);
  EXPECT_EQ(stages.Total, 70ms);
  EXPECT_EQ(stages.Schema, std::optional(std::chrono::nanoseconds(5ms)));
  EXPECT_EQ(stages.Resolve, std::optional(std::chrono::nanoseconds(4ms)));
  EXPECT_EQ(stages.Assets, std::optional(std::chrono::nanoseconds(20ms)));
  EXPECT_EQ(stages.Relations, std::optional(std::chrono::nanoseconds(14ms)));
  EXPECT_EQ(stages.Removals, std::optional(std::chrono::nanoseconds(15ms)));
}

TEST(WritePathReader, AFailedBulkHasOnlyTheStagesItFinished) {
  Clock::time_point t0{};
  WritePathReader reader(t0);
  reader.OnText("Start updating the graph with:\n", t0 + 2ms);
  reader.OnText("Start resolving assets\nStart upserting assets\n", t0 + 3ms);
  reader.OnText("[ERROR] Unable to write data in graph DB: Unable to upsert assets: 1406 assets inserted in\n",
                t0 + 9ms);
  auto stages = reader.Stages(t0 + 10ms);
  EXPECT_TRUE(stages.Schema && stages.Resolve);
  EXPECT_FALSE(stages.Assets || stages.Relations || stages.Removals);
  EXPECT_EQ(reader.Rows().AssetsInserted, 0u) << "a line that does not start with the count is no count";
}

TEST(BulkLog, KeepsTheLastTwentyOfEachSourceNewestFirstAndCountsEveryOutcome) {
  BulkLog log;
  std::vector<uint64_t> ids;
  for (int i = 0; i < 25; ++i) ids.push_back(log.Received("a", BulkSent{static_cast<uint64_t>(i), 0, 0, 0}));
  uint64_t other = log.Received("b", BulkSent{});
  log.Started(ids[24]);
  log.Finished(ids[24], {}, BulkRows{3, 4, 1, 2}, BulkStages{});
  log.Started(ids[23]);
  log.Finished(ids[23], Fail("Unable to upsert assets: too long"), BulkRows{1, 0, 0, 0}, BulkStages{});
  log.Rejected(ids[22], "stopping");
  log.Started(ids[21]);
  // An id no longer kept, and one that never came through the route, count in the totals only.
  log.Finished(ids[0], {}, BulkRows{}, BulkStages{});
  log.Finished(0, {}, BulkRows{}, BulkStages{});

  auto recent = log.Recent("a");
  ASSERT_EQ(recent.size(), BulkLog::kKeptPerSource);
  EXPECT_EQ(recent.front().ID, ids[24]);
  EXPECT_EQ(recent.back().ID, ids[5]);
  EXPECT_EQ(recent[0].Outcome, BulkOutcome::Applied);
  EXPECT_EQ(recent[0].Rows.RelationsInserted, 4u);
  EXPECT_TRUE(recent[0].StartedAt && recent[0].FinishedAt);
  EXPECT_EQ(recent[1].Outcome, BulkOutcome::Failed);
  EXPECT_EQ(recent[1].Error, "Unable to upsert assets: too long");
  EXPECT_EQ(recent[2].Outcome, BulkOutcome::Rejected);
  EXPECT_EQ(recent[3].Outcome, BulkOutcome::Applying);
  EXPECT_FALSE(recent[3].FinishedAt.has_value());
  EXPECT_EQ(recent[4].Outcome, BulkOutcome::Waiting);
  EXPECT_EQ(recent[4].Sent.AssetUpserts, 20u);
  ASSERT_EQ(log.Recent("b").size(), 1u);
  EXPECT_EQ(log.Recent("b")[0].ID, other);
  EXPECT_TRUE(log.Recent("c").empty());

  auto figures = log.Read();
  EXPECT_EQ(figures.Received, 26u);
  EXPECT_EQ(figures.Applied, 3u);
  EXPECT_EQ(figures.Failed, 1u);
  EXPECT_EQ(figures.Rejected, 1u);
  EXPECT_EQ(figures.Rows.AssetsInserted, 4u);
  EXPECT_EQ(figures.Rows.RelationsRemoved, 2u);
  EXPECT_TRUE(figures.Last.has_value());
}

}  // namespace
}  // namespace lorvex::ingest
