#include "ingest/write_path.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/output.h"
#include "common/progress.h"
#include "common/strings.h"
#include "model/asset.h"

namespace lorvex::ingest {

namespace {

using model::GraphWriteTransaction;
using WriteTransaction = std::unique_ptr<GraphWriteTransaction>;

// Rows per insert transaction: a failure loses at most this much work.
constexpr size_t kChunkSize = 10000;
// Rows per statement.
constexpr size_t kLookupBatch = 5000;
constexpr size_t kInsertBatch = 1000;
constexpr size_t kRemovalBatch = 1000;
// Insert chunks applied at the same time, each on its own connection; they commit in order.
constexpr size_t kParallelChunks = 4;

// Server errors after which the server has already rolled the whole transaction back: the
// batch cannot be replayed in it.
constexpr int kErrorLockWaitTimeout = 1205;
constexpr int kErrorDeadlock = 1213;
constexpr int kErrorDuplicateEntry = 1062;

bool EndsTransaction(const Error& error) {
  return error.Code() == kErrorDeadlock || error.Code() == kErrorLockWaitTimeout;
}

// A batch is replayed row by row only on a connection that still works and a transaction that
// is still open; after a lost connection the replay would only hide the real error.
bool NoReplay(const Error& error) { return EndsTransaction(error) || error.Kind() == ErrorKind::Unavailable; }

// `head` already holds the values of the message; the inner error and its number follow.
Error WrapWith(std::string head, const Error& inner) { return Error(head + inner.Message(), inner.Code()); }

// A failed rollback leaves the server to drop the transaction with the connection; the step's
// own error is the one worth reporting.
void RollbackQuietly(GraphWriteTransaction& tx) { (void)tx.Rollback(); }

template <class T>
std::vector<std::span<const T>> Batches(std::span<const T> list, size_t size) {
  std::vector<std::span<const T>> batches;
  for (size_t start = 0; start < list.size(); start += size) {
    batches.push_back(list.subspan(start, std::min(size, list.size() - start)));
  }
  return batches;
}

// An asset's type and key, viewed in the bulk that holds them: a bulk of millions of rows is
// not copied to be applied.
using KeyView = std::pair<std::string_view, std::string_view>;
KeyView ViewOf(const model::AssetKey& key) { return {key.Type, key.Key}; }
KeyView ViewOf(const model::Asset& asset) { return {asset.Type, asset.Key}; }
model::AssetKey KeyOf(const KeyView& key) { return model::AssetKey{std::string(key.first), std::string(key.second)}; }
struct KeyViewHash {
  size_t operator()(const KeyView& key) const {
    return model::HashCombine(std::hash<std::string_view>{}(key.first), std::hash<std::string_view>{}(key.second));
  }
};

// Row ids of assets, looked up once per bulk and kept for the rest of it. It also collects the
// bulk's keys, each once, before they are looked up: no second set of them is needed.
class AssetRegistry {
 public:
  explicit AssetRegistry(size_t expected) { cache.reserve(expected); }
  // A key without an id yet (row ids start at 1).
  void Add(const KeyView& key) { cache.try_emplace(key, 0); }
  std::vector<KeyView> Keys() const {
    std::vector<KeyView> keys;
    keys.reserve(cache.size());
    for (const auto& entry : cache) keys.push_back(entry.first);
    return keys;
  }
  std::optional<int64_t> Get(const KeyView& key) const {
    auto it = cache.find(key);
    if (it == cache.end() || it->second == 0) return std::nullopt;
    return it->second;
  }
  std::optional<int64_t> Get(const model::AssetKey& key) const { return Get(ViewOf(key)); }
  void Set(const KeyView& key, int64_t id) { cache[key] = id; }

 private:
  std::unordered_map<KeyView, int64_t, KeyViewHash> cache;
};

struct RemovalCounts {
  int64_t Relations = 0;
  int64_t Assets = 0;
};

// The writer with the context that every transaction of the bulk runs under.
struct BoundWriter {
  model::GraphWriter& writer;
  const Context& context;
  Result<std::unique_ptr<GraphWriteTransaction>> BeginWrite() const { return writer.BeginWrite(context); }
};

// Looks every key up in batches of one transaction. A refused batch is replayed key by key;
// the key refused is returned with the error.
struct LookupFailure {
  model::AssetKey Key;
  Error Cause;
};
std::optional<LookupFailure> lookUpAll(GraphWriteTransaction& tx, const std::vector<KeyView>& keys,
                                       AssetRegistry& registry, ProgressBar* bar) {
  for (auto views : Batches(std::span<const KeyView>(keys), kLookupBatch)) {
    std::vector<model::AssetKey> batch;
    batch.reserve(views.size());
    for (const auto& view : views) batch.push_back(KeyOf(view));
    auto ids = tx.LookupAssets(batch);
    if (!ids) {
      LookupFailure failure{batch.front(), ids.error()};
      if (!NoReplay(failure.Cause)) {
        for (const auto& key : batch) {
          auto one = tx.LookupAssets(std::span<const model::AssetKey>(&key, 1));
          if (!one) {
            failure = LookupFailure{key, one.error()};
            break;
          }
        }
      }
      return failure;
    }
    for (size_t i = 0; i < views.size(); ++i) {
      if ((*ids)[i]) registry.Set(views[i], *(*ids)[i]);
    }
    if (bar) bar->Add(static_cast<int64_t>(views.size()));
  }
  return std::nullopt;
}

// The keys of `keys`, each once, in index order, so that each lookup reads one stretch of the
// (type, value) index.
std::vector<KeyView> SortedUnique(std::vector<KeyView> keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

Status resolveAssets(const BoundWriter& writer, const std::vector<KeyView>& keys,
                     AssetRegistry& registry) {
  ProgressBar bar(static_cast<int64_t>(keys.size()));
  auto tx = writer.BeginWrite();
  if (!tx) return Fail(Wrap("Unable to begin transaction: %v", tx.error()));

  if (auto failed = lookUpAll(**tx, keys, registry, &bar)) {
    RollbackQuietly(**tx);
    return Fail(WrapWith("Unable to query asset " + model::FormatValue(failed->Key) + ": ", failed->Cause));
  }
  return (*tx)->Commit();
}

// What one insert chunk did, kept until its turn to commit: its progress (taken back if it is
// rolled back), its lines to print, its row count and the ids of the assets it inserted.
struct ChunkOutcome {
  ProgressBar* bar = nullptr;
  int64_t progressed = 0;
  // The progress of a chunk whose commit is uncertain, to add once it is known to be stored.
  int64_t rows = 0;
  std::string output;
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

  void Advance(int64_t added) {
    bar->Add(added);
    progressed += added;
  }
  void TakeBack() {
    bar->Add(-progressed);
    progressed = 0;
  }
};

// Where a stage of insert chunks stands: the chunks committed, and the outcome of a chunk whose
// commit went out but whose answer was lost with the connection.
struct ChunkPosition {
  size_t committed = 0;
  std::optional<ChunkOutcome> uncertain;
};

bool ConnectionLost(const Error& error) { return error.Kind() == ErrorKind::Unavailable; }

// Applies the chunks from `position.committed` to `chunks` - 1, each on a transaction of its
// own, up to kParallelChunks at once, and commits them in order: what is committed when a
// chunk fails is exactly the chunks before it, as if they had run one after the other. The
// chunks after a failed one are rolled back. A chunk that the server ended (deadlock, lock wait)
// while others ran beside it is run again alone, the way it would have run without them.
// `position` keeps what was committed for a later call; a chunk left uncertain by a lost commit
// is asked about first (`wasCommitted`) and then counted or run again.
template <class Apply, class Committed, class WasCommitted>
Status applyChunksInOrder(const BoundWriter& writer, size_t chunks, ProgressBar& bar, const char* commitFailure,
                          ChunkPosition& position, Apply apply, Committed committed, WasCommitted wasCommitted) {
  struct Run {
    WriteTransaction tx;
    ChunkOutcome outcome;
    Status status;
  };
  auto run = [&](size_t chunk, bool alone) {
    Run result;
    result.outcome.bar = &bar;
    result.outcome.alone = alone;
    auto tx = writer.BeginWrite();
    if (!tx) {
      result.status = Fail(tx.error());
      return result;
    }
    result.tx = std::move(*tx);
    result.status = apply(*result.tx, chunk, result.outcome);
    return result;
  };

  if (position.uncertain) {
    auto stored = wasCommitted(*position.uncertain);
    if (!stored) return Fail(stored.error());
    if (*stored) {
      position.uncertain->bar = &bar;
      position.uncertain->Advance(position.uncertain->rows);
      committed(*position.uncertain);
      ++position.committed;
    }
    position.uncertain.reset();
  }

  std::deque<std::future<Run>> inFlight;
  size_t next = position.committed;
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
  const size_t firstChunk = position.committed;
  launch();
  for (size_t chunk = position.committed; chunk < chunks; ++chunk) {
    Run current = inFlight.front().get();
    inFlight.pop_front();
    if (!current.status && (current.outcome.needsRunAlone || (EndsTransaction(current.status.error()) &&
                                                              (!inFlight.empty() || chunk != firstChunk)))) {
      abandonLater();
      if (current.tx) RollbackQuietly(*current.tx);
      current.outcome.TakeBack();
      current = run(chunk, true);
      next = chunk + 1;
    }
    PrintOut(current.outcome.output);
    if (!current.status) {
      if (current.tx) RollbackQuietly(*current.tx);
      abandonLater();
      return Fail(current.status.error());
    }
    if (auto status = current.tx->Commit(); !status) {
      abandonLater();
      if (ConnectionLost(status.error())) {
        // The commit may have gone through before the answer was lost.
        current.outcome.rows = current.outcome.progressed;
        current.outcome.progressed = 0;
        current.outcome.output.clear();
        position.uncertain = std::move(current.outcome);
      }
      return Fail(commitFailure ? Wrap(commitFailure, status.error()) : status.error());
    }
    committed(current.outcome);
    ++position.committed;
    launch();
  }
  return {};
}

// Inserts one batch of new assets and reads their ids back by key, which holds whatever the
// server's auto-increment step and lock mode. A refused batch is replayed row by row, so that
// the message names the row.
Status insertAssetBatch(GraphWriteTransaction& tx, std::span<const model::Asset* const> refs, ChunkOutcome& outcome) {
  std::vector<model::Asset> batch;
  batch.reserve(refs.size());
  for (const auto* asset : refs) batch.push_back(*asset);
  if (auto inserted = tx.InsertAssets(batch); inserted) {
    outcome.Advance(static_cast<int64_t>(batch.size()));
  } else if (NoReplay(inserted.error())) {
    return Fail(WrapWith("Unable to insert asset " + model::FormatValue(batch.front()) + ": ", inserted.error()));
  } else if (!outcome.alone) {
    outcome.needsRunAlone = true;
    return Fail(inserted.error());
  } else {
    for (const auto& asset : batch) {
      auto one = tx.InsertAssets(std::span<const model::Asset>(&asset, 1));
      if (!one) return Fail(WrapWith("Unable to insert asset " + model::FormatValue(asset) + ": ", one.error()));
      outcome.Advance(1);
    }
  }

  std::vector<model::AssetKey> keys;
  keys.reserve(batch.size());
  for (const auto& asset : batch) keys.push_back(model::KeyOf(asset));
  auto ids = tx.LookupAssets(keys);
  if (!ids) return Fail(Wrap("Unable to retrieve last inserted ID: %v", ids.error()));
  for (size_t i = 0; i < keys.size(); ++i) {
    // Without an id every relation to this asset would fail on its foreign key later.
    if (!(*ids)[i]) return Fail(Wrap("Unable to retrieve last inserted ID: %v", Error("the server returned no id")));
    outcome.ids.emplace_back(ViewOf(*refs[i]), *(*ids)[i]);
  }
  outcome.count += static_cast<int64_t>(batch.size());
  return {};
}

// Whether the chunk of `outcome` is stored: its first asset is, or none of them is.
Result<bool> AssetsStored(const BoundWriter& writer, const ChunkOutcome& outcome) {
  if (outcome.ids.empty()) return false;
  auto tx = writer.BeginWrite();
  if (!tx) return Fail(tx.error());
  model::AssetKey first = KeyOf(outcome.ids.front().first);
  auto ids = (*tx)->LookupAssets(std::span<const model::AssetKey>(&first, 1));
  RollbackQuietly(**tx);
  if (!ids) return Fail(ids.error());
  return ids->front().has_value();
}

// `toInsert` is chosen once per bulk, from the registry as the lookups left it.
Status upsertAssets(const BoundWriter& writer, bool anyAssets, const std::vector<const model::Asset*>& toInsert,
                    AssetRegistry& registry, ChunkPosition& position, int64_t& inserted) {
  if (!anyAssets) return {};
  ProgressBar bar(static_cast<int64_t>(toInsert.size()));

  const auto chunks = Batches(std::span<const model::Asset* const>(toInsert), kChunkSize);
  return applyChunksInOrder(
      writer, chunks.size(), bar, nullptr, position,
      [&](GraphWriteTransaction& tx, size_t chunk, ChunkOutcome& outcome) -> Status {
        for (auto batch : Batches(chunks[chunk], kInsertBatch)) {
          if (auto status = insertAssetBatch(tx, batch, outcome); !status) return status;
        }
        return {};
      },
      [&](ChunkOutcome& outcome) {
        for (auto& [key, id] : outcome.ids) registry.Set(key, id);
        inserted += outcome.count;
      },
      [&](const ChunkOutcome& outcome) { return AssetsStored(writer, outcome); });
}

// One batch of relations: those with an end missing from the registry are dropped with a
// warning, the others inserted in one statement. The warnings of a batch come out in the
// relations' order, and only up to the row that fails.
Status insertRelationBatch(GraphWriteTransaction& tx, const std::string& source,
                           std::span<const model::Relation* const> batch, const AssetRegistry& registry,
                           ChunkOutcome& outcome) {
  std::vector<model::RelationIDs> rows;
  rows.reserve(batch.size());
  // For each relation of the batch, its row, or none with the warning that replaces it.
  std::vector<std::optional<size_t>> rowOf(batch.size());
  std::vector<std::string> warnings(batch.size());
  for (size_t i = 0; i < batch.size(); ++i) {
    const auto& relation = *batch[i];
    auto fromID = registry.Get(relation.From);
    if (!fromID) {
      warnings[i] = Sprintf("[WARNING] ID of asset %s (from) has not been found in cache\n",
                            model::FormatValue(relation.From).c_str());
      continue;
    }
    auto toID = registry.Get(relation.To);
    if (!toID) {
      warnings[i] = Sprintf("[WARNING] ID of asset %s (to) has not been found in cache\n",
                            model::FormatValue(relation.To).c_str());
      continue;
    }
    rowOf[i] = rows.size();
    rows.push_back(model::RelationIDs{*fromID, *toID, relation.Type});
  }
  auto printWarnings = [&] {
    for (const auto& warning : warnings) {
      outcome.output += warning;
    }
  };
  auto failure = [&](size_t i, const Error& error) {
    const auto& row = rows[*rowOf[i]];
    return Fail(WrapWith(Sprintf("Unable to insert relation %s (%lld -> %lld): ", model::FormatValue(*batch[i]).c_str(),
                                 static_cast<long long>(row.From), static_cast<long long>(row.To)),
                         error));
  };
  if (rows.empty()) {
    printWarnings();
    return {};
  }

  auto inserted = tx.InsertRelations(source, rows);
  if (inserted && tx.LastRelationId() != 0) outcome.marker = tx.LastRelationId();
  if (inserted) {
    printWarnings();
    outcome.Advance(static_cast<int64_t>(rows.size()));
    outcome.count += *inserted;
    return {};
  }
  if (NoReplay(inserted.error())) {
    size_t first = 0;
    while (!rowOf[first]) outcome.output += warnings[first++];
    return failure(first, inserted.error());
  }
  if (!outcome.alone) {
    outcome.needsRunAlone = true;
    return Fail(inserted.error());
  }
  // Row by row: a duplicate of a unique key is skipped, any other refusal names its row.
  for (size_t i = 0; i < batch.size(); ++i) {
    if (!rowOf[i]) {
      outcome.output += warnings[i];
      continue;
    }
    auto one = tx.InsertRelations(source, std::span<const model::RelationIDs>(&rows[*rowOf[i]], 1));
    if (!one) {
      if (one.error().Code() != kErrorDuplicateEntry) return failure(i, one.error());
    } else {
      outcome.count += *one;
      if (*one > 0 && tx.LastRelationId() != 0) outcome.marker = tx.LastRelationId();
    }
    outcome.Advance(1);
  }
  return {};
}

// Whether the chunk of `outcome` is stored: one of its rows is, or none of them is.
Result<bool> RelationsStored(const BoundWriter& writer, const ChunkOutcome& outcome) {
  if (outcome.marker == 0) return false;
  auto tx = writer.BeginWrite();
  if (!tx) return Fail(tx.error());
  auto stored = (*tx)->RelationStored(outcome.marker);
  RollbackQuietly(**tx);
  return stored;
}

Status upsertRelations(const BoundWriter& writer, const std::string& source,
                       const std::vector<const model::Relation*>& relations, const AssetRegistry& registry,
                       ChunkPosition& position, int64_t& inserted) {
  if (relations.empty()) return {};
  ProgressBar bar(static_cast<int64_t>(relations.size()));

  const auto chunks = Batches(std::span<const model::Relation* const>(relations), kChunkSize);
  return applyChunksInOrder(
      writer, chunks.size(), bar, "Unable to commit transaction: %v", position,
      [&](GraphWriteTransaction& tx, size_t chunk, ChunkOutcome& outcome) -> Status {
        for (auto batch : Batches(chunks[chunk], kInsertBatch)) {
          if (auto status = insertRelationBatch(tx, source, batch, registry, outcome); !status) return status;
        }
        return {};
      },
      [&](ChunkOutcome& outcome) { inserted += outcome.count; },
      [&](const ChunkOutcome& outcome) { return RelationsStored(writer, outcome); });
}

// The row to delete for a removal, if both its ends are stored.
std::optional<model::RelationIDs> RemovalRow(const model::Relation& relation, const AssetRegistry& ends) {
  auto from = ends.Get(relation.From);
  auto to = ends.Get(relation.To);
  if (!from || !to) return std::nullopt;
  return model::RelationIDs{*from, *to, relation.Type};
}

Result<int64_t> removeRelationBatch(GraphWriteTransaction& tx, const std::string& source,
                                    std::span<const model::Relation> batch, const AssetRegistry& ends) {
  std::vector<model::RelationIDs> rows;
  rows.reserve(batch.size());
  for (const auto& relation : batch) {
    if (auto row = RemovalRow(relation, ends)) rows.push_back(*row);
  }
  if (rows.empty()) return 0;
  auto deleted = tx.DeleteRelations(source, rows);
  if (deleted) return deleted;
  if (NoReplay(deleted.error())) {
    return Fail(WrapWith("Unable to detete relation " + model::FormatValue(batch.front()) + ": ", deleted.error()));
  }
  int64_t count = 0;
  for (const auto& relation : batch) {
    auto row = RemovalRow(relation, ends);
    if (!row) continue;
    auto done = tx.DeleteRelations(source, std::span<const model::RelationIDs>(&*row, 1));
    if (!done) return Fail(WrapWith("Unable to detete relation " + model::FormatValue(relation) + ": ", done.error()));
    count += *done;
  }
  return count;
}

Result<RemovalCounts> removeRelations(const BoundWriter& writer, const std::string& source,
                                      const std::vector<model::Relation>& relations) {
  RemovalCounts counts;
  if (relations.empty()) return counts;

  auto tx = writer.BeginWrite();
  if (!tx) return Fail(tx.error());
  {
    ProgressBar bar(static_cast<int64_t>(relations.size()));
    // The ends' ids first, each key once; a removal with an end not stored matches nothing.
    AssetRegistry ends(2 * relations.size());
    {
      std::vector<KeyView> keys;
      keys.reserve(2 * relations.size());
      for (const auto& relation : relations) {
        keys.push_back(ViewOf(relation.From));
        keys.push_back(ViewOf(relation.To));
      }
      if (auto failed = lookUpAll(**tx, SortedUnique(std::move(keys)), ends, nullptr)) {
        RollbackQuietly(**tx);
        auto named = std::find_if(relations.begin(), relations.end(), [&](const model::Relation& relation) {
          return relation.From == failed->Key || relation.To == failed->Key;
        });
        return Fail(WrapWith("Unable to detete relation " + model::FormatValue(*named) + ": ", failed->Cause));
      }
    }
    for (auto batch : Batches(std::span<const model::Relation>(relations), kRemovalBatch)) {
      auto deleted = removeRelationBatch(**tx, source, batch, ends);
      if (!deleted) {
        RollbackQuietly(**tx);
        return Fail(deleted.error());
      }
      counts.Relations += *deleted;
      bar.Add(static_cast<int64_t>(batch.size()));
    }
  }

  // In the same transaction, so that the sweep sees the relations just deleted.
  auto swept = (*tx)->DeleteOrphanAssets();
  if (!swept) {
    RollbackQuietly(**tx);
    return Fail(Wrap("Unable to delete assets: %v", swept.error()));
  }
  counts.Assets = *swept;

  if (auto status = (*tx)->Commit(); !status) {
    return Fail(Wrap("Unable to commit transaction of relations deletion: %v", status.error()));
  }
  return counts;
}

}  // namespace

struct BulkProgress::State {
  enum class Stage { Prepare, Resolve, Assets, Relations, Removals, Done };
  Stage stage = Stage::Prepare;
  std::chrono::steady_clock::time_point t0, t1, t2;
  // Addresses of the bulk's own rows, in its listing order; the bulk does not change meanwhile.
  std::vector<const model::Asset*> assetUpserts;
  std::vector<const model::Relation*> relationUpserts;
  std::vector<KeyView> keys;
  AssetRegistry registry{0};
  std::vector<const model::Asset*> toInsert;
  ChunkPosition assetChunks;
  ChunkPosition relationChunks;
  int64_t assetsInserted = 0;
  int64_t relationsInserted = 0;
};

BulkProgress::BulkProgress() : state_(std::make_unique<State>()) {}
BulkProgress::~BulkProgress() = default;

Status UpdateGraph(model::GraphWriter& writer, const std::string& source, const model::GraphUpdatesBulk& bulk) {
  return UpdateGraph(writer, Context::Background(), source, bulk);
}

Status UpdateGraph(model::GraphWriter& writer, const Context& context, const std::string& source,
                   const model::GraphUpdatesBulk& bulk) {
  BulkProgress progress;
  return UpdateGraph(writer, context, source, bulk, progress);
}

Status UpdateGraph(model::GraphWriter& graphWriter, const Context& context, const std::string& source,
                   const model::GraphUpdatesBulk& bulk, BulkProgress& progress) {
  const BoundWriter writer{graphWriter, context};
  using Stage = BulkProgress::State::Stage;
  auto& p = progress.state();

  if (p.stage == Stage::Prepare) {
    p.t0 = std::chrono::steady_clock::now();
    bulk.ForEachAssetUpsert([&](const model::Asset& asset) { p.assetUpserts.push_back(&asset); });
    bulk.ForEachRelationUpsert([&](const model::Relation& relation) { p.relationUpserts.push_back(&relation); });
    p.registry = AssetRegistry(p.assetUpserts.size() + p.relationUpserts.size());
    for (const auto* asset : p.assetUpserts) p.registry.Add(ViewOf(*asset));
    for (const auto* relation : p.relationUpserts) {
      p.registry.Add(ViewOf(relation->From));
      p.registry.Add(ViewOf(relation->To));
    }
    p.keys = SortedUnique(p.registry.Keys());
    PrintOut("Start resolving assets\n");
    p.stage = Stage::Resolve;
  }

  if (p.stage == Stage::Resolve) {
    // Read only: after a failure it runs again whole.
    if (auto status = resolveAssets(writer, p.keys, p.registry); !status) {
      return Fail(Wrap("Unable to resolve assets: %v", status.error()));
    }
    p.keys = {};
    for (const auto* asset : p.assetUpserts) {
      if (!p.registry.Get(ViewOf(*asset))) p.toInsert.push_back(asset);
    }
    PrintOut("Start upserting assets\n");
    p.stage = Stage::Assets;
  }

  if (p.stage == Stage::Assets) {
    if (auto status = upsertAssets(writer, !p.assetUpserts.empty(), p.toInsert, p.registry, p.assetChunks,
                                   p.assetsInserted); !status) {
      return Fail(Wrap("Unable to upsert assets: %v", status.error()));
    }
    p.assetUpserts = {};
    p.toInsert = {};
    p.t1 = std::chrono::steady_clock::now();
    PrintOut(Sprintf("%lld assets inserted in %ss\n", static_cast<long long>(p.assetsInserted),
                     FormatSeconds(p.t1 - p.t0).c_str()));
    PrintOut("Start upserting relations\n");
    p.stage = Stage::Relations;
  }

  if (p.stage == Stage::Relations) {
    if (auto status = upsertRelations(writer, source, p.relationUpserts, p.registry, p.relationChunks,
                                      p.relationsInserted);
        !status) {
      return Fail(Wrap("Unable to upsert relations: %v", status.error()));
    }
    p.relationUpserts = {};
    p.t2 = std::chrono::steady_clock::now();
    PrintOut(Sprintf("%lld relations inserted in %ss\n", static_cast<long long>(p.relationsInserted),
                     FormatSeconds(p.t2 - p.t1).c_str()));
    p.stage = Stage::Removals;
  }

  if (p.stage == Stage::Removals) {
    // One transaction: after a failure it runs again whole, deleting what is still there.
    auto removed = removeRelations(writer, source, bulk.GetRelationRemovals());
    if (!removed) return Fail(Wrap("Unable to remove relations: %v", removed.error()));
    PrintOut(Sprintf("%lld assets removed and %lld relations removed in %ss\n",
                     static_cast<long long>(removed->Assets), static_cast<long long>(removed->Relations),
                     FormatSeconds(std::chrono::steady_clock::now() - p.t2).c_str()));
    p.stage = Stage::Done;
  }
  return {};
}

}  // namespace lorvex::ingest
