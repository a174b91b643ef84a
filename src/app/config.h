// The configuration: one YAML file read once at start, every key looked up when it is used,
// each read first consulting the environment variable LORVEX_<KEY>.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/settings.h"

namespace lorvex::app {

class Config : public Settings {
 public:
  // Reads and parses the YAML file; fails when it is missing, unreadable or not valid YAML.
  static Result<Config> Load(const std::string& path);

  std::string GetString(std::string_view key) const override;
  bool GetBool(std::string_view key) const override;
  // A whole number of 0 or more; `fallback` when the key is not given.
  Result<uint64_t> GetCount(std::string_view key, uint64_t fallback) const;

  // "LORVEX_" + the key upper-cased, with "." replaced by "_".
  static std::string EnvironmentName(std::string_view key);
  // "1", "t", "T", "TRUE", "true" and "True" are true; everything else is false.
  static bool ParseBool(std::string_view text);

 private:
  // Top-level scalars by lower-cased key, as text (numbers as their decimal text).
  std::map<std::string, std::string> values_;
};

}  // namespace lorvex::app
