// Walks that carry their node and relation ids, for path variables and variables on
// variable-length relations, and the breadth-first tables of shortestPath and allShortestPaths.
#pragma once

#include <string>

#include "engine/binder.h"

namespace lorvex::engine {

// The recursive tables of one walk named `name`, each "name (columns) AS (...)", comma-joined
// for a WITH RECURSIVE. The table `name` has the columns (start_id, end_id, hops, reversed,
// node_ids, relation_ids): the ids of the nodes inside the walk and of its relations, comma-
// separated in the pattern's order (Left to Right, whichever end the walk starts at); a
// shortestPath walk leaves node_ids empty, its nodes following from its relations.
// `types` is the condition on the types of the relation alias r (empty for any type).
struct WalkEnds {
  std::string Start, End;  // conditions on the alias s for the walk's first and last node (empty for none)
  bool OneStart = false;   // at most one asset fits Start
  bool OneEnd = false;     // at most one asset fits End: a shortest-path search stops at its depth
};
std::string TracedWalksTable(const std::string& name, const VariableLengthRelation& relation,
                             const std::string& types, const WalkEnds& ends);

}  // namespace lorvex::engine
