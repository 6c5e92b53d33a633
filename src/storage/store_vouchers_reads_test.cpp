// Reading vouchers back, the open bills of a ledger and the party of an invoice.

#include "core/expected.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/posting/bills.hpp"
#include "storage/store_vouchers_fixture_test.hpp"

namespace storage::testing::vouchers {
namespace {

// Adds short ways to post invoices and receipts with bill allocations and to read back what the
// store then lists. The list helpers report a failed read as a test failure and return an empty
// list, so a test goes on to its own checks.
class VoucherReads : public VoucherTest {
 protected:
  // Reduces the list to ids in the order the store returned them, which lets one comparison check
  // both the selection and the sorting.
  std::vector<int64_t> ids_between(std::string_view from, std::string_view to) {
    auto list = store->vouchers_between(on(from), on(to));
    EXPECT_TRUE(list) << list.error();
    std::vector<int64_t> out;
    if (list)
      for (const auto& v : *list) out.push_back(v.id.value());
    return out;
  }

  // With no voucher excepted, the allocations of all current revisions in the books count.
  std::vector<engine::OpenBill> open_bills(core::LedgerId ledger, std::optional<core::VoucherId> except = {}) {
    auto b = store->outstanding_bills(ledger, except);
    EXPECT_TRUE(b) << b.error();
    return b ? *b : std::vector<engine::OpenBill>{};
  }

  // The credit line is made by putting a minus sign before the amount, so the amount must be given
  // unsigned. The bills go on the debtor line, the first one, and carry positive amounts.
  Voucher sale(std::string_view date, std::vector<BillAlloc> bills, std::string_view amount = "1000.00") {
    auto d = draft(type("Sales"), date, {line(debtor, amount), line(sales, "-" + std::string(amount))});
    d.entries[0].bills = std::move(bills);
    return post(d);
  }

  // The mirror image of a sale: the debtor is credited on the second line, so the bills passed in
  // need negative amounts.
  Voucher receipt(std::string_view date, std::vector<BillAlloc> bills, std::string_view amount) {
    auto d = draft(type("Receipt"), date, {line(cash, amount), line(debtor, "-" + std::string(amount))});
    d.entries[1].bills = std::move(bills);
    return post(d);
  }

  // Runs the lookup inside a transaction, with the ledger groups loaded from the same connection.
  // An error and an invoice without a party both return nullopt, but the error also fails the
  // test.
  std::optional<core::ledger::LedgerInput> party_of(const VoucherDraft& d) {
    auto r = tx([&](Conn& c) -> BooksResult<std::optional<core::ledger::LedgerInput>> {
      QV_TRY(groups, load_groups(c));
      return invoice_party(c, d, groups);
    });
    EXPECT_TRUE(r) << r.error();
    return r ? *r : std::nullopt;
  }
};

TEST_F(VoucherReads, VouchersBetweenReadsCurrentRevisionsInDateAndIdOrder) {
  // Posted first but dated last. It has the lowest id and still comes at the end of the list,
  // which shows that the date sorts before the id.
  const Voucher late = post(payment("2026-04-09"));
  const Voucher a = post(payment("2026-04-05"));
  auto optional_draft = payment("2026-04-05");
  optional_draft.status = Status::Optional;
  const Voucher optional = post(optional_draft);
  const Voucher cancelled = post(payment("2026-04-07"));
  cancel(cancelled.id);

  // Optional and cancelled vouchers are listed as well. The two of 5 April fall back to id order.
  EXPECT_EQ(ids_between("2026-04-01", "2026-04-30"),
            (std::vector<int64_t>{a.id.value(), optional.id.value(), cancelled.id.value(), late.id.value()}));
  // Both ends of the period are included, so a single day can be asked for by giving it twice.
  EXPECT_EQ(ids_between("2026-04-05", "2026-04-05"), (std::vector<int64_t>{a.id.value(), optional.id.value()}));
  EXPECT_EQ(ids_between("2026-04-09", "2026-04-01"), std::vector<int64_t>{});  // reversed: empty, no error
  auto list = store->vouchers_between(on("2026-04-07"), on("2026-04-07"));
  ASSERT_TRUE(list && list->size() == 1u);
  // The cancelled voucher appears once, as its second revision, and not also as the posted first
  // one.
  EXPECT_EQ((*list)[0].draft.status, Status::Cancelled);
  EXPECT_EQ((*list)[0].rev, 2u);

  // Moved to a later date, a voucher leaves the period of its old date.
  auto moved = payment("2026-05-02");
  amend(a.id, moved);
  EXPECT_EQ(ids_between("2026-04-05", "2026-04-05"), std::vector<int64_t>{optional.id.value()});
  EXPECT_EQ(ids_between("2026-05-01", "2026-05-31"), std::vector<int64_t>{a.id.value()});
  auto v = store->voucher(a.id);
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->rev, 2u);
  EXPECT_EQ(v->draft.date, on("2026-05-02"));
  EXPECT_EQ(error_of(store->voucher(core::VoucherId{77})), BooksError::not_found("voucher", 77));
}

// Reading one by one must give the same vouchers in the same order as the whole list, even where
// one batch of the read ends and the next begins.
TEST_F(VoucherReads, VouchersHandedOutAsReadAreThoseOfTheListInItsOrderAcrossBatches) {
  // More than two batches of the read, on days out of their posting order.
  std::vector<VoucherDraft> drafts;
  // Spreads the vouchers evenly, 3000 to a day, with the first on 9 April, the second on 5 April
  // and the third on 7 April, so that posting order and date order disagree throughout.
  for (int i = 0; i < 9000; ++i)
    drafts.push_back(payment(i % 3 == 0 ? "2026-04-09" : i % 3 == 1 ? "2026-04-05" : "2026-04-07", "10.00"));
  auto posted = store->post_vouchers(drafts, "asha");
  ASSERT_TRUE(posted) << posted.error();
  // Voucher 2 was the first of the earliest day and now becomes the last of all, so its place has
  // to follow the current revision's date.
  amend(core::VoucherId{2}, payment("2026-04-30"));
  auto whole = store->vouchers_between(on("2026-04-01"), on("2026-04-30"));
  ASSERT_TRUE(whole) << whole.error();
  std::vector<Voucher> handed;
  // The callback receives each voucher as its own to move from, and returning true asks for the
  // next.
  auto each = store->each_voucher_between(on("2026-04-01"), on("2026-04-30"), [&](Voucher&& v) {
    handed.push_back(std::move(v));
    return true;
  });
  ASSERT_TRUE(each) << each.error();
  // Comparing inside EXPECT_TRUE keeps a failure readable: it prints the two sizes and not
  // thousands of vouchers.
  EXPECT_TRUE(handed == *whole) << handed.size() << " handed, " << whole->size() << " listed";
  // False from the caller stops the read there.
  int seen = 0;
  // The 5000th call makes the comparison false. That voucher has been handed out already, so the
  // count stops at exactly 5000, and stopping early is still a success.
  ASSERT_TRUE(
      store->each_voucher_between(on("2026-04-01"), on("2026-04-30"), [&](Voucher&&) { return ++seen < 5000; }));
  EXPECT_EQ(seen, 5000);
  // The store is free again afterwards.
  EXPECT_TRUE(store->voucher(core::VoucherId{1}));
}

TEST_F(VoucherReads, OpenBillsAreTheUnsettledBillsOfCurrentRevisionsInTheBooks) {
  // The last argument is the credit period in days: from 3 April, 15 days fall due on 18 April and
  // 30 days on 3 May.
  sale("2026-04-03", {bill(BillKind::NewRef, "INV-2", "600.00", 15), bill(BillKind::NewRef, "INV-1", "400.00", 30)});
  // Written in small letters, it still settles INV-2 and leaves 600.00 - 100.00 = 500.00 pending.
  const Voucher partial = receipt("2026-04-06", {bill(BillKind::AgstRef, "inv-2", "-100.00")}, "100.00");
  // An earlier invoice for the same bill name in another case adds to it.
  sale("2026-04-02", {bill(BillKind::NewRef, "A-1", "50.00", 10)}, "50.00");
  receipt("2026-04-07", {bill(BillKind::AgstRef, "a-1", "-50.00")}, "50.00");  // settled to zero
  receipt("2026-04-08", {bill(BillKind::OnAccount, "", "-20.00")}, "20.00");   // on account: no bill

  auto open = open_bills(debtor);
  // Three bill names were used, but A-1 came to 50.00 - 50.00 = 0 and drops out.
  ASSERT_EQ(open.size(), 2u);
  // By earliest date, then name: both from 3 April.
  EXPECT_EQ(open[0].name, "INV-1");
  EXPECT_EQ(open[0].date, on("2026-04-03"));
  EXPECT_EQ(open[0].due, on("2026-05-03"));
  EXPECT_EQ(open[0].pending.to_string(), "400.00");
  EXPECT_EQ(open[1].name, "INV-2");  // the least name under the case-blind collation
  EXPECT_EQ(open[1].due, on("2026-04-18"));
  EXPECT_EQ(open[1].pending.to_string(), "500.00");

  // The settling receipt left out, or cancelled: the bill is open in full again.
  EXPECT_EQ(open_bills(debtor, partial.id)[1].pending.to_string(), "600.00");
  // The same result by another way: the cancelled revision is now the current one and it is
  // outside the books.
  cancel(partial.id);
  EXPECT_EQ(open_bills(debtor)[1].pending.to_string(), "600.00");

  // Optional vouchers and superseded revisions never count.
  auto optional = draft(type("Receipt"), "2026-04-09", {line(cash, "600.00"), line(debtor, "-600.00")});
  optional.status = Status::Optional;
  // With the earlier receipt cancelled, INV-2 stands at 600.00, so this allocation closes it
  // exactly once the voucher is in the books, and reopens it when the voucher goes back to
  // Optional.
  optional.entries[1].bills = {bill(BillKind::AgstRef, "INV-2", "-600.00")};
  const Voucher o = post(optional);
  EXPECT_EQ(open_bills(debtor).size(), 2u);
  optional.status = Status::Posted;
  amend(o.id, optional);
  EXPECT_EQ(open_bills(debtor).size(), 1u);
  optional.status = Status::Optional;
  amend(o.id, optional);
  EXPECT_EQ(open_bills(debtor).size(), 2u);

  // A ledger without bills gives an empty list, while a ledger that does not exist is an error.
  EXPECT_TRUE(open_bills(creditor).empty());
  EXPECT_EQ(error_of(store->outstanding_bills(core::LedgerId{321}, std::nullopt)),
            BooksError::not_found("ledger", 321));
  expect_consistent();
}

TEST_F(VoucherReads, ThePartyOfAnInvoice) {
  // The customer stands last, after the sales and tax lines, so the party is found by the kind of
  // ledger and not by its position.
  auto d = draft(type("Sales"), "2026-04-10", {line(sales, "-1000.00"), line(cgst, "-90.00"), line(walkin, "1090.00")});
  auto party = party_of(d);
  ASSERT_TRUE(party);
  EXPECT_EQ(party->name, "Walk-in Customer");

  // Neither a sales ledger nor a bank counts as a party, and finding none is a normal answer, not
  // an error.
  auto banked = draft(type("Sales"), "2026-04-10", {line(sales, "-1000.00"), line(bank, "1000.00")});
  EXPECT_FALSE(party_of(banked));

  banked.party = cash;  // a named party is never tested
  party = party_of(banked);
  ASSERT_TRUE(party);
  EXPECT_EQ(party->name, "Cash");

  // A named party skips the test of its kind but still has to exist.
  banked.party = core::LedgerId{555};
  // Calls the lookup directly because party_of would record the expected error as a test failure.
  auto missing = tx([&](Conn& c) -> BooksResult<std::optional<core::ledger::LedgerInput>> {
    QV_TRY(groups, load_groups(c));
    return invoice_party(c, banked, groups);
  });
  EXPECT_EQ(error_of(missing), BooksError::not_found("ledger", 555));
}

}  // namespace
}  // namespace storage::testing::vouchers
