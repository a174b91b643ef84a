// The graph write path: one bulk of one source applied through the store's batched statements.
// Lookups, each insert chunk and the removals commit separately; a failure rolls back only the
// transaction in progress.
#pragma once

#include <memory>
#include <string>

#include "common/context.h"
#include "common/error.h"
#include "model/bulk.h"
#include "model/contracts.h"

namespace lorvex::ingest {

// How far UpdateGraph got with one bulk: the stages and insert chunks it committed, the ids it
// learned and its counts. Handed to UpdateGraph again for the same bulk after a failure, it
// takes the bulk up where it failed: nothing committed runs twice, the step that failed runs
// again. A chunk whose commit went out but whose answer was lost is looked up first.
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

// Prints the stage lines and warnings on standard output and a progress bar per stage on
// standard error.
Status UpdateGraph(model::GraphWriter& writer, const std::string& source, const model::GraphUpdatesBulk& bulk);
// The same with every transaction under `context`: once it ends, the statement in progress is
// stopped and nothing more is committed.
Status UpdateGraph(model::GraphWriter& writer, const Context& context, const std::string& source,
                   const model::GraphUpdatesBulk& bulk);
Status UpdateGraph(model::GraphWriter& writer, const Context& context, const std::string& source,
                   const model::GraphUpdatesBulk& bulk, BulkProgress& progress);

}  // namespace lorvex::ingest
