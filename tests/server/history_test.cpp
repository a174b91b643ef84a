// The graph's history end to end: bulks posted over HTTP, queries as of past moments, the changes
// between them, retention and an upgraded database.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/strings.h"
#include "model/history.h"
#include "service_fixture.h"

namespace lorvex::server::testing {
namespace {

using nlohmann::json;

// Rows of cells as an answer's items.
json Rows(const std::vector<std::vector<json>>& rows) {
  // The parameter type keeps each row an array. Written directly as a json value, {{"h1",
  // "linux"}, {"h2", "win"}} would become an object with the keys h1 and h2, because every inner
  // list is a pair that begins with a string. Starting from json::array() also makes no rows
  // compare equal to [] and not to null.
  json items = json::array();
  for (const auto& row : rows) items.push_back(json(row));
  return items;
}

// Rounded down to whole microseconds, the unit that Exact writes out, so a moment survives the
// trip through a request unchanged and is never ahead of the clock it was read from.
model::Moment Now() { return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now()); }

// Fixture for a service that keeps 30 days of history and has two importers, so that tests can let
// two sources claim the same asset. Post moves the graph forward and hands back a moment; Query
// and ChangeLines look at the graph through such moments.
class HistoryTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // A failed ASSERT in the base only leaves the base's SetUp, so without this check the set-up
    // would go on with a half-built fixture.
    if (HasFatalFailure()) return;
    // The setting takes effect on the tables through InitializeSchema, so it has to come first,
    // and both come before the service starts taking bulks.
    store_->KeepHistory(30);
    auto versioned = store_->InitializeSchema();
    ASSERT_TRUE(versioned) << versioned.error().Message();
    AddImporter("scanner", "scanner-token");
    AddImporter("cmdb", "cmdb-token");
    StartService();
  }
  // Posts the updates, waits until they are applied and returns a moment after them, a few
  // milliseconds before the next bulk.
  model::Moment Post(const std::string& token, const std::string& updates) {
    // Keeps the bulk clear of a moment the caller may have taken just before, such as m0.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Read before posting, because the bulk is applied apart from the answer: read afterwards, the
    // counter might already include this bulk and the wait below would never see it rise. With 2
    // applied before, the wait ends at exactly 3, so a test must not have another bulk under way.
    const uint64_t before = bulks_.Read().Applied;
    auto answer = Client().Post("/api/graph/update?token=" + token,
                                R"({"updates":)" + updates + R"(,"schema":{"vertices":["host","software"]}})",
                                "application/json");
    // ASSERT macros need a function that returns void, so the helpers that return a value use
    // EXPECT and leave by hand. The caller then goes on with an epoch moment and the test is
    // already marked as failed.
    EXPECT_TRUE(answer);
    if (!answer) return {};
    EXPECT_EQ(answer->status, 200) << answer->body;
    EXPECT_TRUE(Eventually([&] { return bulks_.Read().Applied == before + 1; }));
    // The pauses on both sides of Now() put the returned moment strictly between this bulk and the
    // next, so it can serve as the end of one window of changes and the start of the following
    // one.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const model::Moment after = Now();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return after;
  }
  // Returns the answer unchecked, for tests that expect a refusal; Query builds on it for those
  // that expect items. An empty asOf leaves the member out of the body instead of sending an empty
  // string.
  httplib::Result Ask(const std::string& cypher, const std::string& asOf) {
    json body{{"q", cypher}};
    if (!asOf.empty()) body["as_of"] = asOf;
    return Client().Post("/api/query", body.dump(), "application/json");
  }
  json Query(const std::string& cypher, model::Moment asOf) {
    // Microseconds, so that the moment is the one measured.
    const std::string exact = Exact(asOf);
    auto answer = Ask(cypher, exact);
    EXPECT_TRUE(answer);
    // A null is not equal to an expected array, even an empty one, so the comparison in the test
    // fails as well.
    if (!answer) return nullptr;
    EXPECT_EQ(answer->status, 200) << cypher << ": " << answer->body;
    auto parsed = json::parse(answer->body, nullptr, false);
    // The service has to echo the moment to the microsecond; a rounded one could fall on the other
    // side of a bulk.
    EXPECT_EQ(parsed["as_of"], exact);
    return parsed["items"];
  }
  json Changes(const std::string& parameters) {
    auto answer = Client().Get("/api/changes?" + parameters);
    EXPECT_TRUE(answer);
    if (!answer) return nullptr;
    EXPECT_EQ(answer->status, 200) << parameters << ": " << answer->body;
    return json::parse(answer->body, nullptr, false);
  }
  // The changes of (since, until] as "change source subject [property old new]" lines.
  std::vector<std::string> ChangeLines(model::Moment since, model::Moment until, const std::string& more = "") {
    // The extra parameters are appended as they are, so they have to begin with "&", as in
    // "&source=cmdb".
    auto page = Changes("since=" + Exact(since) + "&until=" + Exact(until) + more);
    std::vector<std::string> lines;
    for (const auto& change : page["changes"]) {
      std::string line = change["change"].get<std::string>() + " " + change["source"].get<std::string>() + " ";
      // A change carries either an asset, written as type:key, or a relation, written as
      // from-type->to with the keys only.
      if (change.contains("asset")) {
        line += change["asset"]["type"].get<std::string>() + ":" + change["asset"]["key"].get<std::string>();
      } else {
        const auto& relation = change["relation"];
        line += relation["from"]["key"].get<std::string>() + "-" + relation["type"].get<std::string>() + "->" +
                relation["to"]["key"].get<std::string>();
      }
      if (change["change"] == "property_changed") {
        // dump() keeps the JSON form, so a string stays in quotes and a missing value would read
        // null: "property_changed scanner host:h1 os "linux" "bsd"".
        line += " " + change["property"].get<std::string>() + " " + change["old"].dump() + " " +
                change["new"].dump();
      }
      lines.push_back(line);
    }
    // The lines stand for the whole window only if it fitted in one page; a further page would
    // otherwise go unnoticed.
    EXPECT_TRUE(page["next"].is_null());
    return lines;
  }
  static std::string Exact(model::Moment moment) {
    // The first 19 characters reach up to the seconds, and the fraction is put back with all six
    // digits: a count ending in 012345 leaves 12345 after the modulo, and the zero padding makes
    // it ".012345Z" and not ".12345Z".
    return model::FormatMoment(moment).substr(0, 19) + "." +
           Sprintf("%06lld", static_cast<long long>(moment.time_since_epoch().count() % 1000000)) + "Z";
  }
  // History rows of the versioned tables: versions that have ended.
  int64_t HistoryRows() {
    int64_t rows = 0;
    for (const char* table : {"assets", "relations", "property_values"}) {
      // FOR SYSTEM_TIME ALL yields current and ended versions alike. A current row has the largest
      // possible timestamp as its row_end, which lies beyond the date compared with, so only ended
      // versions are counted.
      rows += std::stoll(database_->Scalar(std::string("SELECT COUNT(*) FROM ") + table +
                                           " FOR SYSTEM_TIME ALL WHERE row_end < TIMESTAMP'2038-01-01 00:00:00'"));
    }
    return rows;
  }
};

// The queries are ordered because the items are compared as arrays, where a different order of the
// same rows would fail.
constexpr const char* kHosts = "MATCH (h:host) RETURN h.key, h.os ORDER BY h.key";
constexpr const char* kRuns = "MATCH (h:host)-[:runs]->(s:software) RETURN h.key, s.key ORDER BY h.key";
// Shows which source claims which host. A claim is what a removal withdraws; the host itself stays
// while another source still has one.
constexpr const char* kClaims =
    "MATCH (s:source)-[:observed]->(h:host) RETURN s.key, h.key ORDER BY s.key, h.key";

// Four bulks make the timeline: m0 lies before all of them, m1 after the first two, m2 and m3
// after one more each. The expected values further down all follow from these bulks, so a change
// to one of them shifts the later expectations too.
TEST_F(HistoryTest, QueriesAsOfEachMomentAndTheChangesBetween) {
  const model::Moment m0 = Now();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The returned moment is not needed: this bulk and the next both fall in the window from m0 to
  // m1. It gives h2 a second source, with a property of its own, before the scanner claims it.
  Post("cmdb-token", R"({"asset_upserts":[{"type":"host","key":"h2","properties":{"owner":"ann"}}]})");
  const model::Moment m1 = Post("scanner-token", R"({
    "asset_upserts":[{"type":"host","key":"h1","properties":{"os":"linux"}},
                     {"type":"host","key":"h2","properties":{"os":"win"}},{"type":"software","key":"s1"}],
    "relation_upserts":[{"type":"runs","from":{"type":"host","key":"h1"},"to":{"type":"software","key":"s1"}},
                        {"type":"runs","from":{"type":"host","key":"h2"},"to":{"type":"software","key":"s1"}}]})");
  // An asset added, a property changed by one source, a relation removed.
  const model::Moment m2 = Post("scanner-token", R"({
    "asset_upserts":[{"type":"host","key":"h1","properties":{"os":"bsd"}},
                     {"type":"host","key":"h2","properties":{"os":"win"}},{"type":"host","key":"h3"},
                     {"type":"software","key":"s1"}],
    "relation_upserts":[{"type":"runs","from":{"type":"host","key":"h1"},"to":{"type":"software","key":"s1"}}],
    "relation_removals":[{"type":"runs","from":{"type":"host","key":"h2"},"to":{"type":"software","key":"s1"}}]})");
  // An asset withdrawn by one of its two sources.
  const std::string third = R"({"asset_removals":[{"type":"host","key":"h2"}]})";
  const model::Moment m3 = Post("scanner-token", third);

  EXPECT_EQ(Query(kHosts, m0), json::array());
  EXPECT_EQ(Query(kHosts, m1), Rows({{"h1", "linux"}, {"h2", "win"}}));
  EXPECT_EQ(Query(kRuns, m1), Rows({{"h1", "s1"}, {"h2", "s1"}}));
  // h3 was posted without properties, so its os is null while the row itself is there.
  EXPECT_EQ(Query(kHosts, m2), Rows({{"h1", "bsd"}, {"h2", "win"}, {"h3", nullptr}}));
  EXPECT_EQ(Query(kRuns, m2), Rows({{"h1", "s1"}}));
  EXPECT_EQ(Query(kClaims, m2),
            Rows({{"cmdb", "h2"}, {"scanner", "h1"}, {"scanner", "h2"}, {"scanner", "h3"}}));
  EXPECT_EQ(Query(kClaims, m3), Rows({{"cmdb", "h2"}, {"scanner", "h1"}, {"scanner", "h3"}}));
  // The os of h2 came from the scanner and went with its claim. The host remains through cmdb's
  // claim, and so does the owner that cmdb reported.
  EXPECT_EQ(Query(kHosts, m3), Rows({{"h1", "bsd"}, {"h2", nullptr}, {"h3", nullptr}}));
  EXPECT_EQ(Query("MATCH (h:host {key: 'h2'}) RETURN h.owner", m3), Rows({{"ann"}}));
  // The withdrawn claim took its property rows with it, though no foreign key cascades.
  EXPECT_EQ(database_->Scalar("SELECT COUNT(*) FROM property_values p LEFT JOIN relations r ON r.id = "
                              "p.relation_id WHERE r.id IS NULL"),
            "0");

  // Newest first.
  EXPECT_EQ(ChangeLines(m0, m1), (std::vector<std::string>{
                                     "relation_added scanner h2-runs->s1",
                                     "relation_added scanner h1-runs->s1",
                                     "asset_added scanner software:s1",
                                     "asset_added scanner host:h2",
                                     "asset_added scanner host:h1",
                                     "asset_added cmdb host:h2",
                                 }));
  // One bulk's changes share its moment; among them the later rows come first.
  EXPECT_EQ(ChangeLines(m1, m2), (std::vector<std::string>{
                                     "asset_added scanner host:h3",
                                     "relation_removed scanner h2-runs->s1",
                                     "property_changed scanner host:h1 os \"linux\" \"bsd\"",
                                 }));
  EXPECT_EQ(ChangeLines(m2, m3), (std::vector<std::string>{"asset_removed scanner host:h2"}));

  // A bulk changes at one moment: every version it starts or ends, in every table, whichever
  // transaction wrote it. Just before it the graph is as it was, at it as the bulk left it.
  std::string moments;
  // Three tables with two columns each give six SELECTs joined by UNION, collecting each start or
  // end of a version after m1 and up to m2. A current row's row_end lies far beyond m2 and drops
  // out. The count must be 1: 0 would mean that the bulk left no trace, 2 that its writes were
  // stamped apart.
  for (const char* table : {"assets", "relations", "property_values"}) {
    for (const char* column : {"row_start", "row_end"}) {
      moments += std::string(moments.empty() ? "" : " UNION ") + "SELECT " + column + " AS t FROM " + table +
                 " FOR SYSTEM_TIME ALL WHERE " + column + " > FROM_UNIXTIME(" + model::EpochLiteral(m1) + ") AND " +
                 column + " <= FROM_UNIXTIME(" + model::EpochLiteral(m2) + ")";
    }
  }
  EXPECT_EQ(database_->Scalar("SELECT COUNT(DISTINCT t) FROM (" + moments + ") x"), "1");
  // Any change of the window would do, since they share one moment; the first is taken.
  auto changedAt = model::ParseMoment(
      Changes("since=" + Exact(m1) + "&until=" + Exact(m2))["changes"][0]["at"].get<std::string>());
  ASSERT_TRUE(changedAt);
  // One microsecond is the smallest step a moment can express, so this and the queries at
  // changedAt itself test both sides of the boundary with nothing in between.
  EXPECT_EQ(Query(kHosts, *changedAt - std::chrono::microseconds(1)), Rows({{"h1", "linux"}, {"h2", "win"}}));
  EXPECT_EQ(Query(kRuns, *changedAt - std::chrono::microseconds(1)), Rows({{"h1", "s1"}, {"h2", "s1"}}));
  EXPECT_EQ(Query(kHosts, *changedAt), Rows({{"h1", "bsd"}, {"h2", "win"}, {"h3", nullptr}}));
  EXPECT_EQ(Query(kRuns, *changedAt), Rows({{"h1", "s1"}}));
  EXPECT_EQ(ChangeLines(m0, m3, "&source=cmdb"), (std::vector<std::string>{"asset_added cmdb host:h2"}));
  EXPECT_EQ(ChangeLines(m0, m3, "&type=software"), (std::vector<std::string>{"asset_added scanner software:s1"}));
  // The type filter matches relation types as well as asset types.
  EXPECT_EQ(ChangeLines(m0, m3, "&type=runs"), (std::vector<std::string>{
                                                   "relation_removed scanner h2-runs->s1",
                                                   "relation_added scanner h2-runs->s1",
                                                   "relation_added scanner h1-runs->s1",
                                               }));

  // Page by page, the same changes as in one page.
  std::vector<std::string> whole = ChangeLines(m0, m3);
  // Six changes up to m1, three up to m2 and one up to m3. The size is asserted so that the paging
  // below is compared with a complete list.
  ASSERT_EQ(whole.size(), 10u);
  std::vector<std::string> paged;
  std::string after;
  // Ten changes at three a page come as 3, 3, 3 and 1, and the fourth page has no next. The bound
  // of ten only stops the loop should the cursor never run out.
  for (int pages = 0; pages < 10; ++pages) {
    // No until is given: nothing has been posted since m3, so the changes are those of the whole
    // list.
    auto page = Changes("since=" + Exact(m0) + "&limit=3" + (after.empty() ? "" : "&after=" + after));
    EXPECT_LE(page["changes"].size(), 3u);
    for (const auto& change : page["changes"]) paged.push_back(change["change"].get<std::string>());
    if (page["next"].is_null()) break;
    after = page["next"].get<std::string>();
  }
  ASSERT_EQ(paged.size(), whole.size());
  // Only the kind of each change was collected, so it is compared with the beginning of the full
  // line, for example "asset_added" with "asset_added scanner host:h3".
  for (size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(whole[i].substr(0, paged[i].size()), paged[i]);

  // The same bulk sent again changes nothing but when it was seen: no history row.
  const int64_t rows = HistoryRows();
  // Exactly what the scanner claims after m3: h1 with bsd, h3, s1 and the one relation. h2 is left
  // out, as naming it would claim it again and show up as a change.
  const model::Moment m4 = Post("scanner-token", R"({
    "asset_upserts":[{"type":"host","key":"h1","properties":{"os":"bsd"}},{"type":"host","key":"h3"},
                     {"type":"software","key":"s1"}],
    "relation_upserts":[{"type":"runs","from":{"type":"host","key":"h1"},"to":{"type":"software","key":"s1"}}]})");
  EXPECT_EQ(HistoryRows(), rows);
  EXPECT_EQ(ChangeLines(m3, m4), std::vector<std::string>{});

  // The history row of a query records its moment.
  EXPECT_EQ(database_->Scalar("SELECT COUNT(*) FROM query_history WHERE as_of IS NOT NULL"),
            database_->Scalar("SELECT COUNT(*) FROM query_history WHERE query_cypher LIKE 'MATCH%'"));
  // The oldest row belongs to the first query, asked as of m0. %f prints six digits, the same form
  // as Exact, so a column that lost the microseconds would show here.
  EXPECT_EQ(database_->Scalar("SELECT DATE_FORMAT(as_of, '%Y-%m-%dT%H:%i:%s.%fZ') FROM query_history ORDER BY id "
                              "LIMIT 1"),
            Exact(m0));
}

TEST_F(HistoryTest, AnAssetNoSourceClaimsAnyMoreIsGoneAndItsChangesStillNameIt) {
  const model::Moment m0 = Now();
  const model::Moment added = Post("scanner-token", R"({
    "asset_upserts":[{"type":"host","key":"h9","properties":{"os":"linux"}},{"type":"software","key":"s9"}],
    "relation_upserts":[{"type":"runs","from":{"type":"host","key":"h9"},"to":{"type":"software","key":"s9"}}]})");
  const model::Moment removed = Post("scanner-token", R"({
    "asset_removals":[{"type":"host","key":"h9"}],
    "relation_removals":[{"type":"runs","from":{"type":"host","key":"h9"},"to":{"type":"software","key":"s9"}}]})");
  // Without FOR SYSTEM_TIME the statement sees current rows only, so 0 means that the asset has
  // left the live table. The queries below still find it in the past.
  EXPECT_EQ(database_->Scalar("SELECT COUNT(*) FROM assets WHERE value = 'h9'"), "0") << "swept";
  EXPECT_EQ(Query(kHosts, added), Rows({{"h9", "linux"}}));
  EXPECT_EQ(Query(kHosts, removed), json::array());
  // The window excludes its start, so the additions before the moment "added" do not appear.
  EXPECT_EQ(ChangeLines(added, removed), (std::vector<std::string>{
                                             "relation_removed scanner h9-runs->s9",
                                             "asset_removed scanner host:h9",
                                         }));
  // The type leaves out the software s9 and the relation, though both changed in the same bulks.
  EXPECT_EQ(ChangeLines(m0, removed, "&type=host&source=scanner"), (std::vector<std::string>{
                                                                      "asset_removed scanner host:h9",
                                                                      "asset_added scanner host:h9",
                                                                  }));
}

TEST_F(HistoryTest, AMomentOutsideTheWindowIsRefusedNamingIt) {
  // Well-formed moments on either side of the window: the refusal has to name the window, not
  // complain about the form.
  for (const std::string moment : {"2020-01-01T00:00:00Z", "2999-01-01T00:00:00Z"}) {
    auto answer = Ask(kHosts, moment);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400) << answer->body;
    EXPECT_NE(answer->body.find("outside the history window, from "), std::string::npos) << answer->body;
  }
  // These fail on their form: no zone, a space in place of the T, a day that February does not
  // have, and no date at all.
  for (const std::string moment : {"2026-12-20T12:00:00", "2026-12-20 12:00:00Z", "2026-02-31T00:00:00Z", "x"}) {
    auto answer = Ask(kHosts, moment);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400) << moment << ": " << answer->body;
  }
  // The refusal is in the query history, with its moment.
  EXPECT_EQ(database_->Scalar("SELECT COUNT(*) FROM query_history WHERE status = 'FAILURE' AND as_of = "
                              "'2020-01-01 00:00:00'"),
            "1");
  // In turn an unreadable since, a limit of 0, a limit of 1001, a malformed cursor, and a window
  // that ends before it starts.
  for (const std::string parameters : {"since=x", "since=2026-12-20T12:00:00Z&limit=0",
                                       "since=2026-12-20T12:00:00Z&limit=1001", "since=2026-12-20T12:00:00Z&after=1.2",
                                       "since=2026-12-21T12:00:00Z&until=2026-12-20T12:00:00Z"}) {
    auto answer = Client().Get("/api/changes?" + parameters);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400) << parameters << ": " << answer->body;
  }
}

TEST_F(HistoryTest, RetentionDropsWhatIsOlder) {
  // The second bulk replaces linux by bsd, which ends a version and so gives the test a history
  // row to expire.
  Post("scanner-token", R"({"asset_upserts":[{"type":"host","key":"h1","properties":{"os":"linux"}}]})");
  const model::Moment changed =
      Post("scanner-token", R"({"asset_upserts":[{"type":"host","key":"h1","properties":{"os":"bsd"}}]})");
  ASSERT_GT(HistoryRows(), 0);
  // Within the retention nothing goes.
  auto kept = store_->DropExpiredHistory(Context::Background(), Now());
  ASSERT_TRUE(kept) << kept.error().Message();
  EXPECT_EQ(*kept, std::vector<std::string>{});
  EXPECT_GT(HistoryRows(), 0);
  // A month and a day later the day's history has expired; the current rows stay.
  auto dropped = store_->DropExpiredHistory(Context::Background(), Now() + std::chrono::days(31));
  ASSERT_TRUE(dropped) << dropped.error().Message();
  EXPECT_FALSE(dropped->empty());
  EXPECT_EQ(HistoryRows(), 0);
  // The row with bsd was current at this moment and still is, so the answer survives the loss of
  // the older versions.
  EXPECT_EQ(Query(kHosts, changed), Rows({{"h1", "bsd"}}));
}

TEST_F(HistoryTest, FlushEmptiesTheHistory) {
  // Taken while the history still reaches back to it; after the flush the same moment has to be
  // refused.
  const model::Moment first =
      Post("scanner-token", R"({"asset_upserts":[{"type":"host","key":"h1","properties":{"os":"linux"}}]})");
  Post("scanner-token", R"({"asset_upserts":[{"type":"host","key":"h1","properties":{"os":"bsd"}}]})");
  ASSERT_GT(HistoryRows(), 0);
  auto flushed = Client().Post("/api/admin/flush", "", "application/json");
  ASSERT_TRUE(flushed);
  ASSERT_EQ(flushed->status, 200) << flushed->body;
  EXPECT_EQ(HistoryRows(), 0);
  auto answer = Ask(kHosts, Exact(first));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400) << "the window starts at the flush: " << answer->body;
}

// Tables of a database that kept no history: its history starts when history is turned on.
TEST_F(ServiceTest, AnUpgradedDatabaseStartsItsHistoryAtTheUpgrade) {
  // The plain fixture is used, as HistoryTest would turn history on before the first bulk.
  AddImporter("scanner", "scanner-token");
  StartService();
  auto posted = Client().Post("/api/graph/update?token=scanner-token",
                              R"({"updates":{"asset_upserts":[{"type":"host","key":"h1"}]},)"
                              R"("schema":{"vertices":["host"]}})",
                              "application/json");
  ASSERT_TRUE(posted);
  ASSERT_TRUE(Eventually([&] { return bulks_.Read().Applied == 1; }));
  // Taken once h1 is stored, so the refusals below are about missing history and not about missing
  // data.
  const model::Moment before = Now();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto off = Client().Post("/api/query", json{{"q", kHosts}, {"as_of", model::FormatMoment(before)}}.dump(),
                           "application/json");
  ASSERT_TRUE(off);
  EXPECT_EQ(off->status, 400);
  EXPECT_NE(off->body.find("No history is kept"), std::string::npos) << off->body;

  // The service is not restarted: the same question gets a different refusal below once the store
  // has changed over.
  store_->KeepHistory(30);
  ASSERT_TRUE(store_->InitializeSchema());
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const model::Moment after = Now();
  auto early = Client().Post("/api/query", json{{"q", kHosts}, {"as_of", model::FormatMoment(before)}}.dump(),
                             "application/json");
  ASSERT_TRUE(early);
  EXPECT_EQ(early->status, 400);
  // There is a window now, but it opens at the changeover, which is later than this moment.
  EXPECT_NE(early->body.find("outside the history window"), std::string::npos) << early->body;
  auto late = Client().Post("/api/query", json{{"q", kHosts}, {"as_of", model::FormatMoment(after)}}.dump(),
                            "application/json");
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 200) << late->body;
  // Rows stored earlier belong to the graph from the first moment of the window; h1 has no os,
  // hence the null.
  EXPECT_EQ(json::parse(late->body)["items"], Rows({{"h1", nullptr}}));
  // What was stored before is no change of the window.
  auto changes = Client().Get("/api/changes?since=2020-01-01T00:00:00Z");
  ASSERT_TRUE(changes);
  ASSERT_EQ(changes->status, 200) << changes->body;
  EXPECT_EQ(json::parse(changes->body)["changes"], json::array());

  // Turned off again, the tables keep no history and take their foreign keys back.
  store_->KeepHistory(0);
  ASSERT_TRUE(store_->InitializeSchema());
  // MariaDB lists tables with row history under a type of their own, so 0 means that none is left.
  EXPECT_EQ(database_->Scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
                              "TABLE_TYPE = 'SYSTEM VERSIONED'"),
            "0");
  EXPECT_EQ(database_->Scalar("SELECT COUNT(*) FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE "
                              "CONSTRAINT_SCHEMA = DATABASE()"),
            "3");
}

}  // namespace
}  // namespace lorvex::server::testing
