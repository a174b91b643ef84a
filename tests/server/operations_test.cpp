// The operators' routes over real sockets against the real store and updater: liveness and
// readiness, metrics, the importers' bulk status, the OpenAPI document, bulks handed back.
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "process.h"
#include "service_fixture.h"

namespace lorvex::server::testing {
namespace {

using json = nlohmann::json;

// The metrics and status tests count on these rows: 2 assets and 1 relation are sent, 3 assets and
// 3 relations are inserted. Changing the bulk changes those numbers too.
constexpr const char* kBulk = R"({"updates":{
    "asset_upserts":[{"type":"device","key":"d1"},{"type":"user","key":"u1"}],
    "relation_upserts":[{"type":"uses","from":{"type":"user","key":"u1"},"to":{"type":"device","key":"d1"}}]},
  "schema":{"vertices":["device","user"],"edges":[{"from_type":"user","relation_type":"uses","to_type":"device"}]}})";

// The key is pasted into the JSON unescaped, so it must not hold quotes, backslashes or control
// characters.
std::string BulkWithKey(const std::string& key) {
  return R"({"updates":{"asset_upserts":[{"type":"device","key":")" + key +
         R"("}]},"schema":{"vertices":["device"],"edges":[]}})";
}

// The value of one sample, "name{labels}" exactly as printed; -1 when absent.
double Sample(const std::string& text, const std::string& series) {
  size_t at = 0;
  // The added space keeps a series from matching a longer name that begins the same way. The check
  // for a line start skips hits inside a line: in "# HELP lorvex_bulks_failed_total ..." the name
  // is at index 7 of the line, after a space, so the search goes on to the sample itself.
  while ((at = text.find(series + " ", at)) != std::string::npos) {
    if (at == 0 || text[at - 1] == '\n') return std::stod(text.substr(at + series.size() + 1));
    at += series.size();
  }
  return -1;
}

class OperationsTest : public ServiceTest {
 protected:
  // Callers run this before StartService, so the service starts with the password already set.
  void RequirePassword() {
    auto hashed = lorvex::testing::RunProcess({"htpasswd", "-nbs", "admin", "secret"});
    ASSERT_EQ(hashed.exit_code, 0) << hashed.err;
    // Skips the six characters of "admin:"; the loop below then drops all trailing line ends,
    // however many htpasswd prints, since they would become part of the stored hash.
    std::string out = hashed.out.substr(6);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    settings_.Set("password", out);
  }

  // Checks with EXPECT because ASSERT cannot be used in a function that returns a value. A failed
  // request gives an empty text, in which Sample finds nothing and returns -1.
  std::string Metrics(httplib::Client& client) {
    auto scraped = client.Get("/metrics", BasicAuth("admin", "secret"));
    EXPECT_TRUE(scraped);
    if (!scraped) return "";
    EXPECT_EQ(scraped->status, 200);
    return scraped->body;
  }

  json Status(httplib::Client& client, const std::string& token) {
    auto answer = client.Get("/api/graph/status?token=" + token);
    EXPECT_TRUE(answer);
    // A null value stands for a failed request; SettledStatus sees that it is no object and asks
    // again.
    if (!answer || answer->status != 200) return json();
    return json::parse(answer->body);
  }

  // Waits until the newest bulk of the source has ended and returns the status.
  json SettledStatus(httplib::Client& client, const std::string& token, size_t bulks) {
    json last;
    EXPECT_TRUE(Eventually([&] {
      last = Status(client, token);
      // The count is checked before the outcome so that an older bulk is not taken for the new
      // one: with 2 expected, a list that still holds only the first, already applied bulk does
      // not end the wait. Index 0 is the newest.
      if (!last.is_object() || last["bulks"].size() != bulks) return false;
      auto outcome = last["bulks"][0]["outcome"];
      // A "rejected" bulk does not end this wait, so a test that expects a rejection has to read
      // Status directly.
      return outcome == "applied" || outcome == "failed";
    })) << last.dump();
    // After a timeout this is the last answer seen, possibly null, and the failed expectation
    // above has printed it.
    return last;
  }
};

TEST_F(OperationsTest, HealthAndReadinessAnswerWithoutCredentialsMetricsNeedThem) {
  RequirePassword();
  StartService();
  auto client = Client();
  struct Case {
    std::string path;
    int status;
    std::string body;
  } cases[] = {{"/healthz", 200, "ok"}, {"/readyz", 200, "ready"}, {"/metrics", 401, "401 Unauthorized\n"}};
  for (const auto& c : cases) {
    auto answer = client.Get(c.path);
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(answer->status, c.status) << c.path;
    EXPECT_EQ(answer->body, c.body) << c.path;
  }
  auto wrong = client.Get("/metrics", BasicAuth("admin", "wrong"));
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
  auto scraped = client.Get("/metrics", BasicAuth("admin", "secret"));
  ASSERT_TRUE(scraped);
  EXPECT_EQ(scraped->status, 200);
  EXPECT_EQ(scraped->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
}

TEST_F(OperationsTest, MetricsFollowQueriesFailedQueriesAndBulks) {
  RequirePassword();
  AddImporter("crm", "crm-token");
  // Fixed figures in place of a real pool, set before the service starts: 5 open and 2 idle have
  // to come out unchanged in the scrape below.
  connections_ = [] { return std::optional<ConnectionFigures>(ConnectionFigures{5, 2}); };
  StartService();
  auto client = Client();
  const auto auth = BasicAuth("admin", "secret");
  // The counters are judged by their growth from this scrape on, not by their absolute values.
  std::string before = Metrics(client);

  auto ok = client.Post("/api/query", auth, R"({"q":"MATCH (a) RETURN a"})", "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  // The missing closing parenthesis makes the query fail, which feeds the failure series.
  auto bad = client.Post("/api/query", auth, R"({"q":"MATCH (a RETURN"})", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  auto posted = client.Post("/api/graph/update?token=crm-token", kBulk, "application/json");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 200);
  // The update is answered with 200 even when its bulk fails later, so that answer does not show
  // that the bulk has been written. Scraping without this wait could miss the applied bulk and its
  // rows.
  SettledStatus(client, "crm-token", 1);
  std::string after = Metrics(client);

  // The growth expected between the two scrapes. For example, /api/query grows by 2 because the
  // answered and the refused query both count as requests, and the "+Inf" bucket grows with the
  // failure count because it takes in every duration.
  struct Change {
    std::string series;
    double by;
  } changes[] = {
      {R"(lorvex_queries_total{outcome="success"})", 1},
      {R"(lorvex_queries_total{outcome="failure"})", 1},
      {R"(lorvex_query_duration_seconds_count{outcome="success"})", 1},
      {R"(lorvex_query_duration_seconds_count{outcome="failure"})", 1},
      {R"(lorvex_query_duration_seconds_bucket{outcome="failure",le="+Inf"})", 1},
      {R"(lorvex_http_request_duration_seconds_count{route="/api/query"})", 2},
      {R"(lorvex_http_request_duration_seconds_count{route="/api/graph/update"})", 1},
      {"lorvex_bulks_received_total", 1},
      {"lorvex_bulks_applied_total", 1},
      {"lorvex_bulks_failed_total", 0},
      // The two assets and the source's own; the relation and two "observed" ones.
      {R"(lorvex_rows_inserted_total{table="assets"})", 3},
      {R"(lorvex_rows_inserted_total{table="relations"})", 3},
      {R"(lorvex_rows_removed_total{table="relations"})", 0},
  };
  for (const auto& change : changes) {
    double was = Sample(before, change.series), is = Sample(after, change.series);
    // Sample gives -1 for a missing series, so this demands that each one is printed before its
    // first event. An entry with growth 0 thereby still checks that the series exists.
    ASSERT_GE(was, 0) << change.series << " missing in\n" << before;
    EXPECT_EQ(is - was, change.by) << change.series << "\n" << after;
  }
  // Series that appear once there is something to count.
  EXPECT_EQ(Sample(before, R"(lorvex_http_requests_total{route="/api/query",status="200"})"), -1);
  EXPECT_EQ(Sample(after, R"(lorvex_http_requests_total{route="/api/query",status="200"})"), 1);
  EXPECT_EQ(Sample(after, R"(lorvex_http_requests_total{route="/api/query",status="400"})"), 1);
  // Two scrapes were made but 1 is expected: a scrape's own request is not yet counted in the text
  // it returns.
  EXPECT_EQ(Sample(after, R"(lorvex_http_requests_total{route="/metrics",status="200"})"), 1);
  // No bulk has ended yet at the first scrape, so the series is absent there rather than 0.
  EXPECT_EQ(Sample(before, "lorvex_last_bulk_duration_seconds"), -1);
  EXPECT_GT(Sample(after, "lorvex_last_bulk_duration_seconds"), 0);
  for (const char* stage : {"schema", "resolve", "assets", "relations", "removals"}) {
    EXPECT_GE(Sample(after, std::string(R"(lorvex_last_bulk_stage_duration_seconds{stage=")") + stage + "\"}"), 0)
        << stage;
  }
  EXPECT_EQ(Sample(after, "lorvex_update_queue_waiting_importers"), 0);
  EXPECT_EQ(Sample(after, "lorvex_database_connections_open"), 5);
  EXPECT_EQ(Sample(after, "lorvex_database_connections_idle"), 2);
  EXPECT_GT(Sample(after, "process_resident_memory_bytes"), 1e6);
  EXPECT_GE(Sample(after, "lorvex_uptime_seconds"), Sample(before, "lorvex_uptime_seconds"));
  // The token travels in the query string of the update request, so a route label built from the
  // whole request target would expose it here.
  EXPECT_EQ(after.find("crm-token"), std::string::npos);
  // Every line is a comment or "name{labels} number".
  std::regex line(R"((# (HELP|TYPE) [a-z_]+ .+)|([a-z_]+(\{[a-z]+="[^"]*"(,[a-z]+="[^"]*")*\})? [-+0-9.eInf]+))");
  size_t start = 0;
  while (start < after.size()) {
    size_t end = after.find('\n', start);
    // Must stop the test: if no line end were found, end + 1 would wrap round to 0 and the loop
    // would start over without end.
    ASSERT_NE(end, std::string::npos) << "the text ends with a line end";
    std::string text = after.substr(start, end - start);
    // The pattern is narrow. Names take lower-case letters and underscores, and values take
    // digits, signs, a point, an exponent or Inf. A new series with a digit in its name or a NaN
    // value fails here.
    EXPECT_TRUE(std::regex_match(text, line)) << text;
    start = end + 1;
  }
}

TEST_F(OperationsTest, StatusShowsAppliedAndFailedBulksOfItsOwnSourceNewestFirst) {
  AddImporter("crm", "crm-token");
  AddImporter("ldap", "ldap-token");
  StartService();
  auto client = Client();
  auto posted = client.Post("/api/graph/update?token=crm-token", kBulk, "application/json");
  ASSERT_TRUE(posted);
  json status = SettledStatus(client, "crm-token", 1);
  ASSERT_EQ(status["source"], "crm");
  json applied = status["bulks"][0];
  EXPECT_EQ(applied["outcome"], "applied");
  EXPECT_TRUE(applied["error"].is_null());
  EXPECT_EQ(applied["sent"], json::parse(R"({"asset_upserts":2,"asset_removals":0,"relation_upserts":1,
                                             "relation_removals":0})"));
  EXPECT_EQ(applied["written"], json::parse(R"({"assets_inserted":3,"relations_inserted":3,"assets_removed":0,
                                                "relations_removed":0})"));
  std::regex timestamp(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)");
  for (const char* key : {"received_at", "started_at", "finished_at"}) {
    ASSERT_TRUE(applied[key].is_string()) << key;
    EXPECT_TRUE(std::regex_match(applied[key].get<std::string>(), timestamp)) << applied[key];
  }
  // Times of this fixed width, all in UTC, sort as text in the order of time, so comparing the
  // strings is enough.
  EXPECT_LE(applied["received_at"].get<std::string>(), applied["started_at"].get<std::string>());
  EXPECT_LE(applied["started_at"].get<std::string>(), applied["finished_at"].get<std::string>());

  // The key of 256 characters passes the request but makes the insert fail, so the failure shows
  // up in the status and not in the answer to the post.
  auto failing = client.Post("/api/graph/update?token=crm-token", BulkWithKey(std::string(256, 'k')),
                             "application/json");
  ASSERT_TRUE(failing);
  EXPECT_EQ(failing->status, 200) << "the importer learns of the failure from the status";
  status = SettledStatus(client, "crm-token", 2);
  json failed = status["bulks"][0];
  EXPECT_EQ(failed["outcome"], "failed");
  ASSERT_TRUE(failed["error"].is_string());
  EXPECT_TRUE(failed["error"].get<std::string>().starts_with("Unable to upsert assets: Unable to insert asset"))
      << failed["error"];
  // Ids grow with each bulk, which confirms the order: the failed bulk at index 0 came after the
  // applied one at index 1.
  EXPECT_GT(failed["id"].get<uint64_t>(), status["bulks"][1]["id"].get<uint64_t>());
  EXPECT_EQ(status["bulks"][1]["outcome"], "applied");

  // The token alone selects the source, so the two bulks of "crm" must not appear here.
  EXPECT_EQ(Status(client, "ldap-token"), json::parse(R"({"source":"ldap","bulks":[]})"));
  auto refused = client.Get("/api/graph/status?token=nobody");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);

  // Needs no credentials because this test sets no password.
  auto scraped = client.Get("/metrics");
  ASSERT_TRUE(scraped);
  EXPECT_EQ(Sample(scraped->body, "lorvex_bulks_failed_total"), 1);
}

TEST_F(OperationsTest, WaitingBulksAreHandedBackWith503WhenTheQueueIsAbandoned) {
  AddImporter("crm", "crm-token");
  StartService(false);
  // Posted from another thread because the answer is expected only after the queue is abandoned;
  // posting from this thread would block before Abandon could be reached. The thread makes its own
  // client.
  auto waiting = std::async(std::launch::async, [this] {
    return Client().Post("/api/graph/update?token=crm-token", kBulk, "application/json");
  });
  // Abandoning before the bulk waits in the queue would not test the handing back of a waiting
  // bulk.
  ASSERT_TRUE(Eventually([&] { return queue_.WaitingProducers() == 1; }));
  queue_.Abandon();
  auto answer = waiting.get();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 503);
  EXPECT_EQ(answer->body, "The service is shutting down: send the graph updates again later");
  EXPECT_EQ(answer->get_header_value("Retry-After"), "30");
  auto client = Client();
  // The service still answers after the queue is abandoned, and the refused bulk stays visible to
  // its importer.
  json status = Status(client, "crm-token");
  ASSERT_EQ(status["bulks"].size(), 1u) << status.dump();
  EXPECT_EQ(status["bulks"][0]["outcome"], "rejected");
  auto scraped = client.Get("/metrics");
  ASSERT_TRUE(scraped);
  EXPECT_EQ(Sample(scraped->body, "lorvex_bulks_rejected_total"), 1);
}

TEST_F(OperationsTest, RequestCountsAreExactUnderConcurrentClients) {
  StartService(false);
  constexpr int kThreads = 8, kEach = 40;
  std::vector<std::thread> threads;
  std::atomic<int> answered{0};
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes it while the threads run.
    // The rest is captured by reference, which holds because the threads are joined before those
    // variables go away.
    threads.emplace_back([&, t] {
      auto client = Client();
      for (int i = 0; i < kEach; ++i) {
        // Odd threads ask for a known route and even ones for an unknown path, so both counters
        // are raised at the same time.
        auto answer = client.Get(t % 2 ? "/healthz" : "/nowhere");
        if (answer) ++answered;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The exact counts below only make sense if no request was lost: 8 threads with 40 requests each
  // give 320.
  ASSERT_EQ(answered, kThreads * kEach);
  auto client = Client();
  auto scraped = client.Get("/metrics");
  ASSERT_TRUE(scraped);
  // 8 / 2 * 40 = 160 requests for each path. The thread count has to stay even for the halves to
  // be equal.
  const double half = kThreads / 2 * kEach;
  EXPECT_EQ(Sample(scraped->body, R"(lorvex_http_requests_total{route="/healthz",status="200"})"), half);
  // Unknown paths share the label "other", so requests for made-up paths do not each add a series.
  EXPECT_EQ(Sample(scraped->body, R"(lorvex_http_requests_total{route="other",status="404"})"), half);
  EXPECT_EQ(Sample(scraped->body, R"(lorvex_http_request_duration_seconds_count{route="/healthz"})"), half);
}

TEST_F(OperationsTest, ConnectionFiguresComeFromThePool) {
  // Copies store_ into the callback, so the figures are read from the store at the time of each
  // call and not fixed here.
  connections_ = [store = store_] {
    return std::optional<ConnectionFigures>(
        ConnectionFigures{store->Connections().OpenConnections(), store->Connections().IdleConnections()});
  };
  StartService(false);
  auto client = Client();
  // Runs first so that the pool has opened a connection and taken it back before the scrape.
  auto queried = client.Post("/api/query", R"({"q":"MATCH (a) RETURN a"})", "application/json");
  ASSERT_TRUE(queried);
  ASSERT_EQ(queried->status, 200);
  auto scraped = client.Get("/metrics");
  ASSERT_TRUE(scraped);
  double open = Sample(scraped->body, "lorvex_database_connections_open");
  double idle = Sample(scraped->body, "lorvex_database_connections_idle");
  EXPECT_GE(idle, 1) << "the query's connection is kept for the next one\n" << scraped->body;
  EXPECT_GE(open, idle);
  // Compared with the pool's own count, read after the scrape; nothing in between asks for another
  // connection.
  EXPECT_EQ(open, static_cast<double>(store_->Connections().OpenConnections()));
}

// Method, path and who may call it, from the document and from the server.
using RouteKey = std::tuple<std::string, std::string, std::string>;

TEST_F(OperationsTest, OpenApiDocumentListsExactlyTheRegisteredRoutes) {
  StartService(false);
  auto client = Client();
  auto answer = client.Get("/api/openapi.json");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200);
  EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json");
  json document = json::parse(answer->body);
  EXPECT_EQ(document["openapi"], "3.1.0");
  ASSERT_TRUE(document["components"]["securitySchemes"].contains("basic"));
  ASSERT_TRUE(document["components"]["securitySchemes"].contains("importerToken"));
  ASSERT_TRUE(document["components"]["securitySchemes"].contains("apiKey"));
  EXPECT_EQ(document["components"]["securitySchemes"]["apiKey"]["scheme"], "bearer");

  std::set<RouteKey> documented;
  for (const auto& [path, operations] : document["paths"].items()) {
    for (const auto& [method, operation] : operations.items()) {
      std::string access = "public";
      // An operation with an empty list stays "public". A requirement that names only the API key
      // leaves the access as it is, so a route that takes both password and key is classed by
      // "basic". A user route without a role becomes "user:?" and shows up as such in the
      // comparison.
      for (const auto& requirement : operation["security"]) {
        // A user route names the role it needs.
        if (requirement.contains("basic")) access = "user:" + operation.value("x-lorvex-role", std::string("?"));
        if (requirement.contains("importerToken")) access = "importer";
      }
      EXPECT_FALSE(operation["responses"].empty()) << method << " " << path;
      std::string upper;
      // OpenAPI writes methods in lower case and the server's list in upper case. The cast to
      // unsigned char is needed because toupper is undefined for negative values.
      for (char c : method) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
      documented.insert({upper, path, access});
    }
  }
  std::set<RouteKey> registered;
  for (const auto& route : server_->Routes()) {
    // Builds the same wording as the loop over the document, such as "user:" and the role name,
    // because the two sets are compared as text.
    std::string access = route.Auth == RouteInfo::Access::User
                             ? "user:" + std::string(model::RoleName(route.Needs))
                         : route.Auth == RouteInfo::Access::Importer ? "importer"
                                                                     : "public";
    registered.insert({route.Method, route.Path, access});
  }
  // Equality works both ways: a route missing from the document fails, and so does a documented
  // route that the server does not have.
  EXPECT_EQ(documented, registered);
  // Has to be raised or lowered with each route added or removed. It also keeps two empty sets
  // from passing as equal.
  EXPECT_EQ(registered.size(), 18u);
  // Each registered route is answered by its handler, not by the static files.
  for (const auto& [method, path, access] : registered) {
    // Only GET routes are asked, with the path as written and without token or body. A refusal
    // such as 400 or 401 is fine here, as it too shows that the route was found.
    if (method != "GET") continue;
    auto got = client.Get(path);
    ASSERT_TRUE(got) << path;
    EXPECT_NE(got->status, 404) << path;
  }
}

}  // namespace
}  // namespace lorvex::server::testing
