#include "ingest/graph_updater.h"

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "common/context.h"
#include "common/log.h"
#include "common/strings.h"
#include "ingest/write_path.h"
#include "model/asset.h"

namespace lorvex::ingest {

namespace {

constexpr const char* kGraphNotUpdated = "The graph has not been updated.";
// Pauses between attempts to reach the database again: doubling from the first to the last.
constexpr std::chrono::seconds kFirstPause{1};
constexpr std::chrono::seconds kLongestPause{30};
constexpr std::chrono::milliseconds kWaitSlice{100};

bool DatabaseLost(const Status& status) { return !status && status.error().Kind() == ErrorKind::Unavailable; }

}  // namespace

std::shared_future<void> GraphUpdater::Listen(UpdateQueue& queue) {
  auto done = std::make_shared<std::promise<void>>();
  std::shared_future<void> signal = done->get_future().share();
  // The task works on its own copy: the updater is a few pointers and keeps no state between items.
  try {
    std::thread([updater = *this, &queue, done]() mutable {
      updater.queue_ = &queue;
      while (auto item = queue.Take()) {
        std::optional<BulkRecorder> recorder;
        if (updater.log_) {
          recorder.emplace(*updater.log_, item->BulkID);
          updater.log_->Started(item->BulkID);
        }
        ObserverList told({updater.observer_, recorder ? &*recorder : nullptr});
        Status outcome;
        try {
          outcome = updater.doUpdate(*item, told);
        } catch (const std::exception& error) {
          // Such as running out of memory on a huge bulk: drop the item, keep serving.
          outcome = Fail(Sprintf("Unable to update the graph of source %s: %s", item->Source.c_str(), error.what()));
        }
        told.BulkEnded(outcome);
      }
      done->set_value();
    }).detach();
  } catch (const std::system_error& error) {
    // Without its consumer every update request would wait forever.
    LORVEX_FATAL(std::string("Unable to start the graph updater: ") + error.what());
  }
  return signal;
}

Status GraphUpdater::doUpdate(model::SourceSubGraphUpdates& item, UpdateObserver& told) {
  // The HTTP endpoint refuses bodies without a schema; should one come through anyway, drop it
  // with a message rather than guess a schema that would replace the stored one.
  if (!item.Schema) {
    told.Noticed(NoticeLevel::Error, Sprintf("No schema came with the updates of source %s.", item.Source.c_str()));
    told.Noticed(NoticeLevel::Warning, kGraphNotUpdated);
    return Fail(Sprintf("No schema came with the updates of source %s", item.Source.c_str()));
  }
  BulkProgress progress;
  bool started = false;
  while (true) {
    Status applied;
    if (!locker_) {
      applied = applyBulk(Context::Background(), item, progress, started, told);
    } else {
      auto lock = locker_->LockUpdates(Context::Background(), [&told] {
        told.Noticed(NoticeLevel::Info, "Waiting for the graph update lock: another instance is updating the graph");
      });
      if (!lock) {
        Status locking = Fail(lock.error());
        if (DatabaseLost(locking) && waitForDatabase(item.Source, lock.error(), told)) continue;
        told.Noticed(NoticeLevel::Error, lock.error().Message());
        told.Noticed(NoticeLevel::Warning, kGraphNotUpdated);
        return locking;
      }
      applied = applyBulk((*lock)->Guard(), item, progress, started, told);
      if (auto held = (*lock)->Check(); !held) {
        // A lost database takes the lock with it: the bulk goes on once both are back.
        if (DatabaseLost(applied) && waitForDatabase(item.Source, applied.error(), told)) continue;
        // Whatever the bulk's outcome, it may have run partly without the lock: say so.
        std::string outcome =
            applied ? "the bulk was applied" : "the bulk was stopped: " + applied.error().Message();
        told.Noticed(NoticeLevel::Error,
                     Sprintf("Unable to update the graph of source %s under the graph update lock: %s; %s",
                             item.Source.c_str(), held.error().Message().c_str(), outcome.c_str()));
        return Fail(Wrap("Unable to update the graph under the graph update lock: %v", held.error()));
      }
      if (auto released = (*lock)->Release(); !released) {
        told.Noticed(NoticeLevel::Warning, released.error().Message());
      }
    }
    if (applied) return {};
    if (!DatabaseLost(applied) || !waitForDatabase(item.Source, applied.error(), told)) return applied;
  }
}

Status GraphUpdater::applyBulk(const Context& context, model::SourceSubGraphUpdates& item, BulkProgress& progress,
                               bool& started, UpdateObserver& told) {
  RETURN_IF_ERROR(updateSchema(context, item.Source, *item.Schema, told));

  if (!started) {
    appendObservedRelations(item.Source, item.Updates);
    told.WritesStarted(SentRows(item.Updates));
    started = true;
  }

  auto written = UpdateGraph(*graphDB_, context, item.Source, item.Updates, progress, WriteOptions{.Observer = &told});
  if (!written) {
    told.Noticed(NoticeLevel::Error, "Unable to write data in graph DB: " + written.error().Message());
    return Fail(written.error());
  }
  // Queries right after a bulk that grew a table from nearly nothing would be planned on the
  // figures of the empty table until the engine's own refresh, in the background, came round.
  auto refreshed = graphDB_->RefreshStatistics(context, written->Assets.Inserted + written->Assets.Removed,
                                               written->Relations.Inserted + written->Relations.Removed,
                                               kStatisticsRefreshShare);
  if (!refreshed) {
    told.Noticed(NoticeLevel::Warning, "Unable to refresh the table statistics: " + refreshed.error().Message());
  }
  return {};
}

bool GraphUpdater::waitForDatabase(const std::string& source, Error failure, UpdateObserver& told) {
  std::chrono::seconds pause = kFirstPause;
  while (true) {
    told.Noticed(NoticeLevel::Info, Sprintf("Waiting %llds for the database: %s", static_cast<long long>(pause.count()),
                                            failure.Message().c_str()));
    // In slices, so that a stopping service is not held up by the wait.
    for (auto waited = std::chrono::milliseconds(0); waited < pause; waited += kWaitSlice) {
      if (queue_ && queue_->Abandoned()) {
        told.Noticed(NoticeLevel::Info,
                     Sprintf("The service is stopping: the bulk of source %s is not applied", source.c_str()));
        return false;
      }
      std::this_thread::sleep_for(kWaitSlice);
    }
    // The lightest statement the updater has; any answer other than a lost connection will do.
    auto probe = schemaPersistor_->LoadSchema(Context::Background(), source);
    if (probe || probe.error().Kind() != ErrorKind::Unavailable) {
      told.Noticed(NoticeLevel::Info, "The database answers again: resuming the bulk of source " + source);
      return true;
    }
    failure = probe.error();
    pause = std::min(2 * pause, kLongestPause);
  }
}

Status GraphUpdater::updateSchema(const Context& context, const std::string& source, model::SchemaGraph& schema,
                                  UpdateObserver& told) {
  for (const auto& assetType : schema.Assets()) {
    schema.AddRelation(kSourceAssetType, kObservedRelationType, assetType);
  }
  // Added after the loop, so "source" observes "source" only if the source declared that type.
  schema.AddAsset(kSourceAssetType);

  auto stored = schemaPersistor_->LoadSchema(context, source);
  if (!stored) {
    told.Noticed(NoticeLevel::Error, "Unable to read schema from DB: " + stored.error().Message() + ".");
    told.Noticed(NoticeLevel::Warning, kGraphNotUpdated);
    return Fail(stored.error());
  }
  if (!stored->Equal(schema)) {
    told.Noticed(NoticeLevel::Info, "The schema needs an update");
    if (auto status = schemaPersistor_->SaveSchema(context, source, schema); !status) {
      told.Noticed(NoticeLevel::Error, "Unable to write schema in DB: " + status.error().Message() + ".");
      told.Noticed(NoticeLevel::Warning, kGraphNotUpdated);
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
  // Each claim carries the properties its asset upsert sent.
  bulk.ForEachAssetUpsert([&](const model::Asset& asset) {
    model::Relation observed{kObservedRelationType, sourceKey, model::KeyOf(asset)};
    if (const model::Properties* properties = bulk.AssetProperties(observed.To)) {
      bulk.SetRelationProperties(observed, *properties);
    }
    bulk.UpsertRelation(std::move(observed));
  });

  bulk.UpsertAsset(std::move(sourceAsset));
  bulk.RemoveRelations(unobserved);
}

}  // namespace lorvex::ingest
