// The visitor's operations for statements and clauses: from the root down to each MATCH.
#include "cypher/visitor.h"

namespace lorvex::cypher {

antlrcpp::Any BaseCypherVisitor::VisitOC_Cypher(CypherParser::OC_CypherContext* context) {
  QueryCypher query;
  if (context->oC_Statement() == nullptr) return query;
  antlrcpp::Any result = VisitOC_Statement(context->oC_Statement());
  if (result.is<Error>()) return result;
  if (result.is<QuerySinglePartQuery>()) {
    static_cast<QuerySinglePartQuery&>(query) = Take<QuerySinglePartQuery>(std::move(result));
  }
  return query;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_Statement(CypherParser::OC_StatementContext* context) {
  if (context->oC_Query() == nullptr) return Error("Unable to parse statement");
  return VisitOC_Query(context->oC_Query());
}

antlrcpp::Any BaseCypherVisitor::VisitOC_Query(CypherParser::OC_QueryContext* context) {
  // A standalone procedure call has no regular query.
  if (context->oC_RegularQuery() == nullptr) return Error("Unable to parse Cypher query");
  return VisitOC_RegularQuery(context->oC_RegularQuery());
}

antlrcpp::Any BaseCypherVisitor::VisitOC_RegularQuery(CypherParser::OC_RegularQueryContext* context) {
  if (context->oC_SingleQuery() == nullptr) return Error("Unabel to parse regular query");
  if (!context->oC_Union().empty()) return Error("UNION is not supported");
  return VisitOC_SingleQuery(context->oC_SingleQuery());
}

antlrcpp::Any BaseCypherVisitor::VisitOC_SingleQuery(CypherParser::OC_SingleQueryContext* context) {
  if (context->oC_SinglePartQuery() != nullptr) {
    return VisitOC_SinglePartQuery(context->oC_SinglePartQuery());
  }
  if (context->oC_MultiPartQuery() != nullptr) return Error("WITH is not supported");
  return Error("Unable to parse single query");
}

antlrcpp::Any BaseCypherVisitor::VisitOC_SinglePartQuery(CypherParser::OC_SinglePartQueryContext* context) {
  QuerySinglePartQuery query;
  // Writing clauses are refused rather than dropped: the answer would pretend they ran.
  for (auto* clause : context->oC_UpdatingClause()) {
    if (clause->oC_Create() != nullptr) return Error("CREATE is not supported");
    if (clause->oC_Merge() != nullptr) return Error("MERGE is not supported");
    if (clause->oC_Delete() != nullptr) return Error("DELETE is not supported");
    if (clause->oC_Set() != nullptr) return Error("SET is not supported");
    return Error("REMOVE is not supported");
  }
  for (auto* clause : context->oC_ReadingClause()) {
    antlrcpp::Any match = VisitOC_ReadingClause(clause);
    if (match.is<Error>()) return match;
    query.QueryMatches.push_back(Take<QueryMatch>(std::move(match)));
  }
  if (context->oC_Return() == nullptr) return Error("A query without RETURN is not supported");
  antlrcpp::Any projection = VisitOC_Return(context->oC_Return());
  if (projection.is<Error>()) return projection;
  if (projection.is<QueryProjectionBody>()) {
    query.ProjectionBody = Take<QueryProjectionBody>(std::move(projection));
  }
  return query;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_ReadingClause(CypherParser::OC_ReadingClauseContext* context) {
  if (context->oC_Match() != nullptr) return VisitOC_Match(context->oC_Match());
  if (context->oC_Unwind() != nullptr) return Error("UNWIND is not supported");
  if (context->oC_InQueryCall() != nullptr) return Error("CALL inside a query is not supported");
  return Error("Unable to parse reading clause");
}

antlrcpp::Any BaseCypherVisitor::VisitOC_Match(CypherParser::OC_MatchContext* context) {
  QueryMatch match;
  match.Optional = context->OPTIONAL() != nullptr;
  antlrcpp::Any pattern = VisitOC_Pattern(context->oC_Pattern());
  if (pattern.is<Error>()) return pattern;
  match.PatternElements = Take<std::vector<QueryPatternElement>>(std::move(pattern));
  if (context->oC_Where() != nullptr) {
    antlrcpp::Any where = VisitOC_Where(context->oC_Where());
    if (where.is<Error>()) return where;
    match.Where = Take<QueryExpression>(std::move(where));
  }
  return match;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_Where(CypherParser::OC_WhereContext* context) {
  return VisitOC_Expression(context->oC_Expression());
}

}  // namespace lorvex::cypher
