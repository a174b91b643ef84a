// The insert chunks of one stage of the write path: each on a transaction of its own, several
// applied side by side, committed in order, so that what a failure leaves committed is exactly
// the chunks before the one that failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/context.h"
#include "common/error.h"
#include "model/contracts.h"

namespace lorvex::ingest {

// Chunks applied at the same time, each on its own connection.
inline constexpr std::size_t kParallelChunks = 4;

// Deadlocks and lock-wait timeouts: the server has already rolled the whole transaction back.
bool EndsTransaction(const Error& error);

// An asset's type and key, viewed in the bulk that holds them: a bulk of millions of rows is
// not copied to be applied.
using KeyView = std::pair<std::string_view, std::string_view>;

// What one chunk did, kept until its turn to commit: its progress (taken back if it is rolled
// back), its warnings, its row count and the ids of the rows it inserted.
struct ChunkOutcome {
  int64_t progressed = 0;
  // The progress of a chunk whose commit is uncertain, to add once it is known to be stored.
  int64_t rows = 0;
  std::vector<std::string> warnings;
  int64_t count = 0;
  std::vector<std::pair<KeyView, int64_t>> ids;
  // The id of one relation row the chunk inserted, 0 for none.
  int64_t marker = 0;
  // Whether the chunk runs with no other beside it. Only then is a refused batch replayed row
  // by row: beside others, the replay could wait on the locks of a later chunk that waits for
  // this one to commit, until the server's lock-wait limit.
  bool alone = false;
  // Set when a refused batch was left for a run alone.
  bool needsRunAlone = false;
  // Where progress goes; set by the pipeline.
  std::function<void(int64_t)> onProgress;

  void Advance(int64_t done) {
    if (onProgress) onProgress(done);
    progressed += done;
  }
  void TakeBack() {
    if (onProgress && progressed != 0) onProgress(-progressed);
    progressed = 0;
  }
};

// Where a stage of chunks stands: the chunks committed, and the outcome of a chunk whose commit
// went out but whose answer was lost with the connection.
struct ChunkPosition {
  std::size_t committed = 0;
  std::optional<ChunkOutcome> uncertain;
};

struct ChunkSteps {
  // Applies chunk `chunk` in `tx`. Warnings, progress and ids go into `outcome`.
  std::function<Status(model::GraphWriteTransaction& tx, std::size_t chunk, ChunkOutcome& outcome)> apply;
  // A chunk has committed.
  std::function<void(ChunkOutcome& outcome)> committed;
  // Whether the chunk of an outcome whose commit answer was lost is stored.
  std::function<Result<bool>(const ChunkOutcome& outcome)> wasCommitted;
  std::function<void(int64_t rows)> progressed;
  // The warnings of each chunk, in chunk order, as its turn comes (a failed chunk's too).
  std::function<void(std::span<const std::string> warnings)> warned;
  // Wraps a failed commit's error; none keeps it as it is.
  const char* commitFailure = nullptr;
};

// Applies the chunks from `position.committed` to `chunks` - 1, up to kParallelChunks at once,
// and commits them in order. A failed chunk is rolled back as soon as it fails, the chunks after
// it once its turn comes. A chunk that the server ended (deadlock, lock wait) while others ran
// beside it, or that left a refused batch for a run alone, is run again alone, the way it would
// have run without them. `position` keeps what was committed for a later call; a chunk left
// uncertain by a lost commit is asked about first and then counted or run again.
Status ApplyChunksInOrder(model::GraphWriter& writer, const Context& context, std::size_t chunks,
                          ChunkPosition& position, const ChunkSteps& steps);

}  // namespace lorvex::ingest
