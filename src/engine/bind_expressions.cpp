/*
 * Decides the type of a bound expression from its operands' types, and evaluates at binding time
 * the arguments that must be literals. A rule either sets the type on the expression it is given
 * or refuses the query with a message. Durations, ranges and literal datetimes are parsed here and
 * stored in the call as text, after which the call's operands are dropped. Datetimes go through a
 * day count so that an offset can carry over days, months and years.
 */
#include "engine/bind_expressions.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "common/strings.h"

namespace lorvex::engine {

using cypher::ExprKind;

namespace {

std::unexpected<Error> Refuse(std::string message) { return Fail(ErrorKind::InvalidRequest, std::move(message)); }

bool IsTemporal(ValueType type) { return type == ValueType::DateTime || type == ValueType::Date; }

// Types that may turn out to hold a text once the query runs. Stored, Json and Any cannot be told
// apart further while binding, and Null passes through.
bool IsText(ValueType type) {
  return type == ValueType::String || type == ValueType::Stored || type == ValueType::Json ||
         type == ValueType::Null || type == ValueType::Any;
}

const cypher::Literal* StringLiteral(const cypher::Expr& written) {
  if (written.Kind != ExprKind::Literal || written.Value.LiteralType != cypher::Literal::Type::String) return nullptr;
  return &written.Value;
}

// Gives null for a negated literal; the sign is dealt with by IntegerOf, which strips one minus
// before calling this. So -5 is an integer for IntegerOf, and a second minus in front makes it
// none.
const cypher::Literal* IntegerLiteral(const cypher::Expr& written) {
  const cypher::Expr* at = &written;
  bool negative = false;
  if (at->Kind == ExprKind::Negate) {
    negative = true;
    at = &at->Operands[0];
  }
  if (at->Kind != ExprKind::Literal || at->Value.LiteralType != cypher::Literal::Type::Integer) return nullptr;
  return negative ? nullptr : &at->Value;
}

std::optional<int64_t> IntegerOf(const cypher::Expr& written) {
  if (written.Kind == ExprKind::Negate) {
    const cypher::Literal* literal = IntegerLiteral(written.Operands[0]);
    if (literal == nullptr) return std::nullopt;
    return -literal->Integer;
  }
  const cypher::Literal* literal = IntegerLiteral(written);
  if (literal == nullptr) return std::nullopt;
  return literal->Integer;
}

// Digits from text[at]; false when there are none.
bool Digits(const std::string& text, size_t& at, int64_t& value, size_t count = 0) {
  const size_t start = at;
  value = 0;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0 &&
         (count == 0 || at - start < count)) {
    // Checked before each multiplication, so the largest value that can come out is 1000000000009
    // and the accumulation stays far inside 64 bits.
    if (value > 100000000000LL) return false;
    value = value * 10 + (text[at++] - '0');
  }
  // With a count, exactly that many digits are taken: count 4 on "12345" reads 1234 and leaves the
  // 5 for the caller to reject.
  return at > start && (count == 0 || at - start == count);
}

// Days since 1970-01-01 in the Gregorian calendar. Years are counted from March, which puts the
// leap day at the end of the year. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe
// 135080; 4 * 146097 + 135080 - 719468 is 0.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  // Integer division truncates towards zero, so negative years are shifted first to round down.
  // January of year 0 reaches this as y = -1 and must land in era -1 with yoe 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // March is month 0 here. (153 * month + 2) / 5 gives the days before it: 0 for March, 31 for
  // April, 61 for May.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, with the same eras of 146097 days (400 years) and years starting
// in March.
void CivilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days so far before dividing by 365. On an era's last day, 146096, this is
  // (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would give 400, a year outside
  // the era.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  // January and February belong to the March year that began in the calendar year before.
  y += m <= 2 ? 1 : 0;
}

bool LeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month indexes the table directly, so it must already be known to lie in 1 to 12;
// ParseDateTime tests that first in the same condition.
int64_t MonthDays(int64_t y, int64_t m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && LeapYear(y) ? 29 : kDays[m - 1];
}

}  // namespace

ValueType CommonType(const std::vector<ValueType>& types) {
  ValueType common = ValueType::Null;
  for (ValueType type : types) {
    if (type == ValueType::Null) continue;
    if (common == ValueType::Null) {
      common = type;
    } else if (common != type) {
      // Integers and floats together count as different here, unlike in ResultType, because a
      // list's elements are read through one typed column.
      return ValueType::Any;
    }
  }
  return common;
}

ValueType ResultType(const std::vector<ValueType>& types) {
  ValueType common = ValueType::Null;
  for (ValueType type : types) {
    if (type == ValueType::Null) continue;
    // What a stored value holds is not known while binding, so one of them is enough to settle on
    // Json whatever the others are.
    if (type == ValueType::Stored || type == ValueType::Any) return ValueType::Json;
    if (common == ValueType::Null) {
      common = type;
    } else if ((common == ValueType::Integer && type == ValueType::Float) ||
               (common == ValueType::Float && type == ValueType::Integer)) {
      // The order does not matter: once Float, a later Integer keeps it Float. Integer, Float,
      // String still ends in Json below.
      common = ValueType::Float;
    } else if (common != type) {
      return ValueType::Json;
    }
  }
  return common;
}

bool LocalColumnType(ValueType type) {
  return type == ValueType::Integer || type == ValueType::Float || type == ValueType::String ||
         type == ValueType::Boolean;
}

// Looks at each value's own type and does not descend; a nested list, map or CASE had its own
// values checked when it was bound.
Status CheckValues(const std::vector<BoundExpr>& values) {
  for (const BoundExpr& value : values) {
    if (value.Type == ValueType::Node || value.Type == ValueType::Relation) {
      return Refuse("A node or relation inside a list, a map, CASE or coalesce is not supported");
    }
  }
  return {};
}

Status TypeField(const BoundExpr& value, BoundExpr& field) {
  // The first three must stay year, month and day: a Date is allowed just that prefix, through
  // known(3).
  static const char* kDateTimeFields[] = {"year",   "month",  "day",          "hour",
                                          "minute", "second", "millisecond",  "epochSeconds",
                                          "epochMillis"};
  const auto known = [&](size_t count) {
    return std::find(std::begin(kDateTimeFields), std::begin(kDateTimeFields) + count, field.Column) !=
           std::begin(kDateTimeFields) + count;
  };
  if ((value.Type == ValueType::DateTime && known(std::size(kDateTimeFields))) ||
      (value.Type == ValueType::Date && known(3))) {
    field.Type = ValueType::Integer;
    return {};
  }
  if (IsTemporal(value.Type)) return Refuse(Sprintf("A temporal value has no field %s", field.Column.c_str()));
  // A member of a JSON value: a map's key, or a property of a node or relation object
  // (nodes(p), a list element, an element UNWIND passed on).
  if (value.Type == ValueType::Json || value.Type == ValueType::Map || value.Type == ValueType::Stored) {
    field.Type = ValueType::Json;
    return {};
  }
  return Refuse("Property lookup is only supported on a node, a relation or a datetime");
}

// The caller must have checked the number of arguments, since the branches index operands and
// written without testing. The function's declared result is the starting type, and a branch
// replaces it where the arguments decide. The written arguments are needed next to the bound ones
// because literals are read from them.
Status TypeFunction(BoundExpr& call, const std::vector<cypher::Expr>& written) {
  const std::string name = call.Function->Name;
  auto& operands = call.Operands;
  const ValueType first = operands.empty() ? ValueType::Null : operands[0].Type;
  call.Type = call.Function->Result;
  if (name == "SPLIT") {
    call.Element = ValueType::String;
  } else if (name == "REVERSE" || name == "TAIL") {
    if (first == ValueType::List) {
      call.Type = ValueType::List;
      call.Element = operands[0].Element;
    } else if (name == "REVERSE" && first == ValueType::String) {
      call.Type = ValueType::String;
    } else if (first == ValueType::Null) {
      call.Type = ValueType::Null;
    } else if (name == "TAIL" && first != ValueType::Stored && first != ValueType::Json) {
      return Refuse("Function TAIL takes a list");
    } else {
      // A stored property or JSON value may hold a list or a text, so the kind of the result
      // cannot be settled here. REVERSE of any other type ends up here too.
      call.Type = ValueType::Json;
    }
  } else if (name == "ABS") {
    // Anything not known to be an integer, a stored property included, answers as a float.
    call.Type = first == ValueType::Integer ? ValueType::Integer : ValueType::Float;
  } else if (name == "HEAD" || name == "LAST") {
    if (first != ValueType::List && first != ValueType::Stored && first != ValueType::Json && first != ValueType::Null) {
      return Refuse(Sprintf("Function %s takes a list", name.c_str()));
    }
  } else if (name == "RANGE") {
    std::vector<int64_t> bounds;
    for (const auto& argument : written) {
      auto value = IntegerOf(argument);
      if (!value) return Refuse("Function RANGE takes integer literals");
      bounds.push_back(*value);
    }
    // A missing third argument means steps of 1.
    const int64_t step = bounds.size() > 2 ? bounds[2] : 1;
    if (step == 0) return Refuse("Function RANGE takes a step other than 0");
    std::vector<std::string> items;
    // Both bounds are included: range(1, 10, 4) gives 1, 5, 9. When the step leads away from the
    // end, as in range(5, 1), the loop does not run and the list is [].
    for (int64_t i = bounds[0]; step > 0 ? i <= bounds[1] : i >= bounds[1]; i += step) {
      // Tested before each append, so exactly 100000 numbers still pass.
      if (items.size() >= 100000) return Refuse("Function RANGE gives at most 100000 numbers");
      items.push_back(std::to_string(i));
    }
    call.Value.LiteralType = cypher::Literal::Type::String;
    call.Value.String = "[" + Join(items, ",") + "]";
    call.Element = ValueType::Integer;
    // The numbers now live in the JSON text alone, and no operand is left to be looked at again.
    operands.clear();
  } else if (name == "ID" || name == "STARTNODE" || name == "ENDNODE") {
    // ID accepts a node as well as a relation; the other two read an end of a relation and accept
    // nothing else.
    const bool relation = name != "ID";
    const BoundExpr& argument = operands[0];
    if (!argument.IsBareVariable() || (argument.Type != ValueType::Relation &&
                                       (relation || argument.Type != ValueType::Node))) {
      return Refuse(Sprintf("Function %s takes a %s variable", name.c_str(), relation ? "relation" : "node or relation"));
    }
  } else if (name == "DATETIME" || name == "DATE") {
    if (!operands.empty()) {
      if (const cypher::Literal* literal = StringLiteral(written[0])) {
        ASSIGN_OR_RETURN(std::string moment, ParseDateTime(literal->String));
        call.Value.LiteralType = cypher::Literal::Type::String;
        // The date is cut after the conversion to UTC, so date('2024-03-01T00:30+02:00') becomes
        // 2024-02-29.
        call.Value.String = name == "DATE" ? moment.substr(0, 10) : moment;
        operands.clear();
      } else if (!IsText(first) && !IsTemporal(first)) {
        return Refuse(Sprintf("Function %s takes an ISO 8601 text", name.c_str()));
      }
    }
  } else if (name == "DURATION") {
    const cypher::Literal* literal = StringLiteral(written[0]);
    if (literal == nullptr) return Refuse("Function DURATION takes a string literal");
    ASSIGN_OR_RETURN(Duration duration, ParseDuration(literal->String));
    // The parts are kept separate because months have no fixed number of days; the text beside
    // them is the normalised form, so P14M is stored as P1Y2M.
    call.Months = duration.Months;
    call.Days = duration.Days;
    call.Micros = duration.Micros;
    call.Value.LiteralType = cypher::Literal::Type::String;
    call.Value.String = DurationText(duration);
    operands.clear();
  } else if (name == "COALESCE") {
    RETURN_IF_ERROR(CheckValues(operands));
    std::vector<ValueType> types;
    for (const auto& operand : operands) types.push_back(operand.Type);
    call.Type = ResultType(types);
  }
  // Runs after the branches, so it sees the operands that are left: a branch that folded its
  // literals has emptied them.
  for (const auto& operand : operands) {
    if ((operand.Type == ValueType::Node || operand.Type == ValueType::Relation) && name != "ID" &&
        name != "STARTNODE" && name != "ENDNODE") {
      return Refuse(Sprintf("Function %s does not take a node or relation", name.c_str()));
    }
  }
  return {};
}

// Expects binary.Type to hold the type from ArithmeticType. Two non-temporal operands leave it
// untouched; otherwise it ends up temporal or the query is refused.
Status TypeTemporalArithmetic(BoundExpr& binary) {
  const ValueType left = binary.Operands[0].Type;
  const ValueType right = binary.Operands[1].Type;
  const auto temporal = [](ValueType type) { return IsTemporal(type) || type == ValueType::Duration; };
  if (!temporal(left) && !temporal(right)) return {};
  if (left != ValueType::Duration && right != ValueType::Duration) {
    return Refuse("A duration adds to or subtracts from a datetime or a date only");
  }
  // Two durations take the left one here, pass the next test, and are refused at the end because
  // no temporal type was set.
  const BoundExpr& duration = binary.Operands[left == ValueType::Duration ? 0 : 1];
  // The months, days and microseconds are stored in the call by TypeFunction, so a duration that
  // arrives any other way has no parts to apply.
  if (duration.Kind != ExprKind::Call || std::string(duration.Function->Name) != "DURATION") {
    return Refuse("A duration in arithmetic must be written as duration('...')");
  }
  if (binary.Binary == cypher::BinaryOp::Add) {
    if (IsTemporal(left) && right == ValueType::Duration) binary.Type = left;
    if (left == ValueType::Duration && IsTemporal(right)) binary.Type = right;
  } else if (binary.Binary == cypher::BinaryOp::Subtract) {
    // Unlike addition, subtraction has one valid order: a duration minus a date sets no type and
    // falls to the refusal below.
    if (IsTemporal(left) && right == ValueType::Duration) binary.Type = left;
  }
  // Also catches operators other than plus and minus, and a duration combined with a plain number.
  if (!IsTemporal(binary.Type)) return Refuse("A duration adds to or subtracts from a datetime or a date only");
  return {};
}

// One typed part is enough: the search goes down the operands, so a sum or condition over a typed
// value is itself typed.
bool AnswersTyped(const BoundExpr& expression) {
  switch (expression.Kind) {
    case ExprKind::Case:
    case ExprKind::ListPredicate:
    case ExprKind::Comprehension:
    case ExprKind::Map:
    case ExprKind::List:
    case ExprKind::Pattern:
    case ExprKind::Exists:
      return true;
    case ExprKind::StringMatch:
      if (expression.String == cypher::StringOp::Regex) return true;
      break;
    case ExprKind::In:
      return AnswersTyped(expression.Operands[0]);  // the list after IN is no value
    case ExprKind::Property:
      if (expression.Variable < 0 && !expression.Operands.empty()) return true;  // a field
      break;
    case ExprKind::Call:
      if (expression.Function != nullptr && expression.Function->TypedAnswer) return true;
      break;
    default:
      break;
  }
  if (expression.Type == ValueType::DateTime || expression.Type == ValueType::Date ||
      expression.Type == ValueType::Duration || expression.Type == ValueType::Json) {
    return true;
  }
  // Arithmetic and conditions over these.
  return std::any_of(expression.Operands.begin(), expression.Operands.end(), AnswersTyped);
}

// Letters are accepted in either case, and whether T has been seen decides what M means: P1M is a
// month, PT1M a minute. Equal units add up, and weeks become days, so P1W2D is 9 days.
Result<Duration> ParseDuration(const std::string& text) {
  const auto invalid = [&] { return Refuse(Sprintf("Invalid duration: %s", text.c_str())); };
  Duration duration;
  if (text.size() < 2 || (text[0] != 'P' && text[0] != 'p')) return invalid();
  size_t at = 1;
  bool time = false;
  bool any = false;
  while (at < text.size()) {
    if (text[at] == 'T' || text[at] == 't') {
      if (time) return invalid();
      time = true;
      ++at;
      continue;
    }
    int64_t whole = 0;
    if (!Digits(text, at, whole)) return invalid();
    int64_t fraction = 0;  // microseconds, for seconds only
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
      ++at;
      // The first decimal is worth 100000 microseconds and each next one a tenth of that, so 0.25
      // gives 200000 + 50000. From the seventh decimal on the scale is 0 and digits add nothing.
      int64_t scale = 100000;
      const size_t start = at;
      while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0) {
        fraction += (text[at++] - '0') * scale;
        scale /= 10;
      }
      if (at == start) return invalid();
    }
    if (at >= text.size()) return invalid();
    const char unit = static_cast<char>(std::toupper(static_cast<unsigned char>(text[at++])));
    // Seconds are the one unit that can carry a non-zero fraction, since the fraction is already
    // counted in microseconds.
    if (fraction != 0 && !(time && unit == 'S')) return invalid();
    any = true;
    if (!time && unit == 'Y') {
      duration.Months += whole * 12;
    } else if (!time && unit == 'M') {
      duration.Months += whole;
    } else if (!time && unit == 'W') {
      duration.Days += whole * 7;
    } else if (!time && unit == 'D') {
      duration.Days += whole;
    } else if (time && unit == 'H') {
      duration.Micros += whole * 3600000000LL;
    } else if (time && unit == 'M') {
      duration.Micros += whole * 60000000LL;
    } else if (time && unit == 'S') {
      duration.Micros += whole * 1000000LL + fraction;
    } else {
      return invalid();
    }
  }
  // Rejects PT, which passes the length test but names no amount.
  if (!any) return invalid();
  return duration;
}

std::string DurationText(const Duration& duration) {
  std::string text = "P";
  if (duration.Months / 12 != 0) text += std::to_string(duration.Months / 12) + "Y";
  if (duration.Months % 12 != 0) text += std::to_string(duration.Months % 12) + "M";
  if (duration.Days != 0) text += std::to_string(duration.Days) + "D";
  int64_t micros = duration.Micros;
  // An empty duration still needs one component, so it goes through the time branch and comes out
  // as PT0S.
  if (micros != 0 || text == "P") {
    text += "T";
    if (micros / 3600000000LL != 0) text += std::to_string(micros / 3600000000LL) + "H";
    micros %= 3600000000LL;
    if (micros / 60000000LL != 0) text += std::to_string(micros / 60000000LL) + "M";
    micros %= 60000000LL;
    // The text ends in T when neither hours nor minutes were written; a 0S is then needed to keep
    // it valid.
    if (micros != 0 || text.back() == 'T') {
      std::string seconds = std::to_string(micros / 1000000);
      if (micros % 1000000 != 0) {
        char fraction[16];
        // Six padded digits keep the leading zeros: 50000 microseconds become .050000 and, once
        // trimmed, .05. The trimming stops because the fraction is not zero.
        std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(micros % 1000000));
        std::string digits = fraction;
        while (digits.back() == '0') digits.pop_back();
        seconds += digits;
      }
      text += seconds + "S";
    }
  }
  return text;
}

// The result has a fixed width, with the date in its first ten characters, which TypeFunction
// relies on when it cuts a date out of it.
Result<std::string> ParseDateTime(const std::string& text) {
  const auto invalid = [&] { return Refuse(Sprintf("Invalid datetime: %s", text.c_str())); };
  size_t at = 0;
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
  if (!Digits(text, at, year, 4) || at >= text.size() || text[at++] != '-' || !Digits(text, at, month, 2) ||
      at >= text.size() || text[at++] != '-' || !Digits(text, at, day, 2)) {
    return invalid();
  }
  // The month is tested before MonthDays uses it as an index.
  if (month < 1 || month > 12 || day < 1 || day > MonthDays(year, month)) return invalid();
  int64_t offsetMinutes = 0;
  if (at < text.size()) {
    if (text[at] != 'T' && text[at] != 't' && text[at] != ' ') return invalid();
    ++at;
    if (!Digits(text, at, hour, 2) || at >= text.size() || text[at++] != ':' || !Digits(text, at, minute, 2)) {
      return invalid();
    }
    if (at < text.size() && text[at] == ':') {
      ++at;
      if (!Digits(text, at, second, 2)) return invalid();
      if (at < text.size() && text[at] == '.') {
        ++at;
        int64_t scale = 100;
        const size_t start = at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0) {
          // Milliseconds are the finest unit kept. The scale runs 100, 10, 1, 0, so .9999 is read
          // as 999 and not rounded up.
          millis += (text[at++] - '0') * scale;
          scale /= 10;
        }
        if (at == start) return invalid();
      }
    }
    if (hour > 23 || minute > 59 || second > 59) return invalid();
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
      ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      const bool negative = text[at++] == '-';
      int64_t hours = 0, minutes = 0;
      if (!Digits(text, at, hours, 2)) return invalid();
      // The colon and the minutes are both optional: +02, +0230 and +02:30 are read.
      if (at < text.size() && text[at] == ':') ++at;
      if (at < text.size() && !Digits(text, at, minutes, 2)) return invalid();
      offsetMinutes = (negative ? -1 : 1) * (hours * 60 + minutes);
    }
  }
  // Whatever a branch above did not consume makes the text invalid, trailing spaces included.
  if (at != text.size()) return invalid();
  // To UTC.
  int64_t minutes = DaysFromCivil(year, month, day) * 1440 + hour * 60 + minute - offsetMinutes;
  // Rounds down so that moments before 1970 fall on the earlier day: -1 minute gives day -1, and
  // the next line leaves 1439 minutes, which is 23:59.
  const int64_t days = minutes >= 0 ? minutes / 1440 : (minutes - 1439) / 1440;
  minutes -= days * 1440;
  CivilFromDays(days, year, month, day);
  // Tested after the offset is applied, because that can move the year: 9999-12-31T23:59-01:00
  // would land in 10000.
  if (year < 1000 || year > 9999) return invalid();
  return Sprintf("%04lld-%02lld-%02lld %02lld:%02lld:%02lld.%03lld", static_cast<long long>(year),
                 static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(minutes / 60),
                 static_cast<long long>(minutes % 60), static_cast<long long>(second),
                 static_cast<long long>(millis));
}

}  // namespace lorvex::engine
