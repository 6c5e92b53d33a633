#include "ui/lists/pick_list.hpp"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QListView>

#include <optional>
#include <string>
#include <vector>

#include "ui/toolkit/cell.hpp"
#include "ui/toolkit/fuzzy.hpp"
#include "ui/toolkit/qt_env_test.hpp"

namespace ui {
namespace {

using lists::LedgerChoice;

std::vector<LedgerChoice> ledgers(std::vector<std::string> names) {
  std::vector<LedgerChoice> out;
  int64_t id = 1;
  for (auto& n : names) out.push_back({std::move(n), "Cash-in-Hand", core::LedgerId{id++}});
  return out;
}

struct Reports {
  explicit Reports(PickList& list) {
    QObject::connect(&list, &PickList::highlighted, [this](std::size_t i) { highlighted.push_back(i); });
    QObject::connect(&list, &PickList::chosen, [this](std::size_t p) { chosen.push_back(p); });
    QObject::connect(&list, &PickList::cancelled, [this] { ++cancelled; });
  }
  std::vector<std::size_t> highlighted, chosen;
  int cancelled = 0;
};

TEST(PickList, SearchFiltersAndSelectsTheFirstShownRow) {
  PickList list("Type a ledger name \u00b7 Enter shows its account");
  list.set_rows(ledgers({"Cash", "Cash Sales", "Petty Cash", "Creditors Cash A/c"}));
  EXPECT_EQ(list.filter()->placeholderText().toStdString(), "Type a ledger name \u00b7 Enter shows its account");
  EXPECT_EQ(list.visible(), (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(list.selected(), 0u);
  list.search("pcsh");
  EXPECT_EQ(list.visible(), (std::vector<std::size_t>{2}));
  EXPECT_EQ(list.selected(), 0u);
  EXPECT_EQ(list.row<LedgerChoice>(0).name, "Petty Cash");
  EXPECT_EQ(list.view()->model()->rowCount(), 1);
  list.search("hcsa");
  EXPECT_TRUE(list.visible().empty());
  EXPECT_EQ(list.selected(), std::nullopt);
  list.search("   ");
  EXPECT_EQ(list.visible(), (std::vector<std::size_t>{0, 1, 2, 3}));
  list.select_index(3);
  EXPECT_EQ(list.selected(), 3u);
}

TEST(PickListDeathTest, RowsOfAnotherKindStopTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  PickList list;
  EXPECT_TRUE(list.rows<LedgerChoice>().empty()) << "no rows set yet";
  list.set_rows(ledgers({"Cash", "Bank"}));
  EXPECT_DEATH((void)list.rows<lists::CompanyEntry>(), "another kind");
}

TEST(PickList, KeysMoveChooseAndCancel) {
  PickList list;
  Reports reports(list);
  list.set_rows(ledgers({"Cash", "Bank", "Capital", "Cash Sales"}));
  test::show(list);
  list.filter()->setFocus();
  test::type(list, "ca");  // Cash, Capital, Cash Sales
  test::settle();
  EXPECT_EQ(list.visible(), (std::vector<std::size_t>{0, 2, 3}));
  test::press(list, Qt::Key_Down);
  test::press(list, Qt::Key_Down);
  test::press(list, Qt::Key_Down);  // stops at the last row
  EXPECT_EQ(list.selected(), 2u);
  test::press(list, Qt::Key_Up);
  test::press(list, Qt::Key_Return);
  test::settle();
  EXPECT_EQ(reports.chosen, (std::vector<std::size_t>{1}));
  EXPECT_EQ(list.row<LedgerChoice>(reports.chosen[0]).name, "Capital");
  ASSERT_FALSE(reports.highlighted.empty());
  EXPECT_EQ(reports.highlighted.back(), 2u) << "highlighted reports the load index";
  test::press(list, Qt::Key_Escape);
  test::settle();
  EXPECT_EQ(reports.cancelled, 1);
}

// The chosen row is kept in sight: a shown list scrolls to it and back to
// the top when a search chooses the first row; a list scrolled down, then
// hidden and given its first row (or new rows), shows that row at the top.
TEST(PickList, KeepsTheSelectedRowInSight) {
  std::vector<std::string> names;
  for (int i = 0; i < 500; ++i) names.push_back("Ledger " + std::to_string(i));
  PickList list;
  list.resize(300, 240);
  list.set_rows(ledgers(names));
  test::show(list);
  const auto top_row = [&] { return list.view()->indexAt(QPoint(4, 4)).row(); };
  EXPECT_EQ(top_row(), 0);
  list.select_position(400);
  test::settle();
  EXPECT_GT(top_row(), 300);
  EXPECT_TRUE(list.view()->viewport()->rect().intersects(list.view()->visualRect(list.view()->currentIndex())));
  list.search("ledger");
  test::settle();
  EXPECT_EQ(top_row(), 0);

  for (bool new_rows : {false, true}) {
    list.select_position(450);
    test::settle();
    ASSERT_GT(top_row(), 300);
    list.hide();
    if (new_rows) {
      list.set_rows(ledgers(names));
    } else {
      list.select_position(0);
    }
    test::show(list);
    test::settle();
    EXPECT_EQ(list.selected(), 0u) << new_rows;
    EXPECT_EQ(top_row(), 0) << new_rows;
  }
  // A deep row chosen while the list is hidden is in sight once it is shown.
  list.hide();
  list.select_position(420);
  test::show(list);
  test::settle();
  EXPECT_GT(top_row(), 300);
  EXPECT_TRUE(list.view()->viewport()->rect().intersects(list.view()->visualRect(list.view()->currentIndex())));
}

struct TypingCase {
  const char* name;
  std::vector<std::string> rows;
  std::string typed;  // typed key by key, then erased key by key
};

class TypedFilter : public ::testing::TestWithParam<TypingCase> {};

// Each key typed into the filter or erased from it shows the rows a filter
// of the whole list by the text then in the box gives, in its order, the
// first of them selected: narrowing the last rows as the text grows, and
// widening again as it is erased, past blanks and past more letters than the
// filter keeps answers for.
TEST_P(TypedFilter, ShowsTheRowsOfTheWholeListFiltered) {
  const TypingCase& c = GetParam();
  PickList list;
  list.set_rows(ledgers(c.rows));
  test::show(list);
  list.filter()->setFocus();
  const auto expect_shown = [&](const std::string& at) {
    const std::string text = list.filter()->text().toStdString();
    const std::vector<std::size_t> want = fuzzy::filter(c.rows, text);
    ASSERT_EQ(list.visible(), want) << at << ", filter \"" << text << "\"";
    const QAbstractItemModel* model = list.view()->model();
    ASSERT_EQ(model->rowCount(), static_cast<int>(want.size())) << at;
    for (std::size_t p = 0; p < want.size(); ++p)
      EXPECT_EQ(model->index(static_cast<int>(p), 0).data().toString().toStdString(), c.rows[want[p]]) << at;
    EXPECT_FALSE(model->index(static_cast<int>(want.size()), 0).isValid()) << at;
    EXPECT_EQ(list.selected(), want.empty() ? std::nullopt : std::optional<std::size_t>(0)) << at;
  };
  for (std::size_t n = 1; n <= c.typed.size(); ++n) {
    test::type(list, c.typed.substr(n - 1, 1));
    ASSERT_NO_FATAL_FAILURE(expect_shown("typed " + std::to_string(n)));
  }
  for (std::size_t n = c.typed.size(); n-- > 0;) {
    test::press(list, Qt::Key_Backspace);
    ASSERT_NO_FATAL_FAILURE(expect_shown("erased to " + std::to_string(n)));
  }
}

std::vector<std::string> register_texts() {
  std::vector<std::string> out;
  const std::vector<std::string> parties{"Retailer 51", "Retailer 5", "Mehta Supplies", "Ravi Stores", "Cash"};
  const std::vector<std::string> types{"Sales", "Purchase", "Receipt", "Payment"};
  for (std::size_t i = 0; i < 300; ++i)
    out.push_back(std::to_string(i) + " " + types[i % types.size()] + " " + parties[(i * 7) % parties.size()] +
                  (i % 3 ? " rent" : " CASH sale"));
  return out;
}

std::vector<std::string> letter_runs() {
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  std::vector<std::string> out;
  for (std::size_t n = 0; n <= letters.size(); ++n) {
    out.push_back(letters.substr(0, n) + " Sales");
    out.push_back("Ravi " + letters.substr(n));
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Keys, TypedFilter,
                         ::testing::Values(TypingCase{"PartyAndNumber", register_texts(), "ret 51"},
                                           TypingCase{"BlanksAndCapitals", register_texts(), "Cash  S"},
                                           TypingCase{"NothingMatchesThenSomething", register_texts(), "rzq"},
                                           TypingCase{"MoreLettersThanAnswersKept", letter_runs(),
                                                      "abcdefghijklmnopqrstuvw"}),
                         [](const auto& info) { return std::string(info.param.name); });

// How fast a filter runs is the lists benchmark's (bench/lists_bench.cpp).
TEST(PickList, TenThousandRowsFilterPrefixesFirst) {
  std::vector<std::string> names;
  for (int i = 0; i < 10000; ++i) names.push_back("Ledger " + std::to_string(i) + " Sundry Party");
  PickList list;
  list.set_rows(ledgers(std::move(names)));
  list.search("ledger 99");
  ASSERT_GE(list.visible().size(), 111u);  // prefixes first: 99, 990-999, 9900-9999
  EXPECT_EQ(list.visible()[0], 99u);
  EXPECT_EQ(list.visible()[110], 9999u);
}

TEST(ChartRows, DrawIndentedWithTheirDetail) {
  const lists::ChartRow group{core::GroupId{1}, "Current Assets", "Assets", 0};
  const lists::ChartRow ledger{core::LedgerId{2}, "Cash", "", 2};
  EXPECT_TRUE(lists::view(group).strong);
  EXPECT_FALSE(lists::view(ledger).strong);
  EXPECT_EQ(lists::view(ledger).depth, 2);
}

}  // namespace
}  // namespace ui
