// The visitor's operations for expressions, from OR down to atoms and function calls.
#include <cstddef>

#include "cypher/visitor.h"

namespace lorvex::cypher {
namespace {

using CypherParser = parser::CypherParser;

// The grammar's literal tokens have no symbolic names of their own.
constexpr size_t kStarToken = CypherParser::T__4;      // '*'
constexpr size_t kRangeToken = CypherParser::T__11;    // '..'
constexpr size_t kPlusToken = CypherParser::T__12;     // '+'
constexpr size_t kMinusToken = CypherParser::T__13;    // '-'
constexpr size_t kSlashToken = CypherParser::T__14;    // '/'
constexpr size_t kPercentToken = CypherParser::T__15;  // '%'

// The type of a direct child that is a token, or 0 for a rule context.
size_t TokenType(antlr4::tree::ParseTree* child) {
  auto* terminal = dynamic_cast<antlr4::tree::TerminalNode*>(child);
  return terminal == nullptr ? 0 : terminal->getSymbol()->getType();
}

size_t CountTokens(antlr4::ParserRuleContext* context, size_t type) {
  return context->getTokens(type).size();
}

// Dropping these operators would turn a condition into another one, so they are refused.
Error ListOperatorRefusal(CypherParser::OC_ListOperatorExpressionContext* context) {
  if (context->getToken(kRangeToken, 0) != nullptr) return Error("A list range is not supported");
  return Error("A list index is not supported");
}

}  // namespace

antlrcpp::Any BaseCypherVisitor::VisitOC_Expression(CypherParser::OC_ExpressionContext* context) {
  QueryExpression expression;
  expression.OrExpression = Take<QueryOrExpression>(VisitOC_OrExpression(context->oC_OrExpression()));
  return expression;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_ParenthesizedExpression(
    CypherParser::OC_ParenthesizedExpressionContext* context) {
  return VisitOC_Expression(context->oC_Expression());
}

antlrcpp::Any BaseCypherVisitor::VisitOC_OrExpression(CypherParser::OC_OrExpressionContext* context) {
  QueryOrExpression expression;
  for (auto* operand : context->oC_XorExpression()) {
    expression.XorExpressions.push_back(Take<QueryXorExpression>(VisitOC_XorExpression(operand)));
  }
  return expression;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_XorExpression(CypherParser::OC_XorExpressionContext* context) {
  QueryXorExpression expression;
  for (auto* operand : context->oC_AndExpression()) {
    expression.AndExpressions.push_back(Take<QueryAndExpression>(VisitOC_AndExpression(operand)));
  }
  return expression;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_AndExpression(CypherParser::OC_AndExpressionContext* context) {
  QueryAndExpression expression;
  for (auto* operand : context->oC_NotExpression()) {
    expression.NotExpressions.push_back(Take<QueryNotExpression>(VisitOC_NotExpression(operand)));
  }
  return expression;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_NotExpression(CypherParser::OC_NotExpressionContext* context) {
  QueryNotExpression expression;
  expression.Not = CountTokens(context, CypherParser::NOT) % 2 == 1;
  expression.ComparisonExpression =
      Take<QueryComparisonExpression>(VisitOC_ComparisonExpression(context->oC_ComparisonExpression()));
  return expression;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_ComparisonExpression(
    CypherParser::OC_ComparisonExpressionContext* context) {
  QueryComparisonExpression expression;
  expression.AddOrSubtractExpression = Take<QueryAddOrSubtractExpression>(
      VisitOC_AddOrSubtractExpression(context->oC_AddOrSubtractExpression()));
  for (auto* partial : context->oC_PartialComparisonExpression()) {
    expression.PartialComparisonExpressions.push_back(
        Take<QueryPartialComparisonExpression>(VisitOC_PartialComparisonExpression(partial)));
  }
  return expression;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_PartialComparisonExpression(
    CypherParser::OC_PartialComparisonExpressionContext* context) {
  QueryPartialComparisonExpression expression;
  const std::string op = context->children.empty() ? "" : context->children[0]->getText();
  if (op == "=") {
    expression.ComparisonOperator = ComparisonOperator::EqualOperator;
  } else if (op == "<>") {
    expression.ComparisonOperator = ComparisonOperator::NotEqualOperator;
  } else if (op == "<") {
    expression.ComparisonOperator = ComparisonOperator::LessOperator;
  } else if (op == ">") {
    expression.ComparisonOperator = ComparisonOperator::GreaterOperator;
  } else if (op == "<=") {
    expression.ComparisonOperator = ComparisonOperator::LessOrEqualOperator;
  } else if (op == ">=") {
    expression.ComparisonOperator = ComparisonOperator::GreaterOrEqualOperator;
  }
  expression.AddOrSubtractExpression = Take<QueryAddOrSubtractExpression>(
      VisitOC_AddOrSubtractExpression(context->oC_AddOrSubtractExpression()));
  return expression;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_AddOrSubtractExpression(
    CypherParser::OC_AddOrSubtractExpressionContext* context) {
  QueryAddOrSubtractExpression expression;
  auto op = AddOrSubtractOperator::AddOperator;
  bool first = true;
  for (auto* child : context->children) {
    if (auto* term = dynamic_cast<CypherParser::OC_MultiplyDivideModuloExpressionContext*>(child)) {
      auto value = Take<QueryMultipleDivideModuloExpression>(VisitOC_MultiplyDivideModuloExpression(term));
      if (first) {
        expression.MultipleDivideModuloExpression = std::move(value);
        first = false;
      } else {
        expression.PartialAddOrSubtractExpression.push_back({op, std::move(value)});
      }
    } else if (TokenType(child) == kPlusToken) {
      op = AddOrSubtractOperator::AddOperator;
    } else if (TokenType(child) == kMinusToken) {
      op = AddOrSubtractOperator::SubtractOperator;
    }
  }
  return expression;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_MultiplyDivideModuloExpression(
    CypherParser::OC_MultiplyDivideModuloExpressionContext* context) {
  QueryMultipleDivideModuloExpression expression;
  auto op = MultiplyDivideModuloOperator::MultiplyOperator;
  bool first = true;
  for (auto* child : context->children) {
    if (auto* factor = dynamic_cast<CypherParser::OC_PowerOfExpressionContext*>(child)) {
      auto value = Take<QueryPowerOfExpression>(VisitOC_PowerOfExpression(factor));
      if (first) {
        expression.PowerOfExpression = std::move(value);
        first = false;
      } else {
        expression.PartialMultipleDivideModuloExpressions.push_back({op, std::move(value)});
      }
    } else if (TokenType(child) == kStarToken) {
      op = MultiplyDivideModuloOperator::MultiplyOperator;
    } else if (TokenType(child) == kSlashToken) {
      op = MultiplyDivideModuloOperator::DivideOperator;
    } else if (TokenType(child) == kPercentToken) {
      op = MultiplyDivideModuloOperator::ModuloOperator;
    }
  }
  return expression;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_PowerOfExpression(
    CypherParser::OC_PowerOfExpressionContext* context) {
  QueryPowerOfExpression expression;
  for (auto* operand : context->oC_UnaryAddOrSubtractExpression()) {
    expression.QueryUnaryAddOrSubtractExpressions.push_back(
        Take<QueryUnaryAddOrSubtractExpression>(VisitOC_UnaryAddOrSubtractExpression(operand)));
  }
  return expression;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_UnaryAddOrSubtractExpression(
    CypherParser::OC_UnaryAddOrSubtractExpressionContext* context) {
  QueryUnaryAddOrSubtractExpression expression;
  expression.Negation = CountTokens(context, kMinusToken) % 2 == 1;
  expression.StringListNullOperatorExpression = Take<QueryStringListNullOperatorExpression>(
      VisitOC_StringListNullOperatorExpression(context->oC_StringListNullOperatorExpression()));
  return expression;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_StringListNullOperatorExpression(
    CypherParser::OC_StringListNullOperatorExpressionContext* context) {
  QueryStringListNullOperatorExpression expression;
  expression.PropertyOrLabelsExpression = Take<QueryPropertyOrLabelsExpression>(
      VisitOC_PropertyOrLabelsExpression(context->oC_PropertyOrLabelsExpression()));
  for (auto* child : context->children) {
    if (auto* op = dynamic_cast<CypherParser::OC_StringOperatorExpressionContext*>(child)) {
      antlrcpp::Any value = VisitOC_StringOperatorExpression(op);
      if (value.is<QueryStringOperatorExpression>()) {
        expression.StringOperatorExpression.push_back(Take<QueryStringOperatorExpression>(std::move(value)));
      }
    } else if (auto* list = dynamic_cast<CypherParser::OC_ListOperatorExpressionContext*>(child)) {
      if (list->IN() == nullptr) {
        AppendError(ListOperatorRefusal(list));
      } else if (expression.In || expression.IsNull) {
        AppendError(Error("IN or IS NULL applied to the result of IN or IS NULL is not supported"));
      } else {
        expression.In = Take<QueryPropertyOrLabelsExpression>(
            VisitOC_PropertyOrLabelsExpression(list->oC_PropertyOrLabelsExpression()));
      }
    } else if (auto* null = dynamic_cast<CypherParser::OC_NullOperatorExpressionContext*>(child)) {
      if (expression.In || expression.IsNull) {
        AppendError(Error("IN or IS NULL applied to the result of IN or IS NULL is not supported"));
      } else {
        expression.IsNull = null->NOT() == nullptr;
      }
    }
  }
  if ((expression.In || expression.IsNull) && !expression.StringOperatorExpression.empty()) {
    AppendError(Error("IN or IS NULL together with a string operator is not supported"));
  }
  return expression;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_StringOperatorExpression(
    CypherParser::OC_StringOperatorExpressionContext* context) {
  QueryStringOperatorExpression expression;
  if (context->CONTAINS() != nullptr) {
    expression.Operator = StringOperator::ContainsOperator;
  } else if (context->STARTS() != nullptr) {
    expression.Operator = StringOperator::StartsWithOperator;
  } else if (context->ENDS() != nullptr) {
    expression.Operator = StringOperator::EndsWithOperator;
  } else {
    AppendError(Error("Unable to detect string operator"));
    return {};
  }
  expression.PropertyOrLabelsExpression = Take<QueryPropertyOrLabelsExpression>(
      VisitOC_PropertyOrLabelsExpression(context->oC_PropertyOrLabelsExpression()));
  return expression;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_PropertyOrLabelsExpression(
    CypherParser::OC_PropertyOrLabelsExpressionContext* context) {
  QueryPropertyOrLabelsExpression expression;
  expression.Atom = Take<QueryAtom>(VisitOC_Atom(context->oC_Atom()));
  for (auto* lookup : context->oC_PropertyLookup()) {
    expression.PropertyKeys.push_back(Take<std::string>(VisitOC_PropertyLookup(lookup)));
  }
  // n:Label as a condition cannot be dropped without changing what the query asks.
  if (context->oC_NodeLabels() != nullptr) {
    AppendError(Error("Labels in an expression are not supported"));
  }
  return expression;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_PropertyLookup(CypherParser::OC_PropertyLookupContext* context) {
  return context->oC_PropertyKeyName()->getText();
}

antlrcpp::Any BaseCypherVisitor::VisitOC_Atom(CypherParser::OC_AtomContext* context) {
  // Whatever the model does not carry is refused by name; its atom stays empty.
  QueryAtom atom;
  if (context->oC_Variable() != nullptr) {
    atom.Variable = Take<std::string>(VisitOC_Variable(context->oC_Variable()));
  } else if (auto* list = context->oC_Literal() ? context->oC_Literal()->oC_ListLiteral() : nullptr) {
    atom.List.emplace();
    for (auto* item : list->oC_Expression()) {
      atom.List->push_back(Take<QueryExpression>(VisitOC_Expression(item)));
    }
  } else if (context->oC_Literal() != nullptr && context->oC_Literal()->oC_MapLiteral() != nullptr) {
    AppendError(Error("A map literal is not supported"));
  } else if (context->oC_Literal() != nullptr) {
    atom.Literal = Take<QueryLiteral>(VisitOC_Literal(context->oC_Literal()));
  } else if (auto* parameter = context->oC_Parameter()) {
    atom.Parameter = parameter->getText().substr(1);
  } else if (context->COUNT() != nullptr) {
    atom.FunctionInvocation.emplace();
    atom.FunctionInvocation->FunctionName = "count";
    atom.FunctionInvocation->Star = true;
  } else if (context->oC_CaseExpression() != nullptr) {
    AppendError(Error("CASE is not supported"));
  } else if (context->oC_ListComprehension() != nullptr) {
    AppendError(Error("A list comprehension is not supported"));
  } else if (context->oC_PatternComprehension() != nullptr) {
    AppendError(Error("A pattern comprehension is not supported"));
  } else if (context->oC_RelationshipsPattern() != nullptr) {
    AppendError(Error("A pattern in an expression is not supported"));
  } else if (context->oC_FilterExpression() != nullptr) {
    AppendError(Error(context->children.front()->getText() + " is not supported"));
  } else if (context->oC_FunctionInvocation() != nullptr) {
    atom.FunctionInvocation =
        Take<QueryFunctionInvocation>(VisitOC_FunctionInvocation(context->oC_FunctionInvocation()));
  } else if (context->oC_ParenthesizedExpression() != nullptr) {
    atom.ParenthesizedExpression =
        Take<QueryExpression>(VisitOC_ParenthesizedExpression(context->oC_ParenthesizedExpression()));
  }
  return atom;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_FunctionInvocation(
    CypherParser::OC_FunctionInvocationContext* context) {
  QueryFunctionInvocation invocation;
  invocation.FunctionName = context->oC_FunctionName()->getText();
  // count(DISTINCT x) counts something else than count(x).
  invocation.Distinct = context->DISTINCT() != nullptr;
  for (auto* argument : context->oC_Expression()) {
    invocation.Expressions.push_back(Take<QueryExpression>(VisitOC_Expression(argument)));
  }
  return invocation;
}

}  // namespace lorvex::cypher
