#include "server/password.h"

#include <crypt.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "common/strings.h"

namespace lorvex::server {
namespace {

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kCryptAlphabet =
    "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

using Digest = std::array<unsigned char, EVP_MAX_MD_SIZE>;

// One-shot digests through EVP: the low-level MD5()/SHA1() calls are deprecated in OpenSSL 3.
class Hasher {
 public:
  explicit Hasher(const EVP_MD* md) : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    if (ctx_) ok_ = EVP_DigestInit_ex(ctx_.get(), md, nullptr) == 1;
  }
  Hasher& Update(std::string_view data) {
    if (ok_ && !data.empty()) ok_ = EVP_DigestUpdate(ctx_.get(), data.data(), data.size()) == 1;
    return *this;
  }
  Hasher& Update(const unsigned char* data, size_t size) {
    return Update(std::string_view(reinterpret_cast<const char*>(data), size));
  }
  // Empty when the digest could not be computed, so that a broken library never lets a login through.
  std::optional<std::string> Final() {
    Digest out{};
    unsigned int size = 0;
    if (!ok_ || EVP_DigestFinal_ex(ctx_.get(), out.data(), &size) != 1) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out.data()), size);
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
  bool ok_ = false;
};

bool CheckSha(std::string_view stored, std::string_view password) {
  auto digest = Hasher(EVP_sha1()).Update(password).Final();
  if (!digest) return false;
  return ConstantTimeEquals(stored.substr(5), EncodeBase64(*digest));
}

// Forms that crypt() handles: "$id$..." only, since other text would be read as a DES salt
// (a plain-text password would then never match, without a word).
bool IsCryptForm(std::string_view stored) {
  return stored.size() > 3 && stored[0] == '$' && stored.find('\0') == std::string_view::npos;
}

bool CheckCrypt(std::string_view stored, std::string_view password) {
  // crypt() reads C strings: a password with a NUL byte cannot be what was hashed.
  if (password.find('\0') != std::string_view::npos || stored.find('\0') != std::string_view::npos)
    return false;
  auto data = std::make_unique<crypt_data>();  // 32 KiB: keep it off the stack
  std::string pw(password), setting(stored);
  const char* hashed = crypt_rn(pw.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
  if (hashed == nullptr || hashed[0] == '*') return false;
  return ConstantTimeEquals(stored, hashed);
}

bool CheckMD5Crypt(std::string_view stored, std::string_view password) {
  // Split at "$" into at most four pieces: "", magic, salt, the rest.
  std::vector<std::string_view> pieces;
  std::string_view rest = stored;
  while (pieces.size() < 3) {
    auto at = rest.find('$');
    if (at == std::string_view::npos) break;
    pieces.push_back(rest.substr(0, at));
    rest.remove_prefix(at + 1);
  }
  pieces.push_back(rest);
  if (pieces.size() != 4) return false;
  std::string magic = "$" + std::string(pieces[1]) + "$";
  return ConstantTimeEquals(stored, MD5Crypt(password, pieces[2], magic));
}

void AppendCrypt64(std::string& out, unsigned value, int characters) {
  for (int i = 0; i < characters; ++i) {
    out.push_back(kCryptAlphabet[value & 0x3f]);
    value >>= 6;
  }
}

}  // namespace

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool CheckPassword(std::string_view stored, std::string_view password) {
  if (stored.starts_with("{SHA}")) return CheckSha(stored, password);
  // libxcrypt does not know Apache's variant of MD5-crypt.
  if (stored.starts_with("$apr1$")) return CheckMD5Crypt(stored, password);
  if (IsCryptForm(stored)) return CheckCrypt(stored, password);
  return false;
}

Result<std::string> HashPassword(std::string_view password) {
  if (password.find('\0') != std::string_view::npos) return Fail("A password cannot hold a NUL character");
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // No entropy given: libxcrypt draws the salt from the system's secure random source.
  if (crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting) == nullptr) {
    return Fail("Unable to make a password salt");
  }
  auto data = std::make_unique<crypt_data>();
  std::string pw(password);
  const char* hashed = crypt_rn(pw.c_str(), setting, data.get(), sizeof(crypt_data));
  OPENSSL_cleanse(pw.data(), pw.size());
  if (hashed == nullptr || hashed[0] == '*') return Fail("Unable to hash the password");
  std::string out(hashed);
  OPENSSL_cleanse(data.get(), sizeof(crypt_data));
  return out;
}

Status CheckPasswordForm(std::string_view stored) {
  constexpr const char* kRefused =
      "The `password` setting is not a password hash that can be checked (%s): use the part after \"admin:\" "
      "of `htpasswd -nbB admin PASS`, `mkpasswd -m yescrypt`, `openssl passwd -6`, or a {SHA} or $apr1$ hash";
  if (stored.starts_with("{SHA}")) {
    auto digest = DecodeBase64(stored.substr(5));
    if (!digest || digest->size() != 20) return Fail(Sprintf(kRefused, "malformed {SHA} value"));
    return {};
  }
  if (stored.starts_with("$apr1$")) {
    // "$apr1$" salt "$" and 22 characters.
    auto end = stored.find('$', 6);
    if (end == std::string_view::npos || stored.size() - end - 1 != 22) {
      return Fail(Sprintf(kRefused, "malformed $apr1$ value"));
    }
    return {};
  }
  if (!IsCryptForm(stored)) return Fail(Sprintf(kRefused, "not a known hash form"));
  std::string setting(stored);
  switch (crypt_checksalt(setting.c_str())) {
    case CRYPT_SALT_OK:
    case CRYPT_SALT_METHOD_LEGACY:
    case CRYPT_SALT_TOO_CHEAP:
      break;
    case CRYPT_SALT_METHOD_DISABLED:
      return Fail(Sprintf(kRefused, "a method disabled in this system's libxcrypt"));
    default:
      return Fail(Sprintf(kRefused, "not a hash form libxcrypt knows"));
  }
  // The setting may be valid while the hash part is cut or malformed: a trial must give a
  // result of the same form and length.
  auto data = std::make_unique<crypt_data>();
  const char* trial = crypt_rn("", setting.c_str(), data.get(), sizeof(crypt_data));
  if (trial == nullptr || trial[0] == '*' || std::string_view(trial).size() != stored.size()) {
    return Fail(Sprintf(kRefused, "malformed hash"));
  }
  return {};
}

std::string MD5Crypt(std::string_view password, std::string_view salt, std::string_view magic) {
  auto alternate = Hasher(EVP_md5()).Update(password).Update(salt).Update(password).Final();
  if (!alternate) return {};

  Hasher main(EVP_md5());
  main.Update(password).Update(magic).Update(salt);
  for (size_t left = password.size(); left > 0; left -= std::min<size_t>(left, 16)) {
    main.Update(alternate->substr(0, std::min<size_t>(left, 16)));
  }
  // The historical quirk: a zero byte for each set bit of the length, the first password byte otherwise.
  for (size_t bits = password.size(); bits != 0; bits >>= 1) {
    if (bits & 1) {
      main.Update(std::string_view("\0", 1));
    } else {
      main.Update(password.substr(0, 1));
    }
  }
  auto final = main.Final();
  if (!final) return {};

  for (int round = 0; round < 1000; ++round) {
    Hasher step(EVP_md5());
    if (round & 1) {
      step.Update(password);
    } else {
      step.Update(*final);
    }
    if (round % 3) step.Update(salt);
    if (round % 7) step.Update(password);
    if (round & 1) {
      step.Update(*final);
    } else {
      step.Update(password);
    }
    final = step.Final();
    if (!final) return {};
  }

  const auto* f = reinterpret_cast<const unsigned char*>(final->data());
  std::string out;
  out.reserve(magic.size() + salt.size() + 23);
  out.append(magic).append(salt).push_back('$');
  AppendCrypt64(out, (f[0] << 16) | (f[6] << 8) | f[12], 4);
  AppendCrypt64(out, (f[1] << 16) | (f[7] << 8) | f[13], 4);
  AppendCrypt64(out, (f[2] << 16) | (f[8] << 8) | f[14], 4);
  AppendCrypt64(out, (f[3] << 16) | (f[9] << 8) | f[15], 4);
  AppendCrypt64(out, (f[4] << 16) | (f[10] << 8) | f[5], 4);
  AppendCrypt64(out, f[11], 2);
  return out;
}

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned group = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out.push_back(kBase64Alphabet[(group >> 18) & 0x3f]);
    out.push_back(kBase64Alphabet[(group >> 12) & 0x3f]);
    out.push_back(kBase64Alphabet[(group >> 6) & 0x3f]);
    out.push_back(kBase64Alphabet[group & 0x3f]);
  }
  size_t left = bytes.size() - i;
  if (left > 0) {
    unsigned group = data[i] << 16;
    if (left == 2) group |= data[i + 1] << 8;
    out.push_back(kBase64Alphabet[(group >> 18) & 0x3f]);
    out.push_back(kBase64Alphabet[(group >> 12) & 0x3f]);
    out.push_back(left == 2 ? kBase64Alphabet[(group >> 6) & 0x3f] : '=');
    out.push_back('=');
  }
  return out;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    unsigned group = 0;
    int padding = 0;
    for (size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      unsigned value = 0;
      if (c == '=') {
        // Fill only at the end of the last group, at most two characters.
        if (!last || j < 2) return std::nullopt;
        ++padding;
      } else {
        if (padding > 0) return std::nullopt;
        auto at = kBase64Alphabet.find(c);
        if (at == std::string_view::npos) return std::nullopt;
        value = static_cast<unsigned>(at);
      }
      group = (group << 6) | value;
    }
    // Only the canonical form: the bits that fall away with the fill must be zero.
    if ((padding == 1 && (group & 0xff) != 0) || (padding == 2 && (group & 0xffff) != 0)) return std::nullopt;
    out.push_back(static_cast<char>((group >> 16) & 0xff));
    if (padding < 2) out.push_back(static_cast<char>((group >> 8) & 0xff));
    if (padding < 1) out.push_back(static_cast<char>(group & 0xff));
  }
  return out;
}

}  // namespace lorvex::server
