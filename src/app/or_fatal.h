// The subcommands end on the first error: its message goes to the fatal log, which names the
// line of the call.
#pragma once

#include <source_location>
#include <utility>

#include "common/error.h"
#include "common/log.h"

namespace lorvex::app {

template <class T>
T OrFatal(Result<T> result, std::source_location where = std::source_location::current()) {
  if (!result) LogFatal(where.file_name(), static_cast<int>(where.line()), result.error().Message());
  return std::move(*result);
}

inline void OrFatal(const Status& status, std::source_location where = std::source_location::current()) {
  if (!status) LogFatal(where.file_name(), static_cast<int>(where.line()), status.error().Message());
}

}  // namespace lorvex::app
