/*
 * Walks a query-model expression by recursive descent, one method per precedence level from OR
 * down to a single atom, and turns it into a flat sequence of visitor callbacks. Levels frame
 * their operands with an enter and an exit call even when they hold just one; only the sign level
 * stays silent unless it negates. Arguments, parentheses and IN items start again at the top
 * through ParseExpression, so a visitor must stack its own state for nesting. Function names are
 * upper-cased by the UTF-8 helpers at the end before a visitor sees them.
 */
#include "engine/expression_parser.h"

#include <locale.h>

#include <clocale>
#include <cwctype>

#include "common/strings.h"
#include "engine/try.h"

namespace lorvex::engine {

using namespace lorvex::cypher;

Status ExpressionParser::ParseExpression(const QueryExpression& expression) {
  LORVEX_TRY(visitor->OnEnterExpression());
  LORVEX_TRY(ParseOrExpression(expression.OrExpression));
  return visitor->OnExitExpression();
}

// OR has no operator callback: a visitor recognises it by counting the operands finished before
// the exit call. For a OR b two XOR levels are reported, for a plain a just one.
Status ExpressionParser::ParseOrExpression(const QueryOrExpression& expression) {
  LORVEX_TRY(visitor->OnEnterOrExpression());
  for (const auto& xorExpression : expression.XorExpressions) {
    LORVEX_TRY(ParseXorExpression(xorExpression));
  }
  return visitor->OnExitOrExpression();
}

Status ExpressionParser::ParseXorExpression(const QueryXorExpression& expression) {
  LORVEX_TRY(visitor->OnEnterXorExpression());
  for (const auto& andExpression : expression.AndExpressions) {
    LORVEX_TRY(visitor->OnEnterAndExpression());
    for (const auto& notExpression : andExpression.NotExpressions) {
      LORVEX_TRY(ParseNotExpression(notExpression));
    }
    LORVEX_TRY(visitor->OnExitAndExpression());
  }
  return visitor->OnExitXorExpression();
}

// Both calls come for an operand without NOT too, carrying false, so a visitor has to test the
// flag and not take the call itself as a negation.
Status ExpressionParser::ParseNotExpression(const QueryNotExpression& expression) {
  LORVEX_TRY(visitor->OnEnterNotExpression(expression.Not));
  LORVEX_TRY(ParseComparisonExpression(expression.ComparisonExpression));
  return visitor->OnExitNotExpression(expression.Not);
}

// For a < b < c the order is a, <, b, <, c. The walker does not pair the operands up; giving such
// a chain its meaning is left to the visitor.
Status ExpressionParser::ParseComparisonExpression(const QueryComparisonExpression& expression) {
  LORVEX_TRY(visitor->OnEnterComparisonExpression());
  LORVEX_TRY(ParseAddOrSubtractExpression(expression.AddOrSubtractExpression));
  for (const auto& partial : expression.PartialComparisonExpressions) {
    LORVEX_TRY(visitor->OnComparisonOperator(partial.ComparisonOperator));
    LORVEX_TRY(ParseAddOrSubtractExpression(partial.AddOrSubtractExpression));
  }
  return visitor->OnExitComparisonExpression();
}

// Postfix order: 1 - 2 + 3 arrives as 1, 2, -, 3, +. Both operands are complete when an operator
// comes, so applying it at once gives the left-to-right result (1 - 2) + 3 = 2.
Status ExpressionParser::ParseAddOrSubtractExpression(const QueryAddOrSubtractExpression& expression) {
  LORVEX_TRY(visitor->OnEnterAddOrSubtractExpression());
  LORVEX_TRY(ParseMultipleDivideModuloExpression(expression.MultipleDivideModuloExpression));
  for (const auto& partial : expression.PartialAddOrSubtractExpression) {
    LORVEX_TRY(ParseMultipleDivideModuloExpression(partial.MultipleDivideModuloExpression));
    LORVEX_TRY(visitor->OnAddOrSubtractOperator(partial.AddOrSubtractOperator));
  }
  return visitor->OnExitAddOrSubtractExpression();
}

Status ExpressionParser::ParseMultipleDivideModuloExpression(
    const QueryMultipleDivideModuloExpression& expression) {
  LORVEX_TRY(visitor->OnEnterMultipleDivideModuloExpression());
  LORVEX_TRY(ParsePowerOfExpression(expression.PowerOfExpression));
  for (const auto& partial : expression.PartialMultipleDivideModuloExpressions) {
    LORVEX_TRY(ParsePowerOfExpression(partial.QueryPowerOfExpression));
    LORVEX_TRY(visitor->OnMultiplyDivideModuloOperator(partial.MultiplyDivideOperator));
  }
  return visitor->OnExitMultipleDivideModuloExpression();
}

// No operator is reported between the operands: for 2 ^ 3 ^ 2 the visitor gets 2, 3, 2 and has to
// decide itself how they group.
Status ExpressionParser::ParsePowerOfExpression(const QueryPowerOfExpression& expression) {
  LORVEX_TRY(visitor->OnEnterPowerOfExpression());
  for (const auto& unary : expression.QueryUnaryAddOrSubtractExpressions) {
    LORVEX_TRY(ParseUnaryAddOrSubtractExpression(unary));
  }
  return visitor->OnExitPowerOfExpression();
}

Status ExpressionParser::ParseUnaryAddOrSubtractExpression(
    const QueryUnaryAddOrSubtractExpression& expression) {
  // The unary callbacks frame only a negated operand, so every other walk keeps its order.
  if (expression.Negation) LORVEX_TRY(visitor->OnEnterUnaryExpression());
  // The operand is walked without its sign: for a negated 2 the literal arrives as 2, and the
  // visitor has to apply the minus at the exit call.
  LORVEX_TRY(ParseStringListNullOperatorExpression(expression.StringListNullOperatorExpression));
  if (expression.Negation) LORVEX_TRY(visitor->OnExitUnaryExpression());
  return {};
}

Status ExpressionParser::ParseStringListNullOperatorExpression(
    const QueryStringListNullOperatorExpression& expression) {
  LORVEX_TRY(visitor->OnEnterStringListNullOperatorExpression(expression));
  LORVEX_TRY(ParsePropertyOrLabelsExpression(expression.PropertyOrLabelsExpression));
  // The checks below run after the left operand has been reported, so a failure here leaves the
  // visitor with partial state. A parameter passes by its name alone, whatever its value is.
  for (const auto& stringOperator : expression.StringOperatorExpression) {
    const auto& atom = stringOperator.PropertyOrLabelsExpression.Atom;
    if (!atom.Literal && !atom.Parameter) {
      return Fail("Expression must be a literal to be used with string operator");
    }
    if (atom.Literal && !atom.Literal->String) {
      return Fail("Expression must be a string literal to be used with string operator");
    }
    LORVEX_TRY(visitor->OnStringOperator(stringOperator.Operator));
    LORVEX_TRY(ParsePropertyOrLabelsExpression(stringOperator.PropertyOrLabelsExpression));
  }
  if (expression.In) {
    const auto& list = *expression.In;
    // Property keys on the list are refused because only its atom is walked below and the keys
    // would be lost silently.
    if (!list.PropertyKeys.empty() || !(list.Atom.List || list.Atom.Parameter)) {
      return Fail("IN must be followed by a list literal or a parameter");
    }
    LORVEX_TRY(visitor->OnEnterInList());
    if (list.Atom.Parameter) {
      LORVEX_TRY(visitor->OnInParameter(*list.Atom.Parameter));
    } else {
      // Each item is a whole expression, so [1 + 1, 2] gives two nested walks, and an empty list
      // gives the enter and exit calls with nothing between. Lists must be walked here because
      // parseAtom refuses them.
      for (const auto& item : *list.Atom.List) LORVEX_TRY(ParseExpression(item));
    }
    LORVEX_TRY(visitor->OnExitInList());
  }
  return visitor->OnExitStringListNullOperatorExpression(expression);
}

Status ExpressionParser::ParsePropertyOrLabelsExpression(const QueryPropertyOrLabelsExpression& expression) {
  LORVEX_TRY(visitor->OnEnterPropertyOrLabelsExpression(expression));
  // The whole path goes out in one call ahead of the atom, so a visitor has to hold it until the
  // variable comes. Without keys there is no call, and a path held from before must not be reused.
  if (!expression.PropertyKeys.empty()) {
    LORVEX_TRY(visitor->OnVariablePropertiesPath(expression.PropertyKeys));
  }
  LORVEX_TRY(parseAtom(expression.Atom));
  return visitor->OnExitPropertyOrLabelsExpression(expression);
}

Status ExpressionParser::parseAtom(const QueryAtom& atom) {
  if (atom.Variable) return visitor->OnVariable(*atom.Variable);
  if (atom.Literal) return parseLiteral(*atom.Literal);
  if (atom.FunctionInvocation) {
    // Upper-cased once so that the enter and exit calls carry the same name: count and Count both
    // arrive as COUNT.
    const std::string name = UpperCaseFunctionName(atom.FunctionInvocation->FunctionName);
    LORVEX_TRY(visitor->OnEnterFunctionInvocation(name));
    for (const auto& argument : atom.FunctionInvocation->Expressions) {
      LORVEX_TRY(ParseExpression(argument));
    }
    return visitor->OnExitFunctionInvocation(name);
  }
  if (atom.Parameter) return visitor->OnParameter(*atom.Parameter);
  if (atom.List) return Fail("A list is only supported after IN");
  if (atom.ParenthesizedExpression) {
    LORVEX_TRY(visitor->OnEnterParenthesizedExpression());
    LORVEX_TRY(ParseExpression(*atom.ParenthesizedExpression));
    return visitor->OnExitParenthesizedExpression();
  }
  return Fail("Unable to parse property or labels expression");
}

Status ExpressionParser::parseLiteral(const QueryLiteral& literal) {
  if (literal.String) return visitor->OnStringLiteral(*literal.String);
  if (literal.Integer) return visitor->OnIntegerLiteral(*literal.Integer);
  if (literal.Double) return visitor->OnDoubleLiteral(*literal.Double);
  if (literal.Boolean) return visitor->OnBooleanLiteral(*literal.Boolean);
  return {};  // a null literal: nothing to report
}

namespace {

// Created on first use and kept for the life of the process. newlocale returns a zero handle when
// it cannot provide C.UTF-8, so the result must be tested before use.
locale_t utf8Locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

// Length of the UTF-8 sequence starting at text[i] and its code point; 0 when malformed.
size_t decodeUtf8(const std::string& text, size_t i, char32_t* codePoint) {
  const size_t length = Utf8SequenceLength(text, i);
  if (length == 0) return 0;
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  // The mask strips the length bits of the lead byte, leaving 0x1F, 0x0F or 0x07 for two, three or
  // four bytes. C3 A9 gives 3 first, then (3 << 6) | 0x29 = 0xE9.
  char32_t value = length == 1 ? byte(i) : byte(i) & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) value = (value << 6) | (byte(i + k) & 0x3F);
  *codePoint = value;
  return length;
}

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
    if (codePoint < 0x80) {
      out.push_back(codePoint >= 'a' && codePoint <= 'z' ? static_cast<char>(codePoint - 32)
                                                         : static_cast<char>(codePoint));
    } else if (locale != static_cast<locale_t>(0)) {
      // towupper_l maps one code point to one code point, so a letter whose capital form is
      // several letters cannot expand here.
      encodeUtf8(static_cast<char32_t>(towupper_l(static_cast<wint_t>(codePoint), locale)), &out);
    } else {
      out.append(name, i, length);
    }
    i += length;
  }
  return out;
}

}  // namespace lorvex::engine
