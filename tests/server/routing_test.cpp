// The route table's edges: canonical paths, the static front end, TLS and the listen address.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "process.h"
#include "requests.h"
#include "service_fixture.h"

namespace lorvex::server::testing {
namespace {

namespace fs = std::filesystem;
using lorvex::testing::RunProcess;

// Checks how the service chooses between API handlers, files under webRoot_ and redirects, and how
// it starts to listen. A test first puts its files, importers and settings in place, then calls
// StartService and compares the answers with a table of cases. Requests that a client library
// would alter go through Exchange as raw text, the others through an httplib client. Tests of
// listening build a Server of their own on the fixture's shared store, settings and queue, so that
// they can look at the result of Listen() itself. The TLS tests add certificates generated on the
// spot in the scratch directory.
void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

class RoutingTest : public ServiceTest {};

TEST_F(RoutingTest, NonCanonicalPathsAreRedirected) {
  StartService();
  auto client = Client();
  struct Case {
    std::string target;
    std::string location;
  };
  // Repeated slashes collapse, "." and ".." are resolved, and ".." above the root is dropped.
  // "%2e%2e" is treated as "..", so "/%2e%2e/secret" becomes "/secret". The query string is
  // carried over unchanged, and a trailing slash and "%20" survive. "//evil.example/x" must lose a
  // slash, because a Location that starts with two slashes names another host.
  const std::vector<Case> cases = {
      {"/api//sources", "/api/sources"},       {"//api/sources", "/api/sources"},
      {"/./api/sources", "/api/sources"},      {"/api/x/../sources?a=1&b=%20", "/api/sources?a=1&b=%20"},
      {"/../../etc/passwd", "/etc/passwd"},    {"/%2e%2e/secret", "/secret"},
      {"//evil.example/x", "/evil.example/x"}, {"/a//b%20c/", "/a/b%20c/"},
  };
  for (const auto& c : cases) {
    for (const char* method : {"GET", "POST"}) {
      // The target is written by hand so that it reaches the service exactly as listed. GET and
      // POST both carry a two-byte body, and both must be redirected.
      std::string answer =
          Exchange(port_, std::string(method) + " " + c.target +
                                " HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
      SCOPED_TRACE(std::string(method) + " " + c.target);
      EXPECT_TRUE(answer.starts_with("HTTP/1.1 301 ")) << answer;
      // The line breaks on both sides pin the whole header value, so a longer location that merely
      // starts with the expected one doesn't pass.
      EXPECT_NE(answer.find("\r\nLocation: " + c.location + "\r\n"), std::string::npos) << answer;
    }
  }
  // Following the redirect reaches the route.
  auto followed = Client();
  // httplib doesn't follow redirects by default, which is why it is switched on for this client.
  followed.set_follow_location(true);
  auto result = followed.Get("/api//sources");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, "[]\n");
}

TEST_F(RoutingTest, StaticFrontEnd) {
  WriteFile(webRoot_ / "index.html", "<html>home</html>");
  WriteFile(webRoot_ / "app.js", "console.log(1)");
  WriteFile(webRoot_ / "style.css", "body{}");
  WriteFile(webRoot_ / "data.json", "{}");
  WriteFile(webRoot_ / "notes", "plain words\n");
  // The explicit length keeps the zero byte. Built from the literal alone, the string would end
  // before its first byte and the file would be empty.
  WriteFile(webRoot_ / "blob", std::string("\x00\x01\x02", 3));
  WriteFile(webRoot_ / "docs" / "index.html", "<p>docs</p>");
  WriteFile(webRoot_ / "files" / "a b.txt", "a");
  // The angle brackets test both escapings of the listing: percent signs in the link and HTML
  // entities in the text.
  WriteFile(webRoot_ / "files" / "x<y>.txt", "x");
  fs::create_directories(webRoot_ / "files" / "nested");
  WriteFile(scratch_.path() / "secret.txt", "outside");
  // Links that lead out of the web root must answer 404, for a file ("leak.txt") as well as for a
  // directory ("up"). "alias.js" points inside the root and is served like its target.
  fs::create_symlink(scratch_.path() / "secret.txt", webRoot_ / "leak.txt");
  fs::create_symlink(scratch_.path(), webRoot_ / "up");
  fs::create_symlink(webRoot_ / "app.js", webRoot_ / "alias.js");
  StartService();
  auto client = Client();

  struct Case {
    std::string method;
    std::string path;
    int status;
    std::string contentType;
    std::string body;
  };
  // The type follows the extension where there is one. "notes" and "blob" have none, and their
  // content decides: words give text/plain, the control bytes give application/octet-stream. A
  // directory with an index.html answers with that file. A POST to an existing file is served like
  // a GET.
  const std::vector<Case> cases = {
      {"GET", "/", 200, "text/html; charset=utf-8", "<html>home</html>"},
      {"GET", "/index.html", 200, "text/html; charset=utf-8", "<html>home</html>"},
      {"GET", "/app.js", 200, "text/javascript; charset=utf-8", "console.log(1)"},
      {"GET", "/alias.js", 200, "text/javascript; charset=utf-8", "console.log(1)"},
      {"GET", "/style.css", 200, "text/css; charset=utf-8", "body{}"},
      {"GET", "/data.json", 200, "application/json", "{}"},
      {"GET", "/notes", 200, "text/plain; charset=utf-8", "plain words\n"},
      {"GET", "/blob", 200, "application/octet-stream", std::string("\x00\x01\x02", 3)},
      {"GET", "/docs/", 200, "text/html; charset=utf-8", "<p>docs</p>"},
      {"GET", "/missing.html", 404, "text/plain; charset=utf-8", "404 page not found"},
      {"GET", "/docs/missing/", 404, "text/plain; charset=utf-8", "404 page not found"},
      {"GET", "/leak.txt", 404, "text/plain; charset=utf-8", "404 page not found"},
      {"GET", "/up/secret.txt", 404, "text/plain; charset=utf-8", "404 page not found"},
      {"GET", "/up/", 404, "text/plain; charset=utf-8", "404 page not found"},
      // API paths with another method, or a trailing slash, are files like any other.
      {"GET", "/api/query", 404, "text/plain; charset=utf-8", "404 page not found"},
      {"POST", "/api/sources", 404, "text/plain; charset=utf-8", "404 page not found"},
      {"GET", "/api/sources/", 404, "text/plain; charset=utf-8", "404 page not found"},
      {"PUT", "/api/query", 404, "text/plain; charset=utf-8", "404 page not found"},
      {"DELETE", "/api/admin/flush", 404, "text/plain; charset=utf-8", "404 page not found"},
      {"POST", "/app.js", 200, "text/javascript; charset=utf-8", "console.log(1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    // Any method other than GET, POST and PUT falls through to Delete, so a case with a new method
    // needs its own branch here.
    httplib::Result result = c.method == "GET"    ? client.Get(c.path.c_str())
                             : c.method == "POST" ? client.Post(c.path.c_str(), "{}", "application/json")
                             : c.method == "PUT"  ? client.Put(c.path.c_str(), "{}", "application/json")
                                                  : client.Delete(c.path.c_str());
    ExpectReply(result, c.status, c.body, c.contentType);
  }

  // Without its trailing slash a directory is redirected. The listing's links are relative, and
  // from "/files" the link "nested/" would lead to "/nested/" instead of "/files/nested/".
  auto directory = client.Get("/files");
  ASSERT_TRUE(directory);
  EXPECT_EQ(directory->status, 301);
  EXPECT_EQ(directory->get_header_value("Location"), "/files/");

  auto listing = client.Get("/files/");
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->status, 200);
  EXPECT_EQ(listing->get_header_value("Content-Type"), "text/html; charset=utf-8");
  // Entries come sorted by name, and directories end in a slash. "a b.txt" is linked as
  // "a%20b.txt" but shown as it is, while "x<y>.txt" is escaped in both places.
  EXPECT_EQ(listing->body,
            "<pre>\n<a href=\"a%20b.txt\">a b.txt</a>\n<a href=\"nested/\">nested/</a>\n"
            "<a href=\"x%3Cy%3E.txt\">x&lt;y&gt;.txt</a>\n</pre>\n");

  // HEAD is answered like GET, without a body; it never reaches an API handler.
  auto head = client.Head("/app.js");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  // The 14 bytes of "console.log(1)", announced although no body follows.
  EXPECT_EQ(head->get_header_value("Content-Length"), "14");
  EXPECT_TRUE(head->body.empty());
  auto headApi = client.Head("/api/sources");
  ASSERT_TRUE(headApi);
  // The GET route doesn't match HEAD, so the path is looked up as a file, and the web root has
  // none by that name.
  EXPECT_EQ(headApi->status, 404);
}

// Written by hand because a client library would add a length of its own. A request without a
// length is handled at once with an empty body: flush succeeds, while a query complains that it
// found no JSON. A negative length or an unknown transfer coding is refused with a message naming
// the header, although the "{}" that follows would parse as JSON.
TEST_F(RoutingTest, RequestWithoutLengthHasNoBody) {
  WriteFile(webRoot_ / "app.js", "console.log(1)");
  StartService();
  struct Case {
    std::string request;
    int status;
    std::string body;
  };
  // `curl -X POST` sends neither Content-Length nor chunks: the request has no body.
  const std::vector<Case> cases = {
      {"POST /api/admin/flush HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 200, ""},
      {"POST /api/query HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 400, "Empty: no JSON found"},
      {"DELETE /app.js HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 200, "console.log(1)"},
      {"POST /api/query HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\nConnection: close\r\n\r\n{}",
       400, "Invalid Content-Length header: -5"},
      {"POST /api/query HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\nConnection: close\r\n\r\n{}",
       400, "Unsupported Transfer-Encoding: gzip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    ExpectAnswer(Exchange(port_, c.request), c.status, c.body);
  }
}

TEST_F(RoutingTest, RangesAreIgnored) {
  WriteFile(webRoot_ / "app.js", "console.log(1)");
  // An importer makes the source list nonempty, so a range cut out of it would show.
  AddImporter("crm", "crm-token");
  StartService();
  auto client = Client();
  struct Case {
    std::string target;
    int status;
    std::string body;
  };
  // Every answer goes out whole, API answers and error texts included.
  const std::vector<Case> cases = {
      {"/api/sources", 200, "[\"crm\"]\n"},
      {"/api/graph/read", 400, "Unable to detect token query parameter"},
      {"/app.js", 200, "console.log(1)"},
      {"/missing", 404, "404 page not found"},
  };
  for (const auto& c : cases) {
    // One range inside the content, one beyond the 14 bytes of app.js, and one with two parts. A
    // server honouring them could answer 206, 416 or a multipart body, but here the status and
    // body stay those of a plain GET.
    for (const char* range : {"bytes=2-4", "bytes=100-200", "bytes=0-1,3-4"}) {
      SCOPED_TRACE(c.target + " " + range);
      auto result = client.Get(c.target.c_str(), {{"Range", range}});
      ExpectReply(result, c.status, c.body);
      // ExpectReply's ASSERT leaves only that helper and not this test, so the result is tested
      // again before its headers are read.
      EXPECT_FALSE(result && result->has_header("Content-Range"));
    }
  }
}

TEST_F(RoutingTest, MissingWebRootAnswersNotFound) {
  // Removed before the service starts, so this covers starting without the directory as well as
  // answering from it.
  fs::remove_all(webRoot_);
  StartService();
  auto client = Client();
  auto result = client.Get("/");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 404);
  EXPECT_EQ(result->body, "404 page not found");
}

TEST_F(RoutingTest, PlainHttpStartLine) {
  std::string printed;
  StartService(true, &printed);
  // The line shows the address as configured, with port 0, and not the port that the system
  // picked.
  EXPECT_NE(
      printed.find("[WARNING] Listening on 127.0.0.1:0 with TLS disabled. Use `server_tls_cert` option to "
                   "setup a certificate\n"),
      std::string::npos)
      << printed;
  EXPECT_FALSE(server_->Tls());
}

TEST_F(RoutingTest, AddressInUseFails) {
  StartService();
  std::string address = "127.0.0.1:" + std::to_string(port_);
  Server second(address, settings_, *store_, *store_, *store_, *store_, queue_,
                ServerOptions{webRoot_.string()});
  ::testing::internal::CaptureStdout();
  auto listening = second.Listen();
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(listening);
  // The message carries the full address and the reason in this exact wording, so rewording it in
  // the server breaks the test.
  EXPECT_EQ(listening.error().Message(), "Unable to listen on " + address + ": bind: address already in use");
  // The first server is unaffected.
  auto result = Client().Get("/api/sources");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
}

TEST_F(RoutingTest, MalformedListenAddressFails) {
  Server server("127.0.0.1", settings_, *store_, *store_, *store_, *store_, queue_);
  ::testing::internal::CaptureStdout();
  auto listening = server.Listen();
  ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(listening);
  EXPECT_EQ(listening.error().Message(), "Unable to listen on 127.0.0.1: missing port in address");
}

TEST_F(RoutingTest, HostNamesListenOnTheirIPv4Address) {
  Server server("localhost:0", settings_, *store_, *store_, *store_, *store_, queue_,
                ServerOptions{webRoot_.string()});
  ::testing::internal::CaptureStdout();
  auto listening = server.Listen();
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(listening) << listening.error().Message();
  auto serving = std::async(std::launch::async, [&] { return server.Serve(); });
  // The client uses the numeric address on purpose: "localhost" may also resolve to ::1, and a
  // service listening only there would not be reached.
  httplib::Client client("127.0.0.1", server.Port());
  auto result = client.Get("/api/sources");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  // Stop() must come before get(), which waits for Serve() to return. The other way round the test
  // would never end.
  server.Stop();
  EXPECT_FALSE(serving.get());
}

// Adds throwaway certificates and a way to try a certificate and key pair without starting the
// fixture's own service.
class TlsTest : public ServiceTest {
 protected:
  // A self-signed certificate for 127.0.0.1 and its key, made now.
  void MakeCertificate(const std::string& name) {
    // "-nodes" leaves the key without a passphrase, so loading it never prompts. The
    // subjectAltName entry carries the IP address that a verifying client compares with the host
    // it connects to.
    auto result = RunProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                              "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                              (scratch_.path() / (name + ".key")).string(), "-out",
                              (scratch_.path() / (name + ".crt")).string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
  }
  std::string PathOf(const std::string& file) { return (scratch_.path() / file).string(); }

  // Tries to listen with this pair and returns the outcome. The server is local and is gone on
  // return, so calls don't disturb each other. Both settings are overwritten each time, so nothing
  // remains from the previous pair.
  Status ListenWith(const std::string& certificate, const std::string& key) {
    settings_.Set("server_tls_cert", certificate);
    settings_.Set("server_tls_key", key);
    Server server("127.0.0.1:0", settings_, *store_, *store_, *store_, *store_, queue_);
    ::testing::internal::CaptureStdout();
    auto listening = server.Listen();
    ::testing::internal::GetCapturedStdout();
    return listening;
  }
};

TEST_F(TlsTest, ServesHttpsWithASelfSignedCertificate) {
  MakeCertificate("server");
  // Both settings must be in place before StartService, because the certificate and key are loaded
  // while the server begins to listen.
  settings_.Set("server_tls_cert", PathOf("server.crt"));
  settings_.Set("server_tls_key", PathOf("server.key"));
  AddImporter("crm", "crm-token");
  std::string printed;
  StartService(true, &printed);
  EXPECT_NE(printed.find("Listening on 127.0.0.1:0 with TLS enabled, the connection is secure\n"),
            std::string::npos)
      << printed;
  EXPECT_EQ(printed.find("TLS disabled"), std::string::npos);
  EXPECT_TRUE(server_->Tls());

  httplib::SSLClient client("127.0.0.1", port_);
  // The certificate is self-signed, so it serves as its own authority. With verification on, the
  // requests below succeed only if the service presents this very certificate.
  client.set_ca_cert_path(PathOf("server.crt").c_str());
  client.enable_server_certificate_verification(true);
  auto sources = client.Get("/api/sources");
  ASSERT_TRUE(sources) << httplib::to_string(sources.error());
  EXPECT_EQ(sources->status, 200);
  EXPECT_EQ(sources->body, "[\"crm\"]\n");
  auto read = client.Get("/api/graph/read?token=crm-token");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 200);

  // Plain HTTP on the TLS port gets no answer.
  auto plain = Client(5).Get("/api/sources");
  // A failed exchange leaves `plain` empty, so it is tested before its status is read.
  EXPECT_FALSE(plain && plain->status == 200);
}

TEST_F(TlsTest, UnusableCertificateOrKeyFails) {
  MakeCertificate("one");
  MakeCertificate("two");
  WriteFile(scratch_.path() / "garbage.pem", "not a certificate\n");

  // Both files are valid by themselves but belong to different pairs. The failure is reported
  // against the key, with the TLS library's own reason at the end.
  auto mismatched = ListenWith(PathOf("one.crt"), PathOf("two.key"));
  ASSERT_FALSE(mismatched);
  EXPECT_TRUE(mismatched.error().Message().starts_with("Unable to load the TLS private key " +
                                                       PathOf("two.key") + ": "))
      << mismatched.error().Message();
  EXPECT_NE(mismatched.error().Message().find("key values mismatch"), std::string::npos)
      << mismatched.error().Message();

  auto missing = ListenWith(PathOf("none.crt"), PathOf("one.key"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("Unable to load the TLS certificate " +
                                                    PathOf("none.crt") + ": "))
      << missing.error().Message();

  // The file exists and can be read, unlike the one before, but holds no certificate. The key is a
  // good one, so the error can only concern the certificate.
  auto garbage = ListenWith(PathOf("garbage.pem"), PathOf("one.key"));
  ASSERT_FALSE(garbage);
  EXPECT_TRUE(garbage.error().Message().starts_with("Unable to load the TLS certificate"))
      << garbage.error().Message();

  auto noKey = ListenWith(PathOf("one.crt"), "");
  ASSERT_FALSE(noKey);
  EXPECT_TRUE(noKey.error().Message().starts_with("Unable to load the TLS private key"))
      << noKey.error().Message();

  // The counterpart to the failures above: the same certificate and key work together, so each
  // refusal came from the file that was swapped.
  auto good = ListenWith(PathOf("one.crt"), PathOf("one.key"));
  EXPECT_TRUE(good) << good.error().Message();
}

}  // namespace
}  // namespace lorvex::server::testing
