/*
 * Turns stored vouchers into the flat invoice lines and figures that the returns read, and formats
 * those figures as JSON numbers, report cells and short texts. A voucher with item lines goes
 * through item_lines, which pairs each line with its computed tax and its stock item. A voucher
 * without them has its entries turned into postings by posting_of, and accounting_line folds these
 * into a single line whose rate infer_rate works out from the sums. rate_items and tax_cells then
 * work on the finished lines and tax totals. Apart from constant tables nothing is kept between
 * calls, so each result depends on the arguments alone.
 */
#include "gst/returns.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "core/money.hpp"
#include "core/text.hpp"

namespace gst::returns {

using compute::detail::exact;
using core::Decimal;
using core::taxes::Duty;
using core::taxes::GstNature;
using core::voucher::BaseKind;
using engine::rules::LedgerClass;

namespace {

// Unit symbols (trimmed, ASCII lower-case) and their unit quantity codes.
constexpr std::array<std::pair<std::string_view, std::string_view>, 43> kUqc{{
    {"", "OTH"},       {"g", "GMS"},       {"l", "LTR"},        {"m", "MTR"},     {"no", "NOS"},    {"pc", "PCS"},
    {"kg", "KGS"},     {"gm", "GMS"},      {"ml", "MLT"},       {"dz", "DOZ"},    {"mt", "TON"},    {"nos", "NOS"},
    {"no.", "NOS"},    {"mtrs", "MTR"},    {"bags", "BAG"},     {"pcs", "PCS"},   {"kgs", "KGS"},   {"gms", "GMS"},
    {"ltr", "LTR"},    {"mtr", "MTR"},     {"box", "BOX"},      {"doz", "DOZ"},   {"set", "SET"},   {"pkt", "PAC"},
    {"pac", "PAC"},    {"bag", "BAG"},     {"ton", "TON"},      {"qtl", "QTL"},   {"sets", "SET"},  {"units", "NOS"},
    {"piece", "PCS"},  {"litre", "LTR"},   {"metre", "MTR"},    {"boxes", "BOX"}, {"dozen", "DOZ"}, {"tonne", "TON"},
    {"pieces", "PCS"}, {"quintal", "QTL"}, {"kilogram", "KGS"}, {"unit", "NOS"},  {"gram", "GMS"},  {"ltrs", "LTR"},
    {"pack", "PAC"},
}};

// Amount with two places at least, for cells (a quotient drops trailing zeros).
Decimal two_places(const Decimal& v) {
  if (v.scale() < 2)
    if (auto padded = v.with_scale(2)) return *padded;
  // More than two places are kept, not rounded: 1.234 stays 1.234, while 5 becomes 5.00. This is
  // also the way out when padding fails.
  return v;
}

}  // namespace

Decimal zero() { return core::money::from_paise(0); }

std::string two_digits(unsigned n) {
  // Sixteen bytes hold a 32-bit unsigned number (ten digits at most) with its terminator. The
  // width in the format is a minimum, so 123 is written in full.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u", n);
  return buf;
}

std::string state_text(core::tax_id::StateCode s) { return two_digits(s.code()); }

std::string return_period(core::Date d) { return two_digits(d.month()) + std::to_string(d.year()); }

core::json::Json num(const Decimal& amount) {
  // Rounding comes before the zero test, so that -0.004 is caught as a zero and written 0.0.
  // Midpoints go to the even digit: 2.345 gives 2.34 and 2.355 gives 2.36.
  const Decimal r = amount.round_dp(2, core::Rounding::HalfEven);
  if (r.is_zero()) return core::json::Json(0.0);
  return core::json::Json(r.to_double());
}

std::string uqc(std::string_view symbol) {
  const std::string key = core::text::ascii_lower(core::text::trim(symbol));
  // The key is already trimmed and lower-cased, so a table row with a capital or a space could not
  // match. The first matching row wins.
  for (const auto& [sym, code] : kUqc)
    if (sym == key) return std::string(code);
  return "OTH";
}

std::vector<core::json::Json> rate_items(std::span<const Line> lines) {
  std::map<Decimal, Tax> by_rate;  // keys compare by value: 18 and 18.00 are one rate
  for (const Line& l : lines) {
    // The test is on the nature and not on the rate: a Taxable line at rate 0 still gets an entry.
    if (l.nature != GstNature::Taxable) continue;
    // A new rate starts from this line's tax, and only a rate already present is added to; adding
    // in both cases would count the first line twice. Taxable values of 100 and 200 at 18 end as
    // one entry of 300.
    auto [it, fresh] = by_rate.try_emplace(l.gst_rate.normalize(), l.tax);
    if (!fresh) it->second += l.tax;
  }
  std::vector<core::json::Json> out;
  out.reserve(by_rate.size());
  int64_t n = 0;
  // The map iterates in ascending key order, which gives both the order of the entries and their
  // numbers.
  for (const auto& [rate, t] : by_rate) {
    core::json::Json det = core::json::Json::object();
    det["rt"] = num(rate);
    det["txval"] = num(t.taxable);
    det["iamt"] = num(t.igst);
    det["camt"] = num(t.cgst);
    det["samt"] = num(t.sgst);
    det["csamt"] = core::json::Json(0.0);
    core::json::Json item = core::json::Json::object();
    item["num"] = ++n;
    item["itm_det"] = std::move(det);
    out.push_back(std::move(item));
  }
  return out;
}

std::vector<engine::reports::Cell> tax_cells(bool with_count, uint64_t count, const Tax& tax) {
  using engine::reports::Cell;
  std::vector<Cell> cells;
  cells.reserve(6);
  // Without a count an empty cell takes its place, so the row still has six cells and the amounts
  // stay in their columns.
  cells.push_back(with_count ? Cell::qty(core::Decimal::from_i64(static_cast<int64_t>(count)), "") : Cell::empty());
  cells.push_back(Cell::amount(two_places(tax.taxable)));
  cells.push_back(Cell::amount(two_places(tax.igst)));
  cells.push_back(Cell::amount(two_places(tax.cgst)));
  cells.push_back(Cell::amount(two_places(tax.sgst)));
  cells.push_back(Cell::amount(two_places(tax.tax())));
  return cells;
}

bool counts_in_returns(core::voucher::Status status, BaseKind kind) {
  return status == core::voucher::Status::Posted && (kind == BaseKind::Sales || kind == BaseKind::Purchase ||
                                                     kind == BaseKind::CreditNote || kind == BaseKind::DebitNote);
}

std::span<const Decimal> standard_rates() {
  // The arguments are digits and scale: (25, 2) is 0.25 and (75, 1) is 7.5. infer_rate relies on
  // the ascending order for its ties and sizes its distance array to these 12 entries, so a change
  // here must be carried there. The array is static because the returned span only points to it.
  static const std::array<Decimal, 12> rates{
      Decimal(1, 1), Decimal(25, 2), Decimal(1, 0),  Decimal(15, 1), Decimal(3, 0),  Decimal(5, 0),
      Decimal(6, 0), Decimal(75, 1), Decimal(12, 0), Decimal(18, 0), Decimal(28, 0), Decimal(40, 0),
  };
  return rates;
}

Decimal infer_rate(const Tax& sums) {
  const Decimal tax = sums.tax();
  // This return also keeps the division below from meeting a zero taxable sum. accounting_line
  // reads the resulting rate 0 as Exempt.
  if (sums.taxable.is_zero() || tax.is_zero()) return Decimal();
  // Tax of 179.50 on 1000 gives 17.95 percent. Its distance to 18 is 0.05, or 500 once scaled, and
  // 18 is chosen.
  const Decimal computed = exact(exact(tax.checked_mul(Decimal::from_i64(100))).checked_div(sums.taxable));

  const auto rates = standard_rates();
  // Distances in ten-thousandths of a percent, rounded to an integer with ties
  // to even. Only for an absurd computed rate (beyond about 10^24 percent) can
  // the scaling overflow; the plain distances then decide, which for such a
  // rate always picks the highest standard rate, as the scaled ones would.
  std::array<Decimal, 12> dist;
  // All distances must be in the same unit to be compared. One overflow therefore ends the
  // scaling, and the second loop replaces every distance, including those already scaled.
  bool scaled = true;
  for (std::size_t i = 0; i < rates.size() && scaled; ++i) {
    auto diff = rates[i].checked_sub(computed);
    auto d = diff ? diff->abs().checked_mul(Decimal::from_i64(10000)) : std::nullopt;
    if (!d) scaled = false;
    else dist[i] = d->round_dp(0, core::Rounding::HalfEven);
  }
  if (!scaled)
    for (std::size_t i = 0; i < rates.size(); ++i) dist[i] = exact(rates[i].checked_sub(computed)).abs();

  std::size_t best = 0;
  // A computed rate of 15 lies 30000 from both 12 and 18; 12 comes first and is kept.
  for (std::size_t i = 1; i < rates.size(); ++i)
    if (dist[i] < dist[best]) best = i;  // strict: the earlier (lower) rate keeps a tie
  return rates[best];
}

Party party_of(const core::ledger::LedgerInput& ledger) {
  Party p;
  p.name = ledger.name;
  p.address = ledger.address;
  p.pincode = ledger.pincode;
  if (ledger.gstin) p.gstin = ledger.gstin->str();
  p.state = ledger.effective_state();
  p.registration = ledger.gst_registration;
  return p;
}

bool may_be_party(const core::ledger::LedgerInput& ledger, std::span<const core::group::Group> groups) {
  // build_invoice takes the first entry whose ledger passes this test, so entry order decides when
  // several would.
  return !ledger.duty && engine::rules::classify(ledger.group, groups) == LedgerClass::Other;
}

std::optional<core::Decimal> party_amount(std::span<const core::voucher::Entry> entries, core::LedgerId party) {
  // The optional tells a party without entries (none) from one whose entries cancel out (zero).
  std::optional<Decimal> sum;
  for (const core::voucher::Entry& e : entries)
    if (e.ledger == party) sum = core::exact_add(sum.value_or(Decimal()), e.amount);
  // The sign is dropped only after summing, so opposite entries offset each other: 1000 and -50
  // give 950.
  if (sum) sum = sum->abs();
  return sum;
}

std::vector<Decimal> charges(std::span<const core::voucher::Entry> entries, std::span<const Posting> postings,
                             core::LedgerId party, BaseKind kind, bool raises_sale) {
  const LedgerClass side = kind == BaseKind::Sales || kind == BaseKind::CreditNote || raises_sale
                               ? LedgerClass::Sales
                               : LedgerClass::Purchase;
  // Kept signed, unlike in party_amount, because the sign shows which side the party is on:
  // positive is a debit.
  Decimal on_party;
  for (const core::voucher::Entry& e : entries)
    if (e.ledger == party) on_party = core::exact_add(on_party, e.amount);
  // A party without a figure stands on the side its kind debits.
  const bool party_debit =
      on_party.is_zero() ? kind == BaseKind::Sales || kind == BaseKind::DebitNote : !on_party.is_negative();
  std::vector<Decimal> out;
  // Entries and postings are matched by index, so the loop stays within the shorter list.
  const std::size_t n = std::min(entries.size(), postings.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (entries[i].ledger == party || postings[i].duty || postings[i].class_ == side) continue;
    // For a sale with the party at 1050, sales at -1000 and freight at -50, the party is on the
    // debit side and freight comes out as +50. A discount booked at +20 would come out as -20.
    out.push_back(party_debit ? -entries[i].amount : entries[i].amount);
  }
  return out;
}

bool is_outward(const Invoice& invoice) {
  // The flag is needed beside the kind because build_invoice leaves the kind of such a note as
  // DebitNote, even though its lines are taxed as a sale's.
  return invoice.kind == BaseKind::Sales || invoice.kind == BaseKind::CreditNote || invoice.raises_sale;
}

std::string fy_text(core::Date fy_start) {
  // The remainder keeps the second year to two digits over a century: 2099 gives "2099-00".
  return std::to_string(fy_start.year()) + "-" + two_digits(static_cast<unsigned>((fy_start.year() + 1) % 100));
}

std::string uses_text(std::span<const NumberUse> uses) {
  std::string out;
  for (std::size_t i = 0; i < uses.size(); ++i) {
    // The last document is joined with "and", earlier ones with a comma. A single document gets no
    // separator.
    if (i > 0) out += i + 1 == uses.size() ? " and " : ", ";
    out += uses[i].type + " " + uses[i].number;
  }
  if (!uses.empty()) out += " in " + fy_text(uses.front().fy_start);
  return out;
}

std::vector<std::pair<core::LedgerId, std::string>> against_refs(std::span<const core::voucher::Entry> entries) {
  std::vector<std::pair<core::LedgerId, std::string>> out;
  for (const core::voucher::Entry& e : entries)
    for (const core::voucher::BillAlloc& b : e.bills) {
      if (b.kind != core::voucher::BillKind::AgstRef) continue;
      std::pair<core::LedgerId, std::string> ref{e.ledger, b.name};
      // The whole pair is compared, so the same bill name on two ledgers stays as two references.
      // The search keeps first-seen order, which sorting would lose.
      if (std::find(out.begin(), out.end(), ref) == out.end()) out.push_back(std::move(ref));
    }
  return out;
}

Invoice invoice_head(const core::company::Company& company, const core::voucher::Voucher& voucher, BaseKind kind,
                     const core::ledger::LedgerInput* party) {
  // Fields not named here keep their defaults, and build_invoice fills them afterwards. The terms
  // must be settled at this point because item_lines is given them to compute the tax.
  return Invoice{
      .kind = kind,
      .number = voucher.number,
      .date = voucher.draft.date,
      .party = party ? std::optional<Party>(party_of(*party)) : std::nullopt,
      .terms = voucher.draft.gst ? *voucher.draft.gst : compute::default_terms(company, party),
      .lines = {},
  };
}

Line item_line(const core::inventory::InventoryLine& line, const core::inventory::StockItemInput& item,
               std::span<const core::inventory::Unit> units, const Tax& tax) {
  std::string_view symbol;
  // The unit is taken by reference so that the symbol views text held in the list and not in a
  // loop copy.
  for (const auto& u : units)
    if (u.id == item.unit) {
      symbol = u.input.symbol;
      break;
    }
  // The discount is what separates this gross value from the line's amount: 2.5 × 40 is 100, and
  // an amount of 90 leaves 10. It is not clamped, so an amount of 105 gives -5.
  const Decimal gross = core::money::round_paise(exact(line.qty.checked_mul(line.rate)));
  const core::taxes::LineGst g = line.gst.value_or(core::taxes::LineGst{Decimal(), GstNature::Taxable});
  return Line{
      .description = item.name,
      .hsn = item.hsn,
      .uqc = uqc(symbol),
      .qty = line.qty,
      .rate = line.rate,
      .discount = exact(gross.checked_sub(line.amount)),
      .gst_rate = g.rate,
      .nature = g.nature,
      .tax = tax,
  };
}

std::vector<Line> item_lines(const core::company::Company& company, const core::ledger::LedgerInput* party,
                             BaseKind kind, const core::taxes::VoucherGst& terms,
                             std::span<const core::inventory::InventoryLine> lines,
                             std::span<const core::inventory::StockItemInput> items,
                             std::span<const core::inventory::Unit> units) {
  // The tax of all lines comes from one call, and its results are matched to the lines by index.
  const std::vector<Tax> taxes = compute::line_taxes(company, party, kind, terms, lines);
  const std::size_t n = std::min({lines.size(), taxes.size(), items.size()});
  std::vector<Line> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(item_line(lines[i], items[i], units, taxes[i]));
  return out;
}

std::vector<Line> item_lines(const core::company::Company& company, const core::ledger::LedgerInput* party,
                             BaseKind kind, const core::taxes::VoucherGst& terms,
                             std::span<const core::inventory::InventoryLine> lines,
                             std::span<const core::inventory::StockItemInput* const> items,
                             std::span<const core::inventory::Unit> units) {
  const std::vector<Tax> taxes = compute::line_taxes(company, party, kind, terms, lines);
  const std::size_t n = std::min({lines.size(), taxes.size(), items.size()});
  std::vector<Line> out;
  out.reserve(n);
  // Each pointer must be non-null. It need only live through this call, as the line holds its own
  // strings.
  for (std::size_t i = 0; i < n; ++i) out.push_back(item_line(lines[i], *items[i], units, taxes[i]));
  return out;
}

Posting posting_of(const core::voucher::Entry& entry, const core::ledger::LedgerInput& ledger,
                   std::span<const core::group::Group> groups) {
  // The amount keeps its sign here; accounting_line drops it.
  return Posting{entry.amount, ledger.name, ledger.duty, engine::rules::classify(ledger.group, groups)};
}

Line accounting_line(BaseKind kind, std::span<const Posting> postings) {
  // For a debit note that raises a sale, build_invoice passes Sales as the kind, so its sales
  // ledgers count as the goods side here.
  const LedgerClass goods =
      kind == BaseKind::Sales || kind == BaseKind::CreditNote ? LedgerClass::Sales : LedgerClass::Purchase;
  Tax sums = compute::zero_tax();
  std::string description;
  for (const Posting& p : postings) {
    // Sales and purchases are booked on opposite sides, so the absolute amount lets one fold serve
    // both.
    const Decimal a = p.amount.abs();
    if (p.duty) {
      switch (*p.duty) {
        case Duty::Cgst:
          sums.cgst = core::exact_add(sums.cgst, a);
          break;
        case Duty::Sgst:
          sums.sgst = core::exact_add(sums.sgst, a);
          break;
        case Duty::Igst:
          sums.igst = core::exact_add(sums.igst, a);
          break;
        // These postings end here because the duty is tested before the class, so they reach
        // neither the taxes nor the taxable value.
        case Duty::Cess:
        case Duty::Tds:
          break;
      }
    } else if (p.class_ == goods) {
      sums.taxable = core::exact_add(sums.taxable, a);
      description = p.ledger_name;  // the last one names the line
    }
  }
  // Must follow the loop, as it needs the complete sums: 1000 taxable with 90 CGST and 90 SGST
  // gives 18 and a Taxable line.
  const Decimal rate = infer_rate(sums);
  return Line{
      .description = std::move(description),
      .hsn = {},
      .uqc = "OTH",
      .qty = Decimal(),
      .rate = Decimal(),
      .discount = Decimal(),
      .gst_rate = rate,
      .nature = rate.is_zero() ? GstNature::Exempt : GstNature::Taxable,
      .tax = sums,
  };
}

}  // namespace gst::returns
