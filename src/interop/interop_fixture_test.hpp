/*
 * Makes stores under one temporary folder and fills one through the store's own create and post
 * calls. populate works in dependency order: groups, units, ledgers, stock masters and cost
 * centres come first, because later masters and the voucher drafts refer to them by the ids those
 * calls return. Lists read from the store are snapshots, so a list is read again after additions
 * that a later lookup needs. Failures are recorded without stopping the test, and default values
 * stand in for missing results, so the first failure reported is the one to look at.
 */
#pragma once
// The fixture of the interchange tests: company files in a temporary folder
// (a fresh "Acme Traders" of Maharashtra, books from 1 April 2026), and one
// populated company with every kind of master and a voucher of every kind
// that carries bills, cost centres and item lines, plus an Optional and a
// Cancelled voucher.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/company.hpp"
#include "core/tax_id.hpp"
#include "storage/store.hpp"
#include "storage/store_fixture_test.hpp"

namespace interop::testing {

using core::Decimal;
using storage::Store;

// The parts must form a real calendar date, since the result is dereferenced without a check; dec
// below asks the same of its text.
inline core::Date day(int y, unsigned m, unsigned d) { return *core::Date::from_ymd(y, m, d); }
inline Decimal dec(std::string_view s) { return *Decimal::parse(s); }

// Evaluates the expression once inside a lambda, so that the macro can stand wherever a value is
// needed. EXPECT_TRUE does not end the test: on an error the text is logged and a
// value-initialised T_ is returned, so the result type must be default constructible. The error
// text is read only on failure, since googletest evaluates the streamed part only then.
#define QV_OK(expr)                                        \
  [&] {                                                    \
    auto r_ = (expr);                                      \
    EXPECT_TRUE(r_) << #expr << ": " << r_.error().text(); \
    using T_ = std::remove_cvref_t<decltype(*r_)>;         \
    return r_ ? std::move(*r_) : T_{};                     \
  }()

class InteropFixture : public ::testing::Test {
 protected:
  // A new company file of its own name in the test's folder.
  std::shared_ptr<Store> company(std::string_view file, bool cost_centres = true) {
    auto co = storage::testing::sample_company();
    co.features.cost_centres = cost_centres;
    auto s = Store::create_with(dir.path() / file, co, "admin", std::nullopt);
    // The check is not fatal, so a failed creation reaches the caller as a null pointer.
    EXPECT_TRUE(s) << s.error().text();
    return s ? *s : nullptr;
  }

  // A new company file with inventory, bill-wise details and cost centres on.
  std::shared_ptr<Store> full_company(std::string_view file) {
    auto co = storage::testing::sample_company();
    co.features.inventory = co.features.bill_wise = co.features.cost_centres = true;
    auto s = Store::create_with(dir.path() / file, co, "admin", std::nullopt);
    EXPECT_TRUE(s) << s.error().text();
    return s ? *s : nullptr;
  }

  // Returns the first record whose name matches exactly, case included. A miss records a failure
  // and returns a default id. The front() inside decltype is never evaluated, so an empty list is
  // allowed.
  template <class List>
  static auto id_of(const List& list, std::string_view name) {
    for (const auto& r : list)
      if (r.name == name) return r.id;
    ADD_FAILURE() << "no " << name;
    return decltype(list.front().id){};
  }

  // A ledger keeps its name in input.name, so id_of, which reads a direct name member, cannot
  // serve here. The list is read anew on each call, which lets it find ledgers created a moment
  // earlier.
  static core::LedgerId ledger(Store& s, std::string_view name) {
    auto ledgers = s.ledgers();
    for (const auto& l : *ledgers)
      if (l.input.name == name) return l.id;
    ADD_FAILURE() << "no ledger " << name;
    return {};
  }

  // Masters of every kind and a voucher of every kind that the export carries.
  void populate(Store& s) {
    const std::string by = "asha";
    auto groups = QV_OK(s.groups());
    auto debtors = id_of(groups, "Sundry Debtors");
    QV_OK(s.create_group({"Regional Debtors", debtors, std::nullopt, false, false}, by));
    QV_OK(s.create_group({"Projects", std::nullopt, core::group::Nature::Expense, true, true}, by));

    auto nos = QV_OK(s.create_unit(core::inventory::UnitInput::simple("Nos", 0), by));
    auto kg_in = core::inventory::UnitInput::simple("kg", 3);
    kg_in.formal_name = "Kilogram";
    QV_OK(s.create_unit(kg_in, by));
    auto box = QV_OK(s.create_unit(core::inventory::UnitInput::simple("Box", 0), by));
    auto pack = core::inventory::UnitInput::simple("Box of 10", 0);
    // The compound unit refers to two simple units by id, so both must have been created before
    // it.
    pack.compound = core::inventory::Compound{box, dec("10"), nos};
    QV_OK(s.create_unit(pack, by));

    // The first list was taken before "Regional Debtors" was created; without this second read the
    // lookup for the party's group would fail.
    groups = QV_OK(s.groups());
    auto party = core::ledger::LedgerInput::new_("Ravi & Sons", id_of(groups, "Regional Debtors"));
    party.alias = "Ravi";
    // Debits are positive and credits negative, here and in the voucher entries: this customer
    // owes 1500.50, while the supplier below is owed 2000 and so opens at -2000.
    party.opening = dec("1500.50");
    party.bill_wise = true;
    party.credit_days = 30;
    party.gst_registration = core::ledger::GstRegistration::Regular;
    // A GSTIN starts with the two-digit state code followed by the ten-character PAN. The state 27
    // and the PAN set below repeat those parts, so a change to one of the three has to be carried
    // to the others.
    party.gstin = *core::tax_id::Gstin::parse("27AAPFU0939F1ZV");
    party.state = core::tax_id::StateCode::new_(27);
    party.pan = *core::tax_id::Pan::parse("AAPFU0939F");
    party.address = "12 MG Road, Pune";
    party.pincode = "411001";
    QV_OK(s.create_ledger(party, by));
    // Quotes and angle brackets, like the ampersand in the other party's name, need escaping in
    // markup. The purchase draft looks this ledger up by the same exact text.
    auto supplier = core::ledger::LedgerInput::new_("Supplier \"Best\" <Co>", id_of(groups, "Sundry Creditors"));
    supplier.opening = dec("-2000");
    supplier.bill_wise = true;
    supplier.gst_registration = core::ledger::GstRegistration::Unregistered;
    QV_OK(s.create_ledger(supplier, by));
    QV_OK(s.create_ledger(core::ledger::LedgerInput::new_("Sales Account", id_of(groups, "Sales Accounts")), by));
    QV_OK(s.create_ledger(core::ledger::LedgerInput::new_("Purchase Account", id_of(groups, "Purchase Accounts")), by));
    // Only the first element names its type: the element type is deduced from it, and the braced
    // ones after it are converted to that pair.
    for (auto [name, duty] : {std::pair{"Output CGST", core::taxes::Duty::Cgst},
                              {"Output SGST", core::taxes::Duty::Sgst},
                              {"Output IGST", core::taxes::Duty::Igst},
                              {"TDS Payable", core::taxes::Duty::Tds}}) {
      auto tax = core::ledger::LedgerInput::new_(name, id_of(groups, "Duties & Taxes"));
      tax.duty = duty;
      QV_OK(s.create_ledger(tax, by));
    }
    auto rent = core::ledger::LedgerInput::new_("Rent", id_of(groups, "Indirect Expenses"));
    // Rent is the ledger whose entries carry cost centre allocations below, just as the two
    // bill-wise parties are the ones whose entries carry bills.
    rent.cost_centres = true;
    QV_OK(s.create_ledger(rent, by));
    auto bank = core::ledger::LedgerInput::new_("HDFC Bank", id_of(groups, "Bank Accounts"));
    bank.alias = "HDFC";
    bank.opening = dec("50000");
    QV_OK(s.create_ledger(bank, by));

    QV_OK(s.create_voucher_type({"Cash Sales", core::voucher::BaseKind::Sales, {}}, by));

    auto hardware = QV_OK(s.create_stock_group({"Hardware", std::nullopt}, by));
    auto fasteners = QV_OK(s.create_stock_group({"Fasteners", hardware}, by));
    auto imported = QV_OK(s.create_stock_category({"Imported", std::nullopt}, by));
    QV_OK(s.create_stock_category({"Steel", imported}, by));
    auto godowns = QV_OK(s.godowns());
    auto main = id_of(godowns, "Main Location");
    auto back = QV_OK(s.create_godown({"Back Room", main}, by));

    auto bolt_in = core::inventory::StockItemInput::new_("Bolt", nos);
    bolt_in.alias = "M8 Bolt";
    bolt_in.group = fasteners;
    bolt_in.category = imported;
    bolt_in.hsn = "7318";
    bolt_in.gst_rate = dec("18");
    bolt_in.costing = core::inventory::Costing::Average;
    // With batches on, each Bolt line below names batch B1. The opening 100 in the main godown
    // covers the 10 and 4 sold and the 5 transferred, leaving 81 there.
    bolt_in.batches = true;
    bolt_in.opening.push_back({main, "B1", dec("100"), dec("2.5")});
    auto bolt = QV_OK(s.create_stock_item(bolt_in, by));
    // The id of kg was not kept when the unit was made, and a unit's name lies in input.symbol, so
    // it is searched for by hand.
    auto units = QV_OK(s.units());
    core::UnitId kg;
    for (const auto& u : units)
      if (u.input.symbol == "kg") kg = u.id;
    auto wire_in = core::inventory::StockItemInput::new_("Wire", kg);
    wire_in.gst_nature = core::taxes::GstNature::NilRated;
    wire_in.costing = core::inventory::Costing::LastPurchase;
    wire_in.opening.push_back({back, std::nullopt, dec("10.5"), dec("40")});
    auto wire = QV_OK(s.create_stock_item(wire_in, by));

    auto regions = QV_OK(s.create_cost_category("Regions", by));
    auto cats = QV_OK(s.cost_categories());
    auto north = QV_OK(s.create_cost_centre({"North", id_of(cats, "Primary Cost Category"), std::nullopt}, by));
    auto pune = QV_OK(s.create_cost_centre({"Pune", regions, std::nullopt}, by));
    auto pune_east = QV_OK(s.create_cost_centre({"Pune East", regions, pune}, by));

    // Read after "Cash Sales" was created, so that the type lambda finds it beside the built-in
    // types.
    auto types = QV_OK(s.voucher_types());
    auto type = [&](std::string_view n) { return id_of(types, n); };
    auto L = [&](std::string_view n) { return ledger(s, n); };
    using core::voucher::BillKind;
    using core::voucher::VoucherDraft;

    auto line = [&](core::StockItemId item, core::GodownId g, std::string_view qty, std::string_view rate) {
      return *core::inventory::InventoryLine::new_(item, g, dec(qty), dec(rate));
    };
    // The drafts are collected in date order and posted in one call; the sale that opens bill
    // INV-1 must stay ahead of the receipt that refers to it.
    std::vector<VoucherDraft> drafts;
    {  // a sale with a bill, a batch and GST terms
      VoucherDraft d;
      d.voucher_type = type("Sales");
      d.date = day(2026, 4, 5);
      d.reference = "PO-77";
      d.narration = "first sale";
      auto l = line(bolt, main, "10", "5");
      l.batch = "B1";
      d.inventory.push_back(l);
      // The entries sum to zero: 10 at 5 is 50, 18% tax on it is 9, split into 4.5 and 4.5, and
      // the party owes 59.
      d.entries = {{L("Ravi & Sons"), dec("59"), {{BillKind::NewRef, "INV-1", dec("59"), 30}}, {}},
                   {L("Sales Account"), dec("-50"), {}, {}},
                   {L("Output CGST"), dec("-4.5"), {}, {}},
                   {L("Output SGST"), dec("-4.5"), {}, {}}};
      // The state is the party's own, 27. A supply within one state bears CGST and SGST, which is
      // why no IGST entry appears.
      d.gst = core::taxes::VoucherGst{*core::tax_id::StateCode::new_(27), false, false};
      drafts.push_back(d);
    }
    {  // a purchase of a nil-rated item with a discount
      VoucherDraft d;
      d.voucher_type = type("Purchase");
      d.date = day(2026, 4, 6);
      auto l = line(wire, back, "5.5", "40");
      l.discount_pct = dec("10");
      // The line was built from quantity and rate alone, so the discounted amount is set by hand:
      // 5.5 at 40 is 220, less 10% (22) gives 198. The item is nil-rated, so the entries hold no
      // tax.
      l.amount = dec("198");
      d.inventory.push_back(l);
      d.entries = {
          {L("Purchase Account"), dec("198"), {}, {}},
          {L("Supplier \"Best\" <Co>"), dec("-198"), {{BillKind::NewRef, "P-1", dec("-198"), std::nullopt}}, {}}};
      drafts.push_back(d);
    }
    {  // a payment split over cost centres of two categories
      VoucherDraft d;
      d.voucher_type = type("Payment");
      d.date = day(2026, 4, 7);
      d.narration = "April rent";
      // Each cost category accounts for the full 1000 by itself: North in the primary category,
      // and 700 plus 300 in Regions.
      d.entries = {{L("Rent"), dec("1000"), {}, {{north, dec("1000")}, {pune_east, dec("700")}, {pune, dec("300")}}},
                   {L("HDFC Bank"), dec("-1000"), {}, {}}};
      drafts.push_back(d);
    }
    {  // a receipt against the sale's bill
      VoucherDraft d;
      d.voucher_type = type("Receipt");
      d.date = day(2026, 4, 8);
      // The bill amount has the sign of its entry, so -59 against the 59 of INV-1 settles it in
      // full.
      d.entries = {{L("HDFC Bank"), dec("59"), {}, {}},
                   {L("Ravi & Sons"), dec("-59"), {{BillKind::AgstRef, "INV-1", dec("-59"), std::nullopt}}, {}}};
      drafts.push_back(d);
    }
    {  // a transfer between godowns
      VoucherDraft d;
      d.voucher_type = type("Stock Journal");
      d.date = day(2026, 4, 9);
      auto out = line(bolt, main, "5", "2.5");
      out.batch = "B1";
      // The directions are set explicitly because the two lines move opposite ways. Equal quantity
      // and rate, 5 at 2.5, shift a value of 12.5 between godowns without changing the total.
      out.direction = core::inventory::Direction::Out;
      auto in = line(bolt, back, "5", "2.5");
      in.batch = "B1";
      in.direction = core::inventory::Direction::In;
      d.inventory = {out, in};
      drafts.push_back(d);
    }
    {  // an order with its party
      VoucherDraft d;
      d.voucher_type = type("Sales Order");
      d.date = day(2026, 4, 10);
      auto l = line(bolt, main, "2", "5");
      l.batch = "B1";
      d.inventory.push_back(l);
      // An order has no ledger entries here, so the party is named on the draft itself.
      d.party = L("Ravi & Sons");
      drafts.push_back(d);
    }
    {  // a sale of the voucher type of our own
      VoucherDraft d;
      d.voucher_type = type("Cash Sales");
      d.date = day(2026, 4, 11);
      auto l = line(bolt, main, "4", "5");
      l.batch = "B1";
      d.inventory.push_back(l);
      // 4 at 5 is 20, and 18% of it is 3.6, or 1.8 for each tax, making 23.6. Unlike the first
      // sale, this draft leaves gst at its default.
      d.entries = {{L("HDFC Bank"), dec("23.6"), {}, {}},
                   {L("Sales Account"), dec("-20"), {}, {}},
                   {L("Output CGST"), dec("-1.8"), {}, {}},
                   {L("Output SGST"), dec("-1.8"), {}, {}}};
      drafts.push_back(d);
    }
    QV_OK(s.post_vouchers(drafts, by));
    {  // an Optional and a Cancelled journal
      VoucherDraft d;
      d.voucher_type = type("Payment");
      d.date = day(2026, 4, 12);
      d.status = core::voucher::Status::Optional;
      d.entries = {{L("Rent"), dec("10"), {}, {{north, dec("10")}}}, {L("HDFC Bank"), dec("-10"), {}, {}}};
      QV_OK(s.post_voucher(d, by));
      // The same draft is posted again with only its status changed. Cancelling needs the id of a
      // voucher already in the store, hence the posting first.
      d.status = core::voucher::Status::Posted;
      auto v = QV_OK(s.post_voucher(d, by));
      QV_OK(s.cancel_voucher(v.id, by));
    }
  }

  // The fixture outlives the test body, so stores held as locals there are released before this
  // folder object is destroyed.
  storage::testing::TempDir dir;
};

}  // namespace interop::testing
