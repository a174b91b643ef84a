// The query graph: the nodes and relations of all MATCH patterns of one query, numbered in order
// of creation. Node i is the SQL alias a<i> over assets, relation i the alias r<i> over relations.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "cypher/query_model.h"
#include "engine/parameters.h"

namespace lorvex::engine {

inline const Error ErrVariableNotFound{"Unable to find variable"};

enum class VariableType : int64_t {
  NodeVariable = 0,
  RelationVariable = 1,
};

enum class RelationDirection : int64_t {
  LeftDirection = 0,    // from the right node to the left node
  RightDirection = 1,   // from the left node to the right node
  EitherDirection = 2,  // no arrow head
  BothDirection = 3,    // arrow heads on both sides
};

struct QueryNode {
  std::vector<std::string> Labels;
  bool Optional = false;  // from an OPTIONAL MATCH: null in the rows where it has no match
  bool operator==(const QueryNode&) const = default;
};

struct QueryRelation {
  std::vector<std::string> Labels;
  int LeftIdx = 0;
  int RightIdx = 0;
  RelationDirection Direction = RelationDirection::EitherDirection;
  bool operator==(const QueryRelation&) const = default;
};

struct TypeAndIndex {
  VariableType Type = VariableType::NodeVariable;
  int Index = 0;
  bool operator==(const TypeAndIndex&) const = default;
};

struct IndexedNode {
  QueryNode Node;
  int Index = -1;
};

struct IndexedRelation {
  QueryRelation Relation;
  int Index = -1;
};

class QueryGraph {
 public:
  std::vector<QueryNode> Nodes;
  std::vector<QueryRelation> Relations;
  std::unordered_map<std::string, TypeAndIndex> VariablesIndex;
  std::vector<std::string> VariableOrder;  // the named variables in order of first appearance
  // The values of the query's parameters; none when null.
  const engine::Parameters* Parameters = nullptr;

  // A named node already in the graph is reused when the pattern has no label or the same labels.
  Result<IndexedNode> PushNode(const cypher::QueryNodePattern& pattern);
  // A named relation already in the graph is reused (with its own nodes) when its types match.
  Result<IndexedRelation> PushRelation(const cypher::QueryRelationshipPattern& pattern, int leftIdx,
                                       int rightIdx);
  Result<TypeAndIndex> FindVariable(const std::string& name) const;
  Result<QueryNode> FindNode(int index) const;
};

inline QueryGraph NewQueryGraph() { return QueryGraph{}; }

// A label or relation type as stored: a back-quoted name loses its backquotes, and a doubled
// backquote inside stands for one. Anything else is returned as written.
std::string UnescapeLabel(const std::string& label);

}  // namespace lorvex::engine
