// The daily ledger balances: a ledger's balance on a date, verification
// against the journal, the rebuild, and what a damaged journal gives.

#include <algorithm>

#include "storage/store_vouchers_fixture_test.hpp"

namespace storage::testing::vouchers {
namespace {

using engine::balances::Day;
using engine::balances::Mismatch;

// Sets up the stored day figures and the journal through ordinary postings and through raw SQL
// behind the store's back, then checks what the store answers. Rows of ledger_daily hold whole
// paise with debit and credit apart, so 100.00 is 10000. The journal is the authority: damage to
// ledger_daily shows up as mismatches that a rebuild repairs, while damage to a revision's body
// makes verify and the rebuild fail. A test that changes revisions must call
// allow_revision_updates first, after its postings.
class VoucherBalances : public VoucherTest {
 protected:
  std::vector<Mismatch> mismatches() {
    // A verify that fails is recorded here as a test failure, so the empty list returned in its
    // place cannot pass for a file without mismatches.
    auto m = store->verify();
    EXPECT_TRUE(m) << m.error();
    return m ? *m : std::vector<Mismatch>{};
  }

  std::string balance(core::LedgerId id, std::string_view date) {
    auto b = store->ledger_balance(id, on(date));
    EXPECT_TRUE(b) << b.error();
    // No amount reads as "<error>", so a failed reading also fails the caller's comparison.
    return b ? b->to_string() : "<error>";
  }

  // Lets a test damage a stored revision on purpose.
  void allow_revision_updates() {
    damaged = true;
    sql("DROP TRIGGER revisions_no_update");
  }
};

TEST_F(VoucherBalances, ALedgersBalanceIsItsOpeningPlusTheDaysUpToTheDate) {
  const auto loan = make_ledger("Loan to Ravi", "Loans & Advances (Asset)", [](auto& l) { l.opening = amt("5000"); });
  EXPECT_EQ(balance(loan, "2026-04-01"), "5000.00");  // no daily rows: the opening
  damaged = true;                                     // daily rows without vouchers
  const std::string id = std::to_string(loan.value());
  sql("INSERT INTO ledger_daily (ledger_id, date, debit, credit) VALUES (" + id + ", '2026-04-01', 10000, 0), (" + id +
      ", '2026-04-02', 0, 30000)");
  // The date asked for is itself included: the day before the first row gives the bare opening, 1
  // April adds 10000 paise (5000.00 + 100.00 = 5100.00), and 2 April takes off 30000 (4800.00).
  EXPECT_EQ(balance(loan, "2026-03-31"), "5000.00");
  EXPECT_EQ(balance(loan, "2026-04-01"), "5100.00");
  EXPECT_EQ(balance(loan, "2026-04-02"), "4800.00");
  // An unknown ledger is an error, not a balance of zero.
  EXPECT_EQ(error_of(store->ledger_balance(core::LedgerId{404}, on("2026-04-02"))),
            BooksError::not_found("ledger", 404));
}

TEST_F(VoucherBalances, VerifyListsEveryLedgerDayThatDiffersInOrder) {
  // The payment debits rent and credits cash with 10000 paise each on 5 April; these are the two
  // correct rows that are damaged below.
  post(payment("2026-04-05", "100.00"));
  EXPECT_TRUE(mismatches().empty());
  const std::string r = std::to_string(rent.value()), c = std::to_string(cash.value()),
                    b = std::to_string(bank.value());
  damaged = true;
  // A stored day without movement, a movement without its stored day, a zero
  // row (no mismatch) and a wrong figure.
  sql("INSERT INTO ledger_daily (ledger_id, date, debit, credit) VALUES (" + b + ", '2026-04-01', 100, 0), (" + b +
      ", '2026-04-02', 0, 0)");
  sql("DELETE FROM ledger_daily WHERE ledger_id = " + r);
  sql("UPDATE ledger_daily SET credit = 9999 WHERE ledger_id = " + c);

  // In each mismatch the stored figures come first and the journal's second. A missing row counts
  // as 0/0 on its side, so rent reads 0/0 against 10000/0. The bank's 0/0 row of 2 April equals
  // having no movement and is left out.
  std::vector<Mismatch> want = {
      {cash, on("2026-04-05"), Day{0, 9999}, Day{0, 10000}},
      {rent, on("2026-04-05"), Day{0, 0}, Day{10000, 0}},
      {bank, on("2026-04-01"), Day{100, 0}, Day{0, 0}},
  };
  // The ledgers' ids come from the fixture, so the expected list is sorted by ledger and then date
  // rather than relying on the order written above. The comparison below also checks the order
  // verify gives.
  std::sort(want.begin(), want.end(), [](const Mismatch& x, const Mismatch& y) {
    return std::pair{x.ledger, x.date} < std::pair{y.ledger, y.date};
  });
  EXPECT_EQ(mismatches(), want);
}

TEST_F(VoucherBalances, RebuildCountsRewritesAndRecordsItself) {
  post(payment("2026-04-05", "100.00"));
  post(draft(type("Receipt"), "2026-04-06", {line(bank, "70.00"), line(capital, "-70.00")}));
  sql("DELETE FROM ledger_daily WHERE ledger_id = " + std::to_string(rent.value()));
  sql("UPDATE ledger_daily SET debit = 1 WHERE ledger_id = " + std::to_string(bank.value()));
  // Debit and credit of 5 cancel out in a balance, yet the row is still a mismatch, because the
  // two sides are compared separately.
  sql("INSERT INTO ledger_daily (ledger_id, date, debit, credit) VALUES (" + std::to_string(sales.value()) +
      ", '2026-05-01', 5, 5)");
  ASSERT_EQ(mismatches().size(), 3u);

  auto n = store->rebuild_balances("admin");
  ASSERT_TRUE(n) << n.error();
  // The count is of ledger-days that differed, not of rows written: rent's missing row, the bank's
  // wrong debit and the stray sales row make 3, though cash and capital have rows too.
  EXPECT_EQ(*n, 3u);
  EXPECT_TRUE(mismatches().empty());
  EXPECT_EQ(daily(rent, "2026-04-05"), "10000/0");
  EXPECT_EQ(daily(bank, "2026-04-06"), "7000/0");
  // A day without any movement in the journal loses its row; it is not kept as 0/0.
  EXPECT_EQ(daily(sales, "2026-05-01"), "<no row>");
  // The count of repaired days is stored in after, and before stays NULL. quote() turns that NULL
  // into text, since joining a plain NULL with || would make the whole result NULL.
  EXPECT_EQ(text("SELECT user || ' ' || entity || ' ' || entity_id || ' ' || action || ' ' || quote(before) || ' ' || "
                 "after FROM audit_log ORDER BY id DESC LIMIT 1"),
            "admin balances 0 rebuild NULL 3");

  // On a consistent file: 0, the same rows, and still an audit row.
  const int64_t audits = count("SELECT COUNT(*) FROM audit_log");
  const std::string rows = text("SELECT group_concat(ledger_id || date || debit || credit, ';') FROM ledger_daily");
  auto again = store->rebuild_balances("admin");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, 0u);
  EXPECT_EQ(text("SELECT group_concat(ledger_id || date || debit || credit, ';') FROM ledger_daily"), rows);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), audits + 1);
  EXPECT_EQ(text("SELECT after FROM audit_log ORDER BY id DESC LIMIT 1"), "0");
}

TEST_F(VoucherBalances, KindsAndStatusesOutsideTheBooksAddNothing) {
  post(draft(type("Memorandum"), "2026-04-05", {line(rent, "10.00"), line(cash, "-10.00")}));
  post(draft(type("Reversing Journal"), "2026-04-05", {line(rent, "10.00"), line(capital, "-10.00")}));
  auto optional = payment();
  optional.status = Status::Optional;
  post(optional);
  // This one does enter the books when posted; cancelling it takes its figures out again, and the
  // count of 0 below shows that no 0/0 row stays behind.
  const Voucher cancelled = post(payment());
  cancel(cancelled.id);
  auto order = draft(type("Sales Order"), "2026-04-05", {});
  order.inventory = {item_line(widget, "1", "100")};
  post(order);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_daily"), 0);
  EXPECT_TRUE(mismatches().empty());
  // Cancelling appends a revision and leaves the first one's in_books at 1. That flag alone
  // therefore does not mean that a revision counts in the balances today.
  EXPECT_EQ(count("SELECT COUNT(*) FROM voucher_revisions WHERE in_books = 1"), 1);  // the cancelled one's first
}

TEST_F(VoucherBalances, ADamagedJournalIsAStorageErrorNamingTheRow) {
  const Voucher v = post(payment());
  const std::string id = std::to_string(v.id.value());
  // Taken before any damage, to show later that the refused rebuilds left the table as it was.
  const std::string rows = text("SELECT group_concat(ledger_id || date || debit || credit, ';') FROM ledger_daily");
  allow_revision_updates();
  // Overwrites the stored body, then expects each of the five readers to fail with a storage error
  // that begins with the voucher and revision. The rest of the message differs from case to case,
  // so only the start is compared.
  auto expect_corrupt = [&](std::string_view why, std::string_view body_sql) {
    SCOPED_TRACE(why);
    sql("UPDATE voucher_revisions SET body = " + std::string(body_sql) + " WHERE voucher_id = " + id);
    const std::string prefix = "storage: corrupt row: voucher " + id + " revision 1: ";
    for (const auto& err :
         {error_of(store->verify()), error_of(store->rebuild_balances("admin")), error_of(store->voucher(v.id)),
          error_of(store->vouchers_between(on("2026-04-01"), on("2026-04-30"))),
          error_of(store->voucher_history(v.id))}) {
      // A failed assertion leaves only this lambda, so the cases after it still run.
      ASSERT_TRUE(err);
      EXPECT_TRUE(err->is<BooksError::Storage>()) << *err;
      EXPECT_EQ(err->text().rfind(prefix, 0), 0u) << *err;
    }
    // Nothing was rebuilt.
    EXPECT_EQ(text("SELECT group_concat(ledger_id || date || debit || credit, ';') FROM ledger_daily"), rows);
  };
  const std::string good = text("SELECT body FROM voucher_revisions WHERE voucher_id = " + id);
  // Each case starts from the undamaged body, so the damages do not add up. Only the first
  // occurrence is replaced, and the text sought must be there: otherwise find gives npos and
  // replace throws. The result comes back in quotes, ready for SQL.
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string b = good;
    b.replace(b.find(from), from.size(), to);
    return "'" + b + "'";
  };
  // 100.005 would be 10000.5 paise, which the whole-number day figures cannot hold.
  expect_corrupt("an amount that is not whole paise", replaced("\"100.00\"", "\"100.005\""));
  expect_corrupt("the body of another voucher", replaced("\"id\":" + id, "\"id\":999"));
  expect_corrupt("the body of another revision", replaced("\"rev\":1", "\"rev\":7"));
  expect_corrupt("no JSON at all", "'{broken'");
  // A body of another voucher type than its row's.
  sql("UPDATE voucher_revisions SET body = " +
      replaced("\"voucher_type\":" + std::to_string(type("Payment").value()),
               "\"voucher_type\":" + std::to_string(type("Contra").value())) +
      " WHERE voucher_id = " + id);
  // Contra is a real voucher type, so what is refused is the disagreement between the body and the
  // voucher's own row, not an unknown type.
  EXPECT_EQ(error_of(store->verify())->text(),
            "storage: corrupt row: voucher " + id + " revision 1: the body is of voucher type " +
                std::to_string(type("Contra").value()) + ", the voucher of " + std::to_string(type("Payment").value()));
  // A ledger that no longer exists.
  sql("UPDATE voucher_revisions SET body = " +
      replaced("\"ledger\":" + std::to_string(rent.value()), "\"ledger\":999") + " WHERE voucher_id = " + id);
  EXPECT_EQ(error_of(store->rebuild_balances("admin"))->text(),
            "storage: corrupt row: voucher " + id + " revision 1: line 1: ledger 999 does not exist");
  // The rebuilds above all failed, and a failed rebuild leaves no audit row, unlike a successful
  // one that finds nothing to repair.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE entity = 'balances'"), 0);
}

// A daily row whose date does not read (inserted by hand) is a mismatch of
// its ledger: verify and the data check report it, and the rebuild replaces
// the whole table from the journal, whatever its rows hold.
struct StrayRowCase {
  // Becomes the last part of the test's name, so it must be unique among the cases and hold only
  // letters, digits or underscores.
  const char* name;
  const char* date;
  // In paise. At least one side must not be zero, because a 0/0 row would be no mismatch.
  int64_t debit, credit;
  const char* reported_on;  // the date of the reported mismatch
};

// Adds the case parameter to the fixture, so that mismatches and balance can be used here as well.
class VoucherBalancesStrayRow : public VoucherBalances, public ::testing::WithParamInterface<StrayRowCase> {};

TEST_P(VoucherBalancesStrayRow, IsAMismatchThatTheRebuildRemoves) {
  const StrayRowCase& c = GetParam();
  post(payment("2026-04-09", "100.00"));
  sql("INSERT INTO ledger_daily (ledger_id, date, debit, credit) VALUES (" + std::to_string(rent.value()) + ", '" +
      c.date + "', " + std::to_string(c.debit) + ", " + std::to_string(c.credit) + ")");

  // For "2026-4-9" the reported day is the very day of the payment, which has its own correct row
  // of 10000/0. The stray row is still reported by itself with 5/0 and is not added to that row.
  EXPECT_EQ(mismatches(), (std::vector<Mismatch>{{rent, on(c.reported_on), Day{c.debit, c.credit}, Day{}}}));
  auto checks = store->report(engine::reports::ReportRequest::DataCheck{});
  ASSERT_TRUE(checks) << checks.error();
  // Without this flag the test would pass if the report had no line with that label, as the loop
  // would then check nothing.
  bool found = false;
  for (const auto& r : checks->rows) {
    if (r.label != "Ledger balances match the journal") continue;
    found = true;
    EXPECT_EQ(r.cells[0].text(), "PROBLEM");
    EXPECT_EQ(r.cells[1].text().rfind("1 ledger-day(s) differ (Mismatch { ledger: LedgerId(" +
                                          std::to_string(rent.value()) + "), date: " + c.reported_on,
                                      0),
              0u)
        << r.cells[1].text();
  }
  EXPECT_TRUE(found);

  auto n = store->rebuild_balances("admin");
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 1u);
  EXPECT_TRUE(mismatches().empty());
  // Looks for the date exactly as it was inserted, since the unpadded one is a different text from
  // the payment's "2026-04-09".
  EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_daily WHERE date = '" + std::string(c.date) + "'"), 0);
  EXPECT_EQ(daily(rent, "2026-04-09"), "10000/0");
  EXPECT_EQ(balance(rent, "2027-03-31"), "100.00");
}

INSTANTIATE_TEST_SUITE_P(Cases, VoucherBalancesStrayRow,
                         ::testing::Values(
                             // Read as the day its numbers give.
                             StrayRowCase{"UnpaddedDate", "2026-4-9", 5, 0, "2026-04-09"},
                             // No day at all: reported on 1-Jan-1970.
                             StrayRowCase{"Words", "5 April", 1, 0, "1970-01-01"},
                             StrayRowCase{"NoSuchDay", "2026-02-30", 0, 7, "1970-01-01"},
                             StrayRowCase{"Empty", "", 3, 3, "1970-01-01"}),
                         [](const ::testing::TestParamInfo<StrayRowCase>& info) {
                           // Names each test after its case instead of its index, so a failure
                           // tells which kind of date broke.
                           return std::string(info.param.name);
                         });

TEST_F(VoucherBalances, DamagedOpenBillDatesAreStorageErrors) {
  damaged = true;
  auto sale = draft(type("Sales"), "2026-04-02", {line(debtor, "1000.00"), line(sales, "-1000.00")});
  sale.entries[0].bills = {bill(BillKind::NewRef, "INV-1", "1000.00")};
  ASSERT_TRUE(store->post_voucher(sale, "asha"));
  allow_revision_updates();
  // Changes only the date column and leaves the body as it was, so the error below comes from the
  // column's value. With a single voucher posted, no WHERE is needed.
  sql("UPDATE voucher_revisions SET date = 'soon'");
  auto open = store->outstanding_bills(debtor, std::nullopt);
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error().text(), "storage: corrupt row: bill \"INV-1\" of ledger " + std::to_string(debtor.value()) +
                                     ": date \"soon\" is not a date");
}

}  // namespace
}  // namespace storage::testing::vouchers
