// Users, roles and API keys over real sockets on the real store: which role reaches which route,
// the `password` setting alone, keys, the slowing down of repeated failures, the history and
// audit rows naming the caller, and no secret in any answer.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "requests.h"
#include "server/authentication.h"
#include "server/token.h"
#include "service_fixture.h"

namespace lorvex::server::testing {
namespace {

using model::Role;
using Clock = std::chrono::steady_clock;

// "pa:ss wörd" as {SHA}: fast to check, for the tests that sign in many times.
const std::string kAdminPassword = "pa:ss wörd";
// This is the hash of the password above, so the two must change together. The colon in the
// password shows that a Basic header is split at its first colon only, and the ö that bytes
// outside ASCII survive.
const std::string kAdminHash = "{SHA}cRQ3iPZN/cUFUyAxdC91S5hcXvA=";

// One request of the table below. The body is used only for POST; Send ignores it for GET.
struct Call {
  std::string method;
  std::string path;
  std::string body;
  // The role the route needs; nullopt for the open routes.
  std::optional<Role> needs;
};

// Every route with a request it answers with 200 once let through. The flush comes last.
const std::vector<Call> kCalls = {
    {"GET", "/api/sources", "", Role::Reader},
    {"GET", "/api/schema", "", Role::Reader},
    {"GET", "/api/database", "", Role::Reader},
    {"POST", "/api/query", R"({"q":"MATCH (a) RETURN a"})", Role::Reader},
    {"GET", "/api/me", "", Role::Reader},
    {"GET", "/api/history", "", Role::Reader},
    {"GET", "/api/changes", "", Role::Reader},
    {"GET", "/metrics", "", Role::Operator},
    {"GET", "/api/bulks", "", Role::Operator},
    {"GET", "/api/audit", "", Role::Admin},
    {"GET", "/api/users", "", Role::Admin},
    {"POST", "/api/admin/flush", "", Role::Admin},
    {"GET", "/healthz", "", std::nullopt},
    {"GET", "/readyz", "", std::nullopt},
    {"GET", "/api/openapi.json", "", std::nullopt},
};

// Anything but GET goes out as a JSON POST, even with an empty body. The result holds no response
// when the transport failed, so callers check it before they read the status.
httplib::Result Send(httplib::Client& client, const Call& call, const httplib::Headers& headers) {
  if (call.method == "GET") return client.Get(call.path.c_str(), headers);
  return client.Post(call.path.c_str(), headers, call.body, "application/json");
}

httplib::Headers Bearer(const std::string& key) { return {{"Authorization", "Bearer " + key}}; }

// Fixture that writes users and keys straight into the store and then talks to the service over
// HTTP. Tests fill settings_ and logins_ before StartService, while users and keys may also be
// added once it runs.
class UsersTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // A fatal assertion leaves only the function it stands in, so a failed base SetUp still
    // returns here. Without this check the lines below would work on a half-built fixture.
    if (HasFatalFailure()) return;
    withAccounts_ = true;
    // The changes are read only where history is kept.
    store_->KeepHistory(30);
    ASSERT_TRUE(store_->InitializeSchema());
  }

  // Only the hash reaches the store. The $y$ scheme is slow by design, which is why tests that
  // sign in many times use the {SHA} admin password instead. A failed assertion in here ends the
  // helper, not the calling test.
  void AddUser(const std::string& name, const std::string& password, Role role) {
    auto hash = HashPassword(password);
    ASSERT_TRUE(hash) << hash.error().Message();
    ASSERT_TRUE(hash->starts_with("$y$")) << "libxcrypt's strongest default";
    ASSERT_TRUE(store_->AddUser(Context::Background(), name, *hash, role));
  }

  // A new key of the user and its id.
  std::pair<std::string, int64_t> AddKey(const std::string& user, std::optional<int64_t> days = std::nullopt) {
    // The key in clear exists only in the returned pair; the store is given its StoredTokenForm.
    // Tests need both halves: the key for the Bearer header, the id to revoke it or to find it in
    // rows.
    auto key = NewApiKey();
    // EXPECT rather than ASSERT, because the fatal form returns without a value and does not
    // compile in a function that returns one.
    EXPECT_TRUE(key);
    auto id = store_->AddKey(Context::Background(), user, StoredTokenForm(*key), days);
    EXPECT_TRUE(id) << id.error().Message();
    return {*key, id ? *id : 0};
  }

  // Uses a new client for each request, so no connection is carried from one identity to the next.
  // A missing answer becomes -1, which equals no expected status and so fails the comparison.
  int Status(const Call& call, const httplib::Headers& headers) {
    auto client = Client();
    auto answer = Send(client, call, headers);
    return answer ? answer->status : -1;
  }

  // The figure of `lorvex_login_failures_total{reason=...}`.
  std::string Failures(const std::string& reason) {
    auto client = Client();
    // Reads the metrics as the admin of the `password` setting, so a test that calls this must
    // have set kAdminHash first. This sign-in succeeds and adds nothing to the failures it reads.
    auto metrics = client.Get("/metrics", BasicAuth("admin", kAdminPassword));
    EXPECT_TRUE(metrics && metrics->status == 200);
    std::string line = "lorvex_login_failures_total{reason=\"" + reason + "\"} ";
    auto at = metrics->body.find(line);
    // A series that is not printed differs from one that stands at zero: tests expect "0" for a
    // reason that never occurred, so it has to be listed from the start.
    if (at == std::string::npos) return "missing";
    // Takes what stands between the label and the end of the line. For a line ending in `"} 12`
    // the length is the newline's position minus at and line.size(), which leaves "12".
    return metrics->body.substr(at + line.size(), metrics->body.find('\n', at) - at - line.size());
  }
};

// Runs in two steps: first kCalls is compared with the service's own route table, then each call
// is sent as each identity. The first step keeps the second complete when a route is added.
TEST_F(UsersTest, EveryRouteAnswersEachRoleAsItsTableSays) {
  AddUser("rita", "r-pass", Role::Reader);
  AddUser("otto", "o-pass", Role::Operator);
  AddUser("ada", "a-pass", Role::Admin);
  auto [ritaKey, ritaKeyID] = AddKey("rita");
  auto [adaKey, adaKeyID] = AddKey("ada");
  StartService();

  // The table covers every user route with the role the route table gives it.
  for (const auto& route : server_->Routes()) {
    if (route.Auth != RouteInfo::Access::User) continue;
    // A route counts as found by method and path together. A new user route without a line in
    // kCalls fails here, so it cannot go untested unnoticed.
    bool found = false;
    for (const auto& call : kCalls) {
      if (call.method == route.Method && call.path == route.Path) {
        found = true;
        EXPECT_EQ(call.needs, route.Needs) << route.Path;
      }
    }
    EXPECT_TRUE(found) << route.Method << " " << route.Path << " is missing from the table";
  }

  struct Identity {
    std::string name;
    httplib::Headers headers;
    std::optional<Role> role;  // nullopt: not signed in
  };
  // The names are more than labels: the check of the 403 text below takes any name starting with
  // "reader" for rita and any other for otto. A further identity that can be refused for its role
  // needs that expression extended.
  const std::vector<Identity> identities = {
      {"nobody", {}, std::nullopt},
      {"wrong password", BasicAuth("rita", "nope"), std::nullopt},
      {"unknown user", BasicAuth("ghost", "r-pass"), std::nullopt},
      {"unknown key", Bearer("lvx_0000"), std::nullopt},
      {"reader", BasicAuth("rita", "r-pass"), Role::Reader},
      {"reader's key", Bearer(ritaKey), Role::Reader},
      {"operator", BasicAuth("otto", "o-pass"), Role::Operator},
      {"admin", BasicAuth("ada", "a-pass"), Role::Admin},
      {"admin's key", Bearer(adaKey), Role::Admin},
  };
  for (const auto& call : kCalls) {
    for (const auto& who : identities) {
      // Starts from 200 and lowers it by rule. For /metrics, which needs Operator, nobody gets
      // 401, rita 403 and otto 200. For /healthz needs is empty, so neither rule applies and even
      // a wrong password is answered with 200.
      int expected = 200;
      if (call.needs && !who.role) expected = 401;
      if (call.needs && who.role && !model::Allows(*who.role, *call.needs)) expected = 403;
      auto client = Client();
      auto answer = Send(client, call, who.headers);
      ASSERT_TRUE(answer) << call.path << " as " << who.name;
      EXPECT_EQ(answer->status, expected) << call.method << " " << call.path << " as " << who.name << ": "
                                          << answer->body;
      if (expected == 403) {
        EXPECT_EQ(answer->body, "This needs the " + std::string(model::RoleName(*call.needs)) + " role; " +
                                    (who.name.starts_with("reader") ? "rita" : "otto") + " has the " +
                                    std::string(model::RoleName(*who.role)) + " role");
      }
      // The body is the same for missing credentials, a wrong password, an unknown user and an
      // unknown key, so a caller cannot learn from it which names exist.
      if (expected == 401) {
        EXPECT_EQ(answer->body, "401 Unauthorized\n");
      }
    }
  }
}

TEST_F(UsersTest, ThePasswordSettingAloneWorksAsBefore) {
  // No user is added in this test: the setting by itself has to close the routes and provide the
  // account "admin".
  settings_.Set("password", kAdminHash);
  std::string printed;
  StartService(true, &printed);
  EXPECT_EQ(printed.find("No `password` is set"), std::string::npos) << printed;
  for (const auto& call : kCalls) {
    EXPECT_EQ(Status(call, BasicAuth("admin", kAdminPassword)), 200) << call.path;
    // Open routes are left out here, as they answer 200 whatever the credentials. The last of the
    // three checks sends the right password under another name, so the name has to match too.
    if (call.needs) {
      EXPECT_EQ(Status(call, {}), 401) << call.path;
      EXPECT_EQ(Status(call, BasicAuth("admin", "wrong")), 401) << call.path;
      EXPECT_EQ(Status(call, BasicAuth("someone", kAdminPassword)), 401) << call.path;
    }
  }
  auto client = Client();
  auto me = client.Get("/api/me", BasicAuth("admin", kAdminPassword));
  ASSERT_TRUE(me);
  // Both sides are parsed before they are compared, so the order of the members and the spacing do
  // not matter. The key_id is null because the caller signed in with a password.
  EXPECT_EQ(nlohmann::json::parse(me->body),
            nlohmann::json::parse(R"({"user":"admin","role":"admin","key_id":null,"authentication":true})"));
}

TEST_F(UsersTest, WithoutPasswordOrUserTheRoutesAreOpenUntilAUserIsAdded) {
  std::string printed;
  StartService(true, &printed);
  EXPECT_NE(printed.find("[WARNING] No `password` is set: the administration routes are open to anyone"),
            std::string::npos);
  auto client = Client();
  auto me = client.Get("/api/me");
  ASSERT_TRUE(me);
  // With nothing to sign in to, the caller has no name but holds the admin role, which is why the
  // flush below goes through without credentials.
  EXPECT_EQ(nlohmann::json::parse(me->body),
            nlohmann::json::parse(R"({"user":null,"role":"admin","key_id":null,"authentication":false})"));
  EXPECT_EQ(client.Post("/api/admin/flush")->status, 200);
  // The first user closes the routes at once.
  AddUser("rita", "r-pass", Role::Reader);
  // The service was not restarted and the client is the same one that was let in a moment ago, so
  // whether sign-in is needed has to be decided per request and not at start-up.
  EXPECT_EQ(client.Get("/api/sources")->status, 401);
  EXPECT_EQ(client.Get("/api/sources", BasicAuth("rita", "r-pass"))->status, 200);
}

// Each refused request below is counted under one reason, and the totals at the end account for
// all of them. An extra refused request in this test changes those figures.
TEST_F(UsersTest, KeysAreAcceptedUntilRevokedOrExpired) {
  // Needed by Failures, which signs in as admin to read the metrics. It also keeps the admin
  // account usable after rita is removed.
  settings_.Set("password", kAdminHash);
  AddUser("rita", "r-pass", Role::Reader);
  auto [key, id] = AddKey("rita");
  auto [expiring, expiringID] = AddKey("rita", 30);
  StartService();
  const Call sources{"GET", "/api/sources", "", Role::Reader};
  EXPECT_EQ(Status(sources, Bearer(key)), 200);
  EXPECT_EQ(Status(sources, Bearer(expiring)), 200);
  auto client = Client();
  auto me = client.Get("/api/me", Bearer(key));
  ASSERT_TRUE(me);
  // Rita has two keys at this point, so the id shows that the caller was matched to the very key
  // that was sent, not just to its user.
  EXPECT_EQ(nlohmann::json::parse(me->body)["key_id"], id);
  EXPECT_EQ(nlohmann::json::parse(me->body)["user"], "rita");

  // The next request after the revocation fails: nothing is kept between requests.
  auto revoked = store_->RevokeKey(Context::Background(), id);
  ASSERT_TRUE(revoked);
  EXPECT_EQ(*revoked, "rita");
  EXPECT_EQ(Status(sources, Bearer(key)), 401);
  // A second revocation is an error with its own text, not a silent success.
  auto again = store_->RevokeKey(Context::Background(), id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "API key " + std::to_string(id) + " is already revoked");

  // Moves the expiry one second into the past by the database's clock, so the test need not wait
  // for the 30 days to run out.
  ASSERT_TRUE(database_->Exec("UPDATE api_keys SET expires_at = CURRENT_TIMESTAMP() - INTERVAL 1 SECOND WHERE id = " +
                              std::to_string(expiringID)));
  EXPECT_EQ(Status(sources, Bearer(expiring)), 401);
  // A key whose user is removed goes with it.
  auto [orphan, orphanID] = AddKey("rita");
  EXPECT_EQ(Status(sources, Bearer(orphan)), 200);
  // Takes the remaining keys along, so the orphan key is afterwards counted as unknown and not as
  // revoked.
  ASSERT_TRUE(store_->RemoveUser(Context::Background(), "rita"));
  EXPECT_EQ(Status(sources, Bearer(orphan)), 401);
  EXPECT_EQ(Status(sources, Bearer("not-a-key")), 401);
  EXPECT_EQ(Status(sources, {{"Authorization", "Digest x"}}), 401);
  EXPECT_EQ(Status(sources, BasicAuth("rita", "r-pass")), 401);

  // The figures by request: the revoked key once, the expired key once, unknown keys twice (the
  // orphan and "not-a-key"), the Digest header as malformed, and rita's password after her removal
  // as an unknown user.
  EXPECT_EQ(Failures("revoked_key"), "1");
  EXPECT_EQ(Failures("expired_key"), "1");
  EXPECT_EQ(Failures("unknown_key"), "2");
  EXPECT_EQ(Failures("malformed"), "1");
  EXPECT_EQ(Failures("unknown_user"), "1");
  EXPECT_EQ(Failures("wrong_password"), "0");
}

// A GET of /api/sources with the header, from a given loopback address; the status and the time.
std::pair<int, std::chrono::milliseconds> TimedFrom(int port, const char* source, const std::string& authorization) {
  auto start = Clock::now();
  // A raw socket is used so that the caller can choose the source address, which is what the
  // delays are counted by.
  int fd = Connect(port, source);
  if (fd < 0) return {-1, {}};
  SendAll(fd, "GET /api/sources HTTP/1.1\r\nHost: x\r\nConnection: close\r\nAuthorization: " + authorization +
                  "\r\n\r\n");
  std::string answer = ReadAnswer(fd);
  ::close(fd);
  // In "HTTP/1.1 401 Unauthorized" the status begins at offset 9, after "HTTP/1.1 ", and is three
  // digits long. A shorter answer, such as a closed connection, gives -1 instead of an exception
  // from substr or stoi.
  int status = answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : -1;
  return {status, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)};
}

TEST_F(UsersTest, RepeatedFailuresFromOneAddressWaitLongerWhileAnotherSignsInAtOnce) {
  settings_.Set("password", kAdminHash);
  // Atomic because the test's thread writes it while the service's threads read it through Now.
  std::atomic<int64_t> skew{0};  // seconds added to the clock
  // Ten failures are free, then the waits are 400 ms and 800 ms, where the cap holds them. The
  // values are small to keep the test short, yet far enough apart to be told from ordinary delays.
  logins_.FreeFailures = 10;
  logins_.FirstDelay = std::chrono::milliseconds(400);
  logins_.MaxDelay = std::chrono::milliseconds(800);
  // The offset moves only the time by which failures are remembered; the waits themselves still
  // pass in real time.
  logins_.Now = [&skew] { return Clock::now() + std::chrono::seconds(skew.load()); };
  StartService();
  const std::string right = "Basic " + EncodeBase64("admin:" + kAdminPassword);
  const std::string wrong = "Basic " + EncodeBase64("admin:guess");

  for (int i = 0; i < 10; ++i) {
    auto [status, took] = TimedFrom(port_, "127.0.0.1", wrong);
    ASSERT_EQ(status, 401);
    // The limit lies below the first delay of 400 ms, so a wait that came one attempt too early
    // would show here.
    EXPECT_LT(took, std::chrono::milliseconds(300)) << "failure " << i + 1 << " costs no wait";
  }
  // The 11th attempt waits, and then succeeds: no lock-out of the user.
  auto waiting = std::async(std::launch::async, [&] { return TimedFrom(port_, "127.0.0.1", right); });
  // Meanwhile another address signs in at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Both addresses are loopback and the credentials are the same, so the source address is the
  // only difference. The pause before it gives the first request time to begin its wait.
  auto [otherStatus, otherTook] = TimedFrom(port_, "127.0.0.2", right);
  EXPECT_EQ(otherStatus, 200);
  EXPECT_LT(otherTook, std::chrono::milliseconds(300));
  auto [status, took] = waiting.get();
  EXPECT_EQ(status, 200);
  // The right password waits as well, because the delay follows from the failures already recorded
  // for the address and not from the outcome of this attempt.
  EXPECT_GE(took, std::chrono::milliseconds(400));

  // Each further failure doubles the wait, up to the cap.
  auto [failed, failedTook] = TimedFrom(port_, "127.0.0.1", wrong);
  // The success before did not clear the ten failures, so this attempt still waits at least 400
  // ms. It becomes the eleventh failure, which makes the next wait 800 ms.
  EXPECT_EQ(failed, 401);
  EXPECT_GE(failedTook, std::chrono::milliseconds(400));
  auto [doubled, doubledTook] = TimedFrom(port_, "127.0.0.1", wrong);
  EXPECT_EQ(doubled, 401);
  EXPECT_GE(doubledTook, std::chrono::milliseconds(800));
  auto [capped, cappedTook] = TimedFrom(port_, "127.0.0.1", right);
  EXPECT_EQ(capped, 200);
  EXPECT_GE(cappedTook, std::chrono::milliseconds(800));
  // Twelve failures would double the wait to 1600 ms without the cap. The upper limit of 1500 ms
  // tells the capped 800 ms from that.
  EXPECT_LT(cappedTook, std::chrono::milliseconds(1500));

  // A minute later the failures are forgotten.
  skew = 61;
  auto [later, laterTook] = TimedFrom(port_, "127.0.0.1", right);
  EXPECT_EQ(later, 200);
  EXPECT_LT(laterTook, std::chrono::milliseconds(300));
  // Ten free failures and the two that waited. The successful attempts in between add nothing.
  EXPECT_EQ(Failures("wrong_password"), "12");
  auto client = Client();
  auto metrics = client.Get("/metrics", BasicAuth("admin", kAdminPassword));
  ASSERT_TRUE(metrics);
  // Four attempts waited: the eleventh one, the two failures after it and the capped success. The
  // newline in the text sought keeps 4 from matching a figure such as 40.
  EXPECT_NE(metrics->body.find("lorvex_login_delays_total 4\n"), std::string::npos) << metrics->body;
}

// Sends three queries and one flush under different identities, then checks the rows in the
// database first and the routes that read them afterwards.
TEST_F(UsersTest, HistoryAndAuditNameTheCaller) {
  settings_.Set("password", kAdminHash);
  AddUser("rita", "r-pass", Role::Reader);
  AddUser("bob", "b-pass", Role::Reader);
  auto [bobKey, bobKeyID] = AddKey("bob");
  StartService();
  auto client = Client();
  const std::string query = R"({"q":"MATCH (a) RETURN a"})";
  ASSERT_EQ(client.Post("/api/query", BasicAuth("rita", "r-pass"), query, "application/json")->status, 200);
  ASSERT_EQ(client.Post("/api/query", Bearer(bobKey), R"({"q":"MATCH (b) RETURN b"})", "application/json")->status,
            200);
  // A query that is refused with 400 is still recorded, as a FAILURE, and counts as rita's second
  // row below.
  ASSERT_EQ(client.Post("/api/query", BasicAuth("rita", "r-pass"), R"({"q":"NOT CYPHER"})", "application/json")->status,
            400);
  ASSERT_EQ(client.Post("/api/admin/flush", BasicAuth("admin", kAdminPassword))->status, 200);

  // IFNULL turns a missing key id into the text NULL, so a sign-in by password can be compared.
  // Only bob's row carries an id, as he alone used a key.
  EXPECT_EQ(database_->Rows("SELECT query_cypher, status, IFNULL(user_name, 'NULL'), IFNULL(api_key_id, 'NULL'), "
                            "client_address FROM query_history ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"MATCH (a) RETURN a", "SUCCESS", "rita", "NULL", "127.0.0.1"},
                                                   {"MATCH (b) RETURN b", "SUCCESS", "bob", std::to_string(bobKeyID),
                                                    "127.0.0.1"},
                                                   {"NOT CYPHER", "FAILURE", "rita", "NULL", "127.0.0.1"}}));
  // The flush is the only row: queries go to the history, and users and keys added directly
  // through the store leave no audit entry.
  EXPECT_EQ(database_->Rows("SELECT actor, IFNULL(api_key_id, 'NULL'), action, target, client_address FROM audit_log"),
            (std::vector<std::vector<std::string>>{{"admin", "NULL", "flush", "the graph", "127.0.0.1"}}));

  // An admin reads everyone's queries, or one user's.
  auto all = client.Get("/api/history", BasicAuth("admin", kAdminPassword));
  ASSERT_TRUE(all);
  auto rows = nlohmann::json::parse(all->body);
  // The route lists the newest first, the reverse of the ORDER BY id above: index 0 is the failed
  // query, 1 is bob's and 2 is rita's first.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["query"], "NOT CYPHER");
  EXPECT_EQ(rows[0]["status"], "FAILURE");
  EXPECT_EQ(rows[1]["user"], "bob");
  EXPECT_EQ(rows[1]["key_id"], bobKeyID);
  EXPECT_EQ(rows[2]["address"], "127.0.0.1");
  auto bobs = client.Get("/api/history?user=bob", BasicAuth("admin", kAdminPassword));
  ASSERT_TRUE(bobs);
  ASSERT_EQ(nlohmann::json::parse(bobs->body).size(), 1u);
  auto limited = client.Get("/api/history?limit=1", BasicAuth("admin", kAdminPassword));
  EXPECT_EQ(nlohmann::json::parse(limited->body).size(), 1u);
  // A limit of zero is refused as a bad request, not taken as "no rows" or "no limit".
  EXPECT_EQ(client.Get("/api/history?limit=0", BasicAuth("admin", kAdminPassword))->status, 400);
  // The others read only their own.
  auto own = client.Get("/api/history", BasicAuth("rita", "r-pass"));
  ASSERT_TRUE(own);
  auto ritas = nlohmann::json::parse(own->body);
  // Two of the three rows, without any filter in the request: the restriction comes from the
  // caller's role.
  ASSERT_EQ(ritas.size(), 2u);
  for (const auto& row : ritas) EXPECT_EQ(row["user"], "rita");
  // Asking for another user's queries is refused outright. An empty list would look as if bob had
  // sent none.
  auto others = client.Get("/api/history?user=bob", BasicAuth("rita", "r-pass"));
  EXPECT_EQ(others->status, 403);
  EXPECT_EQ(others->body, "Only an admin may read the queries of another user");

  auto audit = client.Get("/api/audit", BasicAuth("admin", kAdminPassword));
  ASSERT_TRUE(audit);
  auto entries = nlohmann::json::parse(audit->body);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["actor"], "admin");
  EXPECT_EQ(entries[0]["action"], "flush");
  EXPECT_EQ(entries[0]["address"], "127.0.0.1");
  // A filter that matches nothing gives an empty list, not an error: rita appears in no audit
  // entry here.
  EXPECT_EQ(nlohmann::json::parse(client.Get("/api/audit?user=rita", BasicAuth("admin", kAdminPassword))->body).size(),
            0u);
}

TEST_F(UsersTest, NoPasswordHashOrKeyInAnyAnswer) {
  settings_.Set("password", kAdminHash);
  AddUser("rita", "r-secret-pass", Role::Reader);
  auto [key, id] = AddKey("rita");
  StartService();
  // The order matters, since the lines below take the stored hash by index 4 and the digest by
  // index 5. One user and one key exist, so a single value of each covers the tables.
  std::vector<std::string> secrets = {"r-secret-pass", key, kAdminHash, kAdminPassword,
                                      database_->Scalar("SELECT password_hash FROM users"),
                                      database_->Scalar("SELECT digest FROM api_keys")};
  // The hash and the digest without their prefixes, as some encodings would show them.
  secrets.push_back(secrets[4].substr(secrets[4].rfind('$') + 1));
  // Drops the first seven characters, the prefix of the stored form, so the digest is also found
  // where it appears alone.
  secrets.push_back(secrets[5].substr(7));
  // The flush is skipped below, so this row is what gives /api/audit an entry with a key id to
  // show.
  ASSERT_TRUE(store_->RecordAudit(Context::Background(), {"rita", id, "127.0.0.1"}, "flush", "the graph"));

  // Failed sign-ins are included because an error text might repeat what was sent. The last key
  // still contains the real one in full, so an echo of it would be found.
  std::vector<httplib::Headers> identities = {
      {},
      BasicAuth("admin", kAdminPassword),
      BasicAuth("rita", "r-secret-pass"),
      BasicAuth("rita", "r-secret-pasx"),
      Bearer(key),
      Bearer(key + "x"),
  };
  ::testing::internal::CaptureStdout();
  std::string answers;
  for (const auto& call : kCalls) {
    if (call.path == "/api/admin/flush") continue;
    for (const auto& headers : identities) {
      auto client = Client();
      auto answer = Send(client, call, headers);
      ASSERT_TRUE(answer);
      answers += answer->body;
      // Headers are searched as well as bodies, since a secret could also come back in one of
      // them.
      for (const auto& [name, value] : answer->headers) answers += name + ": " + value + "\n";
    }
  }
  // The service runs in this process, so whatever it printed to standard output during the
  // requests is captured here and searched too.
  std::string printed = ::testing::internal::GetCapturedStdout();
  // Guards against an empty success: if the lists had come back without rita, finding no secret
  // would prove nothing.
  ASSERT_NE(answers.find("\"name\":\"rita\""), std::string::npos) << "the users were listed";
  for (const auto& secret : secrets) {
    // An empty string is found at position 0 of any text, so a lookup that returned nothing would
    // otherwise be reported as a leak.
    ASSERT_FALSE(secret.empty());
    EXPECT_EQ(answers.find(secret), std::string::npos) << secret;
    EXPECT_EQ(printed.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
}  // namespace lorvex::server::testing
