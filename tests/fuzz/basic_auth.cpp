// The Authorization header: parsed strictly, and a password check of the two hash forms the
// service computes itself ({SHA} and $apr1$) never faults.
#include <string>

#include "common/settings.h"
#include "fuzz_target.h"
#include "server/basic_auth.h"
#include "server/password.h"

using namespace lorvex;

namespace {

class FixedPassword : public Settings {
 public:
  explicit FixedPassword(std::string stored) : stored_(std::move(stored)) {}
  std::string GetString(std::string_view key) const override { return key == "password" ? stored_ : ""; }
  bool GetBool(std::string_view) const override { return false; }

 private:
  std::string stored_;
};

// "pa:ss wörd" in both forms.
const FixedPassword kSha("{SHA}cRQ3iPZN/cUFUyAxdC91S5hcXvA=");
const FixedPassword kApr1("$apr1$abcdefgh$heejsnde5T6g6eroYlT2k/");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto header = fuzz::Text(data, size);
  auto credentials = server::ParseBasicAuthorization(header);
  if (credentials) {
    // What parses is exactly what encoding the credentials again gives.
    std::string again = "Basic " + server::EncodeBase64(credentials->User + ":" + credentials->Password);
    auto reparsed = server::ParseBasicAuthorization(again);
    fuzz::Check(reparsed && reparsed->User == credentials->User && reparsed->Password == credentials->Password);
  }
  bool sha = server::Authenticate(header, kSha);
  bool apr1 = server::Authenticate(header, kApr1);
  // Both hashes are of the same password: they admit the same headers.
  fuzz::Check(sha == apr1);
  if (sha) fuzz::Check(credentials && credentials->User == "admin" && credentials->Password == "pa:ss wörd");
  auto decoded = server::DecodeBase64(header);
  if (decoded) fuzz::Check(server::EncodeBase64(*decoded) == header);
  return 0;
}
