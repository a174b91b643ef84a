// What an importer's name may be: it is stored in VARCHAR(64) ASCII columns (the relations'
// source, the schema's importer) and travels in query strings and comma-separated lists.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/error.h"

namespace lorvex::model {

inline constexpr std::size_t kMaxImporterNameLength = 64;

// Non-empty, at most 64 characters, printable ASCII only, and no ",".
Status CheckImporterName(std::string_view name);

}  // namespace lorvex::model
