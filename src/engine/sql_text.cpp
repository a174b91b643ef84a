/*
 * Turns text, numbers and names into pieces of SQL that are pasted into a statement. Text comes in
 * two forms: QuoteSQLString and LikePattern take text whose escape sequences are still to be read
 * by the server, while QuoteSQLValue takes a finished value and doubles its backslashes first.
 * Bound arguments go through ArgumentSQL, which picks the form by type, and InlineArguments sets
 * the results in place of the question marks. Property names are unescaped, then matched with the
 * owner's columns, and only the rest can become stored properties.
 */
#include "engine/sql_text.h"

#include <charconv>
#include <cmath>
#include <variant>

#include "common/strings.h"

namespace lorvex::engine {

// A backslash and the character after it are copied as a pair, so an escaped quote is not escaped
// twice, and a backslash followed by n reaches the server as a newline. A value whose backslashes
// are plain data belongs in QuoteSQLValue.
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

// C:\new goes out as 'C:\\new' and is read back as C:\new. QuoteSQLString takes each doubled
// backslash as one pair and leaves it alone.
std::string QuoteSQLValue(std::string_view value) {
  std::string escaped;
  escaped.reserve(value.size());
  for (char c : value) {
    if (c == '\\') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return QuoteSQLString(escaped);
}

std::string FormatDouble(double value) {
  if (!std::isfinite(value)) return "NULL";  // SQL has no infinity; literals and parameters refuse it
  char buffer[64];
  // Without a format, to_chars writes the shortest text that reads back as the same double, and no
  // locale can change its decimal point.
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return "NULL";
  std::string text(buffer, end);
  // 2.0 must stay a double, not become the integer 2.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string LikePattern(std::string_view literal, cypher::StringOp op) {
  std::string content;
  for (size_t i = 0; i < literal.size(); ++i) {
    const char c = literal[i];
    if (c == '\\') {
      const char escaped = i + 1 < literal.size() ? literal[++i] : '\\';
      if (escaped == '\\') {
        // Two readers each halve the backslashes: the string literal turns four into two, and LIKE
        // takes those two as one real backslash.
        content += "\\\\\\\\";
      } else {
        content.push_back('\\');
        content.push_back(escaped == '\0' ? '0' : escaped);
      }
    } else if (c == '\'') {
      content += "\\'";
    } else if (c == '%' || c == '_') {
      // These are wildcards to LIKE and must match only themselves: STARTS WITH '50%' becomes
      // '50\%%', where only the last sign is a wildcard.
      content.push_back('\\');
      content.push_back(c);
    } else if (c == '\0') {
      content += "\\0";
    } else {
      content.push_back(c);
    }
  }
  switch (op) {
    case cypher::StringOp::StartsWith:
      return "'" + content + "%'";
    case cypher::StringOp::EndsWith:
      return "'%" + content + "'";
    case cypher::StringOp::Contains:
      return "'%" + content + "%'";
    case cypher::StringOp::Regex:
      break;  // no LIKE
  }
  return "'" + content + "'";
}

// Does the escaping of LikePattern in SQL, for a value that is not in the statement's text. With
// the value 50% and STARTS WITH, the server builds 50\%%. A null value makes the pattern null.
std::string LikePatternOfPlaceholder(std::string_view placeholder, cypher::StringOp op) {
  // The escape character first, so that the escapes added after it stay single.
  const std::string escaped = "REPLACE(REPLACE(REPLACE(" + std::string(placeholder) +
                              ", '\\\\', '\\\\\\\\'), '%', '\\%'), '_', '\\_')";
  switch (op) {
    case cypher::StringOp::StartsWith:
      return "CONCAT(" + escaped + ", '%')";
    case cypher::StringOp::EndsWith:
      return "CONCAT('%', " + escaped + ")";
    case cypher::StringOp::Contains:
    case cypher::StringOp::Regex:  // no LIKE
      break;
  }
  return "CONCAT('%', " + escaped + ", '%')";
}

std::string UnescapeLabel(const std::string& label) {
  // The length test keeps a single backquote from counting as both the opening and the closing
  // one.
  if (label.size() < 2 || label.front() != '`' || label.back() != '`') return label;
  std::string out;
  for (size_t i = 1; i + 1 < label.size(); ++i) {
    if (label[i] == '`') {
      // The last character is the closing backquote and can't be half of a pair. `a``b` gives a`b,
      // while `a`b` has a lone backquote inside and is returned as written.
      if (i + 2 >= label.size() || label[i + 1] != '`') return label;  // not an escaped name
      ++i;
    }
    out.push_back(label[i]);
  }
  return out;
}

namespace {

// Names no stored property may take; those that are not a column of the owner read nothing.
constexpr std::string_view kReservedNames[] = {"id",      "key",   "value",      "type",     "source",
                                               "from_id", "to_id", "first_seen", "last_seen"};

// To be called after the owner's own columns have been tried: a reserved name that gets this far,
// such as source on an asset, is no column there and yields the empty target.
PropertyTarget StoredOrAbsent(const std::string& name) {
  for (std::string_view reserved : kReservedNames) {
    if (name == reserved) return {};
  }
  if (!IsPropertyName(name)) return {};
  return {PropertyTarget::Kind::Stored, name};
}

}  // namespace

// One to 64 ASCII letters, digits and underscores, not starting with a digit. SQLWriter::Field
// pastes such names into a quoted JSON path, so letting in quotes, dots or blanks would change the
// SQL there.
bool IsPropertyName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  if (name.front() >= '0' && name.front() <= '9') return false;
  for (char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

PropertyTarget AssetProperty(const std::string& property) {
  // Unescaping comes first, so a name written in backquotes finds the same column as the bare one.
  const std::string name = UnescapeLabel(property);
  if (name == "id" || name == "value" || name == "type" || name == "first_seen" || name == "last_seen") {
    return {PropertyTarget::Kind::Column, name};
  }
  if (name == "key") return {PropertyTarget::Kind::Column, "value"};  // the name the HTTP API gives the value
  return StoredOrAbsent(name);
}

PropertyTarget RelationProperty(const std::string& property) {
  const std::string name = UnescapeLabel(property);
  if (name == "id" || name == "type" || name == "source" || name == "from_id" || name == "to_id" ||
      name == "first_seen" || name == "last_seen") {
    return {PropertyTarget::Kind::Column, name};
  }
  // On a relation, key and value are no columns but still reserved, so they end up absent here.
  return StoredOrAbsent(name);
}

std::string ArgumentSQL(const model::SQLArgument& argument) {
  if (const auto* flag = std::get_if<bool>(&argument)) return *flag ? "true" : "false";
  if (const auto* integer = std::get_if<int64_t>(&argument)) return std::to_string(*integer);
  if (const auto* number = std::get_if<double>(&argument)) return FormatDouble(*number);
  // Bound text is a finished value, so its backslashes are data and need the doubling.
  if (const auto* text = std::get_if<std::string>(&argument)) return QuoteSQLValue(*text);
  return "NULL";
}

// With the argument 5, a = ? AND b = '?' becomes a = 5 AND b = '?'. Inserted values go straight to
// the output and are not scanned again, so a question mark inside one takes no argument.
std::string InlineArguments(std::string_view sql, const std::vector<model::SQLArgument>& arguments) {
  std::string out;
  out.reserve(sql.size());
  size_t next = 0;
  bool quoted = false;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    // An escaped character inside a string is copied with its backslash, so that \' does not count
    // as the end of the string.
    if (quoted && c == '\\' && i + 1 < sql.size()) {
      out.push_back(c);
      out.push_back(sql[++i]);
      continue;
    }
    // A doubled quote inside a string flips the flag twice and so leaves it as it was.
    if (c == '\'') quoted = !quoted;
    // Question marks beyond the last argument stay in the text, and arguments left over are
    // ignored.
    if (!quoted && c == '?' && next < arguments.size()) {
      out += ArgumentSQL(arguments[next++]);
      continue;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace lorvex::engine
