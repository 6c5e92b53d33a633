#include "ui/toolkit/fuzzy.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ui::fuzzy {
namespace {

struct FilterCase {
  const char* name;
  std::vector<std::string> items;
  std::string query;
  std::vector<std::size_t> expected;
};

class FilterTable : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTable, RanksByGradeThenPosition) {
  const FilterCase& c = GetParam();
  EXPECT_EQ(filter(c.items, c.query), c.expected);
  // The entry point over shared texts behaves the same.
  std::vector<std::shared_ptr<const std::string>> shared;
  for (const auto& item : c.items) shared.push_back(std::make_shared<const std::string>(item));
  EXPECT_EQ(filter(std::span<const std::shared_ptr<const std::string>>(shared), c.query), c.expected);
}

const std::vector<std::string> kCash{"Cash", "Cash Sales", "Petty Cash", "Creditors Cash A/c"};

INSTANTIATE_TEST_SUITE_P(
    Queries, FilterTable,
    ::testing::Values(
        FilterCase{"EmptyKeepsListOrder", kCash, "", {0, 1, 2, 3}},
        FilterCase{"BlanksKeepListOrder", kCash, "   ", {0, 1, 2, 3}},
        FilterCase{"EqualPrefixWord", kCash, "cash", {0, 1, 2, 3}},
        FilterCase{"WordPrefixBeforeSubsequence", {"Bank Charges", "Cash", "Cheque Bank"}, "ch",
                   {2, 0, 1}},
        FilterCase{"SubsequenceOnly", kCash, "pcsh", {2}}, FilterCase{"NoMatch", kCash, "hcsa", {}},
        FilterCase{"CaseInsensitiveBothSides", kCash, "  PETTY  ", {2}},
        FilterCase{"InnerBlankIsKept", kCash, "petty c", {2}},
        FilterCase{"GradesSortBeforePositions", {"axb", "ab c", "x ab", "ab"}, "ab", {3, 1, 2, 0}},
        FilterCase{"ItemIsNotTrimmed", {" cash", "cash "}, "cash", {1, 0}},
        FilterCase{"WordsSplitAtAnyWhiteSpace", {"Petty\tCash", "Petty\u00a0Cash"}, "cash", {0, 1}},
        FilterCase{"UnicodeLowerCase", {"\u00c9COLE", "ecole"}, "\u00e9cole", {0}},
        FilterCase{"SubsequenceByCharacter", {"\u00e9a", "x\u00e9"}, "\u00e9", {0, 1}},
        FilterCase{"QueryCodePointsNotBytes", {"\u00e0\u00a9"}, "\u00e9", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Subsequence, ComparesCharactersInOrder) {
  EXPECT_TRUE(is_subsequence("", ""));
  EXPECT_TRUE(is_subsequence("", "abc"));
  EXPECT_TRUE(is_subsequence("ac", "abc"));
  EXPECT_FALSE(is_subsequence("ca", "abc"));
  EXPECT_FALSE(is_subsequence("A", "abc"));
  EXPECT_TRUE(is_subsequence("\u00e9\u00e9", "x\u00e9y\u00e9"));
  EXPECT_FALSE(is_subsequence("\u00e9\u00e9", "x\u00e9y"));
}

}  // namespace
}  // namespace ui::fuzzy
