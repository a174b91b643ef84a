/*
 * Resolves the names of a parsed query and turns it into bound parts, where nodes, relations and
 * values are referred to by number. Reading clauses fill the current part; at a WITH, an UNWIND or
 * a MATCH that follows an OPTIONAL MATCH, the part is closed and its projected items become the
 * variables of the next. Expressions go through BindExpr, which types them from their operands
 * with the rules of bind_expressions. The order matters throughout: a part's projection is bound
 * before the part is closed, and its items before its sort order. BindStatement binds each query
 * of a UNION on its own and then compares their columns.
 */
#include "engine/binder.h"

#include <algorithm>
#include <unordered_map>

#include "common/slices.h"
#include "common/strings.h"
#include "engine/bind_expressions.h"
#include "engine/sql_text.h"

namespace lorvex::engine {

using cypher::Expr;
using cypher::ExprKind;

namespace {

// The element of a list that IN reads: a name no query can write.
constexpr const char* kInElement = " element";

std::unexpected<Error> Refuse(std::string message) {
  return Fail(ErrorKind::InvalidRequest, std::move(message));
}

// Labels are compared in this form, so an escaped and a plain spelling of one label count as
// equal.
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
  // Power is a float even for two integers, and whatever the operand types are.
  if (op == cypher::BinaryOp::Power) return ValueType::Float;
  // A stored property takes part as a number (null when it is none).
  const auto number = [](ValueType type) {
    return type == ValueType::Integer || type == ValueType::Float || type == ValueType::Stored || type == ValueType::Json;
  };
  const bool leftNumber = number(left);
  const bool rightNumber = number(right);
  // Texts, temporal values and nulls end up as Any; for temporal ones TypeTemporalArithmetic sets
  // the final type afterwards.
  if (!leftNumber || !rightNumber) return ValueType::Any;
  // One stored operand already makes a float: 7 / 2 is an integer, n.size / 2 is not, since the
  // stored number may have a fraction.
  return left == ValueType::Integer && right == ValueType::Integer ? ValueType::Integer : ValueType::Float;
}

// An expression that is one operand and nothing more, as `n.value`, `$p` or `(x)`.
bool IsSoleOperand(const Expr& expression) {
  // Parentheses close an expression off, whatever stands inside them.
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
  // Parentheses end the walk, so (n).name has no operand variable while n.name gives n.
  return at->Kind == ExprKind::Variable && at->Parentheses == 0 ? at : nullptr;
}

// Searches the whole tree, so 1 + count(n) counts as an aggregate just like count(n).
bool HoldsAggregate(const BoundExpr& expression) {
  if (expression.Function != nullptr && expression.Function->Aggregate) return true;
  return std::any_of(expression.Operands.begin(), expression.Operands.end(), HoldsAggregate);
}

// Lets a bare name take the same road as one the query wrote, through BindExpr, for RETURN * and
// for the element that IN invents.
Expr VariableExpression(const std::string& name) {
  Expr expression;
  expression.Kind = ExprKind::Variable;
  expression.Name = name;
  return expression;
}

// Binds one query. bound_ is the part being filled and index_ the names visible in it. A
// variable's slot is a position in a list chosen by its kind: Nodes, Relations, VariableLengths or
// Paths, and -1 for a value passed on. Expressions refer to variables by position in
// bound_.Variables, so entries are added there and not removed while a part is open. BindQuery
// moves the finished parts out, so an instance serves for one call.
class Binder {
 public:
  Binder(const Parameters& parameters, int64_t maxHops) : parameters_(parameters), maxHops_(maxHops) {}

  // The parts of one query, numbered on from `number`.
  Result<std::vector<BoundQuery>> BindQuery(const std::vector<cypher::QueryPart>& parts, int& number) {
    bound_ = BoundQuery{};
    // The counter belongs to the caller and runs on over the queries of a UNION, which keeps the
    // part names distinct in the whole statement.
    bound_.Part = number++;
    for (size_t p = 0; p < parts.size(); ++p) {
      const cypher::QueryPart& part = parts[p];
      for (const cypher::ReadingClause& clause : part.Reading) {
        if (clause.Unwind) {
          RETURN_IF_ERROR(BindUnwind(*clause.Unwind, number));
          continue;
        }
        // A MATCH after an OPTIONAL MATCH filters the rows that have come so far: they go on
        // to a part of their own.
        if (!clause.Optional && group_ > 0) RETURN_IF_ERROR(PassOn(number));
        // Each OPTIONAL MATCH gets a group number of its own, from 1; what is bound under group 0
        // must match.
        if (clause.Optional) ++group_;
        RETURN_IF_ERROR(BindClause(clause, clause.Optional ? group_ : 0));
        matched_ = true;
      }
      bound_.OptionalGroups = group_;
      // The last part keeps its projection as the query's answer and opens no further part.
      if (p + 1 == parts.size()) {
        RETURN_IF_ERROR(BindProjection(part.Projection, false));
        parts_.push_back(std::move(bound_));
        break;
      }
      RETURN_IF_ERROR(BindProjection(part.Projection, true));
      // Must come before the WHERE: the condition uses the names WITH gives, and these exist once
      // the next part has declared them.
      NextPart(number);
      // WITH ... WHERE filters the rows the WITH passes on, by the names it gives them.
      if (part.Projection.Where) RETURN_IF_ERROR(BindWhere(*part.Projection.Where, 0));
    }
    return std::move(parts_);
  }

 private:
  // Where an expression stands.
  struct Place {
    // Set under WHERE. It lets BindPattern accept a pattern and makes BindCall refuse an
    // aggregate.
    bool inWhere = false;
  };

  // Parts

  // The rows so far go on to the next part with every named variable.
  Status PassOn(int& number) {
    cypher::Projection all;
    all.All = true;
    RETURN_IF_ERROR(BindProjection(all, true));
    NextPart(number);
    return {};
  }

  // Ends the part, whose projection is bound, and starts the next from its rows: each item is a
  // variable there, a node or relation by its id, any other value by its columns.
  void NextPart(int& number) {
    // The finished part is moved aside first, because the loop reads its items, variables and
    // nodes while it fills the new one.
    BoundQuery previous = std::move(bound_);
    previous.With = true;
    previous.OptionalGroups = group_;
    bound_ = BoundQuery{};
    bound_.Part = number++;
    bound_.Input = Sprintf("part%d", previous.Part);
    // Names start from nothing in each part: one that the projection left out can no longer be
    // found.
    index_.clear();
    appearance_.clear();
    group_ = 0;
    matched_ = false;
    const std::string input = std::string(kInputAlias) + ".";
    for (size_t i = 0; i < previous.Items.size(); ++i) {
      const BoundItem& item = previous.Items[i];
      const BoundExpr& expression = item.Expression;
      const std::string column = input + CarriedColumn(i);
      // An item such as n.name or count(n) is no entity, and is carried as a value.
      const bool entity = expression.IsBareVariable() &&
                          (expression.Type == ValueType::Node || expression.Type == ValueType::Relation);
      if (entity) {
        const Variable& was = previous.Variables[static_cast<size_t>(expression.Variable)];
        // A missing row stays possible across parts: a node from OPTIONAL MATCH is Optional in its
        // own part and Nullable in the next, and Nullable is passed on from there.
        const bool nullable = was.Optional || (was.Kind == VariableKind::Node
                                                   ? previous.Nodes[static_cast<size_t>(was.Slot)].Nullable
                                                   : previous.Relations[static_cast<size_t>(was.Slot)].Nullable);
        if (was.Kind == VariableKind::Node) {
          const int slot = static_cast<int>(bound_.Nodes.size());
          // The labels go along so that a later pattern that writes the variable with a label can
          // be compared with them.
          BoundNode node{previous.Nodes[static_cast<size_t>(was.Slot)].Labels, 0, column, nullable};
          bound_.Nodes.push_back(std::move(node));
          // ConstrainedNodes runs parallel to Nodes, one entry per slot, and is indexed by slot
          // without a test elsewhere.
          bound_.ConstrainedNodes.push_back(false);
          Declare(item.Name, VariableKind::Node, slot, nullable);
        } else {
          const BoundRelation& relation = previous.Relations[static_cast<size_t>(was.Slot)];
          const int slot = static_cast<int>(bound_.Relations.size());
          // The ends are unknown in this part, hence -1 and no direction. The filled input column
          // is what PushRelation looks at to refuse matching the relation again.
          bound_.Relations.push_back(
              BoundRelation{relation.Types, -1, -1, RelationDirection::Either, 0, column, nullable});
          Declare(item.Name, VariableKind::Relation, slot, nullable);
        }
      } else {
        DeclareValue(item.Name, expression.Type, column);
      }
      // Keeps the item order for a later RETURN * or WITH *.
      NoteAppearance(item.Name);
    }
    if (previous.Unwind) {
      // The element is no item of the projection, so it takes the column after the last one: with
      // two items in v0 and v1 it is read from v2. Its type is not known while binding.
      DeclareValue(unwound_, ValueType::Stored, input + CarriedColumn(previous.Items.size()));
      NoteAppearance(unwound_);
    }
    parts_.push_back(std::move(previous));
  }

  // Points the name at the variable about to be added, so the position is taken before the push.
  // The slot of -1 marks that there is no node or relation behind it.
  void DeclareValue(const std::string& name, ValueType type, const std::string& column) {
    index_[name] = bound_.Variables.size();
    Variable variable{name, VariableKind::Value, -1, bound_.Part, false};
    variable.Column = column;
    variable.Type = type;
    if (type == ValueType::Stored) variable.StoredPrefix = column + "_";
    bound_.Variables.push_back(std::move(variable));
  }

  // UNWIND makes a part of its own: its rows are those so far, each once per element.
  Status BindUnwind(const cypher::UnwindClause& unwind, int& number) {
    // Must run before the list is bound, because closing the part renumbers its variables. Without
    // a match so far, the names come straight from the previous part and no extra part is needed.
    if (matched_ || group_ > 0) RETURN_IF_ERROR(PassOn(number));
    ASSIGN_OR_RETURN(BoundExpr list, BindList(unwind.List));
    if (index_.contains(unwind.Variable)) {
      return Refuse(Sprintf("Variable '%s' is already declared", unwind.Variable.c_str()));
    }
    // The lookup needs no test, since BindList has already found this parameter.
    if (list.Kind == ExprKind::Parameter && list.Type == ValueType::List) {
      bound_.UnwindElements = ElementKinds(parameters_.find(list.Parameter)->second.List);
    }
    bound_.Unwind = std::move(list);
    // NextPart reads this name to declare the element in the part that follows; inside this part
    // the variable does not exist yet.
    unwound_ = unwind.Variable;
    cypher::Projection all;
    // With no named variable so far the projection is empty, which is allowed for a part that
    // passes its rows on.
    all.All = true;
    RETURN_IF_ERROR(BindProjection(all, true));
    NextPart(number);
    return {};
  }

  // String or Integer when every item is one, else Any.
  static ValueType ElementKinds(const std::vector<ParameterValue>& items) {
    if (items.empty()) return ValueType::Any;
    const ParameterValue::Kind kind = items.front().Type;
    const bool same =
        std::all_of(items.begin(), items.end(), [&](const ParameterValue& item) { return item.Type == kind; });
    // A list that mixes integers and doubles falls out here, and one made up of doubles or
    // booleans ends in Any as well.
    if (!same) return ValueType::Any;
    if (kind == ParameterValue::Kind::String) return ValueType::String;
    if (kind == ParameterValue::Kind::Integer) return ValueType::Integer;
    return ValueType::Any;
  }

  // What UNWIND takes: a list literal, a list parameter, a list passed on (collect()), a stored
  // property (a list, or null).
  Result<BoundExpr> BindList(const Expr& list) {
    // The overload for UNWIND, with one argument. Literal items are bound one by one and get no
    // common element type, unlike in the overload for list expressions.
    if (list.Kind == ExprKind::List) {
      BoundExpr bound = Shell(list, ValueType::List);
      for (const Expr& item : list.Operands) {
        if (item.Kind == ExprKind::List) return Refuse("UNWIND of a list of lists is not supported");
        ASSIGN_OR_RETURN(BoundExpr each, BindExpr(item, {}));
        bound.Operands.push_back(std::move(each));
      }
      return bound;
    }
    if (list.Kind == ExprKind::Parameter) {
      ASSIGN_OR_RETURN(const ParameterValue* value, FindParameter(list.Name));
      // A null parameter is accepted here, while BindIn refuses it.
      if (value->Type != ParameterValue::Kind::List && value->Type != ParameterValue::Kind::Null) {
        return Refuse(Sprintf("Parameter %s must be a list to be used with UNWIND", list.Name.c_str()));
      }
      // The list stays one parameter instead of being split into an operand per item as
      // BindListParameter does, and BindUnwind recognises it by that.
      BoundExpr bound = Shell(list, ParameterType(*value));
      bound.Parameter = list.Name;
      return bound;
    }
    ASSIGN_OR_RETURN(BoundExpr bound, BindExpr(list, {}));
    // A literal null has type Null and passes.
    if (bound.Type != ValueType::List && bound.Type != ValueType::Stored && bound.Type != ValueType::Null) {
      return Refuse("UNWIND takes a list: a list literal, a list parameter, a collected list or a property");
    }
    return bound;
  }

  // Patterns

  Result<int> PushNode(const cypher::NodePattern& pattern, int group) {
    // Returns the node's slot. A name already bound gives back its old slot, which is how two
    // patterns come to share a node; a new or unnamed node gets the next one.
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
    // Comes after the push, since AddEqualities marks the slot in ConstrainedNodes.
    RETURN_IF_ERROR(AddEqualities(pattern.Properties, true, slot, group));
    return slot;
  }

  // Takes the slots of both end nodes, so the caller has to bind the nodes on either side first.
  Result<int> PushRelation(const cypher::RelationshipPattern& pattern, int left, int right, int group) {
    if (!pattern.Variable.empty()) {
      if (auto found = index_.find(pattern.Variable); found != index_.end()) {
        const Variable& variable = bound_.Variables[found->second];
        if (variable.Kind != VariableKind::Relation) {
          return Refuse(Sprintf("Variable '%s' is assigned to a different type", pattern.Variable.c_str()));
        }
        const BoundRelation& existing = bound_.Relations[static_cast<size_t>(variable.Slot)];
        if (!existing.Input.empty()) {
          return Refuse(Sprintf("Relation '%s' passed on by WITH cannot be matched again", pattern.Variable.c_str()));
        }
        // The types are compared even when the repeated pattern names none, which is stricter than
        // the rule for nodes.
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

  // The same slot number can occur for several kinds, so a slot means something just together with
  // its kind. The name then points to the new variable.
  void Declare(const std::string& name, VariableKind kind, int slot, bool optional) {
    index_[name] = bound_.Variables.size();
    Variable variable{name, kind, slot, bound_.Part, optional};
    bound_.Variables.push_back(std::move(variable));
  }

  // Names in the order the query first writes them, for RETURN *.
  void NoteAppearance(const std::string& name) {
    // Later mentions of a name change nothing, and unnamed nodes and relations are left out.
    if (!name.empty() && std::find(appearance_.begin(), appearance_.end(), name) == appearance_.end()) {
      appearance_.push_back(name);
    }
  }

  Status AddEqualities(const std::vector<cypher::PropertyCondition>& map, bool node, int slot, int group) {
    for (const auto& condition : map) {
      const Expr& value = condition.Value;
      // Or a value passed on from the previous part (UNWIND $keys AS k MATCH (h {value: k})).
      const bool passedOn = value.Parentheses == 0 && value.Kind == ExprKind::Variable &&
                            index_.contains(value.Name) &&
                            bound_.Variables[index_.at(value.Name)].Kind == VariableKind::Value;
      // Parentheses also disqualify a value here, even around a literal.
      if (!passedOn &&
          (value.Parentheses > 0 || (value.Kind != ExprKind::Literal && value.Kind != ExprKind::Parameter))) {
        return Refuse("A property in a pattern must be given a literal or a parameter");
      }
      // The key of the map is dressed up as a property expression, so that {name: 'x'} goes
      // through the same lookup as n.name = 'x'.
      Expr written;
      written.Kind = ExprKind::Property;
      written.Name = condition.Key;
      BoundExpr property = PropertyOf(written, node, slot, condition.Key);
      ASSIGN_OR_RETURN(BoundExpr bound, BindExpr(value, {}));
      // Marks the node as restricted, as MarkConstrained does for the nodes a WHERE names.
      if (node) bound_.ConstrainedNodes[static_cast<size_t>(slot)] = true;
      // The group ties the equality to its clause, so one written in an OPTIONAL MATCH carries
      // that clause's number.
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
        // The id columns are numbers and the other built-in columns texts; first_seen and
        // last_seen come out as texts too, and BindProperty overrides that when a field of them is
        // read.
        const bool number = target.Name == "id" || target.Name == "from_id" || target.Name == "to_id";
        BoundExpr bound = Shell(written, number ? ValueType::Integer : ValueType::String);
        bound.Column = target.Name;
        return bound;
      }
      case PropertyTarget::Kind::Stored: {
        BoundExpr bound = Shell(written, ValueType::Stored);
        // Stored properties are referred to by their number in Reads and have no column name of
        // their own.
        bound.Read = ReadOf(node, slot, target.Name);
        return bound;
      }
      case PropertyTarget::Kind::Absent:
        break;
    }
    BoundExpr bound = Shell(written, ValueType::Null);
    // The kind copied from the written expression would still be Property; as a literal the value
    // needs neither a column nor a read.
    bound.Kind = ExprKind::Literal;
    return bound;
  }

  // Finds or adds the read, so that n.size used in both WHERE and RETURN shares one entry. Node
  // and relation slots overlap, hence the comparison of Node as well.
  int ReadOf(bool node, int slot, const std::string& name) {
    auto& reads = bound_.Reads;
    for (size_t i = 0; i < reads.size(); ++i) {
      if (reads[i].Node == node && reads[i].Slot == slot && reads[i].Name == name) return static_cast<int>(i);
    }
    const auto at = static_cast<size_t>(slot);
    // The read of a node or relation of a condition's pattern is joined in its subquery.
    const int group = slot >= kPatternSlots ? -1 : node ? bound_.Nodes[at].Group : bound_.Relations[at].Group;
    reads.push_back(PropertyRead{node, slot, name, group});
    return static_cast<int>(reads.size() - 1);
  }

  Status BindClause(const cypher::ReadingClause& clause, int group) {
    // Counted before the patterns are bound, to see afterwards whether the clause added a node,
    // relation or walk.
    const size_t nodesBefore = bound_.Nodes.size();
    const size_t relationsBefore = bound_.Relations.size() + bound_.VariableLengths.size();
    for (const cypher::PatternPath& path : clause.Patterns) {
      // Runs before the path adds anything. The path variable is declared after its steps, so they
      // cannot see it.
      RETURN_IF_ERROR(CheckPathPattern(path));
      NoteAppearance(path.PathVariable);
      NoteAppearance(path.Start.Variable);
      ASSIGN_OR_RETURN(int left, PushNode(path.Start, group));
      BoundPath walked{left, {}, group};
      for (const cypher::PatternStep& step : path.Steps) {
        const cypher::RelationshipPattern& relationship = step.Relationship;
        // The relation is noted before the node although the node is bound first, which keeps
        // RETURN * in the order written: a, r, b for (a)-[r]->(b).
        NoteAppearance(relationship.Variable);
        NoteAppearance(step.Node.Variable);
        ASSIGN_OR_RETURN(int right, PushNode(step.Node, group));
        if (relationship.Length) {
          ASSIGN_OR_RETURN(int walk, AddVariableLength(relationship, left, right, group, path.Shortest));
          // The flag tells which list the slot points into: VariableLengths for a walk, Relations
          // for a single hop.
          walked.Steps.push_back(PathStep{true, walk, right});
        } else {
          ASSIGN_OR_RETURN(int slot, PushRelation(relationship, left, right, group));
          walked.Steps.push_back(PathStep{false, slot, right});
        }
        // Each step starts where the last one ended, so (a)-->(b)-->(c) gives the relations a-b
        // and b-c.
        left = right;
      }
      if (!path.PathVariable.empty()) {
        for (const PathStep& step : walked.Steps) {
          // A path variable needs its walks traced even if the walks themselves have no name.
          if (step.Walk) bound_.VariableLengths[static_cast<size_t>(step.Slot)].Traced = true;
        }
        // The slot is the size before the push, and so the position the path is about to take.
        Declare(path.PathVariable, VariableKind::Path, static_cast<int>(bound_.Paths.size()), group > 0);
        bound_.Paths.push_back(std::move(walked));
      }
    }
    // An OPTIONAL MATCH over nothing but known nodes and relations leaves both counts unchanged
    // and is refused.
    if (clause.Optional && bound_.Nodes.size() == nodesBefore &&
        bound_.Relations.size() + bound_.VariableLengths.size() == relationsBefore) {
      return Refuse("OPTIONAL MATCH without a new node or relation is not supported");
    }
    if (!clause.Where) return {};
    return BindWhere(*clause.Where, group);
  }

  Status BindWhere(const Expr& where, int group) {
    // An empty group would have no alternative and wipe out every other condition.
    if ((where.Kind == ExprKind::Or || where.Kind == ExprKind::And || where.Kind == ExprKind::Xor) &&
        where.Operands.empty()) {
      return Refuse("WHERE clause has an empty condition");
    }
    ASSIGN_OR_RETURN(BoundExpr condition, BindExpr(where, {.inWhere = true}));
    // A node (or the node of the relation's number) that a condition names is constrained.
    MarkConstrained(condition);
    // Each WHERE is kept as one condition with the group of its clause; WITH ... WHERE arrives
    // with group 0.
    bound_.Conditions.push_back(BoundCondition{std::move(condition), group});
    return {};
  }

  // Descends through all operands. For a pattern predicate this works because BindPattern lists
  // the outer nodes it reads among its operands.
  void MarkConstrained(const BoundExpr& expression) {
    if (expression.Variable >= 0 && IsNodeOrRelation(expression.Variable)) {
      const auto slot = static_cast<size_t>(bound_.Variables[static_cast<size_t>(expression.Variable)].Slot);
      // Relation slots and the slots of a condition's own pattern can lie beyond the list of
      // nodes, and are then skipped.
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
    // No lower bound counts as 1, so *, *..5 and *1..5 pass while *2..5 does not.
    if (range.Min.value_or(1) != 1) return Refuse(Sprintf("%s needs a lower bound of 1", name));
    return {};
  }

  Result<int> AddVariableLength(const cypher::RelationshipPattern& relationship, int left, int right, int group,
                                cypher::ShortestPaths shortest) {
    // Returns the position in VariableLengths. The name of such a relation must be new, unlike the
    // name of a single relation, which may be repeated.
    const cypher::Range& range = *relationship.Length;
    if (!relationship.Variable.empty() && index_.contains(relationship.Variable)) {
      return Refuse(Sprintf("Variable '%s' is assigned to a different type", relationship.Variable.c_str()));
    }
    // *m alone is exactly m hops; *, *m.. and *..n have the configured bound as their upper one.
    const int64_t max = range.Max.value_or(range.HasDots || !range.Min ? maxHops_ : *range.Min);
    // With a configured bound of 5, *3 gives 3 to 3, * gives 1 to 5, *2.. gives 2 to 5 and *..4
    // gives 1 to 4.
    const int64_t min = range.Min.value_or(1);
    if (min < 1) return Refuse("A variable-length relation needs a lower bound of at least 1");
    if (max > maxHops_) {
      return Refuse(Sprintf("A variable-length relation may have at most %lld hops (query_max_hops)",
                            static_cast<long long>(maxHops_)));
    }
    // Reached when both bounds are written the wrong way round, as *4..2, but also by an open
    // range that starts above the configured bound.
    if (min > max) return Refuse("A variable-length relation has a lower bound above its upper bound");
    if (!relationship.Properties.empty()) {
      return Refuse("A property map on a variable-length relation is not supported");
    }
    const int walk = static_cast<int>(bound_.VariableLengths.size());
    VariableLengthRelation added{relationship.Types, left, right, Direction(relationship), min, max, group};
    added.Shortest = shortest;
    if (!relationship.Variable.empty()) {
      // A named walk has to answer its list of relations, so it is traced as the walks of a named
      // path are.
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
    // The pointer goes into bound_.Variables and is good until the next variable is added, so
    // callers turn it into a position or copy what they need before they bind anything further.
    auto found = index_.find(name);
    if (found == index_.end()) return Refuse("Unable to find variable");
    return &bound_.Variables[found->second];
  }

  // This pointer goes into the caller's parameters, which binding does not change, so it stays
  // valid throughout.
  Result<const ParameterValue*> FindParameter(const std::string& name) const {
    auto found = parameters_.find(name);
    if (found == parameters_.end()) return Refuse(Sprintf("Missing parameter: %s", name.c_str()));
    return &found->second;
  }

  // Copies what each kind of expression shares. Fields such as Value, Binary or Keys are left for
  // the caller to fill in.
  static BoundExpr Shell(const Expr& expression, ValueType type) {
    BoundExpr bound;
    bound.Kind = expression.Kind;
    bound.Parentheses = expression.Parentheses;
    bound.Type = type;
    return bound;
  }

  // Binds the operands in the order written and stops at the first error, which is then the one
  // reported.
  Result<BoundExpr> BindOperands(const Expr& expression, ValueType type, Place place) {
    BoundExpr bound = Shell(expression, type);
    bound.Operands.reserve(expression.Operands.size());
    for (const Expr& operand : expression.Operands) {
      ASSIGN_OR_RETURN(BoundExpr each, BindExpr(operand, place));
      bound.Operands.push_back(std::move(each));
    }
    return bound;
  }

  // The one entry for expressions of every kind. It works from the inside out: operands are bound
  // first, and their types then decide the type of the whole. The place is handed on to the
  // operands, so a rule for WHERE also holds deep inside a condition.
  Result<BoundExpr> BindExpr(const Expr& expression, Place place) {
    switch (expression.Kind) {
      case ExprKind::Literal: {
        BoundExpr bound = Shell(expression, LiteralType(expression.Value));
        bound.Value = expression.Value;
        return bound;
      }
      case ExprKind::Parameter: {
        ASSIGN_OR_RETURN(const ParameterValue* value, FindParameter(expression.Name));
        // A list parameter turns into a list with one operand per item, and is treated from here
        // on like a written list.
        if (value->Type == ParameterValue::Kind::List) return BindListParameter(expression, *value);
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
                                                                                           : variable->Type);
        // The distance from the start of the list is stored and not the pointer, because the list
        // may still move as it grows.
        bound.Variable = static_cast<int>(variable - bound_.Variables.data());
        return bound;
      }
      case ExprKind::Property:
        return BindProperty(expression);
      case ExprKind::Negate: {
        ASSIGN_OR_RETURN(BoundExpr bound, BindOperands(expression, ValueType::Any, place));
        const ValueType operand = bound.Operands[0].Type;
        if (operand == ValueType::Integer || operand == ValueType::Float) bound.Type = operand;
        // A stored value is taken for a number that may have a fraction, as in ArithmeticType.
        if (operand == ValueType::Stored) bound.Type = ValueType::Float;
        return bound;
      }
      case ExprKind::Binary: {
        ASSIGN_OR_RETURN(BoundExpr bound, BindOperands(expression, ValueType::Any, place));
        bound.Binary = expression.Binary;
        bound.Type = ArithmeticType(expression.Binary, bound.Operands[0].Type, bound.Operands[1].Type);
        // Must follow the line above, which gives Any for a temporal operand; this call replaces
        // it by DateTime or Date, or refuses.
        RETURN_IF_ERROR(TypeTemporalArithmetic(bound));
        return bound;
      }
      case ExprKind::Comparison: {
        ASSIGN_OR_RETURN(BoundExpr bound, BindOperands(expression, ValueType::Boolean, place));
        for (const auto& operand : bound.Operands) {
          // Tells apart what a list or map comes from: a literal, a variable or a function of the
          // Written form is refused, while the results of the other functions may be compared.
          const bool written = operand.Function == nullptr || operand.Function->Form == FunctionForm::Written;
          if ((operand.Type == ValueType::List || operand.Type == ValueType::Map) && written) {
            return Refuse("A list or a map is not supported in a comparison");
          }
        }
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
        if (expression.String == cypher::StringOp::Regex) {
          // The right side of a regular expression match may be any expression; the other string
          // operators go through BindStringMatch, which wants a literal or a parameter.
          ASSIGN_OR_RETURN(BoundExpr bound, BindOperands(expression, ValueType::Boolean, place));
          bound.String = expression.String;
          return bound;
        }
        return BindStringMatch(expression, place);
      case ExprKind::In:
        return BindIn(expression, place);
      case ExprKind::Call:
        return BindCall(expression, place);
      case ExprKind::List:
        return BindList(expression, place);
      case ExprKind::Case:
        return BindCase(expression, place);
      case ExprKind::ListPredicate:
      case ExprKind::Comprehension:
        return BindListExpression(expression, place);
      case ExprKind::Map: {
        ASSIGN_OR_RETURN(BoundExpr bound, BindOperands(expression, ValueType::Map, place));
        RETURN_IF_ERROR(CheckValues(bound.Operands));
        // Keys run parallel to the operands, one key for each value.
        bound.Keys = expression.Keys;
        return bound;
      }
      case ExprKind::Pattern:
      case ExprKind::Exists:
        return BindPattern(expression, place);
    }
    return Fail("Unknown expression kind");
  }

  // Three cases in this order: a field of first_seen or last_seen, a field of some other value,
  // and a property of a node or relation, where a dotted chain forms one property name.
  Result<BoundExpr> BindProperty(const Expr& expression) {
    // A field of first or last seen, n.last_seen.year: the moment itself.
    const Expr& owner = expression.Operands[0];
    if (owner.Kind == ExprKind::Property && owner.Parentheses == 0 &&
        (owner.Name == "first_seen" || owner.Name == "last_seen") && owner.Operands[0].Kind == ExprKind::Variable &&
        owner.Operands[0].Parentheses == 0) {
      ASSIGN_OR_RETURN(BoundExpr seen, BindExpr(owner, {}));
      // Makes sure the owner was bound to a built-in column; a stored read or an absent name
      // leaves it to the general rules below.
      if (seen.Kind == ExprKind::Property && !seen.IsStoredRead()) {
        // The column is bound as a text, and TypeField would refuse a field of a text.
        seen.Type = ValueType::DateTime;
        BoundExpr bound = Shell(expression, ValueType::Any);
        bound.Column = expression.Name;
        RETURN_IF_ERROR(TypeField(seen, bound));
        bound.Operands.push_back(std::move(seen));
        return bound;
      }
    }
    std::vector<std::string> path;
    const Expr* base = &expression;
    while (base->Kind == ExprKind::Property && (base == &expression || base->Parentheses == 0)) {
      // The walk goes from the outermost name inwards, so each name is put in front: n.a.b is
      // visited as b, then a, and gives the name "a.b".
      path.insert(path.begin(), base->Name);
      base = &base->Operands[0];
    }
    // True for anything that is not a plain node, relation or other pattern variable: calls,
    // parenthesised expressions, and variables that stand for a value passed on or a list's
    // element.
    if (base->Kind != ExprKind::Variable || base->Parentheses > 0 ||
        (index_.count(base->Name) != 0 && bound_.Variables[index_.at(base->Name)].Kind == VariableKind::Value)) {
      // A field of a value, as datetime().year.
      const bool valueVariable = base->Kind == ExprKind::Variable && base->Parentheses == 0;
      const char* refused = valueVariable ? "Property lookup is only supported on a node or relation"
                                          : "Property lookup is only supported on a variable";
      // An error inside the owner is not passed on; it ends in the refusal about property lookup
      // like an owner without fields.
      auto boundValue = BindExpr(expression.Operands[0], {});
      const auto fields = [](ValueType type) {
        return type == ValueType::DateTime || type == ValueType::Date || type == ValueType::Json ||
               type == ValueType::Map || type == ValueType::Stored;
      };
      if (!boundValue || !fields(boundValue->Type)) return Refuse(refused);
      BoundExpr value = std::move(*boundValue);
      BoundExpr bound = Shell(expression, ValueType::Any);
      bound.Column = expression.Name;
      RETURN_IF_ERROR(TypeField(value, bound));
      bound.Operands.push_back(std::move(value));
      return bound;
    }
    ASSIGN_OR_RETURN(const Variable* variable, FindVariable(base->Name));
    if (variable->Kind != VariableKind::Node && variable->Kind != VariableKind::Relation)
      return Refuse("Property lookup is only supported on a node or relation");
    // Only built-in columns and checked names reach the SQL, whatever name the query uses.
    BoundExpr bound =
        PropertyOf(expression, variable->Kind == VariableKind::Node, variable->Slot, Join(path, "."));
    // Records which variable the property belongs to, which MarkConstrained and AnswersTyped look
    // at. The pointer is still good, since PropertyOf adds to Reads and not to Variables.
    bound.Variable = static_cast<int>(variable - bound_.Variables.data());
    return bound;
  }

  Result<BoundExpr> BindStringMatch(const Expr& expression, Place place) {
    // The atom of the pattern; a property lookup on it is refused when it is bound.
    const Expr* atom = &expression.Operands[1];
    while (atom->Kind == ExprKind::Property && atom->Parentheses == 0) atom = &atom->Operands[0];
    const Expr& pattern = *atom;
    // The pattern text must be known before the query runs, so a column or a computed text is
    // refused. Parentheses are refused too, even around a literal.
    if (pattern.Parentheses > 0 || (pattern.Kind != ExprKind::Literal && pattern.Kind != ExprKind::Parameter)) {
      return Refuse("Expression must be a literal to be used with string operator");
    }
    if (pattern.Kind == ExprKind::Literal && pattern.Value.LiteralType != cypher::Literal::Type::String) {
      return Refuse("Expression must be a string literal to be used with string operator");
    }
    if (pattern.Kind == ExprKind::Parameter) {
      // Tested before the operands are bound, because a list parameter would be expanded there and
      // give a less exact message.
      ASSIGN_OR_RETURN(const ParameterValue* value, FindParameter(pattern.Name));
      if (value->Type == ParameterValue::Kind::List) {
        return Refuse(Sprintf("Parameter %s is a list, which is only supported after IN", pattern.Name.c_str()));
      }
    }
    ASSIGN_OR_RETURN(BoundExpr bound, BindOperands(expression, ValueType::Boolean, place));
    // Catches a null or a number given as the parameter, whose type shows up once it is bound.
    if (bound.Operands[1].Type != ValueType::String) {
      return Refuse("Parameter must be a string to be used with string operator");
    }
    bound.String = expression.String;
    return bound;
  }

  Result<BoundExpr> BindIn(const Expr& expression, Place place) {
    const Expr& list = expression.Operands[1];
    if (list.Parentheses > 0 || (list.Kind != ExprKind::List && list.Kind != ExprKind::Parameter)) {
      // Any other list (a variable, a property, a function's result) is any(e IN list WHERE e = x),
      // which has IN's nulls too.
      Expr element = VariableExpression(kInElement);
      Expr equal;
      equal.Kind = ExprKind::Comparison;
      equal.Comparisons = {cypher::CompareOp::Equal};
      equal.Operands = {element, expression.Operands[0]};
      Expr any;
      any.Kind = ExprKind::ListPredicate;
      any.Quantifier = cypher::Quantifier::Any;
      any.Name = element.Name;
      // The list comes first and the condition second, the order BindListExpression expects.
      any.Operands = {list, std::move(equal)};
      return BindExpr(any, place);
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
      // Goes through all items before the first is bound, so a nested list is refused wherever it
      // stands.
      for (const auto& item : value->List) {
        if (item.Type == ParameterValue::Kind::List) {
          return Refuse(Sprintf("Parameter %s is a list, which is only supported after IN", list.Name.c_str()));
        }
      }
      items.Parameter = list.Name;
      for (size_t i = 0; i < value->List.size(); ++i) {
        BoundExpr item = Shell(list, ParameterType(value->List[i]));
        item.Parameter = list.Name;
        // An item is named by its parameter and its position in it, so the values themselves are
        // not copied into the bound query.
        item.Item = static_cast<int>(i);
        items.Operands.push_back(std::move(item));
      }
    } else {
      for (const Expr& item : list.Operands) {
        ASSIGN_OR_RETURN(BoundExpr each, BindExpr(item, place));
        items.Operands.push_back(std::move(each));
      }
    }
    // The operands are now the value and, second, the list; AnswersTyped relies on that and looks
    // at the first alone.
    bound.Operands.push_back(std::move(items));
    return bound;
  }

  // The arguments are bound before they are counted, so an error inside an argument is reported
  // ahead of a wrong number of them.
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
    // count(*) has no arguments, and the checks below would refuse it for that.
    if (bound.Star) return bound;
    const auto count = static_cast<int>(bound.Operands.size());
    // A MaxArity of 0 stands for a fixed number of arguments; otherwise Arity is the lower end of
    // a range.
    if (function->MaxArity == 0 && count != function->Arity) {
      if (function->Arity == 1) return Refuse(Sprintf("Function %s takes one argument", name.c_str()));
      return Refuse(Sprintf("Function %s takes %d arguments", name.c_str(), function->Arity));
    }
    if (function->MaxArity > 0 && (count < function->Arity || count > function->MaxArity)) {
      return Refuse(Sprintf("Function %s takes %d to %d arguments", name.c_str(), function->Arity, function->MaxArity));
    }
    if (function->Form == FunctionForm::Written) {
      // Comes after the count is checked, because TypeFunction takes its arguments by position
      // without testing.
      RETURN_IF_ERROR(TypeFunction(bound, expression.Operands));
      return bound;
    }
    if (function->Form == FunctionForm::TypeColumn || function->Form == FunctionForm::Labels) {
      // type(r) and labels(n) read the variable's type column, so the argument must be the variable.
      const bool relation = function->Form == FunctionForm::TypeColumn;
      const BoundExpr& argument = bound.Operands[0];
      if (!argument.IsBareVariable() || (argument.Type == ValueType::Relation) != relation) {
        return Refuse(Sprintf("Function %s takes a %s variable", name.c_str(), relation ? "relation" : "node"));
      }
    }
    // These need the variable itself, as there is no column or read that would stand for an
    // expression in its place.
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
      // The declared Any would lose the type: min(n.id) stays an integer this way.
      bound.Type = bound.Operands[0].Type;  // min and max keep their argument's type
    }
    return bound;
  }

  // Lists, CASE, list expressions and patterns

  Result<BoundExpr> BindListParameter(const Expr& expression, const ParameterValue& value) {
    BoundExpr bound = Shell(expression, ValueType::List);
    // The kind changes from Parameter to List, so later steps meet the same shape as for a written
    // list.
    bound.Kind = ExprKind::List;
    std::vector<ValueType> types;
    for (size_t i = 0; i < value.List.size(); ++i) {
      BoundExpr item = Shell(expression, ParameterType(value.List[i]));
      item.Parameter = expression.Name;
      item.Item = static_cast<int>(i);
      types.push_back(item.Type);
      bound.Operands.push_back(std::move(item));
    }
    // A list of integers gives Integer, integers with texts give Any, and an empty list gives
    // Null.
    bound.Element = CommonType(types);
    return bound;
  }

  Result<BoundExpr> BindList(const Expr& expression, Place place) {
    ASSIGN_OR_RETURN(BoundExpr bound, BindOperands(expression, ValueType::List, place));
    RETURN_IF_ERROR(CheckValues(bound.Operands));
    std::vector<ValueType> types;
    for (const auto& item : bound.Operands) types.push_back(item.Type);
    // Decides whether a list expression over this list can use a typed column, since
    // BindListExpression looks at Element.
    bound.Element = CommonType(types);
    return bound;
  }

  // CASE x WHEN v is CASE WHEN x = v.
  Result<BoundExpr> BindCase(const Expr& expression, Place place) {
    // The operands arrive as an optional subject, then a condition and a result for each WHEN,
    // then an optional ELSE.
    ASSIGN_OR_RETURN(BoundExpr bound, BindOperands(expression, ValueType::Any, place));
    bound.HasElse = expression.HasElse;
    if (expression.HasSubject) {
      BoundExpr subject = std::move(bound.Operands.front());
      bound.Operands.erase(bound.Operands.begin());
      // With the subject gone, two WHENs and an ELSE leave five operands, and (5 - 1) / 2 gives
      // two pairs.
      const size_t pairs = (bound.Operands.size() - (bound.HasElse ? 1 : 0)) / 2;
      for (size_t i = 0; i < pairs; ++i) {
        BoundExpr test;
        test.Kind = ExprKind::Comparison;
        test.Type = ValueType::Boolean;
        test.Comparisons = {cypher::CompareOp::Equal};
        // The subject is copied into each test, because every comparison owns its operands.
        test.Operands.push_back(subject);
        test.Operands.push_back(std::move(bound.Operands[2 * i]));
        bound.Operands[2 * i] = std::move(test);
      }
    }
    std::vector<ValueType> results;
    // Results stand at the odd positions. An ELSE stands last at an even one, so the loop misses
    // it and the next line adds it.
    for (size_t i = 1; i < bound.Operands.size(); i += 2) results.push_back(bound.Operands[i].Type);
    if (bound.HasElse) results.push_back(bound.Operands.back().Type);
    RETURN_IF_ERROR(CheckValues(bound.Operands));
    bound.Type = ResultType(results);
    return bound;
  }

  Result<BoundExpr> BindListExpression(const Expr& expression, Place place) {
    // The list is bound before the element's name exists, so in [x IN x | x] the x after IN is
    // still the outer one.
    ASSIGN_OR_RETURN(BoundExpr list, BindExpr(expression.Operands[0], place));
    if (list.Type != ValueType::List && list.Type != ValueType::Stored && list.Type != ValueType::Json &&
        list.Type != ValueType::Null) {
      // The invented name shows that the query wrote a plain IN, and the message speaks of that.
      if (expression.Name == kInElement) return Refuse("IN must be followed by a list");
      return Refuse(Sprintf("%s needs a list after IN", expression.Kind == ExprKind::Comprehension
                                                               ? "A list comprehension"
                                                               : "A list predicate"));
    }
    // A list with mixed or unknown elements, and a stored one, hands out its elements as JSON.
    const ValueType element = list.Type == ValueType::List && LocalColumnType(list.Element) ? list.Element : ValueType::Json;
    // The element's variable hides one of the same name while the expression is bound.
    const int local = static_cast<int>(bound_.Variables.size());
    Variable variable{expression.Name, VariableKind::Value, 0, kLocalScope, false};
    // The counter goes on over the whole query, so nested list expressions get different tables,
    // l0.v inside l1.v or the reverse.
    variable.Column = Sprintf("l%d.v", locals_++);
    variable.Type = element;
    bound_.Variables.push_back(std::move(variable));
    const auto hidden = index_.find(expression.Name);
    const bool hides = hidden != index_.end();
    const size_t before = hides ? hidden->second : 0;
    // Set after the old position is saved in before; the other order would lose the variable that
    // is being hidden.
    index_[expression.Name] = static_cast<size_t>(local);
    auto restore = [&] {
      if (hides) {
        index_[expression.Name] = before;
      } else {
        index_.erase(expression.Name);
      }
    };
    BoundExpr bound = Shell(expression, expression.Kind == ExprKind::Comprehension ? ValueType::List : ValueType::Boolean);
    bound.Quantifier = expression.Quantifier;
    // The position stays valid after restore, which takes away the name but leaves the variable in
    // the list.
    bound.Local = local;
    bound.Operands.push_back(std::move(list));
    for (size_t i = 1; i < expression.Operands.size(); ++i) {
      auto each = BindExpr(expression.Operands[i], place);
      if (!each) {
        // The name has to be given back on this way out as well, so no macro that returns at once
        // is used here.
        restore();
        return Fail(each.error());
      }
      bound.Operands.push_back(std::move(*each));
    }
    restore();
    if (bound.Kind == ExprKind::Comprehension) {
      // A comprehension's operands are the list, the condition and the value to collect, so three
      // of them must be there; the last one gives the element type.
      RETURN_IF_ERROR(CheckValues({bound.Operands[2]}));
      bound.Element = bound.Operands[2].Type;
    }
    return bound;
  }

  // A pattern predicate or EXISTS: an EXISTS subquery over the pattern, its own variables seen
  // only inside it.
  Result<BoundExpr> BindPattern(const Expr& expression, Place place) {
    // Pattern nodes and relations get slots from kPatternSlots up, apart from those of the part.
    // Names are hidden and restored as in BindListExpression, except that several may be involved.
    if (!place.inWhere) return Refuse("A pattern as an expression is only supported in WHERE");
    BoundPattern pattern;
    std::vector<std::pair<std::string, std::optional<size_t>>> hidden;
    auto restore = [&] {
      // Goes backwards, so that for a name recorded more than once the oldest state is the one
      // left in place.
      for (auto it = hidden.rbegin(); it != hidden.rend(); ++it) {
        if (it->second) {
          index_[it->first] = *it->second;
        } else {
          index_.erase(it->first);
        }
      }
    };
    auto declare = [&](const std::string& name, VariableKind kind, int slot) {
      const auto found = index_.find(name);
      // Notes what the name meant before, or that it meant nothing, so restore can tell a name to
      // put back from one to erase.
      hidden.emplace_back(name, found == index_.end() ? std::nullopt : std::optional<size_t>(found->second));
      index_[name] = bound_.Variables.size();
      bound_.Variables.push_back(Variable{name, kind, slot, 0, false});
    };
    auto node = [&](const cypher::NodePattern& written) -> Result<int> {
      if (!written.Variable.empty()) {
        if (auto found = index_.find(written.Variable); found != index_.end()) {
          const Variable& variable = bound_.Variables[found->second];
          if (variable.Kind != VariableKind::Node) {
            return Refuse(Sprintf("Variable '%s' is assigned to a different type", written.Variable.c_str()));
          }
          // A node that the pattern already holds keeps its one entry, so (a)-->(b)-->(a) has two
          // nodes and its last relation ends at the first of them.
          for (size_t i = 0; i < pattern.Nodes.size(); ++i) {
            if (pattern.Nodes[i].Slot == variable.Slot) return static_cast<int>(i);
          }
          // A slot below kPatternSlots belongs to the query, so the node is read from outside. One
          // from an enclosing pattern is found by name too, but is not marked as the query's.
          pattern.Nodes.push_back(PatternNode{variable.Slot, variable.Slot < kPatternSlots, written.Labels});
          RETURN_IF_ERROR(PatternEqualities(pattern, written.Properties, true, variable.Slot));
          return static_cast<int>(pattern.Nodes.size() - 1);
        }
      }
      // Nodes and relations draw from the same counter, and it is not reset between patterns, so
      // no two of them share a slot.
      const int slot = kPatternSlots + patternSlots_++;
      if (!written.Variable.empty()) declare(written.Variable, VariableKind::Node, slot);
      pattern.Nodes.push_back(PatternNode{slot, false, written.Labels});
      RETURN_IF_ERROR(PatternEqualities(pattern, written.Properties, true, slot));
      // The position in pattern.Nodes and not the slot; the relations below refer to their ends
      // this way.
      return static_cast<int>(pattern.Nodes.size() - 1);
    };
    // A function of its own, so that an error returns to the place where the names are restored
    // instead of leaving BindPattern.
    auto bindAll = [&]() -> Status {
      for (const cypher::PatternPath& path : expression.Patterns) {
        ASSIGN_OR_RETURN(int left, node(path.Start));
        for (const cypher::PatternStep& step : path.Steps) {
          const cypher::RelationshipPattern& relationship = step.Relationship;
          if (relationship.Length) return Refuse("A variable-length relation in a pattern predicate is not supported");
          ASSIGN_OR_RETURN(int right, node(step.Node));
          const int slot = kPatternSlots + patternSlots_++;
          if (!relationship.Variable.empty()) {
            // A relation of the pattern must have a new name; a node, by contrast, may refer to
            // one already bound.
            if (index_.count(relationship.Variable) != 0) {
              return Refuse(Sprintf("Variable '%s' is already defined", relationship.Variable.c_str()));
            }
            declare(relationship.Variable, VariableKind::Relation, slot);
          }
          pattern.Relations.push_back(BoundRelation{relationship.Types, left, right, Direction(relationship), 0});
          // Runs parallel to pattern.Relations and holds the slots that property reads are
          // recorded under, since the position there is not the slot.
          pattern.RelationSlots.push_back(slot);
          RETURN_IF_ERROR(PatternEqualities(pattern, relationship.Properties, false, slot));
          left = right;
        }
      }
      if (!expression.Operands.empty()) {
        // Bound while the pattern's names are still visible, so the condition can use them next to
        // the outer ones.
        ASSIGN_OR_RETURN(BoundExpr where, BindExpr(expression.Operands[0], place));
        pattern.Where = std::move(where);
      }
      return {};
    };
    const Status status = bindAll();
    restore();
    RETURN_IF_ERROR(status);
    BoundExpr bound = Shell(expression, ValueType::Boolean);
    // The query's nodes it reads, and its condition, as operands too: whatever walks the tree
    // for the variables a condition names sees them (the SQL is written from the pattern).
    for (const PatternNode& read : pattern.Nodes) {
      if (!read.Outer) continue;
      for (size_t v = 0; v < bound_.Variables.size(); ++v) {
        const Variable& variable = bound_.Variables[v];
        // Looks for a variable that stands for the node's slot. Slots of other kinds may carry the
        // same number, so the kind is compared as well.
        if (variable.Kind == VariableKind::Node && variable.Slot == read.Slot && variable.Scope != kLocalScope) {
          BoundExpr reference;
          reference.Kind = ExprKind::Variable;
          reference.Type = ValueType::Node;
          reference.Variable = static_cast<int>(v);
          bound.Operands.push_back(std::move(reference));
          // One reference per node is enough for the walks.
          break;
        }
      }
    }
    // A copy, as the pattern keeps its own for the SQL.
    if (pattern.Where) bound.Operands.push_back(*pattern.Where);
    // Taken after the condition is bound: a pattern nested in it has been added by then, and the
    // size gives the right position.
    bound.Pattern = static_cast<int>(bound_.Patterns.size());
    bound_.Patterns.push_back(std::move(pattern));
    return bound;
  }

  // Differs from AddEqualities in that any expression may be the value, and the equality stays
  // with the pattern instead of the part.
  Status PatternEqualities(BoundPattern& pattern, const std::vector<cypher::PropertyCondition>& map, bool node,
                           int slot) {
    for (const auto& condition : map) {
      Expr written;
      written.Kind = ExprKind::Property;
      written.Name = condition.Key;
      BoundExpr property = PropertyOf(written, node, slot, condition.Key);
      ASSIGN_OR_RETURN(BoundExpr value, BindExpr(condition.Value, {}));
      pattern.Equalities.push_back(PropertyEquality{node, slot, std::move(property), std::move(value), 0});
    }
    return {};
  }

  // The projection

  Status BindProjection(const cypher::Projection& projection, bool with) {
    bound_.Distinct = projection.Distinct;
    // RETURN * stands for every named variable, in order of first appearance.
    std::vector<cypher::ProjectionItem> items;
    if (projection.All) {
      // WITH * passes on what there is, even nothing.
      if (appearance_.empty() && !with) return Refuse("RETURN * needs at least one named variable");
      // The invented items have no alias, so the name is given as their text as well.
      for (const auto& name : appearance_) items.push_back({VariableExpression(name), name, ""});
    }
    // Written items follow those of the star, as in WITH *, count(n) AS c.
    items.insert(items.end(), projection.Items.begin(), projection.Items.end());
    std::vector<std::string> names;
    for (const auto& item : items) {
      const bool bare = item.Expression.Kind == ExprKind::Variable && item.Expression.Parentheses == 0;
      // The next part needs a name for each value, and the text of an expression is no name a
      // query could use.
      if (with && item.Alias.empty() && !bare) return Refuse("Expression in WITH must be aliased (use AS)");
      const std::string name = item.Alias.empty() ? (bare ? item.Expression.Name : item.Text) : item.Alias;
      // A repeated name would hide the first item in the next part. For RETURN, names may repeat.
      if (with && std::find(names.begin(), names.end(), name) != names.end()) {
        return Refuse(Sprintf("Multiple items of WITH are named '%s'", name.c_str()));
      }
      names.push_back(name);
    }
    for (const auto& item : items) {
      ASSIGN_OR_RETURN(BoundExpr expression, BindExpr(item.Expression, {}));
      BoundItem boundItem;
      boundItem.Aggregate = HoldsAggregate(expression);
      // The order of these branches matters: bare variables are sorted out first, then calls with
      // an answer of their own form, and what matches none keeps the type BoundItem starts with.
      if (expression.IsBareVariable() && expression.Type == ValueType::Path) {
        boundItem.Type = model::ExpressionType::PathExprType;
      } else if (expression.IsBareVariable() && expression.Type != ValueType::Node &&
                 expression.Type != ValueType::Relation) {
        // A value passed on or the relations of a walk: a list, a stored property in its own
        // type, or one column.
        boundItem.Type = expression.Type == ValueType::List     ? model::ExpressionType::ListExprType
                         : expression.Type == ValueType::Stored ? model::ExpressionType::ValueExprType
                                                                : model::ExpressionType::PropertyExprType;
      } else if (expression.IsBareVariable()) {
        boundItem.Type = expression.Type == ValueType::Relation ? model::ExpressionType::EdgeExprType
                                                                : model::ExpressionType::NodeExprType;
      } else if (expression.Kind == ExprKind::Call && expression.Type == ValueType::Node) {
        boundItem.Type = model::ExpressionType::NodeExprType;  // startNode(r), endNode(r)
      } else if (expression.Kind == ExprKind::Call && expression.Parentheses == 0 &&
                 (expression.Function->Form == FunctionForm::Collect ||
                  expression.Function->Form == FunctionForm::Labels ||
                  expression.Function->Form == FunctionForm::Keys ||
                  expression.Function->Form == FunctionForm::PathNodes ||
                  expression.Function->Form == FunctionForm::PathRelations)) {
        boundItem.Type = model::ExpressionType::ListExprType;
      } else if (expression.Type == ValueType::Stored || AnswersTyped(expression)) {
        boundItem.Type = model::ExpressionType::ValueExprType;  // in its own JSON type
      }
      // One aggregate among the items is enough to make the whole part aggregated, and the flag is
      // not taken back by a later item.
      bound_.Aggregated = bound_.Aggregated || boundItem.Aggregate;
      boundItem.Expression = std::move(expression);
      // The written form is kept next to the bound one; BindSort compares written expressions.
      boundItem.Written = item.Expression;
      // Named by its alias when written with AS, by its text otherwise; in WITH a variable
      // keeps its name.
      const bool bare = item.Expression.Kind == ExprKind::Variable && item.Expression.Parentheses == 0;
      boundItem.Name = item.Alias.empty() ? (with && bare ? item.Expression.Name : item.Text) : item.Alias;
      bound_.Items.push_back(std::move(boundItem));
    }
    for (const auto& sort : projection.Order) RETURN_IF_ERROR(BindSort(sort, items));
    if (projection.Limit) {
      ASSIGN_OR_RETURN(bound_.Limit, BindCount(*projection.Limit, "LIMIT"));
    }
    if (projection.Skip) {
      // A literal LIMIT 0 is treated as no limit. With a parameter Value is 0 too, so the name is
      // what tells that there is one.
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
          // For RETURN n.size AS s ORDER BY s the item n.size takes the place of s, and all tests
          // below are made on that.
          expression = item.Expression;
          break;
        }
      }
    }
    // Compares the written expressions, so sorting by n.size also counts as returned when the item
    // was written out and not named.
    const bool returned = std::any_of(items.begin(), items.end(), [&](const cypher::ProjectionItem& item) {
      return item.Expression == expression;
    });
    if (!returned) {
      if (bound_.Aggregated || bound_.Distinct) {
        return Refuse("ORDER BY after an aggregation or DISTINCT must sort by a returned item");
      }
      // Bound just to look for an aggregate and to report errors; the binding that is kept follows
      // below. Property reads are shared, so binding twice adds none.
      ASSIGN_OR_RETURN(BoundExpr check, BindExpr(expression, {}));
      if (HoldsAggregate(check)) return Refuse("ORDER BY an aggregate that is not returned is not supported");
    }
    BoundSort bound;
    bound.Descending = sort.Descending;
    // Cypher sorts nulls last going up and first going down; a stored column of a node or
    // relation that is always there needs no such term, nor does a count.
    const bool sole = IsSoleOperand(expression);
    // Null for an expression like n.a + 1 as well as for one without a variable, and the end of
    // the method then decides.
    const Expr* variable = sole ? OperandVariable(expression) : nullptr;
    if (variable != nullptr) {
      ASSIGN_OR_RETURN(const Variable* found, FindVariable(variable->Name));
      bound.Nullable = found->Optional || found->Kind == VariableKind::Value;
      // The pointer is the expression itself when the sort item is a bare variable and not a
      // property of it. Sorting by a node or relation is by its id, and the checks for single
      // columns do not apply.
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
    // A literal can be what PropertyOf made of a property that cannot exist, so it is treated as a
    // possible null.
    if (sorted.IsStoredRead() || sorted.Kind == ExprKind::Literal || sorted.Column == "first_seen" ||
        sorted.Column == "last_seen") {
      bound.Nullable = true;
    }
    if (variable == nullptr) {
      const bool count = sole && expression.Parentheses == 0 && expression.Kind == ExprKind::Call &&
                         UpperCaseFunctionName(expression.Name) == "COUNT";
      // Replaces what was set before: without a variable to judge by, each expression may be null
      // except a plain count.
      bound.Nullable = !count;
    }
    bound_.Order.push_back(std::move(bound));
    return {};
  }

  // A literal is stored as its value, a parameter by its name with the value left at 0; an empty
  // name therefore means that the value counts.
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

  // Held by reference, so the caller's parameters must outlive the binder.
  const Parameters& parameters_;
  const int64_t maxHops_;
  // The part in progress. NextPart replaces it as a whole, so positions taken from it mean nothing
  // afterwards.
  BoundQuery bound_;
  std::vector<BoundQuery> parts_;
  int group_ = 0;          // OPTIONAL MATCH clauses so far in the part
  bool matched_ = false;   // a reading clause so far in the part
  std::string unwound_;    // the variable of the part's UNWIND
  // Visible names and their positions in bound_.Variables. Several entries there may have the same
  // name; this says which one counts now.
  std::unordered_map<std::string, size_t> index_;
  std::vector<std::string> appearance_;
  // Not reset by NextPart, so the names are distinct over all parts of a query.
  int locals_ = 0;        // the JSON tables of list expressions, l0, l1, ...
  int patternSlots_ = 0;  // the nodes and relations of conditions' patterns
};

}  // namespace

// The one place that names a carried column, counted from 0 as v0, v1 and so on.
std::string CarriedColumn(size_t item) { return Sprintf("v%zu", item); }

Result<BoundStatement> BindStatement(const cypher::Query& query, const Parameters& parameters,
                                     int64_t maxHops) {
  BoundStatement statement;
  // Shared by all queries below, while each of them gets a Binder of its own: part numbers run on,
  // but names do not cross a UNION.
  int number = 0;
  {
    Binder binder(parameters, maxHops);
    ASSIGN_OR_RETURN(auto parts, binder.BindQuery(query.Parts, number));
    statement.Queries.push_back(std::move(parts));
  }
  for (const cypher::UnionQuery& joined : query.Unions) {
    // All joins are compared with the first, so a single one that differs is enough for the
    // refusal.
    if (joined.All != query.Unions.front().All) return Refuse("UNION and UNION ALL cannot be mixed in one query");
    Binder binder(parameters, maxHops);
    ASSIGN_OR_RETURN(auto parts, binder.BindQuery(joined.Parts, number));
    statement.Queries.push_back(std::move(parts));
  }
  statement.All = !query.Unions.empty() && query.Unions.front().All;
  // The queries of a UNION answer the same columns.
  const std::vector<BoundItem>& first = statement.Queries.front().back().Items;
  for (size_t q = 1; q < statement.Queries.size(); ++q) {
    const std::vector<BoundItem>& items = statement.Queries[q].back().Items;
    std::vector<std::string> left, right;
    for (const auto& item : first) left.push_back(item.Name);
    for (const auto& item : items) right.push_back(item.Name);
    // Order counts as well: a, b against b, a is refused.
    if (left != right) {
      return Refuse(Sprintf("All sub queries in a UNION must have the same column names: %s against %s",
                            Join(left, ", ").c_str(), Join(right, ", ").c_str()));
    }
    // Equal names mean equal numbers of items, so first can be indexed along with items.
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].Type != first[i].Type) {
        return Refuse(Sprintf("The column %s of a UNION is of a different kind in its queries",
                              items[i].Name.c_str()));
      }
    }
  }
  return statement;
}

// For callers that can take just a single part. It binds the whole statement first, so errors in
// the query come out before the refusal for several parts.
Result<BoundQuery> Bind(const cypher::Query& query, const Parameters& parameters, int64_t maxHops) {
  ASSIGN_OR_RETURN(BoundStatement statement, BindStatement(query, parameters, maxHops));
  // A WITH, an UNWIND or a MATCH after an OPTIONAL MATCH makes a second part, and a UNION a second
  // query; either one ends here.
  if (statement.Queries.size() != 1 || statement.Queries.front().size() != 1) {
    return Fail("A query of several parts cannot be bound as one");
  }
  return std::move(statement.Queries.front().front());
}

}  // namespace lorvex::engine
