// The SQL of the functions written by name and of the value expressions: lists and maps as JSON
// texts, CASE, list predicates and comprehensions over JSON_TABLE, temporal values.
#include <string>
#include <vector>

#include "common/strings.h"
#include "engine/bind_expressions.h"
#include "engine/sql_text.h"
#include "engine/sql_writer.h"

namespace lorvex::engine {

using cypher::ExprKind;

namespace {

// A DATETIME(3) as "2026-12-21T03:08:43.713Z", the text first and last seen answer in.
std::string DateTimeText(const std::string& datetime) {
  // Cutting at 23 characters keeps the 10 of the date, the T, the 8 of the time, the dot and three
  // of the six digits %f writes. CONCAT gives null for a null moment, so no lone 'Z' appears.
  return "CONCAT(LEFT(DATE_FORMAT(" + datetime + ", '%Y-%m-%dT%H:%i:%s.%f'), 23), 'Z')";
}

std::string DateText(const std::string& date) { return "DATE_FORMAT(" + date + ", '%Y-%m-%d')"; }

// A double as JSON: a whole number keeps a fraction, so that it reads back as a float.
std::string FloatText(const std::string& number) {
  // 2 becomes 2.0 and 2.5 stays 2.5. From 1e15 on the server writes a double with an exponent,
  // where an added '.0' would no longer be a number. A null number takes the last branch and stays
  // null.
  return "IF(" + number + " = FLOOR(" + number + ") AND ABS(" + number + ") < 1e15, CONCAT(CAST(" + number +
         " AS CHAR), '.0'), CAST(" + number + " AS CHAR))";
}

// The condition is tested both ways so that a null one meets neither branch and stays null; a
// plain IF would call it 'false'. It is pasted right after NOT, so a compound condition has to
// come in parentheses, as JsonOf passes it.
std::string BooleanText(const std::string& condition) {
  return "CASE WHEN " + condition + " THEN 'true' WHEN NOT " + condition + " THEN 'false' END";
}

// Numbers in text as openCypher reads them; anything else is no number.
constexpr const char* kIntegerPattern = "'^[-+]?[0-9]+$'";
// Accepts 3, 3., .5 and -1e3, but not a lone dot, 1e, an empty text or one with blanks around the
// number.
constexpr const char* kNumberPattern = "'^[-+]?([0-9]+([.][0-9]*)?|[.][0-9]+)([eE][-+]?[0-9]+)?$'";

// Whole numbers are cast directly, because a detour through DOUBLE would lose digits beyond 2^53.
// Other numbers are cut toward zero, so '-2.7' gives -2. Text that fits neither pattern falls out
// of the CASE as null, where a bare CAST would answer 0.
std::string TextToInteger(const std::string& text) {
  return "CASE WHEN " + text + " REGEXP " + kIntegerPattern + " THEN CAST(" + text + " AS SIGNED) WHEN " + text +
         " REGEXP " + kNumberPattern + " THEN CAST(TRUNCATE(CAST(" + text + " AS DOUBLE), 0) AS SIGNED) END";
}

std::string TextToFloat(const std::string& text) {
  return "CASE WHEN " + text + " REGEXP " + kNumberPattern + " THEN CAST(" + text + " AS DOUBLE) END";
}

// Case does not count, so 'TRUE' is true; any other text, 'yes' or '1' for instance, gives null.
std::string TextToBoolean(const std::string& text) {
  return "CASE LOWER(" + text + ") WHEN 'true' THEN TRUE WHEN 'false' THEN FALSE END";
}

// The column type a list's elements of this type are read as.
std::string LocalColumn(ValueType type) {
  switch (type) {
    case ValueType::Integer:
      return "BIGINT";
    case ValueType::Float:
      return "DOUBLE";
    case ValueType::String:
      // The binary collation makes comparisons of list elements tell upper from lower case,
      // whatever the connection's default is.
      return "LONGTEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_bin";
    case ValueType::Boolean:
      return "BOOLEAN";
    default:
      // Elements without a scalar type of their own, such as nested lists and maps, stay JSON.
      return "JSON";
  }
}

// One row per element of the list, with o counting them from 1. Rows have no order of their own,
// so whoever puts a list together again has to sort by o, as ReversedList and ListExpression do.
std::string JsonTable(const std::string& list, const std::string& columns, const std::string& alias) {
  return "JSON_TABLE(" + list + ", '$[*]' COLUMNS(o FOR ORDINALITY, " + columns + ")) " + alias;
}

// The elements of a JSON array in the other order.
std::string ReversedList(const std::string& list) {
  return "(SELECT CONCAT('[', COALESCE(GROUP_CONCAT(rv.j ORDER BY rv.o DESC SEPARATOR ','), ''), ']') FROM " +
         JsonTable(list, "j JSON PATH '$'", "rv") + ")";
}

// Gives the key with its quotes and the colon, ready to stand before a value. The enclosing
// backquotes go, and a quote or backslash inside gets a backslash, since either would otherwise
// end or change the JSON string.
std::string JsonKey(const std::string& key) {
  std::string name = key.size() >= 2 && key.front() == '`' && key.back() == '`' ? key.substr(1, key.size() - 2) : key;
  std::string out = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\":";
}

}  // namespace

// Reads a JSON value as the type its neighbour in a comparison has. A boolean is mapped from its
// text, with null for any other text; numbers are left as text for the comparison itself to
// convert. Types not listed keep the JSON as it is.
std::string SQLWriter::JsonScalar(const std::string& json, ValueType want) {
  switch (want) {
    case ValueType::Boolean:
      return "CASE JSON_VALUE(" + json + ", '$') WHEN 'true' THEN TRUE WHEN 'false' THEN FALSE END";
    case ValueType::Integer:
    case ValueType::Float:
    case ValueType::String:
      return "JSON_VALUE(" + json + ", '$')";
    default:
      return json;
  }
}

// A missing value comes out as SQL null, not as the JSON word null, so code that sets the result
// inside a list or map has to replace it, as ListValue and MapValue do.
std::string SQLWriter::JsonOf(const BoundExpr& expression) {
  // A stored read brings its own JSON column, so its type, known only row by row, need not be
  // decided here.
  if (expression.IsStoredRead()) return Stored(expression).json;
  const std::string text = Write(expression).text;
  switch (expression.Type) {
    case ValueType::Null:
      return "NULL";
    case ValueType::Boolean:
      return BooleanText("(" + text + ")");
    case ValueType::Integer:
    case ValueType::Node:
    case ValueType::Relation:
      return "CAST(" + text + " AS CHAR)";
    case ValueType::Float:
      return FloatText(text);
    case ValueType::String:
    case ValueType::Duration:
    case ValueType::Any:
      // Quoting adds the quotation marks and escapes what JSON needs escaped. The list, map and
      // path types below are JSON already; quoting them would turn them into one string.
      return "JSON_QUOTE(" + text + ")";
    case ValueType::List:
    case ValueType::Map:
    case ValueType::Json:
    case ValueType::Stored:
    case ValueType::Path:
      return text;
    case ValueType::DateTime:
      return "JSON_QUOTE(" + DateTimeText(text) + ")";
    case ValueType::Date:
      return "JSON_QUOTE(" + DateText(text) + ")";
  }
  return text;
}

std::string SQLWriter::ListValue(const BoundExpr& list) {
  // Without items CONCAT_WS would be left with a dangling comma in its arguments, so the empty
  // list is written outright.
  if (list.Operands.empty()) return "'[]'";
  std::vector<std::string> items;
  // CONCAT_WS skips null arguments: without the COALESCE, [1, null, 3] would shrink to [1,3] and
  // every later index would shift.
  for (const auto& item : list.Operands) items.push_back("COALESCE(" + JsonOf(item) + ", 'null')");
  return "CONCAT('[', CONCAT_WS(',', " + Join(items, ", ") + "), ']')";
}

std::string SQLWriter::ListJson(const BoundExpr& list) {
  if (list.IsStoredRead()) {
    // Only kind 5, the one SIZE measures with JSON_LENGTH, counts as a list. A stored string or
    // number gives null here and so never reaches JSON_TABLE as if it were an array.
    const StoredColumns c = Stored(list);
    return "IF(" + c.kind + " = 5, " + c.json + ", NULL)";
  }
  return Write(list).text;
}

// Keys[i] belongs to Operands[i], so both must keep the same order and length. {a: 1, b: null} is
// concatenated from '{', the key "a":, 1, a comma, the key "b":, null and '}'. One SQL null among
// the arguments would make the whole CONCAT null, hence the COALESCE around each value.
std::string SQLWriter::MapValue(const BoundExpr& map) {
  if (map.Operands.empty()) return "'{}'";
  std::vector<std::string> entries;
  for (size_t i = 0; i < map.Operands.size(); ++i) {
    entries.push_back(QuoteSQLString(JsonKey(map.Keys[i])) + ", COALESCE(" + JsonOf(map.Operands[i]) + ", 'null')");
  }
  return "CONCAT('{', " + Join(entries, ", ',', ") + ", '}')";
}

std::string SQLWriter::CaseValue(const BoundExpr& expression) {
  // When the result type is Json, each branch is written as JSON text so that branches of
  // different types fit in one column; otherwise each is converted to the common type.
  const auto value = [&](const BoundExpr& each) {
    return expression.Type == ValueType::Json ? JsonOf(each) : WriteAs(each, expression.Type).text;
  };
  const auto& operands = expression.Operands;
  // Operands are laid out as condition, value, condition, value, with the ELSE value last. Five
  // operands with an ELSE make (5 - 1) / 2 = 2 pairs at 0 to 3, and operand 4 is the ELSE. Without
  // one, SQL's CASE answers null when no condition holds.
  const size_t pairs = (operands.size() - (expression.HasElse ? 1 : 0)) / 2;
  std::string text = "CASE";
  for (size_t i = 0; i < pairs; ++i) {
    text += " WHEN " + WriteAs(operands[2 * i], ValueType::Boolean).text + " THEN " + value(operands[2 * i + 1]);
  }
  if (expression.HasElse) text += " ELSE " + value(operands.back());
  return text + " END";
}

// Writes comprehensions and the any, all, none and single predicates as a subquery over the list's
// elements. Operand 0 is the list, operand 1 the condition, and operand 2, read for a
// comprehension only, the value built from each element.
std::string SQLWriter::ListExpression(const BoundExpr& expression) {
  const Variable& local = query_.Variables[static_cast<size_t>(expression.Local)];
  // The table takes the part before the dot of the local variable's column as its alias, so that
  // references to the variable inside the condition find this table.
  const std::string alias = local.Column.substr(0, local.Column.find('.'));
  const std::string list = ListJson(expression.Operands[0]);
  const std::string table = JsonTable(list, "v " + LocalColumn(local.Type) + " PATH '$'", alias);
  const BoundExpr& where = expression.Operands[1];
  std::string body;
  // The count is tested because GROUP_CONCAT over no rows is null and would make the whole text
  // null; an empty list, or one with all elements filtered out, must answer [].
  if (expression.Kind == ExprKind::Comprehension) {
    // Elements in the list's order; a null stays in the list.
    body = "SELECT IF(COUNT(*) = 0, '[]', CONCAT('[', GROUP_CONCAT(COALESCE(" + JsonOf(expression.Operands[2]) +
           ", 'null') ORDER BY " + alias + ".o SEPARATOR ','), ']')) FROM " + table;
    // A condition that is the literal true filters nothing, so no WHERE is written for it.
    const bool always = where.Kind == ExprKind::Literal && where.Value.LiteralType == cypher::Literal::Type::Boolean &&
                        where.Value.Boolean;
    if (!always) body += " WHERE " + Condition(where, nullptr);
  } else {
    // Three-valued, as openCypher: a null for an element decides only where no other does.
    const std::string p = "(" + WriteAs(where, ValueType::Boolean).text + ")";
    // SUM over an empty list is null, so it is brought to 0 here. The null count needs no such
    // care, as a WHEN with a null condition is passed over. An empty list thus gives false for any
    // and single, and true for all and none.
    const std::string trues = "COALESCE(SUM(" + p + "), 0)";
    const std::string nulls = "SUM(" + p + " IS NULL) > 0";
    std::string decision;
    switch (expression.Quantifier) {
      // One true element settles it: [true, null] is true, while [false, null] is null, since the
      // unknown element might have been true.
      case cypher::Quantifier::Any:
        decision = "CASE WHEN " + trues + " > 0 THEN TRUE WHEN " + nulls + " THEN NULL ELSE FALSE END";
        break;
      // Counts the elements that fail instead of those that pass: [false, null] is false at once,
      // while [true, null] stays null.
      case cypher::Quantifier::All:
        decision = "CASE WHEN COALESCE(SUM(NOT " + p + "), 0) > 0 THEN FALSE WHEN " + nulls +
                   " THEN NULL ELSE TRUE END";
        break;
      case cypher::Quantifier::None:
        decision = "CASE WHEN " + trues + " > 0 THEN FALSE WHEN " + nulls + " THEN NULL ELSE TRUE END";
        break;
      // Two true elements rule it out whatever the nulls are. With one or none, a null element
      // could still change the answer, so the result is null; only without nulls is the count
      // compared with 1.
      case cypher::Quantifier::Single:
        decision = "CASE WHEN " + trues + " > 1 THEN FALSE WHEN " + nulls + " THEN NULL ELSE " + trues + " = 1 END";
        break;
    }
    body = "SELECT " + decision + " FROM " + table;
  }
  // JSON_TABLE gives no rows for a null list, which the body would take for an empty one and
  // answer with [] or true. The test outside keeps null as null.
  return "CASE WHEN " + list + " IS NULL THEN NULL ELSE (" + body + ") END";
}

// Reads a member of a JSON object, or a component of a date or datetime. In the JSON case the name
// is pasted unquoted into a path, so the IsPropertyName test has to come before any path is built.
std::string SQLWriter::Field(const BoundExpr& field) {
  const std::string value = Write(field.Operands[0]).text;
  const std::string& name = field.Column;
  if (field.Type == ValueType::Json) {
    // A name outside the property name rule is no member; it reaches no SQL.
    if (!IsPropertyName(name)) return "NULL";
    // A stored property of a node or relation object, else the member itself: a map's key or
    // an object's built-in (value and id are key and _id there).
    std::vector<std::string> paths = {"$.properties." + name, "$." + name};
    // COALESCE takes the first path that finds something, so the order is the precedence. For id
    // the paths are $.properties.id, then $.id, then $._id: a stored property wins over a built-in
    // of the same name.
    if (name == "value") paths.push_back("$.key");
    if (name == "id") paths.push_back("$._id");
    std::vector<std::string> members;
    for (const auto& path : paths) members.push_back("JSON_EXTRACT(" + value + ", '" + path + "')");
    return "COALESCE(" + Join(members, ", ") + ")";
  }
  if (name == "year") return "YEAR(" + value + ")";
  if (name == "month") return "MONTH(" + value + ")";
  if (name == "day") return "DAYOFMONTH(" + value + ")";
  if (name == "hour") return "HOUR(" + value + ")";
  if (name == "minute") return "MINUTE(" + value + ")";
  if (name == "second") return "SECOND(" + value + ")";
  // MICROSECOND gives the whole fraction, 713000 for .713, and the division brings it to 713.
  if (name == "millisecond") return "(MICROSECOND(" + value + ") DIV 1000)";
  if (name == "epochSeconds") return "TIMESTAMPDIFF(SECOND, '1970-01-01 00:00:00', " + value + ")";
  // Each name not handled above ends here as milliseconds since 1970, so a new component needs its
  // own line before this one.
  return "(TIMESTAMPDIFF(MICROSECOND, '1970-01-01 00:00:00', " + value + ") DIV 1000)";
}

std::string SQLWriter::TemporalArithmetic(const BoundExpr& binary) {
  // The duration may stand on either side of the operator; the other operand is the moment it is
  // applied to.
  const bool durationFirst = binary.Operands[0].Type == ValueType::Duration;
  const BoundExpr& duration = binary.Operands[durationFirst ? 0 : 1];
  const BoundExpr& moment = binary.Operands[durationFirst ? 1 : 0];
  const int64_t sign = binary.Binary == cypher::BinaryOp::Subtract ? -1 : 1;
  // Months first, then days, then the time: a month from January 31 is the last of February.
  std::string text = Write(moment).text;
  // Each step wraps the text so far, so the innermost call runs first and the order of these lines
  // is the order of the arithmetic. January 30, 2026 plus one month and one day goes to February
  // 28 and then March 1; with the day first it would end on February 28. Parts that are zero add
  // no call.
  if (duration.Months != 0) text = Sprintf("DATE_ADD(%s, INTERVAL %lld MONTH)", text.c_str(), static_cast<long long>(sign * duration.Months));
  if (duration.Days != 0) text = Sprintf("DATE_ADD(%s, INTERVAL %lld DAY)", text.c_str(), static_cast<long long>(sign * duration.Days));
  // A date has no time of day, so the time part of a duration is left out for it.
  if (duration.Micros != 0 && binary.Type == ValueType::DateTime) {
    text = Sprintf("DATE_ADD(%s, INTERVAL %lld MICROSECOND)", text.c_str(), static_cast<long long>(sign * duration.Micros));
  }
  // The cast fixes the type of the result: three digits of fraction for a datetime, and a plain
  // date for a date.
  return binary.Type == ValueType::DateTime ? "CAST(" + text + " AS DATETIME(3))" : "CAST(" + text + " AS DATE)";
}

std::string SQLWriter::Regex(const BoundExpr& match) {
  // The whole text matches, and case counts, whatever the collation of either side.
  const std::string text = WriteAs(match.Operands[0], ValueType::String).text;
  const std::string pattern = WriteAs(match.Operands[1], ValueType::String).text;
  // The group keeps the anchors outside the whole pattern. For a|b, '^a|b$' would also match ax,
  // while '^(?:a|b)$' matches only a or b. A null on either side makes the result null.
  return "CONVERT(" + text + " USING utf8mb4) COLLATE utf8mb4_bin REGEXP CONCAT('^(?:', CONVERT(" + pattern +
         " USING utf8mb4) COLLATE utf8mb4_bin, ')$')";
}

// Writes operand i of a comparison chain to suit its neighbours, the operands at i - 1 and i + 1
// where they exist. In a < b < c, b looks at both a and c, while a looks at b alone.
std::string SQLWriter::Compared(const std::vector<BoundExpr>& operands, size_t i) {
  const BoundExpr& operand = operands[i];
  const auto neighbour = [&](auto test) {
    return (i > 0 && test(operands[i - 1].Type)) || (i + 1 < operands.size() && test(operands[i + 1].Type));
  };
  const auto isDateTime = [](ValueType type) { return type == ValueType::DateTime || type == ValueType::Date; };
  // Applies only to a bare property without parentheses that stands beside a date or datetime, so
  // that moments are compared as moments.
  if (operand.Kind == ExprKind::Property && operand.Variable >= 0 && operand.Parentheses == 0 &&
      (operand.Column == "first_seen" || operand.Column == "last_seen") && neighbour(isDateTime)) {
    // The stored moment itself, not its text.
    const Variable& variable = query_.Variables[static_cast<size_t>(operand.Variable)];
    return Ref(ColumnSQL(variable.Kind == VariableKind::Node, variable.Slot, operand.Column, false));
  }
  if (operand.Type == ValueType::Json) {
    // If the two neighbours have different types, the earlier one in this list wins: between an
    // integer and a string, the JSON is read as an integer. With no scalar neighbour it goes on to
    // the general case below.
    for (ValueType want : {ValueType::Boolean, ValueType::Integer, ValueType::Float, ValueType::String}) {
      if (neighbour([&](ValueType type) { return type == want; })) return JsonScalar(Write(operand).text, want);
    }
  }
  return Operand(operand, 5);  // the place of a comparison's operand
}

std::string SQLWriter::EndNodeItem(const BoundExpr& call) {
  // The node by its id, column by column as a node variable answers.
  const std::string id = Column(call.Operands[0].Variable, call.Function->SQLName);
  // Scalar subqueries leave the number of result rows as it is, and an id that is null or finds no
  // asset gives null.
  const auto of = [&](const std::string& column) {
    return "(SELECT en." + column + " FROM assets en WHERE en.id = " + id + ")";
  };
  // A relation OPTIONAL MATCH did not find has no ends, not ends without properties.
  const std::string properties =
      "IF(" + id + " IS NULL, NULL, (SELECT CONCAT('{', COALESCE(GROUP_CONCAT(JSON_QUOTE(pv.name), ':', pv.json_value "
      "ORDER BY pv.name SEPARATOR ','), ''), '}') FROM property_values pv WHERE pv.asset_id = " +
      id + " AND pv.is_current = TRUE))";
  // The moments come from the 'observed' relations that point to the node. Where there are none,
  // the aggregate is null and so is the text.
  const auto seen = [&](const char* aggregate, const char* column) {
    return "(SELECT " + DateTimeText(std::string(aggregate) + "(seen." + column + ")") +
           " FROM relations seen WHERE seen.to_id = " + id + " AND seen.type = 'observed')";
  };
  // Six columns in a fixed order: id, value, type, properties, first seen, last seen. Whoever
  // reads a node item relies on that order and number.
  return Join({of("id"), of("value"), of("type"), properties, seen("MIN", "first_seen"), seen("MAX", "last_seen")},
              ", ");
}

// Picks the SQL by the function's name and then, where needed, by the type of the first operand.
// Types known while writing choose one expression; stored and JSON values get a CASE that decides
// for each row.
std::string SQLWriter::Written(const BoundExpr& call) {
  const std::string name = call.Function->Name;
  const auto& operands = call.Operands;
  const auto as = [&](size_t i, ValueType want) { return WriteAs(operands[i], want).text; };
  // Calls such as datetime() have no operands, so the first one is looked at only when it exists.
  const ValueType first = operands.empty() ? ValueType::Null : operands[0].Type;
  const bool stored = !operands.empty() && operands[0].IsStoredRead();
  if (name == "COALESCE") {
    std::vector<std::string> values;
    for (const auto& operand : operands) {
      // Operands of mixed types have the result type Json and are all brought to JSON text;
      // otherwise each is converted to the common type.
      values.push_back(call.Type == ValueType::Json ? JsonOf(operand) : WriteAs(operand, call.Type).text);
    }
    return "COALESCE(" + Join(values, ", ") + ")";
  }
  if (name == "TRIM" || name == "LTRIM" || name == "RTRIM") {
    return std::string(call.Function->SQLName) + "(" + as(0, ValueType::String) + ")";
  }
  if (name == "REPLACE") {
    return "REPLACE(" + as(0, ValueType::String) + ", " + as(1, ValueType::String) + ", " + as(2, ValueType::String) + ")";
  }
  // substring('hello', 1, 3) starts at SQL position 1 + 1 and gives 'ell'. Without a length the
  // rest of the text is taken.
  if (name == "SUBSTRING") {
    // Counted from 0, as openCypher.
    std::string text = "SUBSTRING(" + as(0, ValueType::String) + ", " + Operand(operands[1], 6, ValueType::Integer) + " + 1";
    if (operands.size() > 2) text += ", " + as(2, ValueType::Integer);
    return text + ")";
  }
  if (name == "LEFT" || name == "RIGHT") {
    return name + "(" + as(0, ValueType::String) + ", " + as(1, ValueType::Integer) + ")";
  }
  if (name == "SPLIT") {
    // Each delimiter becomes a private-use character, which quoting leaves as it is, and then
    // the end of one element and the start of the next.
    const std::string marker = "CHAR(0xEE8080 USING utf8mb4)";
    // 'a,b' split at the comma is first quoted whole, with the marker between a and b; the marker
    // then becomes "," and the brackets complete ["a","b"]. Quoting has to come before that last
    // step, or the new quotation marks would be escaped as well.
    return "CONCAT('[', REPLACE(JSON_QUOTE(REPLACE(" + as(0, ValueType::String) + ", " + as(1, ValueType::String) +
           ", " + marker + ")), " + marker + ", '\",\"'), ']')";
  }
  if (name == "REVERSE") {
    if (call.Type == ValueType::String) return "REVERSE(" + as(0, ValueType::String) + ")";
    if (call.Type == ValueType::Null) return "NULL";
    if (call.Type == ValueType::List) {
      const std::string list = Write(operands[0]).text;
      // ReversedList would turn a null list into an empty one, so null is tested here.
      return "CASE WHEN " + list + " IS NULL THEN NULL ELSE " + ReversedList(list) + " END";
    }
    // Whether this is a list or a string is known only row by row, so JSON_TYPE decides. Any other
    // type, and null, falls through to null.
    const std::string json = stored ? Stored(operands[0]).json : Write(operands[0]).text;
    return "CASE JSON_TYPE(" + json + ") WHEN 'ARRAY' THEN " + ReversedList(json) + " WHEN 'STRING' THEN JSON_QUOTE(REVERSE(JSON_VALUE(" +
           json + ", '$'))) END";
  }
  if (name == "TOSTRING") {
    const std::string text = Write(operands[0]).text;
    switch (first) {
      case ValueType::String:
        return text;
      case ValueType::Integer:
        return "CAST(" + text + " AS CHAR)";
      case ValueType::Float:
        return FloatText(text);
      case ValueType::Boolean:
        return BooleanText("(" + text + ")");
      case ValueType::DateTime:
        return DateTimeText(text);
      case ValueType::Date:
        return DateText(text);
      case ValueType::Duration:
        return text;
      case ValueType::Stored: {
        // The kind says which column holds the value: 4 the text, 1 the boolean, 2 the integer, 3
        // the number. Other kinds, lists among them, have no string form here and give null.
        const StoredColumns c = Stored(operands[0]);
        return "CASE " + c.kind + " WHEN 4 THEN " + c.text + " WHEN 1 THEN " + BooleanText(c.boolean) + " WHEN 2 THEN CAST(" +
               c.integer + " AS CHAR) WHEN 3 THEN " + FloatText(c.number) + " END";
      }
      case ValueType::Json:
        return "JSON_VALUE(" + text + ", '$')";
      default:
        return "NULL";
    }
  }
  if (name == "SIZE") {
    // Strings count characters, not bytes, and lists count elements. Stored and JSON values choose
    // between the two by row, with null for what is neither.
    switch (first) {
      case ValueType::String:
        return "CHAR_LENGTH(" + as(0, ValueType::String) + ")";
      case ValueType::List:
        return "JSON_LENGTH(" + Write(operands[0]).text + ")";
      case ValueType::Stored: {
        const StoredColumns c = Stored(operands[0]);
        return "CASE " + c.kind + " WHEN 5 THEN JSON_LENGTH(" + c.json + ") WHEN 4 THEN CHAR_LENGTH(" + c.text + ") END";
      }
      case ValueType::Json: {
        const std::string json = Write(operands[0]).text;
        return "CASE JSON_TYPE(" + json + ") WHEN 'ARRAY' THEN JSON_LENGTH(" + json +
               ") WHEN 'STRING' THEN CHAR_LENGTH(JSON_VALUE(" + json + ", '$')) END";
      }
      default:
        return "NULL";
    }
  }
  if (name == "ABS" || name == "SIGN" || name == "SQRT") {
    return name + "(" + as(0, ValueType::Float) + ")";
  }
  // The cast keeps the result a float, so that FloatText later writes 3.0 and not 3.
  if (name == "CEIL" || name == "FLOOR") return "CAST(" + name + "(" + as(0, ValueType::Float) + ") AS DOUBLE)";
  if (name == "ROUND") {
    // Halves up, as openCypher: round(-2.5) is -2.0.
    return "CAST(FLOOR(" + as(0, ValueType::Float) + " + 0.5) AS DOUBLE)";
  }
  if (name == "TOINTEGER" || name == "TOFLOAT" || name == "TOBOOLEAN") {
    // The reader for text is chosen once and then used for plain strings, the text column of
    // stored values and the text of JSON scalars.
    const auto fromText = name == "TOINTEGER" ? TextToInteger : name == "TOFLOAT" ? TextToFloat : TextToBoolean;
    const std::string text = Write(operands[0]).text;
    if (stored) {
      const StoredColumns c = Stored(operands[0]);
      if (name == "TOINTEGER") {
        return "CASE " + c.kind + " WHEN 2 THEN " + c.integer + " WHEN 3 THEN CAST(TRUNCATE(" + c.number +
               ", 0) AS SIGNED) WHEN 4 THEN " + fromText(c.text) + " END";
      }
      if (name == "TOFLOAT") {
        // An integer, kind 2, is read from the number column too, so that column must be filled
        // for integers as well as for floats.
        return "CASE " + c.kind + " WHEN 2 THEN " + c.number + " WHEN 3 THEN " + c.number + " WHEN 4 THEN " +
               fromText(c.text) + " END";
      }
      return "CASE " + c.kind + " WHEN 1 THEN " + c.boolean + " WHEN 4 THEN " + fromText(c.text) + " END";
    }
    switch (first) {
      case ValueType::String:
        return fromText(text);
      case ValueType::Json:
        // A JSON scalar is unquoted first and then read like a string, so 3 and "3" both give the
        // integer 3.
        return fromText("JSON_VALUE(" + text + ", '$')");
      case ValueType::Integer:
        if (name == "TOINTEGER") return text;
        if (name == "TOFLOAT") return "CAST(" + text + " AS DOUBLE)";
        return "(" + text + " <> 0)";
      case ValueType::Float:
        if (name == "TOINTEGER") return "CAST(TRUNCATE(" + text + ", 0) AS SIGNED)";
        if (name == "TOFLOAT") return text;
        return "NULL";
      case ValueType::Boolean:
        if (name == "TOBOOLEAN") return text;
        if (name == "TOINTEGER") return "IF(" + text + ", 1, 0)";
        return "NULL";
      default:
        return "NULL";
    }
  }
  if (name == "HEAD" || name == "LAST" || name == "TAIL") {
    const std::string list = ListJson(operands[0]);
    // On an empty list the first and last element do not exist and the result is null, whereas
    // TAIL has nothing to remove and answers an empty list.
    if (name == "HEAD") return "JSON_EXTRACT(" + list + ", '$[0]')";
    if (name == "LAST") return "JSON_EXTRACT(" + list + ", '$[last]')";
    return "JSON_COMPACT(JSON_REMOVE(" + list + ", '$[0]'))";
  }
  // The result was worked out before this point and lies as text in the call's Value, so it must
  // be filled in by then; the operands are not looked at.
  if (name == "RANGE" || name == "DURATION") return QuoteSQLString(call.Value.String);
  if (name == "ID") return Column(operands[0].Variable, "id");
  if (name == "STARTNODE" || name == "ENDNODE") return Column(operands[0].Variable, call.Function->SQLName);
  // The UTC clock keeps the session's time zone out of the difference from 1970, as the other
  // epoch values here do.
  if (name == "TIMESTAMP") return "(TIMESTAMPDIFF(MICROSECOND, '1970-01-01 00:00:00', UTC_TIMESTAMP(3)) DIV 1000)";
  if (name == "DATETIME" || name == "DATE") {
    const bool date = name == "DATE";
    const char* type = date ? "DATE" : "DATETIME(3)";
    // A literal argument is carried in Value and is looked at before the operands, so an empty
    // operand list means the current moment only when no literal was given.
    if (call.Value.LiteralType == cypher::Literal::Type::String) {
      return "CAST(" + QuoteSQLString(call.Value.String) + " AS " + type + ")";
    }
    if (operands.empty()) return date ? "UTC_DATE()" : "UTC_TIMESTAMP(3)";
    if (first == ValueType::DateTime || first == ValueType::Date) {
      return "CAST(" + Write(operands[0]).text + " AS " + type + ")";
    }
    // ISO text in UTC: 2026-01-31T10:00:00.000Z, or a date alone.
    const std::string text = as(0, ValueType::String);
    // The first ten characters are the date part, so a full timestamp such as
    // 2026-01-31T10:00:00.000Z gives 2026-01-31.
    if (date) return "CAST(LEFT(" + text + ", 10) AS DATE)";
    return "CAST(REPLACE(REPLACE(" + text + ", 'T', ' '), 'Z', '') AS DATETIME(3))";
  }
  // A name without a branch above is written as null, so a newly bound function needs its own
  // branch here.
  return "NULL";
}

}  // namespace lorvex::engine
