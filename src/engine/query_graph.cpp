/*
 * Collects the nodes and relations of a query's patterns into two lists and finds them again by
 * variable or index. A relation holds the indexes of its two end nodes, so those nodes must be
 * pushed before it. Node and relation variables share one name table, so a name cannot stand for
 * both. Pushing a known variable again adds nothing: it gives back the existing entry or fails
 * when the labels disagree. Labels are stored as written and unescaped only to compare them.
 */
#include "engine/query_graph.h"

#include "common/slices.h"
#include "common/strings.h"

namespace lorvex::engine {

// Strips the enclosing backticks and turns each doubled one inside into one: `a``b` becomes a`b. A
// label without enclosing backticks, or with a lone one inside, comes back unchanged.
std::string UnescapeLabel(const std::string& label) {
  if (label.size() < 2 || label.front() != '`' || label.back() != '`') return label;
  std::string out;
  for (size_t i = 1; i + 1 < label.size(); ++i) {
    if (label[i] == '`') {
      // The bound keeps the closing backtick from counting as the second half of a pair.
      if (i + 2 >= label.size() || label[i + 1] != '`') return label;  // not an escaped name
      ++i;
    }
    out.push_back(label[i]);
  }
  return out;
}

namespace {

std::vector<std::string> unescapedLabels(const std::vector<std::string>& labels) {
  std::vector<std::string> out;
  out.reserve(labels.size());
  for (const auto& label : labels) out.push_back(UnescapeLabel(label));
  return out;
}

}  // namespace

// A node without a variable gets a new entry each time, so two `()` are two nodes. A known
// variable may be repeated without labels, but labels it was not first given are refused.
Result<IndexedNode> QueryGraph::PushNode(const cypher::QueryNodePattern& pattern) {
  if (!pattern.Variable.empty()) {
    if (auto entry = VariablesIndex.find(pattern.Variable); entry != VariablesIndex.end()) {
      if (entry->second.Type != VariableType::NodeVariable) {
        return Fail(Sprintf("Variable '%s' is assigned to a different type", pattern.Variable.c_str()));
      }
      const QueryNode& existing = Nodes[static_cast<size_t>(entry->second.Index)];
      // `user` and user name the same label, as in the SQL.
      if (pattern.Labels.empty() ||
          AreStringSliceElementsEqual(unescapedLabels(existing.Labels), unescapedLabels(pattern.Labels))) {
        return IndexedNode{existing, entry->second.Index};
      }
      return Fail(Sprintf("Variable '%s' already defined with a different type", pattern.Variable.c_str()));
    }
  }
  const int index = static_cast<int>(Nodes.size());
  Nodes.push_back(QueryNode{pattern.Labels, false});
  if (!pattern.Variable.empty()) {
    VariablesIndex[pattern.Variable] = TypeAndIndex{VariableType::NodeVariable, index};
    VariableOrder.push_back(pattern.Variable);
  }
  return IndexedNode{Nodes.back(), index};
}

// A relation without a detail part counts as having no variable and no labels. A known variable
// returns its first entry, ends and direction included.
Result<IndexedRelation> QueryGraph::PushRelation(const cypher::QueryRelationshipPattern& pattern, int leftIdx,
                                                 int rightIdx) {
  static const std::vector<std::string> noLabels;
  const std::string* variable = nullptr;
  const std::vector<std::string>* labels = &noLabels;
  if (pattern.RelationshipDetail) {
    if (!pattern.RelationshipDetail->Variable.empty()) variable = &pattern.RelationshipDetail->Variable;
    labels = &pattern.RelationshipDetail->Labels;
  }

  if (variable) {
    if (auto entry = VariablesIndex.find(*variable); entry != VariablesIndex.end()) {
      if (entry->second.Type != VariableType::RelationVariable) {
        return Fail(Sprintf("Variable '%s' is assigned to a different type", variable->c_str()));
      }
      const QueryRelation& existing = Relations[static_cast<size_t>(entry->second.Index)];
      // Unlike in PushNode, an empty label list is compared like any other.
      if (AreStringSliceElementsEqual(unescapedLabels(existing.Labels), unescapedLabels(*labels))) {
        return IndexedRelation{existing, entry->second.Index};
      }
      return Fail(Sprintf("Variable '%s' already defined with a different type", variable->c_str()));
    }
  }

  // Checked before anything is appended, so a failure leaves the graph as it was.
  const int nodeCount = static_cast<int>(Nodes.size());
  if (leftIdx < 0 || rightIdx < 0 || leftIdx >= nodeCount || rightIdx >= nodeCount) {
    return Fail("Cannot push relation bound to an unexisting node");
  }

  // No arrow at all and arrows on both sides are kept apart as two different directions.
  RelationDirection direction = RelationDirection::EitherDirection;
  if (pattern.LeftArrow && pattern.RightArrow) {
    direction = RelationDirection::BothDirection;
  } else if (pattern.LeftArrow) {
    direction = RelationDirection::LeftDirection;
  } else if (pattern.RightArrow) {
    direction = RelationDirection::RightDirection;
  }

  const int index = static_cast<int>(Relations.size());
  Relations.push_back(QueryRelation{*labels, leftIdx, rightIdx, direction});
  if (variable) {
    VariablesIndex[*variable] = TypeAndIndex{VariableType::RelationVariable, index};
    VariableOrder.push_back(*variable);
  }
  return IndexedRelation{Relations.back(), index};
}

Result<TypeAndIndex> QueryGraph::FindVariable(const std::string& name) const {
  auto entry = VariablesIndex.find(name);
  if (entry == VariablesIndex.end()) return Fail(ErrVariableNotFound);
  return entry->second;
}

Result<QueryNode> QueryGraph::FindNode(int index) const {
  // The sign is tested first because a negative index cast to size_t would become a huge one.
  if (index < 0 || index >= static_cast<int>(Nodes.size())) {
    return Fail("Index provided to find node is invalid");
  }
  return Nodes[static_cast<size_t>(index)];
}

}  // namespace lorvex::engine
