/*
 * Turns the text of a Cypher query into a Query tree. TransformCypher parses the text, stops at
 * syntax errors and gives the parse tree to a Transformer, which walks down the grammar rules and
 * builds nodes from what the deeper methods return. Failures take two ways: methods returning a
 * Result stop the walk, while expression methods return a plain Expr, add a message to errors and
 * go on. A finished walk therefore proves nothing until Transform has found errors empty.
 * WarmUpCypherParser sends sample queries through the same path once.
 */
#include "cypher/transformer.h"

#include <locale.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "common/strings.h"
#include "cypher/parse.h"

namespace lorvex::cypher {
namespace {

using parser::CypherParser;

// The grammar's literal tokens have no symbolic names of their own.
constexpr size_t kStarToken = CypherParser::T__4;      // '*'
// ANTLR numbers unnamed literals by their order in the grammar, so a new literal there can shift
// these constants without any compile error.
constexpr size_t kRangeToken = CypherParser::T__11;    // '..'
constexpr size_t kPlusToken = CypherParser::T__12;     // '+'
constexpr size_t kMinusToken = CypherParser::T__13;    // '-'
constexpr size_t kSlashToken = CypherParser::T__14;    // '/'
constexpr size_t kPercentToken = CypherParser::T__15;  // '%'

// Refusals share their kind with syntax errors, so callers see both as a fault in the request.
Error Unsupported(std::string message) { return Error(ErrorKind::InvalidRequest, std::move(message)); }

// The type of a direct child that is a token, or 0 for a rule context.
size_t TokenType(antlr4::tree::ParseTree* child) {
  auto* terminal = dynamic_cast<antlr4::tree::TerminalNode*>(child);
  // Zero can stand for no token because ANTLR keeps type 0 as invalid and numbers real tokens from
  // 1.
  return terminal == nullptr ? 0 : terminal->getSymbol()->getType();
}

// Looks at direct children only, so a NOT or a minus inside a nested operand is not counted.
size_t CountTokens(antlr4::ParserRuleContext* context, size_t type) { return context->getTokens(type).size(); }

// Gives no value for empty text, for a digit outside the base and for a number beyond 64 bits. The
// base is not read from a prefix, so the caller has to strip 0x.
std::optional<int64_t> ParseInteger(std::string_view digits, int base) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // Both tests are needed: 12x reads as 12 without an error, and only the end pointer shows that
  // something is left.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Only a value too large is an error: one too small to represent becomes zero or a subnormal
// number. The C locale keeps the decimal point a point whatever the process locale says.
std::optional<double> ParseDouble(const std::string& text) {
  // Made on first use and kept as long as the process runs.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  char* end = nullptr;
  // strtod_l sets errno on a range error but does not clear it, so an ERANGE left by an earlier
  // call would be taken for this one's.
  errno = 0;
  double value = strtod_l(text.c_str(), &end, c_locale);
  if (end != text.c_str() + text.size()) return std::nullopt;
  // ERANGE is also raised for tiny numbers, hence the second test: 1e999 is refused, 1e-999
  // becomes 0.
  if (errno == ERANGE && std::isinf(value)) return std::nullopt;
  return value;
}

// Sets the kind and operands only; the caller fills the other fields that the kind uses, such as
// Name or Comparisons.
Expr MakeNode(ExprKind kind, std::vector<Expr> operands) {
  Expr expression;
  expression.Kind = kind;
  expression.Operands = std::move(operands);
  return expression;
}

Expr BinaryNode(BinaryOp op, Expr left, Expr right) {
  Expr expression = MakeNode(ExprKind::Binary, {});
  // Operands are pushed one by one because a braced list would copy both subtrees instead of
  // moving them.
  expression.Operands.reserve(2);
  expression.Operands.push_back(std::move(left));
  expression.Operands.push_back(std::move(right));
  expression.Binary = op;
  return expression;
}

// Builds the tree of one parse tree. A construct the tree cannot carry either stops the walk
// (a returned error) or is noted and the walk goes on, so that every such error is reported.
class Transformer {
 public:
  // Messages in the order the walk met them. A Query returned by Cypher is usable only while this
  // is empty.
  std::vector<std::string> errors;

  Result<Query> Cypher(CypherParser::OC_CypherContext* context) {
    Query query;
    auto* statement = context->oC_Statement();
    // A tree without a statement gives a Query with no parts, not an error.
    if (statement == nullptr) return query;
    if (statement->oC_Query() == nullptr) return Fail(Unsupported("Unable to parse statement"));
    auto* regular = statement->oC_Query()->oC_RegularQuery();
    if (regular == nullptr) return Fail(Unsupported("A standalone CALL is not supported"));
    if (regular->oC_SingleQuery() == nullptr) return Fail(Unsupported("Unabel to parse regular query"));
    // The first branch goes straight into query.Parts; each UNION adds an entry with parts of its
    // own.
    ASSIGN_OR_RETURN(query.Parts, SingleQuery(regular->oC_SingleQuery()));
    for (auto* branch : regular->oC_Union()) {
      UnionQuery joined;
      // Kept for each branch, so a query that mixes UNION and UNION ALL remembers which was
      // written where.
      joined.All = branch->ALL() != nullptr;
      if (branch->oC_SingleQuery() == nullptr) return Fail(Unsupported("Unable to parse union"));
      ASSIGN_OR_RETURN(joined.Parts, SingleQuery(branch->oC_SingleQuery()));
      query.Unions.push_back(std::move(joined));
    }
    return query;
  }

 private:
  // Splits a query at its WITH clauses: MATCH (a) WITH a MATCH (b) RETURN b gives two parts, the
  // first projecting by WITH and the second by RETURN. A query without WITH gives one part.
  Result<std::vector<QueryPart>> SingleQuery(CypherParser::OC_SingleQueryContext* single) {
    std::vector<QueryPart> parts;
    if (auto* multi = single->oC_MultiPartQuery()) {
      // Reading clauses, each WITH closing a part, then the last part.
      QueryPart part;
      // The children are walked in source order, because the lists by type would not show which
      // reading clause stands before which WITH.
      for (auto* child : multi->children) {
        if (auto* reading = dynamic_cast<CypherParser::OC_ReadingClauseContext*>(child)) {
          RETURN_IF_ERROR(AddReading(reading, part));
        } else if (auto* updating = dynamic_cast<CypherParser::OC_UpdatingClauseContext*>(child)) {
          return Fail(Unsupported(UpdatingRefusal(updating)));
        } else if (auto* with = dynamic_cast<CypherParser::OC_WithContext*>(child)) {
          if (with->oC_ProjectionBody() == nullptr) return Fail(Unsupported("Unable to parse WITH"));
          ASSIGN_OR_RETURN(part.Projection, ProjectionBody(with->oC_ProjectionBody()));
          // This has to follow the assignment of Projection, which would otherwise overwrite the
          // condition.
          if (auto* where = with->oC_Where()) part.Projection.Where = Expression(where->oC_Expression());
          parts.push_back(std::move(part));
          // The moved-from part has unspecified contents, so the next one starts from a fresh
          // value.
          part = QueryPart{};
        } else if (auto* last = dynamic_cast<CypherParser::OC_SinglePartQueryContext*>(child)) {
          // SinglePart collects the reading clauses after the last WITH itself, so they do not
          // pass through part.
          ASSIGN_OR_RETURN(QueryPart end, SinglePart(last));
          parts.push_back(std::move(end));
        }
      }
      return parts;
    }
    if (single->oC_SinglePartQuery() == nullptr) return Fail(Unsupported("Unable to parse single query"));
    ASSIGN_OR_RETURN(QueryPart part, SinglePart(single->oC_SinglePartQuery()));
    parts.push_back(std::move(part));
    return parts;
  }

  // Names the refused clause for the message. REMOVE is what remains when the four tests fail.
  static std::string UpdatingRefusal(CypherParser::OC_UpdatingClauseContext* clause) {
    if (clause->oC_Create() != nullptr) return "CREATE is not supported";
    if (clause->oC_Merge() != nullptr) return "MERGE is not supported";
    if (clause->oC_Delete() != nullptr) return "DELETE is not supported";
    if (clause->oC_Set() != nullptr) return "SET is not supported";
    return "REMOVE is not supported";
  }

  // Appends one clause to the part. Only a refused CALL, an unknown clause or a bad pattern is
  // returned as an error; trouble inside an expression goes to errors instead.
  Status AddReading(CypherParser::OC_ReadingClauseContext* clause, QueryPart& part) {
    if (auto* unwind = clause->oC_Unwind()) {
      ReadingClause reading;
      UnwindClause each;
      each.List = Expression(unwind->oC_Expression());
      if (unwind->oC_Variable() != nullptr) each.Variable = unwind->oC_Variable()->getText();
      // A set Unwind marks the clause as UNWIND; its Patterns stay empty.
      reading.Unwind = std::move(each);
      part.Reading.push_back(std::move(reading));
      return {};
    }
    if (clause->oC_InQueryCall() != nullptr) return Fail(Unsupported("CALL inside a query is not supported"));
    if (clause->oC_Match() == nullptr) return Fail(Unsupported("Unable to parse reading clause"));
    ASSIGN_OR_RETURN(ReadingClause match, Match(clause->oC_Match()));
    part.Reading.push_back(std::move(match));
    return {};
  }

 private:
  // Records a problem without stopping. The calling method must still return some value, so that
  // the walk can go on and find further problems.
  void Note(std::string message) { errors.push_back(std::move(message)); }

  Result<QueryPart> SinglePart(CypherParser::OC_SinglePartQueryContext* context) {
    QueryPart part;
    // Writing clauses are refused rather than dropped: the answer would pretend they ran.
    if (!context->oC_UpdatingClause().empty()) {
      // One refusal is enough to stop, so only the first writing clause is named.
      return Fail(Unsupported(UpdatingRefusal(context->oC_UpdatingClause().front())));
    }
    for (auto* clause : context->oC_ReadingClause()) RETURN_IF_ERROR(AddReading(clause, part));
    if (context->oC_Return() == nullptr) return Fail(Unsupported("A query without RETURN is not supported"));
    if (auto* body = context->oC_Return()->oC_ProjectionBody()) {
      ASSIGN_OR_RETURN(part.Projection, ProjectionBody(body));
    }
    return part;
  }

  Result<ReadingClause> Match(CypherParser::OC_MatchContext* context) {
    ReadingClause clause;
    clause.Optional = context->OPTIONAL() != nullptr;
    ASSIGN_OR_RETURN(clause.Patterns, Patterns(context->oC_Pattern()));
    if (auto* where = context->oC_Where()) clause.Where = Expression(where->oC_Expression());
    return clause;
  }

  // Gives one path for each pattern between commas. It stops at the first one it cannot carry, so
  // later patterns are not looked at.
  Result<std::vector<PatternPath>> Patterns(CypherParser::OC_PatternContext* context) {
    std::vector<PatternPath> paths;
    for (auto* part : context->oC_PatternPart()) {
      auto* anonymous = part->oC_AnonymousPatternPart();
      PatternPath path;
      auto* element = anonymous->oC_PatternElement();
      if (auto* shortest = anonymous->oC_ShortestPathPattern()) {
        // The parser delivers the function as a plain name, so it is checked here. Comparing in
        // capitals accepts any mix of upper and lower case.
        const std::string name = ToUpperAscii(shortest->oC_SymbolicName()->getText());
        if (name != "SHORTESTPATH" && name != "ALLSHORTESTPATHS") {
          return Fail(Unsupported(Sprintf("Function %s is not supported in a pattern", name.c_str())));
        }
        path.Shortest = name == "SHORTESTPATH" ? ShortestPaths::One : ShortestPaths::All;
        // For a shortest path the nodes lie inside the function call, so element must be replaced
        // before the node test below.
        element = shortest->oC_PatternElement();
      }
      if (element->oC_NodePattern() == nullptr) {
        return Fail(Unsupported("A path pattern in parentheses is not supported"));
      }
      if (part->oC_Variable() != nullptr) path.PathVariable = part->oC_Variable()->getText();
      path.Start = Node(element->oC_NodePattern());
      // Each step adds one relationship and one node, so a path of n steps has n + 1 nodes, the
      // first being Start.
      for (auto* chain : element->oC_PatternElementChain()) path.Steps.push_back(Step(chain));
      paths.push_back(std::move(path));
    }
    return paths;
  }

  PatternStep Step(CypherParser::OC_PatternElementChainContext* chain) {
    PatternStep step;
    step.Relationship = Relationship(chain->oC_RelationshipPattern());
    step.Node = Node(chain->oC_NodePattern());
    return step;
  }

  // CASE: the subject first when written, then each WHEN and THEN, then the ELSE when written.
  Expr Case(CypherParser::OC_CaseExpressionContext* context) {
    // CASE a WHEN 1 THEN 2 ELSE 3 END gives the operands a, 1, 2, 3 with both flags set; CASE WHEN
    // b THEN 2 END gives b, 2 with neither.
    Expr expression = MakeNode(ExprKind::Case, {});
    const auto alternatives = context->oC_CaseAlternatives();
    const auto outer = context->oC_Expression();
    // The expressions directly under CASE are the subject (before the first WHEN) and the ELSE.
    for (auto* each : outer) {
      // Subject and ELSE have the same node type, so only their token position against the
      // alternatives tells them apart.
      if (!alternatives.empty() && each->getStart()->getTokenIndex() < alternatives.front()->getStart()->getTokenIndex()) {
        expression.HasSubject = true;
        expression.Operands.push_back(Expression(each));
      }
    }
    for (auto* alternative : alternatives) {
      // Expression 0 of an alternative is its WHEN, expression 1 its THEN.
      expression.Operands.push_back(Expression(alternative->oC_Expression(0)));
      expression.Operands.push_back(Expression(alternative->oC_Expression(1)));
    }
    // A second pass over the same expressions, made after the alternatives so that the ELSE ends
    // up as the last operand.
    for (auto* each : outer) {
      if (alternatives.empty() || each->getStart()->getTokenIndex() > alternatives.back()->getStart()->getTokenIndex()) {
        expression.HasElse = true;
        expression.Operands.push_back(Expression(each));
      }
    }
    return expression;
  }

  // x IN list WHERE condition: the list, then the condition (true when not written).
  Expr Filter(CypherParser::OC_FilterExpressionContext* context, ExprKind kind) {
    // Shared by list predicates and comprehensions, which differ in kind. Name takes the loop
    // variable; for a comprehension, Atom then adds the result as third operand.
    Expr expression = MakeNode(kind, {});
    auto* in = context->oC_IdInColl();
    expression.Name = in->oC_Variable()->getText();
    expression.Operands.push_back(Expression(in->oC_Expression()));
    if (auto* where = context->oC_Where()) {
      expression.Operands.push_back(Expression(where->oC_Expression()));
    } else {
      // Filling in true keeps the condition at index 1, so code reading the tree needs no case for
      // a missing WHERE.
      Expr always;
      always.Value.LiteralType = Literal::Type::Boolean;
      always.Value.Boolean = true;
      expression.Operands.push_back(std::move(always));
    }
    return expression;
  }

  static std::string UpperCased(std::string text) {
    for (char& c : text) {
      // Only ASCII letters are shifted, by the distance of 32 between the two cases. The bytes of
      // other UTF-8 characters pass unchanged and the locale plays no part.
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return text;
  }

  // Fills in what is written and leaves the rest empty, so () gives a node without variable,
  // labels and properties.
  NodePattern Node(CypherParser::OC_NodePatternContext* context) {
    NodePattern node;
    if (context->oC_Properties() != nullptr) node.Properties = Properties(context->oC_Properties());
    if (auto* labels = context->oC_NodeLabels()) {
      for (auto* label : labels->oC_NodeLabel()) node.Labels.push_back(label->oC_LabelName()->getText());
    }
    if (context->oC_Variable() != nullptr) node.Variable = context->oC_Variable()->getText();
    return node;
  }

  RelationshipPattern Relationship(CypherParser::OC_RelationshipPatternContext* context) {
    RelationshipPattern relationship;
    if (auto* detail = context->oC_RelationshipDetail()) {
      // Set even when the brackets are empty, so that -[]- and -- remain different.
      relationship.HasDetail = true;
      if (detail->oC_RangeLiteral() != nullptr) relationship.Length = LengthRange(detail->oC_RangeLiteral());
      if (detail->oC_Properties() != nullptr) relationship.Properties = Properties(detail->oC_Properties());
      if (detail->oC_Variable() != nullptr) relationship.Variable = detail->oC_Variable()->getText();
      if (auto* types = detail->oC_RelationshipTypes()) {
        for (auto* name : types->oC_RelTypeName()) relationship.Types.push_back(name->getText());
      }
    }
    // The arrowheads belong to the pattern and not to its brackets, so they are read for --> as
    // well, which has no detail.
    relationship.LeftArrow = context->oC_LeftArrowHead() != nullptr;
    relationship.RightArrow = context->oC_RightArrowHead() != nullptr;
    return relationship;
  }

  // The map of a node or relationship pattern; a map parameter is an error.
  std::vector<PropertyCondition> Properties(CypherParser::OC_PropertiesContext* context) {
    std::vector<PropertyCondition> conditions;
    auto* map = context->oC_MapLiteral();
    if (map == nullptr) {
      Note("A parameter as a property map is not supported");
      return conditions;
    }
    // Keys and values arrive as two parallel lists, and entry i of one belongs to entry i of the
    // other.
    const auto keys = map->oC_PropertyKeyName();
    const auto values = map->oC_Expression();
    for (size_t i = 0; i < keys.size() && i < values.size(); ++i) {
      conditions.push_back({keys[i]->getText(), Expression(values[i])});
    }
    return conditions;
  }

  // The place of a number relative to the dots decides which bound it is: *2..4 gives 2 and 4,
  // *..4 only a maximum, *2.. only a minimum, *2 gives 2 for both, and a bare * leaves both
  // absent.
  Range LengthRange(CypherParser::OC_RangeLiteralContext* context) {
    Range range;
    for (auto* child : context->children) {
      if (child->getText() == "..") {
        range.HasDots = true;
      } else if (auto* integer = dynamic_cast<CypherParser::OC_IntegerLiteralContext*>(child)) {
        std::optional<int64_t> value = Integer(integer);
        if (!value) continue;  // out of range: the error is noted
        (range.HasDots ? range.Max : range.Min) = *value;
      }
    }
    if (!range.HasDots) range.Max = range.Min;  // *n is exactly n
    return range;
  }

  // Serves WITH and RETURN alike; the condition after WITH is added by SingleQuery.
  Result<Projection> ProjectionBody(CypherParser::OC_ProjectionBodyContext* context) {
    Projection projection;
    // Only direct children are searched, so the DISTINCT in RETURN count(DISTINCT x) does not set
    // this flag.
    projection.Distinct = context->getToken(CypherParser::DISTINCT, 0) != nullptr;
    auto* items = context->oC_ProjectionItems();
    if (items == nullptr) return Fail(Unsupported("Unable to parse projection items"));
    for (auto* item : items->oC_ProjectionItem()) {
      ProjectionItem projected;
      projected.Expression = Expression(item->oC_Expression());
      projected.Text = item->getText();
      // Alias stays empty without AS, while Text holds the item's source text in either case.
      if (item->oC_Variable() != nullptr) projected.Alias = item->oC_Variable()->getText();
      projection.Items.push_back(std::move(projected));
    }
    // Testing only the first child keeps a multiplication inside an item from counting as the
    // star. RETURN *, a sets All and still has one item.
    projection.All = !items->children.empty() && items->children.front()->getText() == "*";
    if (auto* order = context->oC_Order()) {
      for (auto* sort : order->oC_SortItem()) {
        // DESC and DESCENDING are separate tokens, so both are asked for; with neither, the sort
        // is ascending.
        projection.Order.push_back(
            {Expression(sort->oC_Expression()), sort->DESC() != nullptr || sort->DESCENDING() != nullptr});
      }
    }
    if (context->oC_Skip() != nullptr) projection.Skip = Expression(context->oC_Skip()->oC_Expression());
    if (context->oC_Limit() != nullptr) projection.Limit = Expression(context->oC_Limit()->oC_Expression());
    return projection;
  }

  // Expressions: a level with one operand is that operand.

  Expr Expression(CypherParser::OC_ExpressionContext* context) { return Or(context->oC_OrExpression()); }

  // Builds one flat node for a whole level: a OR b OR c is a single Or with three operands. A lone
  // operand is handed through, so a plain variable is not wrapped in an Or, a Xor and an And.
  template <class Context, class Operand>
  Expr Level(ExprKind kind, const std::vector<Context*>& operands, Operand operand) {
    if (operands.size() == 1) return operand(operands.front());
    Expr expression = MakeNode(kind, {});
    expression.Operands.reserve(operands.size());
    for (auto* each : operands) expression.Operands.push_back(operand(each));
    return expression;
  }

  // From here each method calls the next tighter level, down to Atom. That order of calls is what
  // gives operators their precedence, so no table is needed.
  Expr Or(CypherParser::OC_OrExpressionContext* context) {
    return Level(ExprKind::Or, context->oC_XorExpression(), [this](auto* each) { return Xor(each); });
  }
  Expr Xor(CypherParser::OC_XorExpressionContext* context) {
    return Level(ExprKind::Xor, context->oC_AndExpression(), [this](auto* each) { return And(each); });
  }
  Expr And(CypherParser::OC_AndExpressionContext* context) {
    return Level(ExprKind::And, context->oC_NotExpression(), [this](auto* each) { return Not(each); });
  }

  Expr Not(CypherParser::OC_NotExpressionContext* context) {
    Expr comparison = Comparison(context->oC_ComparisonExpression());
    // Pairs of NOT cancel out: NOT NOT a is just a, and three in a row leave one Not node.
    if (CountTokens(context, CypherParser::NOT) % 2 == 0) return comparison;
    std::vector<Expr> operands;
    operands.push_back(std::move(comparison));
    return MakeNode(ExprKind::Not, std::move(operands));
  }

  // A chain stays one node: a < b <= c has the operands a, b, c and the operators < and <=, always
  // one fewer than the operands. With no operator, the first operand is returned bare.
  Expr Comparison(CypherParser::OC_ComparisonExpressionContext* context) {
    Expr first = AddOrSubtract(context->oC_AddOrSubtractExpression());
    const auto partials = context->oC_PartialComparisonExpression();
    if (partials.empty()) return first;
    Expr expression = MakeNode(ExprKind::Comparison, {});
    expression.Operands.push_back(std::move(first));
    for (auto* partial : partials) {
      const std::string op = partial->children.empty() ? "" : partial->children[0]->getText();
      // The equals sign has no branch below; it is the value the others replace.
      CompareOp compare = CompareOp::Equal;
      if (op == "<>") {
        compare = CompareOp::NotEqual;
      } else if (op == "<") {
        compare = CompareOp::Less;
      } else if (op == ">") {
        compare = CompareOp::Greater;
      } else if (op == "<=") {
        compare = CompareOp::LessOrEqual;
      } else if (op == ">=") {
        compare = CompareOp::GreaterOrEqual;
      }
      expression.Comparisons.push_back(compare);
      expression.Operands.push_back(AddOrSubtract(partial->oC_AddOrSubtractExpression()));
    }
    return expression;
  }

  // Folds the terms to the left, so 1 - 2 + 3 becomes (1 - 2) + 3. An operator token is only
  // remembered in op and takes effect when the next term arrives, which is why the children must
  // be visited in order. Children of other types are passed over.
  Expr AddOrSubtract(CypherParser::OC_AddOrSubtractExpressionContext* context) {
    std::optional<Expr> expression;
    BinaryOp op = BinaryOp::Add;
    for (auto* child : context->children) {
      if (auto* term = dynamic_cast<CypherParser::OC_MultiplyDivideModuloExpressionContext*>(child)) {
        Expr value = MultiplyDivideModulo(term);
        // The first term is taken as it is; after that the tree so far becomes the left operand of
        // a new node.
        expression = expression ? BinaryNode(op, std::move(*expression), std::move(value)) : std::move(value);
      } else if (TokenType(child) == kPlusToken) {
        op = BinaryOp::Add;
      } else if (TokenType(child) == kMinusToken) {
        op = BinaryOp::Subtract;
      }
    }
    return expression ? std::move(*expression) : Expr{};
  }

  // The same left fold one level tighter: 2 * 3 / 4 % 5 becomes ((2 * 3) / 4) % 5.
  Expr MultiplyDivideModulo(CypherParser::OC_MultiplyDivideModuloExpressionContext* context) {
    std::optional<Expr> expression;
    BinaryOp op = BinaryOp::Multiply;
    for (auto* child : context->children) {
      if (auto* factor = dynamic_cast<CypherParser::OC_PowerOfExpressionContext*>(child)) {
        Expr value = PowerOf(factor);
        expression = expression ? BinaryNode(op, std::move(*expression), std::move(value)) : std::move(value);
      } else if (TokenType(child) == kStarToken) {
        op = BinaryOp::Multiply;
      } else if (TokenType(child) == kSlashToken) {
        op = BinaryOp::Divide;
      } else if (TokenType(child) == kPercentToken) {
        op = BinaryOp::Modulo;
      }
    }
    return expression ? std::move(*expression) : Expr{};
  }

  // Powers fold to the left as well: 2 ^ 3 ^ 2 is (2 ^ 3) ^ 2, which makes 64 and not 512. With a
  // single operator at this level, the operands alone are enough and tokens need no look.
  Expr PowerOf(CypherParser::OC_PowerOfExpressionContext* context) {
    std::optional<Expr> expression;
    for (auto* operand : context->oC_UnaryAddOrSubtractExpression()) {
      Expr value = Unary(operand);
      expression = expression ? BinaryNode(BinaryOp::Power, std::move(*expression), std::move(value))
                              : std::move(value);
    }
    return expression ? std::move(*expression) : Expr{};
  }

  // The sign binds tighter than ^, because PowerOf takes its operands from here: -2 ^ 2 is (-2) ^
  // 2.
  Expr Unary(CypherParser::OC_UnaryAddOrSubtractExpressionContext* context) {
    Expr operand = StringListNull(context->oC_StringListNullOperatorExpression());
    // An even number of minus signs cancels out, and plus signs are ignored.
    if (CountTokens(context, kMinusToken) % 2 == 0) return operand;
    std::vector<Expr> operands;
    operands.push_back(std::move(operand));
    return MakeNode(ExprKind::Negate, std::move(operands));
  }

  // Applies the operators written after an operand from left to right, each taking the tree so far
  // as its first operand: a STARTS WITH 'x' CONTAINS 'y' is a Contains match over a StartsWith
  // match. A refused operator leaves the tree as it was, and the loop goes on to report others.
  Expr StringListNull(CypherParser::OC_StringListNullOperatorExpressionContext* context) {
    Expr expression = PropertyOrLabels(context->oC_PropertyOrLabelsExpression());
    bool stringOperator = false;
    bool inOrNull = false;
    for (auto* child : context->children) {
      if (auto* op = dynamic_cast<CypherParser::OC_StringOperatorExpressionContext*>(child)) {
        StringOp kind = StringOp::StartsWith;
        if (op->CONTAINS() != nullptr) {
          kind = StringOp::Contains;
        } else if (op->ENDS() != nullptr) {
          kind = StringOp::EndsWith;
        } else if (op->oC_RegexOperator() != nullptr) {
          kind = StringOp::Regex;
        } else if (op->STARTS() == nullptr) {
          // Reached when none of the four operators is there; the clause is skipped, but the note
          // still fails the query.
          Note("Unable to detect string operator");
          continue;
        }
        Expr match = MakeNode(ExprKind::StringMatch, {});
        match.String = kind;
        // From here until the assignment below, expression is moved from and must not be read.
        match.Operands.push_back(std::move(expression));
        match.Operands.push_back(PropertyOrLabels(op->oC_PropertyOrLabelsExpression()));
        expression = std::move(match);
        stringOperator = true;
      } else if (auto* list = dynamic_cast<CypherParser::OC_ListOperatorExpressionContext*>(child)) {
        // The same grammar rule covers IN, an index such as xs[0] and a range such as xs[0..2].
        // Without IN it is one of the last two, and the dots tell which.
        if (list->IN() == nullptr) {
          Note(list->getToken(kRangeToken, 0) != nullptr ? "A list range is not supported"
                                                         : "A list index is not supported");
        } else if (inOrNull) {
          Note("IN or IS NULL applied to the result of IN or IS NULL is not supported");
        } else {
          Expr in = MakeNode(ExprKind::In, {});
          in.Operands.push_back(std::move(expression));
          in.Operands.push_back(PropertyOrLabels(list->oC_PropertyOrLabelsExpression()));
          expression = std::move(in);
          inOrNull = true;
        }
      } else if (auto* null = dynamic_cast<CypherParser::OC_NullOperatorExpressionContext*>(child)) {
        // One test per operand: after x IN xs, a following IS NULL is refused and not wrapped
        // around it.
        if (inOrNull) {
          Note("IN or IS NULL applied to the result of IN or IS NULL is not supported");
        } else {
          Expr test = MakeNode(ExprKind::IsNull, {});
          // IS NOT NULL is the same node with a flag, not a Not over an IsNull.
          test.Negated = null->NOT() != nullptr;
          test.Operands.push_back(std::move(expression));
          expression = std::move(test);
          inOrNull = true;
        }
      }
    }
    // Checked after the loop, so the combination is refused whichever operator comes first.
    if (inOrNull && stringOperator) Note("IN or IS NULL together with a string operator is not supported");
    return expression;
  }

  // The last lookup ends up on top: a.b.c is the property c of the property b of a.
  Expr PropertyOrLabels(CypherParser::OC_PropertyOrLabelsExpressionContext* context) {
    Expr expression = Atom(context->oC_Atom());
    for (auto* lookup : context->oC_PropertyLookup()) {
      Expr property = MakeNode(ExprKind::Property, {});
      property.Name = lookup->oC_PropertyKeyName()->getText();
      property.Operands.push_back(std::move(expression));
      expression = std::move(property);
    }
    // n:Label as a condition cannot be dropped without changing what the query asks.
    if (context->oC_NodeLabels() != nullptr) Note("Labels in an expression are not supported");
    return expression;
  }

  Expr Atom(CypherParser::OC_AtomContext* context) {
    // Whatever the tree does not carry is refused by name; its place holds a null literal.
    Expr atom;
    // Null for atoms that are no literal, hence the guards below. Lists and maps are literals to
    // the grammar and must be tried before the general branch, because LiteralValue has no case
    // for them and would return null.
    auto* literal = context->oC_Literal();
    if (context->oC_Variable() != nullptr) {
      atom.Kind = ExprKind::Variable;
      atom.Name = context->oC_Variable()->getText();
    } else if (auto* list = literal ? literal->oC_ListLiteral() : nullptr) {
      atom.Kind = ExprKind::List;
      for (auto* item : list->oC_Expression()) atom.Operands.push_back(Expression(item));
      // [x IN list] reads as a list comprehension, as in openCypher, not a list of one IN.
      if (atom.Operands.size() == 1 && atom.Operands[0].Kind == ExprKind::In && atom.Operands[0].Parentheses == 0 &&
          atom.Operands[0].Operands[0].Kind == ExprKind::Variable && atom.Operands[0].Operands[0].Parentheses == 0) {
        // Taken out first, because the next line overwrites the atom that owns it. [x IN xs] then
        // becomes the list xs, the condition true and the result x, while [(x IN xs)] remains a
        // list with one item.
        Expr in = std::move(atom.Operands[0]);
        atom = MakeNode(ExprKind::Comprehension, {});
        // The name is copied here, before the variable itself is moved into the last operand.
        atom.Name = in.Operands[0].Name;
        atom.Operands.push_back(std::move(in.Operands[1]));
        Expr always;
        always.Value.LiteralType = Literal::Type::Boolean;
        always.Value.Boolean = true;
        atom.Operands.push_back(std::move(always));
        atom.Operands.push_back(std::move(in.Operands[0]));
      }
    } else if (auto* map = literal ? literal->oC_MapLiteral() : nullptr) {
      atom.Kind = ExprKind::Map;
      // Keys and Operands run in parallel, entry i of one belonging to entry i of the other.
      for (auto* key : map->oC_PropertyKeyName()) atom.Keys.push_back(key->getText());
      for (auto* value : map->oC_Expression()) atom.Operands.push_back(Expression(value));
    } else if (literal != nullptr) {
      atom.Value = LiteralValue(literal);
    } else if (auto* parameter = context->oC_Parameter()) {
      atom.Kind = ExprKind::Parameter;
      // Drops the leading dollar sign.
      atom.Name = parameter->getText().substr(1);
    } else if (context->COUNT() != nullptr) {
      atom.Kind = ExprKind::Call;
      atom.Name = "count";
      // Star marks the form without an argument; count(x) comes through the function branch below.
      atom.Star = true;
    } else if (auto* conditional = context->oC_CaseExpression()) {
      atom = Case(conditional);
    } else if (auto* comprehension = context->oC_ListComprehension()) {
      atom = Filter(comprehension->oC_FilterExpression(), ExprKind::Comprehension);
      if (auto* projection = comprehension->oC_Expression()) atom.Operands.push_back(Expression(projection));
      // Filter gave two operands, the list and the condition. With no result expression written,
      // the variable is the result, so a comprehension ends up with three: [x IN xs WHERE x > 1]
      // has xs, x > 1 and x.
      if (atom.Operands.size() < 3) {
        Expr variable;
        variable.Kind = ExprKind::Variable;
        variable.Name = atom.Name;
        atom.Operands.push_back(std::move(variable));
      }
    } else if (context->oC_PatternComprehension() != nullptr) {
      Note("A pattern comprehension is not supported");
    } else if (auto* relationships = context->oC_RelationshipsPattern()) {
      atom.Kind = ExprKind::Pattern;
      // A bare pattern used as a condition, such as (a)-->(b). It has no path variable and no
      // shortest path function, so it is built directly and not through Patterns.
      PatternPath path;
      path.Start = Node(relationships->oC_NodePattern());
      for (auto* chain : relationships->oC_PatternElementChain()) path.Steps.push_back(Step(chain));
      atom.Patterns.push_back(std::move(path));
    } else if (auto* filter = context->oC_FilterExpression()) {
      atom = Filter(filter, ExprKind::ListPredicate);
      // The keyword is the first child, and its case is free. ANY is the value left when the other
      // three do not match.
      const std::string name = UpperCased(context->children.front()->getText());
      atom.Quantifier = name == "ALL"    ? Quantifier::All
                        : name == "NONE" ? Quantifier::None
                        : name == "SINGLE" ? Quantifier::Single
                                           : Quantifier::Any;
    } else if (auto* exists = context->oC_ExistentialSubquery()) {
      atom.Kind = ExprKind::Exists;
      // Patterns can fail but Atom returns a plain Expr, so the failure is turned into a note.
      auto paths = Patterns(exists->oC_Pattern());
      if (!paths) {
        Note(paths.error().Message());
      } else {
        atom.Patterns = std::move(*paths);
      }
      if (auto* where = exists->oC_Where()) atom.Operands.push_back(Expression(where->oC_Expression()));
    } else if (auto* call = context->oC_FunctionInvocation()) {
      atom.Kind = ExprKind::Call;
      atom.Name = call->oC_FunctionName()->getText();
      // count(DISTINCT x) counts something else than count(x).
      atom.Distinct = call->DISTINCT() != nullptr;
      for (auto* argument : call->oC_Expression()) atom.Operands.push_back(Expression(argument));
    } else if (auto* parenthesized = context->oC_ParenthesizedExpression()) {
      atom = Expression(parenthesized->oC_Expression());
      // Parentheses make no node; they are counted on the one inside, so ((a)) is the variable a
      // with a count of 2. The comprehension test above and the printer's chains depend on this
      // count.
      ++atom.Parentheses;
    }
    return atom;
  }

  // A number that does not convert leaves the literal at its default type. That cannot be taken
  // for a written NULL, because the note fails the query.
  Literal LiteralValue(CypherParser::OC_LiteralContext* context) {
    Literal literal;
    if (auto* string = context->getToken(CypherParser::StringLiteral, 0)) {
      // The quotes go; escapes stay as written, backslash included.
      const std::string text = string->getText();
      literal.LiteralType = Literal::Type::String;
      // The token includes both quotes: 'ab' is 4 characters long, so 2 are taken from index 1.
      literal.String = text.substr(1, text.size() - 2);
    } else if (auto* number = context->oC_NumberLiteral()) {
      if (auto* integer = number->oC_IntegerLiteral()) {
        if (auto value = Integer(integer)) {
          literal.LiteralType = Literal::Type::Integer;
          literal.Integer = *value;
        }
      } else if (auto* real = number->oC_DoubleLiteral()) {
        const std::string text = real->getText();
        if (auto value = ParseDouble(text)) {
          literal.LiteralType = Literal::Type::Float;
          literal.Float = *value;
        } else {
          Note(Sprintf("Unable to convert floating-point literal %s: value out of range", text.c_str()));
        }
      } else {
        Note("Unable to detect number literal");
      }
    } else if (auto* boolean = context->oC_BooleanLiteral()) {
      literal.LiteralType = Literal::Type::Boolean;
      literal.Boolean = boolean->TRUE() != nullptr;
    }
    // NULL carries no value.
    return literal;
  }

  // Checks the range on the digits alone, since a minus in front belongs to Unary and not to the
  // literal.
  std::optional<int64_t> Integer(CypherParser::OC_IntegerLiteralContext* context) {
    const std::string text = context->getText();
    std::optional<int64_t> value;
    if (context->HexInteger() != nullptr) {
      // from_chars accepts no prefix, so 0x1F is read as 1F, which is 31.
      value = ParseInteger(std::string_view(text).substr(2), 16);  // after "0x"
    } else if (context->OctalInteger() != nullptr) {
      // So 017 is read as 15.
      value = ParseInteger(text, 8);  // the leading 0 reads as an octal digit
    } else {
      value = ParseInteger(text, 10);
    }
    if (!value) Note(Sprintf("Unable to convert integer literal %s: value out of range", text.c_str()));
    return value;
  }
};

Error SyntaxErrors(const std::vector<ParsingError>& errors) {
  std::vector<std::string> lines;
  lines.reserve(errors.size());
  for (const ParsingError& error : errors) {
    // The casts match %lld, because int64_t is long on some platforms and long long on others.
    lines.push_back(Sprintf("line %lld:%lld - %s", static_cast<long long>(error.Line),
                            static_cast<long long>(error.Column), error.Message.c_str()));
  }
  return Error(ErrorKind::InvalidRequest, Sprintf("Parsing errors detected: %s", Join(lines, ", ").c_str()));
}

Result<Query> Transform(CypherParser::OC_CypherContext* tree) {
  Transformer transformer;
  // An error that stopped the walk is returned here by itself, without the notes made before it.
  ASSIGN_OR_RETURN(Query query, transformer.Cypher(tree));
  // A literal that did not convert, or a construct whose dropping would change the query's
  // meaning, is an error too: the tree would silently say something else.
  if (!transformer.errors.empty()) return Fail(Unsupported(Join(transformer.errors, ", ")));
  return query;
}

}  // namespace

// The entry point: gives either a complete tree or an error, never a tree with notes against it.
Result<Query> TransformCypher(std::string_view query) {
  ASSIGN_OR_RETURN(auto parsed, ParseCypher(query));
  // This must come before the walk. ANTLR recovers from syntax errors and still builds a tree, but
  // one in which child rules can be null, and the Transformer follows many of them without a test.
  if (!parsed->Listener.Errors.empty()) return Fail(SyntaxErrors(parsed->Listener.Errors));
  // The walk needs no lock: it reads only this query's tree.
  try {
    // The tree is reached through parsed, which stays in scope until the walk is over.
    return Transform(parsed->Tree);
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so its handler has to come first. The fixed message
    // avoids formatting when memory has run out.
    return Fail("Unable to transform query: out of memory");
  } catch (const std::exception& e) {
    return Fail(Sprintf("Unable to transform query: %s", e.what()));
  }
}

// The samples run once per process. A thread that calls while they are running waits until they
// are done, and later calls return at once.
void WarmUpCypherParser() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Shapes that real queries use, so that their prediction paths are in the shared caches.
    // All of them parse: a syntax error here would print a confusing line at start-up.
    static constexpr const char* kQueries[] = {
        "MATCH (n) RETURN n",
        "MATCH (a:ip)-[r:observed]->(b:domain) WHERE a.value = '10.0.0.1' RETURN a, r, b LIMIT 10",
        "MATCH (a)<-[:resolves|points_to]-(b), (c {x: 1}) WHERE NOT a.value CONTAINS 'x' OR "
        "b.value STARTS WITH \"y\" AND c.n >= 2 RETURN DISTINCT a.value AS v, count(b) SKIP 5 "
        "LIMIT 20",
        "MATCH (n:device) WHERE n.value ENDS WITH 'z' XOR (n.value <> 'q') RETURN count(DISTINCT n)",
        "MATCH (n) RETURN n.value + 1 - 2 * 3 / 4 % 5 ^ -6, 1.5, .5e3, 0x1F, true",
        "MATCH (n) RETURN n UNION MATCH (m) RETURN m",
        "MATCH (a:ip {value: $v}) OPTIONAL MATCH (a)-[:x*1..2]->(b) WHERE b.value IS NULL OR b.value IN "
        "['a', $w] RETURN a, collect(b.value), count(*) ORDER BY a.value DESC",
    };
    // The results are dropped, because only the parser caches filled on the way matter. A sample
    // that fails goes unnoticed here.
    for (const char* query : kQueries) (void)TransformCypher(query);
  });
}

}  // namespace lorvex::cypher
