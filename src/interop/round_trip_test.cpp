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
using testing::dec;

// Looks a record's name up by its id in any list whose records have `id` and `name`. No id gives
// "-", and an id that the list lacks gives "?", so a broken reference shows in the dump. The id
// type is deduced from the optional, which is why callers with a plain id wrap it in
// std::optional.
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
// TDS details, numbering details of voucher types, manual numbers) and the
// party of vouchers that are not orders or notes.
std::string dump(engine::Books& b) {
  // Every list is read once, before anything is written, and names are then resolved from these
  // copies. Records are written in the order the books return them, without sorting, so two dumps
  // are equal only if the order agrees as well.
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
  // Units, ledgers and items keep their names inside `input`, out of reach of name_in, so each has
  // a lookup of its own with the same "?" for an unknown id.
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
  // Enumerations are written as their numbers throughout the dump; this is enough for comparing,
  // as both sides come from the same build.
  for (const auto& g : groups)
    o << "group " << g.name << " < " << name_in(groups, g.parent) << " " << static_cast<int>(g.nature) << " "
      << g.affects_gross_profit << g.subledger << "\n";
  // A compound unit adds its two units by symbol and the factor between them, so a swapped pair or
  // a changed factor makes the line differ.
  for (const auto& u : units) {
    o << "unit " << u.input.symbol << " " << u.input.formal_name << " " << int(u.input.decimals);
    if (u.input.compound)
      o << " = " << unit_name(u.input.compound->first) << " x" << N(u.input.compound->factor) << " "
        << unit_name(u.input.compound->second);
    o << "\n";
  }
  // Absent values get a mark of their own: "-" for texts and credit days, 0 for the state and -1
  // for the duty. Credit days of zero therefore stay distinct from no credit days at all.
  for (const auto& l : ledgers) {
    const auto& in = l.input;
    o << "ledger " << in.name << " / " << in.alias << " < " << name_in(groups, std::optional(in.group)) << " "
      << N(in.opening) << " bw" << in.bill_wise << " cd" << (in.credit_days ? std::to_string(*in.credit_days) : "-")
      << " reg" << static_cast<int>(in.gst_registration) << " " << (in.gstin ? in.gstin->str() : "-") << " st"
      << (in.state ? int(in.state->code()) : 0) << " " << (in.pan ? in.pan->str() : "-") << " cc" << in.cost_centres
      << " [" << in.address << "] " << in.pincode << " duty" << (in.duty ? int(*in.duty) : -1) << "\n";
  }
  // Seeded voucher types are passed over, so a difference in one of them would not show here.
  for (const auto& t : types)
    if (!t.seeded) o << "type " << t.name << " " << int(t.base) << " " << int(t.numbering.method) << "\n";
  for (const auto& n : sgroups) o << "stock group " << n.name << " < " << name_in(sgroups, n.parent) << "\n";
  for (const auto& n : cats) o << "category " << n.name << " < " << name_in(cats, n.parent) << "\n";
  for (const auto& n : godowns) o << "godown " << n.name << " < " << name_in(godowns, n.parent) << "\n";
  for (const auto& i : items) {
    const auto& in = i.input;
    o << "item " << in.name << " / " << in.alias << " < " << name_in(sgroups, in.group) << " "
      << name_in(cats, in.category) << " " << unit_name(in.unit) << " hsn" << in.hsn << " " << N(in.gst_rate) << "% c"
      << int(in.costing) << " b" << in.batches << " n" << int(in.gst_nature);
    // An item may open in several godowns and batches; each opening is written in braces on the
    // item's own line, in stored order.
    for (const auto& op : in.opening)
      o << " {" << name_in(godowns, std::optional(op.godown)) << " " << op.batch.value_or("-") << " " << N(op.qty)
        << "@" << N(op.rate) << "}";
    o << "\n";
  }
  for (const auto& c : ccats) o << "cost category " << c.name << "\n";
  for (const auto& c : centres)
    o << "centre " << c.name << " in " << name_in(ccats, std::optional(c.category)) << " < "
      << name_in(centres, c.parent) << "\n";
  // The range is wide enough to take in vouchers outside the financial year that the reports
  // cover.
  auto vouchers = *b.vouchers_between(day(2000, 1, 1), day(9999, 12, 31));
  for (const auto& v : vouchers) {
    const auto& d = v.draft;
    // A voucher holds only the id of its type, so the base kind must be found first; it decides
    // below whether the party is written.
    core::voucher::BaseKind base{};
    for (const auto& t : types)
      if (t.id == d.voucher_type) base = t.base;
    bool party_kept = base == core::voucher::BaseKind::SalesOrder || base == core::voucher::BaseKind::PurchaseOrder ||
                      base == core::voucher::BaseKind::DeliveryNote || base == core::voucher::BaseKind::ReceiptNote;
    // The voucher's number and status are part of the record, so an import that renumbered a
    // voucher or posted a cancelled one would fail the comparison.
    o << "voucher " << name_in(types, std::optional(d.voucher_type)) << " " << v.number << " " << d.date.iso() << " ["
      << d.reference << "] [" << d.narration << "] party " << (party_kept && d.party ? ledger_name(*d.party) : "-")
      << " status" << int(d.status);
    if (d.gst)
      o << " pos" << int(d.gst->place_of_supply.code()) << " rc" << d.gst->reverse_charge << " incl"
        << d.gst->inclusive;
    o << "\n";
    // Bills and cost centres stay on the line of their entry, so an allocation that moved to
    // another entry is seen even when the totals agree.
    for (const auto& e : d.entries) {
      o << "  entry " << ledger_name(e.ledger) << " " << N(e.amount);
      for (const auto& bill : e.bills)
        o << " bill(" << int(bill.kind) << " " << bill.name << " " << N(bill.amount) << " "
          << (bill.due_days ? std::to_string(*bill.due_days) : "-") << ")";
      for (const auto& c : e.centres)
        o << " centre(" << name_in(centres, std::optional(c.centre)) << " " << N(c.amount) << ")";
      o << "\n";
    }
    // The amount is written beside quantity, rate and discount because it need not be their plain
    // product: a transfer can carry its cost. A line without a direction shows -1, and one without
    // GST terms shows "-".
    for (const auto& l : d.inventory)
      o << "  line " << item_name(l.item) << " " << name_in(godowns, std::optional(l.godown)) << " "
        << l.batch.value_or("-") << " " << N(l.qty) << "@" << N(l.rate) << " -" << N(l.discount_pct)
        << "% = " << N(l.amount) << " dir" << (l.direction ? int(*l.direction) : -1) << " gst"
        << (l.gst ? N(l.gst->rate) + "/" + std::to_string(int(l.gst->nature)) : std::string("-")) << "\n";
  }
  return o.str();
}

// Both reports are joined into one text for comparing. A failed report is recorded as a failure
// and leaves its part empty, so the caller still gets a string.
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
  // The second argument is left empty here and in the other tests; the text then holds the masters
  // and the vouchers together.
  auto xml = export_::export_(*from, std::nullopt);
  ASSERT_TRUE(xml) << xml.error().text();
  EXPECT_NE(xml->find("<VOUCHERSTATUS>Optional</VOUCHERSTATUS>"), std::string::npos);
  EXPECT_NE(xml->find("<VOUCHERSTATUS>Cancelled</VOUCHERSTATUS>"), std::string::npos);

  auto to = company("to.ledger");
  auto r = import::import(*to, *xml, "ravi");
  ASSERT_TRUE(r) << r.error().text();
  // The seeded masters exist; the rest is created; the Optional and the
  // Cancelled journal come in with their status.
  EXPECT_EQ(r->vouchers, 9u);
  // The created counts add up to 28 masters: 1 + 3 + 1 + 2 + 10 + 2 + 2 + 2 + 4 + 1. With the 31
  // that existed they make the 59 that the second run below finds.
  EXPECT_EQ(r->summary(),
            "Imported 9 voucher(s); created 1 cost categories, 3 cost centres, 1 godowns, 2 groups, 10 ledgers, "
            "2 stock categories, 2 stock groups, 2 stock items, 4 units, 1 voucher types; "
            "31 master(s) already existed");
  EXPECT_EQ(dump(*to), dump(*from));
  EXPECT_EQ(reports(*to), reports(*from));

  // A second run finds everything and posts nothing new.
  auto again = import::import(*to, *xml, "ravi");
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(again->vouchers, 0u);
  // Each of the 9 vouchers found again leaves one note, which is where the count of notes comes
  // from.
  EXPECT_EQ(again->summary(), "Imported 0 voucher(s); created no masters; 59 master(s) already existed; 9 note(s)");
  EXPECT_EQ(again->notes.front(), "Sales 1 dated 5-Apr-2026: already in the books, skipped");
  // The dump is taken again because the counts alone would not show a master changed by the second
  // run.
  EXPECT_EQ(dump(*to), dump(*from));
}

TEST_F(RoundTrip, AGodownTransferGoesOutAtItsCostAndComesBackTheSame) {
  // 100 at 60 and 200 at 62 bought into the main godown (FIFO), all 300 moved
  // to another godown with 62 typed on both lines: the goods cost 18,400.
  auto from = full_company("from.ledger");
  const std::string by = "asha";
  auto nos = QV_OK(from->create_unit(core::inventory::UnitInput::simple("Nos", 0), by));
  auto steel = QV_OK(from->create_stock_item(core::inventory::StockItemInput::new_("Steel", nos), by));
  const auto main = id_of(QV_OK(from->godowns()), "Main Location");
  auto peenya = QV_OK(from->create_godown({"Peenya Godown", std::nullopt}, by));
  auto bought = QV_OK(from->create_ledger(
      core::ledger::LedgerInput::new_("Purchase Account", id_of(QV_OK(from->groups()), "Purchase Accounts")), by));
  const auto types = QV_OK(from->voucher_types());
  auto item_line = [&](core::GodownId g, const char* qty, const char* rate) {
    return *core::inventory::InventoryLine::new_(steel, g, testing::dec(qty), testing::dec(rate));
  };
  // The purchases must be posted in this order on separate dates, since FIFO costs the goods by
  // when they came in. Each voucher takes its amount from its line, 6,000 and then 12,400, debits
  // the purchase ledger with it and credits Cash.
  for (auto [date, qty, rate] : {std::tuple{2u, "100", "60"}, std::tuple{3u, "200", "62"}}) {
    core::voucher::VoucherDraft p;
    p.voucher_type = id_of(types, "Purchase");
    p.date = day(2026, 4, date);
    p.inventory = {item_line(main, qty, rate)};
    const auto amount = p.inventory.front().amount;
    p.entries = {{bought, amount, {}, {}}, {ledger(*from, "Cash"), -amount, {}, {}}};
    QV_OK(from->post_voucher(p, by));
  }
  core::voucher::VoucherDraft move;
  move.voucher_type = id_of(types, "Stock Journal");
  move.date = day(2026, 4, 10);
  move.inventory = {item_line(main, "300", "62"), item_line(peenya, "300", "62")};
  // Both lines start out alike but for the godown; the direction tells which one gives up the
  // goods and which receives them. A Stock Journal of this kind has no ledger entries.
  move.inventory[0].direction = core::inventory::Direction::Out;
  move.inventory[1].direction = core::inventory::Direction::In;
  QV_OK(from->post_voucher(move, by));

  auto xml = export_::export_(*from, std::nullopt);
  ASSERT_TRUE(xml) << xml.error().text();
  for (const char* tag : {"INVENTORYENTRIESOUT.LIST", "INVENTORYENTRIESIN.LIST"}) {
    const auto at = xml->find(std::string("<") + tag + ">");
    ASSERT_NE(at, std::string::npos) << tag;
    // The element's text is cut out from its opening to its closing tag, so a rate or amount found
    // below belongs to this side of the transfer and not to a purchase.
    const std::string entry = xml->substr(at, xml->find(std::string("</") + tag + ">", at) - at);
    const bool in = std::string_view(tag) == "INVENTORYENTRIESIN.LIST";
    // 18,400 over 300 pieces is 61.3333 to four places. The typed 62 would have given 18,600, so
    // this shows that the cost and not the typed rate is written, on both sides alike.
    EXPECT_NE(entry.find("<RATE>61.3333/Nos</RATE>"), std::string::npos) << entry;
    // The outward side carries the cost as a negative amount and the inward side as a positive
    // one, so the transfer adds no value to the stock.
    EXPECT_NE(entry.find(in ? "<AMOUNT>18400.00</AMOUNT>" : "<AMOUNT>-18400.00</AMOUNT>"), std::string::npos) << entry;
  }

  auto to = full_company("to.ledger");
  auto r = import::import(*to, *xml, "ravi");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->vouchers, 3u);
  EXPECT_EQ(dump(*to), dump(*from));
  EXPECT_EQ(reports(*to), reports(*from));
  // Exporting the copy checks what the dump cannot: that the rounded rate of 61.3333 has not
  // shifted the cost, which would show as another amount in the second file.
  auto again = export_::export_(*to, std::nullopt);
  ASSERT_TRUE(again) << again.error().text();
  // The comparison starts at the first voucher and leaves out the header and masters ahead of it.
  // The text must hold a voucher, as substr throws when find gives npos.
  const auto vouchers = [](const std::string& x) { return x.substr(x.find("<VOUCHER ")); };
  EXPECT_EQ(vouchers(*again), vouchers(*xml));
}

TEST_F(RoundTrip, AnExistingLedgerTakesTheFilesOpeningOnlyWhenItHasNoneAndNoVouchers) {
  // The file's Cash holds 25,000.00 Dr against a capital of 25,000.00 Cr.
  auto from = company("from.ledger");
  // Alters the named ledger through a copy of its whole input, so its other fields go back
  // unchanged. A name that is not there changes nothing and raises no failure.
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
  // A credit opening is negative. It cancels Cash's 25,000 debit, so the file's openings balance.
  capital.opening = testing::dec("-25000");
  ASSERT_TRUE(from->create_ledger(capital, "asha"));
  auto xml = export_::export_(*from, std::nullopt);
  ASSERT_TRUE(xml) << xml.error().text();
  // Every run that succeeds on untouched files begins its summary this way: Capital is the one
  // ledger created, and what is said of Cash's opening follows.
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
  // Each of these companies meets one of the two conditions alone: `own` has an opening and no
  // voucher, `used` has a voucher and an opening of zero.
  set_opening(*own, "Cash", "100");
  auto used = company("used.ledger");
  const auto used_cash = ledger(*used, "Cash");
  auto rent = QV_OK(used->create_ledger(
      core::ledger::LedgerInput::new_("Rent", id_of(*used->groups(), "Indirect Expenses")), "asha"));
  core::voucher::VoucherDraft pay;
  pay.voucher_type = id_of(*used->voucher_types(), "Payment");
  pay.date = day(2026, 4, 5);
  pay.entries = {{rent, testing::dec("10"), {}, {}}, {used_cash, testing::dec("-10"), {}, {}}};
  ASSERT_TRUE(used->post_voucher(pay, "asha"));
  // The tuples hold plain pointers; `own` and `used` keep the companies alive through the loop.
  // The second case shows that a zero opening is not enough for taking the file's figure once the
  // ledger has been used.
  for (auto [books, kept, said] :
       {std::tuple{own.get(), "100", "ledger Cash already existed with opening 100.00 Dr; the file has 25,000.00 Dr"},
        std::tuple{used.get(), "0", "ledger Cash already existed with opening 0.00; the file has 25,000.00 Dr"}}) {
    auto kept_run = import::import(*books, *xml, "ravi");
    ASSERT_TRUE(kept_run) << kept_run.error().text();
    EXPECT_EQ(kept_run->summary(), made + said);
    auto cash = *books->ledgers();
    // The opening is read back from the books, as the summary could be right while the ledger had
    // changed. The found ledger is used without a check, so the books must have a Cash.
    EXPECT_EQ(std::ranges::find(cash, std::string("Cash"), [](const auto& l) { return l.input.name; })->input.opening,
              testing::dec(kept));
  }

  // Another user's edit lock on the Cash makes it a problem of the run.
  auto locked = company("locked.ledger");
  // The lock belongs to "mohan" and the import runs as "ravi"; a lock held by the importing user
  // would not set up this case.
  ASSERT_TRUE(locked->lock(engine::Lock{engine::Lock::Ledger{ledger(*locked, "Cash")}}, "mohan"));
  auto refused = import::import(*locked, *xml, "ravi");
  ASSERT_FALSE(refused);
  // The pointer is null when the error is of another kind, so it is checked before the list is
  // read.
  const auto* problems = refused.error().problems();
  ASSERT_NE(problems, nullptr) << refused.error().text();
  ASSERT_EQ(problems->size(), 1u);
  // Only the start of the message is compared, which names the ledger; the wording of the lock's
  // own text is left free.
  EXPECT_TRUE(problems->front().starts_with("ledger Cash: ")) << problems->front();
  const auto after = *locked->ledgers();
  EXPECT_EQ(std::ranges::find(after, std::string("Cash"), [](const auto& l) { return l.input.name; })->input.opening,
            testing::dec("0"));
}

// A GST company's month: an invoice at rates including the tax, a sale of an
// item whose rate was raised after it, an invoice without item lines to
// another state, a credit note and a cancelled sale.
class GstRoundTrip : public testing::InteropFixture {
 protected:
  // Runs before each test, so every test begins with a new company holding masters and no
  // vouchers. It must come before `invoice` and `line`, which look their names up in `from`.
  void SetUp() override {
    from = company("gst-from.ledger");
    auto& s = *from;
    const std::string by = "asha";
    auto groups = QV_OK(s.groups());
    auto nos = QV_OK(s.create_unit(core::inventory::UnitInput::simple("Nos", 0), by));
    auto main = id_of(*s.godowns(), "Main Location");
    auto towel_in = core::inventory::StockItemInput::new_("Towel", nos);
    towel_in.gst_rate = dec("5");
    towel_in.opening.push_back({main, std::nullopt, dec("100"), dec("60")});
    towel = QV_OK(s.create_stock_item(towel_in, by));
    // The sheet's input is kept in a member because altering an item takes the whole input:
    // post_the_month changes the rate in it and hands it back.
    sheet_in = core::inventory::StockItemInput::new_("Bed Sheet", nos);
    sheet_in.gst_rate = dec("12");
    sheet_in.opening.push_back({main, std::nullopt, dec("20"), dec("150")});
    sheet = QV_OK(s.create_stock_item(sheet_in, by));
    auto party = core::ledger::LedgerInput::new_("Deccan Distributors", id_of(groups, "Sundry Debtors"));
    party.gst_registration = core::ledger::GstRegistration::Regular;
    // The first two digits of a GSTIN are its state code, so the 27 here and the state set next
    // have to agree.
    party.gstin = *core::tax_id::Gstin::parse("27AAPFU0939F1ZV");
    party.state = core::tax_id::StateCode::new_(27);
    QV_OK(s.create_ledger(party, by));
    QV_OK(s.create_ledger(core::ledger::LedgerInput::new_("Sales Account", id_of(groups, "Sales Accounts")), by));
    for (auto [name, duty] : {std::pair{"Output CGST", core::taxes::Duty::Cgst},
                              {"Output SGST", core::taxes::Duty::Sgst},
                              {"Output IGST", core::taxes::Duty::Igst}}) {
      auto tax = core::ledger::LedgerInput::new_(name, id_of(groups, "Duties & Taxes"));
      tax.duty = duty;
      QV_OK(s.create_ledger(tax, by));
    }
  }

  // A Sales invoice or Credit Note of `lines` with the entries of its party,
  // sales ledger and taxes (debits positive) and its GST terms.
  core::voucher::VoucherDraft invoice(std::string_view type, core::Date date,
                                      std::vector<core::inventory::InventoryLine> lines,
                                      std::vector<std::pair<std::string_view, std::string_view>> entries,
                                      core::taxes::VoucherGst gst) {
    // Type and ledgers are found by name in `from`, and the entries are taken as given: nothing
    // here works out the tax or checks that they balance, so the caller must pass amounts that sum
    // to zero.
    core::voucher::VoucherDraft d;
    d.voucher_type = id_of(*from->voucher_types(), type);
    d.date = date;
    d.inventory = std::move(lines);
    for (auto [name, amount] : entries) d.entries.push_back({ledger(*from, name), dec(amount), {}, {}});
    d.gst = gst;
    return d;
  }
  core::inventory::InventoryLine line(core::StockItemId item, std::string_view qty, std::string_view rate) {
    return *core::inventory::InventoryLine::new_(item, id_of(*from->godowns(), "Main Location"), dec(qty), dec(rate));
  }

  void post_the_month() {
    // Where the supply goes decides the taxes below. For state 27 the tax is split into CGST and
    // SGST: 400 at 12 % gives 24 and 24, in all 448. For state 29 the whole 18 % on 1,000 is one
    // IGST of 180.
    const auto maharashtra = *core::tax_id::StateCode::new_(27);
    const auto karnataka = *core::tax_id::StateCode::new_(29);
    const std::string by = "asha";
    // Sales 1: two sheets at 12 %, before the sheet's rate goes up.
    QV_OK(from->post_voucher(
        invoice(
            "Sales", day(2026, 12, 5), {line(sheet, "2", "200")},
            {{"Deccan Distributors", "448"}, {"Sales Account", "-400"}, {"Output CGST", "-24"}, {"Output SGST", "-24"}},
            {maharashtra, false, false}),
        by));
    // Sales 2, cancelled.
    auto cancelled = QV_OK(from->post_voucher(invoice("Sales", day(2026, 12, 7), {line(towel, "1", "100")},
                                                      {{"Deccan Distributors", "105"},
                                                       {"Sales Account", "-100"},
                                                       {"Output CGST", "-2.5"},
                                                       {"Output SGST", "-2.5"}},
                                                      {maharashtra, false, false}),
                                              by));
    // The sale is posted first and cancelled after, so it holds number 2 and the next sale gets 3.
    // The tests rely on these numbers.
    QV_OK(from->cancel_voucher(cancelled.id, by));
    // Sales 3: ten towels at 105 including 5 %: taxable 1,000, tax 50.
    QV_OK(from->post_voucher(invoice("Sales", day(2026, 12, 9), {line(towel, "10", "105")},
                                     {{"Deccan Distributors", "1050"},
                                      {"Sales Account", "-1000"},
                                      {"Output CGST", "-25"},
                                      {"Output SGST", "-25"}},
                                     {maharashtra, false, true}),
                             by));
    // Sales 4: a service to Karnataka, without item lines.
    QV_OK(from->post_voucher(
        invoice("Sales", day(2026, 12, 10), {},
                {{"Deccan Distributors", "1180"}, {"Sales Account", "-1000"}, {"Output IGST", "-180"}},
                {karnataka, false, false}),
        by));
    // Credit Note 1: one sheet back.
    QV_OK(from->post_voucher(
        invoice(
            "Credit Note", day(2026, 12, 12), {line(sheet, "1", "200")},
            {{"Sales Account", "200"}, {"Output CGST", "12"}, {"Output SGST", "12"}, {"Deccan Distributors", "-224"}},
            {maharashtra, false, false}),
        by));
    // The sheet's rate goes up afterwards; the invoices keep 12 %.
    sheet_in.gst_rate = dec("18");
    // This must stay the last step. Made earlier, the rate of 18 % would apply when the sheet's
    // invoices are posted, and their tax of 24 and 24 on 400 would no longer fit.
    auto altered = from->alter_stock_item(sheet, sheet_in, by);
    EXPECT_TRUE(altered) << altered.error().text();
  }

  // Trial Balance, Stock Summary and GSTR-1 of the year, and each posted
  // voucher's number with its GST terms and those of its item lines.
  static std::string books_seen(engine::Books& b) {
    engine::reports::Period p{day(2026, 4, 1), day(2027, 3, 31)};
    std::string out;
    // Each request is wrapped in ReportRequest so that three different kinds fit one list and
    // share the loop.
    for (const auto& request : {engine::reports::ReportRequest{engine::reports::ReportRequest::TrialBalance{p, true}},
                                engine::reports::ReportRequest{engine::reports::ReportRequest::StockSummary{p}},
                                engine::reports::ReportRequest{engine::reports::ReportRequest::Gstr1{p}}}) {
      auto model = b.report(request);
      EXPECT_TRUE(model) << model.error().text();
      if (model) out += model->to_csv() + "\n";
    }
    const auto vouchers = *b.vouchers_between(day(2026, 4, 1), day(2027, 3, 31));
    for (const auto& v : vouchers) {
      // Cancelled vouchers are left out of this list; they still show in the GSTR-1 part, which
      // counts them among the numbers used.
      if (v.draft.status != core::voucher::Status::Posted) continue;
      out += v.number + " " + v.draft.date.iso();
      if (const auto& g = v.draft.gst)
        out += " pos" + std::to_string(g->place_of_supply.code()) + " rc" + std::to_string(g->reverse_charge) +
               " incl" + std::to_string(g->inclusive);
      // The rate comes from the line and not from the item, so the sheet's invoices show 12 % here
      // although the item stands at 18 %.
      for (const auto& l : v.draft.inventory)
        out += " [" + (l.gst ? N(l.gst->rate) + "% n" + std::to_string(int(l.gst->nature)) : std::string("-")) + "]";
      out += "\n";
    }
    return out;
  }

  std::shared_ptr<storage::Store> from;
  core::StockItemId towel, sheet;
  // The empty input is replaced in SetUp before a test can read it.
  core::inventory::StockItemInput sheet_in = core::inventory::StockItemInput::new_("", {});
};

TEST_F(GstRoundTrip, TheExportImportedIntoAFreshCompanyGivesTheSameReportsAndReturn) {
  post_the_month();
  ASSERT_FALSE(HasFailure());
  auto xml = export_::export_(*from, std::nullopt);
  ASSERT_TRUE(xml) << xml.error().text();
  EXPECT_NE(xml->find("<ISTAXINCLUSIVE>Yes</ISTAXINCLUSIVE>"), std::string::npos);
  // At the time of export the sheet's rate is already 18 %, so the 12 can come only from the terms
  // kept on the invoice's line.
  EXPECT_NE(xml->find("<LINEGSTRATE>12</LINEGSTRATE>"), std::string::npos);
  // The cancelled sale, whole, with its status.
  const auto cancelled_at = xml->find("<DATE>20261207</DATE>");
  ASSERT_NE(cancelled_at, std::string::npos);
  // The search starts at the cancelled sale's date. The text sought spans two lines with their
  // indent, so it also fixes that the status directly follows the ISCANCELLED element.
  EXPECT_NE(xml->find("<ISCANCELLED>Yes</ISCANCELLED>\n     <VOUCHERSTATUS>Cancelled</VOUCHERSTATUS>", cancelled_at),
            std::string::npos);

  auto to = company("gst-to.ledger");
  auto r = import::import(*to, *xml, "ravi");
  ASSERT_TRUE(r) << r.error().text();
  // Four sales, the cancelled one included, and the credit note.
  EXPECT_EQ(r->vouchers, 5u);
  // The source's own text is checked for known content first; otherwise two equally wrong texts
  // would pass the comparison at the end.
  const std::string seen = books_seen(*from);
  // The cancelled number 2 stays inside the range 1 to 4 and is counted apart, so the series has
  // no gap.
  EXPECT_NE(seen.find("Sales: 1 \u2013 4, 1 cancelled"), std::string::npos) << seen;
  EXPECT_NE(seen.find("3 2026-12-09 pos27 rc0 incl1 [5% n0]"), std::string::npos) << seen;
  // The line break straight after the terms shows that this invoice has no item lines, as each
  // would add a bracket.
  EXPECT_NE(seen.find("4 2026-12-10 pos29 rc0 incl0\n"), std::string::npos) << seen;
  EXPECT_EQ(books_seen(*to), seen);
}

// The same file without the system's own elements (as another program writes
// it) imports as it did before them. Without ISTAXINCLUSIVE the inclusive
// invoice's amount is read as its taxable value; without the line's GST terms
// a line takes its item's present rate. The books then refuse the vouchers,
// and the refusal names the first refused as the file does, with the masters
// that the run created and found.
TEST_F(GstRoundTrip, AFileWithoutTheOwnElementsImportsAsBefore) {
  post_the_month();
  ASSERT_FALSE(HasFailure());
  auto xml = export_::export_(*from, std::nullopt);
  ASSERT_TRUE(xml) << xml.error().text();
  // Removes every element of the given tag together with its whole line, from the line's start
  // through the break after the closing tag. It works because the export writes such an element on
  // a line of its own; anything else on that line would be lost too.
  auto without = [](std::string text, std::string_view tag) {
    const std::string open = "<" + std::string(tag) + ">", close = "</" + std::string(tag) + ">\n";
    for (auto at = text.find(open); at != std::string::npos; at = text.find(open)) {
      const auto line = text.rfind('\n', at) + 1;
      text.erase(line, text.find(close, at) + close.size() - line);
    }
    return text;
  };
  const std::string no_inclusive = without(*xml, "ISTAXINCLUSIVE");
  ASSERT_EQ(no_inclusive.find("ISTAXINCLUSIVE"), std::string::npos);
  // The second file builds on the first, so it lacks all four elements.
  const std::string no_own = without(without(without(no_inclusive, "LINEGSTRATE"), "LINETAXABILITY"), "VOUCHERSTATUS");
  ASSERT_EQ(no_own.find("LINE"), std::string::npos);
  ASSERT_EQ(no_own.find("VOUCHERSTATUS"), std::string::npos);
  // The five ledgers are the customer, the Sales Account and three tax ledgers. They are created
  // even though no voucher gets in.
  const std::string masters = "created 5 ledgers, 2 stock items, 1 units; 31 master(s) already existed";
  // In the first file Sales 1 still has its 12 % and is acceptable, so Sales 3 is named: ten
  // towels at 105 are read as 1,050 taxable against 1,000 posted. In the second the sheets take
  // the present 18 %: 400 gives 72, half of it 36, against the 24 posted, and Sales 1 is already
  // refused.
  struct Case {
    std::string file;
    std::string said;
  } cases[] = {
      {no_inclusive,
       "No voucher was imported: Sales 3 of 9-Dec-2026: the sales ledgers must carry the taxable value "
       "1050.00 (they carry 1000.00); " +
           masters},
      {no_own, "No voucher was imported: Sales 1 of 5-Dec-2026: CGST on this invoice must be 36.00; it posts 24.00; " +
                   masters},
  };
  // The counter gives each case a company file of its own, so the masters left by the first do not
  // count as existing in the second.
  int n = 0;
  for (const auto& c : cases) {
    auto to = company("old-" + std::to_string(++n) + ".ledger");
    auto r = import::import(*to, c.file, "ravi");
    ASSERT_FALSE(r);
    ASSERT_NE(r.error().refused(), nullptr) << r.error().text();
    EXPECT_EQ(r.error().text(), c.said);
    // One refused voucher keeps all of them out, even Sales 1 of the first file, which comes
    // before the refused one and has nothing wrong.
    EXPECT_TRUE(to->vouchers_between(day(2026, 4, 1), day(2027, 3, 31))->empty());
    EXPECT_EQ(to->stock_items()->size(), 2u);  // the masters stay
  }
}

}  // namespace
}  // namespace interop
