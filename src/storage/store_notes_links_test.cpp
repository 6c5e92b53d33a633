// A tracked invoice line stands on goods that its own party's Posted note
// moved: posting refuses a line on any other note, a note cannot be
// cancelled, cut or re-partied beneath its invoices nor an invoice re-partied
// off its note, and verification names every line of a file that lost its
// note's goods some other way.

#include <functional>

#include "storage/store_vouchers_fixture_test.hpp"

namespace storage::testing::vouchers {
namespace {

using core::voucher::BaseKind;

class NoteLinks : public VoucherTest {
 protected:
  void SetUp() override {
    VoucherTest::SetUp();
    if (HasFatalFailure()) return;
    auto g = core::inventory::StockItemInput::new_("Gadget", unit);
    g.gst_rate = amt("18");
    auto id = store->create_stock_item(g, "admin");
    ASSERT_TRUE(id) << id.error();
    gadget = *id;
    other = make_ledger("Sharma Traders", "Sundry Debtors");
  }

  VoucherDraft note_draft(std::optional<core::LedgerId> party, std::string_view qty,
                          core::StockItemId item = core::StockItemId{}) {
    auto d = draft(type("Delivery Note"), "2026-04-03", {});
    d.party = party;
    d.inventory = {item_line(item.value() ? item : widget, qty, "100")};
    return d;
  }
  Voucher note(std::optional<core::LedgerId> party, std::string_view qty) { return post(note_draft(party, qty)); }

  // A Sales invoice to `party` (its first entry line) of `qty` of `item` at
  // 100 (18 %) carrying note `number`.
  VoucherDraft sale(core::LedgerId party, int qty, const std::string& number,
                    core::StockItemId item = core::StockItemId{}) {
    const core::Decimal taxable(qty * 100, 0), half(qty * 9, 0);
    auto d = draft(type("Sales"), "2026-04-10",
                   {Entry{party, taxable.checked_add(half)->checked_add(half).value(), {}, {}},
                    Entry{sales, -taxable, {}, {}}, Entry{cgst, -half, {}, {}}, Entry{sgst, -half, {}, {}}});
    d.inventory = {item_line(item.value() ? item : widget, std::to_string(qty), "100")};
    d.inventory[0].tracking = number;
    return d;
  }

  // What left the shop of an item up to the end of April, in whole units.
  int64_t gone(core::StockItemId item) {
    auto q = store->stock_on_hand(item, main_godown, on("2026-04-30"));
    EXPECT_TRUE(q) << q.error();
    return q ? -*q / 1000 : 0;
  }

  // The words of every mismatch that `verify` names.
  std::vector<std::string> named() {
    auto m = store->verify();
    EXPECT_TRUE(m) << m.error();
    std::vector<std::string> out;
    if (m)
      for (const auto& x : *m)
        if (!x.what.empty()) out.push_back(x.what);
    return out;
  }

  // The Data Verification row of the tracked lines: status and details.
  std::vector<std::string> links_row() {
    auto m = store->report(engine::reports::ReportRequest{engine::reports::ReportRequest::DataCheck{}});
    EXPECT_TRUE(m) << m.error();
    if (m)
      for (const auto& r : m->rows)
        if (r.label == "Every tracked invoice line stands on its party's posted note")
          return {r.cells[0].text(), r.cells[1].text()};
    return {};
  }

  core::StockItemId gadget;
  core::LedgerId other;
};

// Each way that an earlier build let a tracked line stand on no goods of its
// party's note is refused with its message, and the stock on hand stays what
// left the shop.
class NoteLinkRefusals;
struct RefusedCase {
  std::string name;
  // Posts what comes before, tries the last step and gives its error.
  std::function<std::optional<BooksError>(NoteLinkRefusals&)> run;
  std::string expected;
  int64_t widgets_gone;
  int64_t gadgets_gone;
};

class NoteLinkRefusals : public NoteLinks, public ::testing::WithParamInterface<RefusedCase> {
 public:
  static std::vector<RefusedCase> cases();
};

TEST_P(NoteLinkRefusals, AreRefusedAndTheStockStaysTrue) {
  const RefusedCase& c = GetParam();
  const auto error = c.run(*this);
  ASSERT_TRUE(error) << c.name << " was let through";
  EXPECT_EQ(error->text(), c.expected) << c.name;
  EXPECT_EQ(gone(widget), c.widgets_gone) << c.name;
  EXPECT_EQ(gone(gadget), c.gadgets_gone) << c.name;
  EXPECT_TRUE(named().empty()) << c.name;
  EXPECT_EQ(links_row()[0], "OK") << c.name;
}

std::vector<RefusedCase> NoteLinkRefusals::cases() {
  return {RefusedCase{"another party's note",
                      [](NoteLinkRefusals& t) {
                        const Voucher dn = t.note(t.walkin, "10");
                        return error_of(t.store->post_voucher(t.sale(t.other, 500, dn.number), "asha"));
                      },
                      "item line 1: Delivery Note 1 is not a posted note of Sharma Traders holding Widget", 10, 0},
          RefusedCase{"another item than the note holds",
                      [](NoteLinkRefusals& t) {
                        const Voucher dn = t.note(t.walkin, "10");
                        return error_of(t.store->post_voucher(t.sale(t.walkin, 300, dn.number, t.gadget), "asha"));
                      },
                      "item line 1: Delivery Note 1 is not a posted note of Walk-in Customer holding Gadget", 10, 0},
          RefusedCase{"a note of no party",
                      [](NoteLinkRefusals& t) {
                        const Voucher dn = t.note(std::nullopt, "5");
                        return error_of(t.store->post_voucher(t.sale(t.walkin, 800, dn.number), "asha"));
                      },
                      "item line 1: Delivery Note 1 is not a posted note of Walk-in Customer holding Widget", 5, 0},
          RefusedCase{"an Optional note",
                      [](NoteLinkRefusals& t) {
                        auto d = t.note_draft(t.walkin, "5");
                        d.status = Status::Optional;
                        const Voucher dn = t.post(d);
                        return error_of(t.store->post_voucher(t.sale(t.walkin, 700, dn.number), "asha"));
                      },
                      "item line 1: Delivery Note 1 is not a posted note of Walk-in Customer holding Widget", 0, 0},
          RefusedCase{"the note cancelled",
                      [](NoteLinkRefusals& t) {
                        const Voucher dn = t.note(t.walkin, "10");
                        t.post(t.sale(t.walkin, 10, dn.number));
                        return error_of(t.store->cancel_voucher(dn.id, "ravi"));
                      },
                      "Delivery Note 1 is invoiced on Sales 1; alter or cancel those first", 10, 0},
          RefusedCase{"the note cut",
                      [](NoteLinkRefusals& t) {
                        const Voucher dn = t.note(t.walkin, "10");
                        t.post(t.sale(t.walkin, 10, dn.number));
                        return error_of(t.store->amend_voucher(dn.id, t.note_draft(t.walkin, "2"), "ravi"));
                      },
                      "Delivery Note 1 is invoiced on Sales 1; alter or cancel those first", 10, 0},
          RefusedCase{"the note re-partied",
                      [](NoteLinkRefusals& t) {
                        const Voucher dn = t.note(t.walkin, "10");
                        t.post(t.sale(t.walkin, 4, dn.number));
                        return error_of(t.store->amend_voucher(dn.id, t.note_draft(t.other, "10"), "ravi"));
                      },
                      "Delivery Note 1 is invoiced on Sales 1; alter or cancel those first", 10, 0},
          RefusedCase{"the invoice re-partied",
                      [](NoteLinkRefusals& t) {
                        const Voucher dn = t.note(t.walkin, "10");
                        const Voucher inv = t.post(t.sale(t.walkin, 10, dn.number));
                        return error_of(t.store->amend_voucher(inv.id, t.sale(t.other, 10, dn.number), "ravi"));
                      },
                      "item line 1: tracked on Delivery Note 1 of Walk-in Customer; remove the tracking first", 10, 0},
          RefusedCase{"the note invoiced again after the invoice's party was refused",
                      [](NoteLinkRefusals& t) {
                        const Voucher dn = t.note(t.walkin, "10");
                        const Voucher inv = t.post(t.sale(t.walkin, 10, dn.number));
                        EXPECT_TRUE(error_of(t.store->amend_voucher(inv.id, t.sale(t.other, 10, dn.number), "ravi")));
                        return error_of(t.store->post_voucher(t.sale(t.walkin, 10, dn.number), "asha"));
                      },
                      "item line 1: only 0 left on Delivery Note 1", 10, 0}};
}

INSTANTIATE_TEST_SUITE_P(Cases, NoteLinkRefusals, ::testing::ValuesIn(NoteLinkRefusals::cases()),
                         [](const ::testing::TestParamInfo<RefusedCase>& i) {
                           std::string n;
                           for (char ch : i.param.name) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return n;
                         });

// Once the invoices that draw on a note are cancelled or altered, the note
// may be cancelled, cut or re-partied; a note may always be raised.
TEST_F(NoteLinks, ANoteMovesOnceItsInvoicesLetGo) {
  const Voucher dn = note(walkin, "10");
  const Voucher first = post(sale(walkin, 6, dn.number));
  const Voucher second = post(sale(walkin, 4, dn.number));

  amend(dn.id, note_draft(walkin, "12"));  // raised
  EXPECT_EQ(error_of(store->amend_voucher(dn.id, note_draft(walkin, "9"), "ravi")),
            BooksError::conflict("Delivery Note 1 is invoiced on Sales 1, Sales 2; alter or cancel those first"));
  amend(dn.id, note_draft(walkin, "10"));  // cut to what is invoiced: still enough

  // The second invoice altered down to 1 lets the note come down to 7.
  amend(second.id, sale(walkin, 1, dn.number));
  amend(dn.id, note_draft(walkin, "7"));
  EXPECT_EQ(gone(widget), 7);

  // Re-partied only once no invoice of its party draws on it.
  EXPECT_EQ(error_of(store->amend_voucher(dn.id, note_draft(other, "7"), "ravi")),
            BooksError::conflict("Delivery Note 1 is invoiced on Sales 1, Sales 2; alter or cancel those first"));
  auto untracked = sale(walkin, 6, dn.number);
  untracked.inventory[0].tracking.reset();  // the invoice moves its own goods now
  amend(first.id, untracked);
  cancel(second.id);
  amend(dn.id, note_draft(other, "7"));
  EXPECT_EQ(gone(widget), 13);

  // An invoice without tracked lines may change its party; cancelled, a
  // note's invoices let it be cancelled.
  amend(first.id, [&] {
    auto d = sale(other, 6, dn.number);
    d.inventory[0].tracking.reset();
    return d;
  }());
  const Voucher third = post(sale(other, 7, dn.number));
  EXPECT_TRUE(error_of(store->cancel_voucher(dn.id, "ravi")));
  cancel(third.id);
  cancel(dn.id);
  EXPECT_EQ(gone(widget), 6);
}

// The refusal names at most five invoices, then how many more.
TEST_F(NoteLinks, TheRefusalNamesFiveInvoicesAndHowManyMore) {
  const Voucher dn = note(walkin, "10");
  for (int i = 0; i < 7; ++i) post(sale(walkin, 1, dn.number));
  EXPECT_EQ(error_of(store->cancel_voucher(dn.id, "ravi")),
            BooksError::conflict("Delivery Note 1 is invoiced on Sales 1, Sales 2, Sales 3, Sales 4, Sales 5 and 2 "
                                 "more; alter or cancel those first"));
  // Three still fit on a note of 7.
  amend(dn.id, note_draft(walkin, "7"));
}

// A batch sees the notes and invoices posted before each of its drafts,
// whether an invoice names its party or its entries give it.
TEST_F(NoteLinks, ABatchChecksEachDraftAgainstThoseBeforeIt) {
  auto named = [](VoucherDraft d) {
    d.party = d.entries.front().ledger;
    return d;
  };
  const Voucher dn = note(walkin, "5");
  EXPECT_EQ(store->post_vouchers({named(sale(walkin, 3, dn.number)), sale(walkin, 2, dn.number)}, "asha"), 2u);
  auto over =
      store->post_vouchers({note_draft(walkin, "4"), sale(walkin, 4, "2"), named(sale(walkin, 1, "2"))}, "asha");
  EXPECT_EQ(error_of(over), rule("voucher 3  dated 2026-04-10: item line 1: only 0 left on Delivery Note 2"));
  auto wrong = store->post_vouchers({note_draft(other, "4"), sale(walkin, 4, "2")}, "asha");
  EXPECT_EQ(error_of(wrong), rule("voucher 2  dated 2026-04-10: item line 1: Delivery Note 2 is not a posted note of "
                                  "Walk-in Customer holding Widget"));
  EXPECT_EQ(gone(widget), 5);
}

// A file whose tracked lines lost their note's goods (written as an earlier
// build could have written it): verify names each, the Data Verification
// counts them, a rebuild leaves them, and the clerk may still cancel or
// correct the invoices.
TEST_F(NoteLinks, AFileWithBrokenLinksIsNamedByVerification) {
  damaged = true;
  std::vector<Voucher> notes, invoices;
  for (int i = 0; i < 6; ++i) {
    notes.push_back(note(walkin, "10"));
    invoices.push_back(post(sale(walkin, 10, notes.back().number)));
  }
  EXPECT_EQ(links_row(), (std::vector<std::string>{"OK", "6 tracked line(s)"}));

  // A new revision of a note, written straight into the journal: its body
  // changed by `change` (a json_set/json_remove of the body), its item lines
  // with quantity `milli`, in stock unless `status` says otherwise.
  auto revise = [&](const Voucher& v, const std::string& change, int64_t milli, const std::string& status) {
    const std::string id = std::to_string(v.id.value());
    sql("INSERT INTO inventory_lines SELECT voucher_id, 2, line, item_id, godown_id, batch, " + std::to_string(milli) +
        ", amount, movement FROM inventory_lines WHERE voucher_id = " + id + " AND rev = 1");
    sql("INSERT INTO voucher_revisions (voucher_id, rev, kind, user, date, status, body, changes, in_books, in_stock) "
        "SELECT voucher_id, 2, 'Amended', 'old', date, '" +
        status + "', json_set(" + change + ", '$.rev', 2, '$.status', '" + status + "'), '[]', 0, " +
        (status == "Posted" ? "1" : "0") + " FROM voucher_revisions WHERE voucher_id = " + id + " AND rev = 1");
    sql("UPDATE vouchers SET current_rev = 2 WHERE id = " + id);
  };
  revise(notes[0], "json_set(body, '$.party', " + std::to_string(other.value()) + ")", 10000, "Posted");
  revise(notes[1], "json_set(body, '$.party', NULL)", 10000, "Posted");
  revise(notes[2], "body", 10000, "Optional");
  revise(notes[3], "body", 10000, "Cancelled");
  revise(notes[4], "json_set(body, '$.inventory[0].qty', '2')", 2000, "Posted");
  revise(notes[5], "json_set(body, '$.number', 'DN-X')", 10000, "Posted");

  const std::vector<std::string> expected = {
      "Sales 1 item line 1: Delivery Note 1 is not a posted note of Walk-in Customer holding Widget",
      "Sales 2 item line 1: Delivery Note 2 is not a posted note of Walk-in Customer holding Widget",
      "Sales 3 item line 1: Delivery Note 3 is not a posted note of Walk-in Customer holding Widget",
      "Sales 4 item line 1: Delivery Note 4 is not a posted note of Walk-in Customer holding Widget",
      "Sales 5 item line 1: only 2 left on Delivery Note 5",
      "Sales 6 item line 1: there is no Delivery Note numbered \"6\"",
  };
  EXPECT_EQ(named(), expected);
  EXPECT_EQ(links_row(), (std::vector<std::string>{"PROBLEM", "6 tracked line(s) without their note's goods"}));
  auto m = store->report(engine::reports::ReportRequest{engine::reports::ReportRequest::DataCheck{}});
  ASSERT_TRUE(m) << m.error();
  EXPECT_NE(m->rows.back().cells[0].text(), "All checks passed");

  // No rebuild mends them: it cannot tell the invoice from the note.
  ASSERT_TRUE(store->rebuild_balances("ravi"));
  EXPECT_EQ(named(), expected);

  // The clerk cancels one invoice, corrects another to what its note holds,
  // removes the tracking of a third; a correction that still fails is refused.
  ASSERT_TRUE(store->cancel_voucher(invoices[0].id, "ravi"));
  EXPECT_EQ(error_of(store->amend_voucher(invoices[4].id, sale(walkin, 3, notes[4].number), "ravi")),
            rule("item line 1: only 2 left on Delivery Note 5"));
  ASSERT_TRUE(store->amend_voucher(invoices[4].id, sale(walkin, 2, notes[4].number), "ravi"));
  auto untracked = sale(walkin, 10, "6");
  untracked.inventory[0].tracking.reset();
  ASSERT_TRUE(store->amend_voucher(invoices[5].id, untracked, "ravi"));
  EXPECT_EQ(named(), (std::vector<std::string>(expected.begin() + 1, expected.begin() + 4)));
}

// The rows kept beside the notes and their invoices are checked by verify
// and written again by the rebuild.
TEST_F(NoteLinks, TheKeptRowsAreVerifiedAndRebuilt) {
  damaged = true;
  const Voucher dn = note(walkin, "10");
  post(sale(walkin, 4, dn.number));
  sql("DELETE FROM tracked_lines");
  sql("UPDATE note_numbers SET party_id = " + std::to_string(other.value()));
  auto m = store->verify();
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->size(), 2u);
  ASSERT_TRUE(store->rebuild_balances("ravi"));
  expect_consistent();
  EXPECT_EQ(error_of(store->post_voucher(sale(walkin, 7, dn.number), "asha")),
            rule("item line 1: only 6 left on Delivery Note 1"));
}

}  // namespace
}  // namespace storage::testing::vouchers
