// The lines and progress bars a running service shows for each bulk: the graph updater's and the
// write path's steps, stage lines and warnings on standard output, one progress bar per stage
// attempt on standard error.
#pragma once

#include <memory>

#include "common/progress.h"
#include "ingest/update_observer.h"

namespace lorvex::app {

class UpdatePrinter final : public ingest::UpdateObserver {
 public:
  UpdatePrinter();
  ~UpdatePrinter() override;

  void StageStarted(ingest::WriteStage stage) override;
  void ProgressStarted(ingest::WriteStage stage, int64_t total) override;
  void Progressed(ingest::WriteStage stage, int64_t rows) override;
  void ProgressEnded(ingest::WriteStage stage) override;
  void StageEnded(ingest::WriteStage stage, const ingest::WriteReport& report) override;
  void Warned(std::span<const std::string> warnings) override;
  void WritesStarted(const ingest::BulkSent& rows) override;
  void Noticed(ingest::NoticeLevel level, std::string_view text) override;
  void BulkEnded(const Status& outcome) override;

 private:
  // One stage attempt at a time; Progressed may come from the threads of its chunks meanwhile.
  std::unique_ptr<ProgressBar> bar_;
};

}  // namespace lorvex::app
