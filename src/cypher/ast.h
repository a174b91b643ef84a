// The query tree: what a parsed Cypher query says, as an expression tree and a list of query
// parts. A grammar level that holds a single operand adds no node: `n.x` is a property access,
// not thirteen levels around one. Nodes own their operands; copies are deep.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lorvex::cypher {

enum class ExprKind {
  Literal,
  Parameter,    // Name without the dollar
  Variable,     // Name
  Property,     // Operands[0] . Name
  Negate,       // - Operands[0]
  Binary,       // Operands[0] BinaryOp Operands[1]
  Comparison,   // Operands[0] Comparisons[0] Operands[1] Comparisons[1] ...
  And,          // two or more operands
  Or,
  Xor,
  Not,          // NOT Operands[0]
  StringMatch,  // Operands[0] StringOp Operands[1]
  In,           // Operands[0] IN Operands[1]
  IsNull,       // Operands[0] IS NULL, or IS NOT NULL when Negated
  Call,         // Name(Operands), with Distinct or Star
  List,         // [Operands]
  // Conditional, list and pattern expressions.
  Case,           // CASE [Operands[0] if HasSubject] WHEN a THEN b ... [ELSE last if HasElse] END
  ListPredicate,  // Quantifier(Name IN Operands[0] WHERE Operands[1])
  Comprehension,  // [Name IN Operands[0] WHERE Operands[1] | Operands[2]]; true and Name when not written
  Map,            // {Keys[i]: Operands[i]}
  Pattern,        // Patterns[0] as a condition: whether it has a match
  Exists,         // EXISTS { Patterns [WHERE Operands[0]] }
};

enum class BinaryOp { Add, Subtract, Multiply, Divide, Modulo, Power };
enum class CompareOp { Equal, NotEqual, Less, Greater, LessOrEqual, GreaterOrEqual };
enum class StringOp { StartsWith, EndsWith, Contains, Regex };
enum class Quantifier { Any, All, None, Single };

struct Literal {
  enum class Type { Null, Boolean, Integer, Float, String };
  Type LiteralType = Type::Null;
  bool Boolean = false;
  int64_t Integer = 0;
  double Float = 0;
  std::string String;  // without the quotes, escapes as written

  bool operator==(const Literal&) const = default;
};

struct PatternPath;

struct Expr {
  ExprKind Kind = ExprKind::Literal;
  int Parentheses = 0;  // pairs of parentheses written around it
  std::string Name;
  cypher::Literal Value;
  BinaryOp Binary = BinaryOp::Add;
  StringOp String = StringOp::StartsWith;
  std::vector<CompareOp> Comparisons;
  bool Negated = false;   // IS NOT NULL
  bool Distinct = false;  // f(DISTINCT x)
  bool Star = false;      // count(*)
  std::vector<Expr> Operands;
  // CASE, list predicates, maps and patterns
  bool HasSubject = false;
  bool HasElse = false;
  cypher::Quantifier Quantifier = Quantifier::Any;
  std::vector<std::string> Keys{};
  std::vector<PatternPath> Patterns{};

  bool operator==(const Expr&) const = default;
};

// A key and its value in a pattern's property map, {value: 'x'}.
struct PropertyCondition {
  std::string Key;
  Expr Value;

  bool operator==(const PropertyCondition&) const = default;
};

struct NodePattern {
  std::string Variable;             // empty for an anonymous node
  std::vector<std::string> Labels;  // as written, back-quoted names with their backquotes
  std::vector<PropertyCondition> Properties{};

  bool operator==(const NodePattern&) const = default;
};

// The bounds of a variable-length relation, *m..n; a bound not written is absent.
struct Range {
  std::optional<int64_t> Min;
  std::optional<int64_t> Max;
  bool HasDots = false;  // *m.. or *..n, as against *m

  bool operator==(const Range&) const = default;
};

struct RelationshipPattern {
  bool HasDetail = false;  // false for "-->" and "--"
  std::string Variable;
  std::vector<std::string> Types;  // in order, as written
  std::optional<cypher::Range> Length{};
  std::vector<PropertyCondition> Properties{};
  bool LeftArrow = false;
  bool RightArrow = false;

  bool operator==(const RelationshipPattern&) const = default;
};

struct PatternStep {
  RelationshipPattern Relationship;
  NodePattern Node;

  bool operator==(const PatternStep&) const = default;
};

// shortestPath(...) gives one shortest walk between its ends, allShortestPaths(...) every one.
enum class ShortestPaths { None, One, All };

struct PatternPath {
  NodePattern Start;
  std::vector<PatternStep> Steps;
  // Paths
  std::string PathVariable{};  // p in p = (a)-->(b); empty without one
  ShortestPaths Shortest = ShortestPaths::None;

  bool operator==(const PatternPath&) const = default;
};

// UNWIND List AS Variable.
struct UnwindClause {
  Expr List;
  std::string Variable;

  bool operator==(const UnwindClause&) const = default;
};

// MATCH or OPTIONAL MATCH, or an UNWIND.
struct ReadingClause {
  bool Optional = false;
  std::vector<PatternPath> Patterns;
  std::optional<Expr> Where;
  std::optional<UnwindClause> Unwind{};  // an UNWIND: no patterns

  bool operator==(const ReadingClause&) const = default;
};

struct ProjectionItem {
  Expr Expression;
  std::string Text;   // the whole item as written, AS and the name included
  std::string Alias;  // the name after AS; empty without one

  bool operator==(const ProjectionItem&) const = default;
};

struct SortItem {
  Expr Expression;
  bool Descending = false;

  bool operator==(const SortItem&) const = default;
};

struct Projection {
  bool Distinct = false;
  bool All = false;  // RETURN *: every named variable, before the items
  std::vector<ProjectionItem> Items;
  std::vector<SortItem> Order;
  std::optional<Expr> Skip;
  std::optional<Expr> Limit;
  std::optional<Expr> Where{};  // WITH ... WHERE

  bool operator==(const Projection&) const = default;
};

// Reading clauses and the projection that ends them: a WITH, or the RETURN of the last part.
struct QueryPart {
  std::vector<ReadingClause> Reading;
  cypher::Projection Projection;

  bool operator==(const QueryPart&) const = default;
};

// A query after UNION or UNION ALL.
struct UnionQuery {
  bool All = false;
  std::vector<QueryPart> Parts;

  bool operator==(const UnionQuery&) const = default;
};

struct Query {
  std::vector<QueryPart> Parts;
  std::vector<UnionQuery> Unions{};

  bool operator==(const Query&) const = default;
};

}  // namespace lorvex::cypher
