#include "engine/and_or_expression.h"

#include "common/strings.h"

namespace lorvex::engine {

namespace {

struct Written {
  std::string text;
  bool bareDisjunction = false;  // an OR/XOR text not yet in parentheses
};

Written write(const AndOrExpression& tree) {
  if (tree.IsLeaf()) return Written{tree.Expression, tree.Disjunction};
  std::vector<Written> parts;
  for (const auto& child : tree.Children) {
    Written written = write(child);
    if (!written.text.empty()) parts.push_back(std::move(written));
  }
  if (parts.empty()) return {};
  if (parts.size() == 1) return std::move(parts.front());
  std::vector<std::string> texts;
  texts.reserve(parts.size());
  for (auto& part : parts) {
    texts.push_back(part.bareDisjunction ? "(" + part.text + ")" : std::move(part.text));
  }
  return Written{"(" + Join(texts, tree.And ? " AND " : " OR ") + ")", false};
}

Error tooManyAlternatives(size_t maxAlternatives) {
  return Error(Sprintf("Query expands to more than %zu alternatives", maxAlternatives));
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
      group.Children.push_back(j + 1 == and2.size() ? std::move(x) : x);
      group.Children.push_back(and2[j]);
      result.push_back(std::move(group));
    }
  }
  return result;
}

Result<std::vector<AndOrExpression>> unwind(const AndOrExpression& tree, size_t maxAlternatives) {
  if (tree.IsLeaf()) return std::vector<AndOrExpression>{NewAndGroup({tree})};
  std::vector<AndOrExpression> alternatives;
  for (const auto& child : tree.Children) {
    auto childAlternatives = unwind(child, maxAlternatives);
    if (!childAlternatives) return childAlternatives;
    if (tree.And) {
      if (alternatives.empty()) {
        alternatives = std::move(*childAlternatives);
      } else {
        if (!childAlternatives->empty() &&
            alternatives.size() > maxAlternatives / childAlternatives->size()) {
          return Fail(tooManyAlternatives(maxAlternatives));
        }
        alternatives = crossProduct(std::move(alternatives), *childAlternatives);
      }
    } else {
      if (childAlternatives->size() > maxAlternatives - alternatives.size()) {
        return Fail(tooManyAlternatives(maxAlternatives));
      }
      for (auto& alternative : *childAlternatives) alternatives.push_back(std::move(alternative));
    }
  }
  return alternatives;
}

}  // namespace

Result<std::string> BuildAndOrExpression(const AndOrExpression& tree) { return write(tree).text; }

Result<std::vector<AndOrExpression>> UnwindOrExpressions(const AndOrExpression& tree,
                                                         size_t maxAlternatives) {
  auto alternatives = unwind(tree, maxAlternatives);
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
