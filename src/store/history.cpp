// The graph's history: assets, relations and property rows are system-versioned while history is
// kept, partitioned by day so that old history goes one partition at a time; the changes between
// two moments are read from the versions of the relation rows.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>

#include "common/strings.h"
#include "model/property.h"
#include "store/mariadb.h"

namespace lorvex::store {

namespace {

// Adding a table here also means adding it to the name lists inside kTableStates and
// kHistoryPartitions, since applyHistoryLayout compares counts against the size of this array.
constexpr std::array<const char*, 3> kVersionedTables = {"assets", "relations", "property_values"};

// MariaDB reports a versioned table with the type SYSTEM VERSIONED and lists "partitioned" among
// its create options; applyHistoryLayout derives each table's state from these two columns.
constexpr std::string_view kTableStates =
    "SELECT TABLE_NAME, TABLE_TYPE, CREATE_OPTIONS FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
    "AND TABLE_NAME IN ('assets', 'relations', 'property_values')";
// Partitioned tables take no foreign keys: the write path deletes property rows itself.
constexpr std::array<std::string_view, 2> kDropForeignKeys = {
    "ALTER TABLE relations DROP FOREIGN KEY IF EXISTS fk_from, DROP FOREIGN KEY IF EXISTS fk_to",
    "ALTER TABLE property_values DROP FOREIGN KEY IF EXISTS fk_property_relation"};
constexpr std::array<std::string_view, 3> kAddForeignKeys = {
    "ALTER TABLE relations ADD CONSTRAINT fk_from FOREIGN KEY IF NOT EXISTS (from_id) REFERENCES assets (id)",
    "ALTER TABLE relations ADD CONSTRAINT fk_to FOREIGN KEY IF NOT EXISTS (to_id) REFERENCES assets (id)",
    "ALTER TABLE property_values ADD CONSTRAINT fk_property_relation FOREIGN KEY IF NOT EXISTS (relation_id) "
    "REFERENCES relations (id) ON DELETE CASCADE"};
// The first %s is the table; the second takes further ALTER clauses, which must begin with a comma
// and stand before PARTITION BY. INVISIBLE keeps the two period columns out of SELECT * and of
// inserts without a column list.
constexpr std::string_view kAddVersioning =
    "ALTER TABLE %s ADD COLUMN IF NOT EXISTS row_start TIMESTAMP(6) GENERATED ALWAYS AS ROW START INVISIBLE, ADD "
    "COLUMN IF NOT EXISTS row_end TIMESTAMP(6) GENERATED ALWAYS AS ROW END INVISIBLE, ADD PERIOD FOR "
    "SYSTEM_TIME(row_start, row_end), ADD SYSTEM VERSIONING%s PARTITION BY SYSTEM_TIME INTERVAL 1 DAY AUTO";
// The changes are read by when a relation row's version starts and ends.
constexpr std::string_view kRelationTimeIndexes =
    ", ADD INDEX relation_start_idx (row_start), ADD INDEX relation_end_idx (row_end)";
// Seeing a row again changes only last_seen: no history row for that.
constexpr std::string_view kLastSeenUnversioned =
    "SET STATEMENT system_versioning_alter_history = KEEP FOR ALTER TABLE relations MODIFY last_seen DATETIME(3) "
    "NOT NULL DEFAULT UTC_TIMESTAMP(3) WITHOUT SYSTEM VERSIONING";
// Runs before kDropVersioning on the same table: partitions by SYSTEM_TIME exist only on a
// versioned table, so versioning cannot go first.
constexpr std::string_view kRemovePartitioning = "ALTER TABLE %s REMOVE PARTITIONING";
// By default MariaDB refuses an ALTER that would affect history; KEEP lifts that for this one
// statement and leaves the session's setting as it was.
constexpr std::string_view kDropVersioning =
    "SET STATEMENT system_versioning_alter_history = KEEP FOR ALTER TABLE %s DROP SYSTEM VERSIONING, DROP PERIOD "
    "FOR SYSTEM_TIME, DROP COLUMN row_start, DROP COLUMN row_end";
// The fixed id with IGNORE keeps the first started_at: running this at each start does not move
// the window forward. kEndWindow removes the row, so history switched on again later gets a new
// start.
constexpr std::string_view kStartWindow =
    "INSERT IGNORE INTO history_window (id, started_at) VALUES (1, NOW(6))";
constexpr std::string_view kEndWindow = "DELETE FROM history_window";
constexpr std::string_view kReadWindow =
    "SELECT UNIX_TIMESTAMP(started_at) FROM history_window WHERE id = 1";
// The description of a history partition is its upper time bound, while CURRENT marks the one with
// live rows. The ordinal order gives the oldest first, which DropExpiredHistory needs to stop at
// the first partition still in use.
constexpr std::string_view kHistoryPartitions =
    "SELECT TABLE_NAME, PARTITION_NAME, UNIX_TIMESTAMP(PARTITION_DESCRIPTION) FROM information_schema.PARTITIONS "
    "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME IN ('assets', 'relations', 'property_values') AND "
    "PARTITION_DESCRIPTION <> 'CURRENT' ORDER BY TABLE_NAME, PARTITION_ORDINAL_POSITION";
// A drop waits for the queries and writes on the table; the statements queued behind it wait for
// the drop. A few seconds at most, then it is tried again later.
constexpr std::string_view kBriefLock = "SET STATEMENT lock_wait_timeout = 5 FOR ";

// The columns both halves of the changes read: when, the row, its ends, its properties (and, for
// a new version, the previous one's).
constexpr std::string_view kChangeColumns =
    "SELECT UNIX_TIMESTAMP(v.%s), v.id, "
    "v.source, v.type, fa.type, fa.value, ta.type, ta.value, v.properties, %s FROM relations FOR SYSTEM_TIME ALL v "
    "JOIN assets FOR SYSTEM_TIME ALL fa ON fa.id = v.from_id JOIN assets FOR SYSTEM_TIME ALL ta ON ta.id = "
    "v.to_id ";
// A claim is its source's "observed" relation from the source's own asset.
constexpr std::string_view kIsClaim = "(v.type = 'observed' AND fa.type = 'source' AND fa.value = v.source)";

int64_t MicrosOf(model::Moment moment) { return moment.time_since_epoch().count(); }
model::Moment MomentOf(int64_t micros) { return model::Moment(std::chrono::microseconds(micros)); }

// "at.id.skip": where the next page starts, the events of that row before `skip` done.
struct Position {
  // Microseconds since the epoch, the full precision of TIMESTAMP(6), so that the cursor's
  // equality test meets the same row again.
  int64_t At = 0;
  int64_t Id = 0;
  size_t Skip = 0;
};

std::string CursorText(const Position& position) {
  return Sprintf("%lld.%lld.%zu", static_cast<long long>(position.At), static_cast<long long>(position.Id),
                 position.Skip);
}

// Accepts exactly what CursorText writes: three runs of digits. The text comes back from the
// caller, so anything else is refused as an invalid request before it reaches the SQL.
Result<Position> ParseCursor(const std::string& text) {
  Position position;
  std::vector<std::string> parts;
  // The piece after the last dot is added too, even when empty: "5.7." yields three parts and is
  // refused by the check for empty ones, and an empty text yields a single part.
  for (size_t start = 0;;) {
    const size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  auto refuse = [] { return Fail(Error(ErrorKind::InvalidRequest, "Invalid cursor: pass the next of a page")); };
  if (parts.size() != 3) return refuse();
  for (const auto& part : parts) {
    // Eighteen digits stay below the 64-bit maximum, which has nineteen, so the conversions below
    // cannot overflow. Allowing digits alone also rules out signs and spaces, which strtoll would
    // accept.
    if (part.empty() || part.size() > 18 || part.find_first_not_of("0123456789") != std::string::npos) {
      return refuse();
    }
  }
  position.At = std::strtoll(parts[0].c_str(), nullptr, 10);
  position.Id = std::strtoll(parts[1].c_str(), nullptr, 10);
  position.Skip = static_cast<size_t>(std::strtoull(parts[2].c_str(), nullptr, 10));
  return position;
}

// The SQL of a moment, as the TIMESTAMP columns compare in the session's zone.
std::string MomentSQL(int64_t micros) { return "FROM_UNIXTIME(" + model::EpochLiteral(MomentOf(micros)) + ")"; }

// "1766300400.123456", as UNIX_TIMESTAMP reads a TIMESTAMP(6), in microseconds.
Result<int64_t> EpochMicros(const Value& text) {
  // Works on the text rather than through a double, which could lose the last microsecond that
  // cursors and version boundaries are compared by.
  if (!text) return Fail("no time in the row");
  const size_t dot = text->find('.');
  ASSIGN_OR_RETURN(int64_t seconds, ParseInt64(Value(text->substr(0, dot))));
  int64_t micros = 0;
  if (dot != std::string::npos) {
    std::string fraction = text->substr(dot + 1, 6);
    // Pads on the right because the digits are a fraction: "1766300400.5" becomes 500000
    // microseconds, not 5, and the result is 1766300400500000.
    fraction.resize(6, '0');
    ASSIGN_OR_RETURN(micros, ParseInt64(Value(fraction)));
  }
  return seconds * 1000000 + micros;
}

// One version boundary of a relation row, as the two halves read it.
struct Transition {
  int64_t At = 0;
  int64_t Id = 0;
  bool Start = true;
  // Kept apart from Previous because an earlier version may exist and have null properties; that
  // is a change of properties, not a new row.
  bool HasPrevious = false;
  std::string Source, Type, FromType, FromKey, ToType, ToKey;
  std::optional<std::string> Properties, Previous;
  // Must stay the same test as kIsClaim, or the type filter in SQL and the kind of event reported
  // would disagree.
  bool Claim() const { return Type == "observed" && FromType == "source" && FromKey == Source; }
};

// Reads one half of the changes, version starts or version ends, newest first and at most `count`
// rows. Placeholders are filled in the order in which the conditions are appended, so a new
// condition must add its parameter at the same point.
Result<std::vector<Transition>> ReadTransitions(Pool& db, const Context& context, const model::ChangeFilter& filter,
                                                const Position& from, bool starts, size_t count) {
  const char* column = starts ? "row_start" : "row_end";
  // The last %s supplies two columns in either half, making eleven in all; ends have no use for a
  // previous version and fill them with NULL and 0.
  std::string sql = Sprintf(std::string(kChangeColumns).c_str(), column,
                            starts ? "p.properties, p.id IS NOT NULL" : "NULL, 0");
  // An update closes the old version at the same timestamp at which it opens the new one, so equal
  // times pair them. With no such pair the row was newly added, or added again after a removal.
  if (starts) sql += "LEFT JOIN relations FOR SYSTEM_TIME ALL p ON p.id = v.id AND p.row_end = v.row_start ";
  const std::string at = std::string("v.") + column;
  // Since is exclusive and Until inclusive: reading (10, 20] and then (20, 30] reports a change at
  // 20 once.
  sql += "WHERE " + at + " > " + MomentSQL(MicrosOf(filter.Since)) + " AND " + at +
         " <= " + MomentSQL(MicrosOf(filter.Until));
  // The comparison includes the cursor's own row, because some of its events may still be due;
  // ReadChanges skips those already given.
  sql += " AND (" + at + " < " + MomentSQL(from.At) + " OR (" + at + " = " + MomentSQL(from.At) +
         " AND v.id <= ?))";
  Params params{from.Id};
  if (!filter.Source.empty()) {
    sql += " AND v.source = ?";
    params.emplace_back(filter.Source);
  }
  // For a claim the filter means the type of the claimed asset, for other rows the relation type.
  // Each branch has its own placeholder, hence the value is passed twice.
  if (!filter.Type.empty()) {
    sql += " AND ((" + std::string(kIsClaim) + " AND ta.type = ?) OR (NOT " + std::string(kIsClaim) +
           " AND v.type = ?))";
    params.emplace_back(filter.Type);
    params.emplace_back(filter.Type);
  }
  // A version that ends where the next one starts is a change of properties, read from the start.
  if (!starts) {
    // With versions 10 to 20 and 20 to 30 of one row, the end at 20 is left out and the end at 30
    // is kept as a removal.
    sql += " AND NOT EXISTS (SELECT 1 FROM relations FOR SYSTEM_TIME ALL n WHERE n.id = v.id AND n.row_start = "
           "v.row_end)";
  }
  // Must match the comparator in ReadChanges, whose merge needs both halves already in this order.
  sql += Sprintf(" ORDER BY %s DESC, v.id DESC LIMIT %zu", at.c_str(), count);
  ASSIGN_OR_RETURN(auto rows, db.Query(context, sql, params));
  std::vector<Transition> transitions;
  transitions.reserve(rows.size());
  for (const auto& row : rows) {
    if (row.size() < 11) return Fail("missing column in a relation version");
    Transition t;
    ASSIGN_OR_RETURN(t.At, EpochMicros(row[0]));
    ASSIGN_OR_RETURN(t.Id, ParseInt64(row[1]));
    t.Start = starts;
    t.Source = row[2].value_or("");
    t.Type = row[3].value_or("");
    t.FromType = row[4].value_or("");
    t.FromKey = row[5].value_or("");
    t.ToType = row[6].value_or("");
    t.ToKey = row[7].value_or("");
    // Stays optional instead of falling back to an empty string: EventsOf takes null as an empty
    // set but parses any text that is present.
    t.Properties = row[8];
    t.Previous = row[9];
    t.HasPrevious = row[10] && *row[10] == "1";
    transitions.push_back(std::move(t));
  }
  return transitions;
}

model::Change ChangeOf(const Transition& t, std::string kind) {
  model::Change change;
  change.At = MomentOf(t.At);
  change.Source = t.Source;
  change.OnAsset = t.Claim();
  // The claimed asset is the target of the relation; the source's own asset at the other end is
  // not reported, as Source already names it.
  if (change.OnAsset) {
    change.Asset = model::AssetKey{t.ToType, t.ToKey};
  } else {
    change.RelationType = t.Type;
    change.From = model::AssetKey{t.FromType, t.FromKey};
    change.To = model::AssetKey{t.ToType, t.ToKey};
  }
  change.Kind = std::move(kind);
  return change;
}

// The events of one boundary, in a fixed order so that a cursor may point inside them.
Result<std::vector<model::Change>> EventsOf(const Transition& t) {
  std::vector<model::Change> events;
  const bool claim = t.Claim();
  // ReadTransitions has filtered out ends that continue in a new version, so an end seen here is a
  // removal.
  if (!t.Start) {
    events.push_back(ChangeOf(t, claim ? "asset_removed" : "relation_removed"));
    return events;
  }
  if (!t.HasPrevious) {
    events.push_back(ChangeOf(t, claim ? "asset_added" : "relation_added"));
    return events;
  }
  auto parse = [](const std::optional<std::string>& text) -> Result<model::Properties> {
    if (!text) return model::Properties{};
    return model::ParseStoredProperties(*text);
  };
  ASSIGN_OR_RETURN(auto before, parse(t.Previous));
  ASSIGN_OR_RETURN(auto after, parse(t.Properties));
  // Both sorted by name: one merge.
  size_t i = 0, j = 0;
  // With a and c before, b and c after: a is reported with only Old, b with only New, and c only
  // if its two JSON texts differ.
  while (i < before.size() || j < after.size()) {
    model::Change change = ChangeOf(t, "property_changed");
    if (j == after.size() || (i < before.size() && before[i].Name < after[j].Name)) {
      change.Property = before[i].Name;
      change.Old = model::ValueJSON(before[i++].Value);
    } else if (i == before.size() || after[j].Name < before[i].Name) {
      change.Property = after[j].Name;
      change.New = model::ValueJSON(after[j++].Value);
    } else {
      std::string old = model::ValueJSON(before[i].Value), now = model::ValueJSON(after[j].Value);
      change.Property = after[j].Name;
      ++i, ++j;
      if (old == now) continue;
      change.Old = std::move(old);
      change.New = std::move(now);
    }
    events.push_back(std::move(change));
  }
  return events;
}

}  // namespace

Status MariaDB::applyHistoryLayout(const Context& context) {
  ASSIGN_OR_RETURN(auto states, db.Query(context, kTableStates));
  std::set<std::string> versioned, partitioned, present;
  for (const auto& row : states) {
    if (row.size() < 3 || !row[0]) continue;
    present.insert(*row[0]);
    if (row[1] && *row[1] == "SYSTEM VERSIONED") versioned.insert(*row[0]);
    if (row[2] && row[2]->find("partitioned") != std::string::npos) partitioned.insert(*row[0]);
  }
  // Without all three tables nothing is altered and the call still succeeds.
  if (present.size() < kVersionedTables.size()) return {};
  auto run = [&](std::string_view sql) -> Status {
    auto done = db.Exec(context, sql);
    if (!done) return Fail(Wrap("Unable to change the history of the graph: %v", done.error()));
    return {};
  };
  if (historyDays_.load() > 0) {
    // Each ALTER once, when history starts: on a large table even one that changes nothing costs.
    if (versioned.size() == kVersionedTables.size()) return run(kStartWindow);
    // Must come before the loop, since adding versioning also partitions the table.
    for (auto statement : kDropForeignKeys) RETURN_IF_ERROR(run(statement));
    for (const char* table : kVersionedTables) {
      // If an earlier run stopped between tables, those already versioned are passed over and the
      // rest are converted.
      if (versioned.count(table)) continue;
      const bool relations = std::string_view(table) == "relations";
      RETURN_IF_ERROR(run(Sprintf(std::string(kAddVersioning).c_str(), table,
                                  relations ? std::string(kRelationTimeIndexes).c_str() : "")));
      if (relations) RETURN_IF_ERROR(run(kLastSeenUnversioned));
    }
    // History starts when the tables are first versioned: a row stored before has no past.
    return run(kStartWindow);
  }
  // Partitioning and versioning are tested separately, so a table that had lost only its
  // partitions in an interrupted run still gets its versioning removed.
  for (const char* table : kVersionedTables) {
    if (partitioned.count(table)) RETURN_IF_ERROR(run(Sprintf(std::string(kRemovePartitioning).c_str(), table)));
    if (versioned.count(table)) RETURN_IF_ERROR(run(Sprintf(std::string(kDropVersioning).c_str(), table)));
  }
  RETURN_IF_ERROR(run(kEndWindow));
  // `versioned` holds the state from before the loop: if nothing was versioned then, the ALTERs
  // for the foreign keys are spared on this start.
  if (versioned.empty()) return {};
  for (auto statement : kAddForeignKeys) RETURN_IF_ERROR(run(statement));
  return {};
}

// Each early return without an error comes before Kept is set: retention switched off, no window
// table, or no start recorded.
Result<model::HistoryWindow> MariaDB::Window(const Context& context) {
  model::HistoryWindow window;
  window.RetentionDays = historyDays_.load();
  if (window.RetentionDays <= 0) return window;
  auto rows = db.Query(context, kReadWindow);
  if (!rows && rows.error().Code() == kErrorNoSuchTable) return window;
  if (!rows) return Fail(Wrap("Unable to read the history window: %v", rows.error()));
  if (rows->empty() || rows->front().empty() || !rows->front().front()) return window;
  ASSIGN_OR_RETURN(int64_t started, EpochMicros(rows->front().front()));
  const auto now = std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
  const model::Moment oldest = now - std::chrono::days(window.RetentionDays);
  window.Kept = true;
  // With 30 days of retention, history started 10 days ago begins at its start; started 100 days
  // ago, it begins 30 days back.
  window.From = std::max(MomentOf(started), oldest);
  return window;
}

// Works on whole partitions, so rows can outlive the retention until the upper bound of their
// partition has passed it. Returns "table.partition" for each one dropped or emptied.
Result<std::vector<std::string>> MariaDB::DropExpiredHistory(const Context& context, model::Moment now) {
  std::vector<std::string> dropped;
  const int days = historyDays_.load();
  if (days <= 0) return dropped;
  // In whole seconds, like the partition bounds parsed below.
  const int64_t cutoff = MicrosOf(now - std::chrono::days(days)) / 1000000;
  ASSIGN_OR_RETURN(auto rows, db.Query(context, kHistoryPartitions));
  // A versioned table keeps one history partition at least: the last is emptied instead.
  std::map<std::string, std::vector<std::pair<std::string, int64_t>>> byTable;
  for (const auto& row : rows) {
    if (row.size() < 3 || !row[0] || !row[1] || !row[2]) continue;
    ASSIGN_OR_RETURN(int64_t bound, ParseInt64(row[2]->substr(0, row[2]->find('.'))));
    byTable[*row[0]].emplace_back(*row[1], bound);
  }
  for (const auto& [table, partitions] : byTable) {
    std::vector<std::string> drop;
    std::optional<std::string> truncate;
    for (size_t i = 0; i < partitions.size(); ++i) {
      // The bound is the partition's upper end, so beyond the cutoff it may still hold rows to
      // keep, and later partitions are newer. With a cutoff of 10, bounds 8, 9, 11 drop two;
      // bounds 8, 9 drop the first and empty the second.
      if (partitions[i].second > cutoff) break;
      if (i + 1 < partitions.size()) {
        drop.push_back(partitions[i].first);
      } else {
        truncate = partitions[i].first;
      }
    }
    if (!drop.empty()) {
      // Names cannot be bound as parameters; these come from information_schema, not from a
      // caller.
      auto done = db.Exec(context, std::string(kBriefLock) + "ALTER TABLE " + table + " DROP PARTITION " + Join(drop, ", "));
      if (!done) return Fail(Wrap("Unable to drop the expired history of " + table + ": %v", done.error()));
      for (const auto& name : drop) dropped.push_back(table + "." + name);
    }
    if (truncate) {
      auto done = db.Exec(context, std::string(kBriefLock) + "ALTER TABLE " + table + " TRUNCATE PARTITION " + *truncate);
      if (!done) return Fail(Wrap("Unable to drop the expired history of " + table + ": %v", done.error()));
      // An emptied partition keeps its bound, so later runs empty and report it again until a
      // newer one follows it and it can be dropped.
      dropped.push_back(table + "." + *truncate);
    }
  }
  return dropped;
}

// Reads starts and ends separately, merges them newest first, then expands each boundary into
// events until the page is full. The cursor holds only a position, so the caller passes the same
// filter again with it.
Result<model::ChangesPage> MariaDB::ReadChanges(const Context& context, const model::ChangeFilter& filter) {
  model::ChangesPage page;
  Position from{MicrosOf(filter.Until), std::numeric_limits<int32_t>::max(), 0};
  if (!filter.After.empty()) {
    ASSIGN_OR_RETURN(from, ParseCursor(filter.After));
  }
  // A limit of zero or less becomes 1, and one above the maximum is cut to it.
  const size_t limit = static_cast<size_t>(std::clamp(filter.Limit, 1, model::kMaxChangesLimit));
  // Each boundary gives one event at least: a row more than the page on each side tells where the
  // next page starts.
  ASSIGN_OR_RETURN(auto starts, ReadTransitions(db, context, filter, from, true, limit + 1));
  ASSIGN_OR_RETURN(auto ends, ReadTransitions(db, context, filter, from, false, limit + 1));
  std::vector<Transition> merged;
  merged.reserve(starts.size() + ends.size());
  std::merge(std::make_move_iterator(starts.begin()), std::make_move_iterator(starts.end()),
             std::make_move_iterator(ends.begin()), std::make_move_iterator(ends.end()), std::back_inserter(merged),
             [](const Transition& a, const Transition& b) {
               // For the same moment and row the start comes first; a fixed order is needed for a
               // cursor to find its place again.
               return a.At != b.At ? a.At > b.At : (a.Id != b.Id ? a.Id > b.Id : a.Start && !b.Start);
             });
  for (const auto& transition : merged) {
    ASSIGN_OR_RETURN(auto events, EventsOf(transition));
    const bool atCursor = transition.At == from.At && transition.Id == from.Id;
    // If a boundary has five property changes and the page has room for two, Next carries skip 2;
    // the next page reads that boundary again and goes on with the third.
    for (size_t i = atCursor ? from.Skip : 0; i < events.size(); ++i) {
      // Tested only when another event is at hand, so a page that ends exactly at its limit with
      // nothing after it gets no Next.
      if (page.Changes.size() == limit) {
        page.Next = CursorText(Position{transition.At, transition.Id, i});
        return page;
      }
      page.Changes.push_back(std::move(events[i]));
    }
  }
  return page;
}

}  // namespace lorvex::store
