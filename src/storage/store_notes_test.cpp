// What is left to invoice on a party's Delivery Notes and Receipt Notes
// (notes_to_invoice), and the refusal of a tracked invoice line beyond it.

#include "storage/store_vouchers_fixture_test.hpp"

namespace storage::testing::vouchers {
namespace {

using core::voucher::BaseKind;

class NotesToInvoice : public VoucherTest {
 protected:
  Voucher note(BaseKind kind, core::LedgerId party, std::string_view qty) {
    auto d = draft(type(kind == BaseKind::DeliveryNote ? "Delivery Note" : "Receipt Note"), "2026-04-03", {});
    d.party = party;
    d.inventory = {item_line(widget, qty, "100")};
    return post(d);
  }
  // A Sales invoice to `party` of `qty` widgets at 100 (18 %) from note `number`.
  VoucherDraft sale(core::LedgerId party, int qty, const std::string& number) {
    const core::Decimal taxable(qty * 100, 0), half(qty * 9, 0);
    auto d = draft(type("Sales"), "2026-04-10",
                   {Entry{party, taxable.checked_add(half)->checked_add(half).value(), {}, {}},
                    Entry{sales, -taxable, {}, {}}, Entry{cgst, -half, {}, {}}, Entry{sgst, -half, {}, {}}});
    d.inventory = {item_line(widget, std::to_string(qty), "100")};
    d.inventory[0].tracking = number;
    return d;
  }
  std::vector<engine::OpenNote> left(core::LedgerId party, BaseKind kind = BaseKind::DeliveryNote,
                                     std::optional<core::VoucherId> except = std::nullopt) {
    auto r = store->notes_to_invoice(party, kind, except);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : std::vector<engine::OpenNote>{};
  }
  static core::Decimal widgets_left(const std::vector<engine::OpenNote>& notes) {
    return notes.size() == 1 && notes[0].items.size() == 1 ? notes[0].items[0].left : core::Decimal(-1, 0);
  }
};

// The party's own notes less its own counted invoices: another party's
// invoice, a cancelled invoice and the invoice being altered take nothing.
TEST_F(NotesToInvoice, ANotesQuantityLessThePartysTrackedInvoiceLines) {
  const Voucher dn = note(BaseKind::DeliveryNote, walkin, "10");
  const auto other = make_ledger("Sharma Traders", "Sundry Debtors");
  note(BaseKind::DeliveryNote, other, "4");
  EXPECT_EQ(widgets_left(left(walkin)), core::Decimal(10, 0));

  const Voucher first = post(sale(walkin, 4, dn.number));
  const Voucher dropped = post(sale(walkin, 3, dn.number));
  cancel(dropped.id);
  auto list = left(walkin);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].number, dn.number);
  EXPECT_EQ(list[0].date, on("2026-04-03"));
  EXPECT_EQ(widgets_left(list), core::Decimal(6, 0));
  EXPECT_EQ(widgets_left(left(walkin, BaseKind::DeliveryNote, first.id)), core::Decimal(10, 0));
  EXPECT_EQ(widgets_left(left(other)), core::Decimal(4, 0));
  EXPECT_TRUE(left(walkin, BaseKind::ReceiptNote).empty());

  EXPECT_EQ(error_of(store->notes_to_invoice(core::LedgerId{999}, BaseKind::DeliveryNote, std::nullopt)),
            BooksError::not_found("ledger", 999));
  EXPECT_EQ(error_of(store->notes_to_invoice(walkin, BaseKind::Sales, std::nullopt)),
            BooksError::rule("only Delivery Notes and Receipt Notes are invoiced"));

  // Everything invoiced: the note is no longer offered.
  post(sale(walkin, 6, dn.number));
  EXPECT_TRUE(left(walkin).empty());
  expect_consistent();
}

// Posting and amending refuse a tracked line beyond what is left; the
// invoice being amended gives its own quantity back.
TEST_F(NotesToInvoice, ATrackedLineBeyondWhatIsLeftIsRefused) {
  const Voucher dn = note(BaseKind::DeliveryNote, walkin, "5");
  const Voucher first = post(sale(walkin, 3, dn.number));
  EXPECT_EQ(error_of(store->post_voucher(sale(walkin, 3, dn.number), "asha")),
            BooksError::rule("item line 1: only 2 left on Delivery Note " + dn.number));
  amend(first.id, sale(walkin, 5, dn.number));
  EXPECT_EQ(error_of(store->amend_voucher(first.id, sale(walkin, 6, dn.number), "asha")),
            BooksError::rule("item line 1: only 5 left on Delivery Note " + dn.number));
  EXPECT_EQ(error_of(store->post_voucher(sale(walkin, 1, dn.number), "asha")),
            BooksError::rule("item line 1: only 0 left on Delivery Note " + dn.number));

  // A Purchase against the supplier's Receipt Note.
  const auto supplier = make_ledger("Kiran Supplies", "Sundry Creditors");
  const Voucher rn = note(BaseKind::ReceiptNote, supplier, "2");
  auto purchase =
      draft(type("Purchase"), "2026-04-10",
            {line(purchases, "300.00"), line(cgst, "27.00"), line(sgst, "27.00"), line(supplier, "-354.00")});
  purchase.inventory = {item_line(widget, "3", "100")};
  purchase.inventory[0].tracking = rn.number;
  EXPECT_EQ(error_of(store->post_voucher(purchase, "asha")),
            BooksError::rule("item line 1: only 2 left on Receipt Note " + rn.number));
  expect_consistent();
}

}  // namespace
}  // namespace storage::testing::vouchers
