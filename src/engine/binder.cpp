#include "engine/binder.h"

#include <algorithm>
#include <unordered_map>

#include "common/slices.h"
#include "common/strings.h"
#include "engine/sql_text.h"

namespace lorvex::engine {

using cypher::Expr;
using cypher::ExprKind;

namespace {

std::unexpected<Error> Refuse(std::string message) {
  return Fail(ErrorKind::InvalidRequest, std::move(message));
}

std::vector<std::string> Unescaped(const std::vector<std::string>& labels) {
  std::vector<std::string> out;
  out.reserve(labels.size());
  for (const auto& label : labels) out.push_back(UnescapeLabel(label));
  return out;
}

ValueType LiteralType(const cypher::Literal& literal) {
  switch (literal.LiteralType) {
    case cypher::Literal::Type::Null:
      return ValueType::Null;
    case cypher::Literal::Type::Boolean:
      return ValueType::Boolean;
    case cypher::Literal::Type::Integer:
      return ValueType::Integer;
    case cypher::Literal::Type::Float:
      return ValueType::Float;
    case cypher::Literal::Type::String:
      return ValueType::String;
  }
  return ValueType::Any;
}

ValueType ParameterType(const ParameterValue& value) {
  switch (value.Type) {
    case ParameterValue::Kind::Null:
      return ValueType::Null;
    case ParameterValue::Kind::Boolean:
      return ValueType::Boolean;
    case ParameterValue::Kind::Integer:
      return ValueType::Integer;
    case ParameterValue::Kind::Double:
      return ValueType::Float;
    case ParameterValue::Kind::String:
      return ValueType::String;
    case ParameterValue::Kind::List:
      return ValueType::List;
  }
  return ValueType::Any;
}

// openCypher's arithmetic: integers stay integers (a division truncates), a float anywhere
// makes a float.
ValueType ArithmeticType(cypher::BinaryOp op, ValueType left, ValueType right) {
  if (op == cypher::BinaryOp::Power) return ValueType::Float;
  // A stored property takes part as a number (null when it is none).
  const bool leftNumber = left == ValueType::Integer || left == ValueType::Float || left == ValueType::Stored;
  const bool rightNumber =
      right == ValueType::Integer || right == ValueType::Float || right == ValueType::Stored;
  if (!leftNumber || !rightNumber) return ValueType::Any;
  return left == ValueType::Integer && right == ValueType::Integer ? ValueType::Integer : ValueType::Float;
}

// An expression that is one operand and nothing more, as `n.value`, `$p` or `(x)`.
bool IsSoleOperand(const Expr& expression) {
  if (expression.Parentheses > 0) return true;
  switch (expression.Kind) {
    case ExprKind::Literal:
    case ExprKind::Parameter:
    case ExprKind::Variable:
    case ExprKind::Property:
    case ExprKind::Call:
    case ExprKind::List:
      return true;
    default:
      return false;
  }
}

// The variable a sole operand is, or whose property it reads; null otherwise.
const Expr* OperandVariable(const Expr& expression) {
  const Expr* at = &expression;
  while (at->Kind == ExprKind::Property && at->Parentheses == 0) at = &at->Operands[0];
  return at->Kind == ExprKind::Variable && at->Parentheses == 0 ? at : nullptr;
}

bool HoldsAggregate(const BoundExpr& expression) {
  if (expression.Function != nullptr && expression.Function->Aggregate) return true;
  return std::any_of(expression.Operands.begin(), expression.Operands.end(), HoldsAggregate);
}

Expr VariableExpression(const std::string& name) {
  Expr expression;
  expression.Kind = ExprKind::Variable;
  expression.Name = name;
  return expression;
}

class Binder {
 public:
  Binder(const Parameters& parameters, int64_t maxHops) : parameters_(parameters), maxHops_(maxHops) {}

  Result<BoundQuery> Bind(const cypher::Query& query) {
    if (query.Parts.size() != 1) return Fail("A query of several parts cannot be bound");
    const cypher::QueryPart& part = query.Parts.front();
    int group = 0;
    for (size_t m = 0; m < part.Reading.size(); ++m) {
      const cypher::ReadingClause& clause = part.Reading[m];
      if (clause.Optional) {
        if (m == 0) return Refuse("OPTIONAL MATCH must follow a MATCH");
        ++group;
      } else if (group > 0) {
        return Refuse("MATCH after OPTIONAL MATCH is not supported");
      }
      RETURN_IF_ERROR(BindClause(clause, group));
    }
    bound_.OptionalGroups = group;
    RETURN_IF_ERROR(BindProjection(part));
    return std::move(bound_);
  }

 private:
  // Where an expression stands.
  struct Place {
    bool inWhere = false;
  };

  // Patterns

  Result<int> PushNode(const cypher::NodePattern& pattern, int group) {
    if (!pattern.Variable.empty()) {
      if (auto found = index_.find(pattern.Variable); found != index_.end()) {
        const Variable& variable = bound_.Variables[found->second];
        if (variable.Kind != VariableKind::Node) {
          return Refuse(Sprintf("Variable '%s' is assigned to a different type", pattern.Variable.c_str()));
        }
        const BoundNode& existing = bound_.Nodes[static_cast<size_t>(variable.Slot)];
        // `user` and user name the same label, as in the SQL.
        if (!pattern.Labels.empty() &&
            !AreStringSliceElementsEqual(Unescaped(existing.Labels), Unescaped(pattern.Labels))) {
          return Refuse(
              Sprintf("Variable '%s' already defined with a different type", pattern.Variable.c_str()));
        }
        RETURN_IF_ERROR(AddEqualities(pattern.Properties, true, variable.Slot, group));
        return variable.Slot;
      }
    }
    const int slot = static_cast<int>(bound_.Nodes.size());
    bound_.Nodes.push_back(BoundNode{pattern.Labels, group});
    bound_.ConstrainedNodes.push_back(false);
    if (!pattern.Variable.empty()) Declare(pattern.Variable, VariableKind::Node, slot, group > 0);
    RETURN_IF_ERROR(AddEqualities(pattern.Properties, true, slot, group));
    return slot;
  }

  Result<int> PushRelation(const cypher::RelationshipPattern& pattern, int left, int right, int group) {
    if (!pattern.Variable.empty()) {
      if (auto found = index_.find(pattern.Variable); found != index_.end()) {
        const Variable& variable = bound_.Variables[found->second];
        if (variable.Kind != VariableKind::Relation) {
          return Refuse(Sprintf("Variable '%s' is assigned to a different type", pattern.Variable.c_str()));
        }
        const BoundRelation& existing = bound_.Relations[static_cast<size_t>(variable.Slot)];
        if (!AreStringSliceElementsEqual(Unescaped(existing.Types), Unescaped(pattern.Types))) {
          return Refuse(
              Sprintf("Variable '%s' already defined with a different type", pattern.Variable.c_str()));
        }
        RETURN_IF_ERROR(AddEqualities(pattern.Properties, false, variable.Slot, group));
        return variable.Slot;
      }
    }
    const int slot = static_cast<int>(bound_.Relations.size());
    bound_.Relations.push_back(BoundRelation{pattern.Types, left, right, Direction(pattern), group});
    if (!pattern.Variable.empty()) Declare(pattern.Variable, VariableKind::Relation, slot, group > 0);
    RETURN_IF_ERROR(AddEqualities(pattern.Properties, false, slot, group));
    return slot;
  }

  static RelationDirection Direction(const cypher::RelationshipPattern& pattern) {
    // Arrow heads on both sides read as none.
    if (pattern.LeftArrow == pattern.RightArrow) return RelationDirection::Either;
    return pattern.LeftArrow ? RelationDirection::Left : RelationDirection::Right;
  }

  void Declare(const std::string& name, VariableKind kind, int slot, bool optional) {
    index_[name] = bound_.Variables.size();
    bound_.Variables.push_back(Variable{name, kind, slot, 0, optional});
  }

  // Names in the order the query first writes them, for RETURN *.
  void NoteAppearance(const std::string& name) {
    if (!name.empty() && std::find(appearance_.begin(), appearance_.end(), name) == appearance_.end()) {
      appearance_.push_back(name);
    }
  }

  Status AddEqualities(const std::vector<cypher::PropertyCondition>& map, bool node, int slot, int group) {
    for (const auto& condition : map) {
      const Expr& value = condition.Value;
      if (value.Parentheses > 0 || (value.Kind != ExprKind::Literal && value.Kind != ExprKind::Parameter)) {
        return Refuse("A property in a pattern must be given a literal or a parameter");
      }
      Expr written;
      written.Kind = ExprKind::Property;
      written.Name = condition.Key;
      BoundExpr property = PropertyOf(written, node, slot, condition.Key);
      ASSIGN_OR_RETURN(BoundExpr bound, BindExpr(value, {}));
      if (node) bound_.ConstrainedNodes[static_cast<size_t>(slot)] = true;
      bound_.Equalities.push_back(PropertyEquality{node, slot, std::move(property), std::move(bound), group});
    }
    return {};
  }

  // The read of a property of the node or relation of this slot: a built-in column, a stored
  // property (one read per node or relation and name), or a null for a name none can hold.
  BoundExpr PropertyOf(const Expr& written, bool node, int slot, const std::string& property) {
    const PropertyTarget target = node ? AssetProperty(property) : RelationProperty(property);
    switch (target.Of) {
      case PropertyTarget::Kind::Column: {
        const bool number = target.Name == "id" || target.Name == "from_id" || target.Name == "to_id";
        BoundExpr bound = Shell(written, number ? ValueType::Integer : ValueType::String);
        bound.Column = target.Name;
        return bound;
      }
      case PropertyTarget::Kind::Stored: {
        BoundExpr bound = Shell(written, ValueType::Stored);
        bound.Read = ReadOf(node, slot, target.Name);
        return bound;
      }
      case PropertyTarget::Kind::Absent:
        break;
    }
    BoundExpr bound = Shell(written, ValueType::Null);
    bound.Kind = ExprKind::Literal;
    return bound;
  }

  int ReadOf(bool node, int slot, const std::string& name) {
    auto& reads = bound_.Reads;
    for (size_t i = 0; i < reads.size(); ++i) {
      if (reads[i].Node == node && reads[i].Slot == slot && reads[i].Name == name) return static_cast<int>(i);
    }
    const auto at = static_cast<size_t>(slot);
    const int group = node ? bound_.Nodes[at].Group : bound_.Relations[at].Group;
    reads.push_back(PropertyRead{node, slot, name, group});
    return static_cast<int>(reads.size() - 1);
  }

  Status BindClause(const cypher::ReadingClause& clause, int group) {
    const size_t nodesBefore = bound_.Nodes.size();
    const size_t relationsBefore = bound_.Relations.size() + bound_.VariableLengths.size();
    for (const cypher::PatternPath& path : clause.Patterns) {
      RETURN_IF_ERROR(CheckPathPattern(path));
      NoteAppearance(path.PathVariable);
      NoteAppearance(path.Start.Variable);
      ASSIGN_OR_RETURN(int left, PushNode(path.Start, group));
      BoundPath walked{left, {}, group};
      for (const cypher::PatternStep& step : path.Steps) {
        const cypher::RelationshipPattern& relationship = step.Relationship;
        NoteAppearance(relationship.Variable);
        NoteAppearance(step.Node.Variable);
        ASSIGN_OR_RETURN(int right, PushNode(step.Node, group));
        if (relationship.Length) {
          ASSIGN_OR_RETURN(int walk, AddVariableLength(relationship, left, right, group, path.Shortest));
          walked.Steps.push_back(PathStep{true, walk, right});
        } else {
          ASSIGN_OR_RETURN(int slot, PushRelation(relationship, left, right, group));
          walked.Steps.push_back(PathStep{false, slot, right});
        }
        left = right;
      }
      if (!path.PathVariable.empty()) {
        for (const PathStep& step : walked.Steps) {
          if (step.Walk) bound_.VariableLengths[static_cast<size_t>(step.Slot)].Traced = true;
        }
        Declare(path.PathVariable, VariableKind::Path, static_cast<int>(bound_.Paths.size()), group > 0);
        bound_.Paths.push_back(std::move(walked));
      }
    }
    if (clause.Optional && bound_.Nodes.size() == nodesBefore &&
        bound_.Relations.size() + bound_.VariableLengths.size() == relationsBefore) {
      return Refuse("OPTIONAL MATCH without a new node or relation is not supported");
    }
    if (!clause.Where) return {};
    const Expr& where = *clause.Where;
    // An empty group would have no alternative and wipe out every other condition.
    if ((where.Kind == ExprKind::Or || where.Kind == ExprKind::And || where.Kind == ExprKind::Xor) &&
        where.Operands.empty()) {
      return Refuse("WHERE clause has an empty condition");
    }
    ASSIGN_OR_RETURN(BoundExpr condition, BindExpr(where, {.inWhere = true}));
    // A node (or the node of the relation's number) that a condition names is constrained.
    MarkConstrained(condition);
    bound_.Conditions.push_back(BoundCondition{std::move(condition), group});
    return {};
  }

  void MarkConstrained(const BoundExpr& expression) {
    if (expression.Variable >= 0 && IsNodeOrRelation(expression.Variable)) {
      const auto slot = static_cast<size_t>(bound_.Variables[static_cast<size_t>(expression.Variable)].Slot);
      if (slot < bound_.ConstrainedNodes.size()) bound_.ConstrainedNodes[slot] = true;
    }
    for (const auto& operand : expression.Operands) MarkConstrained(operand);
  }

  // A path variable names a pattern once; shortestPath(...) holds one variable-length relation.
  Status CheckPathPattern(const cypher::PatternPath& path) const {
    if (!path.PathVariable.empty() && index_.contains(path.PathVariable)) {
      return Refuse(Sprintf("Variable '%s' is already declared", path.PathVariable.c_str()));
    }
    if (path.Shortest == cypher::ShortestPaths::None) return {};
    const char* name = path.Shortest == cypher::ShortestPaths::One ? "shortestPath" : "allShortestPaths";
    if (path.Steps.size() != 1 || !path.Steps.front().Relationship.Length) {
      return Refuse(Sprintf("%s needs a pattern of one variable-length relation between two nodes", name));
    }
    const cypher::Range& range = *path.Steps.front().Relationship.Length;
    if (range.Min.value_or(1) != 1) return Refuse(Sprintf("%s needs a lower bound of 1", name));
    return {};
  }

  Result<int> AddVariableLength(const cypher::RelationshipPattern& relationship, int left, int right, int group,
                                cypher::ShortestPaths shortest) {
    const cypher::Range& range = *relationship.Length;
    if (!relationship.Variable.empty() && index_.contains(relationship.Variable)) {
      return Refuse(Sprintf("Variable '%s' is assigned to a different type", relationship.Variable.c_str()));
    }
    // *m alone is exactly m hops; *, *m.. and *..n have the configured bound as their upper one.
    const int64_t max = range.Max.value_or(range.HasDots || !range.Min ? maxHops_ : *range.Min);
    const int64_t min = range.Min.value_or(1);
    if (min < 1) return Refuse("A variable-length relation needs a lower bound of at least 1");
    if (max > maxHops_) {
      return Refuse(Sprintf("A variable-length relation may have at most %lld hops (query_max_hops)",
                            static_cast<long long>(maxHops_)));
    }
    if (min > max) return Refuse("A variable-length relation has a lower bound above its upper bound");
    if (!relationship.Properties.empty()) {
      return Refuse("A property map on a variable-length relation is not supported");
    }
    if (group > 0) return Refuse("A variable-length relation in OPTIONAL MATCH is not supported");
    const int walk = static_cast<int>(bound_.VariableLengths.size());
    VariableLengthRelation added{relationship.Types, left, right, Direction(relationship), min, max};
    added.Shortest = shortest;
    if (!relationship.Variable.empty()) {
      added.Traced = true;
      Declare(relationship.Variable, VariableKind::RelationList, walk, group > 0);
    }
    bound_.VariableLengths.push_back(std::move(added));
    return walk;
  }

  bool IsNodeOrRelation(int variable) const {
    const VariableKind kind = bound_.Variables[static_cast<size_t>(variable)].Kind;
    return kind == VariableKind::Node || kind == VariableKind::Relation;
  }

  // Expressions

  Result<const Variable*> FindVariable(const std::string& name) const {
    auto found = index_.find(name);
    if (found == index_.end()) return Refuse("Unable to find variable");
    return &bound_.Variables[found->second];
  }

  Result<const ParameterValue*> FindParameter(const std::string& name) const {
    auto found = parameters_.find(name);
    if (found == parameters_.end()) return Refuse(Sprintf("Missing parameter: %s", name.c_str()));
    return &found->second;
  }

  static BoundExpr Shell(const Expr& expression, ValueType type) {
    BoundExpr bound;
    bound.Kind = expression.Kind;
    bound.Parentheses = expression.Parentheses;
    bound.Type = type;
    return bound;
  }

  Result<BoundExpr> BindOperands(const Expr& expression, ValueType type, Place place) {
    BoundExpr bound = Shell(expression, type);
    bound.Operands.reserve(expression.Operands.size());
    for (const Expr& operand : expression.Operands) {
      ASSIGN_OR_RETURN(BoundExpr each, BindExpr(operand, place));
      bound.Operands.push_back(std::move(each));
    }
    return bound;
  }

  Result<BoundExpr> BindExpr(const Expr& expression, Place place) {
    switch (expression.Kind) {
      case ExprKind::Literal: {
        BoundExpr bound = Shell(expression, LiteralType(expression.Value));
        bound.Value = expression.Value;
        return bound;
      }
      case ExprKind::Parameter: {
        ASSIGN_OR_RETURN(const ParameterValue* value, FindParameter(expression.Name));
        if (value->Type == ParameterValue::Kind::List) {
          return Refuse(
              Sprintf("Parameter %s is a list, which is only supported after IN", expression.Name.c_str()));
        }
        BoundExpr bound = Shell(expression, ParameterType(*value));
        bound.Parameter = expression.Name;
        return bound;
      }
      case ExprKind::Variable: {
        ASSIGN_OR_RETURN(const Variable* variable, FindVariable(expression.Name));
        BoundExpr bound = Shell(expression, variable->Kind == VariableKind::Node           ? ValueType::Node
                                            : variable->Kind == VariableKind::Relation     ? ValueType::Relation
                                            : variable->Kind == VariableKind::Path         ? ValueType::Path
                                            : variable->Kind == VariableKind::RelationList ? ValueType::List
                                                                                           : ValueType::Any);
        bound.Variable = static_cast<int>(variable - bound_.Variables.data());
        return bound;
      }
      case ExprKind::Property:
        return BindProperty(expression);
      case ExprKind::Negate: {
        ASSIGN_OR_RETURN(BoundExpr bound, BindOperands(expression, ValueType::Any, place));
        const ValueType operand = bound.Operands[0].Type;
        if (operand == ValueType::Integer || operand == ValueType::Float) bound.Type = operand;
        if (operand == ValueType::Stored) bound.Type = ValueType::Float;
        return bound;
      }
      case ExprKind::Binary: {
        ASSIGN_OR_RETURN(BoundExpr bound, BindOperands(expression, ValueType::Any, place));
        bound.Binary = expression.Binary;
        bound.Type = ArithmeticType(expression.Binary, bound.Operands[0].Type, bound.Operands[1].Type);
        return bound;
      }
      case ExprKind::Comparison: {
        ASSIGN_OR_RETURN(BoundExpr bound, BindOperands(expression, ValueType::Boolean, place));
        bound.Comparisons = expression.Comparisons;
        return bound;
      }
      case ExprKind::And:
      case ExprKind::Or:
      case ExprKind::Xor:
      case ExprKind::Not:
        return BindOperands(expression, ValueType::Boolean, place);
      case ExprKind::IsNull: {
        ASSIGN_OR_RETURN(BoundExpr bound, BindOperands(expression, ValueType::Boolean, place));
        bound.Negated = expression.Negated;
        return bound;
      }
      case ExprKind::StringMatch:
        return BindStringMatch(expression, place);
      case ExprKind::In:
        return BindIn(expression, place);
      case ExprKind::Call:
        return BindCall(expression, place);
      case ExprKind::List:
        return Refuse("A list is only supported after IN");
    }
    return Fail("Unknown expression kind");
  }

  Result<BoundExpr> BindProperty(const Expr& expression) {
    std::vector<std::string> path;
    const Expr* base = &expression;
    while (base->Kind == ExprKind::Property && (base == &expression || base->Parentheses == 0)) {
      path.insert(path.begin(), base->Name);
      base = &base->Operands[0];
    }
    if (base->Kind == ExprKind::List && base->Parentheses == 0) return Refuse("A list is only supported after IN");
    if (base->Kind != ExprKind::Variable || base->Parentheses > 0) {
      return Refuse("Property lookup is only supported on a variable");
    }
    ASSIGN_OR_RETURN(const Variable* variable, FindVariable(base->Name));
    if (variable->Kind != VariableKind::Node && variable->Kind != VariableKind::Relation)
      return Refuse("Property lookup is only supported on a node or relation");
    // Only built-in columns and checked names reach the SQL, whatever name the query uses.
    BoundExpr bound =
        PropertyOf(expression, variable->Kind == VariableKind::Node, variable->Slot, Join(path, "."));
    bound.Variable = static_cast<int>(variable - bound_.Variables.data());
    return bound;
  }

  Result<BoundExpr> BindStringMatch(const Expr& expression, Place place) {
    // The atom of the pattern; a property lookup on it is refused when it is bound.
    const Expr* atom = &expression.Operands[1];
    while (atom->Kind == ExprKind::Property && atom->Parentheses == 0) atom = &atom->Operands[0];
    const Expr& pattern = *atom;
    if (pattern.Parentheses > 0 || (pattern.Kind != ExprKind::Literal && pattern.Kind != ExprKind::Parameter)) {
      return Refuse("Expression must be a literal to be used with string operator");
    }
    if (pattern.Kind == ExprKind::Literal && pattern.Value.LiteralType != cypher::Literal::Type::String) {
      return Refuse("Expression must be a string literal to be used with string operator");
    }
    ASSIGN_OR_RETURN(BoundExpr bound, BindOperands(expression, ValueType::Boolean, place));
    if (bound.Operands[1].Type != ValueType::String) {
      return Refuse("Parameter must be a string to be used with string operator");
    }
    bound.String = expression.String;
    return bound;
  }

  Result<BoundExpr> BindIn(const Expr& expression, Place place) {
    const Expr& list = expression.Operands[1];
    if (list.Parentheses > 0 || (list.Kind != ExprKind::List && list.Kind != ExprKind::Parameter)) {
      return Refuse("IN must be followed by a list literal or a parameter");
    }
    BoundExpr bound = Shell(expression, ValueType::Boolean);
    ASSIGN_OR_RETURN(BoundExpr left, BindExpr(expression.Operands[0], place));
    bound.Operands.push_back(std::move(left));
    BoundExpr items = Shell(list, ValueType::List);
    if (list.Kind == ExprKind::Parameter) {
      ASSIGN_OR_RETURN(const ParameterValue* value, FindParameter(list.Name));
      if (value->Type != ParameterValue::Kind::List) {
        return Refuse(Sprintf("Parameter %s must be a list to be used with IN", list.Name.c_str()));
      }
      for (const auto& item : value->List) {
        if (item.Type == ParameterValue::Kind::List) {
          return Refuse(Sprintf("Parameter %s is a list, which is only supported after IN", list.Name.c_str()));
        }
      }
      items.Parameter = list.Name;
      for (size_t i = 0; i < value->List.size(); ++i) {
        BoundExpr item = Shell(list, ParameterType(value->List[i]));
        item.Parameter = list.Name;
        item.Item = static_cast<int>(i);
        items.Operands.push_back(std::move(item));
      }
    } else {
      for (const Expr& item : list.Operands) {
        ASSIGN_OR_RETURN(BoundExpr each, BindExpr(item, place));
        items.Operands.push_back(std::move(each));
      }
    }
    bound.Operands.push_back(std::move(items));
    return bound;
  }

  Result<BoundExpr> BindCall(const Expr& expression, Place place) {
    const std::string name = UpperCaseFunctionName(expression.Name);
    const Function* function = FindFunction(name);
    if (function == nullptr) return Refuse(Sprintf("Function %s is not supported", name.c_str()));
    if (place.inWhere && function->Aggregate) {
      return Refuse(Sprintf("Aggregate function %s is not supported in WHERE", name.c_str()));
    }
    ASSIGN_OR_RETURN(BoundExpr bound, BindOperands(expression, function->Result, place));
    bound.Function = function;
    bound.Distinct = expression.Distinct;
    bound.Star = expression.Star;
    if (bound.Star) return bound;
    if (static_cast<int>(bound.Operands.size()) != function->Arity) {
      return Refuse(Sprintf("Function %s takes one argument", name.c_str()));
    }
    if (function->Form == FunctionForm::TypeColumn || function->Form == FunctionForm::Labels) {
      // type(r) and labels(n) read the variable's type column, so the argument must be the variable.
      const bool relation = function->Form == FunctionForm::TypeColumn;
      const BoundExpr& argument = bound.Operands[0];
      if (!argument.IsBareVariable() || (argument.Type == ValueType::Relation) != relation) {
        return Refuse(Sprintf("Function %s takes a %s variable", name.c_str(), relation ? "relation" : "node"));
      }
    }
    if (function->Form == FunctionForm::Keys || function->Form == FunctionForm::Properties) {
      const BoundExpr& argument = bound.Operands[0];
      if (!argument.IsBareVariable() ||
          (argument.Type != ValueType::Node && argument.Type != ValueType::Relation)) {
        return Refuse(Sprintf("Function %s takes a node or relation variable", name.c_str()));
      }
    }
    if (function->Form == FunctionForm::PathLength || function->Form == FunctionForm::PathNodes ||
        function->Form == FunctionForm::PathRelations) {
      const BoundExpr& argument = bound.Operands[0];
      if (!argument.IsBareVariable() || argument.Type != ValueType::Path) {
        return Refuse(Sprintf("Function %s takes a path variable", name.c_str()));
      }
    }
    if (function->Form == FunctionForm::Call && !bound.Operands.empty() &&
        (function->Result == ValueType::Any)) {
      bound.Type = bound.Operands[0].Type;  // min and max keep their argument's type
    }
    return bound;
  }

  // The projection

  Status BindProjection(const cypher::QueryPart& part) {
    const cypher::Projection& projection = part.Projection;
    bound_.Distinct = projection.Distinct;
    // RETURN * stands for every named variable, in order of first appearance.
    std::vector<cypher::ProjectionItem> items;
    if (projection.All) {
      if (appearance_.empty()) return Refuse("RETURN * needs at least one named variable");
      for (const auto& name : appearance_) items.push_back({VariableExpression(name), name, ""});
    }
    items.insert(items.end(), projection.Items.begin(), projection.Items.end());
    for (const auto& item : items) {
      ASSIGN_OR_RETURN(BoundExpr expression, BindExpr(item.Expression, {}));
      BoundItem boundItem;
      boundItem.Aggregate = HoldsAggregate(expression);
      if (expression.IsBareVariable() && expression.Type == ValueType::Path) {
        boundItem.Type = model::ExpressionType::PathExprType;
      } else if (expression.IsBareVariable() && expression.Type == ValueType::List) {
        boundItem.Type = model::ExpressionType::ListExprType;  // the relations of a walk
      } else if (expression.IsBareVariable()) {
        boundItem.Type = expression.Type == ValueType::Relation ? model::ExpressionType::EdgeExprType
                                                                : model::ExpressionType::NodeExprType;
      } else if (expression.Kind == ExprKind::Call && expression.Parentheses == 0 &&
                 (expression.Function->Form == FunctionForm::Collect ||
                  expression.Function->Form == FunctionForm::Labels ||
                  expression.Function->Form == FunctionForm::Keys ||
                  expression.Function->Form == FunctionForm::PathNodes ||
                  expression.Function->Form == FunctionForm::PathRelations)) {
        boundItem.Type = model::ExpressionType::ListExprType;
      } else if (expression.Type == ValueType::Stored) {
        boundItem.Type = model::ExpressionType::ValueExprType;  // in its own JSON type
      }
      bound_.Aggregated = bound_.Aggregated || boundItem.Aggregate;
      boundItem.Expression = std::move(expression);
      boundItem.Written = item.Expression;
      // Named by its alias when written with AS, by its text otherwise.
      boundItem.Name = item.Alias.empty() ? item.Text : item.Alias;
      bound_.Items.push_back(std::move(boundItem));
    }
    for (const auto& sort : projection.Order) RETURN_IF_ERROR(BindSort(sort, items));
    if (projection.Limit) {
      ASSIGN_OR_RETURN(bound_.Limit, BindCount(*projection.Limit, "LIMIT"));
    }
    if (projection.Skip) {
      if (!bound_.Limit || (bound_.Limit->Parameter.empty() && bound_.Limit->Value == 0)) {
        return Refuse("SKIP must be used in combination with limit");
      }
      ASSIGN_OR_RETURN(bound_.Skip, BindCount(*projection.Skip, "SKIP"));
    }
    return {};
  }

  Status BindSort(const cypher::SortItem& sort, const std::vector<cypher::ProjectionItem>& items) {
    // A sort item that names an item by its AS name sorts by that item. After an aggregation or
    // DISTINCT only the returned items are left to sort by, as in Cypher.
    Expr expression = sort.Expression;
    if (expression.Kind == ExprKind::Variable && expression.Parentheses == 0) {
      for (const auto& item : items) {
        if (!item.Alias.empty() && item.Alias == expression.Name) {
          expression = item.Expression;
          break;
        }
      }
    }
    const bool returned = std::any_of(items.begin(), items.end(), [&](const cypher::ProjectionItem& item) {
      return item.Expression == expression;
    });
    if (!returned) {
      if (bound_.Aggregated || bound_.Distinct) {
        return Refuse("ORDER BY after an aggregation or DISTINCT must sort by a returned item");
      }
      ASSIGN_OR_RETURN(BoundExpr check, BindExpr(expression, {}));
      if (HoldsAggregate(check)) return Refuse("ORDER BY an aggregate that is not returned is not supported");
    }
    BoundSort bound;
    bound.Descending = sort.Descending;
    // Cypher sorts nulls last going up and first going down; a stored column of a node or
    // relation that is always there needs no such term, nor does a count.
    const bool sole = IsSoleOperand(expression);
    const Expr* variable = sole ? OperandVariable(expression) : nullptr;
    if (variable != nullptr) {
      ASSIGN_OR_RETURN(const Variable* found, FindVariable(variable->Name));
      bound.Nullable = found->Optional;
      if (variable == &expression && (found->Kind == VariableKind::Node || found->Kind == VariableKind::Relation)) {
        bound.ById = true;
        ASSIGN_OR_RETURN(bound.Expression, BindExpr(expression, {}));
        bound_.Order.push_back(std::move(bound));
        return {};
      }
    }
    ASSIGN_OR_RETURN(bound.Expression, BindExpr(expression, {}));
    // A stored property may be absent, and an asset no source claims has no first or last seen.
    const BoundExpr& sorted = bound.Expression;
    if (sorted.IsStoredRead() || sorted.Kind == ExprKind::Literal || sorted.Column == "first_seen" ||
        sorted.Column == "last_seen") {
      bound.Nullable = true;
    }
    if (variable == nullptr) {
      const bool count = sole && expression.Parentheses == 0 && expression.Kind == ExprKind::Call &&
                         UpperCaseFunctionName(expression.Name) == "COUNT";
      bound.Nullable = !count;
    }
    bound_.Order.push_back(std::move(bound));
    return {};
  }

  Result<BoundCount> BindCount(const Expr& expression, const char* clause) {
    const std::string invalid = Sprintf("%s must be a non-negative integer literal", clause);
    if (expression.Kind == ExprKind::Parameter && expression.Parentheses == 0) {
      ASSIGN_OR_RETURN(const ParameterValue* value, FindParameter(expression.Name));
      if (value->Type != ParameterValue::Kind::Integer) return Refuse(invalid);
      return BoundCount{0, expression.Name};
    }
    if (expression.Kind != ExprKind::Literal || expression.Parentheses > 0 ||
        expression.Value.LiteralType != cypher::Literal::Type::Integer || expression.Value.Integer < 0) {
      return Refuse(invalid);
    }
    return BoundCount{expression.Value.Integer, ""};
  }

  const Parameters& parameters_;
  const int64_t maxHops_;
  BoundQuery bound_;
  std::unordered_map<std::string, size_t> index_;
  std::vector<std::string> appearance_;
};

}  // namespace

Result<BoundQuery> Bind(const cypher::Query& query, const Parameters& parameters, int64_t maxHops) {
  Binder binder(parameters, maxHops);
  return binder.Bind(query);
}

}  // namespace lorvex::engine
