/*
 * Checks the GST returns helpers from the smallest up: amounts as JSON numbers, unit codes, items
 * grouped by rate, report cells, rate inference, and an invoice built from a stored voucher. The
 * plain tests call one function on literal values made by small builders. The BuildTest cases
 * share a fixture whose SetUp fills maps of ledgers and items before each test; build() hands
 * build_invoice two loaders that read those maps and notes which ledgers were asked for. A test
 * that needs a party or GST terms sets them on the draft before it calls build().
 */
#include "gst/returns.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace gst::returns {
namespace {

using core::Decimal;
using core::taxes::Duty;
using core::taxes::GstNature;
using core::voucher::BaseKind;
using engine::reports::Cell;
using engine::rules::LedgerClass;

// The value() call unwraps the parse, so a mistyped literal stops the test instead of turning into
// some default amount.
Decimal D(const char* s) { return Decimal::parse(s).value(); }
core::tax_id::StateCode state(uint8_t n) { return core::tax_id::StateCode::new_(n).value(); }
// The order is taxable, CGST, SGST, IGST. All four are plain text, so a swapped pair still
// compiles; the report cells below use another order, with IGST ahead of CGST.
Tax tax(const char* taxable, const char* cgst, const char* sgst, const char* igst) {
  return Tax{D(taxable), D(cgst), D(sgst), D(igst)};
}

// ---- num --------------------------------------------------------------------------

TEST(Num, RoundsHalfToEvenAndWritesADouble) {
  struct Case {
    const char* amount;
    const char* text;
  };
  // Ties go to the even digit: 0.125 gives 0.12 and 0.135 gives 0.14. The tie must be judged on
  // the decimal value: 1.015 as a binary double lies just under the tie and would round to 1.01,
  // not 1.02. A small negative such as -0.004 must lose its sign and not print as -0.0.
  for (const Case& c : {Case{"0.125", "0.12"}, Case{"0.135", "0.14"}, Case{"2.345", "2.34"}, Case{"2.355", "2.36"},
                        Case{"0.000000001", "0.0"}, Case{"1180", "1180.0"}, Case{"1180.00", "1180.0"},
                        Case{"12.5", "12.5"}, Case{"0", "0.0"}, Case{"-590.00", "-590.0"}, Case{"-0.004", "0.0"},
                        Case{"0.25", "0.25"}, Case{"1.005", "1.0"}, Case{"1.015", "1.02"}}) {
    const core::json::Json j = num(D(c.amount));
    // A whole amount must stay a float, or 1180 would be written as an integer without its ".0".
    EXPECT_TRUE(j.is_number_float()) << c.amount;
    EXPECT_EQ(j.dump(), c.text) << c.amount;
  }
}

// ---- uqc --------------------------------------------------------------------------

TEST(Uqc, MapsTrimmedLowerCasedSymbols) {
  // Trimming covers tabs and newlines as well as spaces. A dot is not stripped: "no." is known as
  // it stands, while "Kgs." falls to OTH, as do empty and blank symbols.
  const std::map<std::string, std::string> cases{
      {"  Nos ", "NOS"},  {"Kg", "KGS"},       {"MT", "TON"},   {"Kgs.", "OTH"},   {"pair", "OTH"},
      {"", "OTH"},        {"   ", "OTH"},      {"no.", "NOS"},  {"PKT", "PAC"},    {"ml", "MLT"},
      {"Quintal", "QTL"}, {"KILOGRAM", "KGS"}, {"dz", "DOZ"},   {"Pieces", "PCS"}, {"\tltrs\n", "LTR"},
      {"units", "NOS"},   {"Boxes", "BOX"},    {"sets", "SET"}, {"bags", "BAG"},   {"mtrs", "MTR"}};
  // The quotes in the message make leading and trailing blanks visible when a case fails.
  for (const auto& [symbol, code] : cases) EXPECT_EQ(uqc(symbol), code) << '"' << symbol << '"';
}

// ---- rate_items -------------------------------------------------------------------

Line taxed_line(const char* rate, GstNature nature, Tax t) {
  // Sets just the three fields that the grouping tests depend on; the description, codes and
  // quantity keep their defaults.
  Line l;
  l.gst_rate = D(rate);
  l.nature = nature;
  l.tax = t;
  return l;
}

// The texts "18.00" and "18" must land in one group, so rates are compared by value: 1000.00 +
// 100.00 = 1100 taxable and 90.00 + 9.00 = 99 of each tax. Numbering follows the sort, so rate 5
// becomes item 1 although an 18 % line comes first.
TEST(RateItems, GroupsTaxableLinesByRateAscending) {
  const std::vector<Line> lines{
      taxed_line("18.00", GstNature::Taxable, tax("1000.00", "90.00", "90.00", "0")),
      taxed_line("5", GstNature::Taxable, tax("200.00", "5.00", "5.00", "0")),
      taxed_line("18", GstNature::Taxable, tax("100.00", "9.00", "9.00", "0")),
      taxed_line("0", GstNature::Exempt, tax("50.00", "0", "0", "0")),
  };
  const auto items = rate_items(lines);
  ASSERT_EQ(items.size(), 2u);
  // Comparing the whole dump also fixes the order of the keys and the ".0" on whole amounts, which
  // a field by field check would miss.
  EXPECT_EQ(items[0].dump(),
            R"({"num":1,"itm_det":{"rt":5.0,"txval":200.0,"iamt":0.0,"camt":5.0,"samt":5.0,"csamt":0.0}})");
  EXPECT_EQ(items[1].dump(),
            R"({"num":2,"itm_det":{"rt":18.0,"txval":1100.0,"iamt":0.0,"camt":99.0,"samt":99.0,"csamt":0.0}})");
}

// The nature decides, not the rate: a Taxable line at 0 makes an item, while NilRated and NonGst
// lines are dropped even though they carry a rate of 5.
TEST(RateItems, ZeroRatedTaxableLineIsAnItemAndUntaxedNaturesAreNot) {
  const std::vector<Line> lines{
      taxed_line("0", GstNature::Taxable, tax("10.00", "0", "0", "0")),
      taxed_line("0.25", GstNature::Taxable, tax("100.00", "0", "0", "0.25")),
      taxed_line("5", GstNature::NilRated, tax("10.00", "0", "0", "0")),
      taxed_line("5", GstNature::NonGst, tax("10.00", "0", "0", "0")),
  };
  const auto items = rate_items(lines);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["itm_det"]["rt"].dump(), "0.0");
  EXPECT_EQ(items[1]["itm_det"]["rt"].dump(), "0.25");
  EXPECT_EQ(items[1]["itm_det"]["iamt"].dump(), "0.25");

  // With nothing taxable the result is an empty list, not one item full of zeros.
  EXPECT_TRUE(rate_items(std::vector<Line>{taxed_line("5", GstNature::Exempt, tax("1.00", "0", "0", "0"))}).empty());
  EXPECT_TRUE(rate_items({}).empty());
}

// ---- tax_cells --------------------------------------------------------------------

TEST(TaxCells, CountThenTaxableIgstCgstSgstAndTotal) {
  // The last cell is the tax alone, 0 + 90.00 + 90.00 = 180.00, without the taxable 1000.00.
  const auto cells = tax_cells(true, 3, tax("1000.00", "90.00", "90.00", "0"));
  ASSERT_EQ(cells.size(), 6u);
  EXPECT_EQ(cells[0], Cell::qty(D("3"), ""));
  EXPECT_EQ(cells[1], Cell::amount(D("1000.00")));
  EXPECT_EQ(cells[2], Cell::amount(D("0")));
  EXPECT_EQ(cells[3], Cell::amount(D("90.00")));
  EXPECT_EQ(cells[4], Cell::amount(D("90.00")));
  EXPECT_EQ(cells[5], Cell::amount(D("180.00")));
  // Amounts carry two places in the CSV and JSON forms.
  EXPECT_EQ(std::get<Cell::Amount>(cells[2].v).value.to_string(), "0.00");

  // The flag, not the count, decides whether the first cell is blank: a count of 3 is hidden when
  // it is false.
  EXPECT_EQ(tax_cells(false, 3, tax("1", "0", "0", "0"))[0], Cell::empty());
  EXPECT_EQ(tax_cells(true, 0, tax("1", "0", "0", "0"))[0].text(), "0") << "a count shows even at zero";
}

// ---- rate inference and the accounting line ---------------------------------------

TEST(InferRate, NearestStandardRateWithTiesToTheLowerRate) {
  struct Case {
    Tax sums;
    const char* rate;
  };
  // The effective rate is all the tax over the taxable value: (90.00 + 90.00) / 1000.00 is 18 %.
  // The zero taxable case must give 0 without dividing, and a rate beyond the table ends at its
  // top entry, 40.
  for (const Case& c : {
           Case{tax("1000.00", "90.00", "90.00", "0"), "18"},
           Case{tax("1000.00", "0", "0", "150.00"), "12"},  // 15: equally far from 12 and 18
           Case{tax("1000.00", "0", "0", "175.00"), "18"},  // 17.5
           Case{tax("1000.00", "0", "0", "0"), "0"},        // no tax
           Case{tax("0", "9.00", "9.00", "0"), "0"},        // no taxable value
           Case{tax("1000.00", "0", "0", "1.00"), "0.1"},
           Case{tax("1000.00", "1.25", "1.25", "0"), "0.25"},
           Case{tax("1000.00", "0", "0", "1000.00"), "40"},  // far above the table
           Case{tax("100.00", "0", "0", "6.75"), "6"},       // 6.75: equally far from 6 and 7.5
           Case{tax("3.00", "0", "0", "0.17"), "6"},         // 5.666...: nearer 6 than 5
           Case{tax("0.01", "0", "0", "99999.99"), "40"},
       }) {
    // The sums are printed because the cases share one loop and a failure would not otherwise show
    // which one it was.
    EXPECT_EQ(infer_rate(c.sums), D(c.rate)) << c.sums.taxable << " " << c.sums.tax();
  }
}

TEST(InferRate, TieIsJudgedOnRoundedTenThousandths) {
  // 1.25 + 0.000001 %: both 1 and 1.5 are 2500 ten-thousandths away once
  // rounded, so the lower rate wins although 1.5 is nearer exactly.
  const Tax sums = tax("100000000.00", "0", "0", "1250001.00");
  // The distances are 0.250001 to 1 and 0.249999 to 1.5, that is 2500.01 and 2499.99
  // ten-thousandths, which both round to 2500.
  EXPECT_EQ(infer_rate(sums), D("1"));
}

// Amounts are signed: debits are positive and credits negative, so a sale has a positive debtor
// and negative sales and tax postings. The duty marks a tax posting, the class a goods ledger.
Posting posting(const char* amount, const char* name, std::optional<Duty> duty, LedgerClass c) {
  return Posting{D(amount), name, duty, c};
}

// The debtor posting has no duty and no goods class, so it adds nothing to the line. The negative
// credits come out as positive amounts.
TEST(AccountingLine, SalesWithCgstAndSgst) {
  const std::vector<Posting> ps{
      posting("1180.00", "Debtor", std::nullopt, LedgerClass::Other),
      posting("-1000.00", "Sales 18%", std::nullopt, LedgerClass::Sales),
      posting("-90.00", "CGST", Duty::Cgst, LedgerClass::Other),
      posting("-90.00", "SGST", Duty::Sgst, LedgerClass::Other),
  };
  const Line l = accounting_line(BaseKind::Sales, ps);
  EXPECT_EQ(l.description, "Sales 18%");
  EXPECT_EQ(l.hsn, "");
  EXPECT_EQ(l.uqc, "OTH");
  // Postings hold no quantity, price or unit, so these fields stay zero and the code is OTH.
  EXPECT_TRUE(l.qty.is_zero() && l.rate.is_zero() && l.discount.is_zero());
  EXPECT_EQ(l.gst_rate, D("18"));
  EXPECT_EQ(l.nature, GstNature::Taxable);
  EXPECT_EQ(l.tax, tax("1000.00", "90.00", "90.00", "0"));
}

// On a credit note the sales and tax postings are debits, the reverse of a sale, yet the line is
// positive again. The taxable value is 600.00 + 400.00; the 50.00 on the purchase ledger stays out
// because a credit note reads sales ledgers.
TEST(AccountingLine, CreditNoteSumsAbsoluteValuesAndLastGoodsLedgerNamesIt) {
  const std::vector<Posting> ps{
      posting("600.00", "Sales A", std::nullopt, LedgerClass::Sales),
      posting("400.00", "Sales B", std::nullopt, LedgerClass::Sales),
      posting("180.00", "IGST", Duty::Igst, LedgerClass::Other),
      posting("10.00", "Cess", Duty::Cess, LedgerClass::Other),
      posting("-5.00", "TDS", Duty::Tds, LedgerClass::Other),
      posting("50.00", "Purchases", std::nullopt, LedgerClass::Purchase),  // wrong class for the kind
      posting("-1235.00", "Debtor", std::nullopt, LedgerClass::Other),
  };
  const Line l = accounting_line(BaseKind::CreditNote, ps);
  EXPECT_EQ(l.description, "Sales B");
  // Cess of 10.00 and TDS of 5.00 must leave no trace here: the tax is the 180.00 of IGST alone.
  EXPECT_EQ(l.tax, tax("1000.00", "0", "0", "180.00"));
  EXPECT_FALSE(l.tax.taxable.is_negative());
  EXPECT_EQ(l.gst_rate, D("18"));
}

// Journal shows that a kind outside the sales side also falls to the purchase ledgers. Both goods
// ledgers carry 1000.00, so the description is what proves which one was read. The 17.5 %
// effective rate snaps to 18.
TEST(AccountingLine, PurchaseKindsReadPurchaseLedgers) {
  const std::vector<Posting> ps{
      posting("1000.00", "Purchases", std::nullopt, LedgerClass::Purchase),
      posting("175.00", "IGST", Duty::Igst, LedgerClass::Other),
      posting("-1000.00", "Sales", std::nullopt, LedgerClass::Sales),
  };
  for (BaseKind k : {BaseKind::Purchase, BaseKind::DebitNote, BaseKind::Journal}) {
    const Line l = accounting_line(k, ps);
    EXPECT_EQ(l.description, "Purchases");
    EXPECT_EQ(l.tax.taxable, D("1000.00"));
    EXPECT_EQ(l.gst_rate, D("18"));
  }
}

// The line is Exempt whenever the inferred rate is 0, which happens without tax, without a taxable
// value, and with no postings at all.
TEST(AccountingLine, WithoutTaxOrWithoutGoodsLedgerIsExemptAtZero) {
  const Line untaxed =
      accounting_line(BaseKind::Sales, std::vector{posting("-500.00", "Sales", std::nullopt, LedgerClass::Sales),
                                                   posting("500.00", "Cash", std::nullopt, LedgerClass::CashBank)});
  EXPECT_EQ(untaxed.gst_rate, D("0"));
  EXPECT_EQ(untaxed.nature, GstNature::Exempt);
  EXPECT_EQ(untaxed.tax, tax("500.00", "0", "0", "0"));

  const Line no_goods =
      accounting_line(BaseKind::Sales, std::vector{posting("-90.00", "CGST", Duty::Cgst, LedgerClass::Other),
                                                   posting("-90.00", "SGST", Duty::Sgst, LedgerClass::Other),
                                                   posting("180.00", "Cash", std::nullopt, LedgerClass::CashBank)});
  EXPECT_EQ(no_goods.description, "");
  EXPECT_EQ(no_goods.gst_rate, D("0"));
  EXPECT_EQ(no_goods.nature, GstNature::Exempt);
  // The tax amounts are kept although the line is Exempt at rate 0.
  EXPECT_EQ(no_goods.tax, tax("0", "90.00", "90.00", "0"));

  const Line empty = accounting_line(BaseKind::Sales, {});
  EXPECT_EQ(empty.tax, tax("0", "0", "0", "0"));
  EXPECT_EQ(empty.nature, GstNature::Exempt);
}

// ---- building from a stored voucher -----------------------------------------------

TEST(CountsInReturns, PostedSalesAndPurchaseDocumentsOnly) {
  using core::voucher::Status;
  // Looping over all kinds means that a newly added kind has to stay out of the returns until it
  // is listed here.
  for (auto k : core::voucher::all_base_kinds()) {
    const bool doc =
        k == BaseKind::Sales || k == BaseKind::Purchase || k == BaseKind::CreditNote || k == BaseKind::DebitNote;
    EXPECT_EQ(counts_in_returns(Status::Posted, k), doc);
    EXPECT_FALSE(counts_in_returns(Status::Optional, k));
    EXPECT_FALSE(counts_in_returns(Status::Cancelled, k));
  }
}

// A small company: groups, ledgers, units and items kept in maps, loaded by id
// as the books store would, failing with a text for an unknown id.
class BuildTest : public ::testing::Test {
 protected:
  using Err = std::string;

  // State 27 is the place of supply that an invoice falls back to when it has neither a party nor
  // terms.
  core::company::Company company = core::company::Company::new_("Acme", state(27), 2025);
  // SetUp refers to these groups by id. The ledgers are given no class of their own, just a group,
  // so an id changed here must be changed there too.
  std::vector<core::group::Group> groups{
      {core::GroupId{1}, "Sales Accounts", std::nullopt, core::group::Nature::Income, true, false, true},
      {core::GroupId{2}, "Purchase Accounts", std::nullopt, core::group::Nature::Expense, true, false, true},
      {core::GroupId{3}, "Duties & Taxes", std::nullopt, core::group::Nature::Liability, false, false, true},
      {core::GroupId{4}, "Sundry Debtors", std::nullopt, core::group::Nature::Asset, false, false, true},
      {core::GroupId{5}, "Cash-in-Hand", std::nullopt, core::group::Nature::Asset, false, false, true},
  };
  std::map<int64_t, core::ledger::Ledger> ledgers;
  std::map<int64_t, core::inventory::StockItem> items;
  // The blanks around "Nos" are deliberate: the invoice must still show NOS, so the symbol has to
  // pass through the trimming of uqc.
  std::vector<core::inventory::Unit> units{
      {core::UnitId{1}, core::inventory::UnitInput::simple(" Nos ", 0)},
      {core::UnitId{2}, core::inventory::UnitInput::simple("Kg", 3)},
  };
  // Ledger ids in the order the loader was asked for them. Each test gets a fresh fixture object,
  // so the list starts empty.
  std::vector<int64_t> ledger_reads;

  // Ids 10 to 15 are the company's own accounts and 20 is the one customer; the tests use these
  // numbers directly.
  void SetUp() override {
    add_ledger(10, "Sales", 1);
    add_ledger(11, "Purchases", 2);
    add_ledger(12, "CGST", 3, Duty::Cgst);
    add_ledger(13, "SGST", 3, Duty::Sgst);
    add_ledger(14, "IGST", 3, Duty::Igst);
    add_ledger(15, "Cash", 5);
    add_ledger(20, "Ravi Traders", 4);
    auto& r = ledgers.at(20).input;
    r.address = "1 Main Road";
    r.pincode = "560001";
    r.gst_registration = core::ledger::GstRegistration::Regular;
    // The ledger gets no state of its own, so the state 29 expected on the invoice can only come
    // from the GSTIN.
    r.gstin = core::tax_id::Gstin::parse(gstin_text(29)).value();

    add_item(1, "Widget", 1, "8471");
    add_item(2, "Rice", 2, "1006");
    add_item(3, "Gadget", 99, "");  // its unit is not among the company's units
  }

  // Pads the state to two digits (7 becomes "07"), adds twelve fixed characters and computes the
  // fifteenth from the first fourteen, because the check character changes with the state.
  static std::string gstin_text(int st) {
    std::string head = (st < 10 ? "0" : "") + std::to_string(st) + "AAAPL1234C1Z";
    return head + core::tax_id::check_char(head);
  }

  // Adding an id again replaces the earlier ledger. Ordinary ledgers leave the duty empty.
  void add_ledger(int64_t id, const char* name, int64_t group, std::optional<Duty> duty = std::nullopt) {
    auto in = core::ledger::LedgerInput::new_(name, core::GroupId{group});
    in.duty = duty;
    ledgers.insert_or_assign(id, core::ledger::Ledger{core::LedgerId{id}, in});
  }
  // The unit id is not checked against the units list, which lets SetUp add an item with an
  // unknown unit.
  void add_item(int64_t id, const char* name, int64_t unit, const char* hsn) {
    auto in = core::inventory::StockItemInput::new_(name, core::UnitId{unit});
    in.hsn = hsn;
    items.insert_or_assign(id, core::inventory::StockItem{core::StockItemId{id}, in});
  }

  // The kind is passed beside the voucher because the draft holds just a voucher type id.
  std::expected<Invoice, Err> build(const core::voucher::Voucher& v, BaseKind kind) {
    return build_invoice(
        company, groups, units, v, kind,
        [&](core::LedgerId id) -> std::expected<core::ledger::Ledger, Err> {
          // Noted before the lookup, so a read that fails is listed as well.
          ledger_reads.push_back(id.value());
          auto it = ledgers.find(id.value());
          // The id in the text lets the failure tests tell which load ended the build.
          if (it == ledgers.end()) return std::unexpected("no ledger " + std::to_string(id.value()));
          return it->second;
        },
        [&](core::StockItemId id) -> std::expected<core::inventory::StockItem, Err> {
          auto it = items.find(id.value());
          if (it == items.end()) return std::unexpected("no item " + std::to_string(id.value()));
          return it->second;
        });
  }

  static core::voucher::Entry entry(int64_t ledger, const char* amount) {
    return core::voucher::Entry{core::LedgerId{ledger}, D(amount), {}, {}};
  }
  // The amount is given on its own and not worked out from quantity and rate, so a test can set it
  // lower and expect a discount.
  static core::inventory::InventoryLine item_line(int64_t item, const char* qty, const char* rate, const char* amount,
                                                  std::optional<core::taxes::LineGst> gst) {
    core::inventory::InventoryLine l{};
    l.item = core::StockItemId{item};
    l.godown = core::GodownId{1};
    l.qty = D(qty);
    l.rate = D(rate);
    l.amount = D(amount);
    l.gst = gst;
    return l;
  }
  // Party and GST terms are left unset here; a test that needs them assigns them on the draft
  // afterwards.
  static core::voucher::Voucher voucher(std::vector<core::voucher::Entry> entries,
                                        std::vector<core::inventory::InventoryLine> lines = {}) {
    core::voucher::Voucher v;
    v.id = core::VoucherId{7};
    v.number = "S/12";
    v.draft.voucher_type = core::VoucherTypeId{3};
    v.draft.date = core::Date::from_ymd(2026, 4, 5).value();
    v.draft.entries = std::move(entries);
    v.draft.inventory = std::move(lines);
    return v;
  }
};

// The entries balance, 195.81 - 175.00 - 20.81 = 0, but the posted IGST of 20.81 is not what the
// lines show: each line's tax is worked out from its own amount and rate.
TEST_F(BuildTest, ItemInvoiceCarriesItemsUnitsDiscountAndTax) {
  auto v = voucher({entry(20, "195.81"), entry(10, "-175.00"), entry(14, "-20.81")},
                   {item_line(1, "3", "33.335", "95.00", core::taxes::LineGst{D("18"), GstNature::Taxable}),
                    item_line(2, "2.5", "32", "80.00", std::nullopt),
                    item_line(3, "1", "0", "0", core::taxes::LineGst{D("5"), GstNature::Exempt})});
  v.draft.party = core::LedgerId{20};
  const auto inv = build(v, BaseKind::Sales);
  ASSERT_TRUE(inv) << inv.error();

  EXPECT_EQ(inv->kind, BaseKind::Sales);
  EXPECT_EQ(inv->number, "S/12");
  EXPECT_EQ(inv->date, core::Date::from_ymd(2026, 4, 5).value());
  ASSERT_TRUE(inv->party);
  EXPECT_EQ(inv->party->name, "Ravi Traders");
  EXPECT_EQ(inv->party->address, "1 Main Road");
  EXPECT_EQ(inv->party->pincode, "560001");
  EXPECT_EQ(inv->party->gstin, gstin_text(29));
  EXPECT_EQ(inv->party->state, state(29));
  EXPECT_EQ(inv->party->registration, core::ledger::GstRegistration::Regular);
  // No terms on the voucher: the defaults of the party's state, so inter-state.
  EXPECT_EQ(inv->terms, (core::taxes::VoucherGst{state(29), false, false}));

  ASSERT_EQ(inv->lines.size(), 3u);
  const Line& w = inv->lines[0];
  EXPECT_EQ(w.description, "Widget");
  EXPECT_EQ(w.hsn, "8471");
  EXPECT_EQ(w.uqc, "NOS");
  EXPECT_EQ(w.qty, D("3"));
  EXPECT_EQ(w.rate, D("33.335"));
  // Rounding half to even, as num does, would give 100.00 and a discount of 5.00; here the half
  // goes up, and 100.01 - 95.00 = 5.01.
  EXPECT_EQ(w.discount, D("5.01"));  // 100.005 rounds to 100.01
  EXPECT_EQ(w.gst_rate, D("18"));
  EXPECT_EQ(w.nature, GstNature::Taxable);
  // 95.00 at 18 % is 17.10, all of it IGST because the supply goes from state 27 to 29.
  EXPECT_EQ(w.tax, tax("95.00", "0", "0", "17.10"));

  // A line without GST terms: Taxable at rate 0, no tax.
  const Line& r = inv->lines[1];
  EXPECT_EQ(r.uqc, "KGS");
  // 2.5 x 32 equals the amount of 80.00, so nothing is left as discount.
  EXPECT_EQ(r.discount, D("0"));
  EXPECT_EQ(r.gst_rate, D("0"));
  EXPECT_EQ(r.nature, GstNature::Taxable);
  EXPECT_EQ(r.tax, tax("80.00", "0", "0", "0"));

  // An item whose unit is unknown gets "OTH".
  EXPECT_EQ(inv->lines[2].uqc, "OTH");
  EXPECT_EQ(inv->lines[2].nature, GstNature::Exempt);
}

TEST_F(BuildTest, VoucherTermsWinOverTheDefaults) {
  auto v = voucher({entry(20, "118.00"), entry(10, "-100.00"), entry(12, "-9.00"), entry(13, "-9.00")},
                   {item_line(1, "1", "118", "118.00", core::taxes::LineGst{D("18"), GstNature::Taxable})});
  v.draft.party = core::LedgerId{20};
  v.draft.gst = core::taxes::VoucherGst{state(27), false, true};
  const auto inv = build(v, BaseKind::Sales);
  ASSERT_TRUE(inv) << inv.error();
  EXPECT_EQ(inv->terms, *v.draft.gst);
  EXPECT_EQ(inv->lines[0].tax, tax("100.00", "9.00", "9.00", "0"));
}

// No party is set and there are no item lines, so both the party and the single line must come
// from the entries.
TEST_F(BuildTest, AccountingInvoiceFindsItsPartyAndFoldsTheEntries) {
  const auto v =
      voucher({entry(15, "0"), entry(20, "1180.00"), entry(10, "-1000.00"), entry(12, "-90.00"), entry(13, "-90.00")});
  const auto inv = build(v, BaseKind::Sales);
  ASSERT_TRUE(inv) << inv.error();
  // Cash is CashBank, so the debtor is the first qualifying entry.
  ASSERT_TRUE(inv->party);
  EXPECT_EQ(inv->party->name, "Ravi Traders");
  ASSERT_EQ(inv->lines.size(), 1u);
  EXPECT_EQ(inv->lines[0].description, "Sales");
  EXPECT_EQ(inv->lines[0].gst_rate, D("18"));
  EXPECT_EQ(inv->lines[0].tax, tax("1000.00", "90.00", "90.00", "0"));
  // Each entry ledger is read once.
  EXPECT_EQ(ledger_reads, (std::vector<int64_t>{15, 20, 10, 12, 13}));
}

// Cash, sales and tax ledgers do not qualify as a party, so none is found.
TEST_F(BuildTest, CashSalesHaveNoPartyAndTakeTheCompanysState) {
  const auto v = voucher({entry(15, "1180.00"), entry(10, "-1000.00"), entry(12, "-90.00"), entry(13, "-90.00")});
  const auto inv = build(v, BaseKind::Sales);
  ASSERT_TRUE(inv) << inv.error();
  EXPECT_FALSE(inv->party);
  EXPECT_EQ(inv->terms.place_of_supply, state(27));
}

TEST_F(BuildTest, LoadFailuresEndTheBuild) {
  // Both entry ledgers exist, so the party id 99 is the one thing that can fail.
  auto missing_party = voucher({entry(15, "100.00"), entry(10, "-100.00")});
  missing_party.draft.party = core::LedgerId{99};
  EXPECT_EQ(build(missing_party, BaseKind::Sales), std::unexpected(std::string("no ledger 99")));

  const auto missing_entry = voucher({entry(15, "100.00"), entry(98, "-100.00")});
  EXPECT_EQ(build(missing_entry, BaseKind::Sales), std::unexpected(std::string("no ledger 98")));

  // The first item loads and the second does not: one bad line ends the whole build, with no
  // partial invoice.
  auto missing_item =
      voucher({entry(20, "100.00"), entry(10, "-100.00")},
              {item_line(1, "1", "50", "50.00", std::nullopt), item_line(42, "1", "50", "50.00", std::nullopt)});
  missing_item.draft.party = core::LedgerId{20};
  EXPECT_EQ(build(missing_item, BaseKind::Sales), std::unexpected(std::string("no item 42")));
}

// The loaders here return the bare input structs and use int as their error type, so build_invoice
// must not depend on the stored record or on a text error.
TEST_F(BuildTest, LoadersMayReturnTheInputRecords) {
  auto v = voucher({entry(20, "100.00"), entry(10, "-100.00")}, {item_line(1, "2", "50", "100.00", std::nullopt)});
  v.draft.party = core::LedgerId{20};
  const auto inv = build_invoice(
      company, groups, units, v, BaseKind::Sales,
      [&](core::LedgerId id) -> std::expected<core::ledger::LedgerInput, int> { return ledgers.at(id.value()).input; },
      [&](core::StockItemId id) -> std::expected<core::inventory::StockItemInput, int> {
        return items.at(id.value()).input;
      });
  ASSERT_TRUE(inv);
  EXPECT_EQ(inv->party->name, "Ravi Traders");
  EXPECT_EQ(inv->lines.at(0).description, "Widget");
  EXPECT_EQ(inv->lines.at(0).uqc, "NOS");
}

// Without a GSTIN and a state both stay empty instead of getting a default; once the ledger has a
// state, that one is used.
TEST(PartyOf, EffectiveStateAndOptionalGstin) {
  auto l = core::ledger::LedgerInput::new_("Walk-in", core::GroupId{4});
  const Party none = party_of(l);
  EXPECT_EQ(none.name, "Walk-in");
  EXPECT_FALSE(none.gstin);
  EXPECT_FALSE(none.state);
  EXPECT_EQ(none.registration, core::ledger::GstRegistration::Unknown);
  l.state = state(7);
  EXPECT_EQ(party_of(l).state, state(7));
}

}  // namespace
}  // namespace gst::returns
