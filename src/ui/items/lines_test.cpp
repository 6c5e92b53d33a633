// The arithmetic of the item screen: line values, editable columns, the
// invoice tax and the party amount, on the shared fixture company.
#include <gtest/gtest.h>

#include "ui/items/items_fixture_test.hpp"
#include "ui/items/lines.hpp"

namespace ui::items::test {
namespace {

// Checks the item screen's arithmetic at two levels. The table and the column and order tests pass
// cell texts straight to free functions such as line_value and party_amount, using the masters the
// fixture builds for a voucher kind. The worked examples fill cells on an opened screen, read its
// tax and party amount, then accept and compare the posted entries. Tests that save share the
// fixture's books and event list, so a posting is looked up only after accept and settle have run.
struct LineCase {
  const char* name;
  BaseKind kind;
  LineTexts texts;
  const char* expect;  // "empty", "amount 1000.00", or "col N: message"
};

// Flattens the three possible results into one string so that a single comparison covers a table
// row. Batch and direction are appended only when the line holds them, so an expected "amount 5"
// also proves that a typed batch was dropped.
std::string outcome(const LineValue& v) {
  if (std::holds_alternative<EmptyLine>(v)) return "empty";
  if (const auto* e = std::get_if<LineError>(&v)) return "col " + std::to_string(e->column) + ": " + e->message;
  // Only an inventory line can remain here; any other alternative would make std::get throw and
  // fail the test.
  const auto& l = std::get<core::inventory::InventoryLine>(v);
  std::string s = "amount " + l.amount.to_string();
  if (l.batch) s += " batch " + *l.batch;
  if (l.direction) s += l.direction == core::inventory::Direction::In ? " in" : " out";
  return s;
}

class LineValueTable : public ItemsFixture, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineValueTable, ReadsTheCells) {
  const auto& c = GetParam();
  EXPECT_EQ(outcome(line_value(masters(c.kind), c.kind, c.texts)), c.expect);
}

// The texts stand in column order: direction, item, godown, batch, quantity, rate, discount,
// numbered 0 to 6 as in the "col N" messages. A blank item makes the line empty even with quantity
// 5 typed. The batch " B1 " is trimmed, but " Widget" is not matched to the item. In the rounding
// row, 3 x 10.125 = 30.375 becomes 30.38.
const LineCase kLineCases[] = {
    {"blank_item_is_empty", BaseKind::Sales, {"", "  ", "Main Location", "", "5", "", ""}, "empty"},
    {"leading_blank_is_not_the_item",
     BaseKind::Sales,
     {"", " Widget", "Main Location", "", "1", "1", ""},
     "col 1: pick an item from the list"},
    {"case_counts_in_names",
     BaseKind::Sales,
     {"", "widget", "Main Location", "", "1", "1", ""},
     "col 1: pick an item from the list"},
    {"unknown_godown", BaseKind::Sales, {"", "Widget", "Annex", "", "1", "1", ""}, "col 2: pick a godown"},
    {"zero_quantity", BaseKind::Sales, {"", "Widget", "Main Location", "", "0", "1", ""}, "col 4: enter a quantity"},
    {"negative_quantity",
     BaseKind::Sales,
     {"", "Widget", "Main Location", "", "-1", "1", ""},
     "col 4: enter a quantity"},
    {"letters_quantity",
     BaseKind::Sales,
     {"", "Widget", "Main Location", "", "ten", "1", ""},
     "col 4: enter a quantity"},
    {"comma_grouped_quantity", BaseKind::Sales, {"", "Widget", "Main Location", "", "1,000", "2", ""}, "amount 2000"},
    {"empty_rate_is_zero", BaseKind::Sales, {"", "Widget", "Main Location", "", "3", "", ""}, "amount 0"},
    {"bad_rate",
     BaseKind::Sales,
     {"", "Widget", "Main Location", "", "3", "1.2.3", ""},
     "col 5: rate must be a number"},
    {"bad_discount",
     BaseKind::Sales,
     {"", "Widget", "Main Location", "", "3", "10", "x"},
     "col 6: discount must be a number"},
    {"discount_rounds_half_away",
     BaseKind::Sales,
     {"", "Widget", "Main Location", "", "3", "10.125", "0"},
     "amount 30.38"},
    {"batch_dropped_for_plain_item", BaseKind::Sales, {"", "Widget", "Main Location", "B1", "1", "5", ""}, "amount 5"},
    {"batch_kept_for_batch_item",
     BaseKind::Sales,
     {"", "Bolt", "Main Location", " B1 ", "1", "5", ""},
     "amount 5 batch B1"},
    {"journal_direction_any_case",
     BaseKind::StockJournal,
     {"iN", "Widget", "Main Location", "", "2", "5", ""},
     "amount 10 in"},
    {"journal_direction_out",
     BaseKind::StockJournal,
     {"OUT", "Widget", "Main Location", "", "2", "5", ""},
     "amount 10 out"},
    {"journal_direction_refused",
     BaseKind::StockJournal,
     {"Inn", "Widget", "Main Location", "", "2", "5", ""},
     "col 0: In or Out"},
    {"direction_ignored_elsewhere", BaseKind::Sales, {"Inn", "Widget", "Main Location", "", "2", "5", ""}, "amount 10"},
};

// The case name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, LineValueTable, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ItemsFixture, EditableColumnsFollowKindGodownsAndBatches) {
  // Only the item cell is filled, so differences between the results come from the kind, the item
  // and the godowns in the books.
  auto cols_of = [&](BaseKind k, std::string item) {
    LineTexts t{};
    t[kItem] = std::move(item);
    return editable_columns(masters(k), k, t);
  };
  using V = std::vector<std::size_t>;
  EXPECT_EQ(cols_of(BaseKind::Sales, "Widget"), (V{kItem, kQty, kRate, kDiscount}));
  EXPECT_EQ(cols_of(BaseKind::Sales, "Bolt"), (V{kItem, kBatch, kQty, kRate, kDiscount}));
  EXPECT_EQ(cols_of(BaseKind::DeliveryNote, "Widget"), (V{kItem, kQty, kRate}));
  EXPECT_EQ(cols_of(BaseKind::StockJournal, "Widget"), (V{kDirection, kItem, kQty, kRate}));
  EXPECT_EQ(cols_of(BaseKind::PhysicalStock, "Bolt"), (V{kItem, kBatch, kQty}));
  // A second godown makes the godown column editable. This must follow the checks above, which
  // expect the column to be skipped while there is no choice to make.
  value(books->create_godown({"Annex", std::nullopt}, "asha"));
  EXPECT_EQ(cols_of(BaseKind::PhysicalStock, "Widget"), (V{kItem, kGodown, kQty}));
  // With nothing entered only the item column is visible, although two godowns now exist.
  EXPECT_EQ(visible_columns(masters(BaseKind::Sales), BaseKind::Sales, {}), (V{kItem}));
}

// Two lines worth 1,000.00 and 500.00 at 18 % inside the state: the screen's
// own tax and party amount, then what acceptance posts.
TEST_F(ItemsFixture, WorkedExampleThroughTheScreen) {
  auto* s = open(BaseKind::Sales);
  set(Cursor{Area::Party}, "Bharat Hardware");
  set(Cursor{Area::Line, kItem, 0}, "Widget");
  set(Cursor{Area::Line, kQty, 0}, "2");
  set(Cursor{Area::Line, kRate, 0}, "500");
  // The second row must exist before its cells can be set.
  s->add_line();
  set(Cursor{Area::Line, kItem, 1}, "Gadget");
  set(Cursor{Area::Line, kQty, 1}, "5");
  set(Cursor{Area::Line, kRate, 1}, "100");

  auto g = s->tax();
  ASSERT_TRUE(g);
  // Taxable 2 x 500 + 5 x 100 = 1500; 18 % is 270, split into 135 and 135, which brings the party
  // amount to 1770.
  EXPECT_EQ(g->tax.total, (gst::compute::Tax{D("1500"), D("135"), D("135"), D("0")}));
  EXPECT_TRUE(g->tax.charged);
  EXPECT_EQ(s->party_amount(), D("1770.00"));
  EXPECT_EQ(s->tax_line(),
            "Taxable 1,500.00 \u00b7 CGST 135.00 \u00b7 SGST 135.00 \u00b7 Invoice value 1,770.00 \u00b7 "
            "Place of supply Maharashtra");

  // Reverse charge leaves the tax computed but not charged, so the party amount falls from 1770 to
  // the taxable 1500.
  s->toggle_reverse_charge();
  EXPECT_EQ(s->party_amount(), D("1500.00"));
  EXPECT_FALSE(s->tax()->tax.charged);
  EXPECT_NE(s->tax_line().find("Reverse charge (tax not posted)"), std::string::npos);

  s->accept();
  ui::test::settle();
  ASSERT_EQ(saved(), "Sales 1 saved");
  const auto v = posted().at(0);
  // The two entries, 1500 and -1500, balance without tax; the flag survives in the voucher's GST
  // details.
  ASSERT_EQ(v.draft.entries.size(), 2u);  // party and sales only under reverse charge
  EXPECT_EQ(v.draft.entries[0].amount, D("1500"));
  EXPECT_EQ(v.draft.entries[1].amount, D("-1500"));
  ASSERT_TRUE(v.draft.gst);
  EXPECT_TRUE(v.draft.gst->reverse_charge);
}

TEST_F(ItemsFixture, WorkedExamplePostsTaxEntriesAndPurchaseMirrorsSigns) {
  for (BaseKind k : {BaseKind::Sales, BaseKind::Purchase}) {
    SCOPED_TRACE(std::string(core::voucher::display_name(k)));
    // Without this, the Sales save would still be in the list and could satisfy the saved() check
    // for Purchase.
    events.clear();
    auto* s = open(k);
    set(Cursor{Area::Party}, k == BaseKind::Sales ? "Bharat Hardware" : "Kiran Supplies");
    set(Cursor{Area::Line, kItem, 0}, "Widget");
    set(Cursor{Area::Line, kQty, 0}, "10");
    set(Cursor{Area::Line, kRate, 0}, "150");
    const int sign = k == BaseKind::Sales ? 1 : -1;
    EXPECT_EQ(s->party_amount(), sign > 0 ? D("1770") : D("-1770"));
    s->accept();
    ui::test::settle();
    ASSERT_NE(saved(), "none") << s->error().value_or("");
    const auto all = posted();
    // The books keep the Sales voucher during the Purchase pass, so the last one is taken. The
    // reference points into `all`, which must outlive it.
    const auto& e = all.back().draft.entries;
    ASSERT_EQ(e.size(), 4u);
    // Party, goods and two taxes for 10 x 150: 1770 - 1500 - 135 - 135 = 0. Purchase expects each
    // sign reversed.
    const std::array<const char*, 4> amounts = {"1770", "-1500", "-135", "-135"};
    for (std::size_t i = 0; i < 4; ++i) {
      const auto want = D(amounts[i]);
      EXPECT_EQ(e[i].amount, sign > 0 ? want : -want) << i;
    }
  }
}

// The invoice value is the invoice's or note's amount, whichever side the
// party stands on; only the posted party line carries the sign.
TEST_F(ItemsFixture, InvoiceValueIsShownWithoutTheSignOfThePartySide) {
  struct Case {
    BaseKind kind;
    const char* party;
  };
  const Case cases[] = {{BaseKind::Sales, "Bharat Hardware"},
                        {BaseKind::Purchase, "Kiran Supplies"},
                        {BaseKind::CreditNote, "Bharat Hardware"},
                        {BaseKind::DebitNote, "Kiran Supplies"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(core::voucher::display_name(c.kind)));
    auto* s = open(c.kind);
    set(Cursor{Area::Party}, c.party);
    set(Cursor{Area::Line, kItem, 0}, "Widget");
    set(Cursor{Area::Line, kQty, 0}, "10");
    set(Cursor{Area::Line, kRate, 0}, "150");
    // The sign differs between kinds, so only the size is compared here; the text below must
    // contain no minus at all.
    EXPECT_EQ(s->party_amount().abs(), D("1770"));
    EXPECT_NE(s->tax_line().find(" \u00b7 Invoice value 1,770.00 \u00b7 "), std::string::npos) << s->tax_line();
    EXPECT_EQ(s->tax_line().find('-'), std::string::npos) << s->tax_line();
  }
}

TEST_F(ItemsFixture, OrdersAndStockVouchersHaveNoTaxAndSignedLineTotals) {
  const std::vector<LineTexts> lines{{"", "Widget", "Main Location", "", "2", "50", ""},
                                     {"", "Gadget", "Main Location", "", "1", "25", ""}};
  EXPECT_FALSE(
      invoice_gst(masters(BaseKind::SalesOrder), BaseKind::SalesOrder, "Bharat Hardware", lines, false, false));
  // 2 x 50 + 1 x 25 = 125, with no tax added and the party on the negative side.
  EXPECT_EQ(party_amount(masters(BaseKind::SalesOrder), BaseKind::SalesOrder, "Bharat Hardware", lines, false, false),
            D("-125"));
  // The same lines on a debit note do bear tax: 125 + 22.50 = 147.50, positive for the supplier.
  EXPECT_EQ(party_amount(masters(BaseKind::DebitNote), BaseKind::DebitNote, "Kiran Supplies", lines, false, false),
            D("147.50"));
}

}  // namespace
}  // namespace ui::items::test
