// Checks of the administrator's password against the stored hash: "{SHA}" with Base64 of SHA-1
// and Apache's MD5-crypt "$apr1$" with the project's own code, every "$id$" form that libxcrypt
// knows ("$1$", "$5$", "$6$", "$y$", "$2b$", "$2y$", "$7$", "$gy$" ...) through it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace lorvex::server {

// True when `password` reproduces `stored`. A value in none of the forms, such as a plain-text
// password, never matches. The final comparison runs in constant time.
bool CheckPassword(std::string_view stored, std::string_view password);

// A hash of `password` in libxcrypt's strongest default form ("$y$", yescrypt) with a fresh salt.
Result<std::string> HashPassword(std::string_view password);

// Fails, without repeating the value, unless `stored` is a hash that CheckPassword can verify.
Status CheckPasswordForm(std::string_view stored);

// MD5-crypt (1000 rounds) of `password` with `salt` and `magic` (for example "$1$" or "$apr1$"):
// the magic, the salt, "$" and 22 characters of the crypt alphabet.
std::string MD5Crypt(std::string_view password, std::string_view salt, std::string_view magic);

// Comparison whose time depends only on the lengths of the two texts.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

// Standard Base64 with "=" fill.
std::string EncodeBase64(std::string_view bytes);
// Strict standard Base64: the length must be a multiple of four, "=" may only fill the last group,
// and the bits it leaves out must be zero (the one canonical encoding of the bytes).
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace lorvex::server
