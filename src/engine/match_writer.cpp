#include "engine/match_writer.h"

#include <algorithm>

#include "common/strings.h"
#include "engine/sql_text.h"
#include "engine/walks.h"

namespace lorvex::engine {

namespace {

// Whether `expression` reads the variable `variable` anywhere in it.
bool Mentions(const BoundExpr& expression, int variable) {
  if ((expression.Kind == cypher::ExprKind::Variable || expression.Kind == cypher::ExprKind::Property) &&
      expression.Variable == variable) {
    return true;
  }
  return std::any_of(expression.Operands.begin(), expression.Operands.end(),
                     [&](const BoundExpr& operand) { return Mentions(operand, variable); });
}

// An end of a relation row: the relation and whether it is the from end.
struct RowEnd {
  size_t Relation = 0;
  bool From = true;
};

// How each node reaches its relations: through its row of assets, or, for a node used only for
// its type, through the columns of the relation rows (its type on one, its id shared by the others).
class NodeRows {
 public:
  explicit NodeRows(const BoundQuery& query) : query_(query), ends_(query.Nodes.size()), joined_(query.Nodes.size()) {
    const auto& relations = query.Relations;
    for (size_t k = 0; k < relations.size(); ++k) {
      const BoundRelation& relation = relations[k];
      // A relation passed on is joined by its id in the previous part's rows.
      if (!relation.Input.empty()) continue;
      const bool right = relation.Direction != RelationDirection::Left;
      ends_[static_cast<size_t>(relation.Left)].push_back({k, right});
      ends_[static_cast<size_t>(relation.Right)].push_back({k, !right});
    }
    for (size_t i = 0; i < query.Nodes.size(); ++i) joined_[i] = NeedsRow(i);
  }

  bool Joined(size_t node) const { return joined_[node]; }

  // The condition that the end of relation `k` (its from end or its to end) is node `node`.
  AndOrExpression End(size_t k, bool from, int node) const {
    const std::string alias = Sprintf("r%zu", k);
    const char* column = from ? "from" : "to";
    const size_t slot = static_cast<size_t>(node);
    if (joined_[slot]) return NewAndOrLeaf(Sprintf("%s.%s_id = a%d.id", alias.c_str(), column, node));
    const RowEnd& first = ends_[slot].front();
    // An undirected relation is the only one of its node: either end may be the node.
    if (first.Relation == k && (first.From == from || Undirected(k))) {
      return TypeConditionsOn(alias + "." + column + "_type", query_.Nodes[slot].Labels);
    }
    return NewAndOrLeaf(Sprintf("%s.%s_id = r%zu.%s_id", alias.c_str(), column, first.Relation,
                                first.From ? "from" : "to"));
  }

 private:
  bool Undirected(size_t k) const { return query_.Relations[k].Direction == RelationDirection::Either; }

  // A node needs its row when anything but its relations reads it, when it stands in an OPTIONAL
  // MATCH or a walk, or when an undirected relation shares it: which end of that relation is
  // the node depends on the orientation.
  bool NeedsRow(size_t node) const {
    const auto& ends = ends_[node];
    // A node passed on is its id in the previous part's rows.
    if (!query_.Nodes[node].Input.empty()) return true;
    if (query_.Nodes[node].Group != 0 || ends.empty()) return true;
    if (node < query_.ConstrainedNodes.size() && query_.ConstrainedNodes[node]) return true;
    for (const RowEnd& end : ends) {
      if (query_.Relations[end.Relation].Group != 0 || (Undirected(end.Relation) && ends.size() > 1)) return true;
    }
    const int slot = static_cast<int>(node);
    for (const auto& walk : query_.VariableLengths) {
      if (walk.Left == slot || walk.Right == slot) return true;
    }
    // A path lists its nodes whole.
    for (const auto& path : query_.Paths) {
      if (path.Start == slot) return true;
      for (const auto& step : path.Steps) {
        if (step.Node == slot) return true;
      }
    }
    for (const auto& equality : query_.Equalities) {
      if (equality.Node && equality.Slot == slot) return true;
    }
    for (const auto& read : query_.Reads) {
      if (read.Node && read.Slot == slot) return true;
    }
    for (size_t v = 0; v < query_.Variables.size(); ++v) {
      const Variable& variable = query_.Variables[v];
      if (variable.Kind != VariableKind::Node || variable.Slot != slot) continue;
      if (variable.Scope != query_.Part) return true;
      const int index = static_cast<int>(v);
      for (const auto& item : query_.Items) {
        if (Mentions(item.Expression, index)) return true;
      }
      for (const auto& condition : query_.Conditions) {
        if (Mentions(condition.Condition, index)) return true;
      }
      for (const auto& sort : query_.Order) {
        if (Mentions(sort.Expression, index)) return true;
      }
    }
    return false;
  }

  const BoundQuery& query_;
  std::vector<std::vector<RowEnd>> ends_;
  std::vector<bool> joined_;
};

AndOrExpression JoinConditions(const NodeRows& rows, size_t k, int fromNode, int toNode) {
  AndOrExpression group = NewAndGroup();
  for (auto end : {rows.End(k, true, fromNode), rows.End(k, false, toNode)}) {
    if (!end.IsLeaf() && end.Children.empty()) continue;
    group.Children.push_back(std::move(end));
  }
  return group;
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
  return TypeConditionsOn(alias + ".type", labels);
}

AndOrExpression TypeConditionsOn(const std::string& column, const std::vector<std::string>& labels) {
  AndOrExpression group = NewOrGroup();
  if (labels.empty()) return group;
  std::vector<std::string> names;
  for (const auto& label : labels) {
    const std::string name = UnescapeLabel(label);
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const std::string quoted = QuoteSQLString(name);
    if (ascii && std::find(names.begin(), names.end(), quoted) == names.end()) names.push_back(quoted);
  }
  // One condition however many labels: alternatives of one SELECT, not a SELECT each.
  if (names.empty()) {
    group.Children.push_back(NewAndOrLeaf("FALSE"));
  } else if (names.size() == 1) {
    group.Children.push_back(NewAndOrLeaf(column + " = " + names.front()));
  } else {
    group.Children.push_back(NewAndOrLeaf(column + " IN (" + Join(names, ", ") + ")"));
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

  // The previous part's rows come first, each node and relation they pass on joined by its id
  // (kept as a null where it is one).
  if (!query.Input.empty()) {
    std::string input = query.Input + " " + kInputAlias;
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i].Input.empty()) continue;
      input += Sprintf("\n%s assets a%zu ON a%zu.id = %s", nodes[i].Nullable ? "LEFT JOIN" : "JOIN", i, i,
                       nodes[i].Input.c_str());
    }
    for (size_t i = 0; i < relations.size(); ++i) {
      if (relations[i].Input.empty()) continue;
      input += Sprintf("\n%s relations r%zu ON r%zu.id = %s", relations[i].Nullable ? "LEFT JOIN" : "JOIN", i, i,
                       relations[i].Input.c_str());
    }
    tables[0].push_back(std::move(input));
  }
  const NodeRows rows(query);
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i].Input.empty() || !rows.Joined(i)) continue;
    const std::string alias = Sprintf("a%zu", i);
    tables[static_cast<size_t>(nodes[i].Group)].push_back("assets " + alias);
    AndOrExpression types = TypeConditions(alias, nodes[i].Labels);
    if (!types.Children.empty()) conditionsOf(nodes[i].Group).Children.push_back(std::move(types));
  }
  for (size_t i = 0; i < relations.size(); ++i) {
    const BoundRelation& relation = relations[i];
    if (!relation.Input.empty()) continue;
    const std::string alias = Sprintf("r%zu", i);
    tables[static_cast<size_t>(relation.Group)].push_back("relations " + alias);
    AndOrExpression& conditions = conditionsOf(relation.Group);
    AndOrExpression types = TypeConditions(alias, relation.Types);
    if (!types.Children.empty()) conditions.Children.push_back(std::move(types));

    AndOrExpression out = JoinConditions(rows, i, relation.Left, relation.Right);
    AndOrExpression in = JoinConditions(rows, i, relation.Right, relation.Left);
    // Ends that need no condition leave nothing for a directed relation; the two orientations of
    // an undirected one stay two alternatives.
    switch (relation.Direction) {
      case RelationDirection::Right:
        if (!out.Children.empty()) conditions.Children.push_back(std::move(out));
        break;
      case RelationDirection::Left:
        if (!in.Children.empty()) conditions.Children.push_back(std::move(in));
        break;
      case RelationDirection::Either: {
        if (out.Children.empty()) out.Children.push_back(NewAndOrLeaf("TRUE"));
        if (in.Children.empty()) in.Children.push_back(NewAndOrLeaf("TRUE"));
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
    tables[static_cast<size_t>(relation.Group)].push_back(alias);
    AndOrExpression& conditions = conditionsOf(relation.Group);
    conditions.Children.push_back(
        NewAndGroup({NewAndOrLeaf(Sprintf("%s.start_id = a%d.id", alias.c_str(), relation.Left)),
                     NewAndOrLeaf(Sprintf("%s.end_id = a%d.id", alias.c_str(), relation.Right))}));
    if (relation.Min > 1) {
      conditions.Children.push_back(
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
  // OPTIONAL MATCH first, or a first WITH without MATCH, starts from the one row there is.
  if (tables[0].empty() && (!optionalFilters.empty() || (query.With && !query.Unwind))) {
    tables[0].push_back("(SELECT 1 AS one) one");
  }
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
  if (query.Unwind) {
    // Each element of the list makes a row, in its JSON type.
    const std::string elements = "JSON_TABLE(" + UnwindList(*query.Unwind, writer) + ", '$[*]' COLUMNS (" +
                                 std::string(kUnwindElement) + " JSON PATH '$')) " + kUnwindAlias;
    from = from.empty() ? elements : "(" + from + ")\nCROSS JOIN " + elements;
  }
  return Branch{std::move(from), std::move(andExpressions)};
}

std::string UnwindList(const BoundExpr& list, SQLWriter& writer) {
  if (list.Kind == cypher::ExprKind::Parameter) {
    return writer.Parameter({list.Parameter, 0, ArgumentSource::Role::Json});
  }
  if (list.Kind != cypher::ExprKind::List) {
    if (list.IsStoredRead()) {
      // A property that holds no list is a list of itself, as in openCypher; an absent one none.
      const StoredColumns c = writer.Stored(list);
      return "IF(" + c.kind + " = 5, " + c.json + ", CONCAT('[', " + c.json + ", ']'))";
    }
    return writer.Expression(list);
  }
  std::vector<std::string> items;
  for (const BoundExpr& item : list.Operands) {
    if (item.IsStoredRead()) {
      items.push_back("JSON_EXTRACT(" + writer.Stored(item).json + ", '$')");
    } else if (item.Type == ValueType::Boolean) {
      // SQL's booleans are numbers; JSON's are not.
      const std::string value = writer.Expression(item);
      items.push_back("CASE WHEN " + value + " THEN JSON_EXTRACT('true', '$') WHEN NOT " + value +
                      " THEN JSON_EXTRACT('false', '$') END");
    } else if (item.Type == ValueType::List || item.Type == ValueType::Map || item.Type == ValueType::Json ||
               item.Type == ValueType::Path) {
      // JSON text, which JSON_ARRAY would take for a string.
      items.push_back("JSON_EXTRACT(" + writer.Expression(item) + ", '$')");
    } else {
      items.push_back(writer.Expression(item));
    }
  }
  return "JSON_ARRAY(" + Join(items, ", ") + ")";
}

}  // namespace lorvex::engine
