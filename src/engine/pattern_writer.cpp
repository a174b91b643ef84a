// A condition's pattern, `(a)-[:runs]->(:software)` or EXISTS { ... }, as a correlated EXISTS
// subquery: its own nodes and relations are tables of the subquery, the query's nodes are
// referred to by their aliases.
#include <algorithm>
#include <string>
#include <vector>

#include "common/strings.h"
#include "engine/sql_text.h"
#include "engine/sql_writer.h"

namespace lorvex::engine {

namespace {

// A label outside ASCII names no stored type.
std::string LabelCondition(const std::string& alias, const std::vector<std::string>& labels) {
  // The list must not be empty, or the result would be "()", which is not valid SQL; both calls in
  // PatternExists check this first.
  std::vector<std::string> any;
  for (const auto& label : labels) {
    const std::string name = UnescapeLabel(label);
    // The cast matters where char is signed: a byte of 0x80 or more would be negative there and
    // pass for ASCII.
    const bool ascii =
        std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    any.push_back(ascii ? alias + ".type = " + QuoteSQLString(name) : "FALSE");
  }
  // Several labels are alternatives, in parentheses because the caller joins conditions with AND,
  // which binds tighter than OR.
  return any.size() == 1 ? any.front() : "(" + Join(any, " OR ") + ")";
}

}  // namespace

// Gathers tables and conditions from the nodes, then the relations, then the property equalities
// and the inner WHERE, and assembles them at the end. For `(a)-[:runs]->(:software)` with `a` from
// the query, the tables are one of assets and one of relations, and the link condition names the
// alias of `a`, which ties the subquery to the outer row.
std::string SQLWriter::PatternExists(const BoundPattern& pattern) {
  std::vector<std::string> tables;
  std::vector<std::string> conditions;
  std::vector<int> nodeSlots, relationSlots;
  for (const PatternNode& node : pattern.Nodes) {
    const std::string alias = Alias(true, node.Slot);
    if (!node.Outer) {
      tables.push_back("assets " + alias);
      nodeSlots.push_back(node.Slot);
    }
    // Labels are checked on outer nodes too, although these add no table.
    if (!node.Labels.empty()) conditions.push_back(LabelCondition(alias, node.Labels));
  }
  for (size_t i = 0; i < pattern.Relations.size(); ++i) {
    const BoundRelation& relation = pattern.Relations[i];
    const int slot = pattern.RelationSlots[i];
    const std::string alias = Alias(false, slot);
    tables.push_back("relations " + alias);
    relationSlots.push_back(slot);
    if (!relation.Types.empty()) conditions.push_back(LabelCondition(alias, relation.Types));
    const std::string left = Alias(true, pattern.Nodes[static_cast<size_t>(relation.Left)].Slot) + ".id";
    const std::string right = Alias(true, pattern.Nodes[static_cast<size_t>(relation.Right)].Slot) + ".id";
    const std::string out = alias + ".from_id = " + left + " AND " + alias + ".to_id = " + right;
    const std::string in = alias + ".from_id = " + right + " AND " + alias + ".to_id = " + left;
    switch (relation.Direction) {
      case RelationDirection::Right:
        conditions.push_back(out);
        break;
      case RelationDirection::Left:
        conditions.push_back(in);
        break;
      case RelationDirection::Either:
        conditions.push_back("(" + out + " OR " + in + ")");
        break;
    }
  }
  for (const PropertyEquality& equality : pattern.Equalities) conditions.push_back(Equality(equality));
  if (pattern.Where) conditions.push_back("(" + Condition(*pattern.Where, nullptr) + ")");
  // The stored properties its own nodes and relations are read by.
  std::vector<std::string> reads;
  // Only reads of the subquery's own slots are joined here, a slot being compared with those of
  // its own kind, node or relation. The index r is passed on because it identifies the read.
  for (size_t r = 0; r < query_.Reads.size(); ++r) {
    const PropertyRead& read = query_.Reads[r];
    const auto& slots = read.Node ? nodeSlots : relationSlots;
    if (std::find(slots.begin(), slots.end(), read.Slot) != slots.end()) {
      reads.push_back(ReadJoin(read, static_cast<int>(r)));
    }
  }
  const std::string where = conditions.empty() ? "TRUE" : Join(conditions, " AND ");
  // With outer nodes only and no relation there is nothing to select from, so the conditions stand
  // alone; a bare `(a)` gives "(TRUE)".
  if (tables.empty()) return "(" + where + ")";
  std::string from = Join(tables, " CROSS JOIN ");
  if (!reads.empty()) from += " " + Join(reads, " ");
  return "EXISTS (SELECT 1 FROM " + from + " WHERE " + where + ")";
}

}  // namespace lorvex::engine
