/*
 * Checks a Basic Authorization header in three steps: split it into user and password, look up the
 * user's stored hash in the settings, and let CheckPassword compare the two. Each failure ends in
 * the same false, so a caller cannot tell which step refused.
 */
#include "server/basic_auth.h"

#include "server/password.h"

namespace lorvex::server {

std::string Secret(const Settings& settings, std::string_view user, std::string_view /*realm*/) {
  if (user != kAdministrator) return {};
  return settings.GetString("password");
}

std::optional<BasicCredentials> ParseBasicAuthorization(std::string_view header) {
  auto blank = header.find(' ');
  if (blank == std::string_view::npos || header.substr(0, blank) != "Basic") return std::nullopt;
  auto decoded = DecodeBase64(header.substr(blank + 1));
  if (!decoded) return std::nullopt;
  // Split at the first colon, so a password may hold colons itself: "admin:a:b" gives the password
  // "a:b".
  auto colon = decoded->find(':');
  if (colon == std::string::npos) return std::nullopt;
  return BasicCredentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

bool Authenticate(std::string_view authorizationHeader, const Settings& settings) {
  auto credentials = ParseBasicAuthorization(authorizationHeader);
  if (!credentials) return false;
  std::string secret = Secret(settings, credentials->User, kRealm);
  if (secret.empty()) return false;
  return CheckPassword(secret, credentials->Password);
}

}  // namespace lorvex::server
