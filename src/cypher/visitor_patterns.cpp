// The visitor's operations for patterns: nodes, relationships, labels and types.
#include "cypher/visitor.h"

namespace lorvex::cypher {

antlrcpp::Any BaseCypherVisitor::VisitOC_Pattern(CypherParser::OC_PatternContext* context) {
  std::vector<QueryPatternElement> elements;
  for (auto* part : context->oC_PatternPart()) {
    antlrcpp::Any element = VisitOC_PatternPart(part);
    if (element.is<Error>()) return element;
    elements.push_back(Take<QueryPatternElement>(std::move(element)));
  }
  return elements;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_PatternPart(CypherParser::OC_PatternPartContext* context) {
  // A path variable (p = ...) is dropped.
  return VisitOC_AnonymousPatternPart(context->oC_AnonymousPatternPart());
}

antlrcpp::Any BaseCypherVisitor::VisitOC_AnonymousPatternPart(
    CypherParser::OC_AnonymousPatternPartContext* context) {
  return VisitOC_PatternElement(context->oC_PatternElement());
}

antlrcpp::Any BaseCypherVisitor::VisitOC_PatternElement(CypherParser::OC_PatternElementContext* context) {
  if (context->oC_NodePattern() == nullptr) {
    return Error("A path pattern in parentheses is not supported");
  }
  QueryPatternElement element;
  static_cast<QueryNodePattern&>(element) =
      Take<QueryNodePattern>(VisitOC_NodePattern(context->oC_NodePattern()));
  for (auto* chain : context->oC_PatternElementChain()) {
    element.QueryPatternElementChains.push_back(
        Take<QueryPatternElementChain>(VisitOC_PatternElementChain(chain)));
  }
  return element;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_PatternElementChain(
    CypherParser::OC_PatternElementChainContext* context) {
  QueryPatternElementChain chain;
  chain.RelationshipPattern =
      Take<QueryRelationshipPattern>(VisitOC_RelationshipPattern(context->oC_RelationshipPattern()));
  static_cast<QueryNodePattern&>(chain) =
      Take<QueryNodePattern>(VisitOC_NodePattern(context->oC_NodePattern()));
  return chain;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_RelationshipPattern(
    CypherParser::OC_RelationshipPatternContext* context) {
  QueryRelationshipPattern relationship;
  if (context->oC_RelationshipDetail() != nullptr) {
    relationship.RelationshipDetail =
        Take<QueryRelationshipDetail>(VisitOC_RelationshipDetail(context->oC_RelationshipDetail()));
  }
  relationship.LeftArrow = context->oC_LeftArrowHead() != nullptr;
  relationship.RightArrow = context->oC_RightArrowHead() != nullptr;
  return relationship;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_RelationshipDetail(
    CypherParser::OC_RelationshipDetailContext* context) {
  QueryRelationshipDetail detail;
  if (context->oC_RangeLiteral() != nullptr) detail.Range = Range(context->oC_RangeLiteral());
  if (context->oC_Properties() != nullptr) detail.Properties = PropertyConditions(context->oC_Properties());
  if (context->oC_Variable() != nullptr) detail.Variable = context->oC_Variable()->getText();
  if (context->oC_RelationshipTypes() != nullptr) {
    detail.Labels =
        Take<std::vector<std::string>>(VisitOC_RelationshipTypes(context->oC_RelationshipTypes()));
  }
  return detail;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_RelationshipTypes(
    CypherParser::OC_RelationshipTypesContext* context) {
  std::vector<std::string> types;
  for (auto* name : context->oC_RelTypeName()) types.push_back(name->getText());
  return types;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_NodePattern(CypherParser::OC_NodePatternContext* context) {
  QueryNodePattern node;
  if (context->oC_Properties() != nullptr) node.Properties = PropertyConditions(context->oC_Properties());
  if (context->oC_NodeLabels() != nullptr) {
    node.Labels = Take<std::vector<std::string>>(VisitOC_NodeLabels(context->oC_NodeLabels()));
  }
  if (context->oC_Variable() != nullptr) {
    node.Variable = Take<std::string>(VisitOC_Variable(context->oC_Variable()));
  }
  return node;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_NodeLabels(CypherParser::OC_NodeLabelsContext* context) {
  std::vector<std::string> labels;
  for (auto* label : context->oC_NodeLabel()) {
    labels.push_back(Take<std::string>(VisitOC_NodeLabel(label)));
  }
  return labels;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_NodeLabel(CypherParser::OC_NodeLabelContext* context) {
  return VisitOC_LabelName(context->oC_LabelName());
}

antlrcpp::Any BaseCypherVisitor::VisitOC_LabelName(CypherParser::OC_LabelNameContext* context) {
  return context->getText();
}

std::vector<QueryPropertyCondition> BaseCypherVisitor::PropertyConditions(
    CypherParser::OC_PropertiesContext* context) {
  std::vector<QueryPropertyCondition> conditions;
  auto* map = context->oC_MapLiteral();
  if (map == nullptr) {
    AppendError(Error("A parameter as a property map is not supported"));
    return conditions;
  }
  const auto keys = map->oC_PropertyKeyName();
  const auto values = map->oC_Expression();
  for (size_t i = 0; i < keys.size() && i < values.size(); ++i) {
    conditions.push_back({keys[i]->getText(), Take<QueryExpression>(VisitOC_Expression(values[i]))});
  }
  return conditions;
}

QueryRange BaseCypherVisitor::Range(CypherParser::OC_RangeLiteralContext* context) {
  QueryRange range;
  for (auto* child : context->children) {
    if (child->getText() == "..") {
      range.HasDots = true;
    } else if (auto* integer = dynamic_cast<CypherParser::OC_IntegerLiteralContext*>(child)) {
      antlrcpp::Any value = VisitOC_IntegerLiteral(integer);
      if (!value.is<int64_t>()) continue;  // out of range: the error is recorded
      (range.HasDots ? range.Max : range.Min) = value.as<int64_t>();
    }
  }
  if (!range.HasDots) range.Max = range.Min;  // *n is exactly n
  return range;
}

antlrcpp::Any BaseCypherVisitor::VisitOC_Variable(CypherParser::OC_VariableContext* context) {
  return context->getText();
}

}  // namespace lorvex::cypher
