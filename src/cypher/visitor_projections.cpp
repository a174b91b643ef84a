// The visitor's operations for RETURN: its items, DISTINCT, SKIP and LIMIT.
#include "cypher/visitor.h"

namespace lorvex::cypher {

antlrcpp::Any BaseCypherVisitor::VisitOC_Return(CypherParser::OC_ReturnContext* context) {
  if (context->oC_ProjectionBody() == nullptr) return {};
  return VisitOC_ProjectionBody(context->oC_ProjectionBody());
}

antlrcpp::Any BaseCypherVisitor::VisitOC_ProjectionBody(CypherParser::OC_ProjectionBodyContext* context) {
  QueryProjectionBody body;
  body.Distinct = context->getToken(CypherParser::DISTINCT, 0) != nullptr;
  if (context->oC_ProjectionItems() == nullptr) return Error("Unable to parse projection items");
  antlrcpp::Any items = VisitOC_ProjectionItems(context->oC_ProjectionItems());
  if (items.is<Error>()) return items;
  body.ProjectionItems = Take<std::vector<QueryProjectionItem>>(std::move(items));
  body.All = !context->oC_ProjectionItems()->children.empty() &&
             context->oC_ProjectionItems()->children.front()->getText() == "*";
  if (auto* order = context->oC_Order()) {
    for (auto* sort : order->oC_SortItem()) {
      QuerySortItem item;
      item.Expression = Take<QueryExpression>(VisitOC_Expression(sort->oC_Expression()));
      item.Descending = sort->DESC() != nullptr || sort->DESCENDING() != nullptr;
      body.Order.push_back(std::move(item));
    }
  }
  if (context->oC_Limit() != nullptr) {
    body.Limit = Take<QueryExpression>(VisitOC_Limit(context->oC_Limit()));
  }
  if (context->oC_Skip() != nullptr) {
    body.Skip = Take<QueryExpression>(VisitOC_Skip(context->oC_Skip()));
  }
  return body;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_ProjectionItems(CypherParser::OC_ProjectionItemsContext* context) {
  // A "*" yields no item of its own: the projection body notes it.
  std::vector<QueryProjectionItem> items;
  for (auto* item : context->oC_ProjectionItem()) {
    QueryProjectionItem projection;
    projection.Expression = Take<QueryExpression>(VisitOC_ProjectionItem(item));
    projection.Alias = item->getText();
    if (item->oC_Variable() != nullptr) projection.Name = item->oC_Variable()->getText();
    items.push_back(std::move(projection));
  }
  return items;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_ProjectionItem(CypherParser::OC_ProjectionItemContext* context) {
  return VisitOC_Expression(context->oC_Expression());
}

antlrcpp::Any BaseCypherVisitor::VisitOC_Limit(CypherParser::OC_LimitContext* context) {
  return VisitOC_Expression(context->oC_Expression());
}

antlrcpp::Any BaseCypherVisitor::VisitOC_Skip(CypherParser::OC_SkipContext* context) {
  return VisitOC_Expression(context->oC_Expression());
}

}  // namespace lorvex::cypher
