// Generated files of a company's size: the report, the notes or problems and
// the books that an import gives, every id included, are pinned down as they
// were taken from the import whose cost grew with the square of the file, so
// that a faster import keeps giving exactly the same.

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "interop/generated_file_test.hpp"
#include "interop/import.hpp"
#include "interop/interop_fixture_test.hpp"
#include "storage/file/sha256.hpp"

namespace interop::import {
namespace {

using testing::day;

// Every list of the books and every voucher as JSON, hashed.
std::string books_digest(engine::Books& b) {
  using core::json::write;
  // The order of the lists and the JSON form of each are part of the digest. Changing either
  // changes the pinned hashes, even when the books hold the same data.
  std::string all;
  all += core::json::dump_compact(write(*b.groups()));
  all += core::json::dump_compact(write(*b.ledgers()));
  all += core::json::dump_compact(write(*b.voucher_types()));
  all += core::json::dump_compact(write(*b.units()));
  all += core::json::dump_compact(write(*b.stock_groups()));
  all += core::json::dump_compact(write(*b.stock_categories()));
  all += core::json::dump_compact(write(*b.godowns()));
  all += core::json::dump_compact(write(*b.stock_items()));
  all += core::json::dump_compact(write(*b.cost_categories()));
  all += core::json::dump_compact(write(*b.cost_centres()));
  // The range is wide enough to take in vouchers outside the financial year, so one posted under a
  // wrong date still shows in the digest.
  all += core::json::dump_compact(write(*b.vouchers_between(day(2000, 1, 1), day(9999, 12, 31))));
  return storage::sha256_hex(all);
}

// Takes the financial year that the generated vouchers fall in. A failed report is recorded as a
// test failure and gives an empty text, so the caller can go on and compare.
std::string trial_balance(engine::Books& b) {
  auto tb = b.report(engine::reports::ReportRequest::TrialBalance{{day(2026, 4, 1), day(2027, 3, 31)}, false});
  EXPECT_TRUE(tb) << tb.error().text();
  return tb ? tb->to_csv() : "";
}

// Each line gets its newline, the last one included, which is why the expected text below ends
// with one.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

class ImportScale : public testing::InteropFixture {};

// Five of the 5000 vouchers are passed over for their marks, leaving 4995. The eight notes are
// those five and three about ledgers.
TEST_F(ImportScale, FiveThousandLedgersAndVouchersGiveTheReportAndBooksOfBefore) {
  const std::string xml =
      interop::testing::generated_file({.groups = 300, .depth = 10, .ledgers = 5000, .items = 40, .vouchers = 5000});
  auto s = full_company("big.ledger");
  auto r = import(*s, xml, "asha");
  // The error text is cut at 2000 characters, since a failing file of this size could list
  // thousands of problems.
  ASSERT_TRUE(r) << r.error().text().substr(0, 2000);
  EXPECT_EQ(r->summary(),
            "Imported 4995 voucher(s); created 1 cost categories, 3 cost centres, 2 godowns, 301 groups, 5006 ledgers, "
            "1 stock categories, 3 stock groups, 40 stock items, 4 units, 2 voucher types; 4 master(s) already "
            "existed; 8 note(s)");
  // The order is pinned as well as the wording: ledger notes come first, then the vouchers in file
  // order.
  EXPECT_EQ(joined(r->notes),
            "ledger Profit & Loss A/c: primary ledgers are not imported (the P&L account is computed)\n"
            "ledger Party 00003: GSTIN 27AAPFU0939F1ZX left out (\"27AAPFU0939F1ZX\" is not a valid GSTIN: check "
            "character mismatch)\n"
            "ledger Party 00007: pincode 41100 left out\n"
            "Journal J-143 dated 12-Jun-2026: cancelled/optional/deleted, not imported\n"
            "Contra C-286 dated 24-Aug-2026: cancelled/optional/deleted, not imported\n"
            "Payment Y-429 dated 5-Nov-2026: cancelled/optional/deleted, not imported\n"
            "Receipt R-572 dated 17-Jan-2027: cancelled/optional/deleted, not imported\n"
            "Purchase P-715 dated 31-Mar-2027: cancelled/optional/deleted, not imported\n");
  // A mismatch tells that something in the books differs but not what. The summary and notes above
  // are compared first and narrow it down.
  EXPECT_EQ(books_digest(*s), "417957b2e1645e9ba6bc48358e1d024406837070df1120f790806829022a55f8");
  EXPECT_EQ(storage::sha256_hex(trial_balance(*s)), "d39a0069e3e0397ace66d01e3b523d3bc9cc5ea04c1ef54e466c325ee505152a");
  auto ledgers = *s->ledgers();
  EXPECT_EQ(ledgers.size(), 5007u);  // with the new company's Cash
  // The last ledger listed has id 4 among 5007, so the list does not run in order of id. Sorting
  // it by id would change the digest.
  EXPECT_EQ(ledgers.back().id.value(), 4);
}

// Faults are planted among units, groups, ledgers and vouchers, and the run has to go past each
// one to report all eleven. Problems come by step first and by place in the file within a step.
// Loop A and Loop B name each other as parent, so neither can ever be placed, and both are
// reported.
TEST_F(ImportScale, ProblemsOfAGeneratedFileComeInTheirOrderOfBefore) {
  const std::string xml = interop::testing::generated_file(
      {.groups = 120, .depth = 12, .ledgers = 1500, .items = 12, .vouchers = 2100, .faults = true});
  auto s = full_company("faults.ledger");
  auto r = import(*s, xml, "asha");
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().problems()) << r.error().text();
  EXPECT_EQ(r.error().text(),
            "11 problem(s):\n"
            "unit Crate: its base/additional units or conversion are missing\n"
            "groups Branch Offices: \"Branch Offices\" already exists\n"
            "groups Loop A: parent \"Loop B\" is not in the file or the books\n"
            "groups Loop B: parent \"Loop A\" is not in the file or the books\n"
            "groups Orphan: parent \"Nowhere\" is not in the file or the books\n"
            "ledger Lost Party: group \"No Such Group\" not found\n"
            "Payment Y-72 dated 26-Jun-2026: ledger \"Ghost Ledger\" not found\n"
            "Credit Note N-214 dated 17-Dec-2026: ledger \"Ghost Ledger\" not found\n"
            "Nonesuch dated 1-May-2026: voucher type \"Nonesuch\" not found\n"
            "Journal dated 2026-05-01: date \"2026-05-01\" is not YYYYMMDD\n"
            "Journal dated 1-May-2026: \"-12.5%\" is not a number\n"
            "Nothing posted; created 1 cost categories, 3 cost centres, 2 godowns, 121 groups, 1506 ledgers, "
            "1 stock categories, 3 stock groups, 12 stock items, 4 units, 2 voucher types; 4 master(s) already "
            "existed");
  // The books are pinned after the failure too: the masters that could be created stay, with the
  // same ids, although no voucher was posted.
  EXPECT_EQ(books_digest(*s), "c717c223177a2058893695ca74aaeb5c2c652488b881b560c89c3fcc2317bdf7");
}

}  // namespace
}  // namespace interop::import
