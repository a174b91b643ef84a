#include "engine/walks.h"

#include <algorithm>

#include "common/strings.h"
#include "engine/match_writer.h"
#include "engine/paths.h"

namespace lorvex::engine {

std::string WalkName(const BoundQuery& query, size_t v) {
  return query.Part == 0 ? Sprintf("w%zu", v) : Sprintf("w%d_%zu", query.Part, v);
}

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

std::vector<std::string> WalkTables(const BoundQuery& query, SQLWriter& writer,
                                    std::vector<VariableLengthRelation>& walks) {
  const std::vector<BoundNode>& nodes = query.Nodes;
  // An equality of the node's columns is a condition of the walk's end; stored properties, first
  // and last seen and values passed on from the previous part are for the query itself to check.
  auto takenIntoWalk = [&](const PropertyEquality& equality, int node) {
    const BoundExpr& property = equality.Property;
    return equality.Node && equality.Slot == node && equality.Group == nodes[static_cast<size_t>(node)].Group &&
           property.Kind == cypher::ExprKind::Property && !property.IsStoredRead() &&
           property.Column != "first_seen" && property.Column != "last_seen" &&
           equality.Value.Kind != cypher::ExprKind::Variable;
  };
  // A walk starts at the node with labels or a property map, the left one if both have: the
  // database cannot take the node's conditions into the recursion itself. From the right node it
  // is the same walk read backwards.
  auto startConditions = [&](int node) {
    std::vector<std::string> conditions;
    const std::string labels = WriteAndOrExpression(TypeConditions("s", nodes[static_cast<size_t>(node)].Labels));
    if (!labels.empty()) conditions.push_back(labels);
    // A node passed on from the previous part starts only at the nodes there.
    const std::string& input = nodes[static_cast<size_t>(node)].Input;
    const std::string prefix = std::string(kInputAlias) + ".";
    if (!input.empty() && input.starts_with(prefix)) {
      conditions.push_back("s.id IN (SELECT " + input.substr(prefix.size()) + " FROM " + query.Input + ")");
    }
    for (const PropertyEquality& equality : query.Equalities) {
      if (takenIntoWalk(equality, node)) {
        conditions.push_back("s." + equality.Property.Column + " = " + writer.Expression(equality.Value));
      }
    }
    return Join(conditions, " AND ");
  };
  // One asset at most fits the node's conditions in the walk: its id, or its one type and its key.
  auto pinned = [&](int node) {
    const bool typed = nodes[static_cast<size_t>(node)].Labels.size() == 1;
    return std::any_of(query.Equalities.begin(), query.Equalities.end(), [&](const PropertyEquality& equality) {
      const std::string& column = equality.Property.Column;
      return takenIntoWalk(equality, node) && equality.Group == 0 && (column == "id" || (typed && column == "value"));
    });
  };
  walks = query.VariableLengths;
  std::vector<std::string> tables;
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
      const WalkEnds ends{start, startConditions(walk.Right), pinned(walk.Left), pinned(walk.Right)};
      tables.push_back(TracedWalksTable(WalkName(query, v), walk, types, ends));
    } else {
      tables.push_back(WalksTable(WalkName(query, v), walk, start));
    }
  }
  return tables;
}

}  // namespace lorvex::engine
