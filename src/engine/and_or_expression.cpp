/*
 * Writes a condition tree as SQL text and distributes its ORs into a flat list of AND groups. Both
 * walks are recursive: writeTo appends to one shared string and reports whether the appended text
 * still needs parentheses, while unwind returns a list of alternatives that each level
 * concatenates for OR or multiplies for AND. The limit on alternatives is checked before a list is
 * joined or multiplied, and a tree that goes over it fails as a whole.
 */
#include "engine/and_or_expression.h"

#include "common/strings.h"

namespace lorvex::engine {

namespace {

// A node with neither text nor children counts as an empty group, so a group made of empty groups
// writes nothing either.
bool writesNothing(const AndOrExpression& tree) {
  if (tree.IsLeaf()) return false;
  for (const auto& child : tree.Children) {
    if (!writesNothing(child)) return false;
  }
  return true;
}

// Appends the tree's text; true when what was appended is an OR/XOR text without parentheses.
bool writeTo(const AndOrExpression& tree, std::string& out) {
  if (tree.IsLeaf()) {
    out += tree.Expression;
    return tree.Disjunction;
  }
  std::vector<const AndOrExpression*> written;
  for (const auto& child : tree.Children) {
    if (!writesNothing(child)) written.push_back(&child);
  }
  if (written.empty()) return false;
  // A lone member gets no parentheses here; its flag is handed up instead, so AND(OR(leaf "a OR
  // b"), c) still becomes ((a OR b) AND c).
  if (written.size() == 1) return writeTo(*written.front(), out);
  out += '(';
  for (size_t i = 0; i < written.size(); ++i) {
    if (i > 0) out += tree.And ? " AND " : " OR ";
    const size_t start = out.size();
    if (writeTo(*written[i], out)) {
      out.insert(start, 1, '(');
      out += ')';
    }
  }
  out += ')';
  return false;
}

Error tooManyAlternatives(size_t maxAlternatives) {
  return Error(ErrorKind::InvalidRequest, Sprintf("Query expands to more than %zu alternatives", maxAlternatives));
}

// The list built so far is consumed: when y has one alternative, x is moved, not copied.
std::vector<AndOrExpression> crossProduct(std::vector<AndOrExpression>&& and1,
                                          const std::vector<AndOrExpression>& and2) {
  std::vector<AndOrExpression> result;
  result.reserve(and1.size() * and2.size());
  for (auto& x : and1) {
    for (size_t j = 0; j < and2.size(); ++j) {
      AndOrExpression group = NewAndGroup();
      group.Children.reserve(2);
      // Each y needs its own x, so x can be given away at the last y and not before.
      group.Children.push_back(j + 1 == and2.size() ? std::move(x) : x);
      group.Children.push_back(and2[j]);
      result.push_back(std::move(group));
    }
  }
  return result;
}

// For AND(a, OR(b, c)) the result is AND(AND(a), AND(b)) and AND(AND(a), AND(c)).
Result<std::vector<AndOrExpression>> unwind(const AndOrExpression& tree, size_t maxAlternatives) {
  if (tree.IsLeaf()) {
    std::vector<AndOrExpression> single(1, NewAndGroup());
    single.front().Children.push_back(tree);
    return single;
  }
  std::vector<AndOrExpression> alternatives;
  for (const auto& child : tree.Children) {
    auto childAlternatives = unwind(child, maxAlternatives);
    if (!childAlternatives) return childAlternatives;
    if (tree.And) {
      if (alternatives.empty()) {
        alternatives = std::move(*childAlternatives);
      } else {
        // Dividing avoids a product that could overflow. With a limit of 1024 and 3 new
        // alternatives, 1024 / 3 is 341, so 341 existing ones fit (1023) and 342 do not.
        if (!childAlternatives->empty() &&
            alternatives.size() > maxAlternatives / childAlternatives->size()) {
          return Fail(tooManyAlternatives(maxAlternatives));
        }
        alternatives = crossProduct(std::move(alternatives), *childAlternatives);
      }
    } else {
      // In this branch the list stays within the limit, so the unsigned subtraction cannot wrap.
      if (childAlternatives->size() > maxAlternatives - alternatives.size()) {
        return Fail(tooManyAlternatives(maxAlternatives));
      }
      for (auto& alternative : *childAlternatives) alternatives.push_back(std::move(alternative));
    }
  }
  return alternatives;
}

}  // namespace

std::string WriteAndOrExpression(const AndOrExpression& tree) {
  std::string out;
  writeTo(tree, out);
  return out;
}

Result<std::vector<AndOrExpression>> UnwindOrExpressions(const AndOrExpression& tree,
                                                         size_t maxAlternatives) {
  auto alternatives = unwind(tree, maxAlternatives);
  // Catches a limit of 0: a leaf returns its one alternative without looking at the limit.
  if (alternatives && alternatives->size() > maxAlternatives) {
    return Fail(tooManyAlternatives(maxAlternatives));
  }
  return alternatives;
}

std::vector<AndOrExpression> CrossProductExpressions(const std::vector<AndOrExpression>& and1,
                                                     const std::vector<AndOrExpression>& and2) {
  return crossProduct(std::vector<AndOrExpression>(and1), and2);
}

}  // namespace lorvex::engine
