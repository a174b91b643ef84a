// The static route's gzip copies, over the service's own socket: compressed for clients that take
// gzip, as the file otherwise, and never from a copy that is stale or outside the root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "service_fixture.h"

namespace lorvex::server::testing {
namespace {

namespace fs = std::filesystem;

const std::string kScript = "console.log(\"from the copy\")";
// gzip -9 of kScript.
const std::string kScriptGzip(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x4b\xce\xcf\x2b\xce\xcf\x49\xd5\xcb\xc9\x4f\xd7\x50\x4a\x2b\xca\xcf"
    "\x55\x28\xc9\x48\x55\x48\xce\x2f\xa8\x54\xd2\x04\x00\x3e\x07\x85\x16\x1c\x00\x00\x00",
    48);

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// Sets a file's modification time `seconds` before now.
void Age(const fs::path& path, int seconds) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
}

class StaticFilesTest : public ServiceTest {
 protected:
  // The answer as sent: the client inflates nothing.
  httplib::Result Get(const std::string& path, const std::string& acceptEncoding) {
    auto client = Client();
    client.set_decompress(false);
    httplib::Headers headers;
    if (!acceptEncoding.empty()) headers.emplace("Accept-Encoding", acceptEncoding);
    return client.Get(path.c_str(), headers);
  }
};

TEST_F(StaticFilesTest, CopiesGoToClientsThatTakeGzip) {
  WriteFile(webRoot_ / "assets" / "app.js", kScript);
  WriteFile(webRoot_ / "assets" / "app.js.gz", kScriptGzip);
  StartService();

  struct Case {
    std::string acceptEncoding;  // empty: no header
    bool compressed;
  };
  const std::vector<Case> cases = {
      {"", false},
      {"gzip", true},
      {"gzip, deflate, br", true},
      {"br;q=1.0, gzip;q=0.8", true},
      {"GZip", true},
      {"x-gzip", true},
      {"deflate, *;q=0.1", true},
      {"*", true},
      {"gzip;q=0", false},
      {"gzip ; q=0.000, deflate", false},
      {"*;q=0", false},
      {"gzip;q=0, *", false},
      {"identity", false},
      {"br", false},
      {"gzipped", false},
      {"gzip;q=high", false},
      {"gzip;q=2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("Accept-Encoding: " + c.acceptEncoding);
    auto result = Get("/assets/app.js", c.acceptEncoding);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(result->get_header_value("Vary"), "Accept-Encoding");
    EXPECT_EQ(result->get_header_value("Content-Encoding"), c.compressed ? "gzip" : "");
    EXPECT_EQ(result->body, c.compressed ? kScriptGzip : kScript);
    EXPECT_EQ(result->get_header_value("Content-Length"), std::to_string(result->body.size()));
  }

  // A client that inflates reads the file itself.
  auto client = Client();
  auto inflated = client.Get("/assets/app.js", {{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(inflated);
  EXPECT_EQ(inflated->body, kScript);
  // The copy is a file of its own too.
  auto copy = Get("/assets/app.js.gz", "gzip");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->get_header_value("Content-Type"), "application/gzip");
  EXPECT_EQ(copy->get_header_value("Content-Encoding"), "");
  EXPECT_EQ(copy->body, kScriptGzip);
}

TEST_F(StaticFilesTest, OnlyUsableCopiesAreSent) {
  const std::string page = "<html>home</html>";
  // gzip -9 of the page.
  const std::string pageGzip(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xb3\xc9\x28\xc9\xcd\xb1\xcb\xc8\xcf\x4d\xb5\xd1\x07\x33"
      "\x01\xfc\x14\xdd\x92\x11\x00\x00\x00",
      33);
  WriteFile(webRoot_ / "index.html", page);
  WriteFile(webRoot_ / "index.html.gz", pageGzip);
  // Changed after its copy was made.
  WriteFile(webRoot_ / "stale.js", kScript);
  WriteFile(webRoot_ / "stale.js.gz", kScriptGzip);
  Age(webRoot_ / "stale.js.gz", 60);
  // Without a copy; a copy that leads outside the root; a copy that is a folder; a type unknown.
  WriteFile(webRoot_ / "plain.js", kScript);
  WriteFile(scratch_.path() / "outside.js.gz", kScriptGzip);
  WriteFile(webRoot_ / "linked.js", kScript);
  Age(webRoot_ / "linked.js", 60);
  fs::create_symlink(scratch_.path() / "outside.js.gz", webRoot_ / "linked.js.gz");
  WriteFile(webRoot_ / "folder.js", kScript);
  fs::create_directories(webRoot_ / "folder.js.gz");
  WriteFile(webRoot_ / "notes", kScript);
  WriteFile(webRoot_ / "notes.gz", kScriptGzip);
  StartService();

  struct Case {
    std::string path;
    bool copy;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"/", true, pageGzip},          {"/index.html", true, pageGzip}, {"/stale.js", false, kScript},
      {"/plain.js", false, kScript},  {"/linked.js", false, kScript},  {"/folder.js", false, kScript},
      {"/notes", false, kScript},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto result = Get(c.path, "gzip, deflate");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->get_header_value("Content-Encoding"), c.copy ? "gzip" : "");
    EXPECT_EQ(result->get_header_value("Vary"), c.copy ? "Accept-Encoding" : "");
    EXPECT_EQ(result->body, c.body);
  }
  auto home = Get("/", "");
  ASSERT_TRUE(home);
  EXPECT_EQ(home->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(home->get_header_value("Vary"), "Accept-Encoding");
  EXPECT_EQ(home->body, page);
}

}  // namespace
}  // namespace lorvex::server::testing
