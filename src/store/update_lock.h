// The updaters' lock: a named lock (GET_LOCK) on the write server, one name per database, held
// on a connection of its own for the whole of a bulk, so that instances sharing a database
// apply their bulks one after another.
#pragma once

#include <string>
#include <string_view>

namespace lorvex::store {

// "lorvex_update." and the database name. The server takes names of at most 64 characters, so a
// longer database name is cut and a hash of the whole name appended.
std::string UpdateLockName(std::string_view database);

}  // namespace lorvex::store
