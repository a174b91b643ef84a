// Expressions and literals: the text of one returned expression against its model or error.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "transform_helpers.h"

namespace lorvex::cypher {
namespace {

// Runs each text through ReturnedExpression and compares the outcome, be it a printed model or an
// "error: " line. EXPECT is used, so one mismatch does not hide the cases after it.
void ExpectAll(const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) {
    EXPECT_EQ(ReturnedExpression(c.query), c.expected) << "expression: " << c.query;
  }
}

// OR binds loosest, then XOR, AND and NOT. Operands of the same operator share one node, so a AND
// b AND c has three children instead of nesting. Pairs of NOT cancel out: three of them leave one.
// Parentheses in the query stay visible as an extra pair in the printed form.
TEST(TransformExpressionTest, BooleanLevelsAndNot) {
  ExpectAll({
      {"NOT n.x = 1", "not(cmp(n.x, = i:1))"},
      {"NOT NOT n.x = 1", "cmp(n.x, = i:1)"},
      {"NOT NOT NOT n.x", "not(n.x)"},
      {"NOT(n.x)", "not((n.x))"},
      {"a OR b XOR c AND NOT d", "or(a, xor(b, and(c, not(d))))"},
      {"a AND b AND c", "and(a, b, c)"},
      {"a or b", "or(a, b)"},
      {"(a OR b) AND c", "and((or(a, b)), c)"},
  });
}

TEST(TransformExpressionTest, ComparisonsAndArithmetic) {
  ExpectAll({
      {"n = 1", "cmp(n, = i:1)"},
      {"n <> 1", "cmp(n, <> i:1)"},
      {"n < 1", "cmp(n, < i:1)"},
      {"n > 1", "cmp(n, > i:1)"},
      {"n <= 1", "cmp(n, <= i:1)"},
      {"n >= 1", "cmp(n, >= i:1)"},
      {"a.x < b.y <= 3", "cmp(a.x, < b.y, <= i:3)"},
      {"1 - 2 + 3", "add(i:1, - i:2, + i:3)"},
      {"2 * 3 / 4 % 5", "mul(i:2, * i:3, / i:4, % i:5)"},
      {"2 ^ 3 ^ 4", "pow(i:2, i:3, i:4)"},
      {"1 + 2 * 3 = 7", "cmp(add(i:1, + mul(i:2, * i:3)), = i:7)"},
      {"n.a-n.b", "add(n.a, - n.b)"},
      {"-n.x", "neg(n.x)"},
      {"- -n.x", "n.x"},
      {"+n.x", "n.x"},
      {"-+-+-n.x", "neg(n.x)"},
      {"-2 ^ 2", "pow(neg(i:2), i:2)"},
  });
}

// Function names keep their spelling, as COUNT shows, while DISTINCT is printed in capitals. A
// list comprehension is printed with three parts even when the query leaves some out: a missing
// filter becomes true and a missing result becomes the variable itself. CASE prints its operands
// as one flat list, so the leading words else and subject are what tells an ELSE value or a
// compared value from the WHEN pairs.
TEST(TransformExpressionTest, StringOperatorsLookupsAndAtoms) {
  ExpectAll({
      {"n.name STARTS WITH 'a' CONTAINS 'b'", "str(n.name, STARTS WITH s\"a\", CONTAINS s\"b\")"},
      {"n.name ends with n.suffix", "str(n.name, ENDS WITH n.suffix)"},
      {"n.a.b.c", "n.a.b.c"},
      {"n. x", "n.x"},
      {"`my var`.`the key`", "`my var`.`the key`"},
      {"n.count", "n.count"},
      {"count(n)", "count(n)"},
      {"count(DISTINCT n)", "count(DISTINCT n)"},
      {"COUNT ( distinct n.x )", "COUNT(DISTINCT n.x)"},
      {"a.b.f(1, 'x')", "a.b.f(i:1, s\"x\")"},
      {"f()", "f()"},
      {"exists(n.x)", "exists(n.x)"},
      {"toLower(n.name) = 'x'", "cmp(toLower(n.name), = s\"x\")"},
      // Atoms of kinds the model does not carry.
      {"$p", "$p"},
      {"CASE WHEN n.x THEN 1 ELSE 2 END", "case(else, n.x, i:1, i:2)"},
      {"CASE n.x WHEN 1 THEN 2 END", "case(subject, n.x, i:1, i:2)"},
      {"count(*)", "count(*)"},
      {"[x IN n.l | x.y]", "[x IN n.l, b:true, x.y]"},
      {"[x IN n.l WHERE x > 1]", "[x IN n.l, cmp(x, > i:1), x]"},
      {"[(n)-->(m) | m]", "error: A pattern comprehension is not supported"},
      {"ALL(x IN n.l WHERE x > 1)", "all(x IN n.l, cmp(x, > i:1))"},
      {"single(x IN n.l)", "single(x IN n.l, b:true)"},
      {"(n)-->(m)", "pattern((n)-->(m))"},
      {"EXISTS { MATCH (n)-[:r]->(m) WHERE m.x = 1 }", "exists((n)-[:r]->(m) WHERE cmp(m.x, = i:1))"},
      {"n.x =~ 'a.*'", "str(n.x, =~ s\"a.*\")"},
  });
}

// Integers are read in the base of their prefix: 0x1F is 16 + 15 = 31, and 017 is 8 + 7 = 15. The
// largest 64-bit signed value must pass in both decimal and hexadecimal form. A number with a
// point or an exponent is a double even when its value is whole, so 1E3 prints as d:1000.
TEST(TransformExpressionTest, Literals) {
  ExpectAll({
      // Escapes stay as written.
      {"'a\\'b'", "s\"a\\'b\""},
      {"'it\\'s'", "s\"it\\'s\""},
      {"\"double\"", "s\"double\""},
      {"\"\\u00e9\\n\"", "s\"\\u00e9\\n\""},
      {"''", "s\"\""},
      {"0x1F", "i:31"},
      {"0xff", "i:255"},
      {"017", "i:15"},
      {"00", "i:0"},
      {"0", "i:0"},
      {"9223372036854775807", "i:9223372036854775807"},
      {"0x7FFFFFFFFFFFFFFF", "i:9223372036854775807"},
      {".5", "d:0.5"},
      {"1E3", "d:1000"},
      {"1.5", "d:1.5"},
      {"2e-1", "d:0.2"},
      // Too small to represent is zero, not an error.
      {"1e-400", "d:0"},
      {"true", "b:true"},
      {"FALSE", "b:false"},
      {"null", "lit:none"},
      {"[1, 2]", "[i:1, i:2]"},
      {"{a: 1}", "{a: i:1}"},
  });
}

// 4e-320 lies below the smallest normal double, about 2.2e-308, but can still be represented with
// fewer digits. Conversion must neither refuse it nor flush it to zero, as happens to 1e-400.
TEST(TransformExpressionTest, SubnormalDoubleIsKept) {
  auto result = TransformCypher("RETURN 4e-320");
  ASSERT_TRUE(result) << result.error().Message();
  const Expr& literal = result->Parts.at(0).Projection.Items.at(0).Expression;
  // The kind and literal type are asserted before the Float field is read, since another type
  // would make that field meaningless.
  ASSERT_EQ(literal.Kind, ExprKind::Literal);
  ASSERT_EQ(literal.Value.LiteralType, Literal::Type::Float);
  EXPECT_EQ(std::fpclassify(literal.Value.Float), FP_SUBNORMAL);
}

// Separates what the model can carry from what it cannot. Null tests and IN become nodes of their
// own, while list indexes, list ranges and labels inside an expression fail with an error instead
// of being dropped. A null test is also refused when it follows a string operator.
TEST(TransformExpressionTest, ConstructsThatWouldChangeTheQueryAreRefused) {
  ExpectAll({
      {"n.x IS NULL", "isnull(n.x)"},
      {"n.x IS NOT NULL", "notnull(n.x)"},
      {"n.x IN [1, 2]", "in(n.x, [i:1, i:2])"},
      {"n.l[0]", "error: A list index is not supported"},
      {"n.l[0..2]", "error: A list range is not supported"},
      {"n.l[..2]", "error: A list range is not supported"},
      {"n:Person", "error: Labels in an expression are not supported"},
      {"n.x STARTS WITH 'a' IS NULL",
       "error: IN or IS NULL together with a string operator is not supported"},
      {"n.x STARTS WITH m:L", "error: Labels in an expression are not supported"},
      {"NOT (n.x IS NULL)", "not((isnull(n.x)))"},
      {"f(n.x IN [1])", "f(in(n.x, [i:1]))"},
      // Every error is reported, joined in the order met.
      {"n.x IS NULL OR n.y IN [1]", "or(isnull(n.x), in(n.y, [i:1]))"},
  });
}

// 9223372036854775808 and 0x8000000000000000 are the same number, one above the largest signed
// 64-bit integer, so neither may wrap to a negative value. The error quotes the literal as
// written. The last case has two bad literals and expects both messages, in the order of the text,
// so the walk must not stop at the first one.
TEST(TransformExpressionTest, LiteralsThatDoNotConvertFailTheQuery) {
  ExpectAll({
      {"9223372036854775808",
       "error: Unable to convert integer literal 9223372036854775808: value out of range"},
      {"0x8000000000000000",
       "error: Unable to convert integer literal 0x8000000000000000: value out of range"},
      {"01777777777777777777777",
       "error: Unable to convert integer literal 01777777777777777777777: value out of range"},
      {"1e999", "error: Unable to convert floating-point literal 1e999: value out of range"},
      {"1e999 + 0x8000000000000000",
       "error: Unable to convert floating-point literal 1e999: value out of range, Unable to "
       "convert integer literal 0x8000000000000000: value out of range"},
  });
}

// The same expression handling must serve the other clauses: SKIP and LIMIT take arithmetic and
// parameters, not just plain numbers, and a hexadecimal limit is converted, 0x10 giving 16.
TEST(TransformExpressionTest, ExpressionsReachWhereSkipAndLimit) {
  EXPECT_EQ(Transformed("MATCH (n) WHERE n.x > 1 + 1 RETURN n SKIP 1 + 1 LIMIT $p"),
            "MATCH (n) WHERE cmp(n.x, > add(i:1, + i:1)) RETURN n {n} SKIP add(i:1, + i:1) "
            "LIMIT $p");
  EXPECT_EQ(Transformed("MATCH (n) WHERE n.x IS NULL RETURN n"), "MATCH (n) WHERE isnull(n.x) RETURN n {n}");
  EXPECT_EQ(Transformed("MATCH (n) RETURN n LIMIT 0x10"), "MATCH (n) RETURN n {n} LIMIT i:16");
}

}  // namespace
}  // namespace lorvex::cypher
