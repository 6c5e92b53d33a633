// The voucher register's rows read through the books' compact reading (from
// the file's columns) against the rows made of the decoded vouchers, as
// books without that reading (a server of an earlier build) give them, on the
// shared fixture company with back-dated, amended, cancelled and renumbered
// vouchers and periods cut mid-month: every column's text, the search text
// and the rows the filter shows for each query are the same.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/earlier_books_test.hpp"
#include "storage/read_paths_fixture_test.hpp"
#include "ui/lists/pick_list.hpp"
#include "ui/lists/rows.hpp"
#include "ui/toolkit/qt_env_test.hpp"

namespace ui::lists {
namespace {

using storage::testing::day;
using Period = engine::reports::Period;

// What a row shows: its columns' texts, its search text and the voucher it opens.
std::vector<std::string> shown(const VoucherRow& r) {
  std::vector<std::string> out;
  for (const auto& c : view(r).columns) out.push_back(c.text);
  out.push_back(r.search);
  out.push_back(std::to_string(r.id.value()) + "/" + std::to_string(r.rev));
  out.push_back(r.narration);
  return out;
}

class RegisterRows : public storage::testing::ReadPathsFixture {
 protected:
  static std::vector<Period> periods() {
    return both_years_and({Period{day(2026, 4, 6), day(2026, 5, 10)}, Period{day(2026, 4, 10), day(2026, 4, 10)},
                           Period{day(2025, 1, 1), day(2025, 4, 9)}});
  }

  // The register of each period from the columns equals the one from the
  // decoded vouchers, and filters alike.
  void expect_rows_as_decoded(std::string_view when) {
    const std::vector<std::string> queries{"",         "p",     "pay",  "payment", "mj", "mj-9",       "rent", "\u20b9",
                                           "for june", "\"x\"", "ravi", "cash 3",  "s",  "sales ravi", "zzz"};
    for (const Period& p : periods()) {
      const std::string at = std::string(when) + ", " + p.from.iso() + " to " + p.to.iso();
      engine::testing::EarlierBooks earlier(*store);
      auto quick = load_register(*store, p.from, p.to);
      auto whole = load_register(earlier, p.from, p.to);
      ASSERT_TRUE(quick) << at << ": " << quick.error();
      ASSERT_TRUE(whole) << at << ": " << whole.error();
      EXPECT_EQ(earlier.calls, (std::vector<std::string>{"voucher_types", "voucher_list (not offered)", "ledgers",
                                                         "vouchers_between"}))
          << at;
      ASSERT_EQ(quick->size(), whole->size()) << at;
      for (std::size_t i = 0; i < quick->size(); ++i)
        EXPECT_EQ(shown((*quick)[i]), shown((*whole)[i])) << at << ", row " << i;
      PickList a, b;
      a.set_rows(*quick);
      b.set_rows(*whole);
      for (const auto& q : queries) {
        a.search(q);
        b.search(q);
        EXPECT_EQ(a.visible(), b.visible()) << at << ", query \"" << q << "\"";
      }
    }
  }
};

TEST_F(RegisterRows, ShowWhatTheDecodedVouchersShow) {
  ASSERT_NO_FATAL_FAILURE(expect_rows_as_decoded("as built"));
  ASSERT_NO_FATAL_FAILURE(alter_for_reads());
  ASSERT_NO_FATAL_FAILURE(expect_rows_as_decoded("after the amendments"));

  // The first year's rows as shown, newest first (the rows of one date the
  // one stored last first).
  auto rows = load_register(*store, year1().from, year1().to);
  ASSERT_TRUE(rows) << rows.error();
  std::vector<std::vector<std::string>> got;
  for (const auto& r : *rows) {
    auto columns = shown(r);
    columns.resize(6);
    got.push_back(columns);
  }
  const std::vector<std::vector<std::string>> want{
      {"10-Jan-2026", "Receipt", "3", "State Bank", "Cancelled", "1,000.00"},
      {"1-Dec-2025", "Receipt", "2", "State Bank", "Optional", "500.00"},
      // Without entry lines: the voucher's party and the sum of its item lines.
      {"1-Nov-2025", "Delivery Note", "1", "Ravi Stores", "", "400.00"},
      {"1-Oct-2025", "Sales Order", "1", "Ravi Stores", "", "600.00"},
      {"1-Sep-2025", "Stock Journal", "1", "", "", "500.00"},
      {"1-Aug-2025", "Payment", "2", "Mehta Supplies", "", "2,000.00"},
      {"25-Jul-2025", "Receipt", "1", "State Bank", "", "2,000.00"},
      {"20-Jun-2025", "Payment", "1", "Rent", "", "800.00"},
      {"20-Jun-2025", "Payment", "1", "Rent", "", "1,200.50"},
      {"15-May-2025", "Sales", "1", "Ravi Stores", "", "3,000.00"},
      {"10-Apr-2025", "Purchase", "1", "Purchases", "", "2,000.00"},
  };
  EXPECT_EQ(got, want);
  // The filter finds the notes and orders by their party.
  PickList list;
  list.set_rows(*rows);
  list.search("delivery ravi");
  ASSERT_EQ(list.visible().size(), 1u);
  EXPECT_EQ((*rows)[list.visible().front()].voucher_type, "Delivery Note");
  list.search("order ravi stores");
  ASSERT_EQ(list.visible().size(), 1u);
  EXPECT_EQ((*rows)[list.visible().front()].voucher_type, "Sales Order");
  const auto& amended = (*rows)[8];
  EXPECT_EQ(amended.search, "1 Payment Rent rent \"for June\" \\ paid\n\u20b9 \"narration\":\"x\"\t");
}

}  // namespace
}  // namespace ui::lists
