// The Cypher front end's entry point: query text in, query tree (or the reason why not) out.
// The parser's own headers stay out of this one, so that any translation unit can include it.
#pragma once

#include <string_view>

#include "common/error.h"
#include "cypher/ast.h"

namespace lorvex::cypher {

// Parses `query` and builds its tree. Fails with "Parsing errors detected: ..." when the text
// does not parse, and with the transformer's own errors, joined by ", ", when it parses into
// something the tree cannot carry; both are the client's errors. Safe to call from any number
// of threads.
Result<Query> TransformCypher(std::string_view query);

// Parses a few representative queries once, so that the first real queries find the parser's
// prediction caches filled. Call it once at start-up; later calls do nothing.
void WarmUpCypherParser();

}  // namespace lorvex::cypher
