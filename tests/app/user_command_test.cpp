// `lorvex user` and `lorvex audit` as an administrator runs them, and the sign-ins they make on a
// real server. No password, hash or key shows in their output but the new key, once.
#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "server/password.h"

namespace lorvex::app {
namespace {

using lorvex::testing::ProcessResult;

// Commands go through the Lorvex wrapper below, which hides the one in CommandTest. A call that
// bypassed it would escape the search for secrets at the end of the first test.
class UserCommandTest : public CommandTest {
 protected:
  UserCommandTest() : CommandTest("usr") {}

  // Every command's output is kept, to look for secrets in all of it.
  ProcessResult Lorvex(const std::vector<std::string>& args, const std::string& input = "") {
    auto run = CommandTest::Lorvex(args, input);
    outputs_ += run.out + run.err;
    return run;
  }

  void StartServer() {
    // Accounts, audit and history all point to the one store, which store_ goes on owning; it has
    // to outlive the server's use of these pointers.
    CommandTest::StartServer([this](server::ServerOptions& options) {
      options.Accounts = store_.get();
      options.Audit = store_.get();
      options.History = store_.get();
    });
  }

  // As a status, -1 means that no answer came.
  int StatusOf(const std::string& path, const httplib::Headers& headers) {
    httplib::Client client("127.0.0.1", server_->Port());
    auto answer = client.Get(path, headers);
    return answer ? answer->status : -1;
  }
  httplib::Headers Basic(const std::string& user, const std::string& password) {
    // User and password are joined by a colon and encoded as one text: user a with password b
    // sends "Basic YTpi".
    return {{"Authorization", "Basic " + server::EncodeBase64(user + ":" + password)}};
  }
  httplib::Headers Bearer(const std::string& key) { return {{"Authorization", "Bearer " + key}}; }

  std::string outputs_;  // everything the commands printed
};

TEST_F(UserCommandTest, UsersAndKeysEndToEnd) {
  const std::string password = "first secret", changed = "second secret";
  // The password goes in through standard input, not as an argument. The line end is not part of
  // it, and the next add shows that input without a line end works too.
  auto added = Lorvex({"user", "add", "rita", "--role", "reader"}, password + "\n");
  ASSERT_EQ(added.exit_code, 0) << added.err;
  EXPECT_NE(added.out.find("User rita added with the reader role\n"), std::string::npos) << added.out;
  // Kept so that the end of the test can check that no command printed it.
  std::string hash = database_.Scalar("SELECT password_hash FROM users WHERE name = 'rita'");
  EXPECT_TRUE(hash.starts_with("$y$")) << "yescrypt, libxcrypt's strongest default";
  ASSERT_EQ(Lorvex({"user", "add", "ada", "--role", "admin"}, "ada pass").exit_code, 0);

  // This refused add carries another password and role. The sign-ins below, where rita's first
  // password still works and she is still kept out of /api/users, show that it changed neither.
  auto duplicate = Lorvex({"user", "add", "rita", "--role", "admin"}, "x\n");
  EXPECT_EQ(duplicate.exit_code, 1);
  EXPECT_NE(duplicate.err.find("User rita already exists"), std::string::npos) << duplicate.err;

  auto keyAdded = Lorvex({"user", "key", "add", "rita", "--expires", "30"});
  ASSERT_EQ(keyAdded.exit_code, 0) << keyAdded.err;
  std::smatch found;
  // The first group is the key's number and the second the key itself. The closing $ requires the
  // key to be the last line of the output.
  ASSERT_TRUE(std::regex_search(keyAdded.out, found,
                                std::regex("API key (\\d+) for user rita \\(expires in 30 days\\)\\. .*shown only this "
                                           "once:\n(lvx_[0-9a-f]{64})\n$")))
      << keyAdded.out;
  const std::string keyID = found[1], key = found[2];
  EXPECT_EQ(database_.Scalar("SELECT digest LIKE 'sha256:%' FROM api_keys"), "1");

  StartServer();
  // A reader may read sources, by password or by key, but gets 403 for the user list, which ada as
  // admin may see.
  EXPECT_EQ(StatusOf("/api/sources", Basic("rita", password)), 200);
  EXPECT_EQ(StatusOf("/api/sources", Bearer(key)), 200);
  EXPECT_EQ(StatusOf("/api/users", Basic("rita", password)), 403);
  EXPECT_EQ(StatusOf("/api/users", Basic("ada", "ada pass")), 200);

  auto role = Lorvex({"user", "role", "rita", "admin"});
  EXPECT_EQ(role.exit_code, 0) << role.err;
  EXPECT_EQ(StatusOf("/api/users", Bearer(key)), 200) << "a key has its user's role of the moment";
  auto passwd = Lorvex({"user", "passwd", "rita"}, changed + "\n");
  EXPECT_EQ(passwd.exit_code, 0) << passwd.err;
  // The running server must refuse the old password as soon as the command has changed it.
  EXPECT_EQ(StatusOf("/api/sources", Basic("rita", password)), 401);
  EXPECT_EQ(StatusOf("/api/sources", Basic("rita", changed)), 200);

  auto listed = Lorvex({"user", "list"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  // The columns are name, role, a time and the number of keys. Ada comes first although rita was
  // added first, so the order is not that of adding.
  EXPECT_TRUE(std::regex_search(listed.out, std::regex("\nada\tadmin\t[0-9T:Z-]+\t0\nrita\tadmin\t[0-9T:Z-]+\t1\n$")))
      << listed.out;
  auto keys = Lorvex({"user", "key", "list", "rita"});
  // Three time columns stand between the user and the state. The pattern also accepts a lone dash
  // in any of them.
  EXPECT_TRUE(std::regex_search(keys.out, std::regex("\n" + keyID + "\trita\t[0-9T:Z-]+\t[0-9T:Z-]+\t[0-9T:Z-]+\tactive\n$")))
      << keys.out;

  auto revoked = Lorvex({"user", "key", "revoke", keyID});
  EXPECT_EQ(revoked.exit_code, 0) << revoked.err;
  EXPECT_NE(revoked.out.find("API key " + keyID + " of user rita revoked"), std::string::npos);
  EXPECT_EQ(StatusOf("/api/sources", Bearer(key)), 401);
  // Without a name the list still includes rita's key; revoking marks the key and does not delete
  // its row.
  EXPECT_NE(Lorvex({"user", "key", "list"}).out.find("\trevoked\n"), std::string::npos);
  auto twice = Lorvex({"user", "key", "revoke", keyID});
  EXPECT_EQ(twice.exit_code, 1);
  EXPECT_NE(twice.err.find("API key " + keyID + " is already revoked"), std::string::npos) << twice.err;

  auto removed = Lorvex({"user", "remove", "rita"});
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_EQ(StatusOf("/api/sources", Basic("rita", changed)), 401);
  // Removing a user takes the keys along, even one that was already revoked.
  EXPECT_EQ(database_.Scalar("SELECT COUNT(*) FROM api_keys"), "0");
  // The first list spells out its type so that the compiler can deduce the loop's element type;
  // the other two are converted to it.
  for (const std::vector<std::string>& missing :
       {std::vector<std::string>{"user", "remove", "rita"}, {"user", "role", "rita", "reader"},
        {"user", "key", "add", "rita"}}) {
    auto run = Lorvex(missing);
    EXPECT_EQ(run.exit_code, 1) << missing[1];
    EXPECT_NE(run.err.find("No user rita"), std::string::npos) << run.err;
  }

  // Who did what, newest first.
  auto audit = Lorvex({"audit"});
  EXPECT_EQ(audit.exit_code, 0) << audit.err;
  std::vector<std::string> actions;
  // Each match starts with a line break and stops before the next one, so that break is left to
  // start the following match. Group 1 is the action and group 2 what it was done to.
  std::regex line("\n[0-9T:Z-]+\tsystem user [^\t]+\t([a-z ]+)\t([^\t]+)\tcommand line on [^\n]*");
  for (auto it = std::sregex_iterator(audit.out.begin(), audit.out.end(), line); it != std::sregex_iterator(); ++it) {
    actions.push_back((*it)[1].str() + ": " + (*it)[2].str());
  }
  // Seven changes give seven entries. The refused add, the second revoke, the commands on a
  // missing user and the listings leave none.
  EXPECT_EQ(actions, (std::vector<std::string>{"user remove: user rita", "key revoke: key " + keyID + " of user rita",
                                               "user passwd: user rita", "user role: user rita to admin",
                                               "key add: key " + keyID + " of user rita", "user add: user ada as admin",
                                               "user add: user rita as reader"}))
      << audit.out;
  // The two newest entries are the user remove and the key revoke, so user passwd, the third, must
  // be cut off.
  EXPECT_EQ(Lorvex({"audit", "--limit", "2"}).out.find("user passwd"), std::string::npos);

  // The key showed once, in the answer to key add; no password or hash ever did.
  ASSERT_NE(outputs_.find(key), std::string::npos);
  // Searching from one past the first hit finds a second copy, if there is one.
  EXPECT_EQ(outputs_.find(key, outputs_.find(key) + 1), std::string::npos);
  // The part after the last $ is searched for on its own, in case the hash was printed without its
  // leading fields.
  for (const std::string& secret : {password, changed, std::string("ada pass"), hash, hash.substr(hash.rfind('$') + 1)}) {
    EXPECT_EQ(outputs_.find(secret), std::string::npos) << secret;
  }
}

TEST_F(UserCommandTest, NamesRolesPasswordsAndArgumentsAreChecked) {
  // A lone line break is an empty password, while empty input is no password at all, and each has
  // its own message. The expiry case names a user who does not exist and still gets the message
  // about days, so the arguments are checked before the user is looked up.
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string message;
  } cases[] = {
      {{"user", "add", "", "--role", "reader"}, "p\n", "The user name is empty"},
      {{"user", "add", std::string(65, 'n'), "--role", "reader"}, "p\n", "The user name is longer than 64 characters"},
      {{"user", "add", "a,b", "--role", "reader"}, "p\n", "The user name contains \",\""},
      {{"user", "add", "caf\xC3\xA9", "--role", "reader"}, "p\n", "outside ASCII"},
      {{"user", "add", "rita"}, "p\n", "lorvex user add takes --role reader, operator or admin"},
      {{"user", "add", "rita", "--role", "boss"}, "p\n", "Unknown role \"boss\": use reader, operator or admin"},
      {{"user", "add", "rita", "--role", "reader"}, "\n", "The password is empty; nothing changed"},
      {{"user", "add", "rita", "--role", "reader"}, "", "No password on standard input; nothing changed"},
      {{"user", "role", "rita"}, "", "Usage: lorvex user add NAME --role R"},
      {{"user"}, "", "Usage: lorvex user add NAME --role R"},
      {{"user", "key", "revoke", "x1"}, "", "lorvex user key revoke takes the key's number"},
      {{"user", "key", "add", "rita", "--expires", "4000"}, "", "--expires takes a number of days from 1 to 3650"},
      {{"user", "key", "frob"}, "", "Usage: lorvex user key add NAME [--expires DAYS]"},
      {{"audit", "--limit", "0"}, "", "--limit takes a number from 1 to 1000"},
  };
  for (const auto& c : cases) {
    auto run = Lorvex(c.args, c.input);
    EXPECT_EQ(run.exit_code, 1) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // Several refused adds had a valid name, so this also shows that a bad role or password is found
  // before a row is written.
  EXPECT_EQ(database_.Scalar("SELECT COUNT(*) FROM users"), "0");
  // A password read from standard input may end with CR LF.
  ASSERT_EQ(Lorvex({"user", "add", "rita", "--role", "operator"}, "pw\r\n").exit_code, 0);
  StartServer();
  // Signing in with "pw" works only if the carriage return was stripped as well; otherwise it
  // would have become part of the stored password.
  EXPECT_EQ(StatusOf("/metrics", Basic("rita", "pw")), 200);
}

}  // namespace
}  // namespace lorvex::app
