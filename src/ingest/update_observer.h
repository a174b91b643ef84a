// What the graph updater says while it serves the queue: the write path's stages and progress,
// and the updater's own steps and notices. The updater prints nothing; its caller gives it an
// observer that prints, and the bulk log is told through another.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "ingest/write_report.h"
#include "model/bulk.h"

namespace lorvex::ingest {

// The rows a bulk carried, as the importer sent them.
struct BulkSent {
  uint64_t AssetUpserts = 0;
  uint64_t AssetRemovals = 0;
  uint64_t RelationUpserts = 0;
  uint64_t RelationRemovals = 0;
};
BulkSent SentRows(const model::GraphUpdatesBulk& bulk);

enum class NoticeLevel { Info, Warning, Error };

class UpdateObserver : public WriteObserver {
 public:
  // Its schema is stored and its writes begin, with its rows as the write path sees them (the
  // "observed" relations included). Once per bulk, however often it is taken up again.
  virtual void WritesStarted(const BulkSent& rows) { (void)rows; }
  // A step of the updater worth telling: waits, schema updates, failures.
  virtual void Noticed(NoticeLevel level, std::string_view text) { (void)level, (void)text; }
  // The bulk is done with: applied, or failed with the error it ends with.
  virtual void BulkEnded(const Status& outcome) { (void)outcome; }
};

// Tells every observer of the list, in order; null entries are skipped.
class ObserverList final : public UpdateObserver {
 public:
  explicit ObserverList(std::vector<UpdateObserver*> observers);
  void StageStarted(WriteStage stage) override;
  void ProgressStarted(WriteStage stage, int64_t total) override;
  void Progressed(WriteStage stage, int64_t rows) override;
  void ProgressEnded(WriteStage stage) override;
  void StageEnded(WriteStage stage, const WriteReport& report) override;
  void Warned(std::span<const std::string> warnings) override;
  void WritesStarted(const BulkSent& rows) override;
  void Noticed(NoticeLevel level, std::string_view text) override;
  void BulkEnded(const Status& outcome) override;

 private:
  std::vector<UpdateObserver*> observers_;
};

}  // namespace lorvex::ingest
