// The walker's callback order, its refusals, and how a failing callback ends the walk.
#include "engine/expression_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/strings.h"
#include "engine_test_helpers.h"

namespace lorvex::engine {
namespace {

using namespace lorvex::cypher;
using testing::WhereExpression;

// Logs every callback; fails on the callback named by failOn.
class RecordingVisitor : public ExpressionVisitor {
 public:
  std::vector<std::string> calls;
  // A prefix of the logged text; empty means that no callback fails.
  std::string failOn;

  // Logs the call before failing, so a callback that ends the walk is the last entry of calls.
  Status record(std::string call) {
    // Has to be worked out before the move below, after which call no longer holds its text. The
    // match is at the start only: Comparison hits Comparison(1) but not EnterComparison. The empty
    // check is needed because an empty prefix matches everything.
    const bool fail = !failOn.empty() && call.rfind(failOn, 0) == 0;
    calls.push_back(std::move(call));
    if (fail) return Fail("stop");
    return {};
  }

  Status OnAddOrSubtractOperator(AddOrSubtractOperator op) override {
    return record(op == AddOrSubtractOperator::AddOperator ? "AddOrSubtract(+)" : "AddOrSubtract(-)");
  }
  Status OnBooleanLiteral(bool v) override { return record(v ? "Boolean(true)" : "Boolean(false)"); }
  // Logged by enum number, so reordering the enum changes the expected texts; = shows as
  // Comparison(1).
  Status OnComparisonOperator(ComparisonOperator op) override {
    return record("Comparison(" + std::to_string(static_cast<int>(op)) + ")");
  }
  Status OnDoubleLiteral(double v) override { return record(Sprintf("Double(%g)", v)); }
  Status OnEnterAddOrSubtractExpression() override { return record("EnterAdd"); }
  Status OnEnterAndExpression() override { return record("EnterAnd"); }
  Status OnEnterComparisonExpression() override { return record("EnterComparison"); }
  Status OnEnterExpression() override { return record("EnterExpression"); }
  Status OnEnterFunctionInvocation(const std::string& n) override {
    return record("EnterFunction(" + n + ")");
  }
  Status OnEnterMultipleDivideModuloExpression() override { return record("EnterMultiply"); }
  Status OnEnterNotExpression(bool n) override { return record(n ? "EnterNot(true)" : "EnterNot(false)"); }
  Status OnEnterOrExpression() override { return record("EnterOr"); }
  Status OnEnterParenthesizedExpression() override { return record("EnterParenthesized"); }
  Status OnEnterPowerOfExpression() override { return record("EnterPower"); }
  Status OnEnterPropertyOrLabelsExpression(const QueryPropertyOrLabelsExpression&) override {
    return record("EnterPropertyOrLabels");
  }
  Status OnEnterStringListNullOperatorExpression(const QueryStringListNullOperatorExpression&) override {
    return record("EnterStringListNull");
  }
  Status OnEnterUnaryExpression() override { return record("EnterUnary"); }
  Status OnEnterXorExpression() override { return record("EnterXor"); }
  Status OnExitAddOrSubtractExpression() override { return record("ExitAdd"); }
  Status OnExitAndExpression() override { return record("ExitAnd"); }
  Status OnExitComparisonExpression() override { return record("ExitComparison"); }
  Status OnExitExpression() override { return record("ExitExpression"); }
  Status OnExitFunctionInvocation(const std::string& n) override { return record("ExitFunction(" + n + ")"); }
  Status OnExitMultipleDivideModuloExpression() override { return record("ExitMultiply"); }
  Status OnExitNotExpression(bool n) override { return record(n ? "ExitNot(true)" : "ExitNot(false)"); }
  Status OnExitOrExpression() override { return record("ExitOr"); }
  Status OnExitParenthesizedExpression() override { return record("ExitParenthesized"); }
  Status OnExitPowerOfExpression() override { return record("ExitPower"); }
  Status OnExitPropertyOrLabelsExpression(const QueryPropertyOrLabelsExpression&) override {
    return record("ExitPropertyOrLabels");
  }
  Status OnExitStringListNullOperatorExpression(const QueryStringListNullOperatorExpression&) override {
    return record("ExitStringListNull");
  }
  Status OnExitUnaryExpression() override { return record("ExitUnary"); }
  Status OnExitXorExpression() override { return record("ExitXor"); }
  Status OnIntegerLiteral(int64_t v) override { return record("Integer(" + std::to_string(v) + ")"); }
  Status OnMultiplyDivideModuloOperator(MultiplyDivideModuloOperator op) override {
    return record("MultiplyDivideModulo(" + std::to_string(static_cast<int>(op)) + ")");
  }
  Status OnStringLiteral(const std::string& v) override { return record("String(" + v + ")"); }
  Status OnStringOperator(StringOperator op) override {
    return record("StringOperator(" + std::to_string(static_cast<int>(op)) + ")");
  }
  Status OnVariable(const std::string& n) override { return record("Variable(" + n + ")"); }
  // The path holds the names after the variable, which has its own callback: n.value gives
  // PropertiesPath(value) and then Variable(n).
  Status OnVariablePropertiesPath(const std::vector<std::string>& p) override {
    return record("PropertiesPath(" + Join(p, ".") + ")");
  }
};

// Wraps an atom's callbacks in the frames of one comparison operand without operators; the exits
// mirror the enters in reverse order. There is no EnterUnary, as that pair comes only for a
// negated operand.
std::vector<std::string> operand(const std::vector<std::string>& atom) {
  std::vector<std::string> calls = {"EnterAdd", "EnterMultiply", "EnterPower", "EnterStringListNull",
                                    "EnterPropertyOrLabels"};
  calls.insert(calls.end(), atom.begin(), atom.end());
  calls.insert(calls.end(),
               {"ExitPropertyOrLabels", "ExitStringListNull", "ExitPower", "ExitMultiply", "ExitAdd"});
  return calls;
}

// Wraps the callbacks of a comparison in the levels of a whole expression with no NOT, AND, XOR or
// OR. Tests that index a walk directly count on these lengths: six calls here and five in operand
// put an atom's first callback at index 11, and EnterNot is at index 4.
std::vector<std::string> condition(const std::vector<std::string>& comparison) {
  std::vector<std::string> calls = {"EnterExpression", "EnterOr",         "EnterXor",
                                    "EnterAnd",        "EnterNot(false)", "EnterComparison"};
  calls.insert(calls.end(), comparison.begin(), comparison.end());
  calls.insert(calls.end(),
               {"ExitComparison", "ExitNot(false)", "ExitAnd", "ExitXor", "ExitOr", "ExitExpression"});
  return calls;
}

template <class... Parts>
std::vector<std::string> concat(const Parts&... parts) {
  std::vector<std::string> all;
  (all.insert(all.end(), parts.begin(), parts.end()), ...);
  return all;
}

// Gives the calls made for a WHERE condition, up to the failing one if the walk fails. Without
// status a failure counts against the test; with it the outcome is only handed over, and the
// caller has to check it. Both n and m are declared, so a condition may use either.
std::vector<std::string> walk(const std::string& where, Status* status = nullptr) {
  RecordingVisitor visitor;
  auto parser = NewExpressionParser(visitor);
  auto result = parser.ParseExpression(WhereExpression("(n), (m)", where));
  if (status) *status = result;
  EXPECT_TRUE(status || result) << where << ": " << (result ? "" : result.error().Message());
  return visitor.calls;
}

TEST(ExpressionParser, ComparisonOfPropertyAndStringReportsEveryLevelInOrder) {
  // The comparison operator is reported between its operands, unlike the arithmetic operators +
  // and *, which follow their right operand.
  EXPECT_EQ(walk("n.value = 'x'"),
            condition(concat(operand({"PropertiesPath(value)", "Variable(n)"}),
                             std::vector<std::string>{"Comparison(1)"}, operand({"String(x)"}))));
}

TEST(ExpressionParser, ArithmeticOperatorsComeAfterTheirRightOperand) {
  auto power = [](const std::string& atom) {
    return std::vector<std::string>{"EnterPower", "EnterStringListNull",  "EnterPropertyOrLabels",
                                    atom,         "ExitPropertyOrLabels", "ExitStringListNull",
                                    "ExitPower"};
  };
  auto term = [&](const std::string& atom) {
    return concat(std::vector<std::string>{"EnterMultiply"}, power(atom),
                  std::vector<std::string>{"ExitMultiply"});
  };
  // The operators come in postfix order, 1 2 + 3 -, so a visitor can fold from the left with a
  // stack. One EnterAdd and one ExitAdd cover the whole chain, while each of the three operands
  // has its own multiplication level.
  EXPECT_EQ(walk("1 + 2 - 3"),
            condition(concat(std::vector<std::string>{"EnterAdd"}, term("Integer(1)"), term("Integer(2)"),
                             std::vector<std::string>{"AddOrSubtract(+)"}, term("Integer(3)"),
                             std::vector<std::string>{"AddOrSubtract(-)", "ExitAdd"})));
  EXPECT_EQ(
      walk("2 * 3"),
      condition(concat(std::vector<std::string>{"EnterAdd", "EnterMultiply"}, power("Integer(2)"),
                       power("Integer(3)"),
                       std::vector<std::string>{"MultiplyDivideModulo(0)", "ExitMultiply", "ExitAdd"})));
  // Power operands follow each other with nothing between them.
  auto unary = [](const std::string& atom) {
    return std::vector<std::string>{"EnterStringListNull", "EnterPropertyOrLabels", atom,
                                    "ExitPropertyOrLabels", "ExitStringListNull"};
  };
  // With no operator callback, a visitor can tell a power only from a second operand between
  // EnterPower and ExitPower.
  EXPECT_EQ(walk("2 ^ 3"),
            condition(concat(std::vector<std::string>{"EnterAdd", "EnterMultiply", "EnterPower"},
                             unary("Integer(2)"), unary("Integer(3)"),
                             std::vector<std::string>{"ExitPower", "ExitMultiply", "ExitAdd"})));
}

TEST(ExpressionParser, UnaryCallbacksFrameOnlyANegatedOperand) {
  // The unary frame lies inside the power level and outside the string and null level. The search
  // wants the three calls next to each other, so a callback in between would fail it.
  const auto negated = walk("-n.x = 1");
  const std::vector<std::string> expected = {"EnterPower", "EnterUnary", "EnterStringListNull"};
  EXPECT_NE(std::search(negated.begin(), negated.end(), expected.begin(), expected.end()), negated.end());
  const std::vector<std::string> exit = {"ExitStringListNull", "ExitUnary", "ExitPower"};
  EXPECT_NE(std::search(negated.begin(), negated.end(), exit.begin(), exit.end()), negated.end());
  // Two minus signs cancel and a plus changes nothing, so neither gives a unary callback.
  for (const auto& text : {"n.x = 1", "- -n.x = 1", "+n.x = 1"}) {
    const auto calls = walk(text);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "EnterUnary"), 0) << text;
  }
}

TEST(ExpressionParser, FunctionArgumentsAreWholeExpressionsBetweenTheFunctionCallbacks) {
  EXPECT_EQ(walk("count()"), condition(operand({"EnterFunction(COUNT)", "ExitFunction(COUNT)"})));
  // Each argument is framed like a condition of its own, from EnterExpression down. Nothing is
  // called for the comma, so a visitor that needs the number of arguments has to count the
  // expressions.
  const auto calls = walk("coalesce(n.a, 1)");
  EXPECT_EQ(calls, condition(operand(concat(std::vector<std::string>{"EnterFunction(COALESCE)"},
                                            condition(operand({"PropertiesPath(a)", "Variable(n)"})),
                                            condition(operand({"Integer(1)"})),
                                            std::vector<std::string>{"ExitFunction(COALESCE)"}))));
  // The name is upper-cased by Unicode case mapping, namespace included.
  EXPECT_EQ(walk("ns.größe()")[11], "EnterFunction(NS.GRÖßE)");
  EXPECT_EQ(UpperCaseFunctionName("élan_x1"), "ÉLAN_X1");
  // Bytes that are not well-formed UTF-8 (an overlong NUL, a surrogate, a cut sequence) are kept.
  const std::vector<std::string> malformed = {"a\xC0\x80z", "\xED\xA0\x80x", "y\xC3"};
  // For such names only ASCII letters change: a\xC0\x80z becomes A\xC0\x80Z, with the malformed
  // bytes left in place.
  for (const std::string& name : malformed) {
    std::string upper = name;
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    EXPECT_EQ(UpperCaseFunctionName(name), upper);
  }
}

TEST(ExpressionParser, ParenthesizedExpressionAndLiterals) {
  // The content of the parentheses is walked as a full expression again. A condition that is a
  // single operand keeps its comparison frame but has no Comparison call.
  EXPECT_EQ(walk("(true)"), condition(operand(concat(std::vector<std::string>{"EnterParenthesized"},
                                                     condition(operand({"Boolean(true)"})),
                                                     std::vector<std::string>{"ExitParenthesized"}))));
  EXPECT_EQ(walk("1.5"), condition(operand({"Double(1.5)"})));
  // A literal without a value gives no callback of its own.
  EXPECT_EQ(walk("NULL"), condition(operand({})));
}

TEST(ExpressionParser, NotAndBooleanLevels) {
  // Binds as ((NOT a AND b) XOR c) OR d. OR has two operands, hence two EnterXor; XOR splits the
  // first into two, which with d makes three EnterAnd; the four comparisons give one
  // EnterNot(true) and three EnterNot(false).
  const auto calls = walk("NOT n.a = 1 AND n.b = 2 XOR n.c = 3 OR n.d = 4");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "EnterNot(true)"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "EnterXor"), 2);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "EnterAnd"), 3);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "EnterNot(false)"), 3);
  // Two NOTs cancel before the callback, which gets false.
  EXPECT_EQ(walk("NOT NOT n.a = 1")[4], "EnterNot(false)");
}

TEST(ExpressionParser, StringOperatorNeedsAStringLiteral) {
  struct Case {
    std::string where;
    std::string error;
  };
  // Two separate refusals: a literal of another type, such as 5 or true, and an operand that is no
  // literal, such as a property or a function call.
  const std::vector<Case> cases = {
      {"n.value STARTS WITH 5", "Expression must be a string literal to be used with string operator"},
      {"n.value ENDS WITH true", "Expression must be a string literal to be used with string operator"},
      {"n.value CONTAINS m.value", "Expression must be a literal to be used with string operator"},
      {"n.value STARTS WITH upper('a')", "Expression must be a literal to be used with string operator"},
  };
  for (const auto& c : cases) {
    Status status;
    const auto calls = walk(c.where, &status);
    ASSERT_FALSE(status) << c.where;
    EXPECT_EQ(status.error().Message(), c.error) << c.where;
    // The right operand is checked before the operator is reported, so in these cases the visitor
    // gets no string operator at all.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& s) { return s.rfind("StringOperator", 0) == 0; }),
              0)
        << c.where;
  }
  const auto calls = walk("n.value STARTS WITH 'a'");
  // The operator comes between its operands, and the right one is reported from the property level
  // down, without the arithmetic frames that a comparison operand has.
  const std::vector<std::string> expected = {"ExitPropertyOrLabels", "StringOperator(0)",
                                             "EnterPropertyOrLabels", "String(a)"};
  EXPECT_NE(std::search(calls.begin(), calls.end(), expected.begin(), expected.end()), calls.end());
}

TEST(ExpressionParser, AtomWithoutMemberFailsWithoutItsExitCallback) {
  // A parameter atom with its name taken away has no member left.
  auto expression = WhereExpression("(n), (m)", "$p = 1");
  // The parameter is the left operand of the comparison, and every [0] here takes the only element
  // of its list.
  expression.OrExpression.XorExpressions[0]
      .AndExpressions[0]
      .NotExpressions[0]
      .ComparisonExpression.AddOrSubtractExpression.MultipleDivideModuloExpression.PowerOfExpression
      .QueryUnaryAddOrSubtractExpressions[0]
      .StringListNullOperatorExpression.PropertyOrLabelsExpression.Atom.Parameter.reset();
  RecordingVisitor visitor;
  auto parser = NewExpressionParser(visitor);
  Status status = parser.ParseExpression(expression);
  const auto& calls = visitor.calls;
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(), "Unable to parse property or labels expression");
  // An enter callback can stay without its exit after a failure, so a visitor that pairs the two
  // cannot count on balance by then.
  EXPECT_EQ(calls.back(), "EnterPropertyOrLabels");
}

TEST(ExpressionParser, FailingCallbackEndsTheWalkAtOnce) {
  RecordingVisitor visitor;
  visitor.failOn = "EnterExpression";
  auto parser = NewExpressionParser(visitor);
  auto status = parser.ParseExpression(WhereExpression("(n)", "n.value = 'x'"));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(), "stop");
  EXPECT_EQ(visitor.calls, std::vector<std::string>{"EnterExpression"});

  RecordingVisitor inner;
  inner.failOn = "Comparison";
  auto innerParser = NewExpressionParser(inner);
  ASSERT_FALSE(innerParser.ParseExpression(WhereExpression("(n)", "n.value = 'x'")));
  // EnterComparison does not match the prefix, so the walk gets past the left operand and stops at
  // the operator; String(x) is not reported.
  EXPECT_EQ(inner.calls.back(), "Comparison(1)");
}

TEST(ExpressionParser, ParserWalksSeveralExpressionsOneAfterTheOther) {
  RecordingVisitor visitor;
  auto parser = NewExpressionParser(visitor);
  ASSERT_TRUE(parser.ParseExpression(WhereExpression("(n)", "n.a = 1")));
  const size_t first = visitor.calls.size();
  ASSERT_TRUE(parser.ParseExpression(WhereExpression("(n)", "n.a = 1")));
  // The log keeps growing over both walks, so twice the count means that the second walk made as
  // many calls as the first, with nothing left over in the parser.
  EXPECT_EQ(visitor.calls.size(), 2 * first);
}

}  // namespace
}  // namespace lorvex::engine
