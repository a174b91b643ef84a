// The graph write path: one bulk of one source applied to the assets and relations tables.
// Lookups, each insert chunk and the removals commit separately; a failure rolls back only the
// transaction in progress.
#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/context.h"
#include "common/output.h"
#include "common/progress.h"
#include "common/slices.h"
#include "common/strings.h"
#include "model/asset.h"
#include "store/mariadb.h"

namespace lorvex::store {

namespace {

// Rows per insert transaction. With 25,000 new assets there are three commits, of 10,000, 10,000
// and 5,000 rows; a failure in the third leaves the first two stored.
constexpr size_t kChunkSize = 10000;

constexpr std::string_view kSelectAssetID = "SELECT id FROM assets WHERE type = ? AND value = ?";
constexpr std::string_view kInsertAsset = "\nINSERT INTO assets (type, value) VALUES (?, ?)";
constexpr std::string_view kInsertRelation =
    "INSERT INTO relations (from_id, to_id, type, source) VALUES (?, ?, ?, ?)";
// Relations hold asset ids while a removal names its ends by type and value, hence the two joins.
// The source condition spares the same relation when another source has stored it too.
constexpr std::string_view kDeleteRelation =
    "\nDELETE r FROM relations r\nINNER JOIN assets a ON r.from_id = a.id\nINNER JOIN assets b ON r.to_id = "
    "b.id\n"
    "WHERE a.type = ? AND a.value = ? AND b.type = ? AND b.value = ? AND r.type = ? AND r.source = ?";
// Sweeps the whole assets table, not just the ends of the relations removed, so an asset that no
// relation uses goes whichever bulk added it. NOT IN needs from_id and to_id to be free of NULL: a
// single NULL there would make the condition match nothing.
constexpr std::string_view kDeleteOrphanAssets =
    "\nDELETE a FROM assets a\nWHERE id NOT IN (select from_id from relations)\nAND id NOT IN (select to_id "
    "from relations)";

// `head` already holds the values of the message; the inner error and its number follow.
Error WrapWith(std::string head, const Error& inner) { return Error(head + inner.Message(), inner.Code()); }

// A failed rollback leaves the server to drop the transaction with the connection; the step's
// own error is the one worth reporting.
void RollbackQuietly(Transaction& tx) { (void)tx.Rollback(); }

}  // namespace

// Runs four steps whose order matters: resolve known ids, insert missing assets, insert relations,
// then remove. The registry lives for this one call and carries the ids from the first two steps
// to the third. What was committed before a failing step stays, and running the bulk again finds
// those assets and skips those relations as duplicates.
Status MariaDB::UpdateGraph(const Context& context, const std::string& source,
                            const model::GraphUpdatesBulk& bulk) {
  AssetRegistry registry;
  auto t0 = std::chrono::steady_clock::now();

  std::vector<model::Asset> assetUpserts = bulk.GetAssetUpserts();
  std::vector<model::Relation> relationUpserts = bulk.GetRelationUpserts();

  // An asset is often an end of many relations; the set makes sure each key is looked up only
  // once.
  std::unordered_set<model::AssetKey> keySet;
  // An upper bound, as each relation brings two keys: 100 assets and 300 relations reserve room
  // for 700.
  keySet.reserve(assetUpserts.size() + 2 * relationUpserts.size());
  for (const auto& asset : assetUpserts) keySet.insert(model::KeyOf(asset));
  for (const auto& relation : relationUpserts) {
    keySet.insert(relation.From);
    keySet.insert(relation.To);
  }
  std::vector<model::AssetKey> keys(keySet.begin(), keySet.end());
  keySet.clear();

  PrintOut("Start resolving assets\n");
  // Has to come before the asset step, which inserts whatever the registry lacks.
  if (auto status = resolveAssets(context, keys, registry); !status) {
    return Fail(Wrap("Unable to resolve assets: %v", status.error()));
  }

  PrintOut("Start upserting assets\n");
  auto assetsInserted = upsertAssets(context, assetUpserts, registry);
  if (!assetsInserted) return Fail(Wrap("Unable to upsert assets: %v", assetsInserted.error()));
  auto t1 = std::chrono::steady_clock::now();
  PrintOut(Sprintf("%lld assets inserted in %ss\n", static_cast<long long>(*assetsInserted),
                   FormatSeconds(t1 - t0).c_str()));

  PrintOut("Start upserting relations\n");
  // The registry now knows the assets already stored and those just inserted. A relation whose end
  // is in neither group is skipped with a warning.
  auto relationsInserted = upsertRelations(context, source, relationUpserts, registry);
  if (!relationsInserted) return Fail(Wrap("Unable to upsert relations: %v", relationsInserted.error()));
  auto t2 = std::chrono::steady_clock::now();
  PrintOut(Sprintf("%lld relations inserted in %ss\n", static_cast<long long>(*relationsInserted),
                   FormatSeconds(t2 - t1).c_str()));

  // Comes last because of its orphan sweep: run between the two upserts, it would delete new
  // assets whose relations are not yet stored.
  auto removed = removeRelations(context, source, bulk.GetRelationRemovals());
  if (!removed) return Fail(Wrap("Unable to remove relations: %v", removed.error()));
  PrintOut(Sprintf("%lld assets removed and %lld relations removed in %ss\n",
                   static_cast<long long>(removed->Assets), static_cast<long long>(removed->Relations),
                   FormatSeconds(std::chrono::steady_clock::now() - t2).c_str()));
  return {};
}

// Looks up the keys one by one with a single prepared statement and records each id found. A key
// without a row is no error; its absence from the registry is what tells upsertAssets to insert
// it.
Status MariaDB::resolveAssets(const Context& context, const std::vector<model::AssetKey>& keys,
                              AssetRegistry& registry) {
  ProgressBar bar(static_cast<int64_t>(keys.size()));

  auto tx = db.Begin(context);
  if (!tx) return Fail(Wrap("Unable to begin transaction: %v", tx.error()));
  auto statement = tx->Prepare(context, kSelectAssetID);
  if (!statement) {
    RollbackQuietly(*tx);
    return Fail(Wrap("Unable to prepare statement: %v", statement.error()));
  }

  for (const auto& key : keys) {
    auto rows = statement->Query(context, {key.Type, key.Key});
    if (!rows) {
      RollbackQuietly(*tx);
      return Fail(WrapWith("Unable to query asset " + model::FormatValue(key) + ": ", rows.error()));
    }
    for (const auto& row : *rows) {
      // Both a row without columns and an id that is not a number become an error here, so no bad
      // id enters the registry.
      auto id = row.empty() ? Result<int64_t>(Fail("the row has no column")) : ParseInt64(row[0]);
      if (!id) {
        RollbackQuietly(*tx);
        return Fail(WrapWith("Unable to retrieve id for " + model::FormatValue(key) + ": ", id.error()));
      }
      registry.Set(key, *id);
    }
    bar.Increment();
  }
  // The statement goes before the commit, so the connection is clean when it returns to the pool.
  statement->Close();
  return tx->Commit(context);
}

// Inserts only the assets the registry does not know and adds their new ids to it; assets already
// stored are left untouched. Returns the number inserted. Each new asset is expected once in the
// list, as the filter runs before the first insert.
Result<int64_t> MariaDB::upsertAssets(const Context& context, const std::vector<model::Asset>& assets,
                                      AssetRegistry& registry) {
  if (assets.empty()) return 0;

  std::vector<model::Asset> toInsert;
  for (const auto& asset : assets) {
    if (!registry.Get(model::KeyOf(asset))) toInsert.push_back(asset);
  }
  ProgressBar bar(static_cast<int64_t>(toInsert.size()));

  int64_t inserted = 0;
  for (const auto& chunk : ChunkSlice(toInsert, kChunkSize)) {
    auto tx = db.Begin(context);
    if (!tx) return Fail(tx.error());
    auto statement = tx->Prepare(context, kInsertAsset);
    if (!statement) {
      RollbackQuietly(*tx);
      return Fail(Wrap("Unable to prepare asset insertion query: %v", statement.error()));
    }
    for (const auto& asset : chunk) {
      auto result = statement->Exec(context, {asset.Type, asset.Key});
      if (!result) {
        RollbackQuietly(*tx);
        return Fail(WrapWith("Unable to insert asset " + model::FormatValue(asset) + ": ", result.error()));
      }
      // An id of 0 would make every relation to this asset fail on its foreign key later.
      if (result->LastInsertId == 0) {
        RollbackQuietly(*tx);
        return Fail(Wrap("Unable to retrieve last inserted ID: %v", Error("the server returned no id")));
      }
      // Recorded before the commit. If the chunk fails later, the error ends UpdateGraph, so an id
      // that was rolled back is never used for a relation.
      registry.Set(model::KeyOf(asset), static_cast<int64_t>(result->LastInsertId));
      ++inserted;
      bar.Increment();
    }
    statement->Close();
    if (auto status = tx->Commit(context); !status) return Fail(status.error());
  }
  return inserted;
}

// Returns the number of new rows only. Of five relations, two already stored and one with an
// unknown end, it reports 2.
Result<int64_t> MariaDB::upsertRelations(const Context& context, const std::string& source,
                                         const std::vector<model::Relation>& relations,
                                         AssetRegistry& registry) {
  if (relations.empty()) return 0;
  ProgressBar bar(static_cast<int64_t>(relations.size()));

  int64_t inserted = 0;
  for (const auto& chunk : ChunkSlice(relations, kChunkSize)) {
    auto tx = db.Begin(context);
    if (!tx) return Fail(tx.error());
    auto statement = tx->Prepare(context, kInsertRelation);
    if (!statement) {
      RollbackQuietly(*tx);
      return Fail(Wrap("Unable to prepare relation insertion query: %v", statement.error()));
    }
    for (const auto& relation : chunk) {
      auto fromID = registry.Get(relation.From);
      // A missing end costs only this relation: the rest of the chunk goes on, and the bulk still
      // succeeds.
      if (!fromID) {
        PrintOut(Sprintf("[WARNING] ID of asset %s (from) has not been found in cache\n",
                         model::FormatValue(relation.From).c_str()));
        continue;
      }
      auto toID = registry.Get(relation.To);
      if (!toID) {
        PrintOut(Sprintf("[WARNING] ID of asset %s (to) has not been found in cache\n",
                         model::FormatValue(relation.To).c_str()));
        continue;
      }
      auto result = statement->Exec(context, {*fromID, *toID, relation.Type, source});
      if (!result) {
        // The relation is already stored, which is what an upsert wants. The server undoes only
        // the failed statement, so the rows inserted before it in this transaction are kept.
        if (result.error().Code() == kErrorDuplicateEntry) {
          bar.Increment();
          continue;
        }
        RollbackQuietly(*tx);
        return Fail(WrapWith(
            Sprintf("Unable to insert relation %s (%lld -> %lld): ", model::FormatValue(relation).c_str(),
                    static_cast<long long>(*fromID), static_cast<long long>(*toID)),
            result.error()));
      }
      bar.Increment();
      ++inserted;
    }
    statement->Close();
    if (auto status = tx->Commit(context); !status) {
      return Fail(Wrap("Unable to commit transaction: %v", status.error()));
    }
  }
  return inserted;
}

// Deletes the relations and sweeps the orphans in one transaction without chunks, so a failure
// anywhere leaves both tables as they were before the removals.
Result<MariaDB::RemovalCounts> MariaDB::removeRelations(const Context& context, const std::string& source,
                                                        const std::vector<model::Relation>& relations) {
  RemovalCounts counts;
  // Without removals the sweep does not run either, so assets without relations stay until a bulk
  // that removes something.
  if (relations.empty()) return counts;

  auto tx = db.Begin(context);
  if (!tx) return Fail(tx.error());
  {
    ProgressBar bar(static_cast<int64_t>(relations.size()));
    auto statement = tx->Prepare(context, kDeleteRelation);
    if (!statement) {
      RollbackQuietly(*tx);
      return Fail(statement.error());
    }
    for (const auto& relation : relations) {
      auto result = statement->Exec(context, {relation.From.Type, relation.From.Key, relation.To.Type,
                                              relation.To.Key, relation.Type, source});
      if (!result) {
        RollbackQuietly(*tx);
        return Fail(
            WrapWith("Unable to detete relation " + model::FormatValue(relation) + ": ", result.error()));
      }
      bar.Increment();
      // A relation that is not stored adds 0 and is no error, so the count can be lower than the
      // number of removals asked for.
      counts.Relations += static_cast<int64_t>(result->AffectedRows);
    }
    statement->Close();
  }

  // In the same transaction, so that the sweep sees the relations just deleted.
  auto swept = tx->Exec(context, kDeleteOrphanAssets);
  if (!swept) {
    RollbackQuietly(*tx);
    return Fail(Wrap("Unable to delete assets: %v", swept.error()));
  }
  counts.Assets = static_cast<int64_t>(swept->AffectedRows);

  // The counts are returned only once the commit has succeeded, so UpdateGraph never prints
  // removals that were rolled back.
  if (auto status = tx->Commit(context); !status) {
    return Fail(Wrap("Unable to commit transaction of relations deletion: %v", status.error()));
  }
  return counts;
}

}  // namespace lorvex::store
