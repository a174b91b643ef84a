// The query model: plain records into which a parsed Cypher query is turned, one per grammar
// rule of the supported subset. Records own their members; there is no sharing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lorvex::cypher {

// An optional value held through a pointer, for the members by which expressions nest.
// Copies are deep, so records stay plain values.
template <class T>
class OptionalBox {
 public:
  OptionalBox() = default;
  // The value moves to the heap, so the box has the size of a pointer and can be a member where T
  // is still incomplete.
  OptionalBox(T value) : value_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit
  // Two boxes never share a value, and an empty box copies as empty. Copying a nested expression
  // therefore costs time and memory in proportion to its size.
  OptionalBox(const OptionalBox& other)
      : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  // Moving hands over the pointer and leaves the source empty, without touching the value.
  OptionalBox(OptionalBox&&) noexcept = default;
  OptionalBox& operator=(const OptionalBox& other) {
    // The copy is finished before the old value is released, so assigning from a box nested inside
    // the current value works, and a copy that throws leaves this box as it was.
    if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
    return *this;
  }
  OptionalBox& operator=(OptionalBox&&) noexcept = default;

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  // Like the arrow operators, this needs a box that holds a value; on an empty one the behavior is
  // undefined.
  const T& operator*() const { return *value_; }
  T& operator*() { return *value_; }
  const T* operator->() const { return value_.get(); }
  T* operator->() { return value_.get(); }
  void reset() { value_.reset(); }

  bool operator==(const OptionalBox& other) const {
    // Values are compared, not addresses. Once this test has passed, both boxes are full or both
    // are empty, so the next line dereferences only full ones.
    if (has_value() != other.has_value()) return false;
    return !has_value() || *value_ == *other.value_;
  }

 private:
  std::unique_ptr<T> value_;
};

// None is the default in a partial comparison, so a record whose operator was never filled in
// differs from any real comparison.
enum class ComparisonOperator : int64_t {
  None = 0,
  EqualOperator = 1,
  NotEqualOperator = 2,
  LessOperator = 3,
  GreaterOperator = 4,
  LessOrEqualOperator = 5,
  GreaterOrEqualOperator = 6,
};

// Zero is a real operator here, unlike in ComparisonOperator, so a default value reads as STARTS
// WITH and not as unset.
enum class StringOperator : int64_t {
  StartsWithOperator = 0,
  EndsWithOperator = 1,
  ContainsOperator = 2,
};

enum class AddOrSubtractOperator : int64_t {
  AddOperator = 0,
  SubtractOperator = 1,
};

enum class MultiplyDivideModuloOperator : int64_t {
  MultiplyOperator = 0,
  DivideOperator = 1,
  ModuloOperator = 2,
};

// Declared ahead because expressions nest through atoms. Until the definition below, it can be
// held only through a vector or a box, not as a direct member.
struct QueryExpression;

// One optional for each literal type. The struct does not enforce that just one is set, and
// equality compares all four, so a second value left in place makes two literals differ.
struct QueryLiteral {
  std::optional<std::string> String;  // text without the quotes, escapes as written
  std::optional<int64_t> Integer;
  std::optional<double> Double;
  std::optional<bool> Boolean;

  bool operator==(const QueryLiteral&) const = default;
};

struct QueryFunctionInvocation {
  std::string FunctionName;  // as written, with its namespace
  std::vector<QueryExpression> Expressions;
  bool Distinct = false;  // count(DISTINCT x)
  bool Star = false;      // count(*)

  // Defined below, after QueryExpression, because comparing the vector needs the complete type.
  bool operator==(const QueryFunctionInvocation&) const;
};

// The alternatives of an atom, each in a member of its own, and nothing here stops two from being
// set. The nested expression is boxed because std::optional would need a complete type, and that
// type contains an atom itself.
struct QueryAtom {
  std::optional<std::string> Variable;
  std::optional<QueryLiteral> Literal;
  std::optional<QueryFunctionInvocation> FunctionInvocation;
  OptionalBox<QueryExpression> ParenthesizedExpression;
  std::optional<std::string> Parameter;              // $name, without the dollar
  std::optional<std::vector<QueryExpression>> List;  // [a, b, ...]

  bool operator==(const QueryAtom&) const;
};

// Lookups are kept in order: a.b.c is the variable a with the keys b and c. Without keys the
// record is just its atom.
struct QueryPropertyOrLabelsExpression {
  QueryAtom Atom;
  std::vector<std::string> PropertyKeys;

  bool operator==(const QueryPropertyOrLabelsExpression&) const = default;
};

// The operator and the right side of a string match; the left side lies in the record that holds
// this one.
struct QueryStringOperatorExpression {
  QueryPropertyOrLabelsExpression PropertyOrLabelsExpression;
  StringOperator Operator = StringOperator::StartsWithOperator;

  bool operator==(const QueryStringOperatorExpression&) const = default;
};

// An operand and the tests written after it. There is room for many string matches but for one
// null test and one IN. IsNull has three states, and absent, meaning no null test, must not be
// mixed up with false.
struct QueryStringListNullOperatorExpression {
  QueryPropertyOrLabelsExpression PropertyOrLabelsExpression;
  std::vector<QueryStringOperatorExpression> StringOperatorExpression;
  std::optional<bool> IsNull{};                     // IS NULL when true, IS NOT NULL when false
  OptionalBox<QueryPropertyOrLabelsExpression> In{};  // the list of x IN list

  bool operator==(const QueryStringListNullOperatorExpression&) const = default;
};

struct QueryUnaryAddOrSubtractExpression {
  QueryStringListNullOperatorExpression StringListNullOperatorExpression;
  // One flag cannot count signs, only say whether the operand is negated.
  bool Negation = false;

  bool operator==(const QueryUnaryAddOrSubtractExpression&) const = default;
};

// The operands of ^ in order, one when there is no ^. The vector does not say how they associate.
struct QueryPowerOfExpression {
  std::vector<QueryUnaryAddOrSubtractExpression> QueryUnaryAddOrSubtractExpressions;

  bool operator==(const QueryPowerOfExpression&) const = default;
};

struct QueryPartialMultipleDivideModuloExpression {
  MultiplyDivideModuloOperator MultiplyDivideOperator = MultiplyDivideModuloOperator::MultiplyOperator;
  // The qualified type name is needed because the member bears the same name, which would
  // otherwise change meaning inside the struct.
  cypher::QueryPowerOfExpression QueryPowerOfExpression;

  bool operator==(const QueryPartialMultipleDivideModuloExpression&) const = default;
};

// The first operand stands apart and each further one comes with its operator: 2 * 3 / 4 is 2,
// then (Multiply, 3) and (Divide, 4).
struct QueryMultipleDivideModuloExpression {
  QueryPowerOfExpression PowerOfExpression;
  std::vector<QueryPartialMultipleDivideModuloExpression> PartialMultipleDivideModuloExpressions;

  bool operator==(const QueryMultipleDivideModuloExpression&) const = default;
};

struct QueryPartialAddOrSubtractExpression {
  cypher::AddOrSubtractOperator AddOrSubtractOperator = cypher::AddOrSubtractOperator::AddOperator;
  QueryMultipleDivideModuloExpression MultipleDivideModuloExpression;

  bool operator==(const QueryPartialAddOrSubtractExpression&) const = default;
};

// The same shape one level looser. In a + b * c the product lies whole inside the second term, so
// nesting expresses precedence.
struct QueryAddOrSubtractExpression {
  QueryMultipleDivideModuloExpression MultipleDivideModuloExpression;
  std::vector<QueryPartialAddOrSubtractExpression> PartialAddOrSubtractExpression;

  bool operator==(const QueryAddOrSubtractExpression&) const = default;
};

struct QueryPartialComparisonExpression {
  cypher::ComparisonOperator ComparisonOperator = cypher::ComparisonOperator::None;
  QueryAddOrSubtractExpression AddOrSubtractExpression;

  bool operator==(const QueryPartialComparisonExpression&) const = default;
};

// A chain such as 1 < x <= 5 stays one record, with 1 first and two partials after it.
struct QueryComparisonExpression {
  QueryAddOrSubtractExpression AddOrSubtractExpression;
  std::vector<QueryPartialComparisonExpression> PartialComparisonExpressions;

  bool operator==(const QueryComparisonExpression&) const = default;
};

// Not stands outside the comparison, so NOT a = b negates the comparison and not a.
struct QueryNotExpression {
  bool Not = false;
  QueryComparisonExpression ComparisonExpression;

  bool operator==(const QueryNotExpression&) const = default;
};

struct QueryAndExpression {
  std::vector<QueryNotExpression> NotExpressions;

  bool operator==(const QueryAndExpression&) const = default;
};

struct QueryXorExpression {
  std::vector<QueryAndExpression> AndExpressions;

  bool operator==(const QueryXorExpression&) const = default;
};

struct QueryOrExpression {
  std::vector<QueryXorExpression> XorExpressions;

  bool operator==(const QueryOrExpression&) const = default;
};

// Even a lone variable passes through all levels from OrExpression down to QueryAtom, with one
// entry in each vector on the way.
struct QueryExpression {
  QueryOrExpression OrExpression;

  bool operator==(const QueryExpression&) const = default;
};

// Written by hand, so a new member must be added here as well or comparisons will ignore it.
inline bool QueryFunctionInvocation::operator==(const QueryFunctionInvocation& other) const {
  return FunctionName == other.FunctionName && Expressions == other.Expressions &&
         Distinct == other.Distinct && Star == other.Star;
}

inline bool QueryAtom::operator==(const QueryAtom& other) const {
  return Variable == other.Variable && Literal == other.Literal &&
         FunctionInvocation == other.FunctionInvocation &&
         ParenthesizedExpression == other.ParenthesizedExpression && Parameter == other.Parameter &&
         List == other.List;
}

// A key and its value in a pattern's property map, {value: 'x'}.
struct QueryPropertyCondition {
  std::string Key;
  QueryExpression Value;

  bool operator==(const QueryPropertyCondition&) const = default;
};

// Patterns

struct QueryNodePattern {
  std::string Variable;             // empty for an anonymous node
  std::vector<std::string> Labels;  // as written, back-quoted names with their backquotes
  std::vector<QueryPropertyCondition> Properties{};

  bool operator==(const QueryNodePattern&) const = default;
};

// The bounds of a variable-length relation, *m..n; a bound not written is absent.
struct QueryRange {
  std::optional<int64_t> Min;
  std::optional<int64_t> Max;
  // Tells *2 from *2.., in which the same single bound is written.
  bool HasDots = false;  // *m.. or *..n, as against *m

  bool operator==(const QueryRange&) const = default;
};

struct QueryRelationshipDetail {
  std::string Variable;
  std::vector<std::string> Labels;  // the relationship types, in order
  std::optional<QueryRange> Range{};
  std::vector<QueryPropertyCondition> Properties{};

  bool operator==(const QueryRelationshipDetail&) const = default;
};

struct QueryRelationshipPattern {
  std::optional<QueryRelationshipDetail> RelationshipDetail;  // absent for "-->" and "--"
  bool LeftArrow = false;
  bool RightArrow = false;

  bool operator==(const QueryRelationshipPattern&) const = default;
};

// One step of a path: the inherited part is the node arrived at, and the member is the
// relationship leading to it.
struct QueryPatternElementChain : QueryNodePattern {
  QueryRelationshipPattern RelationshipPattern;

  bool operator==(const QueryPatternElementChain&) const = default;
};

// The inherited part is the first node, so (a)-->(b)-->(c) is a with two chains.
struct QueryPatternElement : QueryNodePattern {
  std::vector<QueryPatternElementChain> QueryPatternElementChains;

  bool operator==(const QueryPatternElement&) const = default;
};

// Query and clauses

struct QueryMatch {
  std::vector<QueryPatternElement> PatternElements;
  std::optional<QueryExpression> Where;
  bool Optional = false;

  bool operator==(const QueryMatch&) const = default;
};

struct QueryProjectionItem {
  QueryExpression Expression;
  std::string Alias;  // the whole item text as written, AS and the name included
  std::string Name;   // the name after AS; empty without one

  bool operator==(const QueryProjectionItem&) const = default;
};

struct QuerySortItem {
  QueryExpression Expression;
  bool Descending = false;

  bool operator==(const QuerySortItem&) const = default;
};

struct QueryProjectionBody {
  bool Distinct = false;
  bool All = false;  // RETURN *: every named variable, before the items
  std::vector<QueryProjectionItem> ProjectionItems;
  std::vector<QuerySortItem> Order;
  // Whole expressions, so a parameter fits here as well as a number.
  std::optional<QueryExpression> Limit;
  std::optional<QueryExpression> Skip;

  bool operator==(const QueryProjectionBody&) const = default;
};

struct QuerySinglePartQuery {
  std::vector<QueryMatch> QueryMatches;
  QueryProjectionBody ProjectionBody;

  bool operator==(const QuerySinglePartQuery&) const = default;
};

// Adds no members, so two queries are equal when their single-part bases are.
struct QueryCypher : QuerySinglePartQuery {
  bool operator==(const QueryCypher&) const = default;
};

}  // namespace lorvex::cypher
