// GET /api/changes: what changed in the graph between two moments of the history window.
#include <chrono>
#include <optional>
#include <string>

#include "common/context.h"
#include "common/json_writer.h"
#include "common/strings.h"
#include "model/history.h"
#include "server/handlers.h"
#include "server/replies.h"
#include "server/url.h"

namespace lorvex::server {

namespace {

// An absent parameter and an empty one both come back as the empty string, so callers test only
// for empty. A repeated one, as in "since=a&since=b", is refused rather than settled by picking
// one of the two.
Result<std::string> SingleValue(const QueryValues& query, const std::string& name) {
  auto found = query.find(name);
  if (found == query.end()) return std::string();
  if (found->second.size() != 1) {
    return Fail(ErrorKind::InvalidRequest, "The parameter " + name + " may be given only once");
  }
  return found->second.front();
}

// The system clock may tick finer than microseconds; flooring makes the conversion explicit and
// never gives a moment later than the clock's.
model::Moment Now() { return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now()); }

// since (the window's start without), until (now without), source, type, limit (1 to 1000) and after. A since before
// the window starts at the window: nothing is known of the graph before it.
Result<model::ChangeFilter> ReadFilter(const httplib::Request& request, const model::HistoryWindow& window) {
  auto query = ParseQuery(RawQuery(request.target));
  model::ChangeFilter filter;
  ASSIGN_OR_RETURN(std::string since, SingleValue(query, "since"));
  if (since.empty()) {
    filter.Since = window.From;
  } else {
    ASSIGN_OR_RETURN(filter.Since, model::ParseMoment(since));
  }
  ASSIGN_OR_RETURN(std::string until, SingleValue(query, "until"));
  // Read once, so that the default for until and the cap further down are the same moment.
  const model::Moment now = Now();
  if (until.empty()) {
    filter.Until = now;
  } else {
    ASSIGN_OR_RETURN(filter.Until, model::ParseMoment(until));
  }
  // Compared before the clamping below, on the moments as asked for. With since left out it stands
  // at the window's start, so an until before that start is refused here too.
  if (filter.Until < filter.Since) return Fail(ErrorKind::InvalidRequest, "The moment until is before since");
  filter.Since = std::max(filter.Since, window.From);
  filter.Until = std::min(filter.Until, now);
  ASSIGN_OR_RETURN(filter.Source, SingleValue(query, "source"));
  ASSIGN_OR_RETURN(filter.Type, SingleValue(query, "type"));
  ASSIGN_OR_RETURN(filter.After, SingleValue(query, "after"));
  ASSIGN_OR_RETURN(std::string limit, SingleValue(query, "limit"));
  if (!limit.empty()) {
    // The length and digit tests come first and || stops at the first that holds, so std::stoi
    // sees one to four digits and can neither throw nor overflow. "0050" gives 50; "0" is out of
    // range, "-5" fails on its sign and "99999" on its length.
    if (limit.size() > 4 || limit.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(limit) < 1 || std::stoi(limit) > model::kMaxChangesLimit) {
      return Fail(ErrorKind::InvalidRequest,
                  Sprintf("The limit must be a whole number from 1 to %d", model::kMaxChangesLimit));
    }
    filter.Limit = std::stoi(limit);
  }
  return filter;
}

void WriteKey(JsonWriter& json, const model::AssetKey& key) {
  json.BeginObject().Field("type", key.Type).Field("key", key.Key).EndObject();
}

// The value goes out raw, so it must already be JSON text: a string has to bring its own quotes.
// An absent value is written as null, which keeps the member in the answer.
void WriteValue(JsonWriter& json, std::string_view key, const std::optional<std::string>& value) {
  json.Key(key);
  if (value) {
    json.Raw(*value);
  } else {
    json.Null();
  }
}

// OnAsset decides which of "asset" and "relation" is written, never both; a relation is identified
// by its type and the keys of its two ends. Only a "property_changed" entry carries property, old
// and new.
void WriteChange(JsonWriter& json, const model::Change& change) {
  json.BeginObject().Field("at", model::FormatMoment(change.At)).Field("change", change.Kind);
  json.Field("source", change.Source);
  if (change.OnAsset) {
    json.Key("asset");
    WriteKey(json, change.Asset);
  } else {
    json.Key("relation").BeginObject().Field("type", change.RelationType).Key("from");
    WriteKey(json, change.From);
    json.Key("to");
    WriteKey(json, change.To);
    json.EndObject();
  }
  if (change.Kind == "property_changed") {
    json.Field("property", change.Property);
    WriteValue(json, "old", change.Old);
    WriteValue(json, "new", change.New);
  }
  json.EndObject();
}

}  // namespace

std::string ChangesJSON(const model::ChangesPage& page) {
  JsonWriter json;
  json.BeginObject().Key("changes").BeginArray();
  for (const auto& change : page.Changes) WriteChange(json, change);
  // "next" is present in every answer, null when the page has no Next, so a client need not test
  // for a missing member.
  json.EndArray().Key("next");
  if (page.Next) {
    json.String(*page.Next);
  } else {
    json.Null();
  }
  json.EndObject();
  return json.Take();
}

// A null history is allowed and makes every request end as Unavailable. Both history and graphDB
// are held without ownership, so they must outlive the handler.
Handler getChanges(model::GraphHistory* history, model::GraphDB& graphDB) {
  return [history, &graphDB](const httplib::Request& request, const std::string&, httplib::Response& response) {
    if (!history) {
      replyWithError(response, Error(ErrorKind::Unavailable, "The changes cannot be read by this server"));
      return;
    }
    // One context serves both the window lookup and the reading of the changes, so the 30 seconds
    // cover the two together.
    Context context = Context::WithTimeout(std::chrono::seconds(30));
    auto window = graphDB.Window(context);
    if (!window) {
      replyWithError(response, window.error());
      return;
    }
    // Must come before ReadFilter, which takes window.From as the default and lower bound of
    // since.
    if (!window->Kept) {
      replyWithError(response, Error(ErrorKind::InvalidRequest,
                                     "No history is kept (history_retention_days is 0): no changes are known"));
      return;
    }
    auto filter = ReadFilter(request, *window);
    if (!filter) {
      replyWithError(response, filter.error());
      return;
    }
    auto page = history->ReadChanges(context, *filter);
    if (!page) {
      replyWithError(response, page.error());
      return;
    }
    writeBody(response, 200, ChangesJSON(*page) + "\n");
  };
}

}  // namespace lorvex::server
