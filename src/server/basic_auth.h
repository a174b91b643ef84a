// HTTP Basic authentication of the one administrator, "admin", whose secret is the configured
// password hash, read again at every login.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/settings.h"

namespace lorvex::server {

inline constexpr std::string_view kRealm = "Lorvex";
inline constexpr std::string_view kAdministrator = "admin";

// The stored hash for `user`: the `password` key for "admin", empty for everyone else.
std::string Secret(const Settings& settings, std::string_view user, std::string_view realm);

struct BasicCredentials {
  std::string User;
  std::string Password;
};

// Reads "Basic <base64 of user:password>"; the scheme name must be exactly "Basic".
std::optional<BasicCredentials> ParseBasicAuthorization(std::string_view header);

// True when the header's password matches the secret of its user; an empty secret never matches.
bool Authenticate(std::string_view authorizationHeader, const Settings& settings);

}  // namespace lorvex::server
