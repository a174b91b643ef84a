// The visitor's operations for literals: strings, numbers and booleans.
#include <locale.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>

#include "common/strings.h"
#include "cypher/visitor.h"

namespace lorvex::cypher {
namespace {

std::optional<int64_t> ParseInteger(std::string_view digits, int base) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Only a value too large is an error: one too small to represent becomes zero or a subnormal
// number. The C locale keeps the decimal point a point whatever the process locale says.
std::optional<double> ParseDouble(const std::string& text) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  char* end = nullptr;
  errno = 0;
  double value = strtod_l(text.c_str(), &end, c_locale);
  if (end != text.c_str() + text.size()) return std::nullopt;
  if (errno == ERANGE && std::isinf(value)) return std::nullopt;
  return value;
}

}  // namespace

antlrcpp::Any BaseCypherVisitor::VisitOC_Literal(CypherParser::OC_LiteralContext* context) {
  QueryLiteral literal;
  if (auto* string = context->getToken(CypherParser::StringLiteral, 0)) {
    // The quotes go; escapes stay as written, backslash included.
    const std::string text = string->getText();
    literal.String = text.substr(1, text.size() - 2);
  } else if (context->oC_NumberLiteral() != nullptr) {
    antlrcpp::Any number = VisitOC_NumberLiteral(context->oC_NumberLiteral());
    if (number.is<int64_t>()) {
      literal.Integer = number.as<int64_t>();
    } else if (number.is<double>()) {
      literal.Double = number.as<double>();
    }
  } else if (context->oC_BooleanLiteral() != nullptr) {
    literal.Boolean = Take<bool>(VisitOC_BooleanLiteral(context->oC_BooleanLiteral()));
  }
  // NULL, list and map literals carry no value.
  return literal;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_NumberLiteral(CypherParser::OC_NumberLiteralContext* context) {
  if (context->oC_IntegerLiteral() != nullptr) {
    return VisitOC_IntegerLiteral(context->oC_IntegerLiteral());
  }
  if (context->oC_DoubleLiteral() != nullptr) {
    return VisitOC_DoubleLiteral(context->oC_DoubleLiteral());
  }
  AppendError(Error("Unable to detect number literal"));
  return {};
}

antlrcpp::Any BaseCypherVisitor::VisitOC_IntegerLiteral(CypherParser::OC_IntegerLiteralContext* context) {
  const std::string text = context->getText();
  std::optional<int64_t> value;
  if (context->HexInteger() != nullptr) {
    value = ParseInteger(std::string_view(text).substr(2), 16);  // after "0x"
  } else if (context->OctalInteger() != nullptr) {
    value = ParseInteger(text, 8);  // the leading 0 reads as an octal digit
  } else {
    value = ParseInteger(text, 10);
  }
  if (!value) {
    AppendError(Error(Sprintf("Unable to convert integer literal %s: value out of range", text.c_str())));
    return {};
  }
  return *value;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_DoubleLiteral(CypherParser::OC_DoubleLiteralContext* context) {
  const std::string text = context->getText();
  std::optional<double> value = ParseDouble(text);
  if (!value) {
    AppendError(
        Error(Sprintf("Unable to convert floating-point literal %s: value out of range", text.c_str())));
    return {};
  }
  return *value;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_BooleanLiteral(CypherParser::OC_BooleanLiteralContext* context) {
  return context->TRUE() != nullptr;
}

}  // namespace lorvex::cypher
