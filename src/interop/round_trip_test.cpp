// A populated company exported and imported into a new company: the masters
// and posted vouchers compare equal in every field the file carries, and so do
// the trial balance and the stock summary.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <tuple>

#include "interop/export.hpp"
#include "interop/import.hpp"
#include "interop/interop_fixture_test.hpp"

namespace interop {
namespace {

using testing::day;

template <class List, class IdT>
std::string name_in(const List& list, const std::optional<IdT>& id) {
  if (!id) return "-";
  for (const auto& r : list)
    if (r.id == *id) return r.name;
  return "?";
}

// A decimal by its value alone (the import may keep another scale).
std::string N(const core::Decimal& d) { return d.normalize().to_string(); }

// Every master and posted voucher of the books, written with names in place
// of ids, one record a line. Left out: what the file does not carry (bank and
// TDS details, numbering details of voucher types, the GST terms of item
// lines, manual numbers, the `inclusive` flag) and the party of vouchers that
// are not orders or notes.
std::string dump(engine::Books& b) {
  std::ostringstream o;
  auto groups = *b.groups();
  auto ledgers = *b.ledgers();
  auto types = *b.voucher_types();
  auto units = *b.units();
  auto sgroups = *b.stock_groups();
  auto cats = *b.stock_categories();
  auto godowns = *b.godowns();
  auto items = *b.stock_items();
  auto ccats = *b.cost_categories();
  auto centres = *b.cost_centres();
  auto unit_name = [&](core::UnitId id) {
    for (const auto& u : units)
      if (u.id == id) return u.input.symbol;
    return std::string("?");
  };
  auto ledger_name = [&](core::LedgerId id) {
    for (const auto& l : ledgers)
      if (l.id == id) return l.input.name;
    return std::string("?");
  };
  auto item_name = [&](core::StockItemId id) {
    for (const auto& i : items)
      if (i.id == id) return i.input.name;
    return std::string("?");
  };
  for (const auto& g : groups)
    o << "group " << g.name << " < " << name_in(groups, g.parent) << " " << static_cast<int>(g.nature) << " "
      << g.affects_gross_profit << g.subledger << "\n";
  for (const auto& u : units) {
    o << "unit " << u.input.symbol << " " << u.input.formal_name << " " << int(u.input.decimals);
    if (u.input.compound)
      o << " = " << unit_name(u.input.compound->first) << " x" << N(u.input.compound->factor) << " "
        << unit_name(u.input.compound->second);
    o << "\n";
  }
  for (const auto& l : ledgers) {
    const auto& in = l.input;
    o << "ledger " << in.name << " / " << in.alias << " < " << name_in(groups, std::optional(in.group)) << " "
      << N(in.opening) << " bw" << in.bill_wise << " cd" << (in.credit_days ? std::to_string(*in.credit_days) : "-")
      << " reg" << static_cast<int>(in.gst_registration) << " " << (in.gstin ? in.gstin->str() : "-") << " st"
      << (in.state ? int(in.state->code()) : 0) << " " << (in.pan ? in.pan->str() : "-") << " cc" << in.cost_centres
      << " [" << in.address << "] " << in.pincode << " duty" << (in.duty ? int(*in.duty) : -1) << "\n";
  }
  for (const auto& t : types)
    if (!t.seeded)
      o << "type " << t.name << " " << int(t.base) << " " << int(t.numbering.method) << "\n";
  for (const auto& n : sgroups) o << "stock group " << n.name << " < " << name_in(sgroups, n.parent) << "\n";
  for (const auto& n : cats) o << "category " << n.name << " < " << name_in(cats, n.parent) << "\n";
  for (const auto& n : godowns) o << "godown " << n.name << " < " << name_in(godowns, n.parent) << "\n";
  for (const auto& i : items) {
    const auto& in = i.input;
    o << "item " << in.name << " / " << in.alias << " < " << name_in(sgroups, in.group) << " "
      << name_in(cats, in.category) << " " << unit_name(in.unit) << " hsn" << in.hsn << " " << N(in.gst_rate) << "% c"
      << int(in.costing) << " b" << in.batches << " n" << int(in.gst_nature);
    for (const auto& op : in.opening)
      o << " {" << name_in(godowns, std::optional(op.godown)) << " " << op.batch.value_or("-") << " " << N(op.qty) << "@"
        << N(op.rate) << "}";
    o << "\n";
  }
  for (const auto& c : ccats) o << "cost category " << c.name << "\n";
  for (const auto& c : centres)
    o << "centre " << c.name << " in " << name_in(ccats, std::optional(c.category)) << " < "
      << name_in(centres, c.parent) << "\n";
  auto vouchers = *b.vouchers_between(day(2000, 1, 1), day(9999, 12, 31));
  for (const auto& v : vouchers) {
    const auto& d = v.draft;
    if (d.status != core::voucher::Status::Posted) continue;
    core::voucher::BaseKind base{};
    for (const auto& t : types)
      if (t.id == d.voucher_type) base = t.base;
    bool party_kept = base == core::voucher::BaseKind::SalesOrder || base == core::voucher::BaseKind::PurchaseOrder ||
                      base == core::voucher::BaseKind::DeliveryNote || base == core::voucher::BaseKind::ReceiptNote;
    o << "voucher " << name_in(types, std::optional(d.voucher_type)) << " " << v.number << " " << d.date.iso() << " ["
      << d.reference << "] [" << d.narration << "] party "
      << (party_kept && d.party ? ledger_name(*d.party) : "-");
    if (d.gst) o << " pos" << int(d.gst->place_of_supply.code()) << " rc" << d.gst->reverse_charge;
    o << "\n";
    for (const auto& e : d.entries) {
      o << "  entry " << ledger_name(e.ledger) << " " << N(e.amount);
      for (const auto& bill : e.bills)
        o << " bill(" << int(bill.kind) << " " << bill.name << " " << N(bill.amount) << " "
          << (bill.due_days ? std::to_string(*bill.due_days) : "-") << ")";
      for (const auto& c : e.centres) o << " centre(" << name_in(centres, std::optional(c.centre)) << " " << N(c.amount) << ")";
      o << "\n";
    }
    for (const auto& l : d.inventory)
      o << "  line " << item_name(l.item) << " " << name_in(godowns, std::optional(l.godown)) << " "
        << l.batch.value_or("-") << " " << N(l.qty) << "@" << N(l.rate) << " -" << N(l.discount_pct) << "% = " << N(l.amount)
        << " dir" << (l.direction ? int(*l.direction) : -1) << "\n";
  }
  return o.str();
}

std::string reports(engine::Books& b) {
  engine::reports::Period p{day(2026, 4, 1), day(2027, 3, 31)};
  auto tb = b.report(engine::reports::ReportRequest::TrialBalance{p, true});
  auto ss = b.report(engine::reports::ReportRequest::StockSummary{p});
  EXPECT_TRUE(tb && ss);
  return (tb ? tb->to_csv() : "") + "\n" + (ss ? ss->to_csv() : "");
}

class RoundTrip : public testing::InteropFixture {};

TEST_F(RoundTrip, ExportImportGivesTheSameBooks) {
  auto from = company("from.ledger");
  populate(*from);
  ASSERT_FALSE(HasFailure());
  auto xml = export_::export_(*from, std::nullopt);
  ASSERT_TRUE(xml) << xml.error().text();
  EXPECT_EQ(xml->find("cancelled"), std::string::npos);

  auto to = company("to.ledger");
  auto r = import::import(*to, *xml, "ravi");
  ASSERT_TRUE(r) << r.error().text();
  // The seeded masters exist; the rest is created; the Optional and the
  // Cancelled journal were never written.
  EXPECT_EQ(r->vouchers, 7u);
  EXPECT_EQ(r->summary(),
            "Imported 7 voucher(s); created 1 cost categories, 3 cost centres, 1 godowns, 2 groups, 10 ledgers, "
            "2 stock categories, 2 stock groups, 2 stock items, 4 units, 1 voucher types; "
            "31 master(s) already existed");
  EXPECT_EQ(dump(*to), dump(*from));
  EXPECT_EQ(reports(*to), reports(*from));

  // A second run finds everything and posts nothing new.
  auto again = import::import(*to, *xml, "ravi");
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(again->vouchers, 0u);
  EXPECT_EQ(again->summary(),
            "Imported 0 voucher(s); created no masters; 59 master(s) already existed; 7 note(s)");
  EXPECT_EQ(again->notes.front(), "Sales 1 dated 20260405: already in the books, skipped");
  EXPECT_EQ(dump(*to), dump(*from));
}

TEST_F(RoundTrip, AnExistingLedgerTakesTheFilesOpeningOnlyWhenItHasNoneAndNoVouchers) {
  // The file's Cash holds 25,000.00 Dr against a capital of 25,000.00 Cr.
  auto from = company("from.ledger");
  auto set_opening = [](engine::Books& s, std::string_view name, const char* amount) {
    auto ledgers = *s.ledgers();
    for (auto& l : ledgers)
      if (l.input.name == name) {
        l.input.opening = testing::dec(amount);
        EXPECT_TRUE(s.alter_ledger(l.id, l.input, "asha"));
      }
  };
  set_opening(*from, "Cash", "25000");
  auto capital = core::ledger::LedgerInput::new_("Capital", id_of(*from->groups(), "Capital Account"));
  capital.opening = testing::dec("-25000");
  ASSERT_TRUE(from->create_ledger(capital, "asha"));
  auto xml = export_::export_(*from, std::nullopt);
  ASSERT_TRUE(xml) << xml.error().text();
  const std::string made = "Imported 0 voucher(s); created 1 ledgers; 31 master(s) already existed; ";

  // A new company: its seeded Cash takes the opening, and the trial balance
  // is the file's, with no difference in opening balances.
  auto fresh = company("fresh.ledger");
  auto r = import::import(*fresh, *xml, "ravi");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->summary(), made + "opening of ledger Cash taken from the file: 25,000.00 Dr");
  EXPECT_EQ(reports(*fresh), reports(*from));
  // Run again: the openings agree and nothing is said of them.
  auto again = import::import(*fresh, *xml, "ravi");
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_TRUE(again->openings.empty());

  // A Cash with an opening of its own, or with a voucher, keeps what it has.
  auto own = company("own.ledger");
  set_opening(*own, "Cash", "100");
  auto used = company("used.ledger");
  const auto used_cash = ledger(*used, "Cash");
  auto rent = QV_OK(used->create_ledger(core::ledger::LedgerInput::new_("Rent", id_of(*used->groups(), "Indirect Expenses")), "asha"));
  core::voucher::VoucherDraft pay;
  pay.voucher_type = id_of(*used->voucher_types(), "Payment");
  pay.date = day(2026, 4, 5);
  pay.entries = {{rent, testing::dec("10"), {}, {}}, {used_cash, testing::dec("-10"), {}, {}}};
  ASSERT_TRUE(used->post_voucher(pay, "asha"));
  for (auto [books, kept, said] :
       {std::tuple{own.get(), "100", "ledger Cash already existed with opening 100.00 Dr; the file has 25,000.00 Dr"},
        std::tuple{used.get(), "0", "ledger Cash already existed with opening 0.00; the file has 25,000.00 Dr"}}) {
    auto kept_run = import::import(*books, *xml, "ravi");
    ASSERT_TRUE(kept_run) << kept_run.error().text();
    EXPECT_EQ(kept_run->summary(), made + said);
    auto cash = *books->ledgers();
    EXPECT_EQ(std::ranges::find(cash, std::string("Cash"), [](const auto& l) { return l.input.name; })->input.opening,
              testing::dec(kept));
  }

  // Another user's edit lock on the Cash makes it a problem of the run.
  auto locked = company("locked.ledger");
  ASSERT_TRUE(locked->lock(engine::Lock{engine::Lock::Ledger{ledger(*locked, "Cash")}}, "mohan"));
  auto refused = import::import(*locked, *xml, "ravi");
  ASSERT_FALSE(refused);
  const auto* problems = refused.error().problems();
  ASSERT_NE(problems, nullptr) << refused.error().text();
  ASSERT_EQ(problems->size(), 1u);
  EXPECT_TRUE(problems->front().starts_with("ledger Cash: ")) << problems->front();
  const auto after = *locked->ledgers();
  EXPECT_EQ(std::ranges::find(after, std::string("Cash"), [](const auto& l) { return l.input.name; })->input.opening,
            testing::dec("0"));
}

}  // namespace
}  // namespace interop
