/*
 * Turns a parsed Cypher expression into SQL text during one walk, from the innermost level
 * outwards. Callbacks for names, literals and nested texts fill slots, the exit of an operand
 * makes SQL of them, and the exits of the wider levels, from string operators up to OR, join the
 * texts below and clear them for the next sibling. The partial texts live in current, which is
 * pushed on stack when parentheses, a call or an IN list opens and restored when it closes, so
 * enters and exits must pair up. Helpers at the top quote values and restrict column names before
 * they reach the SQL.
 */
#include "engine/expression_builder.h"

#include <charconv>
#include <cmath>

#include "common/strings.h"
#include "engine/try.h"

namespace lorvex::engine {

using namespace lorvex::cypher;

// Takes text whose backslash escapes are still as written and copies each pair whole, so an
// escaped quote does not end the string. A bare quote gains a backslash: it's becomes 'it\'s'.
// Text in which a backslash is just a character belongs in QuoteSQLValue.
std::string QuoteSQLString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('\'');
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      out.push_back('\\');
      // An escape sequence is the server's to read; a lone backslash at the end would escape
      // the closing quote, so it is doubled.
      const char escaped = i + 1 < text.size() ? text[++i] : '\\';
      out.push_back(escaped == '\0' ? '0' : escaped);
    } else if (c == '\'') {
      out += "\\'";
    } else if (c == '\0') {
      out += "\\0";  // the same character, but no client can cut the statement at it
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

// Takes the plain characters of a value. Doubling the backslashes makes QuoteSQLString see
// complete pairs: a\b becomes a\\b and passes through as 'a\\b', where a single backslash would be
// read by the server as the start of an escape.
std::string QuoteSQLValue(std::string_view value) {
  std::string escaped;
  escaped.reserve(value.size());
  for (char c : value) {
    if (c == '\\') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return QuoteSQLString(escaped);
}

// to_chars ignores the locale and gives the shortest text that reads back as the same double.
// 1e+20 already has an e and stays as it is; without the finite test, infinity would come out as
// inf.0.
std::string FormatDouble(double value) {
  if (!std::isfinite(value)) return "NULL";  // SQL has no infinity; literals and parameters refuse it
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return "NULL";
  std::string text(buffer, end);
  // 2.0 must stay a double, not become the integer 2.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// The name is unescaped before the comparison, so what is returned is a name from this list and
// not the spelling in the query. A path such as n.a.b arrives joined as a.b, matches nothing and
// fails.
Result<std::string> AssetColumn(const std::string& property) {
  const std::string name = UnescapeLabel(property);
  if (name == "id" || name == "value" || name == "type") return name;
  if (name == "key") return std::string("value");  // the name the HTTP API gives the value
  return Fail(Sprintf("Property %s is not supported", property.c_str()));
}

// The lists differ by kind: value and key are refused on a relation, while source, from_id and
// to_id are refused on a node.
Result<std::string> RelationColumn(const std::string& property) {
  const std::string name = UnescapeLabel(property);
  if (name == "id" || name == "type" || name == "source" || name == "from_id" || name == "to_id") return name;
  return Fail(Sprintf("Property %s is not supported", property.c_str()));
}

namespace {

// Parameter strings are plain characters, hence QuoteSQLValue. OnInParameter calls this for each
// item, so a list inside a list also ends in the error.
Result<std::string> scalarSQL(const ParameterValue& value, const std::string& name) {
  switch (value.Type) {
    case ParameterValue::Kind::Null:
      return std::string("NULL");
    case ParameterValue::Kind::Boolean:
      return std::string(value.Boolean ? "true" : "false");
    case ParameterValue::Kind::Integer:
      return std::to_string(value.Integer);
    case ParameterValue::Kind::Double:
      return FormatDouble(value.Double);
    case ParameterValue::Kind::String:
      return QuoteSQLValue(value.String);
    case ParameterValue::Kind::List:
      break;
  }
  return Fail(Sprintf("Parameter %s is a list, which is only supported after IN", name.c_str()));
}

// Null means either no parameter map or no such name. The pointer leads into the map and is good
// only while the entry stays there.
const ParameterValue* findParameter(const Parameters* parameters, const std::string& name) {
  if (parameters == nullptr) return nullptr;
  auto entry = parameters->find(name);
  return entry == parameters->end() ? nullptr : &entry->second;
}

}  // namespace

Result<std::string> ParameterSQL(const Parameters* parameters, const std::string& name) {
  const ParameterValue* value = findParameter(parameters, name);
  if (value == nullptr) return Fail(Sprintf("Missing parameter: %s", name.c_str()));
  return scalarSQL(*value, name);
}

std::string DerivedColumns::Reference(const std::string& qualifiedColumn) {
  auto [entry, inserted] = names.try_emplace(qualifiedColumn, columns.size());
  if (inserted) columns.push_back(qualifiedColumn);
  return Sprintf("c%zu", entry->second);
}

// Numbers the columns by position, as Reference did: a0.id AS c0, a0.value AS c1. Call it after
// the last Reference, or later columns are missing from the list. Without columns, 1 keeps the
// select list from being empty.
std::string DerivedColumns::InnerSelectList() const {
  if (columns.empty()) return "1";
  std::vector<std::string> items;
  items.reserve(columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    items.push_back(Sprintf("%s AS c%zu", columns[i].c_str(), i));
  }
  return Join(items, ", ");
}

namespace {

const char* comparisonOperatorText(ComparisonOperator op) {
  switch (op) {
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
    default:
      return "";
  }
}

const char* multiplyOperatorText(MultiplyDivideModuloOperator op) {
  switch (op) {
    case MultiplyDivideModuloOperator::DivideOperator:
      return "/";
    case MultiplyDivideModuloOperator::ModuloOperator:
      return "%";
    default:
      return "*";
  }
}

const char* addOperatorText(AddOrSubtractOperator op) {
  return op == AddOrSubtractOperator::SubtractOperator ? "-" : "+";
}

// loose marks a condition such as x LIKE 'a%' or x IS NULL, which binds weaker than arithmetic and
// must be wrapped before it becomes an operand.
template <class Operand>
std::string parenthesizedIfLoose(const Operand& operand) {
  return operand.loose ? "(" + operand.text + ")" : operand.text;
}

// Joins the operands of one arithmetic level; operator i stands before operand i + 1.
template <class Operand, class Operator, class Text>
Operand foldArithmetic(std::vector<Operand>& operands, const std::vector<Operator>& operators,
                       Text operatorText) {
  if (operands.empty()) return Operand{};
  // A lone operand keeps its loose flag, so an outer level can still wrap it. A joined result is
  // not loose, because the levels that take it bind weaker: 2 * 3 can stand in a sum as it is.
  if (operands.size() == 1) return std::move(operands.front());
  std::string text = parenthesizedIfLoose(operands.front());
  for (size_t i = 1; i < operands.size(); ++i) {
    text += ' ';
    text += i - 1 < operators.size() ? operatorText(operators[i - 1]) : "";
    text += ' ';
    text += parenthesizedIfLoose(operands[i]);
  }
  return Operand{std::move(text), false};
}

// The pattern of LIKE for a string with escapes as written: the escapes stay the server's to
// read, except that a backslash standing for itself is doubled once more for LIKE, and %, _
// match only themselves.
std::string likePattern(const std::optional<std::string>& source, StringOperator op) {
  const std::string text = source.value_or("");
  std::string content;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      const char escaped = i + 1 < text.size() ? text[++i] : '\\';
      if (escaped == '\\') {
        // The string literal turns these four backslashes into two, and LIKE reads the two as one.
        content += "\\\\\\\\";
      } else {
        content.push_back('\\');
        content.push_back(escaped == '\0' ? '0' : escaped);
      }
    } else if (c == '\'') {
      content += "\\'";
    } else if (c == '%' || c == '_') {
      content.push_back('\\');
      content.push_back(c);
    } else if (c == '\0') {
      content += "\\0";
    } else {
      content.push_back(c);
    }
  }
  // The wildcards are added after the content is escaped, so only they act as such: STARTS WITH
  // '100%' gives '100\%%'.
  switch (op) {
    case StringOperator::StartsWithOperator:
      return "'" + content + "%'";
    case StringOperator::EndsWithOperator:
      return "'%" + content + "'";
    case StringOperator::ContainsOperator:
      return "'%" + content + "%'";
  }
  return "'" + content + "'";
}

}  // namespace

// Both pointers are kept, so the graph and derived must outlive the visitor. With derived null,
// columns keep their qualified names.
SQLExpressionVisitor::SQLExpressionVisitor(const QueryGraph& graph, DerivedColumns* derived)
    : queryGraph(&graph), derivedColumns(derived) {}

// With derivedColumns set, this also registers the column for the inner select. Asking again gives
// the same text, which OnExitFunctionInvocation needs when it compares an argument with a
// variable's id column.
std::string SQLExpressionVisitor::column(const std::string& alias, const std::string& name) const {
  std::string qualified = alias + "." + name;
  return derivedColumns ? derivedColumns->Reference(qualified) : qualified;
}

void SQLExpressionVisitor::pushSlots() {
  stack.push_back(std::move(current));
  current = Slots{};
}

// Drops the nested slots, so callers take what they need from current first. stack must not be
// empty.
void SQLExpressionVisitor::popSlots() {
  current = std::move(stack.back());
  stack.pop_back();
}

// Operands

Status SQLExpressionVisitor::OnVariablePropertiesPath(const std::vector<std::string>& properties) {
  propertiesPath = properties;
  return {};
}

Status SQLExpressionVisitor::OnVariable(const std::string& name) {
  variableName = name;
  return {};
}

Status SQLExpressionVisitor::OnStringLiteral(const std::string& value) {
  stringLiteral = value;
  return {};
}

Status SQLExpressionVisitor::OnIntegerLiteral(int64_t value) {
  integerLiteral = value;
  return {};
}

Status SQLExpressionVisitor::OnDoubleLiteral(double value) {
  doubleLiteral = value;
  return {};
}

Status SQLExpressionVisitor::OnBooleanLiteral(bool value) {
  boolLiteral = value;
  return {};
}

Status SQLExpressionVisitor::OnEnterPropertyOrLabelsExpression(
    const QueryPropertyOrLabelsExpression& expression) {
  const QueryAtom& atom = expression.Atom;
  // The path would otherwise wait for the next variable, possibly one inside a call.
  if (!expression.PropertyKeys.empty() && !atom.Variable &&
      (atom.Literal || atom.FunctionInvocation || atom.ParenthesizedExpression || atom.Parameter)) {
    return Fail("Property lookup is only supported on a variable");
  }
  // OnEnterFunctionInvocation receives only the name, so DISTINCT and the star are noted here and
  // picked up there.
  pendingDistinct = atom.FunctionInvocation && atom.FunctionInvocation->Distinct;
  pendingStar = atom.FunctionInvocation && atom.FunctionInvocation->Star;
  if (atTopLevel()) ++topLevelOperands;
  return {};
}

Status SQLExpressionVisitor::OnExitPropertyOrLabelsExpression(
    const QueryPropertyOrLabelsExpression& expression) {
  std::string& out = current.propertyLabelsExpression;
  // The first filled slot decides what the operand is. A branch that reads a slot also empties it,
  // or the next operand would take the old value.
  if (variableName) {
    auto entry = queryGraph->FindVariable(*variableName);
    if (!entry) return Fail(entry.error());
    const bool isNode = entry->Type == VariableType::NodeVariable;
    const std::string alias = Sprintf("%s%d", isNode ? "a" : "r", entry->Index);
    // A column is not fixed text. In 'abc' STARTS WITH n.value this removes the 'abc' of the left
    // side, so the exit callback reports an error instead of using it as the pattern.
    current.likeSource.reset();
    if (!propertiesPath.empty()) {
      // Only the stored columns may reach the SQL, whatever name the query uses.
      const std::string property = Join(propertiesPath, ".");
      auto name = isNode ? AssetColumn(property) : RelationColumn(property);
      if (!name) return Fail(name.error());
      out = column(alias, *name);
      // r and r.id give the same SQL, and lastVariable is what tells them apart: TYPE(r) is
      // accepted, TYPE(r.id) is not.
      current.lastVariable.clear();
    } else {
      out = column(alias, "id");
      current.lastVariable = alias;
      if (atTopLevel()) {
        // A whole variable stands for three columns. They are set aside because only
        // OnExitExpression knows whether anything else stood beside the variable.
        wholeVariableColumns =
            isNode ? Join({column(alias, "id"), column(alias, "value"), column(alias, "type")}, ", ")
                   : Join({column(alias, "from_id"), column(alias, "to_id"), column(alias, "type")}, ", ");
      }
    }
    variableName.reset();
    propertiesPath.clear();
  } else if (stringLiteral) {
    // Quoting comes first, as the next line moves the text away. likeSource keeps it unquoted,
    // with its escapes as written, for likePattern.
    out = QuoteSQLString(*stringLiteral);
    current.likeSource = std::move(*stringLiteral);
    stringLiteral.reset();
  } else if (parameterName) {
    auto sql = ParameterSQL(queryGraph->Parameters, *parameterName);
    if (!sql) return Fail(sql.error());
    out = std::move(*sql);
    // ParameterSQL has already failed on a missing name, so this pointer is not null.
    const ParameterValue* value = findParameter(queryGraph->Parameters, *parameterName);
    if (value->Type == ParameterValue::Kind::String) {
      std::string source;
      // likePattern expects escapes as written, so a plain backslash is doubled to stand for
      // itself.
      for (char c : value->String) {
        if (c == '\\') source.push_back('\\');
        source.push_back(c);
      }
      current.likeSource = std::move(source);
    } else {
      current.likeSource.reset();
    }
    parameterName.reset();
  } else if (integerLiteral) {
    out = std::to_string(*integerLiteral);
    integerLiteral.reset();
  } else if (doubleLiteral) {
    out = FormatDouble(*doubleLiteral);
    doubleLiteral.reset();
  } else if (boolLiteral) {
    out = *boolLiteral ? "true" : "false";
    boolLiteral.reset();
  } else if (!functionInvocation.empty()) {
    out = std::move(functionInvocation);
    functionInvocation.clear();
  } else if (!parenthesizedExpression.empty()) {
    // The query's own grouping is written back, so (1 + 2) * 3 keeps its meaning and the operand
    // need not be loose.
    out = "(" + parenthesizedExpression + ")";
    parenthesizedExpression.clear();
  } else if (expression.Atom.Literal) {
    out = "NULL";  // a literal without a value
  }
  return {};
}

// String operators

Status SQLExpressionVisitor::OnStringOperator(StringOperator op) {
  // x STARTS WITH 'a' CONTAINS 'b' becomes (x LIKE 'a%') LIKE '%b%'. The first operator only moves
  // x aside, before the right side overwrites the operand slot.
  if (current.stringOperator) {
    // A chain applies each operator to the result of the previous one.
    current.stringExpression = "(" + current.stringExpression + " LIKE " +
                               likePattern(current.likeSource, *current.stringOperator) + ")";
  } else {
    current.stringExpression = std::move(current.propertyLabelsExpression);
  }
  current.stringOperator = op;
  current.propertyLabelsExpression.clear();
  return {};
}

Status SQLExpressionVisitor::OnEnterStringListNullOperatorExpression(
    const QueryStringListNullOperatorExpression& expression) {
  // x IS NULL and x IN [...] are conditions, not the variable x.
  if ((expression.IsNull || expression.In) && atTopLevel()) topLevelSigned = true;
  return {};
}

Status SQLExpressionVisitor::OnExitStringListNullOperatorExpression(
    const QueryStringListNullOperatorExpression& expression) {
  Operand operand;
  if (current.stringOperator) {
    if (!current.likeSource) return Fail("Parameter must be a string to be used with string operator");
    operand.text =
        current.stringExpression + " LIKE " + likePattern(current.likeSource, *current.stringOperator);
    operand.loose = true;
  } else if (expression.IsNull) {
    operand.text = current.propertyLabelsExpression + (*expression.IsNull ? " IS NULL" : " IS NOT NULL");
    operand.loose = true;
  } else if (expression.In) {
    // An empty list holds nothing, not even a null.
    if (current.inList && current.inList->empty()) {
      // OnExitInList marks an empty list with an empty string, since IN () is not valid SQL.
      operand.text = "FALSE";
    } else {
      operand.text = current.propertyLabelsExpression + " IN " + current.inList.value_or("()");
      operand.loose = true;
    }
  } else {
    operand.text = std::move(current.propertyLabelsExpression);
  }
  // Sibling operands share these slots; a stringOperator left set would turn the next operand into
  // a LIKE condition.
  current.inList.reset();
  current.likeSource.reset();
  current.stringExpression.clear();
  current.stringOperator.reset();
  current.propertyLabelsExpression.clear();
  current.powerOperands.push_back(std::move(operand));
  return {};
}

// Sign and arithmetic

Status SQLExpressionVisitor::OnEnterUnaryExpression() {
  if (atTopLevel()) topLevelSigned = true;
  return {};
}

Status SQLExpressionVisitor::OnExitUnaryExpression() {
  if (current.powerOperands.empty()) return {};
  Operand& operand = current.powerOperands.back();
  // "- -1" must not become "--1", and a LIKE condition is negated as a whole.
  const bool wrap = operand.loose || (!operand.text.empty() && operand.text.front() == '-');
  // The first sign gives -1; the second finds the leading minus and gives -(-1), because two
  // dashes can start an SQL comment.
  operand.text = "-" + (wrap ? "(" + operand.text + ")" : operand.text);
  operand.loose = false;
  return {};
}

Status SQLExpressionVisitor::OnExitPowerOfExpression() {
  auto& operands = current.powerOperands;
  Operand result;
  if (operands.size() == 1) {
    result = std::move(operands.front());
  } else if (!operands.empty()) {
    // "^" is left-associative; SQL's "^" is a bitwise XOR, hence POW.
    result.text = operands.front().text;
    // 2 ^ 3 ^ 2 becomes POW(POW(2, 3), 2). The commas separate the arguments, so even a loose
    // operand needs no parentheses.
    for (size_t i = 1; i < operands.size(); ++i) {
      result.text = "POW(" + result.text + ", " + operands[i].text + ")";
    }
  }
  operands.clear();
  current.multiplyOperands.push_back(std::move(result));
  return {};
}

Status SQLExpressionVisitor::OnMultiplyDivideModuloOperator(MultiplyDivideModuloOperator op) {
  current.multiplyOperators.push_back(op);
  return {};
}

Status SQLExpressionVisitor::OnExitMultipleDivideModuloExpression() {
  // Runs once for each operand of the sum: 1 + 2 * 3 adds 1, then 2 * 3, to addOperands. Without
  // the clearing below, the 1 would be joined into the product.
  current.addOperands.push_back(
      foldArithmetic(current.multiplyOperands, current.multiplyOperators, multiplyOperatorText));
  current.multiplyOperands.clear();
  current.multiplyOperators.clear();
  return {};
}

Status SQLExpressionVisitor::OnAddOrSubtractOperator(AddOrSubtractOperator op) {
  current.addOperators.push_back(op);
  return {};
}

Status SQLExpressionVisitor::OnExitAddOrSubtractExpression() {
  current.arithmeticExpression = foldArithmetic(current.addOperands, current.addOperators, addOperatorText);
  current.addOperands.clear();
  current.addOperators.clear();
  return {};
}

// Comparisons

Status SQLExpressionVisitor::OnComparisonOperator(ComparisonOperator op) {
  // An operator means that the operand on its left is complete, so it is stored now. The last
  // operand has no operator after it and is added on exit.
  current.comparisonOperands.push_back(std::move(current.arithmeticExpression));
  current.arithmeticExpression = Operand{};
  current.comparisonOperators.push_back(op);
  return {};
}

Status SQLExpressionVisitor::OnExitComparisonExpression() {
  auto& operands = current.comparisonOperands;
  auto& operators = current.comparisonOperators;
  operands.push_back(std::move(current.arithmeticExpression));
  current.arithmeticExpression = Operand{};
  if (operators.empty()) {
    // The loose flag ends here: LIKE, IN and IS NULL bind tighter than NOT, AND, XOR and OR, so
    // the text can go up unwrapped.
    current.comparisonExpression = std::move(operands.front().text);
  } else {
    // a < b <= c means a < b AND b <= c.
    std::vector<std::string> pairs;
    for (size_t i = 0; i < operators.size() && i + 1 < operands.size(); ++i) {
      pairs.push_back(Sprintf("%s %s %s", parenthesizedIfLoose(operands[i]).c_str(),
                              comparisonOperatorText(operators[i]),
                              parenthesizedIfLoose(operands[i + 1]).c_str()));
    }
    // 1 < 2 <= 3 becomes (1 < 2 AND 2 <= 3). Without the parentheses, a NOT in front would cover
    // only the first pair.
    current.comparisonExpression =
        pairs.size() == 1 ? std::move(pairs.front()) : "(" + Join(pairs, " AND ") + ")";
  }
  operands.clear();
  operators.clear();
  return {};
}

// Boolean levels

Status SQLExpressionVisitor::OnEnterNotExpression(bool isNot) {
  if (isNot && atTopLevel()) topLevelSigned = true;
  return {};
}

Status SQLExpressionVisitor::OnExitNotExpression(bool isNot) {
  current.notExpressions.push_back(isNot ? "NOT " + current.comparisonExpression
                                         : std::move(current.comparisonExpression));
  current.comparisonExpression.clear();
  return {};
}

Status SQLExpressionVisitor::OnExitAndExpression() {
  // No parentheses are needed at the boolean levels, as AND binds tighter than XOR, and XOR
  // tighter than OR, in both languages.
  current.andExpressions.push_back(Join(current.notExpressions, " AND "));
  current.notExpressions.clear();
  return {};
}

Status SQLExpressionVisitor::OnExitXorExpression() {
  // The operands become one text here, so a flag must tell OnExitOrExpression that an XOR was
  // among them.
  if (current.andExpressions.size() > 1) current.xorHadSeveralOperands = true;
  current.xorExpressions.push_back(Join(current.andExpressions, " XOR "));
  current.andExpressions.clear();
  return {};
}

Status SQLExpressionVisitor::OnExitOrExpression() {
  // a OR b leaves two items, a XOR b leaves one item with the flag set, and a AND b leaves one
  // item without it, so only the first two count as disjunctive.
  current.orDisjunctive = current.xorExpressions.size() > 1 || current.xorHadSeveralOperands;
  current.orExpression = Join(current.xorExpressions, " OR ");
  current.xorExpressions.clear();
  current.xorHadSeveralOperands = false;
  return {};
}

Status SQLExpressionVisitor::OnEnterExpression() {
  // These facts describe the outermost expression, so a nested one must not reset them halfway
  // through.
  if (atTopLevel()) {
    topLevelOperands = 0;
    topLevelSigned = false;
    wholeVariableColumns.clear();
  }
  return {};
}

Status SQLExpressionVisitor::OnExitExpression() {
  current.expression = std::move(current.orExpression);
  current.expressionDisjunctive = current.orDisjunctive;
  current.orExpression.clear();
  current.orDisjunctive = false;
  if (atTopLevel()) {
    // n alone becomes a0.id, a0.value, a0.type. In n = m or NOT n the count or the flag prevents
    // this, and n stays its id column.
    if (topLevelOperands == 1 && !topLevelSigned && !wholeVariableColumns.empty()) {
      current.expression = std::move(wholeVariableColumns);
    }
    wholeVariableColumns.clear();
  } else {
    // Collects the arguments of a call or the items of a list in order, for the exit callback that
    // closes it.
    current.finishedExpressions.push_back(current.expression);
  }
  return {};
}

// Nested expressions

Status SQLExpressionVisitor::OnEnterParenthesizedExpression() {
  pushSlots();
  return {};
}

Status SQLExpressionVisitor::OnExitParenthesizedExpression() {
  std::string text = std::move(current.expression);
  popSlots();
  parenthesizedExpression = std::move(text);
  return {};
}

bool IsAggregateFunction(const std::string& name) {
  return name == "COUNT" || name == "MIN" || name == "MAX" || name == "COLLECT";
}

// A function added here also needs its case in SQLExpressionVisitor::OnExitFunctionInvocation,
// whose last branch writes the name into the SQL as it is.
bool IsKnownFunction(const std::string& name) {
  return IsAggregateFunction(name) || name == "TYPE" || name == "LABELS" || name == "TOLOWER" ||
         name == "TOUPPER";
}

Status SQLExpressionVisitor::OnEnterFunctionInvocation(const std::string& name) {
  // Any other name would be a server function run with the query's arguments.
  if (!IsKnownFunction(name)) return Fail(Sprintf("Function %s is not supported", name.c_str()));
  const bool distinct = pendingDistinct;
  const bool star = pendingStar;
  // The flags move into the call's own slots after the push, so in COUNT(DISTINCT
  // TOLOWER(n.value)) the inner call neither inherits nor overwrites the DISTINCT of the outer
  // one.
  pendingDistinct = false;
  pendingStar = false;
  pushSlots();
  current.distinct = distinct;
  current.star = star;
  return {};
}

Status SQLExpressionVisitor::OnExitFunctionInvocation(const std::string& name) {
  // A star brings no argument expression, so this must come before the check for exactly one.
  if (current.star) {
    popSlots();
    functionInvocation = "COUNT(*)";
    return {};
  }
  if (current.finishedExpressions.size() != 1) {
    return Fail(Sprintf("Function %s takes one argument", name.c_str()));
  }
  std::string argument = current.finishedExpressions.front();
  // type(r) and labels(n) read the variable's type column, so the argument must be the variable.
  const std::string variable = !current.lastVariable.empty() && argument == column(current.lastVariable, "id")
                                   ? current.lastVariable
                                   : "";
  // The last value read from the call's slots; after popSlots, current belongs to the surrounding
  // expression.
  const bool distinct = current.distinct;
  popSlots();
  if (name == "TYPE" || name == "LABELS") {
    // Aliases are a or r followed by the index, so the first letter gives the kind: TYPE accepts
    // r0 and refuses a0, and LABELS does the opposite.
    const bool relation = !variable.empty() && variable.front() == 'r';
    if (variable.empty() || relation != (name == "TYPE")) {
      return Fail(
          Sprintf("Function %s takes a %s variable", name.c_str(), name == "TYPE" ? "relation" : "node"));
    }
    if (name == "TYPE") {
      functionInvocation = column(variable, "type");
      return {};
    }
    functionInvocation = "JSON_ARRAY(" + column(variable, "type") + ")";
    // A node OPTIONAL MATCH did not find has no labels, not a list of one null.
    const auto index = static_cast<size_t>(std::stoul(variable.substr(1)));
    // For a3 the index is 3, and an optional node gives IF(a3.id IS NULL, NULL,
    // JSON_ARRAY(a3.type)).
    if (index < queryGraph->Nodes.size() && queryGraph->Nodes[index].Optional) {
      functionInvocation = "IF(" + column(variable, "id") + " IS NULL, NULL, " + functionInvocation + ")";
    }
    return {};
  }
  // COLLECT puts DISTINCT in front of JSON_QUOTE, not inside it, so it needs the argument without
  // the prefix.
  const std::string plain = argument;
  if (distinct) argument = "DISTINCT " + argument;
  if (name == "COLLECT") {
    // GROUP_CONCAT skips nulls, as collect does, and an empty group gives the empty list;
    // CONCAT makes a number the text that JSON_QUOTE takes.
    functionInvocation = "CONCAT('[', COALESCE(GROUP_CONCAT(" + std::string(distinct ? "DISTINCT " : "") +
                         "JSON_QUOTE(CONCAT(" + plain + "))), ''), ']')";
  } else if (name == "TOLOWER") {
    functionInvocation = "LOWER(" + argument + ")";
  } else if (name == "TOUPPER") {
    functionInvocation = "UPPER(" + argument + ")";
  } else {
    // Only COUNT, MIN and MAX get here, and SQL knows them by the same names: COUNT(DISTINCT n)
    // becomes COUNT(DISTINCT a0.id).
    functionInvocation = name + "(" + argument + ")";
  }
  return {};
}

Status SQLExpressionVisitor::OnParameter(const std::string& name) {
  parameterName = name;
  return {};
}

Status SQLExpressionVisitor::OnEnterInList() {
  pushSlots();
  return {};
}

Status SQLExpressionVisitor::OnInParameter(const std::string& name) {
  const Parameters* parameters = queryGraph->Parameters;
  auto entry = parameters ? parameters->find(name) : Parameters::const_iterator{};
  if (parameters == nullptr || entry == parameters->end()) {
    return Fail(Sprintf("Missing parameter: %s", name.c_str()));
  }
  if (entry->second.Type != ParameterValue::Kind::List) {
    return Fail(Sprintf("Parameter %s must be a list to be used with IN", name.c_str()));
  }
  // Items are stored as if they had been written in the list, so OnExitInList treats both forms
  // alike, and an empty parameter list becomes an empty IN list.
  for (const auto& item : entry->second.List) {
    auto sql = scalarSQL(item, name);
    if (!sql) return Fail(sql.error());
    current.finishedExpressions.push_back(std::move(*sql));
  }
  return {};
}

Status SQLExpressionVisitor::OnExitInList() {
  // Moved out before popSlots drops them. [1, 2] becomes (1, 2); no items give an empty string,
  // which differs from an unset inList.
  std::vector<std::string> items = std::move(current.finishedExpressions);
  popSlots();
  current.inList = items.empty() ? "" : "(" + Join(items, ", ") + ")";
  return {};
}

Result<std::string> ExpressionBuilder::Build(const QueryExpression& expression) {
  // The visitor's text is complete only when the walk has ended, so a failed walk returns its
  // error and no partial SQL.
  LORVEX_TRY(parser.ParseExpression(expression));
  return visitor.Expression();
}

}  // namespace lorvex::engine
