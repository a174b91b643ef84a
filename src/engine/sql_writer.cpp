#include "engine/sql_writer.h"

#include "common/strings.h"
#include "engine/sql_text.h"

namespace lorvex::engine {

using cypher::ExprKind;

namespace {

// How tightly SQL binds each form; an operand binding less tightly than its place needs is
// parenthesised. LIKE, IN and IS NULL bind more loosely in SQL than the comparisons and the
// arithmetic around them in Cypher, hence their low place.
enum Precedence : int {
  kOr = 1,
  kXor = 2,
  kAnd = 3,
  kNot = 4,
  kPredicate = 5,  // comparisons, LIKE, IN, IS NULL
  kAdd = 6,
  kMultiply = 7,
  kNegate = 8,
  kAtom = 9,
};

const char* ComparisonText(cypher::CompareOp op) {
  switch (op) {
    case cypher::CompareOp::Equal:
      return "=";
    case cypher::CompareOp::NotEqual:
      return "<>";
    case cypher::CompareOp::Less:
      return "<";
    case cypher::CompareOp::Greater:
      return ">";
    case cypher::CompareOp::LessOrEqual:
      return "<=";
    case cypher::CompareOp::GreaterOrEqual:
      return ">=";
  }
  return "=";
}

std::string LiteralSQL(const cypher::Literal& literal) {
  switch (literal.LiteralType) {
    case cypher::Literal::Type::String:
      return QuoteSQLString(literal.String);
    case cypher::Literal::Type::Integer:
      return std::to_string(literal.Integer);
    case cypher::Literal::Type::Float:
      return FormatDouble(literal.Float);
    case cypher::Literal::Type::Boolean:
      return literal.Boolean ? "true" : "false";
    case cypher::Literal::Type::Null:
      break;
  }
  return "NULL";
}

}  // namespace

std::string DerivedColumns::Reference(const std::string& qualifiedColumn) {
  auto [entry, inserted] = names_.try_emplace(qualifiedColumn, columns_.size());
  if (inserted) columns_.push_back(qualifiedColumn);
  return Sprintf("c%zu", entry->second);
}

std::string DerivedColumns::InnerSelectList() const {
  if (columns_.empty()) return "1";
  std::vector<std::string> items;
  items.reserve(columns_.size());
  for (size_t i = 0; i < columns_.size(); ++i) items.push_back(Sprintf("%s AS c%zu", columns_[i].c_str(), i));
  return Join(items, ", ");
}

std::string Placeholders::Add(ArgumentSource source) {
  sources_.push_back(std::move(source));
  return "?" + std::to_string(sources_.size() - 1);
}

std::string Placeholders::Finish(const std::string& statement, std::vector<ArgumentSource>& ordered) const {
  ordered.clear();
  if (sources_.empty()) return statement;
  std::string out;
  out.reserve(statement.size());
  bool quoted = false;
  for (size_t i = 0; i < statement.size(); ++i) {
    const char c = statement[i];
    // Quoted literals hold a backslash only as the first of a pair.
    if (quoted && c == '\\' && i + 1 < statement.size()) {
      out.push_back(c);
      out.push_back(statement[++i]);
      continue;
    }
    if (c == '\'') quoted = !quoted;
    out.push_back(c);
    if (quoted || c != '?') continue;
    size_t number = 0;
    while (i + 1 < statement.size() && statement[i + 1] >= '0' && statement[i + 1] <= '9') {
      number = number * 10 + static_cast<size_t>(statement[++i] - '0');
    }
    ordered.push_back(sources_[number]);
  }
  return out;
}

std::string SQLWriter::Alias(bool node, int slot) { return Sprintf("%s%d", node ? "a" : "r", slot); }

std::string SQLWriter::Column(int variable, const std::string& column) {
  const Variable& bound = query_.Variables[static_cast<size_t>(variable)];
  std::string qualified = Alias(bound.Kind == VariableKind::Node, bound.Slot) + "." + column;
  return derived_ ? derived_->Reference(qualified) : qualified;
}

std::string SQLWriter::Item(const BoundExpr& expression) {
  if (!expression.IsBareVariable()) return Expression(expression);
  const bool node = expression.Type == ValueType::Node;
  Column(expression.Variable, "id");  // its first use, for a derived table's column order
  static constexpr const char* kNodeColumns[] = {"id", "value", "type"};
  static constexpr const char* kRelationColumns[] = {"from_id", "to_id", "type"};
  std::vector<std::string> columns;
  for (const char* column : node ? kNodeColumns : kRelationColumns) columns.push_back(Column(expression.Variable, column));
  return Join(columns, ", ");
}

std::string SQLWriter::Expression(const BoundExpr& expression, bool* disjunction) {
  if (disjunction != nullptr) {
    *disjunction = expression.Parentheses == 0 &&
                   (expression.Kind == ExprKind::Or || expression.Kind == ExprKind::Xor);
  }
  return Write(expression).text;
}

std::string SQLWriter::Operand(const BoundExpr& expression, int above) {
  Fragment fragment = Write(expression);
  return fragment.precedence > above ? std::move(fragment.text) : "(" + fragment.text + ")";
}

SQLWriter::Fragment SQLWriter::Write(const BoundExpr& expression) {
  if (expression.Parentheses == 0) return WriteBare(expression);
  const auto pairs = static_cast<size_t>(expression.Parentheses);
  return {std::string(pairs, '(') + WriteBare(expression).text + std::string(pairs, ')'), kAtom};
}

SQLWriter::Fragment SQLWriter::WriteBare(const BoundExpr& expression) {
  const auto& operands = expression.Operands;
  switch (expression.Kind) {
    case ExprKind::Literal:
      return {LiteralSQL(expression.Value), kAtom};
    case ExprKind::Parameter:
      return {Parameter({expression.Parameter, 0, ArgumentSource::Role::Value}), kAtom};
    case ExprKind::Variable:
      return {Column(expression.Variable, "id"), kAtom};
    case ExprKind::Property:
      return {Column(expression.Variable, expression.Column), kAtom};
    case ExprKind::Negate: {
      std::string operand = Operand(operands[0], kNegate - 1);
      // "- -1" must not become "--1".
      if (!operand.empty() && operand.front() == '-') operand = "(" + operand + ")";
      return {"-" + operand, kNegate};
    }
    case ExprKind::Binary: {
      if (expression.Binary == cypher::BinaryOp::Power) {
        // SQL's "^" is a bitwise XOR, hence POW.
        return {"POW(" + Write(operands[0]).text + ", " + Write(operands[1]).text + ")", kAtom};
      }
      const bool additive =
          expression.Binary == cypher::BinaryOp::Add || expression.Binary == cypher::BinaryOp::Subtract;
      const int level = additive ? kAdd : kMultiply;
      const char* op = "+";
      switch (expression.Binary) {
        case cypher::BinaryOp::Subtract:
          op = "-";
          break;
        case cypher::BinaryOp::Multiply:
          op = "*";
          break;
        case cypher::BinaryOp::Divide:
          // Integers divide into an integer, as in Cypher; SQL's "/" gives a decimal.
          op = expression.Type == ValueType::Integer ? "DIV" : "/";
          break;
        case cypher::BinaryOp::Modulo:
          op = "%";
          break;
        default:
          break;
      }
      return {Operand(operands[0], level - 1) + " " + op + " " + Operand(operands[1], level), level};
    }
    case ExprKind::Comparison: {
      // a < b <= c means a < b AND b <= c.
      std::vector<std::string> texts;
      texts.reserve(operands.size());
      for (const auto& operand : operands) texts.push_back(Operand(operand, kPredicate));
      std::vector<std::string> pairs;
      for (size_t i = 0; i < expression.Comparisons.size(); ++i) {
        pairs.push_back(texts[i] + " " + ComparisonText(expression.Comparisons[i]) + " " + texts[i + 1]);
      }
      if (pairs.size() == 1) return {std::move(pairs.front()), kPredicate};
      return {"(" + Join(pairs, " AND ") + ")", kAtom};
    }
    case ExprKind::And:
    case ExprKind::Or:
    case ExprKind::Xor: {
      const int level = expression.Kind == ExprKind::And ? kAnd : expression.Kind == ExprKind::Xor ? kXor : kOr;
      const char* op = expression.Kind == ExprKind::And ? " AND " : expression.Kind == ExprKind::Xor ? " XOR " : " OR ";
      std::vector<std::string> texts;
      texts.reserve(operands.size());
      for (const auto& operand : operands) texts.push_back(Operand(operand, level));
      return {Join(texts, op), level};
    }
    case ExprKind::Not:
      return {"NOT " + Operand(operands[0], kNot), kNot};
    case ExprKind::StringMatch: {
      const BoundExpr& pattern = operands[1];
      std::string like = pattern.Kind == ExprKind::Parameter
                             ? LikePatternOfPlaceholder(Write(pattern).text, expression.String)
                             : LikePattern(pattern.Value.String, expression.String);
      return {Operand(operands[0], kPredicate) + " LIKE " + like, kPredicate};
    }
    case ExprKind::In: {
      const BoundExpr& list = operands[1];
      std::vector<std::string> items;
      if (!list.Parameter.empty()) {
        for (int64_t i = 0; i < list.Value.Integer; ++i) {
          items.push_back(Parameter({list.Parameter, static_cast<size_t>(i), ArgumentSource::Role::ListItem}));
        }
      } else {
        for (const auto& item : list.Operands) items.push_back(Write(item).text);
      }
      // An empty list holds nothing, not even a null.
      if (items.empty()) return {"FALSE", kAtom};
      return {Operand(operands[0], kPredicate) + " IN (" + Join(items, ", ") + ")", kPredicate};
    }
    case ExprKind::IsNull:
      return {Operand(operands[0], kPredicate) + (expression.Negated ? " IS NOT NULL" : " IS NULL"), kPredicate};
    case ExprKind::Call:
      return {Call(expression), kAtom};
    case ExprKind::List:
      break;
  }
  return {"NULL", kAtom};
}

std::string SQLWriter::Call(const BoundExpr& expression) {
  if (expression.Star) return "COUNT(*)";
  const Function& function = *expression.Function;
  const BoundExpr& argument = expression.Operands.front();
  switch (function.Form) {
    case FunctionForm::TypeColumn:
      Column(argument.Variable, "id");  // its first use, for a derived table's column order
      return Column(argument.Variable, "type");
    case FunctionForm::Labels: {
      const std::string id = Column(argument.Variable, "id");
      std::string labels = "JSON_ARRAY(" + Column(argument.Variable, "type") + ")";
      // A node OPTIONAL MATCH did not find has no labels, not a list of one null.
      if (query_.Variables[static_cast<size_t>(argument.Variable)].Optional) {
        labels = "IF(" + id + " IS NULL, NULL, " + labels + ")";
      }
      return labels;
    }
    case FunctionForm::Collect:
      // GROUP_CONCAT skips nulls, as collect does, and an empty group gives the empty list;
      // CONCAT makes a number the text that JSON_QUOTE takes.
      return "CONCAT('[', COALESCE(GROUP_CONCAT(" + std::string(expression.Distinct ? "DISTINCT " : "") +
             "JSON_QUOTE(CONCAT(" + Write(argument).text + "))), ''), ']')";
    case FunctionForm::Call:
      break;
  }
  return std::string(function.SQLName) + "(" + (expression.Distinct ? "DISTINCT " : "") + Write(argument).text +
         ")";
}

}  // namespace lorvex::engine
