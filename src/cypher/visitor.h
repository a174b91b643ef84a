// The transformer's visitor: walks a parse tree of the Cypher grammar and builds the query
// model. Each operation returns the model record of its rule inside an antlrcpp::Any, or an
// Error for a query the model cannot carry, or nothing for the rules it does not support.
//
// An antlrcpp::Any holding a std::string or a vector is emptied when copied, so results are
// always moved, never copied.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "CypherBaseVisitor.h"
#include "CypherParser.h"
#include "antlr4-runtime.h"
#include "common/error.h"
#include "cypher/query_model.h"

namespace lorvex::cypher {

// Every rule of the grammar, without its oC_ prefix.
#define LORVEX_CYPHER_RULES(X)                                                                     \
  X(Cypher) X(Statement) X(Query) X(RegularQuery) X(Union) X(SingleQuery) X(SinglePartQuery)       \
  X(MultiPartQuery) X(UpdatingClause) X(ReadingClause) X(Match) X(Unwind) X(Merge) X(MergeAction)  \
  X(Create) X(Set) X(SetItem) X(Delete) X(Remove) X(RemoveItem) X(InQueryCall) X(StandaloneCall)   \
  X(YieldItems) X(YieldItem) X(With) X(Return) X(ProjectionBody) X(ProjectionItems)                \
  X(ProjectionItem) X(Order) X(Skip) X(Limit) X(SortItem) X(Where) X(Pattern) X(PatternPart)       \
  X(AnonymousPatternPart) X(PatternElement) X(NodePattern) X(PatternElementChain)                  \
  X(RelationshipPattern) X(RelationshipDetail) X(Properties) X(RelationshipTypes) X(NodeLabels)    \
  X(NodeLabel) X(RangeLiteral) X(LabelName) X(RelTypeName) X(Expression) X(OrExpression)           \
  X(XorExpression) X(AndExpression) X(NotExpression) X(ComparisonExpression)                       \
  X(AddOrSubtractExpression) X(MultiplyDivideModuloExpression) X(PowerOfExpression)                \
  X(UnaryAddOrSubtractExpression) X(StringListNullOperatorExpression) X(ListOperatorExpression)    \
  X(StringOperatorExpression) X(NullOperatorExpression) X(PropertyOrLabelsExpression) X(Atom)      \
  X(Literal) X(BooleanLiteral) X(ListLiteral) X(PartialComparisonExpression)                       \
  X(ParenthesizedExpression) X(RelationshipsPattern) X(FilterExpression) X(IdInColl)               \
  X(FunctionInvocation) X(FunctionName) X(ExplicitProcedureInvocation)                             \
  X(ImplicitProcedureInvocation) X(ProcedureResultField) X(ProcedureName) X(Namespace)             \
  X(ListComprehension) X(PatternComprehension) X(PropertyLookup) X(CaseExpression)                 \
  X(CaseAlternatives) X(Variable) X(NumberLiteral) X(MapLiteral) X(Parameter)                      \
  X(PropertyExpression) X(PropertyKeyName) X(IntegerLiteral) X(DoubleLiteral) X(SchemaName)        \
  X(ReservedWord) X(SymbolicName) X(LeftArrowHead) X(RightArrowHead) X(Dash)

// The rules the model does not carry: visiting them yields nothing and descends no further.
#define LORVEX_CYPHER_UNSUPPORTED_RULES(X)                                                         \
  X(CaseAlternatives) X(CaseExpression) X(Create) X(Dash) X(Delete) X(ExplicitProcedureInvocation) \
  X(FilterExpression) X(FunctionName) X(IdInColl) X(ImplicitProcedureInvocation) X(InQueryCall)    \
  X(LeftArrowHead) X(ListComprehension) X(ListLiteral) X(ListOperatorExpression) X(MapLiteral)     \
  X(Merge) X(MergeAction) X(MultiPartQuery) X(Namespace) X(NullOperatorExpression) X(Order)        \
  X(Parameter) X(PatternComprehension) X(ProcedureName) X(ProcedureResultField) X(Properties)      \
  X(PropertyExpression) X(PropertyKeyName) X(RangeLiteral) X(RelTypeName) X(RelationshipsPattern)  \
  X(Remove) X(RemoveItem) X(ReservedWord) X(RightArrowHead) X(SchemaName) X(Set) X(SetItem)        \
  X(SortItem) X(StandaloneCall) X(SymbolicName) X(Union) X(Unwind) X(UpdatingClause) X(With)       \
  X(YieldItem) X(YieldItems)

// Two sets of operations differ only in the case of their first letter. Visit passes control to
// the node, whose accept calls a lowercase override back, and that override forwards to the
// capitalised operation, where the result is made. The capitalised operations are not virtual, so
// redeclaring one in a subclass hides it but leaves the forwarders calling this class's version. A
// rule in LORVEX_CYPHER_RULES needs exactly one capitalised operation, written by hand or
// generated from LORVEX_CYPHER_UNSUPPORTED_RULES: with neither, its forwarder does not compile;
// with both, the repeated declaration is rejected.
class BaseCypherVisitor : public parser::CypherBaseVisitor {
 public:
  using CypherParser = parser::CypherParser;

  // Errors met while building the model from a tree that parsed; they do not stop the walk.
  std::vector<Error> errors;

  // Takes the error by value and moves it to the end of the list, so errors stay in call order and
  // repeats are kept. Visit does not clear the list first, so reusing a visitor for a second tree
  // has to account for what the first one left.
  void AppendError(Error error);
  // The fold over the comma operator runs left to right: AppendErrors(a, b) appends a, then b.
  // Rvalues are moved into the list and lvalues copied; an empty argument list is valid and
  // appends nothing.
  template <class... Errors>
  void AppendErrors(Errors&&... more) {
    (AppendError(std::forward<Errors>(more)), ...);
  }

  // Double dispatch: the node's own accept picks the operation for its rule, so the caller need
  // not know the node's type. The pointer is dereferenced at once, and the parser's accessors
  // return null for an optional child that is absent, so test such a child before visiting it.
  antlrcpp::Any Visit(antlr4::tree::ParseTree* tree);
  // Returns an empty result without looking at the children, so nothing below the node is reached
  // unless an operation visits it explicitly.
  antlrcpp::Any VisitChildren(antlr4::tree::ParseTree* node);
  // Tokens yield an empty result; an operation that needs a token's text has to read it from the
  // parse tree itself.
  antlrcpp::Any VisitTerminal(antlr4::tree::TerminalNode* node);
  antlrcpp::Any VisitErrorNode(antlr4::tree::ErrorNode* node);

  // Statements and clauses (visitor_statements.cpp)
  antlrcpp::Any VisitOC_Cypher(CypherParser::OC_CypherContext* context);
  antlrcpp::Any VisitOC_Statement(CypherParser::OC_StatementContext* context);
  antlrcpp::Any VisitOC_Query(CypherParser::OC_QueryContext* context);
  // Of this rule's children, Union is on the unsupported list, so visiting one gives an empty
  // result and records no error by itself.
  antlrcpp::Any VisitOC_RegularQuery(CypherParser::OC_RegularQueryContext* context);
  // A MultiPartQuery child, the form that chains parts with WITH, visits to an empty result; only
  // the SinglePartQuery alternative has an operation of its own.
  antlrcpp::Any VisitOC_SingleQuery(CypherParser::OC_SingleQueryContext* context);
  antlrcpp::Any VisitOC_SinglePartQuery(CypherParser::OC_SinglePartQueryContext* context);
  // Match is the one alternative with a hand-written operation; visiting Unwind or InQueryCall
  // gives an empty result, which must not go to Take.
  antlrcpp::Any VisitOC_ReadingClause(CypherParser::OC_ReadingClauseContext* context);
  antlrcpp::Any VisitOC_Match(CypherParser::OC_MatchContext* context);
  antlrcpp::Any VisitOC_Where(CypherParser::OC_WhereContext* context);

  // Projections (visitor_projections.cpp)
  antlrcpp::Any VisitOC_Return(CypherParser::OC_ReturnContext* context);
  // Order visits to an empty result, unlike its siblings Skip and Limit, which have operations of
  // their own.
  antlrcpp::Any VisitOC_ProjectionBody(CypherParser::OC_ProjectionBodyContext* context);
  antlrcpp::Any VisitOC_ProjectionItems(CypherParser::OC_ProjectionItemsContext* context);
  antlrcpp::Any VisitOC_ProjectionItem(CypherParser::OC_ProjectionItemContext* context);
  antlrcpp::Any VisitOC_Limit(CypherParser::OC_LimitContext* context);
  antlrcpp::Any VisitOC_Skip(CypherParser::OC_SkipContext* context);

  // Patterns (visitor_patterns.cpp)
  antlrcpp::Any VisitOC_Pattern(CypherParser::OC_PatternContext* context);
  antlrcpp::Any VisitOC_PatternPart(CypherParser::OC_PatternPartContext* context);
  antlrcpp::Any VisitOC_AnonymousPatternPart(CypherParser::OC_AnonymousPatternPartContext* context);
  antlrcpp::Any VisitOC_PatternElement(CypherParser::OC_PatternElementContext* context);
  antlrcpp::Any VisitOC_PatternElementChain(CypherParser::OC_PatternElementChainContext* context);
  // The arrow heads and dashes visit to empty results, so the direction cannot be learnt by
  // visiting them; it shows in which arrow-head children are present.
  antlrcpp::Any VisitOC_RelationshipPattern(CypherParser::OC_RelationshipPatternContext* context);
  antlrcpp::Any VisitOC_RelationshipDetail(CypherParser::OC_RelationshipDetailContext* context);
  antlrcpp::Any VisitOC_RelationshipTypes(CypherParser::OC_RelationshipTypesContext* context);
  antlrcpp::Any VisitOC_NodePattern(CypherParser::OC_NodePatternContext* context);
  antlrcpp::Any VisitOC_NodeLabels(CypherParser::OC_NodeLabelsContext* context);
  antlrcpp::Any VisitOC_NodeLabel(CypherParser::OC_NodeLabelContext* context);
  antlrcpp::Any VisitOC_LabelName(CypherParser::OC_LabelNameContext* context);
  antlrcpp::Any VisitOC_Variable(CypherParser::OC_VariableContext* context);
  // The map of a node or relationship pattern; a map parameter is an error.
  std::vector<QueryPropertyCondition> PropertyConditions(CypherParser::OC_PropertiesContext* context);
  // Returns the range directly instead of inside an Any, so it needs no Take. It has to be called
  // by name: dispatching on the same node reaches VisitOC_RangeLiteral, which is generated as
  // unsupported and returns nothing.
  QueryRange Range(CypherParser::OC_RangeLiteralContext* context);

  // Expressions (visitor_expressions.cpp)
  antlrcpp::Any VisitOC_Expression(CypherParser::OC_ExpressionContext* context);
  antlrcpp::Any VisitOC_ParenthesizedExpression(
      CypherParser::OC_ParenthesizedExpressionContext* context);
  antlrcpp::Any VisitOC_OrExpression(CypherParser::OC_OrExpressionContext* context);
  antlrcpp::Any VisitOC_XorExpression(CypherParser::OC_XorExpressionContext* context);
  antlrcpp::Any VisitOC_AndExpression(CypherParser::OC_AndExpressionContext* context);
  antlrcpp::Any VisitOC_NotExpression(CypherParser::OC_NotExpressionContext* context);
  antlrcpp::Any VisitOC_ComparisonExpression(CypherParser::OC_ComparisonExpressionContext* context);
  antlrcpp::Any VisitOC_PartialComparisonExpression(
      CypherParser::OC_PartialComparisonExpressionContext* context);
  antlrcpp::Any VisitOC_AddOrSubtractExpression(
      CypherParser::OC_AddOrSubtractExpressionContext* context);
  antlrcpp::Any VisitOC_MultiplyDivideModuloExpression(
      CypherParser::OC_MultiplyDivideModuloExpressionContext* context);
  antlrcpp::Any VisitOC_PowerOfExpression(CypherParser::OC_PowerOfExpressionContext* context);
  antlrcpp::Any VisitOC_UnaryAddOrSubtractExpression(
      CypherParser::OC_UnaryAddOrSubtractExpressionContext* context);
  // Of the three operator kinds under this rule, only StringOperatorExpression has a hand-written
  // operation; the list and null operators visit to empty results.
  antlrcpp::Any VisitOC_StringListNullOperatorExpression(
      CypherParser::OC_StringListNullOperatorExpressionContext* context);
  antlrcpp::Any VisitOC_StringOperatorExpression(
      CypherParser::OC_StringOperatorExpressionContext* context);
  antlrcpp::Any VisitOC_PropertyOrLabelsExpression(
      CypherParser::OC_PropertyOrLabelsExpressionContext* context);
  antlrcpp::Any VisitOC_PropertyLookup(CypherParser::OC_PropertyLookupContext* context);
  antlrcpp::Any VisitOC_Atom(CypherParser::OC_AtomContext* context);
  // FunctionName visits to an empty result, so the name has to come from the context rather than
  // from a visit.
  antlrcpp::Any VisitOC_FunctionInvocation(CypherParser::OC_FunctionInvocationContext* context);

  // Literals (visitor_literals.cpp)
  antlrcpp::Any VisitOC_Literal(CypherParser::OC_LiteralContext* context);
  antlrcpp::Any VisitOC_NumberLiteral(CypherParser::OC_NumberLiteralContext* context);
  antlrcpp::Any VisitOC_IntegerLiteral(CypherParser::OC_IntegerLiteralContext* context);
  antlrcpp::Any VisitOC_DoubleLiteral(CypherParser::OC_DoubleLiteralContext* context);
  antlrcpp::Any VisitOC_BooleanLiteral(CypherParser::OC_BooleanLiteralContext* context);

// For Create this expands to a declaration of VisitOC_Create taking an OC_CreateContext pointer.
// The source file runs the same list through a matching macro for the bodies, so declarations and
// definitions cannot drift apart.
#define LORVEX_DECLARE_UNSUPPORTED(Rule) \
  antlrcpp::Any VisitOC_##Rule(CypherParser::OC_##Rule##Context* context);
  // To support one of these rules, take it off the list, declare its operation by hand above and
  // define it, but leave it in LORVEX_CYPHER_RULES, or the runtime would no longer reach it.
  LORVEX_CYPHER_UNSUPPORTED_RULES(LORVEX_DECLARE_UNSUPPORTED)
#undef LORVEX_DECLARE_UNSUPPORTED

  // The runtime dispatches to these; each hands over to the operation above.
#define LORVEX_FORWARD(Rule)                                                      \
  antlrcpp::Any visitOC_##Rule(CypherParser::OC_##Rule##Context* context) override { \
    return VisitOC_##Rule(context);                                               \
  }
  LORVEX_CYPHER_RULES(LORVEX_FORWARD)
#undef LORVEX_FORWARD

  antlrcpp::Any visitChildren(antlr4::tree::ParseTree* node) override {
    // The generated base visitor falls back to visitChildren for a rule without an override, and
    // the runtime's version would walk the whole subtree. Overriding it means that a rule left out
    // of LORVEX_CYPHER_RULES yields nothing instead.
    return VisitChildren(node);
  }
  antlrcpp::Any visitTerminal(antlr4::tree::TerminalNode* node) override {
    return VisitTerminal(node);
  }
  antlrcpp::Any visitErrorNode(antlr4::tree::ErrorNode* node) override {
    return VisitErrorNode(node);
  }
};

// Moves the value of type T out of a visit result; the caller knows the result holds one.
template <class T>
T Take(antlrcpp::Any&& result) {
  // The accessor gives a reference into the Any, so without std::move the value would be copied
  // out. T has to be the exact stored type, as no conversion is tried: an empty result, or one
  // holding an Error where T is a model record, throws std::bad_cast. Afterwards the Any still
  // holds a T, but a moved-from one, so take a result only once.
  return std::move(result.as<T>());
}

}  // namespace lorvex::cypher
