// Writing AND/OR trees as SQL, distributing their ORs into alternatives, and the cap on them.
#include "engine/and_or_expression.h"

#include <gtest/gtest.h>

namespace lorvex::engine {
namespace {

AndOrExpression leaf(const std::string& text) { return NewAndOrLeaf(text); }

// Keeps the order of the alternatives, so comparing the texts checks their sequence as well as
// their content.
std::vector<std::string> written(const std::vector<AndOrExpression>& alternatives) {
  std::vector<std::string> texts;
  for (const auto& alternative : alternatives) texts.push_back(WriteAndOrExpression(alternative));
  return texts;
}

TEST(AndOrExpression, WritingParenthesisesOnlyGroupsOfTwoOrMoreTexts) {
  struct Case {
    std::string name;
    AndOrExpression tree;
    std::string sql;
  };
  // What counts is the number of non-empty texts, not of members: the group with two empty members
  // and x is left with one text and gets no parentheses.
  const std::vector<Case> cases = {
      {"leaf", leaf("x"), "x"},
      {"one-member AND", NewAndGroup({leaf("x")}), "x"},
      {"AND", NewAndGroup({leaf("x"), leaf("y")}), "(x AND y)"},
      {"OR", NewOrGroup({leaf("x"), leaf("y")}), "(x OR y)"},
      {"empty AND", NewAndGroup(), ""},
      {"empty OR", NewOrGroup(), ""},
      {"zero value", AndOrExpression{}, ""},
      {"empty members dropped", NewAndGroup({NewOrGroup(), leaf("x"), NewAndGroup()}), "x"},
      {"nested", NewAndGroup({NewOrGroup({leaf("a"), leaf("b")}), leaf("c")}), "((a OR b) AND c)"},
  };
  for (const auto& c : cases) EXPECT_EQ(WriteAndOrExpression(c.tree), c.sql) << c.name;
}

TEST(AndOrExpression, DisjunctiveLeafIsParenthesisedOnlyWhereItJoinsOthers) {
  // The flag tells the writer that the text has an OR at its top level. Joined without
  // parentheses, t AND a OR b would mean (t AND a) OR b, as AND binds tighter in SQL.
  const AndOrExpression where = NewAndOrLeaf("a OR b", true);
  EXPECT_EQ(WriteAndOrExpression(where), "a OR b");
  // Groups of one member join nothing, however deeply they nest, so the text stays bare.
  EXPECT_EQ(WriteAndOrExpression(NewAndGroup({NewAndGroup({where})})), "a OR b");
  EXPECT_EQ(WriteAndOrExpression(NewAndGroup({leaf("t"), NewAndGroup({where})})), "(t AND (a OR b))");
  // Through unwinding, as the translator writes it.
  auto alternatives = UnwindOrExpressions(NewAndGroup({NewOrGroup({leaf("t")}), NewAndGroup({where})}));
  ASSERT_TRUE(alternatives);
  // The marked leaf is not split at its OR: it stays one alternative, and its flag must survive
  // unwinding for the parentheses to appear.
  EXPECT_EQ(written(*alternatives), std::vector<std::string>{"(t AND (a OR b))"});
}

TEST(AndOrExpression, UnwindingDistributesOrsInOrder) {
  struct Case {
    std::string name;
    AndOrExpression tree;
    std::vector<std::string> alternatives;
  };
  // The number of alternatives is the product over the members of an AND: two ORs of two give 2 *
  // 2 = 4, with the last OR changing fastest. In the worked example it is 2 * 1 * 1 = 2, and the
  // nested AND keeps its own parentheses.
  const std::vector<Case> cases = {
      {"leaf", leaf("x"), {"x"}},
      {"OR", NewOrGroup({leaf("x"), leaf("y")}), {"x", "y"}},
      {"empty AND", NewAndGroup(), {}},
      {"empty OR", NewOrGroup(), {}},
      {"empty leaf", leaf(""), {}},
      {"AND with an empty OR in the middle", NewAndGroup({leaf("a"), NewOrGroup(), leaf("b")}), {"b"}},
      {"empty OR first", NewAndGroup({NewOrGroup(), leaf("a"), leaf("b")}), {"(a AND b)"}},
      {"two ORs",
       NewAndGroup({NewOrGroup({leaf("x1"), leaf("x2")}), NewOrGroup({leaf("y1"), leaf("y2")})}),
       {"(x1 AND y1)", "(x1 AND y2)", "(x2 AND y1)", "(x2 AND y2)"}},
      {"pairs nest from the left",
       NewAndGroup({leaf("c1"), leaf("c2"), leaf("c3")}),
       {"((c1 AND c2) AND c3)"}},
      {"worked example",
       NewAndGroup({NewOrGroup({leaf("x1"), leaf("x2")}), NewAndGroup({leaf("y"), leaf("z")}),
                    NewOrGroup({leaf("w")})}),
       {"((x1 AND (y AND z)) AND w)", "((x2 AND (y AND z)) AND w)"}},
  };
  for (const auto& c : cases) {
    auto alternatives = UnwindOrExpressions(c.tree);
    ASSERT_TRUE(alternatives) << c.name;
    EXPECT_EQ(written(*alternatives), c.alternatives) << c.name;
    // Even a lone leaf comes back inside an AND group, so callers can treat all alternatives
    // alike; a group of one still writes as x.
    for (const auto& alternative : *alternatives) {
      EXPECT_TRUE(alternative.And) << c.name;
      EXPECT_FALSE(alternative.IsLeaf()) << c.name;
    }
  }
}

TEST(AndOrExpression, CrossProductPairsEveryAlternativeWithYFastest) {
  const std::vector<AndOrExpression> xs = {leaf("x1"), leaf("x2")};
  const std::vector<AndOrExpression> ys = {leaf("y1"), leaf("y2"), leaf("y3")};
  const auto product = CrossProductExpressions(xs, ys);
  // Two by three gives six pairs, with the left side held while the right side runs through its
  // values.
  EXPECT_EQ(written(product), (std::vector<std::string>{"(x1 AND y1)", "(x1 AND y2)", "(x1 AND y3)",
                                                        "(x2 AND y1)", "(x2 AND y2)", "(x2 AND y3)"}));
  for (const auto& pair : product) EXPECT_EQ(pair.Children.size(), 2u);
  // An empty side leaves nothing to pair with, so the product is empty and not a copy of the other
  // side.
  EXPECT_TRUE(CrossProductExpressions(xs, {}).empty());
  EXPECT_EQ(xs[0].Expression, "x1");  // inputs are left as they were
}

TEST(AndOrExpression, AlternativesBeyondTheCapAreRefused) {
  // Builds an AND of two-way ORs, so the alternatives double with each group: count groups give 2
  // to the power of count.
  auto groups = [](int count) {
    AndOrExpression tree = NewAndGroup();
    for (int i = 0; i < count; ++i) {
      tree.Children.push_back(NewOrGroup({leaf("p" + std::to_string(i)), leaf("q" + std::to_string(i))}));
    }
    return tree;
  };
  auto ten = UnwindOrExpressions(groups(10));
  ASSERT_TRUE(ten);
  // Ten groups give 2^10 = 1024, exactly the default cap, which is still allowed.
  EXPECT_EQ(ten->size(), 1024u);
  // The last alternative takes the second member of every group. Pairs nest from the left, so the
  // text grows as (q0 AND q1), then ((q0 AND q1) AND q2), and so on.
  std::string last = "q0";
  for (int i = 1; i < 10; ++i) last = "(" + last + " AND q" + std::to_string(i) + ")";
  EXPECT_EQ(WriteAndOrExpression(ten->back()), last);

  // Eleven groups would give 2048; the result is an error and not a list cut off at the cap.
  auto eleven = UnwindOrExpressions(groups(11));
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().Message(), "Query expands to more than 1024 alternatives");

  // The sum of an OR group counts as well, and the cap can be lowered.
  auto wide = UnwindOrExpressions(NewOrGroup({leaf("a"), leaf("b"), leaf("c")}), 2);
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().Message(), "Query expands to more than 2 alternatives");
  // With a cap of 4, two groups give 2 * 2 = 4 and pass, while three give 8 and fail.
  EXPECT_TRUE(UnwindOrExpressions(groups(2), 4));
  EXPECT_FALSE(UnwindOrExpressions(groups(3), 4));
}

}  // namespace
}  // namespace lorvex::engine
