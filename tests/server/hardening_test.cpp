// The service as a hostile or unlucky client meets it: malformed bodies, bodies without
// credentials or over the limit, stalled connections, an unreachable database, huge queries.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "common/json_writer.h"
#include "requests.h"
#include "service_fixture.h"

namespace lorvex::server::testing {
namespace {

// The peak resident memory of this process, in KiB.
long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

// Sends the head of a request announcing a body of `length` bytes, then the body for as long as
// the service takes it without answering. Returns the answer and how much of the body went out.
std::pair<std::string, size_t> SendHugeBody(int port, const std::string& head, size_t length) {
  int fd = Connect(port);
  if (fd < 0) return {};
  std::string request = head + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
  SendAll(fd, request);
  const std::string chunk(1 << 20, 'a');
  size_t sent = 0;
  while (sent < length) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 0) > 0) break;  // answered: the rest of the body is not wanted
    if (!SendAll(fd, std::string_view(chunk).substr(0, std::min(chunk.size(), length - sent)))) break;
    sent += std::min(chunk.size(), length - sent);
  }
  std::string answer = ReadAnswer(fd);
  ::close(fd);
  return {answer, sent};
}

class HardeningTest : public ServiceTest {};

TEST_F(HardeningTest, MalformedRequestsAreTheClientsFaultAndSaySo) {
  AddImporter("crm", "crm-token");
  StartService(false);
  const std::string update = "/api/graph/update?token=crm-token";
  struct Case {
    std::string request;
    int status;
    std::string body;  // the whole answer's body; starting with "^" only its beginning
  };
  const std::vector<Case> cases = {
      {Post("/api/query", R"({"q": "M)"), 400, "A string is opened, but never closed."},
      {Post("/api/query", ""), 400, "Empty: no JSON found"},
      {Post("/api/query", R"({"q": 5})"), 400,
       "The JSON element does not have the requested type. (member \"q\": expected string, found number)"},
      {Post("/api/query", R"({"q": "MATCH (a RETURN a"})"), 400,
       "Parsing errors detected: line 1:9 - no viable alternative at input 'MATCH (a RETURN'"},
      {Post("/api/query", R"({"q": "MATCH (a)-[a]->(b) RETURN a"})"), 400,
       "Variable 'a' is assigned to a different type"},
      {Post("/api/query", R"({"q": ""})"), 400, "Empty query parameter"},
      {Post(update, R"({"updates": {"asset_upserts": [{"type": 1, "key": "k"}]}, "schema": {}})"), 400,
       "^The JSON element does not have the requested type."},
      {Post(update, "{\"updates\": {}, \"schema\": {\"vertices\": \"x\"}}"), 400,
       "^The JSON element does not have the requested type."},
      {Post(update, "not json"), 400, "^"},
      {Post(update, R"({"schema": {}})"), 400, R"(Invalid graph update body: "updates" is missing or null)"},
      {Post("/api/graph/update?token=crm-token&token=crm-token", "{}"), 400,
       "Unable to detect token query parameter"},
      {Post("/api/graph/update", "{}"), 400, "Unable to detect token query parameter"},
      {Post("/api/graph/update?token=nope", "{}"), 401, "Unauthorized"},
      {"POST /api/query HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: -5\r\n\r\n{}", 400,
       "Invalid Content-Length header: -5"},
      {Post("/api/query", "--b\r\n\r\n{}\r\n--b--\r\n", "Content-Type: multipart/form-data; boundary=b\r\n"), 400,
       "Multipart bodies are not accepted: send the JSON document itself"},
      {"GET /api/sources HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 3\r\n\r\nabc", 200,
       "[\"crm\"]\n"},
      {"BREW /pot HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 400, "Bad Request"},
      {"GET /nothing-here HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 404, "404 page not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    ::testing::internal::CaptureStdout();
    std::string answer = Exchange(port_, c.request);
    std::string printed = ::testing::internal::GetCapturedStdout();
    ExpectAnswer(answer, c.status, c.body);
    std::string body = BodyOf(answer);
    // Every refusal says what was wrong; the API's own ones are printed as well.
    if (c.status >= 400) {
      EXPECT_FALSE(body.empty());
    }
    if (c.status >= 400 && c.status != 401 && c.request.find("/api/") != std::string::npos) {
      EXPECT_EQ(printed, body + "\n");
    }
  }
}

TEST_F(HardeningTest, UnreachableDatabaseAnswers503) {
  // A port that nothing listens on.
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  auto dead = store::NewMariaDB("nobody", "", "127.0.0.1:" + std::to_string(ntohs(address.sin_port)), "none", false);
  ASSERT_TRUE(dead);
  Server server("127.0.0.1:0", settings_, **dead, **dead, **dead, **dead, queue_, ServerOptions{webRoot_.string()});
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(server.Listen());
  ::testing::internal::GetCapturedStdout();
  auto serving = std::async(std::launch::async, [&] { return server.Serve(); });
  for (std::string request : {std::string("GET /api/database HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"),
                              Post("/api/graph/update?token=t", "{}"),
                              Post("/api/query", R"({"q": "MATCH (a) RETURN a"})")}) {
    SCOPED_TRACE(request);
    ::testing::internal::CaptureStdout();
    std::string answer = Exchange(server.Port(), request);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 503 ")) << answer;
    EXPECT_NE(BodyOf(answer).find("Error 2002: "), std::string::npos) << answer;
  }
  server.Stop();
  (void)serving.get();
}

TEST_F(HardeningTest, BodiesAreReadOnlyAfterAuthenticationAndWithinTheLimit) {
  settings_.Set("password", "{SHA}cRQ3iPZN/cUFUyAxdC91S5hcXvA=");  // "pa:ss wörd"
  settings_.Set("server_max_query_bytes", "1000");
  settings_.Set("server_max_update_bytes", "2000");
  AddImporter("crm", "crm-token");
  StartService(false);
  const std::string credentials = "Authorization: Basic " + EncodeBase64("admin:pa:ss wörd") + "\r\n";

  // A gibibyte that nobody is allowed to send: refused from the headers, the body never stored.
  long before = PeakResidentKiB();
  ASSERT_GT(before, 0);
  const size_t gibibyte = size_t{1} << 30;
  struct Huge {
    std::string head;
    std::string status;
  };
  const std::vector<Huge> huge = {
      {"POST /api/query HTTP/1.1\r\nHost: x\r\n", "HTTP/1.1 401 "},
      {"POST /api/graph/update?token=wrong HTTP/1.1\r\nHost: x\r\n", "HTTP/1.1 401 "},
      {"POST /api/query HTTP/1.1\r\nHost: x\r\n" + credentials, "HTTP/1.1 413 "},
      {"POST /api/graph/update?token=crm-token HTTP/1.1\r\nHost: x\r\n", "HTTP/1.1 413 "},
  };
  for (const auto& h : huge) {
    SCOPED_TRACE(h.head);
    auto [answer, sent] = SendHugeBody(port_, h.head, gibibyte);
    EXPECT_TRUE(answer.starts_with(h.status)) << answer;
    EXPECT_FALSE(BodyOf(answer).empty());
    EXPECT_LT(sent, gibibyte);
  }
  long after = PeakResidentKiB();
  EXPECT_LT(after - before, 16 * 1024) << "peak resident memory grew from " << before << " to " << after << " KiB";

  // A client that waits for "100 Continue" is refused without it, its body never sent.
  struct Waiting {
    std::string headers;
    std::string status;
  };
  for (const auto& w : std::vector<Waiting>{{"", "HTTP/1.1 401 "}, {credentials, "HTTP/1.1 413 "}}) {
    std::string answer = Exchange(port_, "POST /api/query HTTP/1.1\r\nHost: x\r\n" + w.headers +
                                             "Expect: 100-continue\r\nContent-Length: 1073741824\r\n\r\n");
    EXPECT_TRUE(answer.starts_with(w.status)) << answer;
    EXPECT_EQ(answer.find("100 Continue"), std::string::npos) << answer;
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
  }

  // Within the limit the body is read; one byte more, with a length or in chunks, is refused.
  auto query = [&](const std::string& body) { return Exchange(port_, Post("/api/query", body, credentials)); };
  std::string fits = R"({"q":"MATCH (a) RETURN a"})";
  fits += std::string(1000 - fits.size(), ' ');
  EXPECT_TRUE(query(fits).starts_with("HTTP/1.1 200 ")) << query(fits);
  std::string over = query(fits + " ");
  EXPECT_TRUE(over.starts_with("HTTP/1.1 413 ")) << over;
  EXPECT_EQ(BodyOf(over), "The request body is larger than the limit of 1000 bytes");
  std::string chunked = "POST /api/query HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + credentials +
                        "Transfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < 3; ++i) chunked += "190\r\n" + std::string(400, ' ') + "\r\n";
  chunked += "0\r\n\r\n";
  std::string overChunked = Exchange(port_, chunked);
  EXPECT_TRUE(overChunked.starts_with("HTTP/1.1 413 ")) << overChunked;
  EXPECT_EQ(BodyOf(overChunked), "The request body is larger than the limit of 1000 bytes");
}

TEST_F(HardeningTest, StalledConnectionsOfOneAddressDoNotShutOthersOut) {
  // Every connection needs a descriptor, in this process on both ends.
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_max < 5000) GTEST_SKIP() << "needs 5,000 open files, the limit is " << files.rlim_max;
  files.rlim_cur = files.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
  StartService(false);

  // More stalled connections than the service has slots, each with half a request line.
  std::vector<int> stalled;
  for (int i = 0; i < 2100; ++i) {
    int fd = Connect(port_, "127.0.0.1");
    ASSERT_GE(fd, 0) << "connection " << i;
    SendAll(fd, "GET /api/data");
    stalled.push_back(fd);
  }
  // Another address is served long before any stalled request times out (10 s).
  int other = Connect(port_, "127.0.0.2", 5);
  ASSERT_GE(other, 0);
  SendAll(other, "GET /api/database HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::string answer = ReadAnswer(other);
  ::close(other);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 ")) << answer;
  EXPECT_EQ(BodyOf(answer), "{\"assets_count\":0,\"relations_count\":0,\"asset_types\":{},\"relation_types\":{}}\n");

  // Beyond its 256 connections the address was turned away at once, with a reason.
  size_t refused = 0;
  for (int fd : stalled) {
    char buffer[512];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0 && std::string_view(buffer, static_cast<size_t>(n)).starts_with("HTTP/1.1 503 ")) ++refused;
  }
  EXPECT_GE(refused, 2100u - 256u - 50u);
  EXPECT_LE(refused, 2100u - 256u);
  for (int fd : stalled) ::close(fd);
}

TEST_F(HardeningTest, SlowHeadersAndStalledBodiesAreCutOff) {
  StopServer();
  ServerOptions options(webRoot_.string());
  options.HeaderTimeout = std::chrono::milliseconds(500);
  options.StallTimeout = std::chrono::milliseconds(500);
  server_ = std::make_unique<Server>("127.0.0.1:0", settings_, *store_, *store_, *store_, *store_, queue_, options);
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(server_->Listen());
  ::testing::internal::GetCapturedStdout();
  port_ = server_->Port();
  serving_ = std::async(std::launch::async, [this] { return server_->Serve(); });

  // Headers that come a byte at a time still have to be complete within the limit.
  int slow = Connect(port_);
  ASSERT_GE(slow, 0);
  bool cut = false;
  for (char c : std::string("GET /api/database HTTP/1.1\r\nHost: x\r\nX-Padding: ") + std::string(200, 'p')) {
    if (!SendAll(slow, std::string(1, c))) {
      cut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pollfd entry{slow, POLLIN, 0};
    if (::poll(&entry, 1, 0) > 0) {
      cut = true;
      break;
    }
  }
  EXPECT_TRUE(cut);
  std::string timedOut = ReadAnswer(slow);
  ::close(slow);
  EXPECT_TRUE(timedOut.starts_with("HTTP/1.1 408 ")) << timedOut;
  EXPECT_EQ(BodyOf(timedOut), "The request headers did not arrive within 500 ms\n");

  // A body that stops moving ends the request.
  int stalling = Connect(port_);
  ASSERT_GE(stalling, 0);
  SendAll(stalling, "POST /api/query HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"q\":");
  std::string stalledAnswer = ReadAnswer(stalling);
  ::close(stalling);
  EXPECT_TRUE(stalledAnswer.starts_with("HTTP/1.1 400 ")) << stalledAnswer;
  EXPECT_EQ(BodyOf(stalledAnswer), "Unable to read the request body: it stopped or was cut short");

  // Headers beyond their size limit are refused without waiting for the rest.
  std::string bloated = Exchange(port_, "GET / HTTP/1.1\r\nX-Big: " + std::string(70000, 'b') + "\r\n\r\n");
  EXPECT_TRUE(bloated.starts_with("HTTP/1.1 431 ")) << bloated.substr(0, 200);
  EXPECT_EQ(BodyOf(bloated), "The request line and headers are longer than 65536 bytes\n");
}

TEST_F(HardeningTest, QueriesLongerThanTheHistoryColumnAreRefusedAndRecorded) {
  StartService(false);
  auto client = Client();
  // 'é' is two bytes: the recorded text is cut before a whole character, never inside one.
  for (std::string filler : {std::string("a"), std::string("\xC3\xA9")}) {
    std::string prefix = "MATCH (a) WHERE a.value = 'x";
    std::string text = prefix;
    while (text.size() < 70000) text += filler;
    text += "' RETURN a";
    JsonWriter body;
    body.BeginObject().Field("q", text).EndObject();
    ::testing::internal::CaptureStdout();
    auto result = client.Post("/api/query", body.Take(), "application/json");
    std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 400);
    std::string message = "The query is " + std::to_string(text.size()) +
                          " bytes long; the longest accepted is 65535 bytes";
    EXPECT_EQ(result->body, message);
    EXPECT_EQ(printed, message + "\n");
    auto rows = database_->Rows(
        "SELECT status, LENGTH(query_cypher), error, query_sql FROM query_history ORDER BY id DESC LIMIT 1");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "FAILURE");
    // 28 bytes before the two-byte characters: 65535 would end inside one.
    size_t expectedLength = filler.size() == 1 ? 65535 : 65534;
    EXPECT_EQ(rows[0][1], std::to_string(expectedLength));
    EXPECT_EQ(rows[0][2], message);
    EXPECT_EQ(rows[0][3], "");
    EXPECT_EQ(database_->Scalar("SELECT query_cypher FROM query_history ORDER BY id DESC LIMIT 1"),
              text.substr(0, expectedLength));
  }
  // At the limit the query runs and its whole text is recorded.
  std::string text = "MATCH (a) WHERE a.value = '";
  text += std::string(65535 - text.size() - 10, 'b') + "' RETURN a";
  ASSERT_EQ(text.size(), 65535u);
  JsonWriter body;
  body.BeginObject().Field("q", text).EndObject();
  ::testing::internal::CaptureStdout();
  auto result = client.Post("/api/query", body.Take(), "application/json");
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200) << result->body;
  EXPECT_EQ(database_->Scalar("SELECT CONCAT(status, ' ', LENGTH(query_cypher)) FROM query_history ORDER BY id DESC "
                              "LIMIT 1"),
            "SUCCESS 65535");
}

TEST_F(HardeningTest, HugeValuesAreShortenedInPrintedLines) {
  AddImporter("crm", "crm-token");
  StartService();
  auto client = Client();
  // A 10 MB key: too long for the table, and named in the updater's error line.
  std::string key(10 * 1000 * 1000, 'k');
  std::string body = R"({"updates":{"asset_upserts":[{"type":"device","key":")" + key +
                     R"("}]},"schema":{"vertices":["device"],"edges":[]}})";
  ::testing::internal::CaptureStdout();
  auto result = client.Post("/api/graph/update?token=crm-token", body, "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200) << result->body;
  // The updater prints its error once the bulk is done; a second bulk behind it shows that.
  auto second = client.Post("/api/graph/update?token=crm-token",
                            R"({"updates":{"asset_upserts":[]},"schema":{"vertices":["device"],"edges":[]}})",
                            "application/json");
  ASSERT_TRUE(second);
  bool done = Eventually([&] { return database_->Scalar("SELECT COUNT(*) FROM assets WHERE type = 'source'") == "1"; });
  std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(done);
  EXPECT_LT(printed.size(), 20000u);
  // The value as printed is the key with the "}:" that follows it.
  EXPECT_NE(printed.find("{device kkkk"), std::string::npos) << printed.substr(0, 4000);
  EXPECT_NE(printed.find("kkkk... (10000002 characters) Error 1406: Data too long for column 'value' at row 1\n"),
            std::string::npos)
      << printed.substr(0, 4000);
}

}  // namespace
}  // namespace lorvex::server::testing
