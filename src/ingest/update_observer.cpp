/*
 * Counts the rows of a bulk and passes each updater event on to several observers. Null pointers
 * are dropped once, at construction, so the forwarding loops dereference their entries unchecked.
 * Every call runs on the caller's thread, one observer after another, so a slow observer delays
 * those behind it and the caller. The list holds plain pointers and owns nothing: the observers
 * must outlive its use.
 */
#include "ingest/update_observer.h"

#include <algorithm>
#include <utility>

namespace lorvex::ingest {

BulkSent SentRows(const model::GraphUpdatesBulk& bulk) {
  // Filled by position in the order BulkSent declares its fields; as all four share one type, a
  // swapped pair would still compile.
  return BulkSent{bulk.GetAssetUpserts().size(), bulk.GetAssetRemovals().size(),
                  bulk.GetRelationUpserts().size(), bulk.GetRelationRemovals().size()};
}

ObserverList::ObserverList(std::vector<UpdateObserver*> observers) : observers_(std::move(observers)) {
  std::erase(observers_, nullptr);
}

void ObserverList::StageStarted(WriteStage stage) {
  for (auto* observer : observers_) observer->StageStarted(stage);
}
void ObserverList::ProgressStarted(WriteStage stage, int64_t total) {
  for (auto* observer : observers_) observer->ProgressStarted(stage, total);
}
void ObserverList::Progressed(WriteStage stage, int64_t rows) {
  for (auto* observer : observers_) observer->Progressed(stage, rows);
}
void ObserverList::ProgressEnded(WriteStage stage) {
  for (auto* observer : observers_) observer->ProgressEnded(stage);
}
void ObserverList::StageEnded(WriteStage stage, const WriteReport& report) {
  for (auto* observer : observers_) observer->StageEnded(stage, report);
}
void ObserverList::Warned(std::span<const std::string> warnings) {
  for (auto* observer : observers_) observer->Warned(warnings);
}
void ObserverList::WritesStarted(const BulkSent& rows) {
  for (auto* observer : observers_) observer->WritesStarted(rows);
}
void ObserverList::Noticed(NoticeLevel level, std::string_view text) {
  for (auto* observer : observers_) observer->Noticed(level, text);
}
void ObserverList::BulkEnded(const Status& outcome) {
  for (auto* observer : observers_) observer->BulkEnded(outcome);
}

}  // namespace lorvex::ingest
