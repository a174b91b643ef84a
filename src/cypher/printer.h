// A compact text form of the query tree, for tables of expected trees and for readable failure
// messages. Every node that holds more than one operand is named, so two different trees never
// print alike:
//   MATCH (a:L)-[r:X|Y]->(b) WHERE cmp(a.x, = i:1) RETURN DISTINCT a {a} SKIP i:2 LIMIT i:5
// Atoms: a variable by name, i:1, d:0.5, s"text", b:true, lit:none, f(args), [items], $p; an
// expression written in parentheses prints inside them. Chains of one operator print flat.
#pragma once

#include <ostream>
#include <string>

#include "cypher/ast.h"

namespace lorvex::cypher {

std::string PrintQuery(const Query& query);
std::string PrintExpression(const Expr& expression);

// Used by GoogleTest to print trees in failure messages.
void PrintTo(const Query& query, std::ostream* out);
void PrintTo(const Expr& expression, std::ostream* out);

}  // namespace lorvex::cypher
