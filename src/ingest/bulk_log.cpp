/*
 * Keeps a bounded history of bulks for each source next to running totals, with one mutex over
 * both, and turns the updater's callbacks into entries there. Received hands out the id by which
 * the later calls find the record again. Rejected and Finished add to the totals even when that
 * record is gone. BulkRecorder gathers one bulk's durations and row counts on its own, without the
 * lock, and hands them over in a single call at the end.
 */
#include "ingest/bulk_log.h"

#include <algorithm>

namespace lorvex::ingest {

std::string_view OutcomeName(BulkOutcome outcome) {
  switch (outcome) {
    case BulkOutcome::Waiting:
      return "waiting";
    case BulkOutcome::Applying:
      return "applying";
    case BulkOutcome::Applied:
      return "applied";
    case BulkOutcome::Failed:
      return "failed";
    case BulkOutcome::Rejected:
      return "rejected";
  }
  // Reached only by a value outside the enumerators; without a default case, compilers can warn
  // when a new one is not handled.
  return "unknown";
}

uint64_t BulkLog::Received(const std::string& source, const BulkSent& sent) {
  std::lock_guard lock(mutex_);
  uint64_t id = nextID_++;
  ++figures_.Received;
  auto& kept = bySource_[source];
  BulkRecord record;
  record.ID = id;
  record.ReceivedAt = std::chrono::system_clock::now();
  record.Sent = sent;
  kept.push_back(std::move(record));
  sourceOf_[id] = source;
  // The 21st bulk of a source pushes out its first, whatever that one's outcome. Its id must leave
  // sourceOf_ before pop_front destroys the record holding it.
  while (kept.size() > kKeptPerSource) {
    sourceOf_.erase(kept.front().ID);
    kept.pop_front();
  }
  return id;
}

// The caller must hold mutex_ for as long as it uses the pointer, since a later Received may drop
// the record. Ids start at 1, so 0 finds nothing.
BulkRecord* BulkLog::find(uint64_t id) {
  auto source = sourceOf_.find(id);
  if (source == sourceOf_.end()) return nullptr;
  auto& kept = bySource_[source->second];
  auto found = std::find_if(kept.begin(), kept.end(), [id](const BulkRecord& r) { return r.ID == id; });
  return found == kept.end() ? nullptr : &*found;
}

void BulkLog::Rejected(uint64_t id, const std::string& reason) {
  std::lock_guard lock(mutex_);
  ++figures_.Rejected;
  if (BulkRecord* record = find(id)) {
    record->Outcome = BulkOutcome::Rejected;
    record->Error = reason;
    record->FinishedAt = std::chrono::system_clock::now();
  }
}

void BulkLog::Started(uint64_t id) {
  std::lock_guard lock(mutex_);
  if (BulkRecord* record = find(id)) {
    record->Outcome = BulkOutcome::Applying;
    record->StartedAt = std::chrono::system_clock::now();
  }
}

void BulkLog::Finished(uint64_t id, const Status& outcome, const BulkRows& rows, const BulkStages& stages) {
  std::lock_guard lock(mutex_);
  if (outcome) {
    ++figures_.Applied;
  } else {
    ++figures_.Failed;
  }
  figures_.Rows.AssetsInserted += rows.AssetsInserted;
  figures_.Rows.RelationsInserted += rows.RelationsInserted;
  figures_.Rows.AssetsRemoved += rows.AssetsRemoved;
  figures_.Rows.RelationsRemoved += rows.RelationsRemoved;
  // Replaced whole, so a stage this bulk never reached reads as absent, not as the previous bulk's
  // duration.
  figures_.Last = stages;
  if (BulkRecord* record = find(id)) {
    record->Outcome = outcome ? BulkOutcome::Applied : BulkOutcome::Failed;
    if (!outcome) record->Error = outcome.error().Message();
    record->Rows = rows;
    record->FinishedAt = std::chrono::system_clock::now();
  }
}

std::vector<BulkRecord> BulkLog::Recent(const std::string& source) const {
  std::lock_guard lock(mutex_);
  auto kept = bySource_.find(source);
  if (kept == bySource_.end()) return {};
  return std::vector<BulkRecord>(kept->second.rbegin(), kept->second.rend());
}

BulkLog::Figures BulkLog::Read() const {
  std::lock_guard lock(mutex_);
  return figures_;
}

void BulkRecorder::WritesStarted(const BulkSent&) {
  // Counted from the recorder's creation, so waits for the update lock or the database before the
  // writes are included.
  stages_.Schema = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_);
}

void BulkRecorder::StageEnded(WriteStage stage, const WriteReport& report) {
  switch (stage) {
    case WriteStage::Resolve:
      stages_.Resolve = report.Durations.Resolve;
      break;
    case WriteStage::Assets:
      stages_.Assets = report.Durations.Assets;
      rows_.AssetsInserted = static_cast<uint64_t>(report.Assets.Inserted);
      break;
    case WriteStage::Relations:
      stages_.Relations = report.Durations.Relations;
      rows_.RelationsInserted = static_cast<uint64_t>(report.Relations.Inserted);
      break;
    case WriteStage::Removals:
      stages_.Removals = report.Durations.Removals;
      rows_.AssetsRemoved = static_cast<uint64_t>(report.Assets.Removed);
      rows_.RelationsRemoved = static_cast<uint64_t>(report.Relations.Removed);
      break;
  }
}

void BulkRecorder::BulkEnded(const Status& outcome) {
  // Shares its starting point with Schema, so the total contains that time too.
  stages_.Total = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_);
  log_.Finished(id_, outcome, rows_, stages_);
}

}  // namespace lorvex::ingest
