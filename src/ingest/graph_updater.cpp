#include "ingest/graph_updater.h"

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "common/context.h"
#include "common/log.h"
#include "common/output.h"
#include "common/strings.h"
#include "ingest/write_path.h"
#include "model/asset.h"

namespace lorvex::ingest {

namespace {

constexpr const char* kGraphNotUpdated = "[WARNING] The graph has not been updated.\n";
// Pauses between attempts to reach the database again: doubling from the first to the last.
constexpr std::chrono::seconds kFirstPause{1};
constexpr std::chrono::seconds kLongestPause{30};
constexpr std::chrono::milliseconds kWaitSlice{100};

bool DatabaseLost(const Status& status) { return !status && status.error().Kind() == ErrorKind::Unavailable; }

}  // namespace

std::shared_future<void> GraphUpdater::Listen(UpdateQueue& served) {
  auto done = std::make_shared<std::promise<void>>();
  std::shared_future<void> signal = done->get_future().share();
  // The task works on its own copy: the updater is three pointers and keeps no state between items.
  try {
    std::thread([updater = *this, &served, done]() mutable {
      updater.queue = &served;
      while (auto item = served.Take()) {
        auto start = WritePathReader::Clock::now();
        WritePathReader reader(start);
        if (updater.log) updater.log->Started(item->BulkID);
        Status outcome;
        {
          // The write path tells its row counts only in the lines it prints on this thread.
          ScopedOutputObserver tap([&reader](std::string_view text) { reader.OnText(text); });
          try {
            outcome = updater.doUpdate(*item);
            if (!outcome) PrintOut(outcome.error().Message() + "\n");
          } catch (const std::exception& error) {
            // Such as running out of memory on a huge bulk: drop the item, keep serving.
            std::string message =
                Sprintf("Unable to update the graph of source %s: %s", item->Source.c_str(), error.what());
            PrintOut(message + "\n");
            outcome = Fail(message);
          }
        }
        if (updater.log) {
          updater.log->Finished(item->BulkID, outcome, reader.Rows(),
                                reader.Stages(WritePathReader::Clock::now()));
        }
      }
      done->set_value();
    }).detach();
  } catch (const std::system_error& error) {
    // Without its consumer every update request would wait forever.
    LORVEX_FATAL(std::string("Unable to start the graph updater: ") + error.what());
  }
  return signal;
}

Status GraphUpdater::doUpdate(model::SourceSubGraphUpdates& item) {
  // The HTTP endpoint refuses bodies without a schema; should one come through anyway, drop it
  // with a message rather than guess a schema that would replace the stored one.
  if (!item.Schema) {
    PrintOut(Sprintf("[ERROR] No schema came with the updates of source %s.\n", item.Source.c_str()));
    PrintOut(kGraphNotUpdated);
    return Fail(Sprintf("No schema came with the updates of source %s", item.Source.c_str()));
  }
  BulkProgress progress;
  bool started = false;
  while (true) {
    Status applied;
    if (!locker) {
      applied = applyBulk(Context::Background(), item, progress, started);
    } else {
      auto lock = locker->LockUpdates(Context::Background(), [] {
        PrintOut("Waiting for the graph update lock: another instance is updating the graph\n");
      });
      if (!lock) {
        Status locking = Fail(lock.error());
        if (DatabaseLost(locking) && waitForDatabase(item.Source, lock.error())) continue;
        PrintOut(Sprintf("[ERROR] %s\n", lock.error().Message().c_str()));
        PrintOut(kGraphNotUpdated);
        return locking;
      }
      applied = applyBulk((*lock)->Guard(), item, progress, started);
      if (auto held = (*lock)->Check(); !held) {
        // A lost database takes the lock with it: the bulk goes on once both are back.
        if (DatabaseLost(applied) && waitForDatabase(item.Source, applied.error())) continue;
        // Whatever the bulk's outcome, it may have run partly without the lock: say so.
        std::string outcome =
            applied ? "the bulk was applied" : "the bulk was stopped: " + applied.error().Message();
        PrintOut(Sprintf("[ERROR] Unable to update the graph of source %s under the graph update lock: %s; %s\n",
                         item.Source.c_str(), held.error().Message().c_str(), outcome.c_str()));
        return Fail(Wrap("Unable to update the graph under the graph update lock: %v", held.error()));
      }
      if (auto released = (*lock)->Release(); !released) {
        PrintOut(Sprintf("[WARNING] %s\n", released.error().Message().c_str()));
      }
    }
    if (applied) return {};
    if (!DatabaseLost(applied) || !waitForDatabase(item.Source, applied.error())) return applied;
  }
}

Status GraphUpdater::applyBulk(const Context& context, model::SourceSubGraphUpdates& item, BulkProgress& progress,
                               bool& started) {
  if (auto status = updateSchema(context, item.Source, *item.Schema); !status) return status;

  if (!started) {
    appendObservedRelations(item.Source, item.Updates);
    PrintOut(
        Sprintf("Start updating the graph with:\n\t%zu assets to upsert\n\t%zu assets to remove\n"
                "\t%zu relations to upsert\n\t%zu relations to remove\n",
                item.Updates.GetAssetUpserts().size(), item.Updates.GetAssetRemovals().size(),
                item.Updates.GetRelationUpserts().size(), item.Updates.GetRelationRemovals().size()));
    started = true;
  }

  if (auto status = UpdateGraph(*graphDB, context, item.Source, item.Updates, progress); !status) {
    PrintOut(Sprintf("[ERROR] Unable to write data in graph DB: %s\n", status.error().Message().c_str()));
    return status;
  }
  return {};
}

bool GraphUpdater::waitForDatabase(const std::string& source, Error failure) {
  std::chrono::seconds pause = kFirstPause;
  while (true) {
    PrintOut(Sprintf("Waiting %llds for the database: %s\n", static_cast<long long>(pause.count()),
                     failure.Message().c_str()));
    // In slices, so that a stopping service is not held up by the wait.
    for (auto waited = std::chrono::milliseconds(0); waited < pause; waited += kWaitSlice) {
      if (queue && queue->Abandoned()) {
        PrintOut(Sprintf("The service is stopping: the bulk of source %s is not applied\n", source.c_str()));
        return false;
      }
      std::this_thread::sleep_for(kWaitSlice);
    }
    // The lightest statement the updater has; any answer other than a lost connection will do.
    auto probe = schemaPersistor->LoadSchema(Context::Background(), source);
    if (probe || probe.error().Kind() != ErrorKind::Unavailable) {
      PrintOut(Sprintf("The database answers again: resuming the bulk of source %s\n", source.c_str()));
      return true;
    }
    failure = probe.error();
    pause = std::min(2 * pause, kLongestPause);
  }
}

Status GraphUpdater::updateSchema(const Context& context, const std::string& source,
                                  model::SchemaGraph& schema) {
  for (const auto& assetType : schema.Assets()) {
    schema.AddRelation(kSourceAssetType, kObservedRelationType, assetType);
  }
  // Added after the loop, so "source" observes "source" only if the source declared that type.
  schema.AddAsset(kSourceAssetType);

  auto stored = schemaPersistor->LoadSchema(context, source);
  if (!stored) {
    PrintOut(Sprintf("[ERROR] Unable to read schema from DB: %s.\n", stored.error().Message().c_str()));
    PrintOut(kGraphNotUpdated);
    return Fail(stored.error());
  }
  if (!stored->Equal(schema)) {
    PrintOut("The schema needs an update\n");
    if (auto status = schemaPersistor->SaveSchema(context, source, schema); !status) {
      PrintOut(Sprintf("[ERROR] Unable to write schema in DB: %s.\n", status.error().Message().c_str()));
      PrintOut(kGraphNotUpdated);
      return status;
    }
  }
  return {};
}

void GraphUpdater::appendObservedRelations(const std::string& source, model::GraphUpdatesBulk& bulk) {
  model::Asset sourceAsset{kSourceAssetType, source};
  model::AssetKey sourceKey = model::KeyOf(sourceAsset);

  // The source asset is added last, so that it observes nothing itself. The observed relations
  // go straight into the bulk: no listing of every asset is held beside it.
  std::vector<model::Relation> unobserved;
  for (const auto& asset : bulk.GetAssetRemovals()) {
    unobserved.push_back(model::Relation{kObservedRelationType, sourceKey, model::KeyOf(asset)});
  }
  bulk.ForEachAssetUpsert([&](const model::Asset& asset) {
    bulk.UpsertRelation(model::Relation{kObservedRelationType, sourceKey, model::KeyOf(asset)});
  });

  bulk.UpsertAsset(std::move(sourceAsset));
  bulk.RemoveRelations(unobserved);
}

}  // namespace lorvex::ingest
