// What every benchmark program reads its settings with and stops on.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "common/error.h"

namespace lorvex::bench {

// The environment variable, or `fallback` when it is unset or empty.
inline std::string Env(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// A benchmark cannot go on without what failed: it says what and stops.
template <class T>
T Check(Result<T> result, const std::string& what) {
  if (!result) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), result.error().Message().c_str());
    std::exit(1);
  }
  return std::move(*result);
}
inline void Check(const Status& status, const std::string& what) {
  if (!status) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), status.error().Message().c_str());
    std::exit(1);
  }
}

}  // namespace lorvex::bench
