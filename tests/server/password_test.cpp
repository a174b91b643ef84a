// Password hash checks against values made by htpasswd and openssl, plus fixed vectors.
#include "server/password.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "process.h"

namespace lorvex::server {
namespace {

using lorvex::testing::RunProcess;

std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// "admin:<hash>" from htpasswd, without the user and line end.
std::string Htpasswd(const std::string& flags, const std::string& password) {
  auto result = RunProcess({"htpasswd", flags, "admin", password});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::string line = Trim(result.out);
  EXPECT_TRUE(line.starts_with("admin:")) << line;
  return line.substr(6);
}

std::string OpensslPasswd(const std::string& method, const std::string& password) {
  auto result = RunProcess({"openssl", "passwd", method, password});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return Trim(result.out);
}

TEST(PasswordTest, FixedVectors) {
  const std::string password = "pa:ss wörd";
  EXPECT_TRUE(CheckPassword("{SHA}cRQ3iPZN/cUFUyAxdC91S5hcXvA=", password));
  EXPECT_TRUE(CheckPassword("$apr1$abcdefgh$heejsnde5T6g6eroYlT2k/", password));
  EXPECT_TRUE(CheckPassword("$1$abcdefgh$628452QtYZlNKJP3TsuUq.", password));
  EXPECT_EQ(MD5Crypt(password, "abcdefgh", "$apr1$"), "$apr1$abcdefgh$heejsnde5T6g6eroYlT2k/");
  EXPECT_EQ(MD5Crypt(password, "abcdefgh", "$1$"), "$1$abcdefgh$628452QtYZlNKJP3TsuUq.");
}

TEST(PasswordTest, GeneratedHashesOfEveryForm) {
  struct Case {
    std::string name;
    std::string stored;
  };
  // Passwords of several lengths exercise the length-dependent steps of MD5-crypt.
  for (std::string password :
       {std::string("s3cr:et pass"), std::string(""), std::string("x"), std::string(40, 'p') + "ü"}) {
    std::string bcrypt = Htpasswd("-nbB", password);
    ASSERT_TRUE(bcrypt.starts_with("$2y$")) << bcrypt;
    std::vector<Case> cases = {
        {"htpasswd -s", Htpasswd("-nbs", password)},
        {"htpasswd -m", Htpasswd("-nbm", password)},
        {"htpasswd -B", bcrypt},
        // The bcrypt variants differ only in how they treat bytes above 0x7f in old releases.
        {"bcrypt 2a", "$2a$" + bcrypt.substr(4)},
        {"bcrypt 2b", "$2b$" + bcrypt.substr(4)},
        {"openssl -1", OpensslPasswd("-1", password)},
        {"openssl -apr1", OpensslPasswd("-apr1", password)},
    };
    // `openssl passwd` takes no empty password for these.
    if (!password.empty()) {
      cases.push_back({"openssl -5", OpensslPasswd("-5", password)});
      cases.push_back({"openssl -6", OpensslPasswd("-6", password)});
    }
    bool ascii = std::all_of(password.begin(), password.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii) {
      cases.push_back({"bcrypt 2x", "$2x$" + bcrypt.substr(4)});
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + " of \"" + password + "\": " + c.stored);
      EXPECT_TRUE(CheckPasswordForm(c.stored));
      EXPECT_TRUE(CheckPassword(c.stored, password));
      EXPECT_FALSE(CheckPassword(c.stored, password + "x"));
      if (!password.empty()) {
        EXPECT_FALSE(CheckPassword(c.stored, password.substr(1)));
        EXPECT_FALSE(CheckPassword(c.stored, ""));
      }
    }
  }
}

TEST(PasswordTest, ValuesInNoFormNeverMatch) {
  struct Case {
    std::string stored;
    std::string password;
  };
  const std::vector<Case> cases = {
      {"secret", "secret"},                                              // plain text
      {"", ""},                                                          // nothing stored
      {Htpasswd("-nbd", "secret"), "secret"},                            // DES crypt
      {Htpasswd("-nbp", "secret"), "secret"},                            // plain text from htpasswd
      {"$1$abcdefgh", "pa:ss wörd"},                                     // three pieces only
      {"$1$abcdefgh$628452QtYZlNKJP3TsuUq.$", "pa:ss wörd"},             // a fifth piece
      {"$apr1$abcdefgh$heejsnde5T6g6eroYlT2k/ ", "pa:ss wörd"},          // trailing blank
      {"{SHA}cRQ3iPZN/cUFUyAxdC91S5hcXvA", "pa:ss wörd"},                // fill missing
      {"{sha}cRQ3iPZN/cUFUyAxdC91S5hcXvA=", "pa:ss wörd"},               // prefix case
      {"$2y$05$invalidinvalidinvalidinvalidinvalidinvalidinvali", "x"},  // broken bcrypt
      {"$2y$", ""},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(CheckPassword(c.stored, c.password)) << c.stored;
    // Nothing could ever match: such a value stops the service at start.
    auto form = CheckPasswordForm(c.stored);
    ASSERT_FALSE(form) << c.stored;
    if (!c.stored.empty()) {
      EXPECT_EQ(form.error().Message().find(c.stored), std::string::npos);
    }
  }
  // crypt() stops at a NUL byte; such a password is not the one that was hashed.
  std::string bcrypt = Htpasswd("-nbB", "abc");
  EXPECT_FALSE(CheckPassword(bcrypt, std::string("abc\0def", 7)));
}

TEST(PasswordTest, FormsOfLibxcryptAreChecked) {
  // Made with `openssl passwd -5` and `-6` and the salt "saltsalt"; the password is "x".
  const std::vector<std::string> forms = {
      "$5$saltsalt$hcyDOxdIg0p3xyqtpHh/v8Ph.am06tQaovp1KpEklb7",
      "$6$saltsalt$8RWsOfwR6M6PpnoeQiEiWzNTPo1f0HjVYjDnLZhGx16aBFRkeqiHAzfXP/LgrOWMBMXqiU2pLrXsSOHNUyUm91",
  };
  for (const auto& stored : forms) {
    EXPECT_TRUE(CheckPasswordForm(stored)) << stored;
    EXPECT_TRUE(CheckPassword(stored, "x")) << stored;
    EXPECT_FALSE(CheckPassword(stored, "y")) << stored;
  }
  // The same setting with another hash, cut short, or of a method nobody knows.
  for (std::string stored : {std::string("$6$saltsalt$8RWsOfwR6M6PpnoeQiEiWzNTPo1f0HjVYjDnLZhGx16aBFRkeqiHAzfXP"),
                             std::string("$6$saltsalt$"), std::string("$0$x$y"), std::string("$yy$j9T$abc$def")}) {
    EXPECT_FALSE(CheckPasswordForm(stored)) << stored;
    EXPECT_FALSE(CheckPassword(stored, "x")) << stored;
  }
}

TEST(PasswordTest, Base64) {
  struct Case {
    std::string text;
    std::optional<std::string> decoded;
  };
  const std::vector<Case> cases = {
      {"YWRtaW46cGFzcw==", std::string("admin:pass")},
      {"YWRtaW46cGFzczE=", std::string("admin:pass1")},
      {"YWRtaW46cGFzczEy", std::string("admin:pass12")},
      {"", std::string()},
      {"YWRtaW46cGFzcw", std::nullopt},     // fill missing
      {"YWRtaW46cGFzcw=", std::nullopt},    // wrong length
      {" YWRtaW46cGFzcw==", std::nullopt},  // blank
      {"YWRt aW46cGFzcw==", std::nullopt},
      {"YWRtaW46cGFzcw==\n", std::nullopt},
      {"YW=taW46cGFzcw==", std::nullopt},  // fill inside
      {"YWRtaW46cGFzc===", std::nullopt},  // three fill characters
      {"YWRtaW46cGFz-w==", std::nullopt},  // URL alphabet
      {"YWRtaW46cGFzcx==", std::nullopt},  // bits under the fill
      {"YWRtaW46cGFzczF=", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeBase64(c.text), c.decoded) << c.text;
  }
  for (std::string bytes : {std::string(""), std::string("a"), std::string("ab"), std::string("abc"),
                            std::string("\0\xff\x10", 3)}) {
    EXPECT_EQ(DecodeBase64(EncodeBase64(bytes)), bytes);
  }
  EXPECT_EQ(EncodeBase64("admin:pass"), "YWRtaW46cGFzcw==");
}

TEST(PasswordTest, ConstantTimeEqualsComparesWholeTexts) {
  EXPECT_TRUE(ConstantTimeEquals("", ""));
  EXPECT_TRUE(ConstantTimeEquals("abc", "abc"));
  EXPECT_FALSE(ConstantTimeEquals("abc", "abd"));
  EXPECT_FALSE(ConstantTimeEquals("abc", "abcd"));
  EXPECT_FALSE(ConstantTimeEquals(std::string("a\0b", 3), std::string("a\0c", 3)));
}

}  // namespace
}  // namespace lorvex::server
