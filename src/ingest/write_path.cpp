#include "ingest/write_path.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/slices.h"
#include "common/strings.h"
#include "ingest/chunk_pipeline.h"
#include "ingest/graph_updater.h"
#include "model/asset.h"

namespace lorvex::ingest {

namespace {

using model::GraphWriteTransaction;

// Rows per statement.
constexpr size_t kLookupBatch = 5000;
constexpr size_t kInsertBatch = 1000;
constexpr size_t kRemovalBatch = 1000;

constexpr int kErrorDuplicateEntry = 1062;

// A batch is replayed row by row only on a connection that still works and a transaction that
// is still open; after a lost connection the replay would only hide the real error.
bool NoReplay(const Error& error) { return EndsTransaction(error) || error.Kind() == ErrorKind::Unavailable; }

// A failed rollback leaves the server to drop the transaction with the connection; the step's
// own error is the one worth reporting.
void RollbackQuietly(GraphWriteTransaction& tx) { (void)tx.Rollback(); }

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
  void Add(const KeyView& key) { cache.try_emplace(key, Entry{}); }
  std::vector<KeyView> Keys() const {
    std::vector<KeyView> keys;
    keys.reserve(cache.size());
    for (const auto& entry : cache) keys.push_back(entry.first);
    return keys;
  }
  std::optional<int64_t> Get(const KeyView& key) const {
    auto it = cache.find(key);
    if (it == cache.end() || it->second.id == 0) return std::nullopt;
    return it->second.id;
  }
  std::optional<int64_t> Get(const model::AssetKey& key) const { return Get(ViewOf(key)); }
  void Set(const KeyView& key, int64_t id) { cache[key].id = id; }
  // An asset this bulk inserted: no other source claims it.
  void SetInserted(const KeyView& key, int64_t id) { cache[key] = Entry{id, true}; }
  bool Inserted(const model::AssetKey& key) const {
    auto it = cache.find(ViewOf(key));
    return it != cache.end() && it->second.inserted;
  }

 private:
  struct Entry {
    int64_t id = 0;
    bool inserted = false;
  };
  std::unordered_map<KeyView, Entry, KeyViewHash> cache;
};

struct RemovalCounts {
  int64_t Relations = 0;
  int64_t Assets = 0;
};

// Each transaction it begins writes at the bulk's one moment.
class StampedWriter final : public model::GraphWriter {
 public:
  StampedWriter(model::GraphWriter& writer, model::SeenTime moment) : writer_(writer), moment_(moment) {}
  Result<std::unique_ptr<GraphWriteTransaction>> BeginWrite(const Context& context) override {
    ASSIGN_OR_RETURN(auto tx, writer_.BeginWrite(context));
    tx->WriteAt(moment_);
    return tx;
  }

 private:
  model::GraphWriter& writer_;
  const model::SeenTime moment_;
};

// The writer with the context that every transaction of the bulk runs under, and what is told
// of the work.
struct BoundWriter {
  model::GraphWriter& writer;
  const Context& context;
  WriteObserver& observer;
  size_t chunkRows;
  Result<std::unique_ptr<GraphWriteTransaction>> BeginWrite() const { return writer.BeginWrite(context); }
};

// The progress of one attempt at a stage, from its start to the end of its scope, as a bar
// would show it.
class StageProgress {
 public:
  StageProgress(WriteObserver& observer, WriteStage stage, size_t total) : observer_(observer), stage_(stage) {
    observer_.ProgressStarted(stage_, static_cast<int64_t>(total));
  }
  ~StageProgress() { observer_.ProgressEnded(stage_); }
  StageProgress(const StageProgress&) = delete;
  StageProgress& operator=(const StageProgress&) = delete;
  void Add(int64_t rows) { observer_.Progressed(stage_, rows); }

 private:
  WriteObserver& observer_;
  WriteStage stage_;
};

// Each chunk's warnings to the observer and into the report.
void Warn(WriteObserver& observer, WriteReport& report, std::span<const std::string> warnings) {
  for (const auto& warning : warnings) {
    if (report.Warnings.size() < WriteReport::kKeptWarnings) report.Warnings.push_back(warning);
  }
  report.WarningCount += static_cast<int64_t>(warnings.size());
  observer.Warned(warnings);
}

// Looks every key up in batches of one transaction. A refused batch is replayed key by key;
// the key refused is returned with the error.
struct LookupFailure {
  model::AssetKey Key;
  Error Cause;
};
std::optional<LookupFailure> lookUpAll(GraphWriteTransaction& tx, const std::vector<KeyView>& keys,
                                       AssetRegistry& registry, StageProgress* bar) {
  for (auto views : ChunkSlice(std::span<const KeyView>(keys), kLookupBatch)) {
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
  StageProgress bar(writer.observer, WriteStage::Resolve, keys.size());
  auto tx = writer.BeginWrite();
  if (!tx) return Fail(Wrap("Unable to begin transaction: %v", tx.error()));

  if (auto failed = lookUpAll(**tx, keys, registry, &bar)) {
    RollbackQuietly(**tx);
    return Fail(Prefix("Unable to query asset " + model::FormatValue(failed->Key) + ": ", failed->Cause));
  }
  return (*tx)->Commit();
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
    return Fail(Prefix("Unable to insert asset " + model::FormatValue(batch.front()) + ": ", inserted.error()));
  } else if (!outcome.alone) {
    outcome.needsRunAlone = true;
    return Fail(inserted.error());
  } else {
    for (const auto& asset : batch) {
      auto one = tx.InsertAssets(std::span<const model::Asset>(&asset, 1));
      if (!one) return Fail(Prefix("Unable to insert asset " + model::FormatValue(asset) + ": ", one.error()));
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
                    AssetRegistry& registry, ChunkPosition& position, WriteReport& report) {
  if (!anyAssets) return {};
  StageProgress bar(writer.observer, WriteStage::Assets, toInsert.size());

  const auto chunks = ChunkSlice(toInsert, writer.chunkRows);
  ChunkSteps steps;
  steps.apply = [&](GraphWriteTransaction& tx, size_t chunk, ChunkOutcome& outcome) -> Status {
    for (auto batch : ChunkSlice(chunks[chunk], kInsertBatch)) RETURN_IF_ERROR(insertAssetBatch(tx, batch, outcome));
    return {};
  };
  steps.committed = [&](ChunkOutcome& outcome) {
    for (auto& [key, id] : outcome.ids) registry.SetInserted(key, id);
    report.Assets.Inserted += outcome.count;
  };
  steps.wasCommitted = [&](const ChunkOutcome& outcome) { return AssetsStored(writer, outcome); };
  steps.progressed = [&bar](int64_t rows) { bar.Add(rows); };
  return ApplyChunksInOrder(writer.writer, writer.context, chunks.size(), position, steps);
}

// A source's claim on an asset: the "observed" relation from the source's own asset. An
// importer's own relations of that type between its assets are not claims.
bool IsClaim(const model::Relation& relation, const std::string& source) {
  return relation.Type == kObservedRelationType && relation.From.Type == kSourceAssetType &&
         relation.From.Key == source;
}

// The canonical JSON of the properties a relation row gets, none without the field. A claim
// carries the properties of its asset upsert, read from there rather than copied.
const std::string* SentProperties(const model::GraphUpdatesBulk& bulk, const std::string& source,
                                  const model::Relation& relation) {
  return IsClaim(relation, source) ? bulk.AssetPropertiesJSON(relation.To) : bulk.RelationPropertiesJSON(relation);
}

bool HasValues(const std::string* sent) { return sent && *sent != "{}"; }

// The typed set back from the bulk's canonical text, which the bulk checked when it was read.
Result<model::Properties> DecodeSent(const std::string& sent) {
  auto properties = model::ParseStoredProperties(sent);
  if (!properties) return Fail(Wrap("Unable to read the properties sent: %v", properties.error()));
  return properties;
}

// What every relation batch of a bulk shares.
struct RelationBatchInput {
  const std::string& source;
  const model::GraphUpdatesBulk& bulk;
  model::SeenTime seen;
  const AssetRegistry& registry;
};

// The stored rows of a batch that the bulk sends again: unchanged ones are only seen again,
// changed ones get their new properties.
Status updateStoredRelations(GraphWriteTransaction& tx, const RelationBatchInput& in,
                             const std::vector<int64_t>& unchanged,
                             const std::vector<model::RelationPropertiesUpdate>& changed) {
  if (!unchanged.empty()) {
    if (auto touched = tx.TouchRelations(unchanged, in.seen); !touched) {
      return Fail(Wrap("Unable to update the last seen time of relations: %v", touched.error()));
    }
  }
  if (changed.empty()) return {};
  if (auto updated = tx.UpdateRelationProperties(changed, in.seen); !updated) {
    return Fail(Wrap("Unable to update the properties of relations: %v", updated.error()));
  }
  std::vector<int64_t> ids;
  ids.reserve(changed.size());
  for (const auto& row : changed) ids.push_back(row.Id);
  if (auto deleted = tx.DeletePropertyValues(ids); !deleted) {
    return Fail(Wrap("Unable to delete property values: %v", deleted.error()));
  }
  return {};
}

// The property rows of the batch's new rows and of the rows whose properties changed (their old
// rows are gone by now). A claim's rows are current at first: recomputeClaims corrects them
// where another source claims the asset too.
Status writePropertyValues(GraphWriteTransaction& tx, const RelationBatchInput& in,
                           const std::vector<model::RelationIDs>& rows,
                           const std::vector<const model::Relation*>& rowRelations,
                           const std::vector<const std::string*>& sent,
                           const std::vector<size_t>& fresh,
                           const std::vector<std::pair<size_t, int64_t>>& changed) {
  std::vector<model::PropertyValueRow> values;
  std::unordered_map<int64_t, size_t> rowOfId;
  // The typed sets of the rows written, decoded for this batch only; values point into them.
  std::vector<std::pair<size_t, int64_t>> written;
  auto add = [&](size_t row, int64_t id) {
    // Two keys apart only by trailing spaces are one stored row: its properties once.
    if (rowOfId.emplace(id, row).second) written.emplace_back(row, id);
  };
  std::vector<size_t> freshWithValues;
  std::vector<model::RelationIDs> lookups;
  for (size_t i : fresh) {
    if (!HasValues(sent[i])) continue;
    freshWithValues.push_back(i);
    lookups.push_back(rows[i]);
  }
  if (!lookups.empty()) {
    // Read back by key, which holds whatever the server's auto-increment step and lock mode.
    auto ids = tx.LookupRelations(in.source, lookups);
    if (!ids) return Fail(Wrap("Unable to retrieve last inserted ID: %v", ids.error()));
    for (size_t j = 0; j < freshWithValues.size(); ++j) {
      if ((*ids)[j]) add(freshWithValues[j], (*ids)[j]->Id);
    }
  }
  for (const auto& [row, id] : changed) {
    if (HasValues(sent[row])) add(row, id);
  }
  std::vector<model::Properties> decoded;
  decoded.reserve(written.size());
  for (const auto& [row, id] : written) {
    ASSIGN_OR_RETURN(auto properties, DecodeSent(*sent[row]));
    decoded.push_back(std::move(properties));
    const int64_t asset = IsClaim(*rowRelations[row], in.source) ? rows[row].To : 0;
    for (const auto& property : decoded.back()) values.push_back({id, asset, true, &property});
  }
  if (values.empty()) return {};
  if (auto inserted = tx.InsertPropertyValues(values); !inserted) {
    return Fail(Wrap("Unable to insert property values: %v", inserted.error()));
  }
  return {};
}

// Claims of this batch on assets that existed before the bulk: where another source claims the
// asset too, which claim gives each value may have changed.
Status recomputeClaims(GraphWriteTransaction& tx, const RelationBatchInput& in,
                       const std::vector<model::RelationIDs>& rows,
                       const std::vector<const model::Relation*>& rowRelations) {
  std::vector<int64_t> claimed;
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& relation = *rowRelations[i];
    if (!IsClaim(relation, in.source) || in.registry.Inserted(relation.To)) continue;
    claimed.push_back(rows[i].To);
  }
  if (claimed.empty()) return {};
  auto shared = tx.SharedAssets(claimed);
  if (!shared) return Fail(Wrap("Unable to find the assets other sources claim: %v", shared.error()));
  if (shared->empty()) return {};
  if (auto done = tx.RecomputeCurrentClaims(*shared); !done) {
    return Fail(Wrap("Unable to choose the current property values: %v", done.error()));
  }
  return {};
}

// One batch of relations: those with an end missing from the registry are dropped with a
// warning, the others looked up by source, type and ends; the new ones are inserted in one
// statement, the stored ones seen again. The warnings of a batch come out in the relations'
// order, and only up to the row that fails.
Status upsertRelationBatch(GraphWriteTransaction& tx, const RelationBatchInput& in,
                           std::span<const model::Relation* const> batch, ChunkOutcome& outcome) {
  std::vector<model::RelationIDs> rows;
  rows.reserve(batch.size());
  std::vector<const model::Relation*> rowRelations;
  rowRelations.reserve(batch.size());
  // The canonical JSON of the properties each row's upsert sent, none without the field.
  std::vector<const std::string*> sent;
  sent.reserve(batch.size());
  // For each relation of the batch, its row, or none with the warning that replaces it.
  std::vector<std::optional<size_t>> rowOf(batch.size());
  // Empty for a relation that has its row.
  std::vector<std::string> warnings(batch.size());
  for (size_t i = 0; i < batch.size(); ++i) {
    const auto& relation = *batch[i];
    auto fromID = in.registry.Get(relation.From);
    if (!fromID) {
      warnings[i] = Sprintf("ID of asset %s (from) has not been found in cache",
                            model::FormatValue(relation.From).c_str());
      continue;
    }
    auto toID = in.registry.Get(relation.To);
    if (!toID) {
      warnings[i] = Sprintf("ID of asset %s (to) has not been found in cache",
                            model::FormatValue(relation.To).c_str());
      continue;
    }
    rowOf[i] = rows.size();
    rows.push_back(model::RelationIDs{*fromID, *toID, relation.Type, std::nullopt, relation.From.Type, relation.To.Type});
    rowRelations.push_back(&relation);
    sent.push_back(SentProperties(in.bulk, in.source, relation));
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    if (sent[i]) rows[i].Properties = std::string_view(*sent[i]);
  }
  auto warnUpTo = [&](size_t end) {
    for (size_t i = 0; i < end; ++i) {
      if (!rowOf[i]) outcome.warnings.push_back(std::move(warnings[i]));
    }
  };
  auto failure = [&](size_t i, const Error& error) {
    const auto& row = rows[*rowOf[i]];
    return Fail(Prefix(Sprintf("Unable to insert relation %s (%lld -> %lld): ", model::FormatValue(*batch[i]).c_str(),
                                 static_cast<long long>(row.From), static_cast<long long>(row.To)),
                         error));
  };
  if (rows.empty()) {
    warnUpTo(batch.size());
    return {};
  }

  // A relation to or from an asset this bulk inserted has no row yet: only the others are looked
  // up, so that a first bulk looks up none.
  std::vector<std::optional<model::StoredRelation>> stored(rows.size());
  {
    std::vector<size_t> looked;
    std::vector<model::RelationIDs> lookups;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (in.registry.Inserted(rowRelations[i]->From) || in.registry.Inserted(rowRelations[i]->To)) continue;
      looked.push_back(i);
      lookups.push_back(rows[i]);
    }
    if (!lookups.empty()) {
      auto found = tx.LookupRelations(in.source, lookups);
      if (!found) {
        if (!NoReplay(found.error()) && !outcome.alone) {
          outcome.needsRunAlone = true;
          return Fail(found.error());
        }
        return Fail(Wrap("Unable to look up relations: %v", found.error()));
      }
      for (size_t j = 0; j < looked.size(); ++j) stored[looked[j]] = std::move((*found)[j]);
    }
  }
  // The batch's relations without a row, and the stored ones sent again.
  std::vector<size_t> fresh;
  std::vector<int64_t> unchanged;
  std::vector<model::RelationPropertiesUpdate> changed;
  // The row and stored id of each changed one.
  std::vector<std::pair<size_t, int64_t>> changedRows;
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& row = stored[i];
    if (!row) {
      fresh.push_back(i);
    } else if (!sent[i] || *sent[i] == row->Properties.value_or("{}")) {
      unchanged.push_back(row->Id);
    } else {
      changed.push_back(model::RelationPropertiesUpdate{row->Id, *sent[i]});
      changedRows.emplace_back(i, row->Id);
    }
  }
  RETURN_IF_ERROR(updateStoredRelations(tx, in, unchanged, changed));

  std::vector<model::RelationIDs> inserts;
  inserts.reserve(fresh.size());
  for (size_t i : fresh) inserts.push_back(rows[i]);
  auto inserted = inserts.empty() ? Result<int64_t>(0) : tx.InsertRelations(in.source, inserts, in.seen);
  if (!inserted) {
    if (NoReplay(inserted.error())) {
      size_t first = 0;
      while (!rowOf[first] || *rowOf[first] != fresh.front()) ++first;
      warnUpTo(first);
      return failure(first, inserted.error());
    }
    if (!outcome.alone) {
      outcome.needsRunAlone = true;
      return Fail(inserted.error());
    }
    // Row by row: a duplicate of a unique key is skipped, any other refusal names its row.
    size_t next = 0;
    for (size_t i = 0; i < batch.size(); ++i) {
      if (!rowOf[i]) {
        outcome.warnings.push_back(std::move(warnings[i]));
        continue;
      }
      if (next < fresh.size() && fresh[next] == *rowOf[i]) {
        ++next;
        auto one =
            tx.InsertRelations(in.source, std::span<const model::RelationIDs>(&rows[*rowOf[i]], 1), in.seen);
        if (!one) {
          if (one.error().Code() != kErrorDuplicateEntry) return failure(i, one.error());
        } else {
          outcome.count += *one;
          if (*one > 0 && tx.LastRelationId() != 0) outcome.marker = tx.LastRelationId();
        }
      }
      outcome.Advance(1);
    }
  } else {
    warnUpTo(batch.size());
    outcome.count += *inserted;
    if (!inserts.empty() && tx.LastRelationId() != 0) outcome.marker = tx.LastRelationId();
    outcome.Advance(static_cast<int64_t>(rows.size()));
  }
  RETURN_IF_ERROR(writePropertyValues(tx, in, rows, rowRelations, sent, fresh, changedRows));
  return recomputeClaims(tx, in, rows, rowRelations);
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

Status upsertRelations(const BoundWriter& writer, const RelationBatchInput& in,
                       const std::vector<const model::Relation*>& relations, ChunkPosition& position,
                       WriteReport& report) {
  if (relations.empty()) return {};
  StageProgress bar(writer.observer, WriteStage::Relations, relations.size());

  const auto chunks = ChunkSlice(relations, writer.chunkRows);
  ChunkSteps steps;
  steps.apply = [&](GraphWriteTransaction& tx, size_t chunk, ChunkOutcome& outcome) -> Status {
    for (auto batch : ChunkSlice(chunks[chunk], kInsertBatch)) {
      RETURN_IF_ERROR(upsertRelationBatch(tx, in, batch, outcome));
    }
    return {};
  };
  steps.committed = [&](ChunkOutcome& outcome) { report.Relations.Inserted += outcome.count; };
  steps.wasCommitted = [&](const ChunkOutcome& outcome) { return RelationsStored(writer, outcome); };
  steps.progressed = [&bar](int64_t rows) { bar.Add(rows); };
  steps.warned = [&](std::span<const std::string> warnings) { Warn(writer.observer, report, warnings); };
  steps.commitFailure = "Unable to commit transaction: %v";
  return ApplyChunksInOrder(writer.writer, writer.context, chunks.size(), position, steps);
}

// The row to delete for a removal, if both its ends are stored.
std::optional<model::RelationIDs> RemovalRow(const model::Relation& relation, const AssetRegistry& ends) {
  auto from = ends.Get(relation.From);
  auto to = ends.Get(relation.To);
  if (!from || !to) return std::nullopt;
  return model::RelationIDs{*from, *to, relation.Type, std::nullopt, relation.From.Type, relation.To.Type};
}

// A withdrawn claim takes its property rows with it (the foreign key cascades); the claims other
// sources keep on the asset may give its values now.
Status recomputeWithdrawnClaims(GraphWriteTransaction& tx, const std::string& source,
                                std::span<const model::Relation> batch, const AssetRegistry& ends) {
  std::vector<int64_t> assets;
  for (const auto& relation : batch) {
    if (!IsClaim(relation, source)) continue;
    if (auto row = RemovalRow(relation, ends)) assets.push_back(row->To);
  }
  if (assets.empty()) return {};
  if (auto done = tx.RecomputeCurrentClaims(assets); !done) {
    return Fail(Wrap("Unable to choose the current property values: %v", done.error()));
  }
  return {};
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
  if (deleted) {
    RETURN_IF_ERROR(recomputeWithdrawnClaims(tx, source, batch, ends));
    return deleted;
  }
  if (NoReplay(deleted.error())) {
    return Fail(Prefix("Unable to detete relation " + model::FormatValue(batch.front()) + ": ", deleted.error()));
  }
  int64_t count = 0;
  for (const auto& relation : batch) {
    auto row = RemovalRow(relation, ends);
    if (!row) continue;
    auto done = tx.DeleteRelations(source, std::span<const model::RelationIDs>(&*row, 1));
    if (!done) return Fail(Prefix("Unable to detete relation " + model::FormatValue(relation) + ": ", done.error()));
    count += *done;
  }
  RETURN_IF_ERROR(recomputeWithdrawnClaims(tx, source, batch, ends));
  return count;
}

// The property names go in the same transaction: it runs again whole after a failure, and
// adding a name twice keeps one.
Result<RemovalCounts> removeRelations(const BoundWriter& writer, const std::string& source,
                                      const std::vector<model::Relation>& relations,
                                      const std::vector<model::PropertyNameRow>& names) {
  RemovalCounts counts;
  if (relations.empty() && names.empty()) return counts;

  auto tx = writer.BeginWrite();
  if (!tx) return Fail(tx.error());
  if (auto recorded = (*tx)->InsertPropertyNames(source, names); !recorded) {
    RollbackQuietly(**tx);
    return Fail(Wrap("Unable to record property names: %v", recorded.error()));
  }
  if (relations.empty()) {
    if (auto status = (*tx)->Commit(); !status) {
      return Fail(Wrap("Unable to commit transaction of relations deletion: %v", status.error()));
    }
    return counts;
  }
  // Every asset is born with its source's claim, so only the ends of removed rows can be left
  // without a relation.
  std::vector<int64_t> swept;
  {
    StageProgress bar(writer.observer, WriteStage::Removals, relations.size());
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
        return Fail(Prefix("Unable to detete relation " + model::FormatValue(*named) + ": ", failed->Cause));
      }
    }
    for (const auto& relation : relations) {
      if (auto row = RemovalRow(relation, ends)) {
        swept.push_back(row->From);
        swept.push_back(row->To);
      }
    }
    for (auto batch : ChunkSlice(std::span<const model::Relation>(relations), kRemovalBatch)) {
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
  auto orphans = (*tx)->DeleteOrphanAssets(swept);
  if (!orphans) {
    RollbackQuietly(**tx);
    return Fail(Wrap("Unable to delete assets: %v", orphans.error()));
  }
  counts.Assets = *orphans;

  if (auto status = (*tx)->Commit(); !status) {
    return Fail(Wrap("Unable to commit transaction of relations deletion: %v", status.error()));
  }
  return counts;
}

// The distinct names and kinds the bulk's rows carry: a claim's under its asset's type, any other
// relation's under its own. Most rows of a type carry the same names, which are then added once.
Result<std::vector<model::PropertyNameRow>> PropertyNamesOf(const model::GraphUpdatesBulk& bulk,
                                                            const std::string& source,
                                                            const std::vector<const model::Relation*>& relations) {
  std::set<model::PropertyNameRow> names;
  using Signature = model::PropertyKinds;
  std::map<std::pair<bool, std::string_view>, Signature> last;
  Signature signature;
  for (const auto* relation : relations) {
    const std::string* properties = SentProperties(bulk, source, *relation);
    if (!HasValues(properties)) continue;
    const bool onAsset = IsClaim(*relation, source);
    const std::string& type = onAsset ? relation->To.Type : relation->Type;
    RETURN_IF_ERROR(model::StoredPropertyKinds(*properties, signature));
    auto& seen = last[{onAsset, type}];
    if (seen == signature) continue;
    for (const auto& [name, kind] : signature) names.insert({onAsset, type, std::string(name), kind});
    seen = signature;
  }
  return std::vector<model::PropertyNameRow>(names.begin(), names.end());
}

}  // namespace

struct BulkProgress::State {
  enum class Stage { Prepare, Resolve, Assets, Relations, Removals, Done };
  Stage stage = Stage::Prepare;
  std::chrono::steady_clock::time_point started, resolved, assetsDone, relationsDone;
  // When the bulk started applying: every row it writes is seen then, resumed parts too.
  model::SeenTime seen;
  // Addresses of the bulk's own rows, in its listing order; the bulk does not change meanwhile.
  std::vector<const model::Asset*> assetUpserts;
  std::vector<const model::Relation*> relationUpserts;
  std::vector<model::PropertyNameRow> propertyNames;
  std::vector<KeyView> keys;
  AssetRegistry registry{0};
  std::vector<const model::Asset*> toInsert;
  ChunkPosition assetChunks;
  ChunkPosition relationChunks;
  WriteReport report;
};

BulkProgress::BulkProgress() : state_(std::make_unique<State>()) {}
BulkProgress::~BulkProgress() = default;

Result<WriteReport> UpdateGraph(model::GraphWriter& writer, const std::string& source,
                                const model::GraphUpdatesBulk& bulk, const WriteOptions& options) {
  return UpdateGraph(writer, Context::Background(), source, bulk, options);
}

Result<WriteReport> UpdateGraph(model::GraphWriter& writer, const Context& context, const std::string& source,
                                const model::GraphUpdatesBulk& bulk, const WriteOptions& options) {
  BulkProgress progress;
  return UpdateGraph(writer, context, source, bulk, progress, options);
}

Result<WriteReport> UpdateGraph(model::GraphWriter& graphWriter, const Context& context, const std::string& source,
                                const model::GraphUpdatesBulk& bulk, BulkProgress& progress,
                                const WriteOptions& options) {
  WriteObserver silent;
  WriteObserver& observer = options.Observer ? *options.Observer : silent;
  using Stage = BulkProgress::State::Stage;
  using Clock = std::chrono::steady_clock;
  auto& p = progress.state();
  auto& report = p.report;
  // One moment per bulk, resumed parts too: the rows it writes are first and last seen then, and
  // their versions change then.
  if (p.stage == Stage::Prepare) {
    p.seen = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  }
  StampedWriter stamped(graphWriter, p.seen);
  const BoundWriter writer{stamped, context, observer, std::max<size_t>(options.ChunkRows, 1)};

  if (p.stage == Stage::Prepare) {
    p.started = Clock::now();
    bulk.ForEachAssetUpsert([&](const model::Asset& asset) { p.assetUpserts.push_back(&asset); });
    bulk.ForEachRelationUpsert([&](const model::Relation& relation) { p.relationUpserts.push_back(&relation); });
    ASSIGN_OR_RETURN(p.propertyNames, PropertyNamesOf(bulk, source, p.relationUpserts));
    p.registry = AssetRegistry(p.assetUpserts.size() + p.relationUpserts.size());
    for (const auto* asset : p.assetUpserts) p.registry.Add(ViewOf(*asset));
    for (const auto* relation : p.relationUpserts) {
      p.registry.Add(ViewOf(relation->From));
      p.registry.Add(ViewOf(relation->To));
    }
    p.keys = SortedUnique(p.registry.Keys());
    observer.StageStarted(WriteStage::Resolve);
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
    p.resolved = Clock::now();
    report.Durations.Resolve = p.resolved - p.started;
    observer.StageEnded(WriteStage::Resolve, report);
    observer.StageStarted(WriteStage::Assets);
    p.stage = Stage::Assets;
  }

  if (p.stage == Stage::Assets) {
    if (auto status = upsertAssets(writer, !p.assetUpserts.empty(), p.toInsert, p.registry, p.assetChunks, report);
        !status) {
      return Fail(Wrap("Unable to upsert assets: %v", status.error()));
    }
    p.assetUpserts = {};
    p.toInsert = {};
    p.assetsDone = Clock::now();
    report.Durations.Assets = p.assetsDone - p.resolved;
    observer.StageEnded(WriteStage::Assets, report);
    observer.StageStarted(WriteStage::Relations);
    p.stage = Stage::Relations;
  }

  if (p.stage == Stage::Relations) {
    const RelationBatchInput in{source, bulk, p.seen, p.registry};
    if (auto status = upsertRelations(writer, in, p.relationUpserts, p.relationChunks, report); !status) {
      return Fail(Wrap("Unable to upsert relations: %v", status.error()));
    }
    p.relationUpserts = {};
    p.relationsDone = Clock::now();
    report.Durations.Relations = p.relationsDone - p.assetsDone;
    observer.StageEnded(WriteStage::Relations, report);
    observer.StageStarted(WriteStage::Removals);
    p.stage = Stage::Removals;
  }

  if (p.stage == Stage::Removals) {
    // One transaction: after a failure it runs again whole, deleting what is still there.
    auto removed = removeRelations(writer, source, bulk.GetRelationRemovals(), p.propertyNames);
    if (!removed) return Fail(Wrap("Unable to remove relations: %v", removed.error()));
    report.Assets.Removed = removed->Assets;
    report.Relations.Removed = removed->Relations;
    report.Durations.Removals = Clock::now() - p.relationsDone;
    observer.StageEnded(WriteStage::Removals, report);
    p.stage = Stage::Done;
  }
  return report;
}

}  // namespace lorvex::ingest
