// The graph write path: one bulk of one source applied through the store's batched statements.
// Lookups, each insert chunk and the removals commit separately; a failure rolls back only the
// transaction in progress.
#pragma once

#include <string>

#include "common/context.h"
#include "common/error.h"
#include "model/bulk.h"
#include "model/contracts.h"

namespace lorvex::ingest {

// Prints the stage lines and warnings on standard output and a progress bar per stage on
// standard error.
Status UpdateGraph(model::GraphWriter& writer, const std::string& source, const model::GraphUpdatesBulk& bulk);
// The same with every transaction under `context`: once it ends, the statement in progress is
// stopped and nothing more is committed.
Status UpdateGraph(model::GraphWriter& writer, const Context& context, const std::string& source,
                   const model::GraphUpdatesBulk& bulk);

}  // namespace lorvex::ingest
