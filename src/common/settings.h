// Read access to the configuration, for subsystems that look keys up while they run
// (the HTTP service reads the administrator password at every login).
#pragma once

#include <string>
#include <string_view>

namespace lorvex {

class Settings {
 public:
  virtual ~Settings() = default;
  // The key's value from the environment override or the file; empty when neither gives it.
  virtual std::string GetString(std::string_view key) const = 0;
  virtual bool GetBool(std::string_view key) const = 0;
};

}  // namespace lorvex
