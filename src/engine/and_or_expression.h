// Conditions as data: a tree of AND and OR groups over finished SQL conditions, the distribution
// of its ORs into alternatives, and the writing of a tree as SQL text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/error.h"

namespace lorvex::engine {

inline constexpr size_t kDefaultMaxAlternatives = 1024;

struct AndOrExpression {
  bool And = false;                       // a group: AND when true, OR when false
  std::vector<AndOrExpression> Children;  // a group's members, in order
  std::string Expression;                 // a leaf when not empty
  // The leaf's text holds OR or XOR at its top level, so it is parenthesised wherever it is
  // joined with other conditions.
  bool Disjunction = false;

  bool IsLeaf() const { return !Expression.empty(); }
  bool operator==(const AndOrExpression&) const = default;
};

inline AndOrExpression NewAndOrLeaf(std::string expression, bool disjunction = false) {
  return AndOrExpression{false, {}, std::move(expression), disjunction};
}
inline AndOrExpression NewAndGroup(std::vector<AndOrExpression> children = {}) {
  return AndOrExpression{true, std::move(children), {}, false};
}
inline AndOrExpression NewOrGroup(std::vector<AndOrExpression> children = {}) {
  return AndOrExpression{false, std::move(children), {}, false};
}

// The tree as SQL: groups parenthesised, a disjunctive leaf too once joined with others.
std::string WriteAndOrExpression(const AndOrExpression& tree);

// Every alternative is an AND group free of OR groups. Fails instead of building more than
// maxAlternatives of them.
Result<std::vector<AndOrExpression>> UnwindOrExpressions(const AndOrExpression& tree,
                                                         size_t maxAlternatives = kDefaultMaxAlternatives);

// AND(x, y) for every x of and1 and y of and2, y varying fastest.
std::vector<AndOrExpression> CrossProductExpressions(const std::vector<AndOrExpression>& and1,
                                                     const std::vector<AndOrExpression>& and2);

}  // namespace lorvex::engine
