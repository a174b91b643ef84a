// Basic authentication of the user routes and the importers' token, over real sockets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process.h"
#include "requests.h"
#include "service_fixture.h"

namespace lorvex::server::testing {
namespace {

using lorvex::testing::RunProcess;

// Runs a command-line tool and returns the bare hash it prints. htpasswd puts "admin:" in front,
// and those six characters are cut; openssl prints the hash alone. The tools must be installed
// where the tests run. A failing command is recorded as a test failure, but the test carries on
// with whatever was printed.
std::string Hash(const std::vector<std::string>& command) {
  auto result = RunProcess(command);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::string out = result.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  if (out.starts_with("admin:")) out = out.substr(6);
  return out;
}

struct Route {
  std::string method;
  std::string path;
  std::string body;
};

// The five user routes, each with a request it answers with success once authenticated.
const std::vector<Route> kUserRoutes = {
    {"GET", "/api/sources", ""},
    {"GET", "/api/schema", ""},
    {"GET", "/api/database", ""},
    {"POST", "/api/admin/flush", ""},
    {"POST", "/api/query", R"({"q":"MATCH (a) RETURN a"})"},
};

// Any method other than GET is sent as a POST with a JSON body. The result is empty when no reply
// arrived, so callers check it before reading a status.
httplib::Result Send(httplib::Client& client, const Route& route, const httplib::Headers& headers) {
  if (route.method == "GET") return client.Get(route.path.c_str(), headers);
  return client.Post(route.path.c_str(), headers, route.body, "application/json");
}

// Expects the full refusal, including the header that makes a browser ask for a login. The ASSERT
// leaves only this helper, so the calling test goes on to its next request.
void ExpectChallenge(const httplib::Result& result, const std::string& what) {
  ASSERT_TRUE(result) << what;
  EXPECT_EQ(result->status, 401) << what;
  EXPECT_EQ(result->body, "401 Unauthorized\n") << what;
  EXPECT_EQ(result->get_header_value("Content-Type"), "text/plain") << what;
  EXPECT_EQ(result->get_header_value("WWW-Authenticate"), "Basic realm=\"Lorvex\"") << what;
}

// The settings, stores, queue and service start-up come from ServiceTest, shared with the tests
// below through its members.
class AuthTest : public ServiceTest {};

TEST_F(AuthTest, EveryHashFormGuardsTheUserRoutes) {
  // The colon, the blank and the non-ASCII letter are deliberate: credentials must be split at the
  // first colon only, and the password compared as UTF-8 bytes.
  const std::string password = "s3cret:pass wörd";
  // Hashed once for three forms. The first four characters are the "$2y$" prefix, and substr(4)
  // drops them so the same hash can be offered as 2a and 2b.
  std::string bcrypt = Hash({"htpasswd", "-nbB", "admin", password});
  struct Form {
    std::string name;
    std::string stored;
  };
  const std::vector<Form> forms = {
      {"{SHA}", Hash({"htpasswd", "-nbs", "admin", password})},
      {"apr1", Hash({"htpasswd", "-nbm", "admin", password})},
      {"2y", bcrypt},
      {"2a", "$2a$" + bcrypt.substr(4)},
      {"2b", "$2b$" + bcrypt.substr(4)},
      {"md5 1", Hash({"openssl", "passwd", "-1", password})},
      {"sha-256 5", Hash({"openssl", "passwd", "-5", password})},
      {"sha-512 6", Hash({"openssl", "passwd", "-6", password})},
      // What `mkpasswd` writes by default on Debian, made once with libxcrypt's crypt().
      {"yescrypt y", "$y$j9T$F5Jx5fExrKuPp53xLKQ..1$/m8jNaoJIy/JxWgyZesvl.WHgU1Rc1S/35t6EWOOpJ/"},
      {"gost-yescrypt gy", "$gy$j9T$F5Jx5fExrKuPp53xLKQ..1$9xqtkWf3Ctx5Fa4r9UopA26WRUTRQw2hoH1GgvgsAG5"},
  };
  // A password has to be set before the start, because that is when the service decides whether
  // the user routes are guarded. The loop then only swaps one hash for another.
  settings_.Set("password", forms.front().stored);
  AddImporter("crm", "crm-token");
  StartService();
  auto client = Client();

  for (const auto& form : forms) {
    SCOPED_TRACE(form.name + " " + form.stored);
    // The secret is read at every login, so the stored form can change while the server runs.
    settings_.Set("password", form.stored);
    for (const auto& route : kUserRoutes) {
      std::string what = route.method + " " + route.path;
      ExpectChallenge(Send(client, route, {}), what + " without credentials");
      // Three refusals come before the success: no credentials, a password one character too long,
      // and the right password under another name. They must look identical, so a reply does not
      // tell which part was wrong.
      ExpectChallenge(Send(client, route, BasicAuth("admin", password + "x")),
                      what + " with a wrong password");
      ExpectChallenge(Send(client, route, BasicAuth("root", password)), what + " as another user");
      auto good = Send(client, route, BasicAuth("admin", password));
      ASSERT_TRUE(good) << what;
      EXPECT_EQ(good->status, 200) << what << ": " << good->body;
    }
    // The importers' routes need a token, never credentials.
    auto read = client.Get("/api/graph/read?token=crm-token");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->status, 200) << read->body;
  }
}

TEST_F(AuthTest, MalformedAuthorizationHeadersFail) {
  const std::string password = "pass";
  settings_.Set("password", Hash({"htpasswd", "-nbs", "admin", password}));
  StartService();
  auto client = Client();
  std::string good = EncodeBase64("admin:" + password);
  // "admin:pass" is 10 bytes and encodes to 16 characters ending in "==". Cutting off the last one
  // leaves incomplete padding, which must be refused rather than repaired.
  const std::vector<std::string> headers = {
      "basic " + good,  // the scheme's case matters
      "BASIC " + good,
      "Basic  " + good,  // a second blank is part of the Base64
      "Basic" + good,
      "Basic " + good.substr(0, good.size() - 1),   // fill missing
      "Basic " + EncodeBase64("admin" + password),  // no colon
      "Basic " + EncodeBase64(":" + password),
      "Bearer " + good,
      "Basic",
      "",
  };
  for (const auto& header : headers) {
    ExpectChallenge(client.Get("/api/sources", {{"Authorization", header}}), "'" + header + "'");
  }
  // The same credentials in the proper form succeed, which shows that the headers above failed for
  // their shape.
  auto ok = client.Get("/api/sources", {{"Authorization", "Basic " + good}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  // A password may hold further colons.
  settings_.Set("password", Hash({"htpasswd", "-nbs", "admin", "a:b:c"}));
  auto colons = client.Get("/api/sources", BasicAuth("admin", "a:b:c"));
  ASSERT_TRUE(colons);
  EXPECT_EQ(colons->status, 200);
}

TEST_F(AuthTest, UncheckablePasswordStopsTheStart) {
  // Each would never match: the service refuses to start instead, without repeating the value.
  for (std::string stored : {"secret", "plaintextpass", "$9$unknown$method", "{SHA}c2hvcnQ=",
                             "$apr1$abcdefgh$short", "$6$saltsalt$cut", "$2b$05$tooshort"}) {
    SCOPED_TRACE(stored);
    settings_.Set("password", stored);
    // The server is built directly because the test needs the error from Listen. Port 0 asks the
    // system for a free port.
    Server server("127.0.0.1:0", settings_, *store_, *store_, *store_, *store_, queue_,
                  ServerOptions{webRoot_.string()});
    ::testing::internal::CaptureStdout();
    // Output is captured so that anything printed while starting stays out of the test log.
    auto listening = server.Listen();
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(listening);
    EXPECT_TRUE(listening.error().Message().starts_with(
        "The `password` setting is not a password hash that can be checked ("))
        << listening.error().Message();
    EXPECT_EQ(listening.error().Message().find(stored), std::string::npos) << listening.error().Message();
    // The port remains 0, so the refusal came before a socket was bound.
    EXPECT_EQ(server.Port(), 0);
  }
}

TEST_F(AuthTest, WithoutPasswordEverythingIsOpenAndStaysOpen) {
  std::string printed;
  // The second argument receives what the service printed while starting, which is where the
  // warning appears.
  StartService(true, &printed);
  EXPECT_NE(printed.find("[WARNING] No `password` is set: the administration routes are open to anyone\n"),
            std::string::npos)
      << printed;
  auto client = Client();
  for (const auto& route : kUserRoutes) {
    auto result = Send(client, route, {});
    ASSERT_TRUE(result) << route.path;
    EXPECT_EQ(result->status, 200) << route.path << ": " << result->body;
  }
  // Decided at start: a password configured later does not close the routes.
  settings_.Set("password", Hash({"htpasswd", "-nbs", "admin", "late"}));
  // No credentials are sent, so a 200 shows that the new password is not consulted. Guarding the
  // routes takes a restart.
  auto later = client.Get("/api/sources");
  ASSERT_TRUE(later);
  EXPECT_EQ(later->status, 200);
}

TEST_F(AuthTest, PasswordSetAtStartPrintsNoWarning) {
  settings_.Set("password", Hash({"htpasswd", "-nbs", "admin", "x"}));
  std::string printed;
  StartService(true, &printed);
  EXPECT_EQ(printed.find("password"), std::string::npos) << printed;
}

TEST_F(AuthTest, ImporterTokens) {
  AddImporter("crm", "crm-token");
  AddImporter("ldap", "ldap-token");
  StartService();
  auto client = Client();
  struct Case {
    std::string target;
    int status;
    std::string body;
  };
  // The parameter must occur exactly once: absent, misspelt or repeated gives 400, even if both
  // copies are the same valid token. A single token that matches no importer gives 401, and that
  // includes an empty one, a cut one and one in another case. The value is percent-decoded first,
  // so ldap%2Dtoken matches ldap-token.
  const std::vector<Case> cases = {
      {"/api/graph/read", 400, "Unable to detect token query parameter"},
      {"/api/graph/read?token=crm-token&token=crm-token", 400, "Unable to detect token query parameter"},
      {"/api/graph/read?tok=crm-token", 400, "Unable to detect token query parameter"},
      {"/api/graph/read?token=nope", 401, "Unauthorized"},
      {"/api/graph/read?token=", 401, "Unauthorized"},
      {"/api/graph/read?token=crm-toke", 401, "Unauthorized"},
      {"/api/graph/read?token=CRM-TOKEN", 401, "Unauthorized"},
      {"/api/graph/read?token=crm-token", 200, R"({"assets":[],"relations":[]})"},
      {"/api/graph/read?x=1&token=ldap%2Dtoken", 200, R"({"assets":[],"relations":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    ExpectReply(client.Get(c.target.c_str()), c.status, c.body, "text/plain; charset=utf-8");
    // Only refusals are repeated on the update route. There "read" in the path becomes "update",
    // and the same status and text are expected.
    if (c.status == 200) continue;
    std::string target = c.target;
    target.replace(target.find("read"), 4, "update");
    ExpectReply(client.Post(target.c_str(), "{}", "application/json"), c.status, c.body);
  }
  // The token travels in the query string only; a form body does not count.
  auto form = client.Post("/api/graph/update", "token=crm-token", "application/x-www-form-urlencoded");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 400);
  EXPECT_EQ(form->body, "Unable to detect token query parameter");
  // Importers are read at every check.
  AddImporter("late", "late-token");
  auto late = client.Get("/api/graph/read?token=late-token");
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 200);
}

// A registry that cannot be read must not look like a wrong token, or an importer would blame its
// own credentials for a database fault.
TEST_F(AuthTest, RegistryFailureIsAnInternalError) {
  StartService();
  // The table is dropped after the start so that the failure occurs during the token check. 1146
  // is MySQL's error for a missing table; only the start of the message is compared, since the
  // rest comes from the database.
  ASSERT_TRUE(database_->Exec("DROP TABLE importers"));
  auto client = Client();
  auto read = client.Get("/api/graph/read?token=x");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 500);
  EXPECT_TRUE(read->body.starts_with("Unable to read sources from database: Error 1146: ")) << read->body;
}

}  // namespace
}  // namespace lorvex::server::testing
