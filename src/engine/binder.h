// The binder: resolves what every name of a query tree stands for before any SQL is written.
// Variables become nodes, relations or values with their slot (node i is the alias a<i>,
// relation i the alias r<i>), scope and optionality; properties become stored columns with their
// types, or stored properties read through property_values; functions are looked up in the one
// table. Every semantic error of a query is raised
// here, as an invalid request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "cypher/ast.h"
#include "engine/functions.h"
#include "engine/parameters.h"
#include "engine/value_type.h"
#include "model/query_result.h"

namespace lorvex::engine {

enum class VariableKind {
  Node,
  Relation,
  Value,
  // Paths: Slot is the path's number in BoundQuery::Paths, or the walk's in VariableLengths.
  Path,
  RelationList,  // the relations of a variable-length relation, [r*1..3]
};

// The bound of a variable-length relation written without one, *, *m.. or shortestPath(...).
inline constexpr int64_t kDefaultMaxHops = 15;

struct Variable {
  std::string Name;
  VariableKind Kind = VariableKind::Node;
  int Slot = 0;   // the node's or the relation's number
  int Scope = 0;  // the query part that declares it
  bool Optional = false;  // from an OPTIONAL MATCH: null in the rows where it has no match
  // A Value variable (a WITH or UNWIND output, a local of a list expression): the SQL that reads
  // it and its type. A Stored value (a stored property passed on, a list's element in its JSON
  // type) has the typed columns of a stored read, named StoredPrefix + "kind", "text_value",
  // "number_value", "integer_value", "boolean_value", "json_value"; Column is then its JSON text.
  std::string Column{};
  ValueType Type = ValueType::Any;
  std::string StoredPrefix{};
};

// An expression with every name resolved.
struct BoundExpr {
  cypher::ExprKind Kind = cypher::ExprKind::Literal;
  int Parentheses = 0;
  ValueType Type = ValueType::Any;
  cypher::Literal Value;      // Literal
  std::string Parameter;      // Parameter
  int Variable = -1;          // Variable and Property: its index in BoundQuery::Variables
  std::string Column;         // Property: the built-in column (first_seen, last_seen computed)
  int Read = -1;              // Property: a stored property, its index in BoundQuery::Reads
  int Item = -1;              // Parameter: the item of a list parameter it stands for
  cypher::BinaryOp Binary = cypher::BinaryOp::Add;
  cypher::StringOp String = cypher::StringOp::StartsWith;
  std::vector<cypher::CompareOp> Comparisons;
  bool Negated = false;
  const engine::Function* Function = nullptr;  // Call
  bool Distinct = false;
  bool Star = false;
  std::vector<BoundExpr> Operands;
  // CASE, list expressions, maps, durations and patterns
  bool HasSubject = false;
  bool HasElse = false;
  cypher::Quantifier Quantifier = cypher::Quantifier::Any;
  std::vector<std::string> Keys{};     // Map
  ValueType Element = ValueType::Any;  // List: the type of every element, Any when they differ
  int Local = -1;                      // ListPredicate, Comprehension: the variable of the element
  int Pattern = -1;                    // Pattern, Exists: its index in BoundQuery::Patterns
  int64_t Months = 0, Days = 0, Micros = 0;  // Duration

  // A variable written alone: it stands for all its columns where it is a whole item.
  bool IsBareVariable() const { return Kind == cypher::ExprKind::Variable && Parentheses == 0; }
  // A stored property, or a Value variable of a stored property's typed columns.
  bool IsStoredRead() const {
    return (Kind == cypher::ExprKind::Property && Read >= 0) ||
           (Kind == cypher::ExprKind::Variable && Type == ValueType::Stored);
  }
};

enum class RelationDirection {
  Left,    // from the right node to the left node
  Right,   // from the left node to the right node
  Either,  // no arrow head, or heads on both sides
};

struct BoundNode {
  std::vector<std::string> Labels;  // as written
  int Group = 0;                    // 0 for MATCH, k for the k-th OPTIONAL MATCH
  std::string Input{};              // a node passed on from the previous part: its id there
  bool Nullable = false;            // passed on from an OPTIONAL MATCH
};

struct BoundRelation {
  std::vector<std::string> Types;
  int Left = 0;
  int Right = 0;
  RelationDirection Direction = RelationDirection::Either;
  int Group = 0;
  std::string Input{};  // a relation passed on from the previous part: its id there
  bool Nullable = false;
};

// A relation of *min..max hops, a recursive table of walks in the SQL.
struct VariableLengthRelation {
  std::vector<std::string> Types;
  int Left = 0;
  int Right = 0;
  RelationDirection Direction = RelationDirection::Either;
  int64_t Min = 1;
  int64_t Max = 1;
  int Group = 0;
  // Paths
  cypher::ShortestPaths Shortest = cypher::ShortestPaths::None;
  bool Traced = false;    // its walks carry their node and relation ids, for a path or a variable
  bool Reversed = false;  // walked from Right to Left: its ids are in the pattern's order reversed
};

// A step of a path: a relation of one hop (Relations[Slot]) or a walk (VariableLengths[Slot]),
// and the node after it.
struct PathStep {
  bool Walk = false;
  int Slot = 0;
  int Node = 0;
};

// A path variable's pattern, p = (a)-[...]->(b)...
struct BoundPath {
  int Start = 0;
  std::vector<PathStep> Steps;
  int Group = 0;
};

// A stored property of one node or relation, read through one join of property_values.
struct PropertyRead {
  bool Node = true;
  int Slot = 0;
  std::string Name;  // checked against the name rule
  int Group = 0;     // the group of its node or relation
};

// A key of a pattern's property map: the property equals the value.
struct PropertyEquality {
  bool Node = true;
  int Slot = 0;
  BoundExpr Property;  // a built-in Column, a stored Read, or a null literal for a name none can hold
  BoundExpr Value;
  int Group = 0;
};

struct BoundCondition {
  BoundExpr Condition;
  int Group = 0;
};

struct BoundItem {
  BoundExpr Expression;
  cypher::Expr Written;  // as the query wrote it, to match sort items against
  std::string Name;      // the column name
  model::ExpressionType Type = model::ExpressionType::PropertyExprType;
  bool Aggregate = false;
};

struct BoundSort {
  BoundExpr Expression;
  bool Descending = false;
  bool Nullable = true;  // gets an IS NULL term, for Cypher's place of nulls
  // Sorted by the id column of a node or relation variable, or else by the expression.
  bool ById = false;
};

// A LIMIT or SKIP: a number written in the query, or a parameter.
struct BoundCount {
  int64_t Value = 0;
  std::string Parameter;  // empty for a number
};

// A pattern of a condition (a pattern predicate or EXISTS), an EXISTS subquery of its own:
// nodes already bound outside keep their slot; the others and its relations have slots from
// kPatternSlots on, so that their aliases are apart from the query's.
inline constexpr int kPatternSlots = 1000;
// The Scope of the variable of a list predicate's or comprehension's element.
inline constexpr int kLocalScope = -1;

struct PatternNode {
  int Slot = 0;
  bool Outer = false;  // a node of the query: no table of its own
  std::vector<std::string> Labels;
};

struct BoundPattern {
  std::vector<PatternNode> Nodes;
  std::vector<BoundRelation> Relations;  // Left and Right index Nodes; slots from kPatternSlots
  std::vector<int> RelationSlots;
  std::vector<PropertyEquality> Equalities;
  std::optional<BoundExpr> Where;
};

// One query part. Its rows go on to the next part as a table (a WITH, an UNWIND, or the clauses
// before a MATCH that follows an OPTIONAL MATCH) or are the answer (the RETURN).
struct BoundQuery {
  int Part = 0;       // its place in the pipeline of query parts, numbered across a UNION
  std::string Input;  // the table of the previous part's rows, empty in a query's first part
  bool With = false;  // its rows go on to the next part
  // An UNWIND part: the list, written as JSON text; each of its elements makes a row, passed on
  // after the Items.
  std::optional<BoundExpr> Unwind;
  std::vector<engine::Variable> Variables;  // in order of first appearance
  std::vector<BoundNode> Nodes;
  std::vector<BoundRelation> Relations;
  std::vector<VariableLengthRelation> VariableLengths;
  std::vector<PropertyEquality> Equalities;
  std::vector<PropertyRead> Reads;
  std::vector<BoundCondition> Conditions;  // the WHERE clauses
  std::vector<bool> ConstrainedNodes;      // by a property map or a WHERE clause
  int OptionalGroups = 0;
  bool Distinct = false;
  bool Aggregated = false;
  std::vector<BoundItem> Items;
  std::vector<BoundSort> Order;
  std::optional<BoundCount> Limit;
  std::optional<BoundCount> Skip;
  std::vector<BoundPattern> Patterns;  // of pattern predicates and EXISTS
  std::vector<BoundPath> Paths;
};

// The parts of each query of a statement; several queries are a UNION of their answers.
struct BoundStatement {
  std::vector<std::vector<BoundQuery>> Queries;
  bool All = false;  // UNION ALL
};

// The name of the columns a part passes on for its i-th item (and after them its UNWIND's
// element): v<i>, or v<i>_kind, v<i>_text_value ... for a stored value.
std::string CarriedColumn(size_t item);
// The alias of the previous part's table in a part.
inline constexpr const char* kInputAlias = "q";

Result<BoundStatement> BindStatement(const cypher::Query& query, const Parameters& parameters,
                                     int64_t maxHops = kDefaultMaxHops);

// Binds the query's one part. The parameters' kinds type the expressions that use them; their
// values are not read.
// A variable-length relation has at most maxHops hops, and is given that bound when it has none.
Result<BoundQuery> Bind(const cypher::Query& query, const Parameters& parameters,
                        int64_t maxHops = kDefaultMaxHops);

}  // namespace lorvex::engine
