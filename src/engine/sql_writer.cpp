#include "engine/sql_writer.h"

#include <algorithm>
#include <initializer_list>

#include "common/strings.h"
#include "engine/bind_expressions.h"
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

cypher::CompareOp Mirrored(cypher::CompareOp op) {
  switch (op) {
    case cypher::CompareOp::Less:
      return cypher::CompareOp::Greater;
    case cypher::CompareOp::Greater:
      return cypher::CompareOp::Less;
    case cypher::CompareOp::LessOrEqual:
      return cypher::CompareOp::GreaterOrEqual;
    case cypher::CompareOp::GreaterOrEqual:
      return cypher::CompareOp::LessOrEqual;
    default:
      return op;
  }
}

// A DATETIME(3) as "2026-12-21T03:08:43.713Z".
std::string SeenText(const std::string& datetime) {
  return "CONCAT(LEFT(DATE_FORMAT(" + datetime + ", '%Y-%m-%dT%H:%i:%s.%f'), 23), 'Z')";
}

// openCypher's order of kinds going up: lists, strings, booleans, numbers (nulls apart).
std::string KindRank(const std::string& kind) {
  return "CASE " + kind + " WHEN 5 THEN 0 WHEN 4 THEN 1 WHEN 1 THEN 2 ELSE 3 END";
}

// Between an integer and the double it reads as, what the double lacks: numbers sort by the
// double, then by this, so that two integers sort exactly and an integer ties with its float.
std::string IntegerRest(const StoredColumns& c) {
  return "IF(" + c.integer + " IS NULL, 0, " + c.integer + " - CAST(" + c.number + " AS SIGNED))";
}

// Equal kinds of two stored properties and equal values; numbers of both kinds together, two
// integers exactly, lists element by element (JSON_EQUALS takes 1 and 1.0 as equal and keeps
// integers exact). NULL rather than false where the kinds differ.
std::string StoredPairEqual(const StoredColumns& a, const StoredColumns& b) {
  return "(" + a.text + " = " + b.text + " OR " + a.boolean + " = " + b.boolean + " OR IF(" + a.integer +
         " IS NULL OR " + b.integer + " IS NULL, " + a.number + " = " + b.number + ", " + a.integer + " = " +
         b.integer + ") OR (" + a.kind + " = 5 AND " + b.kind + " = 5 AND JSON_EQUALS(" + a.json + ", " +
         b.json + ")))";
}

std::string StoredPairOrder(const StoredColumns& a, const char* op, const StoredColumns& b) {
  const std::string o = std::string(" ") + op + " ";
  return "COALESCE(" + a.text + o + b.text + ", " + a.boolean + o + b.boolean + ", IF(" + a.integer +
         " IS NULL OR " + b.integer + " IS NULL, " + a.number + o + b.number + ", " + a.integer + o +
         b.integer + "))";
}

// Null when either side is, else whether `equal` holds (a NULL from a difference of kinds is false).
std::string EqualityValue(const std::string& nullTest, const std::string& equal, bool negated) {
  return "CASE WHEN " + nullTest + " THEN NULL ELSE " + (negated ? "NOT " : "") + "COALESCE(" + equal +
         ", FALSE) END";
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

bool SQLWriter::IsValue(const BoundExpr& expression) const {
  return expression.Kind == ExprKind::Variable && expression.Variable >= 0 &&
         query_.Variables[static_cast<size_t>(expression.Variable)].Kind == VariableKind::Value;
}

std::string SQLWriter::Alias(bool node, int slot) { return Sprintf("%s%d", node ? "a" : "r", slot); }

std::string SQLWriter::ReadAlias(int read) { return Sprintf("p%d", read); }

std::string SQLWriter::ReadJoin(const PropertyRead& read, int index) {
  const std::string alias = ReadAlias(index);
  const std::string owner = Alias(read.Node, read.Slot);
  // The name is checked against the name rule; is_current takes part so that the value indexes
  // (name, is_current, value) serve a condition on the value. A relation's own rows are all
  // current, but the claims of an "observed" relation need not be.
  return "LEFT JOIN property_values " + alias + " ON " + alias +
         (read.Node ? ".asset_id = " : ".relation_id = ") + owner + ".id AND " + alias +
         ".name = " + QuoteSQLString(read.Name) + " AND " + alias +
         (read.Node ? ".is_current = TRUE" : ".is_current IN (FALSE, TRUE)");
}

std::string SQLWriter::ColumnSQL(bool node, int slot, const std::string& column, bool seenAsText) {
  const std::string alias = Alias(node, slot);
  if (column == "first_seen" || column == "last_seen") {
    const auto text = [&](const std::string& datetime) { return seenAsText ? SeenText(datetime) : datetime; };
    if (!node) return text(alias + "." + column);
    // Over the claims of the sources on the asset.
    return "(SELECT " + text(std::string(column == "first_seen" ? "MIN" : "MAX") + "(seen." + column + ")") +
           " FROM relations seen WHERE seen.to_id = " + alias + ".id AND seen.type = 'observed')";
  }
  return alias + "." + column;
}

std::string SQLWriter::Column(int variable, const std::string& column) {
  const Variable& bound = query_.Variables[static_cast<size_t>(variable)];
  if (bound.Kind == VariableKind::Value) return Ref(bound.Column);
  return Ref(ColumnSQL(bound.Kind == VariableKind::Node, bound.Slot, column));
}

StoredColumns SQLWriter::Stored(const BoundExpr& read) {
  // A stored value passed on from the previous part has the same columns under its prefix.
  const std::string alias = read.Read >= 0 ? ReadAlias(read.Read) + "."
                                           : query_.Variables[static_cast<size_t>(read.Variable)].StoredPrefix;
  return {Ref(alias + "kind"),          Ref(alias + "text_value"),    Ref(alias + "number_value"),
          Ref(alias + "integer_value"), Ref(alias + "boolean_value"), Ref(alias + "json_value")};
}

std::string SQLWriter::Item(const BoundExpr& expression) {
  if (expression.Kind == ExprKind::Call && expression.Type == ValueType::Node) return EndNodeItem(expression);
  if (!expression.IsBareVariable() || IsValue(expression) || expression.Type == ValueType::Path ||
      expression.Type == ValueType::List) {
    // A value in its own JSON type.
    if (AnswersTyped(expression)) return JsonOf(expression);
    return Expression(expression);
  }
  const bool node = expression.Type == ValueType::Node;
  Column(expression.Variable, "id");  // its first use, for a derived table's column order
  const std::vector<const char*> names = node ? std::vector<const char*>{"id", "value", "type"}
                                              : std::vector<const char*>{"id", "from_id", "to_id", "type"};
  std::vector<std::string> columns;
  for (const char* column : names) columns.push_back(Column(expression.Variable, column));
  columns.push_back(PropertiesObject(expression));
  columns.push_back(Column(expression.Variable, "first_seen"));
  columns.push_back(Column(expression.Variable, "last_seen"));
  return Join(columns, ", ");
}

std::string SQLWriter::GroupKey(const BoundExpr& expression, const std::string& item) {
  const bool whole = expression.Type == ValueType::Node || expression.Type == ValueType::Relation;
  return expression.IsBareVariable() && whole && !IsValue(expression) ? Column(expression.Variable, "id") : item;
}

std::string SQLWriter::Expression(const BoundExpr& expression, bool* disjunction) {
  if (disjunction != nullptr) {
    *disjunction = expression.Parentheses == 0 &&
                   (expression.Kind == ExprKind::Or || expression.Kind == ExprKind::Xor);
  }
  return Write(expression).text;
}

std::string SQLWriter::Condition(const BoundExpr& expression, bool* disjunction) {
  if (disjunction != nullptr) {
    *disjunction =
        expression.Parentheses == 0 && (expression.Kind == ExprKind::Or || expression.Kind == ExprKind::Xor);
  }
  filter_ = true;
  std::string text = WriteAs(expression, ValueType::Boolean).text;
  filter_ = false;
  return text;
}

std::string SQLWriter::Equality(const PropertyEquality& equality) {
  const BoundExpr& property = equality.Property;
  if (property.IsStoredRead()) {
    filter_ = true;
    std::string text = StoredEqual(Stored(property), equality.Value);
    filter_ = false;
    return text;
  }
  if (property.Kind != ExprKind::Property) return "FALSE";  // a name no asset or relation can hold
  const std::string column = ColumnSQL(equality.Node, equality.Slot, property.Column);
  if (equality.Value.IsStoredRead()) {
    // A stored value passed on: its column of the kind of the built-in one.
    const StoredColumns c = Stored(equality.Value);
    const bool number = property.Type == ValueType::Integer;
    return column + " = " + (number ? c.integer : c.text);
  }
  return column + " = " + Expression(equality.Value);
}

std::vector<std::string> SQLWriter::SortKeys(const BoundExpr& expression) {
  if (!expression.IsStoredRead()) {
    bool disjunction = false;
    std::string sql = Expression(expression, &disjunction);
    return {disjunction ? "(" + sql + ")" : sql};
  }
  const StoredColumns c = Stored(expression);
  // Kinds in openCypher's order, then the value of each kind; lists by their JSON text.
  return {c.json, KindRank(c.kind), c.text, c.boolean, c.number, IntegerRest(c), c.json};
}

std::string SQLWriter::Operand(const BoundExpr& expression, int above, ValueType want) {
  Fragment fragment = WriteAs(expression, want);
  return fragment.precedence > above ? std::move(fragment.text) : "(" + fragment.text + ")";
}

SQLWriter::Fragment SQLWriter::WriteAs(const BoundExpr& expression, ValueType want) {
  if (!expression.IsStoredRead()) {
    if (expression.Type == ValueType::Json) return {JsonScalar(Write(expression).text, want), kAtom};
    return Write(expression);
  }
  const StoredColumns c = Stored(expression);
  switch (want) {
    case ValueType::Boolean:
      return {c.boolean, kAtom};
    case ValueType::Integer:
    case ValueType::Float:
      return {c.number, kAtom};
    case ValueType::String:
      return {c.text, kAtom};
    default:
      return {c.json, kAtom};
  }
}

SQLWriter::Fragment SQLWriter::Write(const BoundExpr& expression) {
  if (expression.Parentheses == 0) return WriteBare(expression);
  const auto pairs = static_cast<size_t>(expression.Parentheses);
  return {std::string(pairs, '(') + WriteBare(expression).text + std::string(pairs, ')'), kAtom};
}

std::string SQLWriter::StoredEqual(const StoredColumns& c, const BoundExpr& value) {
  if (value.IsStoredRead()) return StoredPairEqual(c, Stored(value));
  const auto text = [&] { return Operand(value, kPredicate); };
  switch (value.Type) {
    case ValueType::String:
      return c.text + " = " + text();
    case ValueType::Boolean:
      return c.boolean + " = " + text();
    case ValueType::Integer:
      // The double serves the number index, the integer makes it exact.
      return "(" + c.number + " = " + text() + " AND (" + c.integer + " IS NULL OR " + c.integer + " = " +
             text() + "))";
    case ValueType::Float:
    case ValueType::Any:
      return c.number + " = " + text();
    case ValueType::Null:
      return "NULL";
    default:
      return "FALSE";  // a node, a relation or a list is no stored value
  }
}

std::string SQLWriter::StoredOrder(const StoredColumns& c, cypher::CompareOp op, const BoundExpr& value) {
  const std::string sqlOp = std::string(" ") + ComparisonText(op) + " ";
  if (value.IsStoredRead()) return StoredPairOrder(c, ComparisonText(op), Stored(value));
  const auto text = [&] { return Operand(value, kPredicate); };
  switch (value.Type) {
    case ValueType::String:
      return c.text + sqlOp + text();
    case ValueType::Boolean:
      return c.boolean + sqlOp + text();
    case ValueType::Integer: {
      // The range on the double serves the number index; the integers compare exactly.
      const bool below = op == cypher::CompareOp::Less || op == cypher::CompareOp::LessOrEqual;
      return "(" + c.number + (below ? " <= " : " >= ") + text() + " AND IF(" + c.integer + " IS NULL, " +
             c.number + sqlOp + text() + ", " + c.integer + sqlOp + text() + "))";
    }
    case ValueType::Float:
    case ValueType::Any:
      return c.number + sqlOp + text();
    default:
      return "NULL";  // no order across kinds
  }
}

std::string SQLWriter::Compare(const BoundExpr& left, cypher::CompareOp op, const BoundExpr& right,
                               bool filter) {
  if (!left.IsStoredRead()) return Compare(right, Mirrored(op), left, filter);
  if (right.Type == ValueType::Null) return "NULL";  // whatever the kinds
  const StoredColumns c = Stored(left);
  if (op == cypher::CompareOp::Equal || op == cypher::CompareOp::NotEqual) {
    const std::string equal = StoredEqual(c, right);
    if (filter && op == cypher::CompareOp::Equal) return equal;
    // A literal or a parameter of a kind is never null; a column of a node OPTIONAL MATCH did
    // not find is.
    std::string nullTest = c.json + " IS NULL";
    if (right.Kind != ExprKind::Literal && right.Kind != ExprKind::Parameter) {
      nullTest +=
          " OR " + (right.IsStoredRead() ? Stored(right).json : Operand(right, kPredicate)) + " IS NULL";
    }
    return EqualityValue(nullTest, equal, op == cypher::CompareOp::NotEqual);
  }
  return StoredOrder(c, op, right);
}

std::string SQLWriter::StoredIn(const BoundExpr& expression, bool filter) {
  const BoundExpr& left = expression.Operands[0];
  if (!left.IsStoredRead()) {
    // A value in a list of stored properties: one equality per item, each by its kinds.
    std::vector<std::string> equal, nulls;
    for (const auto& item : expression.Operands[1].Operands) {
      if (item.IsStoredRead()) {
        equal.push_back(Compare(item, cypher::CompareOp::Equal, left, true));
        nulls.push_back(Stored(item).json + " IS NULL");
      } else {
        equal.push_back(Operand(left, kPredicate) + " = " + Operand(item, kPredicate));
        nulls.push_back(Operand(item, kPredicate) + " IS NULL");
      }
    }
    const std::string any = "(" + Join(equal, " OR ") + ")";
    if (filter) return any;
    return "CASE WHEN COALESCE(" + any + ", FALSE) THEN TRUE WHEN " + Operand(left, kPredicate) +
           " IS NULL OR " + Join(nulls, " OR ") + " THEN NULL ELSE FALSE END";
  }
  const StoredColumns c = Stored(left);
  std::vector<std::string> strings, integers, floats, booleans, others;
  bool null = false;
  for (const auto& item : expression.Operands[1].Operands) {
    switch (item.Type) {
      case ValueType::String:
        strings.push_back(Write(item).text);
        break;
      case ValueType::Integer:
        integers.push_back(Write(item).text);
        break;
      case ValueType::Float:
      case ValueType::Any:
        floats.push_back(Write(item).text);
        break;
      case ValueType::Boolean:
        booleans.push_back(Write(item).text);
        break;
      case ValueType::Null:
        null = true;
        break;
      case ValueType::Stored:
        others.push_back(StoredEqual(c, item));
        break;
      default:
        break;
    }
  }
  // One IN per kind, each on its own typed column, as the indexes take them.
  std::vector<std::string> parts;
  if (!strings.empty()) parts.push_back(c.text + " IN (" + Join(strings, ", ") + ")");
  if (!integers.empty()) {
    std::vector<std::string> again;
    for (const auto& item : expression.Operands[1].Operands) {
      if (item.Type == ValueType::Integer) again.push_back(Write(item).text);
    }
    parts.push_back("(" + c.number + " IN (" + Join(integers, ", ") + ") AND (" + c.integer + " IS NULL OR " +
                    c.integer + " IN (" + Join(again, ", ") + ")))");
  }
  if (!floats.empty()) parts.push_back(c.number + " IN (" + Join(floats, ", ") + ")");
  if (!booleans.empty()) parts.push_back(c.boolean + " IN (" + Join(booleans, ", ") + ")");
  parts.insert(parts.end(), others.begin(), others.end());
  std::string any = parts.empty()       ? "FALSE"
                    : parts.size() == 1 ? parts.front()
                                        : "(" + Join(parts, " OR ") + ")";
  if (filter) return any;
  // Not found in a list that holds a null is null, as is an absent property.
  return "CASE WHEN " + c.json + " IS NULL THEN NULL WHEN COALESCE(" + any + ", FALSE) THEN TRUE ELSE " +
         (null ? "NULL" : "FALSE") + " END";
}

std::string SQLWriter::StoredMinMax(const BoundExpr& expression, bool max) {
  const StoredColumns c = Stored(expression.Operands.front());
  // The first of the group's values in openCypher's order (the last for max), as its JSON text;
  // no JSON text holds a raw newline.
  const char* direction = max ? " DESC" : "";
  std::vector<std::string> keys;
  for (const std::string& key : {KindRank(c.kind), c.text, c.boolean, c.number, IntegerRest(c), c.json}) {
    keys.push_back(key + direction);
  }
  return "SUBSTRING_INDEX(GROUP_CONCAT(" + c.json + " ORDER BY " + Join(keys, ", ") +
         " SEPARATOR '\\n'), '\\n', 1)";
}

namespace {

// A node or relation OPTIONAL MATCH did not find has no properties, not an empty set of them.
std::string OrNull(const Variable& variable, const std::string& alias, const std::string& value) {
  return variable.Optional ? "IF(" + alias + ".id IS NULL, NULL, " + value + ")" : value;
}

}  // namespace

std::string SQLWriter::PropertiesObject(const BoundExpr& variable) {
  const Variable& bound = query_.Variables[static_cast<size_t>(variable.Variable)];
  const std::string alias = Alias(bound.Kind == VariableKind::Node, bound.Slot);
  if (bound.Kind != VariableKind::Node)
    return Ref(OrNull(bound, alias, "COALESCE(" + alias + ".properties, '{}')"));
  // The current value of each property of the asset, names in order as in canonical JSON.
  return Ref(OrNull(
      bound, alias,
      "COALESCE((SELECT CONCAT('{', GROUP_CONCAT(JSON_QUOTE(pv.name), ':', pv.json_value ORDER BY pv.name "
      "SEPARATOR ','), '}') FROM property_values pv WHERE pv.asset_id = " +
          alias + ".id AND pv.is_current = TRUE), '{}')"));
}

std::string SQLWriter::PropertyNames(const BoundExpr& variable) {
  const Variable& bound = query_.Variables[static_cast<size_t>(variable.Variable)];
  const std::string alias = Alias(bound.Kind == VariableKind::Node, bound.Slot);
  if (bound.Kind != VariableKind::Node) {
    return Ref(OrNull(bound, alias, "JSON_KEYS(COALESCE(" + alias + ".properties, '{}'))"));
  }
  return Ref(OrNull(
      bound, alias,
      "(SELECT CONCAT('[', COALESCE(GROUP_CONCAT(JSON_QUOTE(pv.name) ORDER BY pv.name SEPARATOR ','), ''), "
      "']') FROM property_values pv WHERE pv.asset_id = " +
          alias + ".id AND pv.is_current = TRUE)"));
}

SQLWriter::Fragment SQLWriter::WriteBare(const BoundExpr& expression) {
  const auto& operands = expression.Operands;
  // Only AND and OR pass the place where a null and a false are the same on to their operands.
  const bool filter = filter_;
  struct Restore {
    bool& flag;
    bool value;
    ~Restore() { flag = value; }
  } restore{filter_, filter};
  filter_ = false;
  switch (expression.Kind) {
    case ExprKind::Literal:
      return {LiteralSQL(expression.Value), kAtom};
    case ExprKind::Parameter:
      if (expression.Item >= 0) {
        return {Parameter({expression.Parameter, static_cast<size_t>(expression.Item),
                           ArgumentSource::Role::ListItem}),
                kAtom};
      }
      return {Parameter({expression.Parameter, 0, ArgumentSource::Role::Value}), kAtom};
    case ExprKind::Variable: {
      const Variable& variable = query_.Variables[static_cast<size_t>(expression.Variable)];
      if (variable.Kind == VariableKind::Path || variable.Kind == VariableKind::RelationList) {
        return {PathValue(expression.Variable, PathPart::Whole), kAtom};
      }
      // A list element's variable is read from its JSON table, inside any derived table.
      if (variable.Kind == VariableKind::Value && variable.Scope == kLocalScope) return {variable.Column, kAtom};
      if (expression.IsStoredRead()) return {Stored(expression).json, kAtom};
      return {Column(expression.Variable, "id"), kAtom};
    }
    case ExprKind::Property:
      if (expression.Variable < 0) return {Field(expression), kAtom};
      if (expression.Type == ValueType::DateTime) {
        // First or last seen as the moment, for a field of it.
        const Variable& variable = query_.Variables[static_cast<size_t>(expression.Variable)];
        return {Ref(ColumnSQL(variable.Kind == VariableKind::Node, variable.Slot, expression.Column, false)), kAtom};
      }
      // A stored property alone is its JSON text; a place that wants a kind asks WriteAs.
      if (expression.IsStoredRead()) return {Stored(expression).json, kAtom};
      return {Column(expression.Variable, expression.Column), kAtom};
    case ExprKind::Negate: {
      std::string operand = Operand(operands[0], kNegate - 1, ValueType::Float);
      // "- -1" must not become "--1".
      if (!operand.empty() && operand.front() == '-') operand = "(" + operand + ")";
      return {"-" + operand, kNegate};
    }
    case ExprKind::Binary: {
      if (expression.Type == ValueType::DateTime || expression.Type == ValueType::Date) {
        return {TemporalArithmetic(expression), kAtom};
      }
      if (expression.Binary == cypher::BinaryOp::Power) {
        // SQL's "^" is a bitwise XOR, hence POW.
        return {"POW(" + WriteAs(operands[0], ValueType::Float).text + ", " +
                    WriteAs(operands[1], ValueType::Float).text + ")",
                kAtom};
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
      return {Operand(operands[0], level - 1, ValueType::Float) + " " + op + " " +
                  Operand(operands[1], level, ValueType::Float),
              level};
    }
    case ExprKind::Comparison: {
      const bool stored = std::any_of(operands.begin(), operands.end(),
                                      [](const BoundExpr& operand) { return operand.IsStoredRead(); });
      if (stored) {
        std::vector<std::string> pairs;
        for (size_t i = 0; i < expression.Comparisons.size(); ++i) {
          const BoundExpr& left = operands[i];
          const BoundExpr& right = operands[i + 1];
          if (!left.IsStoredRead() && !right.IsStoredRead()) {
            pairs.push_back(Operand(left, kPredicate) + " " + ComparisonText(expression.Comparisons[i]) +
                            " " + Operand(right, kPredicate));
          } else {
            pairs.push_back(Compare(left, expression.Comparisons[i], right, filter));
          }
        }
        if (pairs.size() == 1) return {std::move(pairs.front()), kPredicate};
        return {"(" + Join(pairs, " AND ") + ")", kAtom};
      }
      // a < b <= c means a < b AND b <= c.
      std::vector<std::string> texts;
      texts.reserve(operands.size());
      for (size_t i = 0; i < operands.size(); ++i) texts.push_back(Compared(operands, i));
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
      filter_ = filter && expression.Kind != ExprKind::Xor;
      for (const auto& operand : operands) texts.push_back(Operand(operand, level, ValueType::Boolean));
      return {Join(texts, op), level};
    }
    case ExprKind::Not:
      return {"NOT " + Operand(operands[0], kNot, ValueType::Boolean), kNot};
    case ExprKind::StringMatch: {
      if (expression.String == cypher::StringOp::Regex) return {Regex(expression), kPredicate};
      const BoundExpr& pattern = operands[1];
      std::string like = pattern.Kind == ExprKind::Parameter
                             ? LikePatternOfPlaceholder(Write(pattern).text, expression.String)
                             : LikePattern(pattern.Value.String, expression.String);
      return {Operand(operands[0], kPredicate, ValueType::String) + " LIKE " + like, kPredicate};
    }
    case ExprKind::In: {
      const BoundExpr& list = operands[1];
      const bool storedItem = std::any_of(list.Operands.begin(), list.Operands.end(),
                                          [](const BoundExpr& item) { return item.IsStoredRead(); });
      if (operands[0].IsStoredRead() || storedItem) {
        std::string in = StoredIn(expression, filter);
        return {std::move(in), kPredicate};
      }
      std::vector<std::string> items;
      for (const auto& item : list.Operands) items.push_back(Write(item).text);
      // An empty list holds nothing, not even a null.
      if (items.empty()) return {"FALSE", kAtom};
      return {Operand(operands[0], kPredicate) + " IN (" + Join(items, ", ") + ")", kPredicate};
    }
    case ExprKind::IsNull:
      return {Operand(operands[0], kPredicate) + (expression.Negated ? " IS NOT NULL" : " IS NULL"), kPredicate};
    case ExprKind::Call:
      return {Call(expression), kAtom};
    case ExprKind::List:
      return {ListValue(expression), kAtom};
    case ExprKind::Case:
      return {CaseValue(expression), kAtom};
    case ExprKind::ListPredicate:
    case ExprKind::Comprehension:
      return {ListExpression(expression), kAtom};
    case ExprKind::Map:
      return {MapValue(expression), kAtom};
    case ExprKind::Pattern:
    case ExprKind::Exists:
      return {PatternExists(query_.Patterns[static_cast<size_t>(expression.Pattern)]), kAtom};
  }
  return {"NULL", kAtom};
}

std::string SQLWriter::Call(const BoundExpr& expression) {
  if (expression.Star) return "COUNT(*)";
  const Function& function = *expression.Function;
  if (function.Form == FunctionForm::Written) return Written(expression);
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
    case FunctionForm::Keys:
      return PropertyNames(argument);
    case FunctionForm::Properties:
      return PropertiesObject(argument);
    case FunctionForm::Collect:
      if (argument.IsStoredRead()) {
        // Each value in its own JSON type.
        return "CONCAT('[', COALESCE(GROUP_CONCAT(" + std::string(expression.Distinct ? "DISTINCT " : "") +
               Stored(argument).json + "), ''), ']')";
      }
      // GROUP_CONCAT skips nulls, as collect does, and an empty group gives the empty list;
      // CONCAT makes a number the text that JSON_QUOTE takes.
      return "CONCAT('[', COALESCE(GROUP_CONCAT(" + std::string(expression.Distinct ? "DISTINCT " : "") +
             "JSON_QUOTE(CONCAT(" + Write(argument).text + "))), ''), ']')";
    case FunctionForm::PathLength:
      return PathValue(argument.Variable, PathPart::Length);
    case FunctionForm::PathNodes:
      return PathValue(argument.Variable, PathPart::Nodes);
    case FunctionForm::PathRelations:
      return PathValue(argument.Variable, PathPart::Relations);
    case FunctionForm::Call:
    case FunctionForm::Written:
      break;
  }
  const std::string name = function.Name;
  if (argument.IsStoredRead() && (name == "MIN" || name == "MAX"))
    return StoredMinMax(expression, name == "MAX");
  // Functions of strings take a stored property's text; COUNT takes its JSON text, null when absent.
  const ValueType want = function.Result == ValueType::String ? ValueType::String : ValueType::Any;
  return std::string(function.SQLName) + "(" + (expression.Distinct ? "DISTINCT " : "") +
         WriteAs(argument, want).text + ")";
}

}  // namespace lorvex::engine
