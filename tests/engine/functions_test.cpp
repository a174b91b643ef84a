// Function names are matched upper-cased, by Unicode case mapping.
#include <gtest/gtest.h>

#include "engine/functions.h"

namespace lorvex::engine {
namespace {

TEST(Functions, NamesAreUpperCasedByUnicodeAndMalformedBytesKept) {
  EXPECT_EQ(UpperCaseFunctionName("ns.größe"), "NS.GRÖßE");
  EXPECT_EQ(UpperCaseFunctionName("élan_x1"), "ÉLAN_X1");
  // Bytes that are not well-formed UTF-8 (an overlong NUL, a surrogate, a cut sequence) are kept.
  const std::vector<std::string> malformed = {"a\xC0\x80z", "\xED\xA0\x80x", "y\xC3"};
  for (const std::string& name : malformed) {
    std::string upper = name;
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    EXPECT_EQ(UpperCaseFunctionName(name), upper);
  }
  EXPECT_NE(FindFunction("COUNT"), nullptr);
  EXPECT_EQ(FindFunction("count"), nullptr) << "the table is looked up with the upper-cased name";
}

}  // namespace
}  // namespace lorvex::engine
