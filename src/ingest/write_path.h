// The graph write path: one bulk of one source applied through the store's batched statements.
// Lookups, each insert chunk and the removals commit separately; a failure rolls back only the
// transaction in progress. It prints nothing: it returns a report and tells an observer.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "common/context.h"
#include "common/error.h"
#include "ingest/write_report.h"
#include "model/bulk.h"
#include "model/contracts.h"

namespace lorvex::ingest {

// How far UpdateGraph got with one bulk: the stages and insert chunks it committed, the ids it
// learned and its report so far. Handed to UpdateGraph again for the same bulk (with the same
// options) after a failure, it takes the bulk up where it failed: nothing committed runs twice,
// the step that failed runs again. A chunk whose commit went out but whose answer was lost is
// looked up first.
class BulkProgress {
 public:
  BulkProgress();
  ~BulkProgress();
  BulkProgress(const BulkProgress&) = delete;
  BulkProgress& operator=(const BulkProgress&) = delete;

  struct State;
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

struct WriteOptions {
  // Told of stages, progress and warnings; none for a silent write.
  WriteObserver* Observer = nullptr;
  // Rows per insert transaction: a failure loses at most this much work.
  std::size_t ChunkRows = 10000;
};

// The report counts the whole bulk, the parts done by earlier calls with the same progress too.
Result<WriteReport> UpdateGraph(model::GraphWriter& writer, const std::string& source,
                                const model::GraphUpdatesBulk& bulk, const WriteOptions& options = {});
// The same with every transaction under `context`: once it ends, the statement in progress is
// stopped and nothing more is committed.
Result<WriteReport> UpdateGraph(model::GraphWriter& writer, const Context& context, const std::string& source,
                                const model::GraphUpdatesBulk& bulk, const WriteOptions& options = {});
Result<WriteReport> UpdateGraph(model::GraphWriter& writer, const Context& context, const std::string& source,
                                const model::GraphUpdatesBulk& bulk, BulkProgress& progress,
                                const WriteOptions& options = {});

}  // namespace lorvex::ingest
