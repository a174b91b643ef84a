// `lorvex importer` as an operator runs it, and the tokens it prints on a real server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>
#include <string>
#include <vector>

#include "command_fixture.h"

namespace lorvex::app {
namespace {

using lorvex::testing::ProcessResult;

// The server, config path and database used below come from CommandTest. ReadStatus needs
// StartServer to have run first.
class ImporterCommandTest : public CommandTest {
 protected:
  ImporterCommandTest() : CommandTest("imp") {}

  // The list is taken by value, so putting the subcommand in front leaves the caller's arguments
  // unchanged.
  ProcessResult Importer(std::vector<std::string> args) {
    args.insert(args.begin(), "importer");
    return Lorvex(args);
  }

  // The token on the last line of a successful add or rotate.
  std::string TokenOf(const ProcessResult& run) {
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns a string.
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    std::string out = run.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    // With only one line of output rfind gives npos, and npos + 1 wraps to 0, so the whole text is
    // taken as the token.
    std::string token = out.substr(out.rfind('\n') + 1);
    EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}"))) << run.out;
    return token;
  }

  // Gives the HTTP status, or -1 when no answer came, so a failed connection cannot pass for a
  // 401.
  int ReadStatus(const std::string& token) {
    httplib::Client client("127.0.0.1", server_->Port());
    auto answer = client.Get("/api/graph/read?token=" + token);
    return answer ? answer->status : -1;
  }
};

TEST_F(ImporterCommandTest, AddListRotateRemoveEndToEnd) {
  auto empty = Importer({"list"});
  EXPECT_EQ(empty.exit_code, 0) << empty.err;
  EXPECT_EQ(empty.out, "Using config file: " + config_ + "\n") << "a new database lists no importer";

  auto added = Importer({"add", "crm"});
  std::string token = TokenOf(added);
  EXPECT_NE(added.out.find("Importer crm added. Its token, shown only this once:\n" + token + "\n"),
            std::string::npos)
      << added.out;
  // The table keeps a digest, never the token itself.
  std::string stored = database_.Scalar("SELECT auth_token FROM importers WHERE name = 'crm'");
  // The database holds only the prefixed digest, and the request with this stored text further
  // down must be refused.
  EXPECT_TRUE(stored.starts_with("sha256:")) << stored;
  EXPECT_EQ(stored.find(token), std::string::npos);
  // A row written by hand, as before these commands.
  ASSERT_TRUE(database_.Exec("INSERT INTO importers (name, auth_token) VALUES ('legacy', 'legacy-token')"));

  // The server starts once and keeps running while later commands change the table, so the status
  // checks after rotate and remove also show that it picks up those changes without a restart.
  StartServer();
  EXPECT_EQ(ReadStatus(token), 200);
  EXPECT_EQ(ReadStatus("legacy-token"), 200);
  EXPECT_EQ(ReadStatus(stored), 401) << "the stored form is no token";

  auto listed = Importer({"list"});
  EXPECT_EQ(listed.exit_code, 0);
  // The line breaks on both sides make the match cover whole lines: the names stand alone, with no
  // token or digest beside them.
  EXPECT_NE(listed.out.find("\ncrm\nlegacy\n"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find(token), std::string::npos);
  EXPECT_EQ(listed.out.find("legacy-token"), std::string::npos);

  auto again = Importer({"add", "crm"});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.err.find("Importer crm already exists"), std::string::npos) << again.err;
  EXPECT_EQ(database_.Scalar("SELECT COUNT(*) FROM importers WHERE name = 'crm'"), "1");
  EXPECT_EQ(ReadStatus(token), 200) << "a refused add leaves the token alone";

  std::string rotated = TokenOf(Importer({"rotate", "crm"}));
  EXPECT_NE(rotated, token);
  EXPECT_EQ(ReadStatus(token), 401);
  EXPECT_EQ(ReadStatus(rotated), 200);
  // A row holding a plain token can be rotated as well; the old plain token stops working at once.
  std::string legacyRotated = TokenOf(Importer({"rotate", "legacy"}));
  EXPECT_EQ(ReadStatus("legacy-token"), 401);
  EXPECT_EQ(ReadStatus(legacyRotated), 200);

  auto removed = Importer({"remove", "crm"});
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_NE(removed.out.find("Importer crm removed"), std::string::npos);
  EXPECT_EQ(ReadStatus(rotated), 401);
  EXPECT_EQ(ReadStatus(legacyRotated), 200);
  // Both actions on a name that was just removed must fail rather than succeed silently or create
  // the row again.
  for (const char* action : {"remove", "rotate"}) {
    auto missing = Importer({action, "crm"});
    EXPECT_EQ(missing.exit_code, 1) << action;
    EXPECT_NE(missing.err.find("No importer crm"), std::string::npos) << missing.err;
  }
  auto finalList = Importer({"list"});
  // The full output is compared, so removing crm must leave exactly the legacy row.
  EXPECT_EQ(finalList.out, "Using config file: " + config_ + "\nlegacy\n");
}

TEST_F(ImporterCommandTest, NamesAndArgumentsAreChecked) {
  // Each message is looked for as a part of the error output. The name of 65 characters is one
  // over the limit, and the bytes C3 A9 are a single accented letter in UTF-8.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"add", ""}, "The importer name is empty"},
      {{"add", std::string(65, 'n')}, "The importer name is longer than 64 characters"},
      {{"add", "a\tb"}, "The importer name contains a control character"},
      {{"add", "a\x7f"}, "The importer name contains a control character"},
      {{"add", "caf\xC3\xA9"}, "outside ASCII"},
      {{"add", "a,b"}, "The importer name contains \",\""},
      {{}, "Usage: lorvex importer add|list|remove|rotate [name]"},
      {{"frob", "x"}, "Usage: lorvex importer add|list|remove|rotate [name]"},
      {{"add"}, "lorvex importer add takes one importer name"},
      {{"rotate", "a", "b"}, "lorvex importer rotate takes one importer name"},
      {{"list", "a"}, "lorvex importer list takes no argument"},
  };
  for (const auto& c : cases) {
    auto run = Importer(c.args);
    EXPECT_EQ(run.exit_code, 1) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // The longest name that fits is taken.
  auto longest = Importer({"add", std::string(64, 'n')});
  EXPECT_EQ(longest.exit_code, 0) << longest.err;
  // The only row is the one with 64 characters, so none of the refused commands above wrote
  // anything.
  EXPECT_EQ(database_.Scalar("SELECT COUNT(*) FROM importers"), "1");
}

}  // namespace
}  // namespace lorvex::app
