// The graph's past: the moments a query may read it at, and the changes between two moments.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/context.h"
#include "common/error.h"
#include "model/asset.h"

namespace lorvex::model {

// A moment of the graph's history, UTC, to the microsecond (the versioned rows' resolution).
using Moment = std::chrono::sys_time<std::chrono::microseconds>;

// "2026-12-20T12:00:00Z" or with a fraction of up to six digits; the Z is required.
Result<Moment> ParseMoment(std::string_view text);
// "2026-12-20T12:00:00.123Z": milliseconds, as the answers write times.
std::string FormatMoment(Moment moment);
// "1766232000.123456": the seconds since the epoch as a SQL literal of FROM_UNIXTIME.
std::string EpochLiteral(Moment moment);

// The moments a query may read the graph at: from `From` to now. Without history, none.
struct HistoryWindow {
  bool Kept = false;
  Moment From{};
  int RetentionDays = 0;
};

// Fails as an invalid request naming the window when `moment` is not in it (at `now`).
Status CheckInWindow(const HistoryWindow& window, Moment moment, Moment now);

inline constexpr int kDefaultChangesLimit = 100;
inline constexpr int kMaxChangesLimit = 1000;

struct ChangeFilter {
  Moment Since{};
  Moment Until{};
  std::string Source;  // empty: every source
  std::string Type;    // the asset type of an asset change, the relation type of a relation change
  int Limit = kDefaultChangesLimit;
  std::string After;   // the cursor of the previous page's `next`, empty for the first page
};

struct Change {
  Moment At{};
  std::string Kind;  // asset_added, asset_removed, relation_added, relation_removed, property_changed
  std::string Source;
  // An asset change or a property change of a claim: the asset; otherwise the relation.
  bool OnAsset = true;
  AssetKey Asset;
  std::string RelationType;
  AssetKey From, To;
  // property_changed only: the name and the values as JSON, none where it had no value.
  std::string Property;
  std::optional<std::string> Old, New;
};

struct ChangesPage {
  std::vector<Change> Changes;  // newest first
  std::optional<std::string> Next;
};

// The store's reading of the past. A store that keeps no history has an empty window.
class GraphHistory {
 public:
  virtual ~GraphHistory() = default;
  virtual Result<HistoryWindow> Window(const Context& context) = 0;
  virtual Result<ChangesPage> ReadChanges(const Context& context, const ChangeFilter& filter) = 0;
};

}  // namespace lorvex::model
