/*
 * Turns a query model into one line of text by recursion. Overloads of Text, one for each model
 * type handled here, call the overload of the type they hold: an expression goes down from OR
 * through XOR, AND, NOT, comparison, arithmetic and the string, list and null operators to an
 * atom, and an atom can hold whole expressions again. Clauses and patterns are put together from
 * the same pieces, with ModelText and ExpressionText as the entry points. No state is shared,
 * since each call returns a string that its caller wraps or joins.
 */
#include "model_text.h"

#include <functional>
#include <sstream>
#include <vector>

#include "common/strings.h"

namespace lorvex::cypher {
namespace {

// Callers that pass a lambda must name the element type, as in List<QueryExpression>(...), because
// T cannot be deduced from a lambda given for a std::function parameter.
template <class T>
std::string List(const std::vector<T>& values, const std::function<std::string(const T&)>& text,
                 std::string_view separator = ", ") {
  std::vector<std::string> parts;
  for (const T& value : values) parts.push_back(text(value));
  return Join(parts, separator);
}

// A level with one operand prints as that operand; with several, as name(operands).
template <class T>
std::string Level(const char* name, const std::vector<T>& operands,
                  const std::function<std::string(const T&)>& text) {
  // An empty operand list does not take this branch, so it still shows the level's name and
  // parentheses.
  if (operands.size() == 1) return text(operands[0]);
  return std::string(name) + "(" + List(operands, text) + ")";
}

// Declared ahead because the types form a cycle: arguments, list items and parenthesised atoms
// hold whole expressions, while the definition needs the overloads for the lower levels first.
std::string Text(const QueryExpression& expression);

std::string Text(const QueryLiteral& literal) {
  // The first member that is set decides the text. The prefix keeps the types apart: the string 1
  // prints as s"1" and the integer 1 as i:1.
  if (literal.String) return "s\"" + *literal.String + "\"";
  if (literal.Integer) return "i:" + std::to_string(*literal.Integer);
  if (literal.Double) {
    // A stream prints 0.5 as 0.5, where std::to_string would give 0.500000. A whole value such as
    // 2.0 prints as d:2, so only the prefix tells it from i:2.
    std::ostringstream out;
    out << "d:" << *literal.Double;
    return out.str();
  }
  if (literal.Boolean) return *literal.Boolean ? "b:true" : "b:false";
  return "lit:none";
}

std::string Text(const QueryAtom& atom) {
  if (atom.Variable) return *atom.Variable;
  if (atom.Literal) return Text(*atom.Literal);
  if (atom.FunctionInvocation) {
    const QueryFunctionInvocation& call = *atom.FunctionInvocation;
    // A starred call returns before Distinct and the arguments are looked at, so it prints as
    // count(*) whatever they hold.
    if (call.Star) return call.FunctionName + "(*)";
    return call.FunctionName + "(" + (call.Distinct ? "DISTINCT " : "") +
           List<QueryExpression>(call.Expressions, [](auto& e) { return Text(e); }) + ")";
  }
  // The parentheses stay in the text, so (n) and n print differently although they mean the same.
  if (atom.ParenthesizedExpression) return "(" + Text(*atom.ParenthesizedExpression) + ")";
  if (atom.Parameter) return "$" + *atom.Parameter;
  // A list that is set but empty still prints its brackets; only an atom with no member set
  // reaches the last line.
  if (atom.List) return "[" + List<QueryExpression>(*atom.List, [](auto& e) { return Text(e); }) + "]";
  return "atom:none";
}

std::string Text(const QueryPropertyOrLabelsExpression& expression) {
  std::string text = Text(expression.Atom);
  for (const std::string& key : expression.PropertyKeys) text += "." + key;
  return text;
}

const char* StringOperatorText(StringOperator op) {
  // There is no default label, so a compiler that warns about switches can point out an enumerator
  // added without a text. The return after the switch covers values outside the enumeration.
  switch (op) {
    case StringOperator::StartsWithOperator:
      return "STARTS WITH";
    case StringOperator::EndsWithOperator:
      return "ENDS WITH";
    case StringOperator::ContainsOperator:
      return "CONTAINS";
  }
  return "?";
}

std::string Text(const QueryStringListNullOperatorExpression& expression) {
  std::string text = Text(expression.PropertyOrLabelsExpression);
  // IsNull has three states: unset means there is no null test, true prints isnull(...) and false
  // prints notnull(...). Testing the bare optional asks only whether it is set.
  if (expression.IsNull) return (*expression.IsNull ? "isnull(" : "notnull(") + text + ")";
  if (expression.In) return "in(" + text + ", " + Text(*expression.In) + ")";
  if (expression.StringOperatorExpression.empty()) return text;
  for (const auto& op : expression.StringOperatorExpression) {
    // Each operator is written before its own right operand, so n.x with STARTS WITH 'a' ends up
    // as str(n.x, STARTS WITH s"a").
    text += std::string(", ") + StringOperatorText(op.Operator) + " " + Text(op.PropertyOrLabelsExpression);
  }
  return "str(" + text + ")";
}

std::string Text(const QueryUnaryAddOrSubtractExpression& expression) {
  std::string text = Text(expression.StringListNullOperatorExpression);
  return expression.Negation ? "neg(" + text + ")" : text;
}

std::string Text(const QueryPowerOfExpression& expression) {
  return Level<QueryUnaryAddOrSubtractExpression>("pow", expression.QueryUnaryAddOrSubtractExpressions,
                                                  [](auto& e) { return Text(e); });
}

std::string Text(const QueryMultipleDivideModuloExpression& expression) {
  std::string text = Text(expression.PowerOfExpression);
  if (expression.PartialMultipleDivideModuloExpressions.empty()) return text;
  // Operators can differ within one level, so each is written with the operand to its right: a * b
  // / c prints as mul(a, * b, / c). The first operand has none.
  for (const auto& partial : expression.PartialMultipleDivideModuloExpressions) {
    const char* op = partial.MultiplyDivideOperator == MultiplyDivideModuloOperator::MultiplyOperator ? "*"
                     : partial.MultiplyDivideOperator == MultiplyDivideModuloOperator::DivideOperator ? "/"
                                                                                                      : "%";
    text += std::string(", ") + op + " " + Text(partial.QueryPowerOfExpression);
  }
  return "mul(" + text + ")";
}

std::string Text(const QueryAddOrSubtractExpression& expression) {
  std::string text = Text(expression.MultipleDivideModuloExpression);
  if (expression.PartialAddOrSubtractExpression.empty()) return text;
  // The level stays flat and in source order: 1 - 2 + 3 prints as add(i:1, - i:2, + i:3), with no
  // grouping implied.
  for (const auto& partial : expression.PartialAddOrSubtractExpression) {
    const char* op = partial.AddOrSubtractOperator == AddOrSubtractOperator::AddOperator ? "+" : "-";
    text += std::string(", ") + op + " " + Text(partial.MultipleDivideModuloExpression);
  }
  return "add(" + text + ")";
}

const char* ComparisonText(ComparisonOperator op) {
  switch (op) {
    case ComparisonOperator::None:
      return "?";
    case ComparisonOperator::EqualOperator:
      return "=";
    case ComparisonOperator::NotEqualOperator:
      return "<>";
    case ComparisonOperator::LessOperator:
      return "<";
    case ComparisonOperator::GreaterOperator:
      return ">";
    case ComparisonOperator::LessOrEqualOperator:
      return "<=";
    case ComparisonOperator::GreaterOrEqualOperator:
      return ">=";
  }
  return "?";
}

std::string Text(const QueryComparisonExpression& expression) {
  std::string text = Text(expression.AddOrSubtractExpression);
  if (expression.PartialComparisonExpressions.empty()) return text;
  // A chain stays one level, so a < b < c prints as cmp(a, < b, < c).
  for (const auto& partial : expression.PartialComparisonExpressions) {
    text += std::string(", ") + ComparisonText(partial.ComparisonOperator) + " " +
            Text(partial.AddOrSubtractExpression);
  }
  return "cmp(" + text + ")";
}

std::string Text(const QueryNotExpression& expression) {
  std::string text = Text(expression.ComparisonExpression);
  return expression.Not ? "not(" + text + ")" : text;
}

std::string Text(const QueryAndExpression& expression) {
  return Level<QueryNotExpression>("and", expression.NotExpressions, [](auto& e) { return Text(e); });
}

std::string Text(const QueryXorExpression& expression) {
  return Level<QueryAndExpression>("xor", expression.AndExpressions, [](auto& e) { return Text(e); });
}

std::string Text(const QueryOrExpression& expression) {
  // Levels with a single operand vanish on the way up: for a OR b AND c the first operand passes
  // through XOR and AND as plain a, the second becomes and(b, c), and the result is or(a, and(b,
  // c)).
  return Level<QueryXorExpression>("or", expression.XorExpressions, [](auto& e) { return Text(e); });
}

std::string Text(const QueryExpression& expression) { return Text(expression.OrExpression); }

std::string Text(const std::vector<QueryPropertyCondition>& map) {
  // An empty map adds nothing, not even the space, so a node without properties prints as (a).
  if (map.empty()) return "";
  return " {" + List<QueryPropertyCondition>(map, [](auto& c) { return c.Key + ": " + Text(c.Value); }) + "}";
}

std::string Text(const QueryNodePattern& node) {
  std::string text = "(" + node.Variable;
  for (const std::string& label : node.Labels) text += ":" + label;
  return text + Text(node.Properties) + ")";
}

std::string Text(const QueryRelationshipPattern& relationship) {
  // The two arrow heads are independent: both set gives <-[r]->, neither gives -[r]-. Without a
  // detail the two halves meet as --, while a detail with nothing in it still prints -[]-.
  std::string text = relationship.LeftArrow ? "<-" : "-";
  if (relationship.RelationshipDetail) {
    const QueryRelationshipDetail& detail = *relationship.RelationshipDetail;
    text += "[" + detail.Variable;
    if (!detail.Labels.empty()) text += ":" + Join(detail.Labels, "|");
    if (detail.Range) {
      // Either bound may be missing: 1 and 3 print as *1..3, only a maximum of 4 as *..4, and no
      // bounds as *.. so that the range itself still shows.
      text += "*" + (detail.Range->Min ? std::to_string(*detail.Range->Min) : "") + ".." +
              (detail.Range->Max ? std::to_string(*detail.Range->Max) : "");
    }
    text += Text(detail.Properties) + "]";
  }
  return text + (relationship.RightArrow ? "->" : "-");
}

std::string Text(const QueryPatternElement& element) {
  // The cast selects the node overload. Without it the call would choose this same function and
  // never end.
  std::string text = Text(static_cast<const QueryNodePattern&>(element));
  for (const QueryPatternElementChain& chain : element.QueryPatternElementChains) {
    text += Text(chain.RelationshipPattern) + Text(static_cast<const QueryNodePattern&>(chain));
  }
  return text;
}

std::string Text(const QueryMatch& match) {
  std::string text = std::string(match.Optional ? "OPTIONAL MATCH " : "MATCH ") +
                     List<QueryPatternElement>(match.PatternElements, [](auto& e) { return Text(e); });
  if (match.Where) text += " WHERE " + Text(*match.Where);
  return text;
}

std::string Text(const QueryProjectionBody& body) {
  std::string text = "RETURN";
  if (body.Distinct) text += " DISTINCT";
  // The star is a flag beside the items, so the comma is added only when items follow, as in
  // RETURN *, n.x {n.x}.
  if (body.All) text += body.ProjectionItems.empty() ? " *" : " *,";
  if (!body.ProjectionItems.empty()) {
    text += " " + List<QueryProjectionItem>(body.ProjectionItems, [](auto& item) {
              return Text(item.Expression) + " {" + item.Alias + "}";
            });
  }
  if (!body.Order.empty()) {
    // Ascending order is left unmarked; only DESC is written.
    text += " ORDER BY " + List<QuerySortItem>(body.Order, [](auto& sort) {
              return Text(sort.Expression) + (sort.Descending ? " DESC" : "");
            });
  }
  if (body.Skip) text += " SKIP " + Text(*body.Skip);
  if (body.Limit) text += " LIMIT " + Text(*body.Limit);
  return text;
}

}  // namespace

std::string ModelText(const QuerySinglePartQuery& query) {
  std::string text;
  // The space after each match separates it from what follows; with no matches the text starts at
  // RETURN.
  for (const QueryMatch& match : query.QueryMatches) text += Text(match) + " ";
  return text + Text(query.ProjectionBody);
}

std::string ExpressionText(const QueryExpression& expression) { return Text(expression); }

// GoogleTest finds PrintTo through the namespace of its argument, so both overloads must stay in
// the model's namespace and outside the unnamed one.
void PrintTo(const QueryCypher& query, std::ostream* out) { *out << ModelText(query); }

void PrintTo(const QueryExpression& expression, std::ostream* out) { *out << ExpressionText(expression); }

}  // namespace lorvex::cypher
