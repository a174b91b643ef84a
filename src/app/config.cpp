/*
 * Reads the top-level scalars of a YAML file into a map of text and answers typed lookups from it.
 * Load builds the map once; GetString is the single point of access, trying the environment before
 * the map, and GetBool and GetCount interpret the text it returns. A missing key and an empty
 * value therefore look the same to callers.
 */
#include "app/config.h"

#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/strings.h"

namespace lorvex::app {

namespace {

// A YAML integer (decimal, 0x hexadecimal or 0o octal) given for a string key reads as its
// decimal text; every other scalar reads as written.
std::string ScalarText(const YAML::Node& node) {
  std::string text = node.Scalar();
  // yaml-cpp tags a plain scalar "?" and a quoted one "!", so quoting keeps a value exactly as
  // written. A plain 0123 becomes "123", which matters for a password made of digits.
  if (node.Tag() != "?" || text.empty()) return text;
  std::string digits = text;
  bool negative = false;
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    digits.erase(0, 1);
  }
  // Plain 0x1F becomes "31" and 0o17 becomes "15". A leading zero alone does not mean octal.
  int base = 10;
  if (digits.starts_with("0x")) {
    base = 16;
    digits.erase(0, 2);
  } else if (digits.starts_with("0o")) {
    base = 8;
    digits.erase(0, 2);
  }
  if (digits.empty()) return text;
  // strtoull would stop quietly at the first bad character, so every digit is checked beforehand;
  // 1.5 fails at the dot and stays as written.
  for (char c : digits) {
    bool ok = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                         : (c >= '0' && c <= (base == 8 ? '7' : '9'));
    if (!ok) return text;
  }
  // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would be
  // mistaken for a new one. A number beyond 64 bits keeps its original text.
  errno = 0;
  unsigned long long value = std::strtoull(digits.c_str(), nullptr, base);
  if (errno == ERANGE) return text;
  // The sign is dropped for zero, so -0 reads as "0", and a leading plus disappears.
  return (negative && value != 0 ? "-" : "") + std::to_string(value);
}

}  // namespace

Result<Config> Config::Load(const std::string& path) {
  if (path.empty()) return Fail("empty configuration path");
  std::ifstream file(path);
  if (!file) return Fail("cannot open " + path);
  std::stringstream content;
  content << file.rdbuf();
  if (file.bad()) return Fail("cannot read " + path);
  Config config;
  try {
    YAML::Node root = YAML::Load(content.str());
    // An empty document is null and gives a configuration without values, which the environment
    // can still supply. Lists, nested mappings and keys without a value are skipped, as if they
    // were not given.
    if (root.IsMap()) {
      for (const auto& entry : root) {
        if (!entry.first.IsScalar() || !entry.second.IsScalar()) continue;
        // Keys match without regard to case; of two spellings the later one wins.
        config.values_[ToLowerAscii(entry.first.Scalar())] = ScalarText(entry.second);
      }
    } else if (!root.IsNull()) {
      return Fail("configuration is not a mapping");
    }
  } catch (const YAML::Exception& e) {
    return Fail(e.what());
  }
  return config;
}

std::string Config::EnvironmentName(std::string_view key) {
  std::string name = "LORVEX_" + ToUpperAscii(key);
  for (char& c : name) {
    if (c == '.') c = '_';
  }
  return name;
}

std::string Config::GetString(std::string_view key) const {
  // An environment variable set to nothing counts as unset, so it cannot blank out a value from
  // the file.
  if (const char* value = std::getenv(EnvironmentName(key).c_str()); value && *value) return value;
  auto found = values_.find(ToLowerAscii(key));
  return found == values_.end() ? "" : found->second;
}

bool Config::GetBool(std::string_view key) const { return ParseBool(GetString(key)); }

Result<uint64_t> Config::GetCount(std::string_view key, uint64_t fallback) const {
  std::string text = GetString(key);
  if (text.empty()) return fallback;
  uint64_t number = 0;
  // from_chars takes no sign, space or prefix for an unsigned number and reports overflow through
  // ec. Comparing end catches leftovers: "10s" stops at the s and fails. A plain 0x10 in the file
  // arrives here as "16", but the same text from the environment is refused.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return Fail(Sprintf("Invalid value \"%s\" for %.*s: expected a whole number of 0 or more", text.c_str(),
                        static_cast<int>(key.size()), key.data()));
  }
  return number;
}

bool Config::ParseBool(std::string_view text) {
  return text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" || text == "True";
}

}  // namespace lorvex::app
