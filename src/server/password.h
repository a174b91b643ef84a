// Checks of the administrator's password against the stored hash forms that htpasswd writes:
// "{SHA}" with Base64 of SHA-1, bcrypt ("$2a$", "$2b$", "$2x$", "$2y$") and MD5-crypt ("$1$", "$apr1$").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lorvex::server {

// True when `password` reproduces `stored`. A value in none of the forms, such as a plain-text
// password, never matches. The final comparison runs in constant time.
bool CheckPassword(std::string_view stored, std::string_view password);

// MD5-crypt (1000 rounds) of `password` with `salt` and `magic` (for example "$1$" or "$apr1$"):
// the magic, the salt, "$" and 22 characters of the crypt alphabet.
std::string MD5Crypt(std::string_view password, std::string_view salt, std::string_view magic);

// Comparison whose time depends only on the lengths of the two texts.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

// Standard Base64 with "=" fill.
std::string EncodeBase64(std::string_view bytes);
// Strict standard Base64: the length must be a multiple of four, "=" may only fill the last group.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace lorvex::server
