// What applying one bulk did, and what the write path says while it does it: the report that
// UpdateGraph returns and the observer it calls. The write path prints nothing itself; the
// layer that owns the output turns these into lines and progress bars.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lorvex::ingest {

enum class WriteStage { Resolve, Assets, Relations, Removals };

// Rows written to one table, by kind.
struct TableRows {
  int64_t Inserted = 0;
  int64_t Removed = 0;
};

// Each present once its stage has ended. Resolve counts from the start of the bulk, listing its
// rows included; each later stage from the end of the one before.
struct StageDurations {
  std::optional<std::chrono::nanoseconds> Resolve, Assets, Relations, Removals;
};

struct WriteReport {
  TableRows Assets;
  TableRows Relations;
  StageDurations Durations;
  // The first kKeptWarnings texts; WarningCount counts them all.
  static constexpr std::size_t kKeptWarnings = 1000;
  std::vector<std::string> Warnings;
  int64_t WarningCount = 0;
};

// Called on the thread that runs UpdateGraph, except Progressed, which chunks applied side by
// side call from their own threads.
class WriteObserver {
 public:
  virtual ~WriteObserver() = default;
  // Once per bulk and stage, when the stage begins; a bulk taken up again after a failure does
  // not begin its stage again.
  virtual void StageStarted(WriteStage stage) { (void)stage; }
  // Each attempt at a stage that has rows to work through: ProgressStarted with their number,
  // Progressed as they are done (negative when the work of a rolled-back chunk is taken back),
  // ProgressEnded once the attempt stops, done or failed.
  virtual void ProgressStarted(WriteStage stage, int64_t total) { (void)stage, (void)total; }
  virtual void Progressed(WriteStage stage, int64_t rows) { (void)stage, (void)rows; }
  virtual void ProgressEnded(WriteStage stage) { (void)stage; }
  // The stage is done; `report` holds the bulk's figures so far, this stage's included.
  virtual void StageEnded(WriteStage stage, const WriteReport& report) { (void)stage, (void)report; }
  // The warnings of one chunk, in the order of its rows, once the chunk's turn has come.
  virtual void Warned(std::span<const std::string> warnings) { (void)warnings; }
};

}  // namespace lorvex::ingest
