// Amending and cancelling vouchers: new sealed revisions with their diffs,
// the numbers they keep or take, the daily balances that follow the current
// revision, and the edit lock that guards both.

#include <chrono>

#include "storage/store_vouchers_fixture_test.hpp"

namespace storage::testing::vouchers {
namespace {

using engine::audit::RevisionKind;

// Adds three views of stored history to the shared voucher fixture: the revisions as the store
// returns them, the field names of a recorded diff, and the raw vouchers row read through SQL. The
// tests post as "asha" and amend or cancel as "ravi" unless they name a user, so the user on a
// revision also tells which call wrote it.
class VoucherHistory : public VoucherTest {
 protected:
  // A failed read is recorded as a test failure and then gives an empty list, so a test that goes
  // on to index the result depends on the read having worked.
  std::vector<engine::audit::Revision> history(core::VoucherId id) {
    auto h = store->voucher_history(id);
    EXPECT_TRUE(h) << h.error();
    return h ? *h : std::vector<engine::audit::Revision>{};
  }

  // Keeps the order of the changes, so comparing the result pins down the order in which a diff
  // lists its fields as well as their names.
  static std::vector<std::string> fields(const std::vector<engine::audit::Change>& changes) {
    std::vector<std::string> out;
    for (const auto& c : changes) out.push_back(c.field);
    return out;
  }

  // Two successive revisions differ in "rev" by definition, and the stored changes leave that
  // field out. A freshly computed diff has to lose it before the two can be compared.
  static std::vector<engine::audit::Change> without_rev(std::vector<engine::audit::Change> changes) {
    std::erase_if(changes, [](const engine::audit::Change& c) { return c.field == "rev"; });
    return changes;
  }

  // Gives the current revision, financial year start, sequence and number in one string, such as
  // "2 2026-04-01 1 1". The quote() matters for vouchers outside a series: joining a NULL seq with
  // || would make the whole string NULL, while quote() turns it into the word NULL.
  std::string row(core::VoucherId id) {
    return text(
        "SELECT current_rev || ' ' || fy_start || ' ' || quote(seq) || ' ' || number FROM vouchers WHERE id = " +
        std::to_string(id.value()));
  }
};

// The comparison has to come after completion. The draft passed in still lacks the GST terms that
// the stored one has, so comparing them as typed would find a difference and write revision 2.
TEST_F(VoucherHistory, AnAmendmentThatChangesNothingWritesNothing) {
  // An invoice: the stored draft is the completed one (GST terms filled in),
  // and the uncompleted draft completes to the same voucher again.
  auto d = draft(type("Sales"), "2026-04-10",
                 {line(walkin, "1180.00"), line(sales, "-1000.00"), line(cgst, "-90.00"), line(sgst, "-90.00")});
  // 10 at 100 makes the 1000.00 of the sales line, and the two taxes of 90.00 bring the debtor to
  // 1180.00.
  d.inventory = {item_line(widget, "10", "100")};
  const Voucher v = post(d);
  const Voucher same = amend(v.id, d);
  EXPECT_EQ(same, v);
  EXPECT_EQ(same.rev, 1u);
  // Counting the rows catches a revision that was written although the returned voucher still says
  // 1.
  EXPECT_EQ(count("SELECT COUNT(*) FROM voucher_revisions"), 1);
  EXPECT_EQ(history(v.id).size(), 1u);
}

// The change touches the date, the amount and one of the ledgers at once, so the old revision has
// to be taken out of two ledger days and the new one entered under another day, with bank in place
// of cash.
TEST_F(VoucherHistory, AnAmendmentAppendsAFullRevisionAndMovesTheBalances) {
  auto d = payment("2026-04-05", "100.00");
  const Voucher v = post(d);
  auto changed = d;
  changed.date = on("2026-04-06");
  changed.narration = "corrected";
  changed.entries = {line(rent, "150.00"), line(bank, "-150.00")};
  const Voucher next = amend(v.id, changed);
  EXPECT_EQ(next.rev, 2u);
  // The number belongs to the voucher and not to the revision, so it survives the amendment.
  EXPECT_EQ(next.number, v.number);
  EXPECT_EQ(next.draft, changed);

  const std::string id = std::to_string(v.id.value());
  EXPECT_EQ(row(v.id), "2 2026-04-01 1 1");
  // Entries are keyed by revision. The two lines of revision 1 stay beside the two of revision 2,
  // and it is current_rev that tells which of them count.
  EXPECT_EQ(count("SELECT COUNT(*) FROM voucher_entries WHERE voucher_id = " + id + " AND rev = 1"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM voucher_entries WHERE voucher_id = " + id + " AND rev = 2"), 2);
  // A ledger day with nothing left on it loses its row; it does not stay behind as 0/0.
  EXPECT_EQ(daily(cash, "2026-04-05"), "<no row>");
  EXPECT_EQ(daily(rent, "2026-04-05"), "<no row>");
  // Daily figures are debit/credit in hundredths, so 150.00 on the debit side reads 15000/0.
  EXPECT_EQ(daily(rent, "2026-04-06"), "15000/0");
  EXPECT_EQ(daily(bank, "2026-04-06"), "0/15000");

  auto stored = store->voucher(v.id);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, next);

  const auto revs = history(v.id);
  ASSERT_EQ(revs.size(), 2u);
  EXPECT_EQ(revs[0].voucher, v);
  EXPECT_EQ(revs[1].voucher, next);
  EXPECT_EQ(revs[1].kind, RevisionKind::Amended);
  EXPECT_EQ(revs[1].user, "ravi");
  // The fields come in this fixed order, which the two index checks below depend on: changes[0] is
  // the date.
  EXPECT_EQ(fields(revs[1].changes), (std::vector<std::string>{"date", "entries", "narration"}));
  EXPECT_EQ(revs[1].changes[0].before, core::json::Json("2026-04-05"));
  EXPECT_EQ(revs[1].changes[0].after, core::json::Json("2026-04-06"));
  // The stored changes must be exactly what a new diff of the two stored vouchers gives, so the
  // history can be recomputed from the bodies.
  EXPECT_EQ(revs[1].changes, without_rev(engine::audit::diff(v, next)));
}

// Takes one voucher through Posted, Optional, Posted and Cancelled. Only the status differs from
// step to step, so each later revision must record that single field.
TEST_F(VoucherHistory, PostedToOptionalAndBackWithTheFullHistory) {
  auto d = payment("2026-04-05", "100.00");
  const Voucher v = post(d);
  auto optional = d;
  optional.status = Status::Optional;
  amend(v.id, optional);
  // This is the only voucher in the store, so an empty table proves that both of its ledger days
  // were taken out.
  EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_daily"), 0);
  EXPECT_EQ(text("SELECT in_books FROM voucher_revisions WHERE voucher_id = " + std::to_string(v.id.value()) +
                 " AND rev = 2"),
            "0");
  // The draft equals that of revision 1, yet a third revision is written, because an amendment is
  // compared with the current revision, which is the Optional one.
  const Voucher back = amend(v.id, d);
  EXPECT_EQ(back.rev, 3u);
  EXPECT_EQ(daily(rent, "2026-04-05"), "10000/0");
  EXPECT_EQ(daily(cash, "2026-04-05"), "0/10000");
  const Voucher cancelled = cancel(v.id);
  EXPECT_EQ(cancelled.rev, 4u);
  EXPECT_EQ(cancelled.draft.status, Status::Cancelled);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_daily"), 0);

  const auto revs = history(v.id);
  ASSERT_EQ(revs.size(), 4u);
  const std::vector<RevisionKind> kinds = {RevisionKind::Created, RevisionKind::Amended, RevisionKind::Amended,
                                           RevisionKind::Cancelled};
  for (std::size_t i = 0; i < revs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(revs[i].kind, kinds[i]);
    EXPECT_EQ(revs[i].voucher.rev, i + 1);
    EXPECT_EQ(revs[i].user, i == 0 ? "asha" : "ravi");
    // The database's UTC time, as "%Y-%m-%dT%H:%M:%fZ".
    EXPECT_EQ(revs[i].at.size(), 24u) << revs[i].at;
    EXPECT_EQ(revs[i].at.back(), 'Z');
  }
  // The first revision has no predecessor to differ from.
  EXPECT_TRUE(revs[0].changes.empty());
  for (std::size_t i = 1; i < revs.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(fields(revs[i].changes), std::vector<std::string>{"status"});
    // Each diff is against the revision just before it. Measured against the first one, revision 3
    // would show no change at all.
    EXPECT_EQ(revs[i].changes, without_rev(engine::audit::diff(revs[i - 1].voucher, revs[i].voucher)));
  }
  EXPECT_EQ(revs[1].changes[0].before, core::json::Json("Posted"));
  EXPECT_EQ(revs[1].changes[0].after, core::json::Json("Optional"));
  EXPECT_EQ(revs[3].changes[0].before, core::json::Json("Posted"));
  EXPECT_EQ(revs[3].changes[0].after, core::json::Json("Cancelled"));

  // The cancelled revision repeats every line, outside the books.
  const std::string id = std::to_string(v.id.value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM voucher_entries WHERE voucher_id = " + id + " AND rev = 4"), 2);
  EXPECT_EQ(text("SELECT kind || in_books || in_stock || status FROM voucher_revisions WHERE voucher_id = " + id +
                 " AND rev = 4"),
            "Cancelled00Cancelled");
}

// Under automatic numbering an amendment keeps the number whatever is typed; under manual
// numbering the typed number becomes the voucher's new number.
TEST_F(VoucherHistory, NumbersUnderAutomaticAndManualNumbering) {
  auto d = payment("2026-04-05");
  const Voucher automatic = post(d);
  auto typed = d;
  // A typed number and a date in another year are the two edits that could move a voucher to
  // another place in its series. Neither does.
  typed.manual_number = "P-77";
  typed.date = on("2027-04-05");  // into the next financial year
  const Voucher kept = amend(automatic.id, typed);
  EXPECT_EQ(kept.number, "1");
  EXPECT_EQ(row(automatic.id), "2 2026-04-01 1 1");  // fy_start and seq stay

  core::voucher::Numbering manual;
  manual.method = core::voucher::NumberingMethod::Manual;
  const auto t = make_type("Manual Journal", core::voucher::BaseKind::Payment, manual);
  auto m = payment("2026-04-05");
  m.voucher_type = t;
  m.manual_number = "J-1";
  const Voucher first = post(m);
  // The surrounding spaces are trimmed for the number but kept in the draft.
  m.manual_number = " J-1A ";
  const Voucher renumbered = amend(first.id, m);
  EXPECT_EQ(renumbered.number, "J-1A");
  EXPECT_EQ(row(first.id), "2 2026-04-01 NULL J-1");  // the row keeps the first number
  // Both fields change: manual_number is the text as typed, number is what was made of it.
  EXPECT_EQ(fields(history(first.id)[1].changes), (std::vector<std::string>{"manual_number", "number"}));
  // Blank text counts as no number at all, which manual numbering refuses on an amendment just as
  // on a first posting.
  m.manual_number = "  ";
  EXPECT_EQ(error_of(store->amend_voucher(first.id, m, "ravi"))->text(),
            "voucher number is required for manual numbering");
}

// While a voucher is being amended, its own stored allocations must not count as open bills.
// Otherwise an invoice would collide with the bill it opened itself, and a receipt would see its
// bill already reduced by its own amount.
TEST_F(VoucherHistory, TheVouchersOwnBillsAreLeftOutWhileAmending) {
  auto sale = draft(type("Sales"), "2026-04-02", {line(debtor, "1000.00"), line(sales, "-1000.00")});
  sale.entries[0].bills = {bill(BillKind::NewRef, "INV-9", "1000.00")};
  const Voucher v = post(sale);
  auto receipt = draft(type("Receipt"), "2026-04-05", {line(cash, "400.00"), line(debtor, "-400.00")});
  receipt.entries[1].bills = {bill(BillKind::AgstRef, "INV-9", "-400.00")};
  const Voucher r = post(receipt);

  // With the receipt left out, nothing has been set against the 1000.00 of INV-9. With it, 600.00
  // would be pending.
  auto open_except = store->outstanding_bills(debtor, r.id);
  ASSERT_TRUE(open_except) << open_except.error();
  ASSERT_EQ(open_except->size(), 1u);
  EXPECT_EQ((*open_except)[0].pending.to_string(), "1000.00");  // the partly settling receipt left out
  // Leaving out the invoice instead keeps only the receipt's -400.00. A bill is open while its sum
  // is not zero, so a negative one is listed too.
  auto open_without_sale = store->outstanding_bills(debtor, v.id);
  ASSERT_TRUE(open_without_sale) << open_without_sale.error();
  ASSERT_EQ(open_without_sale->size(), 1u);
  EXPECT_EQ((*open_without_sale)[0].pending.to_string(), "-400.00");

  // The partly settled invoice stays amendable: its New Ref repeats its own
  // bill, open without it only through the receipt against it.
  sale.narration = "same bill";
  EXPECT_EQ(amend(v.id, sale).rev, 2u);
  // The receipt may not turn its Agst Ref into a New Ref of the invoice's open bill.
  receipt.entries[1].bills = {bill(BillKind::NewRef, "INV-9", "-400.00")};
  EXPECT_EQ(error_of(store->amend_voucher(r.id, receipt, "ravi")),
            rule("line 2: bill \"INV-9\" is already open for Mehta & Sons; use Agst Ref"));
  // A voucher that only settles against a bill it opened itself: refused.
  auto own = draft(type("Sales"), "2026-04-03", {line(debtor, "50.00"), line(sales, "-50.00")});
  own.entries[0].bills = {bill(BillKind::NewRef, "INV-10", "50.00")};
  const Voucher o = post(own);
  // The new draft only refers to INV-10, but the sole New Ref behind that bill is in the revision
  // being replaced, so the lookup finds nothing to settle.
  own.entries[0].bills = {bill(BillKind::AgstRef, "INV-10", "50.00")};
  EXPECT_EQ(error_of(store->amend_voucher(o.id, own, "ravi")),
            rule("line 1: Mehta & Sons has no open bill \"INV-10\""));
}

// Each refusal must leave the row, the revisions and the balances as they were, so the state is
// checked after the failed amendments and again after the failed calls on the cancelled voucher.
TEST_F(VoucherHistory, RefusedAmendmentsAndCancellationsChangeNothing) {
  const Voucher v = post(payment());
  EXPECT_EQ(error_of(store->amend_voucher(core::VoucherId{99}, payment(), "ravi")),
            BooksError::not_found("voucher", 99));
  EXPECT_EQ(error_of(store->cancel_voucher(core::VoucherId{99}, "ravi")), BooksError::not_found("voucher", 99));
  EXPECT_EQ(error_of(store->voucher_history(core::VoucherId{99})), BooksError::not_found("voucher", 99));

  auto other_type = payment();
  // A different type is refused even though the rest of the draft is valid.
  other_type.voucher_type = type("Contra");
  EXPECT_EQ(error_of(store->amend_voucher(v.id, other_type, "ravi")),
            BooksError::conflict("voucher type cannot change; cancel and enter a new voucher"));
  auto unbalanced = payment();
  // The debit drops to 90.00 against a credit of 100.00. The difference is debits less credits,
  // hence -10.00.
  unbalanced.entries[0].amount = amt("90.00");
  EXPECT_EQ(error_of(store->amend_voucher(v.id, unbalanced, "ravi"))->text(), "debits and credits differ by -10.00");
  auto cancelled_draft = payment();
  // Cancelling has its own call, and an amendment may not reach that status by setting it in the
  // draft.
  cancelled_draft.status = Status::Cancelled;
  EXPECT_EQ(error_of(store->amend_voucher(v.id, cancelled_draft, "ravi"))->text(), "use cancel to cancel a voucher");
  EXPECT_EQ(row(v.id), "1 2026-04-01 1 1");
  EXPECT_EQ(daily(cash, "2026-04-05"), "0/10000");
  expect_consistent();

  cancel(v.id);
  EXPECT_EQ(error_of(store->cancel_voucher(v.id, "ravi")), BooksError::conflict("voucher is already cancelled"));
  EXPECT_EQ(error_of(store->amend_voucher(v.id, payment(), "ravi")),
            BooksError::conflict("a cancelled voucher cannot be altered"));
  // One revision from posting and one from cancelling; none of the refused calls added another.
  EXPECT_EQ(count("SELECT COUNT(*) FROM voucher_revisions"), 2);
  expect_consistent();
}

// An Optional voucher never entered the daily balances, so cancelling it must not take anything
// out of them.
TEST_F(VoucherHistory, CancellingAnOptionalVoucherLeavesTheBalancesAlone) {
  // This posted voucher shares the day and the ledgers with the optional one. If cancelling
  // wrongly removed 100.00, the credit of 3000 checked below would change.
  post(payment("2026-04-05", "30.00"));
  auto d = payment("2026-04-05", "100.00");
  d.status = Status::Optional;
  const Voucher v = post(d);
  const Voucher c = cancel(v.id);
  EXPECT_EQ(c.rev, 2u);
  EXPECT_EQ(daily(cash, "2026-04-05"), "0/3000");
  EXPECT_EQ(fields(history(v.id)[1].changes), std::vector<std::string>{"status"});
}

// A lease held by one user stops both kinds of change by another. The refusal names the holder.
TEST_F(VoucherHistory, AnotherUsersLiveLeaseBlocksAmendAndCancel) {
  const Voucher v = post(payment());
  ASSERT_TRUE(store->lock(engine::Lock::Voucher{v.id}, "asha"));
  const auto held = BooksError::conflict("voucher " + std::to_string(v.id.value()) + " is being altered by asha");
  auto changed = payment();
  // The narration has to differ, since an amendment that changes nothing writes no revision and
  // the numbers checked below would not move.
  changed.narration = "x";
  EXPECT_EQ(error_of(store->amend_voucher(v.id, changed, "ravi")), held);
  EXPECT_EQ(error_of(store->cancel_voucher(v.id, "ravi")), held);
  // The holder itself may change it.
  EXPECT_EQ(amend(v.id, changed, "asha").rev, 2u);
  // A stale lease blocks nobody.
  clock.advance(std::chrono::seconds(181));
  // A new text again: repeating "x" would leave the voucher at revision 2.
  changed.narration = "y";
  EXPECT_EQ(amend(v.id, changed, "ravi").rev, 3u);
  EXPECT_EQ(cancel(v.id, "ravi").rev, 4u);
}

}  // namespace
}  // namespace storage::testing::vouchers
