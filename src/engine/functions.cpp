/*
 * Holds the closed list of functions a query may call and finds an entry by name. A name as
 * written in a query has to pass through UpperCaseFunctionName first and then go to FindFunction,
 * which compares it exactly with the upper-case names of the table. The table is constant and the
 * locale handle is created once, so lookups change no shared state. The UTF-8 helpers let the
 * upper-casing work on code points instead of bytes.
 */
#include "engine/functions.h"

#include <locale.h>

#include <clocale>
#include <cwctype>
#include <iterator>
#include <string_view>

#include "common/strings.h"

namespace lorvex::engine {

namespace {

// Any other name would be a server function run with the query's arguments.
constexpr Function kFunctions[] = {
    {"COUNT", "COUNT", 1, true, ValueType::Integer, FunctionForm::Call},
    {"MIN", "MIN", 1, true, ValueType::Any, FunctionForm::Call},
    {"MAX", "MAX", 1, true, ValueType::Any, FunctionForm::Call},
    {"COLLECT", "", 1, true, ValueType::List, FunctionForm::Collect},
    {"TYPE", "", 1, false, ValueType::String, FunctionForm::TypeColumn},
    {"LABELS", "", 1, false, ValueType::List, FunctionForm::Labels},
    {"KEYS", "", 1, false, ValueType::List, FunctionForm::Keys},
    {"PROPERTIES", "", 1, false, ValueType::Stored, FunctionForm::Properties},
    {"TOLOWER", "LOWER", 1, false, ValueType::String, FunctionForm::Call},
    {"TOUPPER", "UPPER", 1, false, ValueType::String, FunctionForm::Call},
    // Written by name in sql_functions.cpp; the binder types them (bind_expressions.cpp).
    {"COALESCE", "", 1, false, ValueType::Any, FunctionForm::Written, 64, true},
    {"TRIM", "TRIM", 1, false, ValueType::String, FunctionForm::Written, 0, true},
    {"LTRIM", "LTRIM", 1, false, ValueType::String, FunctionForm::Written, 0, true},
    {"RTRIM", "RTRIM", 1, false, ValueType::String, FunctionForm::Written, 0, true},
    {"REPLACE", "REPLACE", 3, false, ValueType::String, FunctionForm::Written, 0, true},
    {"SUBSTRING", "", 2, false, ValueType::String, FunctionForm::Written, 3, true},
    {"LEFT", "LEFT", 2, false, ValueType::String, FunctionForm::Written, 0, true},
    {"RIGHT", "RIGHT", 2, false, ValueType::String, FunctionForm::Written, 0, true},
    {"SPLIT", "", 2, false, ValueType::List, FunctionForm::Written, 0, true},
    {"REVERSE", "", 1, false, ValueType::Any, FunctionForm::Written, 0, true},
    {"TOSTRING", "", 1, false, ValueType::String, FunctionForm::Written, 0, true},
    {"SIZE", "", 1, false, ValueType::Integer, FunctionForm::Written, 0, true},
    {"ABS", "ABS", 1, false, ValueType::Float, FunctionForm::Written, 0, true},
    {"CEIL", "CEIL", 1, false, ValueType::Float, FunctionForm::Written, 0, true},
    {"FLOOR", "FLOOR", 1, false, ValueType::Float, FunctionForm::Written, 0, true},
    {"ROUND", "", 1, false, ValueType::Float, FunctionForm::Written, 0, true},
    {"SIGN", "SIGN", 1, false, ValueType::Integer, FunctionForm::Written, 0, true},
    {"SQRT", "SQRT", 1, false, ValueType::Float, FunctionForm::Written, 0, true},
    {"TOINTEGER", "", 1, false, ValueType::Integer, FunctionForm::Written, 0, true},
    {"TOFLOAT", "", 1, false, ValueType::Float, FunctionForm::Written, 0, true},
    {"TOBOOLEAN", "", 1, false, ValueType::Boolean, FunctionForm::Written, 0, true},
    {"HEAD", "", 1, false, ValueType::Json, FunctionForm::Written, 0, true},
    {"LAST", "", 1, false, ValueType::Json, FunctionForm::Written, 0, true},
    {"TAIL", "", 1, false, ValueType::List, FunctionForm::Written, 0, true},
    {"RANGE", "", 2, false, ValueType::List, FunctionForm::Written, 3, true},
    {"ID", "", 1, false, ValueType::Integer, FunctionForm::Written, 0, true},
    {"STARTNODE", "from_id", 1, false, ValueType::Node, FunctionForm::Written, 0, true},
    {"ENDNODE", "to_id", 1, false, ValueType::Node, FunctionForm::Written, 0, true},
    {"TIMESTAMP", "", 0, false, ValueType::Integer, FunctionForm::Written, 0, true},
    {"DATETIME", "", 0, false, ValueType::DateTime, FunctionForm::Written, 1, true},
    {"DATE", "", 0, false, ValueType::Date, FunctionForm::Written, 1, true},
    {"DURATION", "", 1, false, ValueType::Duration, FunctionForm::Written, 0, true},
    // Paths
    {"LENGTH", "", 1, false, ValueType::Integer, FunctionForm::PathLength},
    {"NODES", "", 1, false, ValueType::List, FunctionForm::PathNodes},
    {"RELATIONSHIPS", "", 1, false, ValueType::List, FunctionForm::PathRelations},
};

// The static makes one handle serve every call, and it is not freed. Only the character-type
// category is loaded, and the process-wide locale stays as it was. A zero handle means the locale
// could not be created.
locale_t utf8Locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

// Length of the UTF-8 sequence starting at text[i] and its code point; 0 when malformed.
size_t decodeUtf8(const std::string& text, size_t i, char32_t* codePoint) {
  const size_t length = Utf8SequenceLength(text, i);
  // The output is left untouched here, so a caller must test for 0 before reading it; advancing by
  // 0 would also keep its loop on the same byte forever.
  if (length == 0) return 0;
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  // For E2 82 AC the length is 3 and the mask 0x0F, so the lead byte gives 2. The two following
  // bytes add six bits each: 2, then 0x82, then 0x20AC.
  char32_t value = length == 1 ? byte(i) : byte(i) & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) value = (value << 6) | (byte(i + k) & 0x3F);
  *codePoint = value;
  return length;
}

// Picks the shortest form by value and does no range check of its own. 0xC9 needs two bytes: 0xC0
// | 3 = C3, then 0x80 | 9 = 89.
void encodeUtf8(char32_t value, std::string* out) {
  if (value < 0x80) {
    out->push_back(static_cast<char>(value));
  } else if (value < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (value >> 6)));
    out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else if (value < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (value >> 12)));
    out->push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (value >> 18)));
    out->push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
  }
}

}  // namespace

// A linear, case-sensitive search: COUNT is found, count is not. Null means the name is not in the
// table, so callers must test for it. The pointer refers to the static table, stays valid for the
// whole run and must not be freed.
const Function* FindFunction(const std::string& upperCasedName) {
  for (const Function& function : kFunctions) {
    if (upperCasedName == function.Name) return &function;
  }
  return nullptr;
}

std::string UpperCaseFunctionName(const std::string& name) {
  const locale_t locale = utf8Locale();
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    char32_t codePoint = 0;
    const size_t length = decodeUtf8(name, i, &codePoint);
    if (length == 0) {  // not UTF-8: keep the byte
      out.push_back(name[i++]);
      continue;
    }
    // ASCII is mapped by hand so that it works without the locale too; the table's names are all
    // ASCII, so lookups of names spelled in ASCII do not depend on it.
    if (codePoint < 0x80) {
      out.push_back(codePoint >= 'a' && codePoint <= 'z' ? static_cast<char>(codePoint - 32)
                                                         : static_cast<char>(codePoint));
    } else if (locale != static_cast<locale_t>(0)) {
      encodeUtf8(static_cast<char32_t>(towupper_l(static_cast<wint_t>(codePoint), locale)), &out);
    } else {
      out.append(name, i, length);
    }
    // Advances by the bytes read, not by those written, since the two counts can differ.
    i += length;
  }
  return out;
}

}  // namespace lorvex::engine
