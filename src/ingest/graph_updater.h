// The graph updater: the single consumer of the update queue. For each bulk it keeps the
// source's stored schema current, records which assets the source observed, and has the store
// apply the bulk, one bulk at a time. Given a locker, it holds the database's update lock for
// each bulk, so that bulks of every instance sharing the database run one after another. It
// prints nothing: what it does goes to the observer its caller gives it.
#pragma once

#include <future>
#include <string>

#include "common/context.h"
#include "common/error.h"
#include "ingest/bulk_log.h"
#include "ingest/update_observer.h"
#include "ingest/update_queue.h"
#include "ingest/write_path.h"
#include "model/bulk.h"
#include "model/contracts.h"
#include "model/schema.h"

namespace lorvex::ingest {

// The asset type of a source's own asset and the relation type from it to what it sent.
inline constexpr const char* kSourceAssetType = "source";
inline constexpr const char* kObservedRelationType = "observed";
// A bulk that changed this share of a table's rows refreshes its statistics before it counts as
// applied. The engine's own refresh starts at the same share but runs in the background, later;
// below it the figures still describe the table well enough, and refreshing after every small
// bulk would cost each bulk a statement per table.
inline constexpr double kStatisticsRefreshShare = 0.1;

class GraphUpdater {
 public:
  // With a log, each bulk's outcome, row counts and stage times are recorded there. Given a
  // locker, it holds the database's update lock for each bulk. The observer, if any, is told of
  // every bulk's steps, from the updater's thread; it must outlive the task.
  GraphUpdater(model::GraphDB& graphDB, model::Persistor& schemaPersistor, BulkLog* log = nullptr,
               model::UpdateLocker* locker = nullptr, UpdateObserver* observer = nullptr)
      : graphDB_(&graphDB), schemaPersistor_(&schemaPersistor), log_(log), locker_(locker), observer_(observer) {}

  // Starts the consumer task and returns at once. The returned signal becomes ready when the task
  // ends, which is once the queue has been closed and emptied. The queue and the store must
  // outlive the task; the updater object itself need not.
  std::shared_future<void> Listen(UpdateQueue& queue);

 private:
  // A bulk whose database goes away is resumed where it failed once the database answers again
  // (and the update lock is held again); other failures end it.
  Status doUpdate(model::SourceSubGraphUpdates& item, UpdateObserver& told);
  // `progress` and `started` carry what an earlier, failed attempt at the same bulk did.
  Status applyBulk(const Context& context, model::SourceSubGraphUpdates& item, BulkProgress& progress,
                   bool& started, UpdateObserver& told);
  // Tells of each attempt and waits, with pauses growing from 1 s to 30 s, until the database
  // answers; false when the service stops meanwhile (the queue is abandoned).
  bool waitForDatabase(const std::string& source, Error failure, UpdateObserver& told);
  Status updateSchema(const Context& context, const std::string& source, model::SchemaGraph& schema,
                      UpdateObserver& told);
  void appendObservedRelations(const std::string& source, model::GraphUpdatesBulk& bulk);

  model::GraphDB* graphDB_;
  model::Persistor* schemaPersistor_;
  BulkLog* log_;
  model::UpdateLocker* locker_;
  UpdateObserver* observer_;
  // The queue being served, once Listen has started.
  UpdateQueue* queue_ = nullptr;
};

inline GraphUpdater NewGraphUpdater(model::GraphDB& graphDB, model::Persistor& schemaPersistor) {
  return GraphUpdater(graphDB, schemaPersistor);
}

}  // namespace lorvex::ingest
