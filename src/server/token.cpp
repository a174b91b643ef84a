/*
 * Draws importer tokens, turns them into the form kept in storage, and checks the token of a
 * request against the listed importers. A new token is random hex; StoredTokenForm hashes it, and
 * isTokenValid applies the same hash to the token it is given, then compares the results. Rows in
 * clear text are compared through fingerprints as well.
 */
#include "server/token.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>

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

constexpr std::string_view kStoredPrefix = "sha256:";

// Regroups the bits in sixes, high bits first. The 32 bytes of a SHA-256 are 256 bits: 42 full
// characters and one last character from the remaining 4 bits, 43 in all.
std::string Base64Url(const unsigned char* data, size_t size) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (size_t i = 0; i < size; ++i) {
    // Bits already written stay in the buffer until they are shifted off the top, which is well
    // defined for an unsigned type; the 0x3f mask hides them.
    buffer = (buffer << 8) | data[i];
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kAlphabet[(buffer >> bits) & 0x3f]);
    }
  }
  if (bits > 0) out.push_back(kAlphabet[(buffer << (6 - bits)) & 0x3f]);
  return out;
}

// Equal texts, in a time that depends only on their lengths.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

Result<std::string> NewImporterToken() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return Fail("Unable to draw a token from the secure random source");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(2 * bytes.size());
  for (unsigned char byte : bytes) {
    token.push_back(kHex[byte >> 4]);
    token.push_back(kHex[byte & 0x0f]);
  }
  // These bytes are the token itself. OPENSSL_cleanse is not optimised away, as a memset on a
  // dying array may be.
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return token;
}

std::string StoredTokenForm(std::string_view token) {
  Fingerprint print = FingerprintOf(token);
  return std::string(kStoredPrefix) + Base64Url(print.data(), print.size());
}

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
  std::string givenStored = StoredTokenForm(given);
  for (const auto& [source, token] : *importers) {
    bool same = false;
    // A prefixed row is compared only with the hashed form, so sending the stored text itself as a
    // token does not match: it would be hashed once more.
    if (token.starts_with(kStoredPrefix)) {
      same = SameText(token, givenStored);
    } else {
      Fingerprint stored = FingerprintOf(token);
      same = CRYPTO_memcmp(stored.data(), givenPrint.data(), stored.size()) == 0 && token == given;
    }
    // The loop goes on after a match, so its length does not show where the match was; if two
    // sources share a token, the first one listed is reported.
    if (same && !check.Valid) {
      check.Valid = true;
      check.Source = source;
    }
  }
  return check;
}

}  // namespace lorvex::server
