#include "server/token.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>

#include "server/url.h"

namespace lorvex::server {
namespace {

using Fingerprint = std::array<unsigned char, 32>;

// Tokens are compared through their SHA-256, so the time taken says nothing about how much of a
// token, or of its length, was right.
Fingerprint FingerprintOf(std::string_view token) {
  Fingerprint out{};
  unsigned int size = 0;
  if (EVP_Digest(token.data(), token.size(), out.data(), &size, EVP_sha256(), nullptr) != 1) out.fill(0);
  return out;
}

}  // namespace

Result<TokenCheck> isTokenValid(model::Registry& registry, const Context& context,
                                std::string_view requestTarget) {
  auto query = ParseQuery(RawQuery(requestTarget));
  auto tokens = query.find("token");
  if (tokens == query.end() || tokens->second.size() != 1) {
    return Fail(ErrorKind::InvalidRequest, "Unable to detect token query parameter");
  }
  auto importers = registry.ListImporters(context);
  if (!importers) return Fail(importers.error());

  const std::string& given = tokens->second.front();
  TokenCheck check;
  // An empty token proves nothing, even where an importer row was left without one.
  if (given.empty()) return check;
  Fingerprint givenPrint = FingerprintOf(given);
  for (const auto& [source, token] : *importers) {
    Fingerprint stored = FingerprintOf(token);
    bool same = CRYPTO_memcmp(stored.data(), givenPrint.data(), stored.size()) == 0 && token == given;
    if (same && !check.Valid) {
      check.Valid = true;
      check.Source = source;
    }
  }
  return check;
}

}  // namespace lorvex::server
