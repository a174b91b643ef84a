#include "engine/translator.h"

#include <algorithm>
#include <set>

#include "common/strings.h"
#include "engine/clause_visitors.h"
#include "engine/expression_builder.h"

namespace lorvex::engine {

using namespace lorvex::cypher;

namespace {

AndOrExpression typeConditions(const std::string& alias, const std::vector<std::string>& labels) {
  AndOrExpression group = NewOrGroup();
  for (const auto& label : labels) {
    group.Children.push_back(
        NewAndOrLeaf(Sprintf("%s.type = %s", alias.c_str(), QuoteSQLString(UnescapeLabel(label)).c_str())));
  }
  return group;
}

AndOrExpression joinConditions(const std::string& alias, int fromNode, int toNode) {
  return NewAndGroup({NewAndOrLeaf(Sprintf("%s.from_id = a%d.id", alias.c_str(), fromNode)),
                      NewAndOrLeaf(Sprintf("%s.to_id = a%d.id", alias.c_str(), toNode))});
}

// The most conditions one alternative of the tree holds once its ORs are distributed.
size_t largestAlternative(const AndOrExpression& tree) {
  if (tree.IsLeaf()) return 1;
  size_t size = 0;
  for (const auto& child : tree.Children) {
    const size_t childSize = largestAlternative(child);
    size = tree.And ? size + childSize : std::max(size, childSize);
  }
  return size;
}

// The one operand of an expression that is nothing more, as `n.value` or `$p`; null otherwise.
const QueryPropertyOrLabelsExpression* soleOperand(const QueryExpression& expression) {
  const auto& ors = expression.OrExpression.XorExpressions;
  if (ors.size() != 1 || ors[0].AndExpressions.size() != 1) return nullptr;
  const auto& nots = ors[0].AndExpressions[0].NotExpressions;
  if (nots.size() != 1 || nots[0].Not) return nullptr;
  const auto& comparison = nots[0].ComparisonExpression;
  if (!comparison.PartialComparisonExpressions.empty()) return nullptr;
  const auto& add = comparison.AddOrSubtractExpression;
  if (!add.PartialAddOrSubtractExpression.empty()) return nullptr;
  const auto& multiply = add.MultipleDivideModuloExpression;
  if (!multiply.PartialMultipleDivideModuloExpressions.empty()) return nullptr;
  const auto& powers = multiply.PowerOfExpression.QueryUnaryAddOrSubtractExpressions;
  if (powers.size() != 1 || powers[0].Negation) return nullptr;
  const auto& operand = powers[0].StringListNullOperatorExpression;
  if (!operand.StringOperatorExpression.empty() || operand.IsNull || operand.In) return nullptr;
  return &operand.PropertyOrLabelsExpression;
}

QueryExpression variableExpression(const std::string& name) {
  QueryExpression expression;
  QueryUnaryAddOrSubtractExpression unary;
  unary.StringListNullOperatorExpression.PropertyOrLabelsExpression.Atom.Variable = name;
  QueryNotExpression notExpression;
  notExpression.ComparisonExpression.AddOrSubtractExpression.MultipleDivideModuloExpression.PowerOfExpression
      .QueryUnaryAddOrSubtractExpressions.push_back(std::move(unary));
  QueryAndExpression andExpression;
  andExpression.NotExpressions.push_back(std::move(notExpression));
  QueryXorExpression xorExpression;
  xorExpression.AndExpressions.push_back(std::move(andExpression));
  expression.OrExpression.XorExpressions.push_back(std::move(xorExpression));
  return expression;
}

constexpr int64_t kMaxHops = 10;

}  // namespace

Result<model::SQLTranslation> SQLQueryTranslator::Translate(const QueryCypher& query) {
  QueryGraph.Parameters = &Parameters;
  AndOrExpression filterExpressions = NewAndGroup();
  std::set<int> constrainedNodes;
  std::vector<std::string> projections;
  std::vector<model::Projection> projectionTypes;
  std::vector<size_t> unaggregatedProjectionItems;
  bool aggregationRequired = false;
  int64_t limit = 0;
  int64_t offset = 0;

  // Which clause each node and relation comes from: 0 for the MATCH clauses, k for the k-th
  // OPTIONAL MATCH, whose tables are left-joined on its own conditions.
  std::vector<int> nodeGroups;
  std::vector<int> relationGroups;
  std::vector<AndOrExpression> optionalFilters;
  struct PropertyEquality {
    bool node = true;
    int index = 0;
    std::string column;
    std::string value;
    int group = 0;
  };
  std::vector<PropertyEquality> equalities;
  struct VariableLength {
    int left = 0;
    int right = 0;
    const QueryRelationshipPattern* pattern = nullptr;
    int64_t min = 1;
    int64_t max = 1;
  };
  std::vector<VariableLength> variableLengths;

  auto addEqualities = [&](const std::vector<QueryPropertyCondition>& map, bool node, int index,
                           int group) -> Status {
    for (const auto& condition : map) {
      auto column = node ? AssetColumn(condition.Key) : RelationColumn(condition.Key);
      if (!column) return Fail(column.error());
      const QueryPropertyOrLabelsExpression* operand = soleOperand(condition.Value);
      if (operand == nullptr || !operand->PropertyKeys.empty() ||
          !(operand->Atom.Literal || operand->Atom.Parameter)) {
        return Fail("A property in a pattern must be given a literal or a parameter");
      }
      ExpressionBuilder builder(QueryGraph);
      auto value = builder.Build(condition.Value);
      if (!value) return Fail(value.error());
      equalities.push_back({node, index, std::move(*column), std::move(*value), group});
    }
    return {};
  };

  // Patterns, then each clause's WHERE, which sees the variables of this and earlier clauses.
  int group = 0;
  for (size_t m = 0; m < query.QueryMatches.size(); ++m) {
    const auto& match = query.QueryMatches[m];
    if (match.Optional) {
      if (m == 0) return Fail("OPTIONAL MATCH must follow a MATCH");
      ++group;
    } else if (group > 0) {
      return Fail("MATCH after OPTIONAL MATCH is not supported");
    }
    const size_t nodesBefore = QueryGraph.Nodes.size();
    const size_t relationsBefore = QueryGraph.Relations.size();
    auto pushNode = [&](const QueryNodePattern& pattern) -> Result<int> {
      auto node = QueryGraph.PushNode(pattern);
      if (!node) return Fail(node.error());
      nodeGroups.resize(QueryGraph.Nodes.size(), group);
      if (nodeGroups[static_cast<size_t>(node->Index)] > 0) {
        QueryGraph.Nodes[static_cast<size_t>(node->Index)].Optional = true;
      }
      if (!pattern.Properties.empty()) constrainedNodes.insert(node->Index);
      if (auto status = addEqualities(pattern.Properties, true, node->Index, group); !status) {
        return Fail(status.error());
      }
      return node->Index;
    };
    for (const auto& element : match.PatternElements) {
      auto first = pushNode(element);
      if (!first) return Fail(first.error());
      int leftIdx = *first;
      for (const auto& link : element.QueryPatternElementChains) {
        auto node = pushNode(link);
        if (!node) return Fail(node.error());
        const auto& detail = link.RelationshipPattern.RelationshipDetail;
        if (detail && detail->Range) {
          const QueryRange& range = *detail->Range;
          if (!detail->Variable.empty()) {
            return Fail("A variable on a variable-length relation is not supported");
          }
          if (!range.Max) return Fail("A variable-length relation needs an upper bound");
          const int64_t min = range.Min.value_or(1);
          if (min < 1) return Fail("A variable-length relation needs a lower bound of at least 1");
          if (*range.Max > kMaxHops) {
            return Fail(Sprintf("A variable-length relation may have at most %lld hops",
                                static_cast<long long>(kMaxHops)));
          }
          if (min > *range.Max) {
            return Fail("A variable-length relation has a lower bound above its upper bound");
          }
          if (!detail->Properties.empty()) {
            return Fail("A property map on a variable-length relation is not supported");
          }
          if (group > 0) return Fail("A variable-length relation in OPTIONAL MATCH is not supported");
          variableLengths.push_back({leftIdx, *node, &link.RelationshipPattern, min, *range.Max});
        } else {
          auto relation = QueryGraph.PushRelation(link.RelationshipPattern, leftIdx, *node);
          if (!relation) return Fail(relation.error());
          relationGroups.resize(QueryGraph.Relations.size(), group);
          if (detail) {
            if (auto status = addEqualities(detail->Properties, false, relation->Index, group); !status) {
              return Fail(status.error());
            }
          }
        }
        leftIdx = *node;
      }
    }
    if (match.Optional && QueryGraph.Nodes.size() == nodesBefore &&
        QueryGraph.Relations.size() == relationsBefore) {
      return Fail("OPTIONAL MATCH without a new node or relation is not supported");
    }
    if (match.Optional) optionalFilters.push_back(NewAndGroup());
    if (match.Where) {
      QueryWhereVisitor whereVisitor;
      auto sql = whereVisitor.ParseExpression(*match.Where, QueryGraph);
      if (!sql) return Fail(sql.error());
      // An empty leaf would have no alternative and wipe out every other condition.
      if (sql->empty()) return Fail("WHERE clause has an empty condition");
      for (const auto& name : whereVisitor.Variables) {
        auto entry = QueryGraph.FindVariable(name);
        if (!entry) return Fail(entry.error());
        constrainedNodes.insert(entry->Index);
      }
      auto leaf = NewAndOrLeaf(std::move(*sql), whereVisitor.TopLevelDisjunction);
      if (match.Optional) {
        optionalFilters.back().Children.push_back(std::move(leaf));
      } else {
        filterExpressions.Children.push_back(std::move(leaf));
      }
    }
  }

  // RETURN * stands for every named variable, in order of first appearance.
  std::vector<QueryProjectionItem> allItems;
  if (query.ProjectionBody.All) {
    if (QueryGraph.VariableOrder.empty()) return Fail("RETURN * needs at least one named variable");
    for (const auto& name : QueryGraph.VariableOrder) {
      allItems.push_back(QueryProjectionItem{variableExpression(name), name, ""});
    }
    for (const auto& item : query.ProjectionBody.ProjectionItems) allItems.push_back(item);
  }
  const auto& items = query.ProjectionBody.All ? allItems : query.ProjectionBody.ProjectionItems;

  for (size_t i = 0; i < items.size(); ++i) {
    ProjectionVisitor projectionVisitor(QueryGraph);
    if (auto status = projectionVisitor.ParseExpression(items[i].Expression); !status) {
      return Fail(status.error());
    }
    ExpressionBuilder builder(QueryGraph);
    auto sql = builder.Build(items[i].Expression);
    if (!sql) return Fail(sql.error());
    if (projectionVisitor.Aggregation) {
      aggregationRequired = true;
    } else {
      unaggregatedProjectionItems.push_back(i);
    }
    projections.push_back(std::move(*sql));
    projectionTypes.push_back(model::Projection{items[i].Alias, projectionVisitor.ExpressionType});
  }

  // A sort item that names an item by its AS name sorts by that item. After an aggregation or
  // DISTINCT only the returned items are left to sort by, as in Cypher.
  std::vector<QuerySortItem> sortItems = query.ProjectionBody.Order;
  for (auto& sort : sortItems) {
    const QueryPropertyOrLabelsExpression* operand = soleOperand(sort.Expression);
    if (operand != nullptr && operand->Atom.Variable && operand->PropertyKeys.empty()) {
      for (const auto& item : items) {
        if (!item.Name.empty() && item.Name == *operand->Atom.Variable) {
          sort.Expression = item.Expression;
          break;
        }
      }
    }
    const bool returned = std::any_of(items.begin(), items.end(), [&](const QueryProjectionItem& item) {
      return item.Expression == sort.Expression;
    });
    if (returned) continue;
    if (aggregationRequired || query.ProjectionBody.Distinct) {
      return Fail("ORDER BY after an aggregation or DISTINCT must sort by a returned item");
    }
    ProjectionVisitor check(QueryGraph);
    if (auto status = check.ParseExpression(sort.Expression); !status) return Fail(status.error());
    if (check.Aggregation) return Fail("ORDER BY an aggregate that is not returned is not supported");
  }
  // Cypher sorts nulls last going up and first going down; a stored column of a node or relation
  // that is always there needs no such term.
  auto orderBy = [&](DerivedColumns* columns) -> Result<std::string> {
    std::vector<std::string> terms;
    for (const auto& sort : sortItems) {
      const QueryPropertyOrLabelsExpression* operand = soleOperand(sort.Expression);
      std::string sql;
      bool nullable = true;
      if (operand != nullptr && operand->Atom.Variable) {
        auto entry = QueryGraph.FindVariable(*operand->Atom.Variable);
        if (!entry) return Fail(entry.error());
        const bool node = entry->Type == VariableType::NodeVariable;
        const auto& groups = node ? nodeGroups : relationGroups;
        nullable = static_cast<size_t>(entry->Index) < groups.size() && groups[entry->Index] > 0;
        if (operand->PropertyKeys.empty()) {
          // A node or relation sorts by its id.
          const std::string column = Sprintf("%s%d.id", node ? "a" : "r", entry->Index);
          sql = columns ? columns->Reference(column) : column;
        }
      }
      if (sql.empty()) {
        ProjectionVisitor check(QueryGraph);
        if (auto status = check.ParseExpression(sort.Expression); !status) return Fail(status.error());
        ExpressionBuilder builder(QueryGraph, columns);
        auto built = builder.Build(sort.Expression);
        if (!built) return Fail(built.error());
        sql = builder.TopLevelDisjunction() ? "(" + *built + ")" : *built;
        // A count is never null; anything else other than a stored column may be.
        const bool count = operand != nullptr && operand->PropertyKeys.empty() &&
                           operand->Atom.FunctionInvocation &&
                           UpperCaseFunctionName(operand->Atom.FunctionInvocation->FunctionName) == "COUNT";
        if (operand == nullptr || !operand->Atom.Variable) nullable = !count;
      }
      if (nullable) terms.push_back(sql + (sort.Descending ? " IS NULL DESC" : " IS NULL"));
      terms.push_back(sort.Descending ? sql + " DESC" : sql);
    }
    return Join(terms, ", ");
  };

  auto integerClause = [&](const QueryExpression& expression, const char* clause, int64_t* out) -> Status {
    const QueryPropertyOrLabelsExpression* operand = soleOperand(expression);
    if (operand != nullptr && operand->Atom.Parameter && operand->PropertyKeys.empty()) {
      auto entry = Parameters.find(*operand->Atom.Parameter);
      if (entry == Parameters.end())
        return Fail(Sprintf("Missing parameter: %s", operand->Atom.Parameter->c_str()));
      if (entry->second.Type != ParameterValue::Kind::Integer || entry->second.Integer < 0) {
        return Fail(Sprintf("%s must be a non-negative integer literal", clause));
      }
      *out = entry->second.Integer;
      return {};
    }
    if (std::string_view(clause) == "LIMIT") {
      QueryLimitVisitor visitor;
      if (auto status = visitor.ParseExpression(expression); !status) return status;
      *out = visitor.Limit;
    } else {
      QuerySkipVisitor visitor;
      if (auto status = visitor.ParseExpression(expression); !status) return status;
      *out = visitor.Skip;
    }
    return {};
  };
  if (query.ProjectionBody.Limit) {
    if (auto status = integerClause(*query.ProjectionBody.Limit, "LIMIT", &limit); !status) {
      return Fail(status.error());
    }
  }
  if (query.ProjectionBody.Skip) {
    if (limit == 0) return Fail("SKIP must be used in combination with limit");
    if (auto status = integerClause(*query.ProjectionBody.Skip, "SKIP", &offset); !status) {
      return Fail(status.error());
    }
  }

  // One variant of the graph per choice of lengths of the variable-length relations, each a chain
  // of fixed relations through anonymous nodes numbered after all others, so that the named
  // variables keep their aliases in every variant.
  std::vector<std::vector<int64_t>> lengthChoices{{}};
  for (const auto& relation : variableLengths) {
    std::vector<std::vector<int64_t>> next;
    for (const auto& choice : lengthChoices) {
      for (int64_t length = relation.min; length <= relation.max; ++length) {
        next.push_back(choice);
        next.back().push_back(length);
        if (next.size() > MaxAlternatives) {
          return Fail(Sprintf("Query expands to more than %zu alternatives", MaxAlternatives));
        }
      }
    }
    lengthChoices = std::move(next);
  }

  std::vector<Branch> branches;
  for (const auto& choice : lengthChoices) {
    // Without variable-length relations the one variant is the graph itself.
    std::optional<engine::QueryGraph> expanded;
    if (!variableLengths.empty()) expanded = QueryGraph;
    engine::QueryGraph& graph = expanded ? *expanded : QueryGraph;
    std::vector<int> graphNodeGroups = nodeGroups;
    std::vector<int> graphRelationGroups = relationGroups;
    for (size_t v = 0; v < variableLengths.size(); ++v) {
      const auto& relation = variableLengths[v];
      int left = relation.left;
      for (int64_t hop = 0; hop < choice[v]; ++hop) {
        int right = relation.right;
        if (hop + 1 < choice[v]) {
          graph.Nodes.push_back(QueryNode{});
          graphNodeGroups.push_back(0);
          right = static_cast<int>(graph.Nodes.size()) - 1;
        }
        cypher::QueryRelationshipPattern hopPattern = *relation.pattern;
        hopPattern.RelationshipDetail->Range.reset();
        auto pushed = graph.PushRelation(hopPattern, left, right);
        if (!pushed) return Fail(pushed.error());
        graphRelationGroups.push_back(0);
        left = right;
      }
    }

    AndOrExpression andExpressions = NewAndGroup();
    std::vector<AndOrExpression> optionalConditions(optionalFilters.size(), NewAndGroup());
    auto conditionsOf = [&](int of) -> AndOrExpression& {
      return of == 0 ? andExpressions : optionalConditions[static_cast<size_t>(of - 1)];
    };
    std::vector<std::vector<std::string>> tables(optionalFilters.size() + 1);

    for (size_t i = 0; i < graph.Nodes.size(); ++i) {
      const std::string alias = Sprintf("a%zu", i);
      tables[graphNodeGroups[i]].push_back("assets " + alias);
      AndOrExpression types = typeConditions(alias, graph.Nodes[i].Labels);
      if (!types.Children.empty()) conditionsOf(graphNodeGroups[i]).Children.push_back(std::move(types));
    }

    for (size_t i = 0; i < graph.Relations.size(); ++i) {
      const QueryRelation& relation = graph.Relations[i];
      const int relationGroup = graphRelationGroups[i];
      const std::string alias = Sprintf("r%zu", i);
      tables[relationGroup].push_back("relations " + alias);
      AndOrExpression& conditions = conditionsOf(relationGroup);
      AndOrExpression types = typeConditions(alias, relation.Labels);
      if (!types.Children.empty()) conditions.Children.push_back(std::move(types));

      const int left = relation.LeftIdx;
      const int right = relation.RightIdx;
      AndOrExpression out = joinConditions(alias, left, right);
      AndOrExpression in = joinConditions(alias, right, left);
      switch (relation.Direction) {
        case RelationDirection::RightDirection:
          conditions.Children.push_back(std::move(out));
          break;
        case RelationDirection::LeftDirection:
          conditions.Children.push_back(std::move(in));
          break;
        case RelationDirection::EitherDirection:
        case RelationDirection::BothDirection: {  // arrow heads on both sides read as none
          // A lone relation between two free nodes is listed once, source on the left.
          const bool oneDirection = graph.Relations.size() == 1 && relationGroup == 0 &&
                                    !constrainedNodes.contains(left) && !constrainedNodes.contains(right) &&
                                    graph.Nodes[static_cast<size_t>(left)].Labels.empty() &&
                                    graph.Nodes[static_cast<size_t>(right)].Labels.empty();
          if (oneDirection) {
            conditions.Children.push_back(std::move(out));
          } else {
            conditions.Children.push_back(NewOrGroup({std::move(out), std::move(in)}));
          }
          break;
        }
      }
    }
    for (const auto& equality : equalities) {
      conditionsOf(equality.group)
          .Children.push_back(NewAndOrLeaf(Sprintf("%s%d.%s = %s", equality.node ? "a" : "r", equality.index,
                                                   equality.column.c_str(), equality.value.c_str())));
    }

    if (!filterExpressions.Children.empty()) {
      if (lengthChoices.size() == 1) {
        andExpressions.Children.push_back(std::move(filterExpressions));
      } else {
        andExpressions.Children.push_back(filterExpressions);
      }
    }
    if (largestAlternative(andExpressions) > MaxConditions) {
      return Fail(Sprintf("Query has more than %zu conditions", MaxConditions));
    }

    std::string from = Join(tables[0], ", ");
    if (optionalFilters.size() > 0) {
      if (tables[0].size() > 1) from = "(" + from + ")";
      for (size_t k = 0; k < optionalFilters.size(); ++k) {
        AndOrExpression& conditions = optionalConditions[k];
        if (!optionalFilters[k].Children.empty()) conditions.Children.push_back(optionalFilters[k]);
        auto on = BuildAndOrExpression(conditions);
        if (!on) return Fail(on.error());
        const auto& joined = tables[k + 1];
        from += "\nLEFT JOIN " + (joined.size() > 1 ? "(" + Join(joined, ", ") + ")" : Join(joined, ", ")) +
                " ON " + (on->empty() ? "TRUE" : *on);
      }
    }
    branches.push_back(Branch{std::move(from), std::move(andExpressions)});
  }

  std::optional<std::vector<size_t>> groupBy;
  if (aggregationRequired) groupBy = unaggregatedProjectionItems;

  // Aggregates and an order over several SELECTs work on a derived table of their rows.
  DerivedColumns columns;
  DerivedProjections derived;
  const bool mayDerive = aggregationRequired || !sortItems.empty();
  for (size_t i = 0; mayDerive && i < items.size(); ++i) {
    ExpressionBuilder builder(QueryGraph, &columns);
    auto sql = builder.Build(items[i].Expression);
    if (!sql) return Fail(sql.error());
    derived.projections.push_back(std::move(*sql));
  }
  if (!sortItems.empty()) {
    auto order = orderBy(nullptr);
    if (!order) return Fail(order.error());
    auto derivedOrder = orderBy(&columns);
    if (!derivedOrder) return Fail(derivedOrder.error());
    derived.orderBy = std::move(*derivedOrder);
    orderBy_ = std::move(*order);
  } else {
    orderBy_.clear();
  }
  derived.innerSelectList = columns.InnerSelectList();

  auto statement =
      buildSQLSelect(query.ProjectionBody.Distinct, projections, branches, groupBy, limit, offset,
                     mayDerive ? &derived : nullptr);
  if (!statement) return Fail(statement.error());
  return model::SQLTranslation{std::move(*statement), std::move(projectionTypes)};
}

Result<std::string> SQLQueryTranslator::buildSingleSQLSelect(
    bool distinct, const std::vector<std::string>& projections, const std::string& from,
    const AndOrExpression& where, const std::optional<std::vector<size_t>>& groupBy,
    const std::string& orderBy, int64_t limit, int64_t offset) const {
  std::string statement = "SELECT ";
  if (distinct) statement += "DISTINCT ";
  statement += Join(projections, ", ");
  statement += " FROM ";
  statement += from;

  auto condition = BuildAndOrExpression(where);
  if (!condition) return condition;
  if (!condition->empty()) statement += "\nWHERE " + *condition;

  if (groupBy && !groupBy->empty()) {
    std::vector<std::string> grouped;
    for (size_t index : *groupBy) grouped.push_back(projections[index]);
    statement += "\nGROUP BY " + Join(grouped, ", ");
  }
  if (!orderBy.empty()) statement += "\nORDER BY " + orderBy;
  if (limit > 0) statement += Sprintf("\nLIMIT %lld", static_cast<long long>(limit));
  if (offset > 0) statement += Sprintf("\nOFFSET %lld", static_cast<long long>(offset));
  return statement;
}

Result<std::string> SQLQueryTranslator::buildSQLSelect(bool distinct,
                                                       const std::vector<std::string>& projections,
                                                       const std::vector<Branch>& branches,
                                                       const std::optional<std::vector<size_t>>& groupBy,
                                                       int64_t limit, int64_t offset,
                                                       const DerivedProjections* derived) const {
  std::vector<std::pair<const std::string*, AndOrExpression>> selectsToBuild;
  for (const auto& branch : branches) {
    auto alternatives = UnwindOrExpressions(branch.where, MaxAlternatives);
    if (!alternatives) return Fail(alternatives.error());
    if (branches.size() == 1 && alternatives->size() < 2) {
      return buildSingleSQLSelect(distinct, projections, branch.from, NewAndGroup(std::move(*alternatives)),
                                  groupBy, orderBy_, limit, offset);
    }
    for (auto& alternative : *alternatives) {
      selectsToBuild.emplace_back(&branch.from, std::move(alternative));
      if (selectsToBuild.size() > MaxAlternatives) {
        return Fail(Sprintf("Query expands to more than %zu alternatives", MaxAlternatives));
      }
    }
  }

  // Aggregates count over the rows of all alternatives, and an order sorts all of them: the
  // alternatives select the columns the items need into a derived table, and the items are
  // computed over it.
  const bool aggregated = groupBy.has_value() && derived != nullptr;
  const bool ordered = !orderBy_.empty() && derived != nullptr;
  const bool wrapped = aggregated || ordered;
  const std::vector<std::string> innerProjections =
      wrapped ? std::vector<std::string>{derived->innerSelectList} : projections;

  std::vector<std::string> selects;
  selects.reserve(selectsToBuild.size());
  for (const auto& [from, alternative] : selectsToBuild) {
    auto select = buildSingleSQLSelect(false, innerProjections, *from, alternative, std::nullopt, "", 0, 0);
    if (!select) return select;
    selects.push_back("(" + *select + ")");
  }

  std::string statement;
  if (!wrapped) {
    // UNION drops duplicate rows, which is how DISTINCT takes effect.
    statement = Join(selects, distinct ? "\nUNION\n" : "\nUNION ALL\n");
  } else {
    statement = "SELECT ";
    if (distinct) statement += "DISTINCT ";
    statement += Join(derived->projections, ", ");
    statement += " FROM\n(" + Join(selects, "\nUNION ALL\n") + ") AS alternatives";
    if (groupBy && !groupBy->empty()) {
      std::vector<std::string> grouped;
      for (size_t index : *groupBy) grouped.push_back(derived->projections[index]);
      statement += "\nGROUP BY " + Join(grouped, ", ");
    }
    if (ordered) statement += "\nORDER BY " + derived->orderBy;
  }
  if (limit > 0) statement += Sprintf("\nLIMIT %lld", static_cast<long long>(limit));
  if (offset > 0) statement += Sprintf("\nOFFSET %lld", static_cast<long long>(offset));
  return statement;
}

}  // namespace lorvex::engine
