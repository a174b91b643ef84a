/*
 * Renders a query tree, or a single expression, as one line of text. PrintQuery goes down from
 * query parts to clauses, projections, patterns and expressions, and each level joins the strings
 * its children return. Text and PathText reach each other, since an expression can hold patterns
 * and a pattern's property map holds expressions, so both are declared ahead. Nothing is stored
 * between calls and the tree is only read, but the recursion goes as deep as the tree is nested.
 */
#include "cypher/printer.h"

#include <sstream>
#include <vector>

#include "common/strings.h"

namespace lorvex::cypher {
namespace {

std::string Text(const Expr& expression);
std::string PathText(const PatternPath& path);

// An empty vector gives an empty string, so a list without items prints as [].
std::string List(const std::vector<Expr>& operands, std::string_view separator = ", ") {
  std::vector<std::string> parts;
  parts.reserve(operands.size());
  for (const Expr& operand : operands) parts.push_back(Text(operand));
  return Join(parts, separator);
}

std::string LiteralText(const Literal& literal) {
  switch (literal.LiteralType) {
    case Literal::Type::String:
      return "s\"" + literal.String + "\"";
    case Literal::Type::Integer:
      return "i:" + std::to_string(literal.Integer);
    case Literal::Type::Float: {
      std::ostringstream out;
      // Default stream formatting writes 2.0 as 2, so the prefix alone tells d:2 from the integer
      // i:2.
      out << "d:" << literal.Float;
      return out.str();
    }
    case Literal::Type::Boolean:
      return literal.Boolean ? "b:true" : "b:false";
    case Literal::Type::Null:
      // Null shares the return after the switch with values outside the enum.
      break;
  }
  return "lit:none";
}

const char* BinaryText(BinaryOp op) {
  switch (op) {
    case BinaryOp::Add:
      return "+";
    case BinaryOp::Subtract:
      return "-";
    case BinaryOp::Multiply:
      return "*";
    case BinaryOp::Divide:
      return "/";
    case BinaryOp::Modulo:
      return "%";
    case BinaryOp::Power:
      return "^";
  }
  return "?";
}

const char* CompareText(CompareOp op) {
  switch (op) {
    case CompareOp::Equal:
      return "=";
    case CompareOp::NotEqual:
      return "<>";
    case CompareOp::Less:
      return "<";
    case CompareOp::Greater:
      return ">";
    case CompareOp::LessOrEqual:
      return "<=";
    case CompareOp::GreaterOrEqual:
      return ">=";
  }
  return "?";
}

const char* StringText(StringOp op) {
  switch (op) {
    case StringOp::StartsWith:
      return "STARTS WITH";
    case StringOp::EndsWith:
      return "ENDS WITH";
    case StringOp::Contains:
      return "CONTAINS";
    case StringOp::Regex:
      return "=~";
  }
  return "?";
}

// The level an operator chains at: + and - together, *, / and % together, ^ alone.
int Level(BinaryOp op) {
  // The numbers have two uses: ChainsWith compares them, and Bare picks the name add, mul or pow
  // by them.
  if (op == BinaryOp::Add || op == BinaryOp::Subtract) return 0;
  if (op == BinaryOp::Power) return 2;
  return 1;
}

// Decides whether the left operand may print flat within its parent. Written parentheses stop the
// chain: a + b + c prints add(a, + b, + c), but (a + b) + c prints add((add(a, + b)), + c). String
// matches have no levels, so they chain whatever their operators are.
bool ChainsWith(const Expr& left, const Expr& parent) {
  return left.Kind == parent.Kind && left.Parentheses == 0 &&
         (parent.Kind != ExprKind::Binary || Level(left.Binary) == Level(parent.Binary));
}

// Operand texts of a left-leaning chain, each after its operator ("- i:2").
void Chain(const Expr& expression, std::vector<std::string>& parts) {
  const Expr& left = expression.Operands[0];
  if (ChainsWith(left, expression)) {
    // The recursion comes before this node's right operand is added, so the parts stay in source
    // order. A chain on the right side is not followed; Text prints it as a nested call.
    Chain(left, parts);
  } else {
    parts.push_back(Text(left));
  }
  const std::string right = Text(expression.Operands[1]);
  // The kind is asked first, because the transformer sets Binary only on Binary nodes.
  if (expression.Kind == ExprKind::StringMatch) {
    parts.push_back(std::string(StringText(expression.String)) + " " + right);
  } else if (expression.Binary == BinaryOp::Power) {
    // Power is alone at its level, so the name says it all: 2 ^ 3 prints pow(i:2, i:3).
    parts.push_back(right);
  } else {
    parts.push_back(std::string(BinaryText(expression.Binary)) + " " + right);
  }
}

// The text without the expression's own parentheses, which Text puts around it. Operands are read
// by position and unchecked, so a tree built by hand must have the operand layout the transformer
// uses for each kind.
std::string Bare(const Expr& expression) {
  switch (expression.Kind) {
    case ExprKind::Literal:
      return LiteralText(expression.Value);
    case ExprKind::Parameter:
      return "$" + expression.Name;
    case ExprKind::Variable:
      return expression.Name;
    case ExprKind::Property:
      return Text(expression.Operands[0]) + "." + expression.Name;
    case ExprKind::Negate:
      return "neg(" + Text(expression.Operands[0]) + ")";
    case ExprKind::Not:
      return "not(" + Text(expression.Operands[0]) + ")";
    case ExprKind::Binary:
    case ExprKind::StringMatch: {
      std::vector<std::string> parts;
      Chain(expression, parts);
      // The topmost operator names the whole chain, which works because a chain never mixes
      // levels.
      const char* name = expression.Kind == ExprKind::StringMatch ? "str"
                         : Level(expression.Binary) == 0          ? "add"
                         : Level(expression.Binary) == 1          ? "mul"
                                                                  : "pow";
      return std::string(name) + "(" + Join(parts, ", ") + ")";
    }
    case ExprKind::Comparison: {
      std::string text = "cmp(" + Text(expression.Operands[0]);
      // Operator i stands between operands i and i + 1, so there must be one operand more than
      // operators: 1 < x <= 5 prints cmp(i:1, < x, <= i:5).
      for (size_t i = 0; i < expression.Comparisons.size(); ++i) {
        text += std::string(", ") + CompareText(expression.Comparisons[i]) + " " +
                Text(expression.Operands[i + 1]);
      }
      return text + ")";
    }
    case ExprKind::And:
      return "and(" + List(expression.Operands) + ")";
    case ExprKind::Or:
      return "or(" + List(expression.Operands) + ")";
    case ExprKind::Xor:
      return "xor(" + List(expression.Operands) + ")";
    case ExprKind::In:
      return "in(" + Text(expression.Operands[0]) + ", " + Text(expression.Operands[1]) + ")";
    case ExprKind::IsNull:
      return (expression.Negated ? "notnull(" : "isnull(") + Text(expression.Operands[0]) + ")";
    case ExprKind::Call:
      if (expression.Star) return expression.Name + "(*)";
      return expression.Name + "(" + (expression.Distinct ? "DISTINCT " : "") + List(expression.Operands) + ")";
    case ExprKind::List:
      return "[" + List(expression.Operands) + "]";
    case ExprKind::Case:
      // Three operands could be a subject, a WHEN and a THEN, or a WHEN, a THEN and an ELSE; the
      // printed flags tell the two apart.
      return std::string(expression.HasSubject ? "case(subject, " : "case(") + (expression.HasElse ? "else, " : "") +
             List(expression.Operands) + ")";
    case ExprKind::ListPredicate: {
      // Indexed by the enum's value, so the names must follow the order in which Quantifier
      // declares its members.
      static const char* kNames[] = {"any", "all", "none", "single"};
      return std::string(kNames[static_cast<int>(expression.Quantifier)]) + "(" + expression.Name + " IN " +
             List(expression.Operands) + ")";
    }
    case ExprKind::Comprehension:
      // The operands are the list, the condition and the result, so [x IN xs] prints [x IN xs,
      // b:true, x].
      return "[" + expression.Name + " IN " + List(expression.Operands) + "]";
    case ExprKind::Map: {
      std::vector<std::string> entries;
      // Stopping at the shorter vector keeps both indexes in range if keys and values differ in
      // number.
      for (size_t i = 0; i < expression.Keys.size() && i < expression.Operands.size(); ++i) {
        entries.push_back(expression.Keys[i] + ": " + Text(expression.Operands[i]));
      }
      return "{" + Join(entries, ", ") + "}";
    }
    case ExprKind::Pattern:
      // The node must hold a path, since front() on an empty vector is undefined.
      return "pattern(" + PathText(expression.Patterns.front()) + ")";
    case ExprKind::Exists: {
      std::vector<std::string> paths;
      for (const PatternPath& path : expression.Patterns) paths.push_back(PathText(path));
      return "exists(" + Join(paths, ", ") + (expression.Operands.empty() ? "" : " WHERE " + Text(expression.Operands[0])) + ")";
    }
  }
  return "?";
}

std::string Text(const Expr& expression) {
  const size_t pairs = static_cast<size_t>(expression.Parentheses);
  return std::string(pairs, '(') + Bare(expression) + std::string(pairs, ')');
}

std::string MapText(const std::vector<PropertyCondition>& map) {
  // The leading space belongs to the map, so a node without properties prints (a:L) and not (a:L
  // ).
  if (map.empty()) return "";
  std::vector<std::string> parts;
  for (const auto& condition : map) parts.push_back(condition.Key + ": " + Text(condition.Value));
  return " {" + Join(parts, ", ") + "}";
}

std::string NodeText(const NodePattern& node) {
  std::string text = "(" + node.Variable;
  for (const std::string& label : node.Labels) text += ":" + label;
  return text + MapText(node.Properties) + ")";
}

std::string RelationshipText(const RelationshipPattern& relationship) {
  // The two arrows are independent, which gives --, -->, <-- and <-->. Brackets print whenever a
  // detail was written, so -[]- stays apart from --.
  std::string text = relationship.LeftArrow ? "<-" : "-";
  if (relationship.HasDetail) {
    text += "[" + relationship.Variable;
    if (!relationship.Types.empty()) text += ":" + Join(relationship.Types, "|");
    if (relationship.Length) {
      const Range& range = *relationship.Length;
      // A missing bound leaves its side empty: * prints as *.. and *2.. stays *2.., while *3
      // prints as *3..3 because the transformer sets both bounds.
      text += "*" + (range.Min ? std::to_string(*range.Min) : "") + ".." +
              (range.Max ? std::to_string(*range.Max) : "");
    }
    text += MapText(relationship.Properties) + "]";
  }
  return text + (relationship.RightArrow ? "->" : "-");
}

std::string PathText(const PatternPath& path) {
  std::string text = NodeText(path.Start);
  for (const PatternStep& step : path.Steps) text += RelationshipText(step.Relationship) + NodeText(step.Node);
  if (path.Shortest != ShortestPaths::None) {
    text = (path.Shortest == ShortestPaths::One ? "shortestPath(" : "allShortestPaths(") + text + ")";
  }
  // Added after the function name, so the variable stands outside it: p =
  // shortestPath((a)-[:X]->(b)).
  if (!path.PathVariable.empty()) text = path.PathVariable + " = " + text;
  return text;
}

std::string ClauseText(const ReadingClause& clause) {
  // An UNWIND clause has neither patterns nor a condition, so it is answered before those are
  // read.
  if (clause.Unwind) return "UNWIND " + Text(clause.Unwind->List) + " AS " + clause.Unwind->Variable;
  std::vector<std::string> paths;
  for (const PatternPath& path : clause.Patterns) paths.push_back(PathText(path));
  std::string text = std::string(clause.Optional ? "OPTIONAL MATCH " : "MATCH ") + Join(paths, ", ");
  if (clause.Where) text += " WHERE " + Text(*clause.Where);
  return text;
}

std::string ProjectionText(const Projection& projection, bool with) {
  std::string text = with ? "WITH" : "RETURN";
  if (projection.Distinct) text += " DISTINCT";
  // The comma is there only when items follow the star, as in RETURN *, a {a}.
  if (projection.All) text += projection.Items.empty() ? " *" : " *,";
  if (!projection.Items.empty()) {
    std::vector<std::string> items;
    for (const ProjectionItem& item : projection.Items) items.push_back(Text(item.Expression) + " {" + item.Text + "}");
    text += " " + Join(items, ", ");
  }
  if (!projection.Order.empty()) {
    std::vector<std::string> items;
    for (const SortItem& sort : projection.Order) {
      items.push_back(Text(sort.Expression) + (sort.Descending ? " DESC" : ""));
    }
    text += " ORDER BY " + Join(items, ", ");
  }
  if (projection.Skip) text += " SKIP " + Text(*projection.Skip);
  if (projection.Limit) text += " LIMIT " + Text(*projection.Limit);
  if (projection.Where) text += " WHERE " + Text(*projection.Where);
  return text;
}

}  // namespace

namespace {

std::string PartsText(const std::vector<QueryPart>& queryParts) {
  std::vector<std::string> parts;
  for (size_t p = 0; p < queryParts.size(); ++p) {
    std::string text;
    for (const ReadingClause& clause : queryParts[p].Reading) text += ClauseText(clause) + " ";
    // Every part but the last ends in WITH, so the position alone picks the keyword.
    parts.push_back(text + ProjectionText(queryParts[p].Projection, p + 1 < queryParts.size()));
  }
  return Join(parts, " ");
}

}  // namespace

std::string PrintQuery(const Query& query) {
  std::string text = PartsText(query.Parts);
  // The first branch is query.Parts, so a keyword is written only before the further ones.
  for (const UnionQuery& joined : query.Unions) {
    text += (joined.All ? " UNION ALL " : " UNION ") + PartsText(joined.Parts);
  }
  return text;
}

std::string PrintExpression(const Expr& expression) { return Text(expression); }

void PrintTo(const Query& query, std::ostream* out) { *out << PrintQuery(query); }

void PrintTo(const Expr& expression, std::ostream* out) { *out << PrintExpression(expression); }

}  // namespace lorvex::cypher
