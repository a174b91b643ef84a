#include "engine/translator.h"

#include <algorithm>
#include <set>

#include "common/strings.h"
#include "engine/clause_visitors.h"
#include "engine/expression_builder.h"

namespace lorvex::engine {

using namespace lorvex::cypher;

std::string UnescapeLabel(const std::string& label) {
  if (label.size() < 2 || label.front() != '`' || label.back() != '`') return label;
  std::string out;
  for (size_t i = 1; i + 1 < label.size(); ++i) {
    if (label[i] == '`') {
      if (i + 2 >= label.size() || label[i + 1] != '`') return label;  // not an escaped name
      ++i;
    }
    out.push_back(label[i]);
  }
  return out;
}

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

}  // namespace

Result<model::SQLTranslation> SQLQueryTranslator::Translate(const QueryCypher& query) {
  AndOrExpression andExpressions = NewAndGroup();
  AndOrExpression filterExpressions = NewAndGroup();
  std::set<int> constrainedNodes;
  std::vector<std::string> projections;
  std::vector<model::Projection> projectionTypes;
  std::vector<size_t> unaggregatedProjectionItems;
  bool aggregationRequired = false;
  std::vector<std::string> from;
  int64_t limit = 0;
  int64_t offset = 0;

  // Patterns, then each clause's WHERE, which sees the variables of this and earlier clauses.
  for (const auto& match : query.QueryMatches) {
    for (const auto& element : match.PatternElements) {
      auto first = QueryGraph.PushNode(element);
      if (!first) return Fail(first.error());
      int leftIdx = first->Index;
      for (const auto& link : element.QueryPatternElementChains) {
        auto node = QueryGraph.PushNode(link);
        if (!node) return Fail(node.error());
        auto relation = QueryGraph.PushRelation(link.RelationshipPattern, leftIdx, node->Index);
        if (!relation) return Fail(relation.error());
        leftIdx = node->Index;
      }
    }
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
      filterExpressions.Children.push_back(NewAndOrLeaf(std::move(*sql), whereVisitor.TopLevelDisjunction));
    }
  }

  const auto& items = query.ProjectionBody.ProjectionItems;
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

  for (size_t i = 0; i < QueryGraph.Nodes.size(); ++i) {
    const std::string alias = Sprintf("a%zu", i);
    from.push_back("assets " + alias);
    AndOrExpression types = typeConditions(alias, QueryGraph.Nodes[i].Labels);
    if (!types.Children.empty()) andExpressions.Children.push_back(std::move(types));
  }

  for (size_t i = 0; i < QueryGraph.Relations.size(); ++i) {
    const QueryRelation& relation = QueryGraph.Relations[i];
    const std::string alias = Sprintf("r%zu", i);
    from.push_back("relations " + alias);
    AndOrExpression types = typeConditions(alias, relation.Labels);
    if (!types.Children.empty()) andExpressions.Children.push_back(std::move(types));

    const int left = relation.LeftIdx;
    const int right = relation.RightIdx;
    AndOrExpression out = joinConditions(alias, left, right);
    AndOrExpression in = joinConditions(alias, right, left);
    switch (relation.Direction) {
      case RelationDirection::RightDirection:
        andExpressions.Children.push_back(std::move(out));
        break;
      case RelationDirection::LeftDirection:
        andExpressions.Children.push_back(std::move(in));
        break;
      case RelationDirection::EitherDirection:
      case RelationDirection::BothDirection: {  // arrow heads on both sides read as none
        // A lone relation between two free nodes is listed once, source on the left.
        const bool oneDirection = QueryGraph.Relations.size() == 1 && !constrainedNodes.contains(left) &&
                                  !constrainedNodes.contains(right) &&
                                  QueryGraph.Nodes[static_cast<size_t>(left)].Labels.empty() &&
                                  QueryGraph.Nodes[static_cast<size_t>(right)].Labels.empty();
        if (oneDirection) {
          andExpressions.Children.push_back(std::move(out));
        } else {
          andExpressions.Children.push_back(NewOrGroup({std::move(out), std::move(in)}));
        }
        break;
      }
    }
  }

  if (query.ProjectionBody.Limit) {
    QueryLimitVisitor limitVisitor;
    if (auto status = limitVisitor.ParseExpression(*query.ProjectionBody.Limit); !status) {
      return Fail(status.error());
    }
    limit = limitVisitor.Limit;
  }
  if (query.ProjectionBody.Skip) {
    if (limit == 0) return Fail("SKIP must be used in combination with limit");
    QuerySkipVisitor skipVisitor;
    if (auto status = skipVisitor.ParseExpression(*query.ProjectionBody.Skip); !status) {
      return Fail(status.error());
    }
    offset = skipVisitor.Skip;
  }

  if (!filterExpressions.Children.empty()) andExpressions.Children.push_back(std::move(filterExpressions));
  if (largestAlternative(andExpressions) > MaxConditions) {
    return Fail(Sprintf("Query has more than %zu conditions", MaxConditions));
  }

  std::optional<std::vector<size_t>> groupBy;
  std::optional<DerivedProjections> derived;
  if (aggregationRequired) {
    groupBy = unaggregatedProjectionItems;
    DerivedColumns columns;
    derived.emplace();
    for (const auto& item : items) {
      ExpressionBuilder builder(QueryGraph, &columns);
      auto sql = builder.Build(item.Expression);
      if (!sql) return Fail(sql.error());
      derived->projections.push_back(std::move(*sql));
    }
    derived->innerSelectList = columns.InnerSelectList();
  }

  auto statement = buildSQLSelect(query.ProjectionBody.Distinct, projections, from, andExpressions, groupBy,
                                  limit, offset, derived ? &*derived : nullptr);
  if (!statement) return Fail(statement.error());
  return model::SQLTranslation{std::move(*statement), std::move(projectionTypes)};
}

Result<std::string> SQLQueryTranslator::buildSingleSQLSelect(
    bool distinct, const std::vector<std::string>& projections, const std::vector<std::string>& from,
    const AndOrExpression& where, const std::optional<std::vector<size_t>>& groupBy, int64_t limit,
    int64_t offset) const {
  std::string statement = "SELECT ";
  if (distinct) statement += "DISTINCT ";
  statement += Join(projections, ", ");
  statement += " FROM ";
  statement += Join(from, ", ");

  auto condition = BuildAndOrExpression(where);
  if (!condition) return condition;
  if (!condition->empty()) statement += "\nWHERE " + *condition;

  if (groupBy && !groupBy->empty()) {
    std::vector<std::string> grouped;
    for (size_t index : *groupBy) grouped.push_back(projections[index]);
    statement += "\nGROUP BY " + Join(grouped, ", ");
  }
  if (limit > 0) statement += Sprintf("\nLIMIT %lld", static_cast<long long>(limit));
  if (offset > 0) statement += Sprintf("\nOFFSET %lld", static_cast<long long>(offset));
  return statement;
}

Result<std::string> SQLQueryTranslator::buildSQLSelect(
    bool distinct, const std::vector<std::string>& projections, const std::vector<std::string>& from,
    const AndOrExpression& where, const std::optional<std::vector<size_t>>& groupBy, int64_t limit,
    int64_t offset, const DerivedProjections* derived) const {
  auto alternatives = UnwindOrExpressions(where, MaxAlternatives);
  if (!alternatives) return Fail(alternatives.error());
  if (alternatives->size() < 2) {
    return buildSingleSQLSelect(distinct, projections, from, NewAndGroup(std::move(*alternatives)), groupBy,
                                limit, offset);
  }

  // Aggregates count over the rows of all alternatives: the alternatives select the columns the
  // items need into a derived table, and the items are computed over it.
  const bool aggregated = groupBy.has_value() && derived != nullptr;
  const std::vector<std::string> innerProjections =
      aggregated ? std::vector<std::string>{derived->innerSelectList} : projections;

  std::vector<std::string> selects;
  selects.reserve(alternatives->size());
  for (const auto& alternative : *alternatives) {
    auto select = buildSingleSQLSelect(false, innerProjections, from, alternative, std::nullopt, 0, 0);
    if (!select) return select;
    selects.push_back("(" + *select + ")");
  }

  std::string statement;
  if (!aggregated) {
    // UNION drops duplicate rows, which is how DISTINCT takes effect.
    statement = Join(selects, distinct ? "\nUNION\n" : "\nUNION ALL\n");
  } else {
    statement = "SELECT ";
    if (distinct) statement += "DISTINCT ";
    statement += Join(derived->projections, ", ");
    statement += " FROM\n(" + Join(selects, "\nUNION ALL\n") + ") AS alternatives";
    if (!groupBy->empty()) {
      std::vector<std::string> grouped;
      for (size_t index : *groupBy) grouped.push_back(derived->projections[index]);
      statement += "\nGROUP BY " + Join(grouped, ", ");
    }
  }
  if (limit > 0) statement += Sprintf("\nLIMIT %lld", static_cast<long long>(limit));
  if (offset > 0) statement += Sprintf("\nOFFSET %lld", static_cast<long long>(offset));
  return statement;
}

}  // namespace lorvex::engine
