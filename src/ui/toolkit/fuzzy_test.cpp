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
  // So does the kept filter, fresh and after another query.
  KeptFilter kept(c.items);
  EXPECT_EQ(kept.filter(c.query), c.expected);
  (void)kept.filter("c");
  EXPECT_EQ(kept.filter(c.query), c.expected);
  // And one given its texts by index.
  KeptFilter by_index(c.items.size(), [&](std::size_t i) -> const std::string& { return c.items[i]; });
  EXPECT_EQ(by_index.filter(c.query), c.expected);
}

const std::vector<std::string> kCash{"Cash", "Cash Sales", "Petty Cash", "Creditors Cash A/c"};

INSTANTIATE_TEST_SUITE_P(
    Queries, FilterTable,
    ::testing::Values(FilterCase{"EmptyKeepsListOrder", kCash, "", {0, 1, 2, 3}},
                      FilterCase{"BlanksKeepListOrder", kCash, "   ", {0, 1, 2, 3}},
                      FilterCase{"EqualPrefixWord", kCash, "cash", {0, 1, 2, 3}},
                      FilterCase{
                          "WordPrefixBeforeSubsequence", {"Bank Charges", "Cash", "Cheque Bank"}, "ch", {2, 0, 1}},
                      FilterCase{"SubsequenceOnly", kCash, "pcsh", {2}}, FilterCase{"NoMatch", kCash, "hcsa", {}},
                      FilterCase{"CaseInsensitiveBothSides", kCash, "  PETTY  ", {2}},
                      FilterCase{"InnerBlankIsKept", kCash, "petty c", {2}},
                      FilterCase{"GradesSortBeforePositions", {"axb", "ab c", "x ab", "ab"}, "ab", {3, 1, 2, 0}},
                      FilterCase{"ItemIsNotTrimmed", {" cash", "cash "}, "cash", {1, 0}},
                      FilterCase{"WordsSplitAtAnyWhiteSpace", {"Petty\tCash", "Petty\u00a0Cash"}, "cash", {0, 1}},
                      FilterCase{"UnicodeLowerCase", {"\u00c9COLE", "ecole"}, "\u00e9cole", {0}},
                      FilterCase{"SubsequenceByCharacter", {"\u00e9a", "x\u00e9"}, "\u00e9", {0, 1}},
                      FilterCase{"QueryCodePointsNotBytes", {"\u00e0\u00a9"}, "\u00e9", {}},
                      // A plain query in texts of other characters: a word starts after white space of
                      // any script, not after a letter or an ill-formed byte; a subsequence skips them.
                      FilterCase{"PlainQueryAmongOtherCharacters",
                                 {"x\u00a0cash", "x\u2003cash", "\u00e9cash", "x\tcash", "xcash",
                                  "\xe2\x80"
                                  "cash",
                                  "X\u3000CASH", "cashx", "\u00e9cash cash", "c\u00e9a\u00e9s\u00e9h", "\u00e9cas"},
                                 "cash",
                                 {7, 0, 1, 3, 6, 8, 2, 4, 5, 9}}),
    [](const auto& info) { return std::string(info.param.name); });

// Typing into a kept filter: each answer is the plain filter's, whether the
// query grew by a character (then only the last matches are graded), shrank,
// was replaced, or grew by blanks and letters of other cases and scripts.
TEST(KeptFilter, AnswersAsThePlainFilterWhileTyping) {
  std::vector<std::string> items{"Cash",
                                 "Cash Sales",
                                 "Petty Cash",
                                 "Creditors Cash A/c",
                                 "\u00c9COLE Fees",
                                 "ecole",
                                 "Bank Charges",
                                 "Cheque Bank",
                                 " cash",
                                 "x\u00e9 cash",
                                 ""};
  // A longer list of made-up texts: numbers, types and parties as the register has them.
  const std::vector<std::string> parties{"Ravi Stores", "Mehta Supplies", "\u00c9cole Normale", "State Bank", "Cash"};
  const std::vector<std::string> types{"Sales", "Purchase", "Receipt", "Payment"};
  for (int i = 0; i < 400; ++i)
    items.push_back(std::to_string(i) + " " + types[static_cast<std::size_t>(i) % types.size()] + " " +
                    parties[static_cast<std::size_t>(i * 7) % parties.size()] + (i % 3 ? " rent" : " CASH sale"));
  KeptFilter kept(items);
  KeptFilter by_index(items.size(), [&](std::size_t i) { return std::string_view(items[i]); });
  const std::vector<std::string> typed{"c",    "ca",   "cas",    "cash",    "cash ",    "cash s",  "cash sa", "cash",
                                       "ca",   "",     "R",      "Ra",      "Rav",      "ravi s",  "1",       "12",
                                       "12 ",  "12 s", "\u00c9", "\u00e9c", "\u00e9co", "x",       "x\u00e9", "zzz",
                                       "zzzz", "  pe", "  pet",  "pett",    "petty c",  "petty ca"};
  std::string last;
  for (const std::string& q : typed) {
    const auto got = kept.filter(q);
    EXPECT_EQ(got, filter(items, q)) << "query \"" << q << "\" after \"" << last << "\"";
    EXPECT_EQ(by_index.filter(q), got) << "query \"" << q << "\"";
    last = q;
  }
  // Growing by a letter grades only the matches of the shorter query.
  (void)kept.filter("rav");
  const std::size_t matched = kept.filter("ravi").size();
  EXPECT_EQ(kept.last_graded(), filter(items, "rav").size());
  (void)kept.filter("ravi ");
  EXPECT_EQ(kept.last_graded(), matched);
  (void)kept.filter("bank");
  EXPECT_EQ(kept.last_graded(), items.size());
}

// Erasing back to a query typed on the way gives its kept answer without
// grading; past the answers kept, the shorter queries are graded afresh.
TEST(KeptFilter, ErasingGivesTheAnswersTypedOnTheWay) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  std::vector<std::string> items;
  for (std::size_t n = 0; n <= letters.size(); ++n) {
    items.push_back(letters.substr(0, n) + " Sales");
    items.push_back("Ravi " + letters.substr(0, n));
  }
  KeptFilter kept(items);
  const std::string typed = letters.substr(0, KeptFilter::kKeptAnswers + 4);
  for (std::size_t n = 1; n <= typed.size(); ++n) (void)kept.filter(typed.substr(0, n));
  for (std::size_t n = typed.size() - 1; n >= 1; --n) {
    const std::string q = typed.substr(0, n);
    EXPECT_EQ(kept.filter(q), filter(items, q)) << "erased to \"" << q << "\"";
    if (n > typed.size() - KeptFilter::kKeptAnswers) {
      EXPECT_EQ(kept.last_graded(), 0u) << q;
    } else {
      EXPECT_EQ(kept.last_graded(), items.size()) << q;
    }
  }
  // The last letter replaced: the matches of the query both start with are graded.
  (void)kept.filter("abc");
  (void)kept.filter("abcd");
  EXPECT_EQ(kept.filter("abce"), filter(items, "abce"));
  EXPECT_EQ(kept.last_graded(), filter(items, "abc").size());
}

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
