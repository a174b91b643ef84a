// The walks of variable-length relations: each a recursive table of the relation rows walked in
// order, started at the end of the walk the query constrains.
#pragma once

#include <string>
#include <vector>

#include "engine/binder.h"
#include "engine/sql_writer.h"

namespace lorvex::engine {

// The name of the v-th walk table of a query part: w<v> in the first part, w<part>_<v> after it.
std::string WalkName(const BoundQuery& query, size_t v);

// The walks of a variable-length relation as a recursive table: one row per sequence of relation
// rows (a self-loop walked either way is two), each with its first and last node, its number of
// hops and whether its first hop went against the relation.
// The walks start only at the assets that fit `start`, conditions on the alias s, when given.
std::string WalksTable(const std::string& name, const VariableLengthRelation& relation, const std::string& start);

// The walk tables of a query part, one per variable-length relation. `walks` gets the relations
// as walked: a walk starts at the node with labels or a property map, so it may be turned round.
std::vector<std::string> WalkTables(const BoundQuery& query, SQLWriter& writer,
                                    std::vector<VariableLengthRelation>& walks);

}  // namespace lorvex::engine
