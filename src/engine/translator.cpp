#include "engine/translator.h"

#include <algorithm>

#include "common/strings.h"
#include "engine/paths.h"
#include "engine/sql_text.h"
#include "engine/sql_writer.h"

namespace lorvex::engine {

namespace {

// A label or type outside ASCII names no stored type (the column holds ASCII only): the
// condition is false rather than a comparison the database refuses.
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

AndOrExpression JoinConditions(const std::string& alias, int fromNode, int toNode) {
  return NewAndGroup({NewAndOrLeaf(Sprintf("%s.from_id = a%d.id", alias.c_str(), fromNode)),
                      NewAndOrLeaf(Sprintf("%s.to_id = a%d.id", alias.c_str(), toNode))});
}

// The walks of a variable-length relation as a recursive table: one row per sequence of relation
// rows (a self-loop walked either way is two), each with its first and last node, its number of
// hops and whether its first hop went against the relation.
// The walks start only at the assets that fit `start`, conditions on the alias s, when given.
std::string WalksTable(const std::string& name, const VariableLengthRelation& relation, const std::string& start) {
  const std::string types = WriteAndOrExpression(TypeConditions("r", relation.Types));
  const std::string andTyped = types.empty() ? "" : " AND " + types;
  std::string first = types;
  if (!start.empty()) first = types.empty() ? start : types + " AND " + start;
  const std::string firstWhere = first.empty() ? "" : " WHERE " + first;
  auto firstHop = [&](const char* at) {
    return start.empty() ? std::string() : Sprintf(" JOIN assets s ON s.id = r.%s", at);
  };
  const bool forward = relation.Direction != RelationDirection::Left;
  const bool backward = relation.Direction != RelationDirection::Right;
  std::vector<std::string> parts;
  if (forward) parts.push_back("SELECT r.from_id, r.to_id, 1, 0 FROM relations r" + firstHop("from_id") + firstWhere);
  if (backward) parts.push_back("SELECT r.to_id, r.from_id, 1, 1 FROM relations r" + firstHop("to_id") + firstWhere);
  if (relation.Max > 1) {
    const std::string below = Sprintf(" WHERE w.hops < %lld", static_cast<long long>(relation.Max));
    if (forward) {
      parts.push_back("SELECT w.start_id, r.to_id, w.hops + 1, w.reversed FROM " + name +
                      " w JOIN relations r ON r.from_id = w.end_id" + below + andTyped);
    }
    if (backward) {
      parts.push_back("SELECT w.start_id, r.from_id, w.hops + 1, w.reversed FROM " + name +
                      " w JOIN relations r ON r.to_id = w.end_id" + below + andTyped);
    }
  }
  return name + " (start_id, end_id, hops, reversed) AS (" + Join(parts, "\nUNION ALL\n") + ")";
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

Error TooManyAlternatives(size_t maxAlternatives) {
  return Error(ErrorKind::InvalidRequest, Sprintf("Query expands to more than %zu alternatives", maxAlternatives));
}

// The tables of one variant of the graph, with their joins, and its WHERE conditions.
struct Branch {
  std::string from;
  AndOrExpression where;
};

// The items of a query rewritten over a derived table of the alternatives' rows.
struct DerivedProjections {
  std::vector<std::string> projections;
  std::vector<std::string> groupKeys;
  std::string innerSelectList;
  std::string orderBy;
};

struct SelectParts {
  bool distinct = false;
  std::vector<std::string> projections;
  std::vector<std::string> groupKeys;  // what each projection groups by
  std::optional<std::vector<size_t>> groupBy;
  std::string orderBy;  // over the tables, for a single SELECT
  std::string tail;     // LIMIT and OFFSET
};

std::string SingleSelect(bool distinct, const std::vector<std::string>& projections,
                         const std::vector<std::string>& groupKeys, const std::string& from,
                         const AndOrExpression& where, const std::optional<std::vector<size_t>>& groupBy,
                         const std::string& orderBy, const std::string& tail) {
  std::string statement = "SELECT ";
  if (distinct) statement += "DISTINCT ";
  statement += Join(projections, ", ");
  statement += " FROM ";
  statement += from;
  const std::string condition = WriteAndOrExpression(where);
  if (!condition.empty()) statement += "\nWHERE " + condition;
  if (groupBy && !groupBy->empty()) {
    std::vector<std::string> grouped;
    for (size_t index : *groupBy) grouped.push_back(groupKeys[index]);
    statement += "\nGROUP BY " + Join(grouped, ", ");
  }
  if (!orderBy.empty()) statement += "\nORDER BY " + orderBy;
  return statement + tail;
}

Result<std::string> Select(const SelectParts& parts, const std::vector<Branch>& branches,
                           const DerivedProjections* derived, size_t maxAlternatives) {
  std::vector<std::pair<const std::string*, AndOrExpression>> selectsToBuild;
  for (const auto& branch : branches) {
    ASSIGN_OR_RETURN(auto alternatives, UnwindOrExpressions(branch.where, maxAlternatives));
    if (branches.size() == 1 && alternatives.size() < 2) {
      return SingleSelect(parts.distinct, parts.projections, parts.groupKeys, branch.from,
                          NewAndGroup(std::move(alternatives)), parts.groupBy, parts.orderBy, parts.tail);
    }
    for (auto& alternative : alternatives) {
      selectsToBuild.emplace_back(&branch.from, std::move(alternative));
      if (selectsToBuild.size() > maxAlternatives) return Fail(TooManyAlternatives(maxAlternatives));
    }
  }

  // Aggregates count over the rows of all alternatives, and an order sorts all of them: the
  // alternatives select the columns the items need into a derived table, and the items are
  // computed over it.
  const bool aggregated = parts.groupBy.has_value() && derived != nullptr;
  const bool ordered = !parts.orderBy.empty() && derived != nullptr;
  const bool wrapped = aggregated || ordered;
  const std::vector<std::string> innerProjections =
      wrapped ? std::vector<std::string>{derived->innerSelectList} : parts.projections;

  std::vector<std::string> selects;
  selects.reserve(selectsToBuild.size());
  for (const auto& [from, alternative] : selectsToBuild) {
    selects.push_back(
        "(" + SingleSelect(false, innerProjections, {}, *from, alternative, std::nullopt, "", "") + ")");
  }

  std::string statement;
  if (!wrapped) {
    // UNION drops duplicate rows, which is how DISTINCT takes effect.
    statement = Join(selects, parts.distinct ? "\nUNION\n" : "\nUNION ALL\n");
  } else {
    statement = "SELECT ";
    if (parts.distinct) statement += "DISTINCT ";
    statement += Join(derived->projections, ", ");
    statement += " FROM\n(" + Join(selects, "\nUNION ALL\n") + ") AS alternatives";
    if (parts.groupBy && !parts.groupBy->empty()) {
      std::vector<std::string> grouped;
      for (size_t index : *parts.groupBy) grouped.push_back(derived->groupKeys[index]);
      statement += "\nGROUP BY " + Join(grouped, ", ");
    }
    if (ordered) statement += "\nORDER BY " + derived->orderBy;
  }
  return statement + parts.tail;
}

// Cypher sorts nulls last going up and first going down.
std::string OrderBy(const BoundQuery& query, SQLWriter& writer) {
  std::vector<std::string> terms;
  for (const auto& sort : query.Order) {
    // A node or relation sorts by its id.
    std::vector<std::string> keys =
        sort.ById ? std::vector<std::string>{writer.Column(sort.Expression.Variable, "id")}
                  : writer.SortKeys(sort.Expression);
    if (sort.Nullable) terms.push_back(keys.front() + (sort.Descending ? " IS NULL DESC" : " IS NULL"));
    // A stored property's first key is only for the nulls term.
    for (size_t k = keys.size() > 1 ? 1 : 0; k < keys.size(); ++k) {
      terms.push_back(sort.Descending ? keys[k] + " DESC" : keys[k]);
    }
  }
  return Join(terms, ", ");
}

}  // namespace

Result<Translation> SQLQueryTranslator::Translate(const cypher::Query& tree) {
  ASSIGN_OR_RETURN(BoundQuery query, Bind(tree, Parameters, MaxHops));
  Placeholders placeholders;
  SQLWriter writer(query, placeholders);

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

  Translation translation;
  SelectParts parts;
  parts.distinct = query.Distinct;
  std::vector<size_t> unaggregated;
  for (size_t i = 0; i < query.Items.size(); ++i) {
    const BoundItem& item = query.Items[i];
    parts.projections.push_back(writer.Item(item.Expression));
    parts.groupKeys.push_back(writer.GroupKey(item.Expression, parts.projections.back()));
    translation.ProjectionTypes.push_back(model::Projection{item.Name, item.Type});
    if (!item.Aggregate) unaggregated.push_back(i);
  }
  if (query.Aggregated) parts.groupBy = unaggregated;

  // Each variable-length relation is a recursive table of its walks, joined to its two nodes.
  const std::vector<BoundNode>& nodes = query.Nodes;
  const std::vector<BoundRelation>& relations = query.Relations;
  const size_t tableCount =
      nodes.size() + relations.size() + query.VariableLengths.size() + query.Reads.size();
  if (MaxTables > 0 && tableCount > MaxTables) {
    return Fail(ErrorKind::InvalidRequest,
                Sprintf("The pattern joins %zu tables; the database joins at most %zu in one query", tableCount,
                        MaxTables));
  }
  translation.Tables = tableCount;
  // A walk starts at the node with labels or a property map, the left one if both have: the
  // database cannot take the node's conditions into the recursion itself. From the right node it
  // is the same walk read backwards.
  auto startConditions = [&](int node) {
    std::vector<std::string> conditions;
    const std::string labels = WriteAndOrExpression(TypeConditions("s", nodes[static_cast<size_t>(node)].Labels));
    if (!labels.empty()) conditions.push_back(labels);
    for (size_t e = 0; e < query.Equalities.size(); ++e) {
      const PropertyEquality& equality = query.Equalities[e];
      // Stored properties and first and last seen are for the query itself to check.
      const BoundExpr& property = equality.Property;
      const bool column = property.Kind == cypher::ExprKind::Property && !property.IsStoredRead() &&
                          property.Column != "first_seen" && property.Column != "last_seen";
      if (equality.Node && equality.Slot == node && equality.Group == 0 && column) {
        conditions.push_back("s." + property.Column + " = " + writer.Expression(equality.Value));
      }
    }
    return Join(conditions, " AND ");
  };
  std::vector<VariableLengthRelation> walks = query.VariableLengths;
  std::vector<std::string> walkTables;
  for (size_t v = 0; v < walks.size(); ++v) {
    VariableLengthRelation& walk = walks[v];
    std::string start = startConditions(walk.Left);
    if (start.empty()) {
      start = startConditions(walk.Right);
      if (!start.empty()) {
        std::swap(walk.Left, walk.Right);
        walk.Reversed = true;
        if (walk.Direction != RelationDirection::Either) {
          walk.Direction = walk.Direction == RelationDirection::Left ? RelationDirection::Right : RelationDirection::Left;
        }
      }
    }
    if (walk.Traced || walk.Shortest != cypher::ShortestPaths::None) {
      const std::string types = WriteAndOrExpression(TypeConditions("r", walk.Types));
      walkTables.push_back(TracedWalksTable(Sprintf("w%zu", v), walk, types, start, startConditions(walk.Right)));
    } else {
      walkTables.push_back(WalksTable(Sprintf("w%zu", v), walk, start));
    }
  }
  std::vector<Branch> branches;
  {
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
      const std::string alias = Sprintf("w%zu", v);
      tables[0].push_back(alias);
      andExpressions.Children.push_back(NewAndGroup(
          {NewAndOrLeaf(Sprintf("%s.start_id = a%d.id", alias.c_str(), relation.Left)),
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
    if (LargestAlternative(andExpressions) > MaxConditions) {
      return Fail(ErrorKind::InvalidRequest, Sprintf("Query has more than %zu conditions", MaxConditions));
    }

    // Each stored property read is a join of property_values after the tables of its group, so
    // that an absent property is a null and a condition on it can start from its index.
    auto withReads = [&](std::string joined, size_t count, int group) {
      std::vector<std::string> reads;
      for (size_t r = 0; r < query.Reads.size(); ++r) {
        if (query.Reads[r].Group == group)
          reads.push_back(SQLWriter::ReadJoin(query.Reads[r], static_cast<int>(r)));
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
    branches.push_back(Branch{std::move(from), std::move(andExpressions)});
  }

  // Aggregates and an order over several SELECTs work on a derived table of their rows.
  DerivedColumns columns;
  DerivedProjections derived;
  SQLWriter derivedWriter(query, placeholders, &columns);
  const bool mayDerive = query.Aggregated || !query.Order.empty();
  for (size_t i = 0; mayDerive && i < query.Items.size(); ++i) {
    derived.projections.push_back(derivedWriter.Item(query.Items[i].Expression));
    derived.groupKeys.push_back(
        derivedWriter.GroupKey(query.Items[i].Expression, derived.projections.back()));
  }
  if (!query.Order.empty()) {
    parts.orderBy = OrderBy(query, writer);
    derived.orderBy = OrderBy(query, derivedWriter);
  }
  derived.innerSelectList = columns.InnerSelectList();

  if (query.Limit) {
    const BoundCount& limit = *query.Limit;
    if (!limit.Parameter.empty()) {
      parts.tail += "\nLIMIT " + placeholders.Add({limit.Parameter, 0, ArgumentSource::Role::Limit});
    } else if (limit.Value > 0) {
      parts.tail += Sprintf("\nLIMIT %lld", static_cast<long long>(limit.Value));
    }
  }
  if (query.Skip) {
    const BoundCount& skip = *query.Skip;
    if (!skip.Parameter.empty()) {
      parts.tail += "\nOFFSET " + placeholders.Add({skip.Parameter, 0, ArgumentSource::Role::Skip});
    } else if (skip.Value > 0) {
      parts.tail += Sprintf("\nOFFSET %lld", static_cast<long long>(skip.Value));
    }
  }

  ASSIGN_OR_RETURN(std::string statement, Select(parts, branches, mayDerive ? &derived : nullptr, MaxAlternatives));
  if (!walkTables.empty()) statement = "WITH RECURSIVE " + Join(walkTables, ",\n") + "\n" + statement;
  translation.Query = placeholders.Finish(statement, translation.Arguments);
  return translation;
}

Result<model::SQLTranslation> WithArguments(const Translation& translation, const Parameters& parameters) {
  ASSIGN_OR_RETURN(auto arguments, ResolveArguments(translation.Arguments, parameters));
  return model::SQLTranslation{translation.Query, translation.ProjectionTypes, std::move(arguments)};
}

}  // namespace lorvex::engine
