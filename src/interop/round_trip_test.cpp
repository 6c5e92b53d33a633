// A populated company exported and imported into a new company: the masters
// and posted vouchers compare equal in every field the file carries, and so do
// the trial balance and the stock summary.

#include <gtest/gtest.h>

#include <sstream>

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

}  // namespace
}  // namespace interop
