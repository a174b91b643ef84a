// Times read back from the users, keys, audit and history tables, as UTC text.
#pragma once

#include <string>

#include "common/error.h"
#include "store/values.h"

namespace lorvex::store {

// The SQL that reads a TIMESTAMP column as seconds since the epoch, whatever the session's zone.
#define LORVEX_EPOCH(column) "UNIX_TIMESTAMP(" column ")"

// "2026-12-21T06:40:00Z" from a column read with LORVEX_EPOCH; NULL stays empty.
Result<std::optional<std::string>> UtcText(const Value& epochSeconds);

}  // namespace lorvex::store
