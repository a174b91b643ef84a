#include "ingest/bulk_log.h"

#include <algorithm>
#include <charconv>

namespace lorvex::ingest {

namespace {

// The leading decimal number of `text` followed by `rest`, as in "12 assets inserted in".
std::optional<uint64_t> NumberBefore(std::string_view text, std::string_view rest) {
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  if (!std::string_view(end, text.data() + text.size() - end).starts_with(rest)) return std::nullopt;
  return value;
}

std::optional<std::chrono::nanoseconds> Between(const std::optional<WritePathReader::Clock::time_point>& from,
                                                const std::optional<WritePathReader::Clock::time_point>& to) {
  if (!from || !to) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(*to - *from);
}

}  // namespace

BulkSent SentRows(const model::GraphUpdatesBulk& bulk) {
  return BulkSent{bulk.GetAssetUpserts().size(), bulk.GetAssetRemovals().size(),
                  bulk.GetRelationUpserts().size(), bulk.GetRelationRemovals().size()};
}

void WritePathReader::OnText(std::string_view text, Clock::time_point now) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      partial_.append(text);
      return;
    }
    partial_.append(text.substr(0, end));
    onLine(partial_, now);
    partial_.clear();
    text.remove_prefix(end + 1);
  }
}

void WritePathReader::onLine(std::string_view line, Clock::time_point now) {
  if (line.starts_with("Start updating the graph with:")) {
    updating_ = now;
  } else if (line == "Start resolving assets") {
    resolving_ = now;
  } else if (line == "Start upserting assets") {
    upsertingAssets_ = now;
  } else if (line == "Start upserting relations") {
    upsertingRelations_ = now;
  } else if (auto n = NumberBefore(line, " assets inserted in ")) {
    rows_.AssetsInserted = *n;
    assetsDone_ = now;
  } else if (auto inserted = NumberBefore(line, " relations inserted in ")) {
    rows_.RelationsInserted = *inserted;
    relationsDone_ = now;
  } else if (auto assets = NumberBefore(line, " assets removed and ")) {
    std::string_view rest = line.substr(line.find(" and ") + 5);
    if (auto relations = NumberBefore(rest, " relations removed in ")) {
      rows_.AssetsRemoved = *assets;
      rows_.RelationsRemoved = *relations;
      removalsDone_ = now;
    }
  }
}

BulkStages WritePathReader::Stages(Clock::time_point end) const {
  BulkStages stages;
  stages.Total = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start_);
  stages.Schema = Between(start_, updating_);
  stages.Resolve = Between(resolving_, upsertingAssets_);
  stages.Assets = Between(upsertingAssets_, assetsDone_);
  stages.Relations = Between(upsertingRelations_, relationsDone_);
  stages.Removals = Between(relationsDone_, removalsDone_);
  return stages;
}

std::string_view OutcomeName(BulkOutcome outcome) {
  switch (outcome) {
    case BulkOutcome::Waiting:
      return "waiting";
    case BulkOutcome::Applying:
      return "applying";
    case BulkOutcome::Applied:
      return "applied";
    case BulkOutcome::Failed:
      return "failed";
    case BulkOutcome::Rejected:
      return "rejected";
  }
  return "unknown";
}

uint64_t BulkLog::Received(const std::string& source, const BulkSent& sent) {
  std::lock_guard lock(mutex_);
  uint64_t id = nextID_++;
  ++figures_.Received;
  auto& kept = bySource_[source];
  BulkRecord record;
  record.ID = id;
  record.ReceivedAt = std::chrono::system_clock::now();
  record.Sent = sent;
  kept.push_back(std::move(record));
  sourceOf_[id] = source;
  while (kept.size() > kKeptPerSource) {
    sourceOf_.erase(kept.front().ID);
    kept.pop_front();
  }
  return id;
}

BulkRecord* BulkLog::find(uint64_t id) {
  auto source = sourceOf_.find(id);
  if (source == sourceOf_.end()) return nullptr;
  auto& kept = bySource_[source->second];
  auto found = std::find_if(kept.begin(), kept.end(), [id](const BulkRecord& r) { return r.ID == id; });
  return found == kept.end() ? nullptr : &*found;
}

void BulkLog::Rejected(uint64_t id, const std::string& reason) {
  std::lock_guard lock(mutex_);
  ++figures_.Rejected;
  if (BulkRecord* record = find(id)) {
    record->Outcome = BulkOutcome::Rejected;
    record->Error = reason;
    record->FinishedAt = std::chrono::system_clock::now();
  }
}

void BulkLog::Started(uint64_t id) {
  std::lock_guard lock(mutex_);
  if (BulkRecord* record = find(id)) {
    record->Outcome = BulkOutcome::Applying;
    record->StartedAt = std::chrono::system_clock::now();
  }
}

void BulkLog::Finished(uint64_t id, const Status& outcome, const BulkRows& rows, const BulkStages& stages) {
  std::lock_guard lock(mutex_);
  if (outcome) {
    ++figures_.Applied;
  } else {
    ++figures_.Failed;
  }
  figures_.Rows.AssetsInserted += rows.AssetsInserted;
  figures_.Rows.RelationsInserted += rows.RelationsInserted;
  figures_.Rows.AssetsRemoved += rows.AssetsRemoved;
  figures_.Rows.RelationsRemoved += rows.RelationsRemoved;
  figures_.Last = stages;
  if (BulkRecord* record = find(id)) {
    record->Outcome = outcome ? BulkOutcome::Applied : BulkOutcome::Failed;
    if (!outcome) record->Error = outcome.error().Message();
    record->Rows = rows;
    record->FinishedAt = std::chrono::system_clock::now();
  }
}

std::vector<BulkRecord> BulkLog::Recent(const std::string& source) const {
  std::lock_guard lock(mutex_);
  auto kept = bySource_.find(source);
  if (kept == bySource_.end()) return {};
  return std::vector<BulkRecord>(kept->second.rbegin(), kept->second.rend());
}

BulkLog::Figures BulkLog::Read() const {
  std::lock_guard lock(mutex_);
  return figures_;
}

}  // namespace lorvex::ingest
