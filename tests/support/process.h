// Runs the built lorvex binary (or any program) and captures what it prints.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace lorvex::testing {

struct ProcessResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs `argv` in `directory` (empty: the current one) with the current environment plus `env`
// (an empty value unsets the variable), and waits for it to end.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                         const std::string& directory = "");

// Path of the lorvex executable under test (from LORVEX_BINARY).
std::string LorvexBinary();

}  // namespace lorvex::testing
