// What became of the bulks: the last ones of each source, kept in memory for the importers'
// status route, and the running totals for the metrics. The updater tells the log through a
// BulkRecorder, one per bulk.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "ingest/update_observer.h"
#include "model/bulk.h"

namespace lorvex::ingest {

// The rows the write path reported as written, for the stages that ended.
struct BulkRows {
  uint64_t AssetsInserted = 0;
  uint64_t RelationsInserted = 0;
  uint64_t AssetsRemoved = 0;
  uint64_t RelationsRemoved = 0;
};

// The stages of applying one bulk, each present once it has been seen to end.
struct BulkStages {
  std::chrono::nanoseconds Total{0};
  std::optional<std::chrono::nanoseconds> Schema, Resolve, Assets, Relations, Removals;
};

enum class BulkOutcome { Waiting, Applying, Applied, Failed, Rejected };
std::string_view OutcomeName(BulkOutcome outcome);  // "waiting", "applying", "applied", ...

struct BulkRecord {
  uint64_t ID = 0;
  std::chrono::system_clock::time_point ReceivedAt;
  std::optional<std::chrono::system_clock::time_point> StartedAt;
  std::optional<std::chrono::system_clock::time_point> FinishedAt;
  BulkOutcome Outcome = BulkOutcome::Waiting;
  std::string Error;  // why it failed or was refused
  BulkSent Sent;
  BulkRows Rows;
};

class BulkLog {
 public:
  static constexpr std::size_t kKeptPerSource = 20;

  // A bulk accepted by the HTTP route, about to wait for the updater; returns its id.
  uint64_t Received(const std::string& source, const BulkSent& sent);
  // Handed back to its importer without being applied (the service is stopping).
  void Rejected(uint64_t id, const std::string& reason);
  void Started(uint64_t id);
  // `id` 0 (a bulk that did not come through the route) counts in the totals only.
  void Finished(uint64_t id, const Status& outcome, const BulkRows& rows, const BulkStages& stages);

  // The source's kept bulks, newest first.
  std::vector<BulkRecord> Recent(const std::string& source) const;

  struct Figures {
    uint64_t Received = 0, Applied = 0, Failed = 0, Rejected = 0;
    BulkRows Rows;  // totals over every bulk, failed ones included as far as they went
    std::optional<BulkStages> Last;
  };
  Figures Read() const;

 private:
  BulkRecord* find(uint64_t id);

  mutable std::mutex mutex_;
  uint64_t nextID_ = 1;
  std::unordered_map<std::string, std::deque<BulkRecord>> bySource_;  // oldest first
  std::unordered_map<uint64_t, std::string> sourceOf_;                // ids still kept
  Figures figures_;
};

// Records one bulk in the log from what the updater and the write path tell: the time until its
// writes start (the schema step), each stage's duration and rows from the write report as the
// stage ends, and the outcome once the bulk is done with.
class BulkRecorder final : public UpdateObserver {
 public:
  using Clock = std::chrono::steady_clock;
  // `id` 0 (a bulk that did not come through the route) counts in the totals only.
  BulkRecorder(BulkLog& log, uint64_t id, Clock::time_point start = Clock::now())
      : log_(log), id_(id), start_(start) {}
  void WritesStarted(const BulkSent& rows) override;
  void StageEnded(WriteStage stage, const WriteReport& report) override;
  void BulkEnded(const Status& outcome) override;

 private:
  BulkLog& log_;
  uint64_t id_;
  Clock::time_point start_;
  BulkRows rows_;
  BulkStages stages_;
};

}  // namespace lorvex::ingest
