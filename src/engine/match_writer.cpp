#include "engine/match_writer.h"

#include <algorithm>

#include "common/strings.h"
#include "engine/sql_text.h"
#include "engine/walks.h"

namespace lorvex::engine {

namespace {

AndOrExpression JoinConditions(const std::string& alias, int fromNode, int toNode) {
  return NewAndGroup({NewAndOrLeaf(Sprintf("%s.from_id = a%d.id", alias.c_str(), fromNode)),
                      NewAndOrLeaf(Sprintf("%s.to_id = a%d.id", alias.c_str(), toNode))});
}

// The most conditions one alternative of the tree holds once its ORs are distributed.
size_t LargestAlternative(const AndOrExpression& tree) {
  if (tree.IsLeaf()) return 1;
  size_t size = 0;
  for (const auto& child : tree.Children) {
    const size_t childSize = LargestAlternative(child);
    size = tree.And ? size + childSize : std::max(size, childSize);
  }
  return size;
}

}  // namespace

AndOrExpression TypeConditions(const std::string& alias, const std::vector<std::string>& labels) {
  AndOrExpression group = NewOrGroup();
  for (const auto& label : labels) {
    const std::string name = UnescapeLabel(label);
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    group.Children.push_back(
        NewAndOrLeaf(ascii ? Sprintf("%s.type = %s", alias.c_str(), QuoteSQLString(name).c_str()) : "FALSE"));
  }
  return group;
}

Result<Branch> WriteMatch(const BoundQuery& query, SQLWriter& writer, const std::vector<VariableLengthRelation>& walks,
                          size_t maxConditions) {
  // The WHERE clauses: those of MATCH apply to every row, those of an OPTIONAL MATCH to its join.
  AndOrExpression filterExpressions = NewAndGroup();
  std::vector<AndOrExpression> optionalFilters(static_cast<size_t>(query.OptionalGroups), NewAndGroup());
  for (const auto& condition : query.Conditions) {
    bool disjunction = false;
    std::string sql = writer.Condition(condition.Condition, &disjunction);
    auto leaf = NewAndOrLeaf(std::move(sql), disjunction);
    if (condition.Group > 0) {
      optionalFilters[static_cast<size_t>(condition.Group - 1)].Children.push_back(std::move(leaf));
    } else {
      filterExpressions.Children.push_back(std::move(leaf));
    }
  }
  std::vector<std::string> equalities;
  for (const auto& equality : query.Equalities) equalities.push_back(writer.Equality(equality));

  const std::vector<BoundNode>& nodes = query.Nodes;
  const std::vector<BoundRelation>& relations = query.Relations;
  AndOrExpression andExpressions = NewAndGroup();
  std::vector<AndOrExpression> optionalConditions(optionalFilters.size(), NewAndGroup());
  auto conditionsOf = [&](int of) -> AndOrExpression& {
    return of == 0 ? andExpressions : optionalConditions[static_cast<size_t>(of - 1)];
  };
  std::vector<std::vector<std::string>> tables(optionalFilters.size() + 1);

  for (size_t i = 0; i < nodes.size(); ++i) {
    const std::string alias = Sprintf("a%zu", i);
    tables[static_cast<size_t>(nodes[i].Group)].push_back("assets " + alias);
    AndOrExpression types = TypeConditions(alias, nodes[i].Labels);
    if (!types.Children.empty()) conditionsOf(nodes[i].Group).Children.push_back(std::move(types));
  }
  for (size_t i = 0; i < relations.size(); ++i) {
    const BoundRelation& relation = relations[i];
    const std::string alias = Sprintf("r%zu", i);
    tables[static_cast<size_t>(relation.Group)].push_back("relations " + alias);
    AndOrExpression& conditions = conditionsOf(relation.Group);
    AndOrExpression types = TypeConditions(alias, relation.Types);
    if (!types.Children.empty()) conditions.Children.push_back(std::move(types));

    AndOrExpression out = JoinConditions(alias, relation.Left, relation.Right);
    AndOrExpression in = JoinConditions(alias, relation.Right, relation.Left);
    switch (relation.Direction) {
      case RelationDirection::Right:
        conditions.Children.push_back(std::move(out));
        break;
      case RelationDirection::Left:
        conditions.Children.push_back(std::move(in));
        break;
      case RelationDirection::Either: {
        conditions.Children.push_back(NewOrGroup({std::move(out), std::move(in)}));
        if (relation.Group > 0) {
          // In a join's condition the two orientations are not two SELECTs: a self-loop that
          // fits both would count once. A second row of this table gives it its second.
          const std::string orientation = Sprintf("o%zu", i);
          tables[static_cast<size_t>(relation.Group)].push_back("(SELECT 0 AS d UNION ALL SELECT 1) " +
                                                                orientation);
          conditions.Children.push_back(NewAndOrLeaf(
              Sprintf("%s.d = 0 OR %s.from_id = %s.to_id", orientation.c_str(), alias.c_str(), alias.c_str()),
              true));
        }
        break;
      }
    }
  }
  for (size_t v = 0; v < walks.size(); ++v) {
    const VariableLengthRelation& relation = walks[v];
    const std::string alias = WalkName(query, v);
    tables[0].push_back(alias);
    andExpressions.Children.push_back(
        NewAndGroup({NewAndOrLeaf(Sprintf("%s.start_id = a%d.id", alias.c_str(), relation.Left)),
                     NewAndOrLeaf(Sprintf("%s.end_id = a%d.id", alias.c_str(), relation.Right))}));
    if (relation.Min > 1) {
      andExpressions.Children.push_back(
          NewAndOrLeaf(Sprintf("%s.hops >= %lld", alias.c_str(), static_cast<long long>(relation.Min))));
    }
  }
  for (size_t e = 0; e < query.Equalities.size(); ++e) {
    conditionsOf(query.Equalities[e].Group).Children.push_back(NewAndOrLeaf(equalities[e]));
  }
  if (!filterExpressions.Children.empty()) andExpressions.Children.push_back(filterExpressions);
  if (LargestAlternative(andExpressions) > maxConditions) {
    return Fail(ErrorKind::InvalidRequest, Sprintf("Query has more than %zu conditions", maxConditions));
  }

  // Each stored property read is a join of property_values after the tables of its group, so
  // that an absent property is a null and a condition on it can start from its index.
  auto withReads = [&](std::string joined, size_t count, int group) {
    std::vector<std::string> reads;
    for (size_t r = 0; r < query.Reads.size(); ++r) {
      if (query.Reads[r].Group == group) reads.push_back(SQLWriter::ReadJoin(query.Reads[r], static_cast<int>(r)));
    }
    if (reads.empty()) return joined;
    return (count > 1 ? "(" + joined + ")" : joined) + "\n" + Join(reads, "\n");
  };
  const bool groupReads = std::any_of(query.Reads.begin(), query.Reads.end(),
                                      [](const PropertyRead& read) { return read.Group == 0; });
  std::string from = withReads(Join(tables[0], ", "), tables[0].size(), 0);
  if (!optionalFilters.empty()) {
    if (tables[0].size() > 1 && !groupReads) from = "(" + from + ")";
    for (size_t k = 0; k < optionalFilters.size(); ++k) {
      AndOrExpression& conditions = optionalConditions[k];
      if (!optionalFilters[k].Children.empty()) conditions.Children.push_back(optionalFilters[k]);
      const std::string on = WriteAndOrExpression(conditions);
      const auto& joined = tables[k + 1];
      std::string inner = withReads(Join(joined, ", "), joined.size(), static_cast<int>(k + 1));
      const bool wrap = joined.size() > 1 || inner.size() > Join(joined, ", ").size();
      from += "\nLEFT JOIN " + (wrap ? "(" + inner + ")" : inner) + " ON " + (on.empty() ? "TRUE" : on);
    }
  }
  return Branch{std::move(from), std::move(andExpressions)};
}

}  // namespace lorvex::engine
