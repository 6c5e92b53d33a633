// The return invoices the store builds from its vouchers for the GST returns
// and e-documents, and the four GST operations of the store, over a small
// company file with GST on.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/company.hpp"
#include "core/date.hpp"
#include "core/decimal.hpp"
#include "core/inventory.hpp"
#include "core/ledger.hpp"
#include "core/tax_id.hpp"
#include "core/taxes.hpp"
#include "core/voucher.hpp"
#include "engine/voucher_type_input.hpp"
#include "gst/gstr1.hpp"
#include "gst/gstr3b.hpp"
#include "gst/returns.hpp"
#include "storage/reads/gst_load.hpp"
#include "storage/store_fixture_test.hpp"

namespace storage {
namespace {

using core::Date;
using core::Decimal;
using core::voucher::BaseKind;
using core::voucher::Status;
using core::voucher::VoucherDraft;
using gst::returns::Invoice;
using gst::returns::Line;
using gst::returns::Party;

using testing::d;
using testing::rupees;
// The company's home state; 27 is also how its GSTIN and the buyer's begin. Supplies to this state
// carry CGST and SGST, those to another state IGST.
core::tax_id::StateCode maharashtra() { return *core::tax_id::StateCode::new_(27); }

// The arguments follow the field order of Tax: taxable value, CGST, SGST, IGST. Swapping the last
// ones would still compile.
gst::compute::Tax tax(std::string_view taxable, std::string_view cgst, std::string_view sgst, std::string_view igst) {
  return gst::compute::Tax{rupees(taxable), rupees(cgst), rupees(sgst), rupees(igst)};
}

// A company with GST on and everything an e-invoice needs; ledgers for sales,
// purchases, the three taxes, a registered buyer and a supplier; one stock
// item with an HSN code.
class GstTest : public testing::StoreFixture {
 protected:
  // Runs again for each test, on top of the base fixture's store. The GST settings go in before
  // the masters, which the tests then refer to by the ids kept in the members.
  void SetUp() override {
    StoreFixture::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only, so this check keeps the
    // code below from using a store that was not set up.
    if (HasFatalFailure()) return;
    company.features.gst = true;
    company.features.inventory = true;
    // Off here so that party lines can be posted without bills; GstMonthTest turns it on for the
    // notes that go against a bill.
    company.features.bill_wise = false;
    company.gstin = *core::tax_id::Gstin::parse("27AAPFU0939F1ZV");
    company.address = "12 Market Road\nPune";
    company.pincode = "411001";
    ASSERT_TRUE(store->alter_company(company, "asha"));

    sales = ledger("Sales", "Sales Accounts");
    purchases = ledger("Purchases", "Purchase Accounts");
    cgst = ledger("CGST", "Duties & Taxes", core::taxes::Duty::Cgst);
    sgst = ledger("SGST", "Duties & Taxes", core::taxes::Duty::Sgst);
    igst = ledger("IGST", "Duties & Taxes", core::taxes::Duty::Igst);
    cash = ledger_id("Cash");

    // Registered, with GSTIN, address and pincode, so that sales to this ledger land in the b2b
    // section and their e-invoice has no buyer detail missing.
    auto buyer_in = core::ledger::LedgerInput::new_("Bharat Traders", group_named("Sundry Debtors"));
    buyer_in.gst_registration = core::ledger::GstRegistration::Regular;
    buyer_in.gstin = *core::tax_id::Gstin::parse("27AABCB1234C1ZE");
    buyer_in.address = "4 Station Road, Nashik";
    buyer_in.pincode = "422001";
    auto b = store->create_ledger(buyer_in, "asha");
    ASSERT_TRUE(b) << b.error();
    buyer = *b;
    // Created without a GSTIN or registration, which is why the purchase invoice further down is
    // expected to have a party whose gstin is empty.
    supplier = ledger("Metal Works", "Sundry Creditors");

    // The unit's name comes back as the quantity code NOS in the expected item lines.
    auto nos = store->create_unit(core::inventory::UnitInput::simple("Nos", 0), "asha");
    ASSERT_TRUE(nos) << nos.error();
    auto item = core::inventory::StockItemInput::new_("Widget", *nos);
    item.hsn = "8471";
    // The rate of the item, which the 9 % CGST and 9 % SGST entries of the item sales add up to.
    item.gst_rate = rupees("18");
    auto w = store->create_stock_item(item, "asha");
    ASSERT_TRUE(w) << w.error();
    widget = *w;
  }

  // Looks up a ledger by its exact name. A missing name is recorded as a failure and id 0
  // returned, so the calling test goes on and reports its own mismatch too.
  core::LedgerId ledger_id(std::string_view name) {
    auto ls = store->ledgers();
    EXPECT_TRUE(ls) << ls.error();
    for (const auto& l : *ls)
      if (l.input.name == name) return l.id;
    ADD_FAILURE() << "no ledger " << name;
    return core::LedgerId(0);
  }

  // Returns a value, so it has to use EXPECT: the ASSERT macros return without one and compile
  // only in void functions.
  core::LedgerId ledger(std::string_view name, std::string_view group,
                        std::optional<core::taxes::Duty> duty = std::nullopt) {
    auto in = core::ledger::LedgerInput::new_(std::string(name), group_named(group));
    in.duty = duty;
    auto id = store->create_ledger(in, "asha");
    EXPECT_TRUE(id) << id.error();
    return id ? *id : core::LedgerId(0);
  }

  // Amounts are signed: debits positive, credits negative. The lines of a draft should add up to
  // zero, as they do in the sales here: 1180 - 1000 - 90 - 90.
  VoucherDraft draft(std::string_view type, Date date, std::vector<std::pair<core::LedgerId, std::string_view>> lines) {
    VoucherDraft v;
    v.voucher_type = type_named(type);
    v.date = date;
    for (const auto& [ledger, amount] : lines) v.entries.push_back({ledger, rupees(amount), {}, {}});
    return v;
  }

  // Two widgets at 500 to the registered buyer, with 9 % CGST and SGST.
  VoucherDraft item_sale(Date date) {
    // The buyer line carries the gross amount as a debit and the other three are credits. The
    // inventory line, 2 x 500, has to match the 1000 on the sales ledger.
    auto v = draft("Sales", date, {{buyer, "1180"}, {sales, "-1000"}, {cgst, "-90"}, {sgst, "-90"}});
    // Names the buyer as the party explicitly, besides the entry on the buyer's ledger.
    v.party = buyer;
    v.inventory.push_back(*core::inventory::InventoryLine::new_(widget, core::GodownId(1), rupees("2"), rupees("500")));
    return v;
  }

  // On a refusal the failure is recorded and an empty voucher returned, so a test that expects a
  // refusal must call post_voucher itself.
  core::voucher::Voucher post(const VoucherDraft& v) {
    auto posted = store->post_voucher(v, "asha");
    EXPECT_TRUE(posted) << posted.error();
    return posted ? *posted : core::voucher::Voucher{};
  }

  // Reads the return invoices directly, below the JSON documents, so that tests can compare them
  // field by field.
  BooksResult<std::vector<Invoice>> invoices(Date from, Date to) {
    return tx([&](Conn& c) { return gst_invoices(c, from, to); });
  }

  // The return invoice the builders expect of `item_sale`.
  Invoice expected_item_sale(const core::voucher::Voucher& v) const {
    // Written out by hand from what SetUp stored. Number and date come from the posted voucher,
    // because the number depends on how many vouchers the test posted before.
    Invoice inv{BaseKind::Sales,
                v.number,
                v.draft.date,
                Party{"Bharat Traders", "4 Station Road, Nashik", "422001", "27AABCB1234C1ZE", maharashtra(),
                      core::ledger::GstRegistration::Regular},
                core::taxes::VoucherGst{maharashtra(), false, false},
                {}};
    Line l;
    l.description = "Widget";
    l.hsn = "8471";
    l.uqc = "NOS";
    l.qty = rupees("2");
    // Rate per unit before tax; with qty 2 and no discount it gives the taxable value of 1000.
    l.rate = rupees("500");
    l.discount = rupees("0");
    l.gst_rate = rupees("18");
    l.nature = core::taxes::GstNature::Taxable;
    l.tax = tax("1000", "90", "90", "0");
    inv.lines = {l};
    // The debit on the buyer's line, here equal to the taxable value plus tax because the sale has
    // no other charges.
    inv.party_amount = rupees("1180");
    return inv;
  }

  // The one line the builders expect of a cash sale of 1000 with 18 % tax.
  Invoice expected_cash_sale(const core::voucher::Voucher& v) const {
    // No party, as the money goes to the cash ledger. The line then comes from the sales ledger:
    // its name is the description, there is no HSN code and the quantity code is OTH.
    Invoice inv{BaseKind::Sales,
                v.number,
                v.draft.date,
                std::nullopt,
                core::taxes::VoucherGst{maharashtra(), false, false},
                {}};
    Line l;
    l.description = "Sales";
    l.uqc = "OTH";
    // No item and no ledger states a rate here, so it has to follow from the entries: 90 + 90 on
    // 1000 is 18 %.
    l.gst_rate = rupees("18");
    l.nature = core::taxes::GstNature::Taxable;
    l.tax = tax("1000", "90", "90", "0");
    inv.lines = {l};
    return inv;
  }

  // Changes the file through a connection of its own, past the store and its checks, to set up
  // states the store would not produce itself.
  void raw(std::string_view sql) {
    auto db = testing::raw_open(path());
    auto r = db.exec(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().message;
  }

  core::company::Company company = testing::sample_company();
  core::LedgerId sales, purchases, cgst, sgst, igst, cash, buyer, supplier;
  core::StockItemId widget;
};

TEST_F(GstTest, PeriodInvoicesAreThePostedSalesAndPurchasesInDateOrder) {
  // Posted first but dated last, so a result in order of posting or of number would put it at the
  // front instead of at the end.
  const auto late = post(item_sale(d(2026, 4, 30)));
  const auto item = post(item_sale(d(2026, 4, 5)));
  const auto cash_sale =
      post(draft("Sales", d(2026, 4, 10), {{cash, "1180"}, {sales, "-1000"}, {cgst, "-90"}, {sgst, "-90"}}));
  auto optional = item_sale(d(2026, 4, 11));
  // An optional voucher is saved but not in the books, so it must be absent from the result.
  optional.status = Status::Optional;
  post(optional);
  const auto cancelled = post(item_sale(d(2026, 4, 12)));
  ASSERT_TRUE(store->cancel_voucher(cancelled.id, "asha"));
  // Posted and inside the period, but a receipt is neither a sale nor a purchase, so it must not
  // turn into an invoice.
  post(draft("Receipt", d(2026, 4, 13), {{cash, "500"}, {buyer, "-500"}}));
  const auto purchase =
      post(draft("Purchase", d(2026, 4, 14), {{purchases, "500"}, {cgst, "45"}, {sgst, "45"}, {supplier, "-590"}}));
  post(item_sale(d(2026, 5, 1)));  // after the period

  auto got = invoices(d(2026, 4, 1), d(2026, 4, 30));
  ASSERT_TRUE(got) << got.error();
  // Eight vouchers are posted and four remain: the item sale, the cash sale, the purchase and the
  // sale of the 30th. The optional, the cancelled, the receipt and the one in May drop out.
  ASSERT_EQ(got->size(), 4u);
  EXPECT_EQ((*got)[0], expected_item_sale(item));
  EXPECT_EQ((*got)[1], expected_cash_sale(cash_sale));

  // A purchase without item lines: its supplier is the party (no duty, class
  // Other), the purchase ledger names the line.
  const Invoice& p = (*got)[2];
  EXPECT_EQ(p.kind, BaseKind::Purchase);
  EXPECT_EQ(p.number, purchase.number);
  ASSERT_TRUE(p.party);
  EXPECT_EQ(p.party->name, "Metal Works");
  EXPECT_EQ(p.party->gstin, std::nullopt);
  ASSERT_EQ(p.lines.size(), 1u);
  EXPECT_EQ(p.lines[0].description, "Purchases");
  EXPECT_EQ(p.lines[0].tax, tax("500", "45", "45", "0"));
  // Worked out from the entries again: 45 + 45 on 500 is 18 %.
  EXPECT_EQ(p.lines[0].gst_rate, rupees("18"));
  // The supplier's line is a credit of -590; the invoice carries the amount without the sign.
  EXPECT_EQ(p.party_amount, rupees("590"));

  // The sale on the period's last day is in it.
  EXPECT_EQ((*got)[3], expected_item_sale(late));
}

TEST_F(GstTest, ReturnDocumentsAreTheBuildersOfTheStoredInvoices) {
  const auto item = post(item_sale(d(2026, 4, 5)));
  const auto cash_sale =
      post(draft("Sales", d(2026, 4, 10), {{cash, "1180"}, {sales, "-1000"}, {cgst, "-90"}, {sgst, "-90"}}));
  // The hand-written invoices go through the same builders the store uses, so a difference below
  // comes from what the store read, not from the layout of the documents.
  const std::vector<Invoice> expected = {expected_item_sale(item), expected_cash_sale(cash_sale)};
  const engine::reports::Period april{d(2026, 4, 1), d(2026, 4, 30)};

  // Read back from the store, so that the builders get the company as it was saved.
  auto stored = store->company();
  ASSERT_TRUE(stored) << stored.error();
  // Both sales are documents issued, in the one series of their type.
  auto summary = gst::returns::gstr1(*stored, expected);
  // Pinned because the issued list below spells out the numbers 1 and 2.
  ASSERT_EQ(item.number, "1");
  ASSERT_EQ(cash_sale.number, "2");
  const std::vector<gst::returns::Issued> issued{
      {BaseKind::Sales, "Sales", false, "1", 1, d(2026, 4, 5), item.id.value(), false},
      {BaseKind::Sales, "Sales", false, "2", 2, d(2026, 4, 10), cash_sale.id.value(), false}};
  // Documents issued are worked out from the list of vouchers, apart from the invoices, so they
  // are set on the summary separately.
  summary.docs = gst::returns::doc_edges(issued);
  // One series of document kind 1, type Sales, running from 1 to 2: two documents, none cancelled.
  ASSERT_EQ(gst::returns::doc_series(summary.docs),
            (std::vector<gst::returns::DocSeries>{{1, "Sales", "1", "2", 2, 0}}));
  auto r1 = store->gstr1_json(april);
  ASSERT_TRUE(r1) << r1.error();
  EXPECT_EQ(*r1, gst::returns::gstr1_json(*stored, april.from, april.to, summary));
  // Both sales are in the file, but b2b has one entry: the cash sale has no registered buyer.
  EXPECT_EQ((*r1)["b2b"].size(), 1u);

  auto r3 = store->gstr3b_json(april);
  ASSERT_TRUE(r3) << r3.error();
  EXPECT_EQ(*r3, gst::returns::gstr3b_json(*stored, april.from, april.to, gst::returns::gstr3b(*stored, expected)));

  // The reports are held against the same summary as the JSON, so the screen and the portal file
  // cannot drift apart unnoticed.
  auto m1 = tx([&](Conn& c) { return gstr1_report(c, *stored, april.from, april.to); });
  ASSERT_TRUE(m1) << m1.error();
  EXPECT_EQ(*m1, gst::returns::gstr1_report(*stored, april.from, april.to, summary));
  auto m3 = tx([&](Conn& c) { return gstr3b_report(c, *stored, april.from, april.to); });
  ASSERT_TRUE(m3) << m3.error();
  EXPECT_EQ(*m3, gst::returns::gstr3b_report(*stored, april.from, april.to, gst::returns::gstr3b(*stored, expected)));
}

TEST_F(GstTest, TheInvoiceValueIsWhatThePartyOwes) {
  // An accounting sale with freight and round off: the buyer owes 5,918.00,
  // the taxable value with the tax is 5,718.30. A credit note's party amount
  // is positive too.
  const auto freight = ledger("Freight Collected", "Indirect Incomes");
  const auto round_off = ledger("Round Off", "Indirect Expenses");
  // The credits come to 4846.02 + 436.14 + 436.14 + 200.00 = 5918.30, and the round off debit of
  // 0.30 brings the buyer's share to 5918.00.
  auto sale = draft("Sales", d(2026, 4, 6),
                    {{buyer, "5918.00"},
                     {sales, "-4846.02"},
                     {cgst, "-436.14"},
                     {sgst, "-436.14"},
                     {freight, "-200.00"},
                     {round_off, "0.30"}});
  sale.party = buyer;
  post(sale);
  // The signs are those of a sale turned round: the buyer is credited with 590.
  auto note = draft("Credit Note", d(2026, 4, 7), {{sales, "500"}, {cgst, "45"}, {sgst, "45"}, {buyer, "-590"}});
  note.party = buyer;
  post(note);

  auto got = invoices(d(2026, 4, 1), d(2026, 4, 30));
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].party_amount, rupees("5918.00"));
  // 4846.02 + 2 x 436.14; freight and round off count towards what the party owes, not towards the
  // taxed line.
  EXPECT_EQ((*got)[0].lines[0].tax.gross(), rupees("5718.30"));
  EXPECT_EQ((*got)[1].party_amount, rupees("590"));
  auto doc = store->gstr1_json(engine::reports::Period{d(2026, 4, 1), d(2026, 4, 30)});
  ASSERT_TRUE(doc) << doc.error();
  // The documents take their value from party_amount: were it taken from the line, this would read
  // 5718.3.
  EXPECT_EQ((*doc)["b2b"][0]["inv"][0]["val"].dump(), "5918.0");
  EXPECT_EQ((*doc)["cdnr"][0]["nt"][0]["val"].dump(), "590.0");
}

TEST_F(GstTest, AReversedPeriodIsRefused) {
  // Both operations refuse this with the plain conflict error before they open a transaction.
  const engine::reports::Period reversed{d(2026, 4, 30), d(2026, 4, 1)};
  auto r1 = store->gstr1_json(reversed);
  ASSERT_FALSE(r1);
  EXPECT_EQ(r1.error(), conflict());
  auto r3 = store->gstr3b_json(reversed);
  ASSERT_FALSE(r3);
  EXPECT_EQ(r3.error(), conflict());
}

TEST_F(GstTest, EinvoiceAndEwaybillOfAPostedInvoice) {
  const auto item = post(item_sale(d(2026, 4, 5)));
  auto e = store->einvoice(item.id);
  ASSERT_TRUE(e) << e.error();
  auto* doc = std::get_if<core::json::Json>(&*e);
  // The text after << is evaluated only when the assertion fails, so std::get<1> does not throw on
  // the good path, where the outcome holds a document.
  ASSERT_NE(doc, nullptr) << core::json::dump_compact(core::json::Json(std::get<1>(*e)));
  EXPECT_EQ((*doc)["DocDtls"]["No"], item.number);
  EXPECT_EQ((*doc)["ItemList"].size(), 1u);

  // A distance of 120 km and a vehicle number, enough for the builder to find no problem with this
  // sale.
  const core::taxes::Transport road{core::taxes::TransportMode::Road, 120, "MH12AB1234", ""};
  auto w = store->ewaybill(item.id, road);
  ASSERT_TRUE(w) << w.error();
  EXPECT_TRUE(std::holds_alternative<core::json::Json>(*w))
      << core::json::dump_compact(core::json::Json(std::get<1>(*w)));
}

TEST_F(GstTest, NoEdocumentForAVoucherThatIsNotPosted) {
  const core::taxes::Transport road{core::taxes::TransportMode::Road, 120, "MH12AB1234", ""};
  auto optional_draft = item_sale(d(2026, 4, 6));
  optional_draft.status = Status::Optional;
  const auto optional = post(optional_draft);
  const auto cancelled = post(item_sale(d(2026, 4, 7)));
  ASSERT_TRUE(store->cancel_voucher(cancelled.id, "asha"));

  struct Case {
    core::VoucherId id;
    std::string problem;
  };
  for (const auto& c : {Case{cancelled.id, "the voucher is cancelled"},
                        Case{optional.id, "the voucher is optional (not posted in the books)"}}) {
    auto e = store->einvoice(c.id);
    ASSERT_TRUE(e) << e.error();
    // The whole list is compared. The sale is otherwise complete, so the builder adds nothing and
    // the status stands alone.
    EXPECT_EQ(*e, engine::DocumentOutcome(std::vector<std::string>{c.problem}));
    auto w = store->ewaybill(c.id, road);
    ASSERT_TRUE(w) << w.error();
    EXPECT_EQ(*w, engine::DocumentOutcome(std::vector<std::string>{c.problem}));
  }

  // The status comes first; the document's own problems follow it.
  auto bad_road = road;
  // A distance of 0 gives the builder one objection of its own; the cancelled status must still
  // come first.
  bad_road.distance_km = 0;
  auto w = store->ewaybill(cancelled.id, bad_road);
  ASSERT_TRUE(w) << w.error();
  auto* problems = std::get_if<std::vector<std::string>>(&*w);
  ASSERT_NE(problems, nullptr);
  // One problem from the status and one from the distance. The builder's wording is left open
  // here; its place in the list is what counts.
  ASSERT_EQ(problems->size(), 2u);
  EXPECT_EQ((*problems)[0], "the voucher is cancelled");
}

TEST_F(GstTest, EinvoiceOfAPaymentIsJudgedByTheBuilder) {
  // Posted, so the status adds no problem and the builder's own answer passes through unchanged. A
  // payment must therefore still be readable as an invoice for the builder to judge.
  const auto pay = post(draft("Payment", d(2026, 4, 8), {{supplier, "300"}, {cash, "-300"}}));
  auto e = store->einvoice(pay.id);
  ASSERT_TRUE(e) << e.error();
  auto* problems = std::get_if<std::vector<std::string>>(&*e);
  ASSERT_NE(problems, nullptr);
  ASSERT_FALSE(problems->empty());
  EXPECT_EQ((*problems)[0], "Payment is not an outward document for e-invoicing");
}

TEST_F(GstTest, UnknownVoucherIsNotFound) {
  auto e = store->einvoice(core::VoucherId(999));
  ASSERT_FALSE(e);
  // An unknown id is an error of the call, unlike a voucher that exists but cannot have a
  // document, which is a successful call with a list of problems.
  EXPECT_EQ(e.error(), BooksError::not_found("voucher", int64_t{999}));
  auto w = store->ewaybill(core::VoucherId(999), core::taxes::Transport{});
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error(), BooksError::not_found("voucher", int64_t{999}));
}

TEST_F(GstTest, AnItemMissingFromTheFileIsACorruptVoucherRow) {
  const auto item = post(item_sale(d(2026, 4, 5)));
  // A hand-edited file: the stock item row is gone, the voucher still names it.
  raw("DELETE FROM stock_items");
  auto got = invoices(d(2026, 4, 1), d(2026, 4, 30));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is<BooksError::Storage>()) << got.error();
  const std::string text = got.error().text();
  // Revision 1, since the voucher was never amended. The text names voucher, revision and item so
  // that the damaged row can be found.
  EXPECT_EQ(text, "storage: corrupt row: voucher " + std::to_string(item.id.value()) + " revision 1: stock item " +
                      std::to_string(widget.value()) + " not found");

  // The single-voucher path reads the same rows and must fail as well, rather than leave the line
  // out and return a document.
  auto e = store->einvoice(item.id);
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().is<BooksError::Storage>()) << e.error();
}

TEST_F(GstTest, AVoucherWhoseTypeIsGoneIsSkipped) {
  // A type of its own, so that its row can be removed without touching the built-in Sales type
  // that the kept voucher uses.
  auto counter = store->create_voucher_type({"Counter Sales", BaseKind::Sales, {}}, "asha");
  ASSERT_TRUE(counter) << counter.error();
  auto sale = item_sale(d(2026, 4, 6));
  sale.voucher_type = *counter;
  post(sale);
  const auto kept = post(item_sale(d(2026, 4, 7)));
  // Takes away the row that says which kind of voucher the sale is. Unlike a missing stock item
  // this is no error: the voucher is passed over.
  raw("DELETE FROM voucher_types WHERE id = " + std::to_string(counter->value()));
  auto got = invoices(d(2026, 4, 1), d(2026, 4, 30));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, std::vector<Invoice>{expected_item_sale(kept)});
}

// A month of outward supplies: a sale to the registered buyer, a large
// inter-state one to an unregistered buyer in Delhi, small ones in the state
// under two Sales types (one numbered by hand), a cancelled invoice, a credit
// note to the registered buyer and one to the Delhi buyer against the large
// sale's bill, and a debit note to a supplier.
class GstMonthTest : public GstTest {
 protected:
  // The base SetUp has already saved the company and its masters; this one saves the company again
  // with bills switched on and adds two unregistered buyers.
  void SetUp() override {
    GstTest::SetUp();
    if (HasFatalFailure()) return;
    company.features.bill_wise = true;
    ASSERT_TRUE(store->alter_company(company, "asha"));
    // State code 7 differs from the company's 27, so sales to this ledger are inter-state. It
    // keeps bills, which lets a credit note point at the sale it reduces.
    delhi = party("Ravi Kumar", *core::tax_id::StateCode::new_(7), true);
    // In the home state and without bills, so its sales need no bill on the party line.
    walk_in = party("Walk-in Customers", maharashtra(), false);
  }

  core::LedgerId party(std::string name, core::tax_id::StateCode state, bool bill_wise) {
    auto in = core::ledger::LedgerInput::new_(std::move(name), group_named("Sundry Debtors"));
    // Unregistered and without a GSTIN: what such a buyer gets goes to the B2C sections, large or
    // small, not to b2b.
    in.gst_registration = core::ledger::GstRegistration::Unregistered;
    in.state = state;
    in.bill_wise = bill_wise;
    auto id = store->create_ledger(in, "asha");
    EXPECT_TRUE(id) << id.error();
    return id ? *id : core::LedgerId(0);
  }

  // `qty` widgets at 500 to `to` under `type`, tax on top, with the bill
  // `bill` of kind `kind` on the party's line when given.
  VoucherDraft widgets(std::string_view type, Date date, core::LedgerId to, std::string_view qty, bool inter_state,
                       std::optional<core::voucher::BillKind> kind = std::nullopt, std::string bill = {}) {
    // For 250 widgets: taxable 125000, IGST 22500 or twice 11250, gross 147500.
    const Decimal taxable = *rupees(qty).checked_mul(rupees("500"));
    const Decimal igst = *taxable.checked_mul(rupees("0.18"));
    const Decimal half = *taxable.checked_mul(rupees("0.09"));
    const Decimal gross = *taxable.checked_add(igst);
    // Decided by the name of the type, so another credit note type under a different name would
    // get the signs of a sale.
    const bool note = type == "Credit Note";
    // In a sale a debit keeps its sign and a credit is negated; in a credit note it is the other
    // way round. For 1 widget within the state the party line is 590 in a sale and -590 in a note.
    auto signed_ = [&](const Decimal& x, bool debit) { return debit != note ? x : -x; };
    VoucherDraft v;
    v.voucher_type = type_named(type);
    v.date = date;
    v.party = to;
    core::voucher::Entry party_line{to, signed_(gross, true), {}, {}};
    // The bill takes the signed amount of the party line, so in a credit note it is negative and
    // reduces the bill it names.
    if (kind) party_line.bills.push_back({*kind, std::move(bill), party_line.amount, std::nullopt});
    v.entries.push_back(party_line);
    v.entries.push_back({sales, signed_(taxable, false), {}, {}});
    // The caller says whether the supply crosses the state border; nothing here looks at the
    // party's state, so the two must be kept in step by hand.
    if (inter_state) {
      v.entries.push_back({igst_ledger(), signed_(igst, false), {}, {}});
    } else {
      v.entries.push_back({cgst, signed_(half, false), {}, {}});
      v.entries.push_back({sgst, signed_(half, false), {}, {}});
    }
    // Quantity and price stay positive in a credit note too; the type of the voucher tells the
    // direction, not the sign of the line.
    v.inventory.push_back(*core::inventory::InventoryLine::new_(widget, core::GodownId(1), rupees(qty), rupees("500")));
    return v;
  }
  // Inside widgets the local amount igst hides the ledger member of that name, so the ledger is
  // reached through this function.
  core::LedgerId igst_ledger() const { return igst; }

  core::LedgerId delhi, walk_in;
};

TEST_F(GstMonthTest, PortalFileHasTheSplitHsnTablesDocumentsIssuedAndUnregisteredNotes) {
  const Date apr = d(2026, 4, 1);
  // The numbers are asserted while posting because the list of documents issued at the end spells
  // them out.
  ASSERT_EQ(post(item_sale(d(2026, 4, 2))).number, "1");
  // 250 x 500 with 18 % is 147500, the one sale of the month that goes to the B2C large section.
  // Its bill is named 2, like the voucher, and the credit note refers to it below.
  ASSERT_EQ(post(widgets("Sales", d(2026, 4, 3), delhi, "250", true, core::voucher::BillKind::NewRef, "2")).number,
            "2");
  ASSERT_EQ(post(widgets("Sales", d(2026, 4, 4), walk_in, "3", false)).number, "3");
  // Takes number 4 and is then cancelled: it must leave the sums but stay in the count of
  // documents issued.
  const auto cancelled = post(item_sale(d(2026, 4, 5)));
  ASSERT_EQ(cancelled.number, "4");
  ASSERT_TRUE(store->cancel_voucher(cancelled.id, "asha"));
  core::voucher::Numbering by_hand;
  // Numbers are typed in by the user, so this series need not be in alphabetical or counting
  // order.
  by_hand.method = core::voucher::NumberingMethod::Manual;
  auto counter = store->create_voucher_type({"Counter Sales", BaseKind::Sales, by_hand}, "asha");
  ASSERT_TRUE(counter) << counter.error();
  auto counter_sale = [&](Date date, std::string number) {
    auto v = widgets("Sales", date, walk_in, "1", false);
    v.voucher_type = *counter;
    v.manual_number = std::move(number);
    return post(v);
  };
  // CS-B has the earlier date, so the series must be shown as CS-B to CS-A; sorting by the text of
  // the number would turn it round.
  counter_sale(d(2026, 4, 8), "CS-B");
  counter_sale(d(2026, 4, 20), "CS-A");
  auto credit = item_sale(d(2026, 4, 21));
  credit.voucher_type = type_named("Credit Note");
  // One of the two widgets comes back: the entries of item_sale halved and with the signs
  // reversed.
  credit.entries = {{buyer, rupees("-590"), {}, {}},
                    {sales, rupees("500"), {}, {}},
                    {cgst, rupees("45"), {}, {}},
                    {sgst, rupees("45"), {}, {}}};
  credit.inventory = {*core::inventory::InventoryLine::new_(widget, core::GodownId(1), rupees("1"), rupees("500"))};
  // Credit notes count in a series of their own, so this is 1 although a sale has that number
  // already.
  ASSERT_EQ(post(credit).number, "1");
  ASSERT_EQ(
      post(widgets("Credit Note", d(2026, 4, 25), delhi, "10", true, core::voucher::BillKind::AgstRef, "2")).number,
      "2");
  // A purchase going back to the supplier. It is not an outward supply and must not show up in the
  // sections or documents checked below.
  post(draft("Debit Note", d(2026, 4, 26), {{supplier, "590"}, {purchases, "-500"}, {cgst, "-45"}, {sgst, "-45"}}));

  auto doc = store->gstr1_json(engine::reports::Period{apr, d(2026, 4, 30)});
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ((*doc)["version"], "GST3.2.1");
  EXPECT_EQ((*doc)["hash"], "hash");
  EXPECT_EQ((*doc)["b2b"].size(), 1u);
  ASSERT_EQ((*doc)["b2cl"].size(), 1u);
  // 125000 taxable plus 22500 IGST.
  EXPECT_EQ((*doc)["b2cl"][0]["inv"][0]["val"].dump(), "147500.0");
  // The note against the large sale is not taken off B2C small.
  EXPECT_EQ((*doc)["b2cs"].dump(),
            R"([{"sply_ty":"INTRA","pos":"27","typ":"OE","rt":18.0,"txval":2500.0,"iamt":0.0,"camt":225.0,)"
            R"("samt":225.0,"csamt":0.0}])");
  EXPECT_EQ((*doc)["cdnr"][0]["nt"][0]["val"].dump(), "590.0");
  // The note follows the sale it goes against into the large class: 10 x 500 = 5000 with 900 IGST,
  // 5900 in all. Place of supply 07 is the buyer's state.
  EXPECT_EQ((*doc)["cdnur"].dump(),
            R"([{"typ":"B2CL","ntty":"C","nt_num":"2","nt_dt":"25-04-2026","val":5900.0,"pos":"07",)"
            R"("itms":[{"num":1,"itm_det":{"rt":18.0,"txval":5000.0,"iamt":900.0,"csamt":0.0}}]}])");
  // Registered buyers: 2 sold less 1 returned leaves 1 widget. Others: 250 + 3 + 1 + 1 - 10 = 245
  // widgets, worth 122500, with IGST of 22500 - 900 = 21600. The cancelled sale is in neither
  // table.
  EXPECT_EQ((*doc)["hsn"].dump(),
            R"({"hsn_b2b":[{"num":1,"hsn_sc":"8471","desc":"Widget","uqc":"NOS","qty":1.0,"rt":18.0,)"
            R"("txval":500.0,"iamt":0.0,"camt":45.0,"samt":45.0,"csamt":0.0}],)"
            R"("hsn_b2c":[{"num":1,"hsn_sc":"8471","desc":"Widget","uqc":"NOS","qty":245.0,"rt":18.0,)"
            R"("txval":122500.0,"iamt":21600.0,"camt":225.0,"samt":225.0,"csamt":0.0}]})");
  // The Sales series counts 4 with 1 cancelled, so 3 net. The two types of sale stay separate
  // series under the same document kind, and the debit note to the supplier does not appear.
  EXPECT_EQ((*doc)["doc_issue"].dump(), R"({"doc_det":[{"doc_num":1,"doc_typ":"Invoices for outward supply","docs":[)"
                                        R"({"num":1,"from":"CS-B","to":"CS-A","totnum":2,"cancel":0,"net_issue":2},)"
                                        R"({"num":2,"from":"1","to":"4","totnum":4,"cancel":1,"net_issue":3}]},)"
                                        R"({"doc_num":5,"doc_typ":"Credit Note","docs":[)"
                                        R"({"num":1,"from":"1","to":"2","totnum":2,"cancel":0,"net_issue":2}]}]})");

  // The report shows the same, built from the months it keeps, asked twice.
  for (int round = 0; round < 2; ++round) {
    // The second round may be answered from what the first one kept, and it must give the same
    // figures.
    auto m = store->report(engine::reports::ReportRequest::Gstr1{engine::reports::Period{apr, d(2026, 4, 30)}});
    ASSERT_TRUE(m) << m.error();
    const std::string csv = m->to_csv();
    // Only fragments are compared, so other rows may change freely. The last one is joined over
    // several rows and so also fixes their order: a heading with the number of series, then the
    // net count of each.
    for (const char* want :
         {"\"Credit/debit notes, unregistered (9B)\",1,-5000.00,-900.00,0.00,0.00,-900.00\n",
          "\"HSN summary, B2B (12)\",1,500.00,0.00,45.00,45.00,90.00\n",
          "\"HSN summary, B2C (12)\",1,122500.00,21600.00,225.00,225.00,22050.00\n",
          "Documents issued (13),3,,,,,\n\"  Counter Sales: CS-B \u2013 CS-A, 0 cancelled\",2,,,,,\n"
          "\"  Sales: 1 \u2013 4, 1 cancelled\",3,,,,,\n\"  Credit Note: 1 \u2013 2, 0 cancelled\",2,,,,,\n"})
      EXPECT_NE(csv.find(want), std::string::npos) << want << "\n" << csv;
  }
}

// A credit note to an unregistered buyer against a bill that is no B2C large
// invoice (a small one, or none of a sale) stays in B2C small.
TEST_F(GstMonthTest, NoteAgainstASmallSaleStaysInB2cSmall) {
  // 2 x 500 with IGST is 1180, too little for the large section, so the bill exists but belongs to
  // no B2C large invoice.
  post(widgets("Sales", d(2026, 4, 3), delhi, "2", true, core::voucher::BillKind::NewRef, "S-SMALL"));
  post(widgets("Credit Note", d(2026, 4, 5), delhi, "1", true, core::voucher::BillKind::AgstRef, "S-SMALL"));
  auto doc = store->gstr1_json(engine::reports::Period{d(2026, 4, 1), d(2026, 4, 30)});
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ((*doc)["cdnur"].dump(), "[]");
  // The sale of 1000 less the note of 500 leaves 500 taxable and 90 IGST in the INTER row for
  // Delhi.
  EXPECT_EQ((*doc)["b2cs"].dump(),
            R"([{"sply_ty":"INTER","pos":"07","typ":"OE","rt":18.0,"txval":500.0,"iamt":90.0,"camt":0.0,)"
            R"("samt":0.0,"csamt":0.0}])");
}

// A note in one month against a large sale of the month before follows that
// sale when it is altered: the note's month is not kept in the file, where
// the sale's change would not reach it, and nothing kept disagrees with the
// vouchers.
TEST_F(GstMonthTest, NoteFollowsTheSaleItGoesAgainstWhenThatIsAltered) {
  // Dated in April while the note is in May: the class of the note depends on a voucher outside
  // its own month.
  const auto sale = post(widgets("Sales", d(2026, 4, 28), delhi, "250", true, core::voucher::BillKind::NewRef, "B-9"));
  post(widgets("Credit Note", d(2026, 5, 5), delhi, "10", true, core::voucher::BillKind::AgstRef, "B-9"));
  const engine::reports::Period may{d(2026, 5, 1), d(2026, 5, 31)};
  const std::string unregistered = "\"Credit/debit notes, unregistered (9B)\",1,-5000.00,-900.00,0.00,0.00,-900.00\n";
  // Asked before the amendment, so that a stale kept result for May, if there were one, would show
  // in the report afterwards.
  auto before = store->report(engine::reports::ReportRequest::Gstr1{may});
  ASSERT_TRUE(before) << before.error();
  EXPECT_NE(before->to_csv().find(unregistered), std::string::npos) << before->to_csv();

  // The sale drops from 147500 to 59000, which is no longer large. The bill stays B-9, so the note
  // still points at it.
  ASSERT_TRUE(store->amend_voucher(
      sale.id, widgets("Sales", d(2026, 4, 28), delhi, "100", true, core::voucher::BillKind::NewRef, "B-9"), "asha"));
  auto after = store->report(engine::reports::ReportRequest::Gstr1{may});
  ASSERT_TRUE(after) << after.error();
  const std::string csv = after->to_csv();
  // The note has moved from one section to the other with its amounts unchanged. B2C small turns
  // negative because May has no sale to set it against.
  EXPECT_NE(csv.find("\"Credit/debit notes, unregistered (9B)\",0,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("B2C small (7),1,-5000.00,-900.00,0.00,0.00,-900.00\n"), std::string::npos) << csv;
  auto doc = store->gstr1_json(may);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ((*doc)["cdnur"].dump(), "[]");
  // Checks what the file keeps against the vouchers; an empty list means that the amendment left
  // nothing out of step.
  auto mismatches = store->verify();
  ASSERT_TRUE(mismatches) << mismatches.error();
  EXPECT_TRUE(mismatches->empty());
}

}  // namespace
}  // namespace storage

namespace storage {
namespace {

// What the portals refuse and what the documents name, read from the books.
class GstPortalTest : public GstMonthTest {
 protected:
  // A voucher type of Sales numbered by hand.
  core::VoucherTypeId by_hand(std::string name) {
    // Manual numbering lets the tests choose numbers that repeat or have the wrong form, which a
    // counted series would not give them.
    core::voucher::Numbering manual;
    manual.method = core::voucher::NumberingMethod::Manual;
    auto t = store->create_voucher_type({std::move(name), BaseKind::Sales, manual}, "asha");
    EXPECT_TRUE(t) << t.error();
    return t ? *t : core::VoucherTypeId(0);
  }
  // An item sale to the registered buyer under the given type; the number is handed over as it is,
  // without a check in the test.
  core::voucher::Voucher numbered(core::VoucherTypeId type, Date date, std::string number) {
    auto v = item_sale(date);
    v.voucher_type = type;
    v.manual_number = std::move(number);
    return post(v);
  }
  // Takes the document out of an outcome. An error, or a list of problems in its place, is
  // recorded as a failure and gives empty JSON, so callers can index the result without further
  // checks.
  static core::json::Json doc_of(const BooksResult<engine::DocumentOutcome>& out) {
    EXPECT_TRUE(out) << out.error();
    if (!out) return {};
    // Alternative 1 of the outcome is the list of problems, alternative 0 the document.
    if (const auto* problems = std::get_if<1>(&*out)) {
      ADD_FAILURE() << core::json::dump_compact(core::json::Json(*problems));
      return {};
    }
    return std::get<0>(*out);
  }
};

// A month with a number of the wrong form and a number used by two Sales
// types: no file, the refusal naming every voucher; the report lists them
// under its totals; the e-invoice of the second "1" is refused.
TEST_F(GstPortalTest, NumbersThePortalRefusesHoldTheFileBack) {
  const engine::reports::Period april{d(2026, 4, 1), d(2026, 4, 30)};
  // Counted by the built-in Sales type; the next voucher takes the same number by hand under
  // another type, which makes the repeat.
  ASSERT_EQ(post(item_sale(d(2026, 4, 2))).number, "1");
  const auto cash = by_hand("Cash Sales");
  const auto second_one = numbered(cash, d(2026, 4, 3), "1");
  // The blank is what the portal does not accept in this number.
  numbered(cash, d(2026, 4, 4), "CS 12");
  numbered(cash, d(2026, 4, 5), "CS-13");
  // A number used again in a cancelled voucher, or in a credit note, repeats nothing.
  const auto gone = numbered(cash, d(2026, 4, 6), "CS-13");
  ASSERT_TRUE(store->cancel_voucher(gone.id, "asha"));

  // Repeated numbers are named first, with the vouchers in order of date, then the numbers of the
  // wrong form. CS-13 is not among them, as its second use was cancelled.
  const std::string refused =
      "GSTR-1 not written: numbers the portal refuses: 1 used by Sales 1 and Cash Sales 1 in 2026-27; "
      "Cash Sales CS 12 (only letters, digits, / and -, at most 16)";
  auto doc = store->gstr1_json(april);
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), BooksError::rule(refused));
  // A later month whose own numbers are all taken is written; the repeat
  // is named in the month of its first use there.
  ASSERT_TRUE(store->gstr1_json(engine::reports::Period{d(2026, 5, 1), d(2026, 5, 31)}));
  // Third use of 1 within the year 2026-27, now in another month than the first two. The check
  // therefore has to look beyond the period that was asked for.
  numbered(cash, d(2026, 5, 2), "1");
  auto may = store->gstr1_json(engine::reports::Period{d(2026, 5, 1), d(2026, 5, 31)});
  ASSERT_FALSE(may);
  EXPECT_EQ(may.error(), BooksError::rule("GSTR-1 not written: numbers the portal refuses: 1 used by Sales 1, "
                                          "Cash Sales 1 and Cash Sales 1 in 2026-27"));

  for (int round = 0; round < 2; ++round) {  // built, then kept
    auto m = store->report(engine::reports::ReportRequest::Gstr1{april});
    ASSERT_TRUE(m) << m.error();
    const std::string csv = m->to_csv();
    // The April report names the May voucher as well. The count of 2 is one repeated number plus
    // one number of the wrong form, not the count of vouchers involved.
    const std::string want =
        "Numbers the portal refuses,2,,,,,\n\"  1 used by Sales 1, Cash Sales 1 and Cash Sales 1 in 2026-27\",,,,,,\n"
        "\"  Cash Sales CS 12 (only letters, digits, / and -, at most 16)\",,,,,,\n";
    EXPECT_NE(csv.find(want), std::string::npos) << csv;
  }

  auto e = store->einvoice(second_one.id);
  ASSERT_TRUE(e) << e.error();
  const auto* problems = std::get_if<1>(&*e);
  ASSERT_NE(problems, nullptr);
  // The voucher itself is left out of the list: what remains is the Sales voucher and the one in
  // May.
  EXPECT_EQ(*problems,
            (std::vector<std::string>{"document number 1 is already used by Sales 1 and Cash Sales 1 in 2026-27"}));
}

// A credit note against a Sales invoice's bill names the invoice; a Debit
// Note on the sales ledger raises the sale: an outward note in GSTR-1, an
// addition to GSTR-3B's outward supplies, an e-invoice of its own type.
TEST_F(GstPortalTest, NotesNameTheirInvoiceAndTheirSide) {
  // A second registered buyer, this one with bills, so that the note can be tied to its invoice.
  auto in = core::ledger::LedgerInput::new_("Patil Agencies", group_named("Sundry Debtors"));
  in.gst_registration = core::ledger::GstRegistration::Regular;
  in.gstin = *core::tax_id::Gstin::parse("27AAACT2727Q1ZW");
  in.address = "7 FC Road, Pune";
  in.pincode = "411004";
  in.bill_wise = true;
  auto patil = store->create_ledger(in, "asha");
  ASSERT_TRUE(patil) << patil.error();
  // Takes a draft written for the usual buyer and moves it to this ledger, party and entry alike.
  // The bill TI/7 gets the signed amount of the entry, so one helper serves the sale and the note.
  auto with_bill = [&](VoucherDraft v, core::voucher::BillKind kind) {
    v.party = *patil;
    for (auto& e : v.entries)
      if (e.ledger == buyer) {
        e.ledger = *patil;
        e.bills.push_back({kind, "TI/7", e.amount, std::nullopt});
      }
    return v;
  };
  auto sale = with_bill(item_sale(d(2026, 4, 6)), core::voucher::BillKind::NewRef);
  sale.voucher_type = by_hand("Tax Invoice");
  // The same text as the bill's name. The note knows the bill, and the e-invoice must turn that
  // into the number and date of the invoice.
  sale.manual_number = "TI/7";
  post(sale);
  auto credit = draft("Credit Note", d(2026, 4, 9), {{sales, "500"}, {cgst, "45"}, {sgst, "45"}, {buyer, "-590"}});
  credit.inventory = {*core::inventory::InventoryLine::new_(widget, core::GodownId(1), rupees("1"), rupees("500"))};
  const auto note = post(with_bill(credit, core::voucher::BillKind::AgstRef));
  // The date is that of the sale, 6 April, not that of the note three days later.
  EXPECT_EQ(doc_of(store->einvoice(note.id))["RefDtls"].dump(),
            R"({"PrecDocDtls":[{"InvNo":"TI/7","InvDt":"06/04/2026"}]})");

  // Debits the buyer and credits sales, as a sale does: 100 + 9 + 9 = 118. The sales ledger is
  // what tells it from a purchase return under the same type.
  auto raise = draft("Debit Note", d(2026, 4, 20), {{buyer, "118"}, {sales, "-100"}, {cgst, "-9"}, {sgst, "-9"}});
  raise.party = buyer;
  raise.inventory = {*core::inventory::InventoryLine::new_(widget, core::GodownId(1), rupees("1"), rupees("100"))};
  const auto debit = post(raise);
  const auto e = doc_of(store->einvoice(debit.id));
  EXPECT_EQ(e["DocDtls"]["Typ"], "DBN");
  EXPECT_EQ(e["ValDtls"]["TotInvVal"].dump(), "118.0");
  // On its sales ledger the note must carry the taxable value, as a sale does.
  auto short_of = raise;
  // Still balanced, 117 - 99 - 9 - 9 = 0, so the refusal can only come from the difference between
  // 99 on the sales ledger and 100 on the item line.
  short_of.entries = {{buyer, rupees("117"), {}, {}},
                      {sales, rupees("-99"), {}, {}},
                      {cgst, rupees("-9"), {}, {}},
                      {sgst, rupees("-9"), {}, {}}};
  auto refused = store->post_voucher(short_of, "asha");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), BooksError::rule("the sales ledgers must carry the taxable value 100.00 (they carry 99)"));

  const engine::reports::Period april{d(2026, 4, 1), d(2026, 4, 30)};
  auto g1 = store->gstr1_json(april);
  ASSERT_TRUE(g1) << g1.error();
  // Notes are grouped by the buyer's GSTIN. Both have number 1, because the two types count
  // separately, and ntty tells credit C from debit D; the values are positive in both.
  EXPECT_EQ((*g1)["cdnr"].dump(),
            R"([{"ctin":"27AAACT2727Q1ZW","nt":[{"ntty":"C","nt_num":"1","nt_dt":"09-04-2026","val":590.0,"pos":"27",)"
            R"("rchrg":"N","inv_typ":"R","itms":[{"num":1,"itm_det":{"rt":18.0,"txval":500.0,"iamt":0.0,"camt":45.0,)"
            R"("samt":45.0,"csamt":0.0}}]}]},)"
            R"({"ctin":"27AABCB1234C1ZE","nt":[{"ntty":"D","nt_num":"1","nt_dt":"20-04-2026","val":118.0,"pos":"27",)"
            R"("rchrg":"N","inv_typ":"R","itms":[{"num":1,"itm_det":{"rt":18.0,"txval":100.0,"iamt":0.0,"camt":9.0,)"
            R"("samt":9.0,"csamt":0.0}}]}]}])");
  // The report shows the note raising the sale, kept or built.
  for (int round = 0; round < 2; ++round) {
    auto m = store->report(engine::reports::ReportRequest::Gstr1{april});
    ASSERT_TRUE(m) << m.error();
    const std::string csv = m->to_csv();
    // The section sums with sign: -500 + 100 = -400 taxable and -45 + 9 = -36 of each tax, -72
    // together.
    EXPECT_NE(csv.find("\"Credit/debit notes, registered (9B)\",2,-400.00,0.00,-36.00,-36.00,-72.00\n"),
              std::string::npos)
        << csv;
  }
  // A note raising a sale posted into the month kept takes the kept rows away.
  post(raise);
  auto again = store->report(engine::reports::ReportRequest::Gstr1{april});
  ASSERT_TRUE(again) << again.error();
  // One more raise of 100: -400 + 100 = -300, and -36 + 9 = -27 of each tax.
  EXPECT_NE(again->to_csv().find("\"Credit/debit notes, registered (9B)\",3,-300.00,0.00,-27.00,-27.00,-54.00\n"),
            std::string::npos)
      << again->to_csv();
  auto g3 = store->gstr3b_json(april);
  ASSERT_TRUE(g3) << g3.error();
  // 1,000 sold, 500 back, 100 raised twice; no input tax credit cut.
  EXPECT_EQ((*g3)["sup_details"]["osup_det"].dump(),
            R"({"txval":700.0,"iamt":0.0,"camt":63.0,"samt":63.0,"csamt":0.0})");
  EXPECT_EQ((*g3)["itc_elg"]["itc_net"].dump(), R"({"iamt":0.0,"camt":0.0,"samt":0.0,"csamt":0.0})");
  // A Debit Note to a supplier stays a purchase return.
  post(draft("Debit Note", d(2026, 4, 26), {{supplier, "59"}, {purchases, "-50"}, {cgst, "-4.5"}, {sgst, "-4.5"}}));
  auto g3b = store->gstr3b_json(april);
  ASSERT_TRUE(g3b) << g3b.error();
  EXPECT_EQ((*g3b)["itc_elg"]["itc_net"].dump(), R"({"iamt":0.0,"camt":0.0,"samt":0.0,"csamt":0.0})");
}

// A Debit Note that raises a sale is an outward document: its number counts
// in the check of numbers among those of the Debit Notes that raise a sale,
// and it is issued under doc_num 4, a cancelled one as cancelled; one that
// returns a purchase, under the same type and number, is neither.
TEST_F(GstPortalTest, DebitNotesRaisingASaleAreIssuedAndTheirNumbersChecked) {
  const engine::reports::Period april{d(2026, 4, 1), d(2026, 4, 30)};
  core::voucher::Numbering manual;
  manual.method = core::voucher::NumberingMethod::Manual;
  // One type serves both sides on purpose, so neither the type nor its name can decide whether a
  // note is outward.
  ASSERT_TRUE(store->create_voucher_type({"Sales Debit Note", BaseKind::DebitNote, manual}, "asha"));
  auto note = [&](Date date, std::string number, bool raises) {
    // The ledgers make the difference: sales and the buyer for a note that raises a sale,
    // purchases and the supplier for goods sent back.
    auto v = raises ? draft("Sales Debit Note", date, {{buyer, "118"}, {sales, "-100"}, {cgst, "-9"}, {sgst, "-9"}})
                    : draft("Sales Debit Note", date,
                            {{supplier, "59"}, {purchases, "-50"}, {cgst, "-4.5"}, {sgst, "-4.5"}});
    // The purchase return gets neither a party nor an item line; its entries alone have to show
    // that it is no outward document.
    if (raises) {
      v.party = buyer;
      v.inventory = {*core::inventory::InventoryLine::new_(widget, core::GodownId(1), rupees("1"), rupees("100"))};
    }
    v.manual_number = std::move(number);
    return post(v);
  };
  ASSERT_EQ(post(item_sale(d(2026, 4, 2))).number, "1");
  note(d(2026, 4, 10), "DN-1", true);
  note(d(2026, 4, 11), "DN-1", false);  // a purchase returned: not outward
  note(d(2026, 4, 12), "1", true);      // a Sales invoice's number: another kind
  // The one real repeat: the same number on a second note that raises a sale.
  const auto again = note(d(2026, 4, 14), "DN-1", true);

  auto doc = store->gstr1_json(april);
  ASSERT_FALSE(doc);
  // Just two uses are named. The return of the 11th also carries DN-1, and number 1 is shared with
  // an invoice, but neither counts as a repeat.
  EXPECT_EQ(doc.error(), BooksError::rule("GSTR-1 not written: numbers the portal refuses: DN-1 used by Sales Debit "
                                          "Note DN-1 and Sales Debit Note DN-1 in 2026-27"));
  auto e = store->einvoice(again.id);
  ASSERT_TRUE(e) << e.error();
  const auto* problems = std::get_if<1>(&*e);
  ASSERT_NE(problems, nullptr);
  // Again the voucher's own use is left out, so the note of the 10th is the one named.
  EXPECT_EQ(*problems,
            (std::vector<std::string>{"document number DN-1 is already used by Sales Debit Note DN-1 in 2026-27"}));

  // Numbered again, and one more cancelled: the file is written.
  auto renumbered = again.draft;
  // Amending to a free number clears the repeat; the earlier DN-1 keeps its number.
  renumbered.manual_number = "DN-3";
  ASSERT_TRUE(store->amend_voucher(again.id, renumbered, "asha"));
  ASSERT_TRUE(store->cancel_voucher(note(d(2026, 4, 20), "DN-4", true).id, "asha"));
  doc = store->gstr1_json(april);
  ASSERT_TRUE(doc) << doc.error();
  // Entry 0 holds the invoices, so the debit notes are entry 1. The four are DN-1, 1, DN-3 and
  // DN-4, in order of date; with DN-4 cancelled, 3 remain net.
  EXPECT_EQ((*doc)["doc_issue"]["doc_det"][1].dump(),
            R"({"doc_num":4,"doc_typ":"Debit Note","docs":[)"
            R"({"num":1,"from":"DN-1","to":"DN-4","totnum":4,"cancel":1,"net_issue":3}]})");
  for (int round = 0; round < 2; ++round) {  // built, then kept
    auto m = store->report(engine::reports::ReportRequest::Gstr1{april});
    ASSERT_TRUE(m) << m.error();
    const std::string csv = m->to_csv();
    // Two series, with net counts of 1 and 3.
    EXPECT_NE(csv.find("Documents issued (13),2,,,,,\n\"  Sales: 1 \u2013 1, 0 cancelled\",1,,,,,\n"
                       "\"  Sales Debit Note: DN-1 \u2013 DN-4, 1 cancelled\",3,,,,,\n"),
              std::string::npos)
        << csv;
    // The heading itself must be gone when no number is refused, not just show a count of 0.
    EXPECT_EQ(csv.find("Numbers the portal refuses"), std::string::npos) << csv;
  }
}

// Freight and round off as the books hold them.
TEST_F(GstPortalTest, ChargesAndRoundOffAsBooked) {
  const auto freight = ledger("Freight Collected", "Indirect Incomes");
  const auto round_off = ledger("Round Off", "Indirect Expenses");
  // The credits come to 1000.35 + 90.03 + 90.03 + 250 = 1430.41; the round off of 0.41 takes it
  // down to the 1430 the buyer owes. 9 % of 1000.35 is 90.0315, hence the 90.03.
  auto v = draft("Sales", d(2026, 4, 6),
                 {{buyer, "1430"},
                  {sales, "-1000.35"},
                  {cgst, "-90.03"},
                  {sgst, "-90.03"},
                  {freight, "-250"},
                  {round_off, "0.41"}});
  v.party = buyer;
  v.inventory = {*core::inventory::InventoryLine::new_(widget, core::GodownId(1), rupees("1"), rupees("1000.35"))};
  const auto sale = post(v);
  // Freight and round off have fields of their own. The debit of 0.41 in the books shows as -0.41,
  // because it lowers the invoice: 1000.35 + 180.06 + 250 - 0.41 = 1430.
  EXPECT_EQ(doc_of(store->einvoice(sale.id))["ValDtls"].dump(),
            R"({"AssVal":1000.35,"CgstVal":90.03,"SgstVal":90.03,"IgstVal":0.0,"OthChrg":250.0,"RndOffAmt":-0.41,)"
            R"("TotInvVal":1430.0})");
  const core::taxes::Transport road{core::taxes::TransportMode::Road, 120, "MH12AB1234", ""};
  const auto w = doc_of(store->ewaybill(sale.id, road));
  // The e-way bill has one field for both: 250 - 0.41 = 249.59.
  EXPECT_EQ(w["otherValue"].dump(), "249.59");
  EXPECT_EQ(w["totInvValue"].dump(), "1430.0");
}

}  // namespace
}  // namespace storage
