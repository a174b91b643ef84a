#include "ingest/chunk_pipeline.h"

#include <deque>
#include <future>
#include <memory>

namespace lorvex::ingest {

namespace {

constexpr int kErrorLockWaitTimeout = 1205;
constexpr int kErrorDeadlock = 1213;

using WriteTransaction = std::unique_ptr<model::GraphWriteTransaction>;

// A failed rollback leaves the server to drop the transaction with the connection; the step's
// own error is the one worth reporting.
void RollbackQuietly(model::GraphWriteTransaction& tx) { (void)tx.Rollback(); }

bool ConnectionLost(const Error& error) { return error.Kind() == ErrorKind::Unavailable; }

struct Run {
  WriteTransaction tx;
  ChunkOutcome outcome;
  Status status;
};

}  // namespace

bool EndsTransaction(const Error& error) {
  return error.Code() == kErrorDeadlock || error.Code() == kErrorLockWaitTimeout;
}

Status ApplyChunksInOrder(model::GraphWriter& writer, const Context& context, std::size_t chunks,
                          ChunkPosition& position, const ChunkSteps& steps) {
  auto run = [&](std::size_t chunk, bool alone) {
    Run result;
    result.outcome.onProgress = steps.progressed;
    result.outcome.alone = alone;
    auto tx = writer.BeginWrite(context);
    if (!tx) {
      result.status = Fail(tx.error());
      return result;
    }
    result.tx = std::move(*tx);
    result.status = steps.apply(*result.tx, chunk, result.outcome);
    if (!result.status) {
      // A failed chunk never commits. Rolled back at once, it holds no lock that a chunk beside
      // it could wait on (rows of a failed statement leave gap locks behind) while it waits for
      // its turn.
      RollbackQuietly(*result.tx);
      result.tx.reset();
    }
    return result;
  };

  if (position.uncertain) {
    ASSIGN_OR_RETURN(bool stored, steps.wasCommitted(*position.uncertain));
    if (stored) {
      position.uncertain->onProgress = steps.progressed;
      position.uncertain->Advance(position.uncertain->rows);
      steps.committed(*position.uncertain);
      ++position.committed;
    }
    position.uncertain.reset();
  }

  std::deque<std::future<Run>> inFlight;
  std::size_t next = position.committed;
  auto launch = [&] {
    while (next < chunks && inFlight.size() < kParallelChunks) {
      // The last chunk, launched when none runs, has none beside it.
      const bool alone = inFlight.empty() && next + 1 == chunks;
      inFlight.push_back(std::async(std::launch::async, run, next++, alone));
    }
  };
  auto abandonLater = [&] {
    for (auto& later : inFlight) {
      Run dropped = later.get();
      if (dropped.tx) RollbackQuietly(*dropped.tx);
      dropped.outcome.TakeBack();
    }
    inFlight.clear();
  };

  // Every chunk but the first one launched ran beside another, even if that one has committed.
  const std::size_t firstChunk = position.committed;
  launch();
  for (std::size_t chunk = position.committed; chunk < chunks; ++chunk) {
    Run current = inFlight.front().get();
    inFlight.pop_front();
    if (!current.status && (current.outcome.needsRunAlone || (EndsTransaction(current.status.error()) &&
                                                              (!inFlight.empty() || chunk != firstChunk)))) {
      abandonLater();
      current.outcome.TakeBack();
      current = run(chunk, true);
      next = chunk + 1;
    }
    if (!current.outcome.warnings.empty() && steps.warned) steps.warned(current.outcome.warnings);
    if (!current.status) {
      abandonLater();
      return Fail(current.status.error());
    }
    if (auto status = current.tx->Commit(); !status) {
      abandonLater();
      if (ConnectionLost(status.error())) {
        // The commit may have gone through before the answer was lost.
        current.outcome.rows = current.outcome.progressed;
        current.outcome.progressed = 0;
        current.outcome.warnings.clear();
        // The next call's progress goes elsewhere.
        current.outcome.onProgress = nullptr;
        position.uncertain = std::move(current.outcome);
      }
      return Fail(steps.commitFailure ? Wrap(steps.commitFailure, status.error()) : status.error());
    }
    steps.committed(current.outcome);
    ++position.committed;
    launch();
  }
  return {};
}

}  // namespace lorvex::ingest
