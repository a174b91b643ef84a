// Helpers shared by the transformer tests: one call from query text to printable outcome.
#pragma once

#include <string>
#include <string_view>

#include "cypher/transformer.h"
#include "cypher/printer.h"

namespace lorvex::cypher {

// The tree in its text form, or "error: " and the message.
inline std::string Transformed(std::string_view query) {
  auto result = TransformCypher(query);
  if (!result) return "error: " + result.error().Message();
  return PrintQuery(*result);
}

// The text form of the one expression returned by "RETURN <expression>", or the error.
inline std::string ReturnedExpression(std::string_view expression) {
  auto result = TransformCypher("RETURN " + std::string(expression));
  if (!result) return "error: " + result.error().Message();
  const auto& items = result->Parts.at(0).Projection.Items;
  if (items.size() != 1) return "not one item";
  return PrintExpression(items[0].Expression);
}

struct TextCase {
  std::string query;
  std::string expected;
};

}  // namespace lorvex::cypher
