// Posting vouchers: the rows of a first revision, the daily balances, the
// numbering series and batches that post all or nothing.

#include "core/expected.hpp"
#include "storage/journal/posting_sql.hpp"
#include "storage/store_vouchers_fixture_test.hpp"

namespace storage::testing::vouchers {
namespace {

using core::voucher::Numbering;
using core::voucher::NumberingMethod;

// Builds numbering series and small payments for the posting tests, which mostly compare what a
// post returns with the rows it left in the tables. Several columns are joined into one string, so
// one comparison covers a whole row.
class VoucherPosting : public VoucherTest {
 protected:
  // A number is printed as prefix, sequence padded with zeros to the width, then suffix: "CP/", 7
  // at width 4 and "/26" give CP/0007/26. A width of 0 adds no padding. With restart set, counting
  // begins again in each financial year.
  Numbering series(std::string prefix, std::string suffix, uint8_t width, uint32_t start, bool restart) {
    Numbering n;
    n.method = NumberingMethod::Auto;
    n.prefix = std::move(prefix);
    n.suffix = std::move(suffix);
    n.width = width;
    n.start = start;
    n.restart_each_fy = restart;
    return n;
  }

  // The series fields keep their defaults, since manual numbering takes the number from the draft.
  Numbering manual() {
    Numbering n;
    n.method = NumberingMethod::Manual;
    return n;
  }

  // The smallest balanced voucher, for tests where only the type, the date and the number matter.
  VoucherDraft rent_paid(core::VoucherTypeId t, std::string_view date) {
    return draft(t, date, {line(rent, "10.00"), line(cash, "-10.00")});
  }
};

// Follows one payment through every table a posting writes: the voucher row, its entries, the
// revision with its stored body, and the daily balances.
TEST_F(VoucherPosting, WritesTheVoucherRowItsSealedFirstRevisionAndTheDailyBalances) {
  auto d = payment("2026-04-05", "250.50");
  d.narration = "April rent";
  const Voucher v = post(d);

  EXPECT_EQ(v.rev, 1u);
  EXPECT_EQ(v.number, "1");
  EXPECT_EQ(v.draft, d);  // a payment has nothing to complete
  const std::string id = std::to_string(v.id.value());

  // Reads as type, financial year start, sequence, number and current revision. 5 April falls in
  // the year that starts on 1 April 2026.
  EXPECT_EQ(text("SELECT type_id || ' ' || fy_start || ' ' || seq || ' ' || number || ' ' || current_rev FROM "
                 "vouchers WHERE id = " +
                 id),
            std::to_string(type("Payment").value()) + " 2026-04-01 1 1 1");
  // Entry lines count from 1, and amounts are signed hundredths: 250.50 is stored as 25050 for the
  // debit and -25050 for the credit.
  EXPECT_EQ(text("SELECT group_concat(line || ':' || ledger_id || ':' || amount, ' ') FROM voucher_entries WHERE "
                 "voucher_id = " +
                 id),
            "1:" + std::to_string(rent.value()) + ":25050 2:" + std::to_string(cash.value()) + ":-25050");
  // A first revision has an empty list of changes. It is in the books but not in stock, as a
  // payment without item lines moves no goods.
  EXPECT_EQ(text("SELECT kind || ' ' || user || ' ' || date || ' ' || status || ' ' || changes || ' ' || in_books || "
                 "' ' || in_stock FROM voucher_revisions WHERE voucher_id = " +
                 id),
            "Created asha 2026-04-05 Posted [] 1 0");
  // The stored body is the returned voucher.
  auto body = decode_row<Voucher>(text("SELECT body FROM voucher_revisions WHERE voucher_id = " + id));
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(*body, v);

  EXPECT_EQ(daily(rent, "2026-04-05"), "25050/0");
  EXPECT_EQ(daily(cash, "2026-04-05"), "0/25050");
  // The balance asked for on 30 April carries the movement of 5 April forward. A credit balance is
  // negative.
  auto balance = store->ledger_balance(cash, on("2026-04-30"));
  ASSERT_TRUE(balance) << balance.error();
  EXPECT_EQ(balance->to_string(), "-250.50");

  // The revision is sealed and the journal append-only.
  for (const std::string& statement :
       {"INSERT INTO voucher_entries (voucher_id, rev, line, ledger_id, amount) VALUES (" + id + ", 1, 3, 1, 5)",
        "UPDATE voucher_entries SET amount = 1 WHERE voucher_id = " + id, "DELETE FROM vouchers WHERE id = " + id}) {
    // Each statement runs in a transaction of its own, so the refusal of one cannot be the reason
    // the next one fails.
    auto r = tx([&](Conn& c) { return db(c.exec(statement)); });
    EXPECT_FALSE(r) << statement;
  }
}

// Covers what a payment does not have: bill allocations, an item line and the GST terms filled in
// on completion.
TEST_F(VoucherPosting, AllocationsItemLinesAndFlagsOfTheRevision) {
  // A credit sale to a bill-wise debtor with a due date, and an item line.
  auto d = draft(type("Sales"), "2026-04-10",
                 {line(debtor, "1180.00"), line(sales, "-1000.00"), line(cgst, "-90.00"), line(sgst, "-90.00")});
  // The bill name is stored trimmed, and the "x" on the on-account part is dropped. The two parts,
  // 1000.00 and 180.00, make up the whole debtor line.
  d.entries[0].bills = {bill(BillKind::NewRef, "  INV-1 ", "1000.00", 30), bill(BillKind::OnAccount, "x", "180.00")};
  d.inventory = {item_line(widget, "10", "100")};
  const Voucher v = post(d);
  const std::string id = std::to_string(v.id.value());

  // Allocations count from 0 within their entry line, which counts from 1. Thirty days from 10
  // April give 10 May; the on-account part has no due date, shown as NULL by quote().
  EXPECT_EQ(text("SELECT group_concat(line || ':' || seq || ':' || kind || ':' || quote(name) || ':' || amount || ':' "
                 "|| quote(due_date), ' ') FROM bill_allocations WHERE voucher_id = " +
                 id),
            "1:0:NewRef:'INV-1':100000:'2026-05-10' 1:1:OnAccount:'':18000:NULL");
  // The quantity is stored in thousandths, so 10 becomes 10000, while the value of 1000.00 is
  // stored in hundredths. A sale moves the goods out.
  EXPECT_EQ(
      text("SELECT line || ':' || item_id || ':' || godown_id || ':' || quote(batch) || ':' || qty || ':' || "
           "amount || ':' || movement FROM inventory_lines WHERE voucher_id = " +
           id),
      "1:" + std::to_string(widget.value()) + ":" + std::to_string(main_godown.value()) + ":NULL:10000:100000:Out");
  // Both flags are set here, because the invoice has ledger entries and also moves stock.
  EXPECT_EQ(text("SELECT in_books || in_stock FROM voucher_revisions WHERE voucher_id = " + id), "11");
  // Completed: the item line took the item's GST terms, the invoice default terms.
  ASSERT_TRUE(v.draft.inventory[0].gst);
  EXPECT_EQ(v.draft.inventory[0].gst->rate, amt("18"));
  ASSERT_TRUE(v.draft.gst);
  EXPECT_EQ(v.draft.gst->place_of_supply.code(), 27);
  EXPECT_FALSE(v.draft.gst->reverse_charge);
}

// The revision is written like any other, with in_books at 0, and no ledger day is touched.
TEST_F(VoucherPosting, AnOptionalVoucherStaysOutOfTheBooks) {
  auto d = payment();
  d.status = Status::Optional;
  const Voucher v = post(d);
  EXPECT_EQ(text("SELECT status || in_books FROM voucher_revisions WHERE voucher_id = " + std::to_string(v.id.value())),
            "Optional0");
  EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_daily"), 0);
}

TEST_F(VoucherPosting, OppositeLinesOnOneLedgerDayKeepBothGrossFigures) {
  // Rent 100 Dr and Rent 100 Cr on the same day, plus a real movement.
  post(draft(type("Payment"), "2026-04-05",
             {line(rent, "100.00"), line(rent, "-100.00"), line(rent, "40.00"), line(cash, "-40.00")}));
  // Debits are 100.00 + 40.00 and credits 100.00. Adding up signed amounts first would leave
  // 4000/0 and lose the turnover of the two opposite lines.
  EXPECT_EQ(daily(rent, "2026-04-05"), "14000/10000");
}

// The direction of an item line comes from the kind of voucher, except in a stock journal, where
// each line states its own.
TEST_F(VoucherPosting, MovementOfItemLinesFollowsTheKind) {
  // A delivery note has item lines but no ledger entries, so it is in stock and not in the books,
  // and its party has to be named on the draft.
  auto note = draft(type("Delivery Note"), "2026-04-03", {});
  note.party = walkin;
  note.inventory = {item_line(widget, "2", "100")};
  const Voucher dn = post(note);
  EXPECT_EQ(text("SELECT movement || in_stock || in_books FROM inventory_lines JOIN voucher_revisions USING "
                 "(voucher_id, rev) WHERE voucher_id = " +
                 std::to_string(dn.id.value())),
            "Out10");

  // An invoice line that comes from the delivery note moves nothing itself.
  auto inv = draft(type("Sales"), "2026-04-04",
                   {line(walkin, "236.00"), line(sales, "-200.00"), line(cgst, "-18.00"), line(sgst, "-18.00")});
  inv.inventory = {item_line(widget, "2", "100")};
  // The tracking number ties this line to the delivery note that already moved the 2 pieces out.
  // Moving them again here would count the same goods twice.
  inv.inventory[0].tracking = dn.number;
  const Voucher sv = post(inv);
  EXPECT_EQ(text("SELECT movement FROM inventory_lines WHERE voucher_id = " + std::to_string(sv.id.value())), "None");

  // 5 at 100 is 500.00, and the two taxes of 45.00 make the 590.00 paid in cash.
  auto purchase = draft(type("Purchase"), "2026-04-04",
                        {line(purchases, "500.00"), line(cgst, "45.00"), line(sgst, "45.00"), line(cash, "-590.00")});
  purchase.inventory = {item_line(widget, "5", "100")};
  const Voucher pv = post(purchase);
  EXPECT_EQ(text("SELECT movement FROM inventory_lines WHERE voucher_id = " + std::to_string(pv.id.value())), "In");

  // The two lines are alike except for their direction, so only that field can lead to different
  // movements.
  auto journal = draft(type("Stock Journal"), "2026-04-06", {});
  journal.inventory = {item_line(widget, "1", "100"), item_line(widget, "1", "100")};
  journal.inventory[0].direction = core::inventory::Direction::Out;
  journal.inventory[1].direction = core::inventory::Direction::In;
  const Voucher sj = post(journal);
  EXPECT_EQ(text("SELECT group_concat(movement, ',') FROM inventory_lines WHERE voucher_id = " +
                 std::to_string(sj.id.value())),
            "Out,In");

  // A physical count states what is there. Its line is marked Count, as neither an inward nor an
  // outward movement.
  auto count_draft = draft(type("Physical Stock"), "2026-04-07", {});
  count_draft.inventory = {item_line(widget, "4", "0")};
  const Voucher ps = post(count_draft);
  EXPECT_EQ(text("SELECT movement FROM inventory_lines WHERE voucher_id = " + std::to_string(ps.id.value())), "Count");
}

// ---- numbering ---------------------------------------------------------------------

TEST_F(VoucherPosting, SeriesWithPrefixSuffixWidthAndStart) {
  // The series starts at 7 and prints four digits between its prefix and suffix.
  const auto t = make_type("Cash Payment", core::voucher::BaseKind::Payment, series("CP/", "/26", 4, 7, false));
  auto next = store->next_voucher_number(t, on("2026-04-01"));
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next->value_or("<none>"), "CP/0007/26");
  // Nothing is reserved: asking twice gives the same number.
  EXPECT_EQ(store->next_voucher_number(t, on("2026-04-01"))->value_or("<none>"), "CP/0007/26");

  EXPECT_EQ(post(rent_paid(t, "2026-04-02")).number, "CP/0007/26");
  EXPECT_EQ(post(rent_paid(t, "2026-04-02")).number, "CP/0008/26");
  // The suggestion has moved on by two, because only the two postings advance the series, not the
  // questions asked before them.
  EXPECT_EQ(store->next_voucher_number(t, on("2026-04-30"))->value_or("<none>"), "CP/0009/26");
}

TEST_F(VoucherPosting, RestartEachFinancialYearOrContinue) {
  const auto restart = make_type("Yearly", core::voucher::BaseKind::Payment, series("Y-", "", 0, 1, true));
  const auto running = make_type("Running", core::voucher::BaseKind::Payment, series("R-", "", 0, 1, false));
  // Two dates in each of two financial years. 31 March 2027 is the last day of the first and 1
  // April 2027 the first day of the second, so the boundary itself is tested.
  for (const auto* date : {"2026-04-01", "2027-03-31", "2027-04-01", "2027-05-01"}) {
    post(rent_paid(restart, date));
    post(rent_paid(running, date));
  }
  // The inner query sorts by id before the numbers are joined, so the string shows them in posting
  // order.
  auto numbers = [&](core::VoucherTypeId t) {
    return text("SELECT group_concat(number || '@' || fy_start, ' ') FROM (SELECT * FROM vouchers WHERE type_id = " +
                std::to_string(t.value()) + " ORDER BY id)");
  };
  EXPECT_EQ(numbers(restart), "Y-1@2026-04-01 Y-2@2026-04-01 Y-1@2027-04-01 Y-2@2027-04-01");
  // The running series also records the financial year of each voucher; it merely does not start
  // again from it.
  EXPECT_EQ(numbers(running), "R-1@2026-04-01 R-2@2026-04-01 R-3@2027-04-01 R-4@2027-04-01");
  // A year without vouchers begins at the start number.
  EXPECT_EQ(store->next_voucher_number(restart, on("2028-04-01"))->value_or("<none>"), "Y-1");
  // A date back in the first year continues that year's own count, 1 and 2 being taken, although
  // later years have vouchers already.
  EXPECT_EQ(store->next_voucher_number(restart, on("2026-06-01"))->value_or("<none>"), "Y-3");
  EXPECT_EQ(store->next_voucher_number(running, on("2028-04-01"))->value_or("<none>"), "R-5");
}

// Under automatic numbering a typed number that matches the series' own printed form takes that
// place in it, and other text is kept without a sequence.
TEST_F(VoucherPosting, TypedNumbersUnderAutomaticNumbering) {
  const auto t = make_type("Receipts", core::voucher::BaseKind::Payment, series("R", "", 3, 1, false));
  // Posts with the given number and returns the resulting number and sequence together, "R005|5"
  // for example. A voucher outside the series shows NULL.
  auto typed = [&](std::optional<std::string> number) {
    auto d = rent_paid(t, "2026-04-02");
    d.manual_number = std::move(number);
    const Voucher v = post(d);
    return v.number + "|" + text("SELECT quote(seq) FROM vouchers WHERE id = " + std::to_string(v.id.value()));
  };
  EXPECT_EQ(typed(std::nullopt), "R001|1");
  // Exactly what the series prints for 5: the series continues from 6.
  EXPECT_EQ(typed(" R005 "), "R005|5");
  EXPECT_EQ(typed(std::nullopt), "R006|6");
  // Of another form: kept as typed, outside the series.
  EXPECT_EQ(typed("R5"), "R5|NULL");
  // Neither "R5", which lacks the padding, nor this text has a sequence, so the automatic number
  // that follows is still 7.
  EXPECT_EQ(typed("special"), "special|NULL");
  // Only white space counts as nothing typed.
  EXPECT_EQ(typed(" \t "), "R007|7");
  // Two vouchers may carry the same number.
  EXPECT_EQ(typed("R006"), "R006|6");
  // The next number follows the highest sequence used, which is 7, and not the last voucher
  // posted, which repeated 6.
  EXPECT_EQ(typed(std::nullopt), "R008|8");
}

// Manual numbering has no series: the typed number is required, is trimmed, and need not be
// unique.
TEST_F(VoucherPosting, ManualNumberingTakesTheTrimmedTypedNumber) {
  const auto t = make_type("Manual Payment", core::voucher::BaseKind::Payment, manual());
  auto next = store->next_voucher_number(t, on("2026-04-01"));
  ASSERT_TRUE(next) << next.error();
  // The call succeeds with no number to suggest, which is different from an error.
  EXPECT_FALSE(next->has_value());

  // Nothing typed and only spaces typed are refused alike.
  for (const auto& missing : {std::optional<std::string>{}, std::optional<std::string>{"   "}}) {
    auto d = rent_paid(t, "2026-04-02");
    d.manual_number = missing;
    auto r = store->post_voucher(d, "asha");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), BooksError(core::voucher::VoucherError(core::voucher::VoucherError::NumberRequired{})));
    EXPECT_EQ(r.error().text(), "voucher number is required for manual numbering");
  }
  auto d = rent_paid(t, "2026-04-02");
  d.manual_number = "  PV-9 ";
  const Voucher v = post(d);
  EXPECT_EQ(v.number, "PV-9");
  // The draft keeps the text exactly as typed; only the voucher's number is trimmed.
  EXPECT_EQ(v.draft.manual_number, "  PV-9 ");
  EXPECT_EQ(text("SELECT quote(seq) FROM vouchers WHERE id = " + std::to_string(v.id.value())), "NULL");
  EXPECT_EQ(post(d).number, "PV-9");  // the same number again
  EXPECT_EQ(count("SELECT COUNT(*) FROM vouchers"), 2);
}

// A sequence has to fit in 32 unsigned bits. Starting at 4294967295, the largest value, uses up
// the series with one posting, and the next must be refused and not wrap round to 0.
TEST_F(VoucherPosting, ASeriesAtItsLastSequenceRefusesTheNextPosting) {
  const auto t = make_type("Full", core::voucher::BaseKind::Payment, series("", "", 0, 4294967295u, false));
  EXPECT_EQ(post(rent_paid(t, "2026-04-02")).number, "4294967295");
  const auto overflow = BooksError::conflict("voucher number overflow");
  EXPECT_EQ(error_of(store->next_voucher_number(t, on("2026-04-02"))), overflow);
  EXPECT_EQ(error_of(store->post_voucher(rent_paid(t, "2026-04-02"), "asha")), overflow);
  // Even with a typed number: the automatic number is worked out first.
  auto typed = rent_paid(t, "2026-04-02");
  typed.manual_number = "X1";
  EXPECT_EQ(error_of(store->post_voucher(typed, "asha")), overflow);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vouchers"), 1);
}

// A type that does not exist is reported as not found, while one whose stored settings cannot be
// read is a storage error that names the table and the id.
TEST_F(VoucherPosting, AMissingVoucherTypeOrCorruptTypeRow) {
  EXPECT_EQ(error_of(store->post_voucher(rent_paid(core::VoucherTypeId{999}, "2026-04-02"), "asha")),
            BooksError::not_found("voucher type", 999));
  EXPECT_EQ(error_of(store->next_voucher_number(core::VoucherTypeId{999}, on("2026-04-02"))),
            BooksError::not_found("voucher type", 999));
  const auto t = make_type("Broken", core::voucher::BaseKind::Payment, series("", "", 0, 1, false));
  // The text is valid JSON with a method the program does not know, so the row is only rejected
  // when its numbering is decoded.
  sql("UPDATE voucher_types SET numbering = '{\"method\": \"Sometimes\"}' WHERE id = " + std::to_string(t.value()));
  auto r = store->post_voucher(rent_paid(t, "2026-04-02"), "asha");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<BooksError::Storage>()) << r.error();
  // rfind with position 0 can match only at the very start, so this checks how the message begins
  // and leaves the rest of its wording open.
  EXPECT_EQ(r.error().text().rfind("storage: corrupt row: voucher_types id " + std::to_string(t.value()), 0), 0u)
      << r.error();
}

// ---- batches -----------------------------------------------------------------------

TEST_F(VoucherPosting, ABatchPostsInOrderWithNumbersFollowingOn) {
  auto n = store->post_vouchers({payment("2026-04-02"), payment("2026-04-03"), payment("2026-04-04")}, "asha");
  ASSERT_TRUE(n) << n.error();
  // The result is how many vouchers were posted. An empty batch is a success with 0.
  EXPECT_EQ(*n, 3u);
  EXPECT_EQ(text("SELECT group_concat(number, ',') FROM (SELECT number FROM vouchers ORDER BY id)"), "1,2,3");
  expect_consistent();
  auto empty = store->post_vouchers({}, "asha");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, 0u);
}

// Two good vouchers come before the bad one, so the rows they would have written must be gone
// again as well.
TEST_F(VoucherPosting, ABatchWithOneBadVoucherPostsNothing) {
  // Posted before the batch, it must survive the batch's failure. That is why the counts below are
  // 1 and not 0.
  post(payment("2026-04-01"));
  auto bad = payment("2026-04-09");
  // The leading space is kept in the message, which is why two spaces stand before P-3 there.
  bad.manual_number = " P-3";
  bad.entries[1].amount = amt("-90.00");  // unbalanced
  auto r = store->post_vouchers({payment("2026-04-02"), payment("2026-04-03"), bad}, "asha");
  ASSERT_FALSE(r);
  // The message counts vouchers from 1 and adds the typed number and the date, so the bad one can
  // be found in a long batch. The difference is 100.00 - 90.00.
  EXPECT_EQ(r.error(), rule("voucher 3  P-3 dated 2026-04-09: debits and credits differ by 10.00"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vouchers"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM voucher_revisions"), 1);
  EXPECT_EQ(daily(cash, "2026-04-02"), "<no row>");
  expect_consistent();

  // A draft without a typed number shows an empty number; a missing ledger its
  // NotFound text.
  auto missing = payment("2026-04-10");
  missing.entries[0].ledger = core::LedgerId{4242};
  auto r2 = store->post_vouchers({missing}, "asha");
  // With no typed number, the two spaces around the empty place stay in the text.
  EXPECT_EQ(error_of(r2), rule("voucher 1  dated 2026-04-10: ledger 4242 not found"));
}

TEST_F(VoucherPosting, ABatchPassesAStorageErrorUnchanged) {
  // A trigger that refuses every second voucher row stands in for a failing database.
  sql("CREATE TRIGGER refuse_second BEFORE INSERT ON vouchers WHEN (SELECT COUNT(*) FROM vouchers) >= 1 "
      "BEGIN SELECT RAISE(ABORT, 'disk is tired'); END");
  auto r = store->post_vouchers({payment("2026-04-02"), payment("2026-04-03")}, "asha");
  // The first voucher goes in and the second is refused. Unlike a broken rule, a storage error
  // gets no voucher position or date put before it.
  EXPECT_EQ(error_of(r), BooksError::storage("disk is tired"));
  // The first voucher was accepted by the trigger, so a count of 0 shows that it was rolled back
  // with the rest.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vouchers"), 0);
  expect_consistent();
}

TEST_F(VoucherPosting, TheDatabaseRefusesAnUnbalancedRevision) {
  // The draft's own check is passed by, to show the schema's guard.
  auto d = payment();
  // 100.00 against 99.00: the entries are out by 1.00.
  d.entries[1].amount = amt("-99.00");
  auto r = tx([&](Conn& c) -> BooksResult<void> {
    // Inserts the voucher row by hand, without a sequence, because write_revision is called here
    // directly and needs an existing voucher to attach to.
    QV_CHECK(exec(c, "INSERT INTO vouchers (type_id, fy_start, seq, number) VALUES (?1, '2026-04-01', NULL, 'X')",
                  d.voucher_type));
    // The id must be read straight after the insert, before write_revision adds rows of its own
    // and changes the last row id.
    Voucher v{core::VoucherId{c.last_insert_rowid()}, 1, "X", d};
    return write_revision(c, v, core::voucher::BaseKind::Payment, RevisionKind::Created, "asha", {});
  });
  EXPECT_EQ(error_of(r), BooksError::storage("unbalanced voucher: debits != credits"));
  // The voucher row had gone in before the revision was refused, so the failed transaction has to
  // take it back too.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vouchers"), 0);
}

}  // namespace
}  // namespace storage::testing::vouchers
