// The Cypher front end's entry point: query text in, query model (or the reason why not) out.
// The parser's own headers stay out of this one, so that any translation unit can include it.
#pragma once

#include <string_view>

#include "common/error.h"
#include "cypher/query_model.h"

namespace lorvex::cypher {

// Parses `query` and builds its model. Fails with "Parsing errors detected: ..." when the text
// does not parse, and with the transformer's own errors, joined by ", ", when it parses into
// something the model cannot carry. Safe to call from any number of threads.
Result<QueryCypher> TransformCypher(std::string_view query);

// Parses a few representative queries once, so that the first real queries find the parser's
// prediction caches filled. Call it once at start-up; later calls do nothing.
void WarmUpCypherParser();

}  // namespace lorvex::cypher
