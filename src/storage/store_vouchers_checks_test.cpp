// The checks a draft must pass against the books before it is posted, with
// their texts and their order, and the completion of a draft.

#include "core/text.hpp"
#include "storage/store_vouchers_fixture_test.hpp"

namespace storage::testing::vouchers {
namespace {

using core::voucher::VoucherError;

class VoucherChecks : public VoucherTest {
 protected:
  std::optional<BooksError> try_post(const VoucherDraft& d) {
    auto r = store->post_voucher(d, "asha");
    if (r) expect_consistent();
    return error_of(r);
  }

  // A cash sale of 10 widgets at 100 (18%), intra-state unless the terms say otherwise.
  VoucherDraft widget_sale(std::vector<Entry> entries) {
    auto d = draft(type("Sales"), "2026-04-10", std::move(entries));
    d.inventory = {item_line(widget, "10", "100")};
    return d;
  }
  // Ten widgets taken back from the buyer.
  VoucherDraft credit_note(std::vector<Entry> entries) {
    auto d = draft(type("Credit Note"), "2026-04-10", std::move(entries));
    d.inventory = {item_line(widget, "10", "100")};
    return d;
  }

  core::CostCategoryId category(std::string name) {
    auto id = store->create_cost_category(name, "admin");
    EXPECT_TRUE(id) << id.error();
    return id ? *id : core::CostCategoryId{};
  }
  core::CostCentreId centre(std::string name, core::CostCategoryId cat) {
    auto id = store->create_cost_centre(core::cost::CostCentreInput{std::move(name), cat, std::nullopt}, "admin");
    EXPECT_TRUE(id) << id.error();
    return id ? *id : core::CostCentreId{};
  }
  core::CostCategoryId primary_category() {
    auto cats = store->cost_categories();
    EXPECT_TRUE(cats && !cats->empty());
    return cats && !cats->empty() ? cats->front().id : core::CostCategoryId{};
  }
};

TEST_F(VoucherChecks, TheDraftsOwnValidationComesFirst) {
  auto d = payment("2026-03-01");  // also before the books begin
  d.status = Status::Cancelled;
  EXPECT_EQ(try_post(d), BooksError(VoucherError(VoucherError::CancelledDraft{})));
  auto unbalanced = payment("2026-03-01");
  unbalanced.entries[0].amount = amt("101.00");
  EXPECT_EQ(try_post(unbalanced)->text(), "debits and credits differ by 1.00");
  auto sub_paise = payment();
  sub_paise.entries[0].amount = amt("100.001");
  EXPECT_EQ(try_post(sub_paise)->text(), "line 1: 100.001 has more than 2 decimal places");
}

// Sums beyond what the statements can add up: a voucher that would take the
// ledgers' figures together (openings, debits and credits, all as positive
// amounts) beyond 10^16 rupees is refused at the line that does, and nothing
// is written. A payment of X counts 2X (the debit and the credit).
std::string too_large(int line) {
  return "line " + std::to_string(line) +
         ": amounts this large cannot be reported (totals would exceed 10,00,00,00,00,00,00,000.00)";
}

struct LimitCase {
  const char* name;
  int line;                                                 // the line refused
  std::vector<std::pair<const char*, const char*>> posted;  // payments (date, amount) that fit
  std::optional<std::size_t> amended;                       // the posted payment altered, else a new one
  const char* date;
  const char* amount;
};

class VoucherChecksLimit : public VoucherChecks, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(VoucherChecksLimit, IsRefusedAndNothingIsWritten) {
  const LimitCase& c = GetParam();
  std::vector<Voucher> posted;
  for (const auto& [date, amount] : c.posted) posted.push_back(post(payment(date, amount)));
  const int64_t vouchers = count("SELECT COUNT(*) FROM vouchers");
  const int64_t revisions = count("SELECT COUNT(*) FROM voucher_revisions");
  const std::string days = text("SELECT group_concat(ledger_id || date || debit || credit, ';') FROM ledger_daily");

  auto d = payment(c.date, c.amount);
  auto r = c.amended ? store->amend_voucher(posted[*c.amended].id, d, "ravi") : store->post_voucher(d, "asha");
  EXPECT_EQ(error_of(r), BooksError::rule(too_large(c.line)));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vouchers"), vouchers);
  EXPECT_EQ(count("SELECT COUNT(*) FROM voucher_revisions"), revisions);
  EXPECT_EQ(text("SELECT group_concat(ledger_id || date || debit || credit, ';') FROM ledger_daily"), days);
}

INSTANTIATE_TEST_SUITE_P(Cases, VoucherChecksLimit,
                         ::testing::Values(
                             // The largest single payment is 5 * 10^15; a paisa more is refused, and
                             // so is a payment that would fit a ledger's own range.
                             LimitCase{"OneVoucher", 2, {}, std::nullopt, "2026-04-05", "5000000000000000.01"},
                             LimitCase{
                                 "WithinALedgersRange", 1, {}, std::nullopt, "2026-04-05", "50000000000000000.00"},
                             // Earlier postings count, on any date and any ledger.
                             LimitCase{"Accumulated",
                                       2,
                                       {{"2026-04-05", "4000000000000000.00"}},
                                       std::nullopt,
                                       "2026-04-06",
                                       "1000000000000000.01"},
                             // An amendment counts the new lines in place of the old.
                             LimitCase{"Amendment",
                                       2,
                                       {{"2026-04-05", "4000000000000000.00"}, {"2026-04-07", "1000000000000000.00"}},
                                       1,
                                       "2026-04-07",
                                       "1000000000000000.01"}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

TEST_F(VoucherChecks, FiguresUpToTheLimitPostAndEveryStatementSumsThem) {
  post(payment("2026-04-05", "2000000000000000.00"));
  auto second = post(payment("2026-04-07", "1000000000000000.00"));
  amend(second.id, payment("2026-04-07", "0.50"));
  amend(second.id, payment("2026-04-07", "1000000000000000.00"));
  // The batch takes the rest up to the limit exactly, and a paisa more is refused.
  auto receipt =
      draft(type("Receipt"), "2026-04-08", {line(bank, "2000000000000000.00"), line(capital, "-2000000000000000.00")});
  auto batch = store->post_vouchers({receipt, payment("2026-04-09", "0.01")}, "asha");
  ASSERT_FALSE(batch);
  EXPECT_TRUE(batch.error().text().ends_with("dated 2026-04-09: " + too_large(1))) << batch.error();
  ASSERT_TRUE(store->post_vouchers({receipt}, "asha"));
  EXPECT_EQ(error_of(store->post_voucher(payment("2026-04-09", "0.01"), "asha")), BooksError::rule(too_large(1)));

  auto b = store->ledger_balance(rent, on("2026-04-30"));
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->to_string(), "3000000000000000.00");
  const engine::reports::Period april{on("2026-04-01"), on("2026-04-30")};
  using Req = engine::reports::ReportRequest;
  for (const Req& request :
       {Req(Req::TrialBalance{april, true}), Req(Req::BalanceSheet{april, true}), Req(Req::ProfitLoss{april, true}),
        Req(Req::LedgerAccount{rent, april}), Req(Req::DayBook{april}), Req(Req::CashFlow{april}),
        Req(Req::FundsFlow{april}), Req(Req::Ratios{april}), Req(Req::Outstanding{true, on("2026-04-30")})}) {
    auto m = store->report(request);
    EXPECT_TRUE(m) << m.error();
  }
}

TEST_F(VoucherChecks, DatesBeforeTheBooksBeginAreRefused) {
  EXPECT_EQ(try_post(payment("2026-03-31")),
            BooksError::conflict("date 2026-03-31 is before books begin (2026-04-01)"));
  EXPECT_EQ(try_post(payment("2026-04-01")), std::nullopt);
}

TEST_F(VoucherChecks, LedgersAndPartyMustExist) {
  auto d = payment();
  d.entries[1].ledger = core::LedgerId{999};
  EXPECT_EQ(try_post(d), BooksError::not_found("ledger", 999));
  auto p = payment();
  p.party = core::LedgerId{998};
  EXPECT_EQ(try_post(p), BooksError::not_found("ledger", 998));
}

TEST_F(VoucherChecks, BillWiseAllocations) {
  // Open bill INV-1 of 1000 for the debtor.
  auto sale = draft(type("Sales"), "2026-04-02", {line(debtor, "1000.00"), line(sales, "-1000.00")});
  sale.entries[0].bills = {bill(BillKind::NewRef, "INV-1", "1000.00")};
  post(sale);

  auto receipt = [&](std::vector<BillAlloc> bills, core::LedgerId party = core::LedgerId{}) {
    if (party == core::LedgerId{}) party = debtor;
    auto d = draft(type("Receipt"), "2026-04-05", {line(cash, "400.00"), line(party, "-400.00")});
    d.entries[1].bills = std::move(bills);
    return d;
  };
  const std::vector<std::pair<std::string, std::optional<BooksError>>> cases = {
      {"no allocations on a bill-wise line",
       rule("line 2: allocate Mehta & Sons to bills (New Ref, Agst Ref, Advance or On Account)")},
      {"new ref repeating an open bill in another case",
       rule("line 2: bill \"inv-1\" is already open for Mehta & Sons; use Agst Ref")},
      {"advance repeating an open bill", rule("line 2: bill \"INV-1\" is already open for Mehta & Sons; use Agst Ref")},
      {"agst ref naming no open bill", rule("line 2: Mehta & Sons has no open bill \"INV-2\"")},
      {"agst ref naming another ledger's bill", rule("line 2: Patel Supplies has no open bill \"INV-1\"")},
      {"bills on a ledger that is not bill-wise", rule("line 1: Cash is not maintained bill-by-bill")},
  };
  std::vector<VoucherDraft> drafts = {
      receipt({}),
      receipt({bill(BillKind::NewRef, " inv-1", "-400.00")}),
      receipt({bill(BillKind::Advance, "INV-1", "-400.00")}),
      receipt({bill(BillKind::AgstRef, "INV-2", "-400.00")}),
      receipt({bill(BillKind::AgstRef, "INV-1", "-400.00")}, creditor),
      receipt({bill(BillKind::AgstRef, "INV-1", "-400.00")}),
  };
  drafts[5].entries[0].bills = {bill(BillKind::OnAccount, "", "400.00")};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].first);
    EXPECT_EQ(try_post(drafts[i]), cases[i].second);
  }

  // A matching Agst Ref (names compared without ASCII case) and On Account pass.
  EXPECT_EQ(try_post(receipt({bill(BillKind::AgstRef, "inv-1 ", "-300.00"), bill(BillKind::OnAccount, "", "-100.00")})),
            std::nullopt);
  auto open = store->outstanding_bills(debtor, std::nullopt);
  ASSERT_TRUE(open) << open.error();
  ASSERT_EQ(open->size(), 1u);
  EXPECT_EQ((*open)[0].pending.to_string(), "700.00");
}

// A new voucher's bills are judged from the bill totals, an amendment's from
// the allocations: both give the same answers, also for a bill settled to
// nothing (its totals row stays with nothing pending), for bills opened and
// settled earlier in the same batch, and in a file whose bill totals are not
// kept (their trigger dropped), where the allocations are summed.
TEST_F(VoucherChecks, OpenBillsAreTheSameFromTheTotalsAndFromTheAllocations) {
  for (const bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "bill totals kept" : "bill totals not kept");
    const std::string date = kept ? "2026-04-02" : "2026-05-02";
    const std::string tag = kept ? "K" : "P";
    if (!kept) {
      ASSERT_TRUE(tx([](Conn& c) { return exec(c, "DROP TRIGGER bill_totals_refresh"); }));
    }
    // Without their trigger the totals fall behind, which `verify` reports.
    auto attempt = [&](const VoucherDraft& d) { return kept ? try_post(d) : error_of(store->post_voucher(d, "asha")); };
    auto on_debtor = [&](BillKind kind, std::string name, std::string_view amount) {
      const std::string minus = "-" + std::string(amount);
      return kind == BillKind::AgstRef
                 ? draft(type("Receipt"), date,
                         {line(cash, amount), Entry{debtor, amt(minus), {bill(kind, name, minus)}, {}}})
                 : draft(type("Sales"), date,
                         {Entry{debtor, amt(amount), {bill(kind, name, amount)}, {}}, line(sales, minus)});
    };
    // Bill 1 opened and settled in full within one batch, bill 2 partly.
    ASSERT_TRUE(store->post_vouchers(
        {on_debtor(BillKind::NewRef, tag + "-1", "1000.00"), on_debtor(BillKind::AgstRef, tag + "-1", "1000.00"),
         on_debtor(BillKind::NewRef, tag + "-2", "500.00"), on_debtor(BillKind::AgstRef, tag + "-2", "200.00")},
        "asha"));
    EXPECT_EQ(attempt(on_debtor(BillKind::AgstRef, tag + "-1", "10.00")),
              rule("line 2: Mehta & Sons has no open bill \"" + tag + "-1\""));
    EXPECT_EQ(attempt(on_debtor(BillKind::NewRef, " " + tag + "-2", "10.00")),
              rule("line 1: bill \"" + tag + "-2\" is already open for Mehta & Sons; use Agst Ref"));
    // Within a batch: the second voucher sees the bill the first opened.
    auto refused = store->post_vouchers(
        {on_debtor(BillKind::NewRef, tag + "-3", "100.00"), on_debtor(BillKind::Advance, tag + "-3", "100.00")},
        "asha");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), rule("voucher 2  dated " + date + ": line 1: bill \"" + tag +
                                    "-3\" is already open for Mehta & Sons; use Agst Ref"));
    // A settled bill's name may open a bill again; the open one is settled in another letter case.
    EXPECT_EQ(attempt(on_debtor(BillKind::NewRef, tag + "-1", "50.00")), std::nullopt);
    EXPECT_EQ(attempt(on_debtor(BillKind::AgstRef, core::text::ascii_lower(tag) + "-2", "300.00")), std::nullopt);
    EXPECT_EQ(attempt(on_debtor(BillKind::AgstRef, tag + "-2", "1.00")),
              rule("line 2: Mehta & Sons has no open bill \"" + tag + "-2\""));
  }
  // The rebuild makes the trigger again and fills the totals afresh.
  ASSERT_TRUE(store->rebuild_balances("admin"));
}

TEST_F(VoucherChecks, BillsNeedTheCompanysBillWiseSwitchToo) {
  alter_features([](auto& f) { f.bill_wise = false; });
  auto sale = draft(type("Sales"), "2026-04-02", {line(debtor, "1000.00"), line(sales, "-1000.00")});
  sale.entries[0].bills = {bill(BillKind::NewRef, "INV-1", "1000.00")};
  EXPECT_EQ(try_post(sale), rule("line 1: Mehta & Sons is not maintained bill-by-bill"));
  sale.entries[0].bills.clear();
  EXPECT_EQ(try_post(sale), std::nullopt);  // and no bills are asked for
}

TEST_F(VoucherChecks, CostCentreAllocations) {
  alter_features([](auto& f) { f.cost_centres = true; });
  const auto office_rent = make_ledger("Office Rent", "Indirect Expenses", [](auto& l) { l.cost_centres = true; });
  const auto primary = primary_category();
  const auto regions = category("Regions");
  const auto head_office = centre("Head Office", primary);
  const auto branch = centre("Branch", primary);
  const auto north = centre("North", regions);

  auto rent_draft = [&](std::vector<CentreAlloc> centres) {
    auto d = draft(type("Payment"), "2026-04-05", {line(office_rent, "1000.00"), line(cash, "-1000.00")});
    d.entries[0].centres = std::move(centres);
    return d;
  };
  const auto a = [](core::CostCentreId c, std::string_view amount) { return CentreAlloc{c, amt(amount)}; };

  EXPECT_EQ(try_post(rent_draft({})), rule("line 1: allocate Office Rent to cost centres"));
  EXPECT_EQ(try_post(rent_draft({a(core::CostCentreId{77}, "1000.00")})), BooksError::not_found("cost centre", 77));
  const auto mismatch = rule("line 1: cost centre allocations must add up to the line amount in each cost category");
  EXPECT_EQ(try_post(rent_draft({a(head_office, "600.00"), a(branch, "300.00")})), mismatch);
  // Split over two categories: each category carries the whole line.
  EXPECT_EQ(try_post(rent_draft({a(head_office, "600.00"), a(branch, "400.00"), a(north, "900.00")})), mismatch);
  EXPECT_EQ(try_post(rent_draft({a(head_office, "600.00"), a(branch, "400.00"), a(north, "1000.00")})), std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM centre_allocations"), 3);

  auto on_cash = rent_draft({a(head_office, "1000.00")});
  on_cash.entries[1].centres = {a(head_office, "-1000.00")};
  EXPECT_EQ(try_post(on_cash), rule("line 2: Cash does not use cost centres"));

  alter_features([](auto& f) { f.cost_centres = false; });
  EXPECT_EQ(try_post(rent_draft({a(head_office, "1000.00")})), rule("line 1: Office Rent does not use cost centres"));
  EXPECT_EQ(try_post(rent_draft({})), std::nullopt);
}

TEST_F(VoucherChecks, ItemLinesAgainstItemsUnitsGodownsAndBatches) {
  auto rice_purchase = [&](std::string_view qty, std::optional<std::string> batch) {
    auto l = item_line(rice, qty, "40");
    l.batch = std::move(batch);
    auto d =
        draft(type("Purchase"), "2026-04-03", {Entry{purchases, l.amount, {}, {}}, Entry{cash, -l.amount, {}, {}}});
    d.inventory = {l};
    return d;
  };
  // Rice is counted in Kg with one decimal place and kept in batches; its GST rate is 0.
  EXPECT_EQ(try_post(rice_purchase("2.55", "B1")), rule("item line 1: Rice is counted in whole Kg"));
  EXPECT_EQ(try_post(rice_purchase("2.5", std::nullopt)), rule("item line 1: Rice needs a batch"));
  EXPECT_EQ(try_post(rice_purchase("2.5", "  ")), rule("item line 1: Rice needs a batch"));
  EXPECT_EQ(try_post(rice_purchase("2.500", "B1")), std::nullopt);  // trailing zeros do not count

  auto widget_purchase =
      draft(type("Purchase"), "2026-04-03",
            {line(purchases, "100.00"), line(cgst, "9.00"), line(sgst, "9.00"), line(cash, "-118.00")});
  widget_purchase.inventory = {item_line(widget, "1", "100")};
  widget_purchase.inventory[0].batch = "B1";
  EXPECT_EQ(try_post(widget_purchase), rule("item line 1: Widget is not tracked by batch"));
  widget_purchase.inventory[0].batch = "";  // an empty batch is no batch
  widget_purchase.inventory[0].godown = core::GodownId{55};
  EXPECT_EQ(try_post(widget_purchase), BooksError::not_found("godown", 55));
  widget_purchase.inventory[0].godown = main_godown;
  widget_purchase.inventory[0].item = core::StockItemId{66};
  EXPECT_EQ(try_post(widget_purchase), BooksError::not_found("stock item", 66));
  widget_purchase.inventory[0].item = widget;
  EXPECT_EQ(try_post(widget_purchase), std::nullopt);

  alter_features([](auto& f) { f.inventory = false; });
  EXPECT_EQ(try_post(widget_purchase), rule("inventory is turned off for this company"));
}

TEST_F(VoucherChecks, TrackingReferencesNameALiveNoteByItsCurrentNumber) {
  core::voucher::Numbering manual;
  manual.method = core::voucher::NumberingMethod::Manual;
  const auto notes = make_type("Manual Delivery", core::voucher::BaseKind::DeliveryNote, manual);
  auto note = draft(notes, "2026-04-03", {});
  note.manual_number = "DN-1";
  note.party = walkin;
  note.inventory = {item_line(widget, "10", "100")};
  const Voucher dn = post(note);

  auto sale =
      widget_sale({line(walkin, "1180.00"), line(sales, "-1000.00"), line(cgst, "-90.00"), line(sgst, "-90.00")});
  sale.inventory[0].tracking = " DN-2 ";
  EXPECT_EQ(try_post(sale), rule("item line 1: there is no Delivery Note numbered \" DN-2 \""));

  // Renumbered by an amendment, the note is found by its new number only.
  note.manual_number = "DN-2";
  amend(dn.id, note);
  const Voucher invoiced = post(sale);
  sale.inventory[0].tracking = "DN-1";
  EXPECT_EQ(try_post(sale), rule("item line 1: there is no Delivery Note numbered \"DN-1\""));

  // A cancelled note no longer holds goods (once its invoice has gone); a
  // purchase looks for a receipt note.
  cancel(invoiced.id);
  cancel(dn.id);
  sale.inventory[0].tracking = "DN-2";
  EXPECT_EQ(try_post(sale),
            rule("item line 1: Delivery Note DN-2 is not a posted note of Walk-in Customer holding Widget"));
  sale.inventory[0].tracking = "DN-1";
  EXPECT_EQ(try_post(sale), rule("item line 1: there is no Delivery Note numbered \"DN-1\""));
  auto purchase = draft(type("Purchase"), "2026-04-03",
                        {line(purchases, "1000.00"), line(cgst, "90.00"), line(sgst, "90.00"), line(cash, "-1180.00")});
  purchase.inventory = {item_line(widget, "10", "100")};
  purchase.inventory[0].tracking = "1";
  EXPECT_EQ(try_post(purchase), rule("item line 1: there is no Receipt Note numbered \"1\""));
}

TEST_F(VoucherChecks, TheTaxPostingsOfAnInvoiceWithItemLines) {
  const auto karnataka =
      make_ledger("Bangalore Stores", "Sundry Debtors", [](auto& l) { l.state = core::tax_id::StateCode::new_(29); });
  const std::vector<std::pair<std::string, std::pair<VoucherDraft, std::optional<BooksError>>>> cases = {
      {"intra-state, right",
       {widget_sale({line(walkin, "1180.00"), line(sales, "-1000.00"), line(cgst, "-90.00"), line(sgst, "-90.00")}),
        std::nullopt}},
      {"sales ledgers short",
       {widget_sale({line(walkin, "1080.00"), line(sales, "-900.00"), line(cgst, "-90.00"), line(sgst, "-90.00")}),
        rule("the sales ledgers must carry the taxable value 1000.00 (they carry 900.00)")}},
      {"intra-state charged as IGST",
       {widget_sale({line(walkin, "1180.00"), line(sales, "-1000.00"), line(igst, "-180.00")}),
        rule("CGST on this invoice must be 90.00; it posts 0")}},
      {"inter-state charged as CGST and SGST",
       {widget_sale({line(karnataka, "1180.00"), line(sales, "-1000.00"), line(cgst, "-90.00"), line(sgst, "-90.00")}),
        rule("CGST on this invoice must be 0.00; it posts 90.00")}},
      {"inter-state, right",
       {widget_sale({line(karnataka, "1180.00"), line(sales, "-1000.00"), line(igst, "-180.00")}), std::nullopt}},
      // Amounts on the wrong side are told by their sides, not by equal figures.
      {"a credit note, right",
       {credit_note({line(walkin, "-1180.00"), line(sales, "1000.00"), line(cgst, "90.00"), line(sgst, "90.00")}),
        std::nullopt}},
      {"a sale with the signs of a credit note",
       {widget_sale({line(walkin, "-1180.00"), line(sales, "1000.00"), line(cgst, "90.00"), line(sgst, "90.00")}),
        rule("the sales ledgers must carry the taxable value 1000.00 Cr (they carry 1000.00 Dr)")}},
      {"a credit note with the signs of a sale",
       {credit_note({line(walkin, "1180.00"), line(sales, "-1000.00"), line(cgst, "-90.00"), line(sgst, "-90.00")}),
        rule("the sales ledgers must carry the taxable value 1000.00 Dr (they carry 1000.00 Cr)")}},
      {"one tax head on the wrong side",
       {widget_sale({line(walkin, "1000.00"), line(sales, "-1000.00"), line(cgst, "90.00"), line(sgst, "-90.00")}),
        rule("CGST on this invoice must be 90.00 Cr; it posts 90.00 Dr")}},
  };
  for (const auto& [name, c] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(try_post(c.first), c.second);
  }

  // The party's state became the place of supply.
  auto list = store->vouchers_between(on("2026-04-10"), on("2026-04-10"));
  ASSERT_TRUE(list && list->size() == 3u);
  EXPECT_EQ((*list)[1].draft.gst->place_of_supply.code(), 29);

  // Reverse charge: the supplier charges no tax on the invoice.
  auto rcm = draft(type("Purchase"), "2026-04-11",
                   {line(purchases, "1000.00"), line(cgst, "90.00"), line(sgst, "90.00"), line(cash, "-1180.00")});
  rcm.inventory = {item_line(widget, "10", "100")};
  rcm.gst = core::taxes::VoucherGst{*core::tax_id::StateCode::new_(27), true, false};
  EXPECT_EQ(try_post(rcm),
            rule("CGST on this invoice must be 0 (reverse charge: none on the invoice); it posts 90.00"));
  rcm.entries = {line(purchases, "1000.00"), line(cash, "-1000.00")};
  EXPECT_EQ(try_post(rcm), std::nullopt);

  // Without item lines there is no tax test.
  EXPECT_EQ(try_post(draft(type("Sales"), "2026-04-12", {line(walkin, "500.00"), line(sales, "-500.00")})),
            std::nullopt);
}

TEST_F(VoucherChecks, WithGstOffNothingIsTaxedAndNoTermsAreFilledIn) {
  alter_features([](auto& f) { f.gst = false; });
  auto sale = widget_sale({line(walkin, "1000.00"), line(sales, "-1000.00")});
  auto v = store->post_voucher(sale, "asha");
  ASSERT_TRUE(v) << v.error();
  EXPECT_FALSE(v->draft.gst);
  ASSERT_TRUE(v->draft.inventory[0].gst);  // item terms are always completed
  EXPECT_EQ(v->draft.inventory[0].gst->rate, amt("18"));
  auto taxed =
      widget_sale({line(walkin, "1180.00"), line(sales, "-1000.00"), line(cgst, "-90.00"), line(sgst, "-90.00")});
  EXPECT_EQ(try_post(taxed), rule("CGST on this invoice must be 0; it posts 90.00"));
}

TEST_F(VoucherChecks, LineTermsThatAreGivenAreKept) {
  auto sale =
      widget_sale({line(walkin, "1050.00"), line(sales, "-1000.00"), line(cgst, "-25.00"), line(sgst, "-25.00")});
  sale.inventory[0].gst = core::taxes::LineGst{amt("5"), core::taxes::GstNature::Taxable};
  auto v = store->post_voucher(sale, "asha");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->draft.inventory[0].gst->rate, amt("5"));
}

TEST_F(VoucherChecks, ThePostingRuleOfTheKindIsCheckedLast) {
  auto journal_cash = draft(type("Journal"), "2026-04-05", {line(rent, "100.00"), line(cash, "-100.00")});
  EXPECT_EQ(try_post(journal_cash), rule("use Payment, Receipt or Contra for cash and bank; Journal cannot use them"));
  auto no_cash = draft(type("Payment"), "2026-04-05", {line(rent, "100.00"), line(capital, "-100.00")});
  EXPECT_EQ(try_post(no_cash), rule("a Payment must credit a cash or bank ledger"));
  // An earlier check wins over the posting rule.
  no_cash.entries[1].bills = {bill(BillKind::NewRef, "X", "-100.00")};
  EXPECT_EQ(try_post(no_cash), rule("line 2: Capital is not maintained bill-by-bill"));
  no_cash.entries[1].bills.clear();
  no_cash.date = on("2020-01-01");
  EXPECT_EQ(try_post(no_cash), BooksError::conflict("date 2020-01-01 is before books begin (2026-04-01)"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vouchers"), 0);
}

}  // namespace
}  // namespace storage::testing::vouchers
