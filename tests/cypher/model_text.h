// A compact text form of the query model, for tables of expected models and for readable
// failure messages. Every level that holds more than its single operand is named, so two
// different models never print alike:
//   MATCH (a:L)-[r:X|Y]->(b) WHERE cmp(a.x, = i:1) RETURN DISTINCT a {a} SKIP i:2 LIMIT i:5
// Atoms: a variable by name, i:1, d:0.5, s"text", b:true, lit:none, f(args), (expr), atom:none.
#pragma once

#include <ostream>
#include <string>

#include "cypher/query_model.h"

namespace lorvex::cypher {

std::string ModelText(const QuerySinglePartQuery& query);
std::string ExpressionText(const QueryExpression& expression);

// Used by GoogleTest to print models in failure messages.
void PrintTo(const QueryCypher& query, std::ostream* out);
void PrintTo(const QueryExpression& expression, std::ostream* out);

}  // namespace lorvex::cypher
