#pragma once
// The return invoice: the flattened form of one sales or purchase document
// that the GST returns, the e-invoice and the e-way bill read, with the small
// operations they share, and the pure steps by which a stored voucher becomes
// one.
//
//   // the books store, inside its transaction:
//   auto inv = build_invoice(company, groups, units, voucher, kind,
//                            [&](core::LedgerId id) { return load_ledger(id); },      // expected<Ledger, E>
//                            [&](core::StockItemId id) { return load_item(id); });    // expected<StockItem, E>
//   // the readers:
//   for (const Line& l : inv->lines) total += l.tax;
//   core::json::Json itms = rate_items(inv->lines);   // the "itms" array of GSTR-1
//   std::vector<Cell> cells = tax_cells(true, n, total);
//
// Invoice, Party and Line are plain data in memory only (no JSON, no text form).

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/company.hpp"
#include "core/date.hpp"
#include "core/decimal.hpp"
#include "core/group.hpp"
#include "core/inventory.hpp"
#include "core/json.hpp"
#include "core/ledger.hpp"
#include "core/tax_id.hpp"
#include "core/taxes.hpp"
#include "core/voucher.hpp"
#include "core/voucher_kind.hpp"
#include "engine/report_model.hpp"
#include "engine/rules.hpp"
#include "gst/compute.hpp"

namespace gst::returns {

using compute::Tax;

// ---- the records ---------------------------------------------------------------

// The party ledger as the returns need it. A registered party, for the
// returns, is one whose `gstin` is present.
struct Party {
  std::string name;
  std::string address;                           // may be empty
  std::string pincode;                           // may be empty
  std::optional<std::string> gstin;              // the 15-character GSTIN text
  std::optional<core::tax_id::StateCode> state;  // own state, else the GSTIN's
  core::ledger::GstRegistration registration = core::ledger::GstRegistration::Unknown;
  friend bool operator==(const Party&, const Party&) = default;
};

// One line of the document.
struct Line {
  std::string description;  // stock item name; on an accounting-only line a ledger name (may be empty)
  std::string hsn;          // HSN/SAC; may be empty
  std::string uqc;          // three-letter unit quantity code
  core::Decimal qty;        // in the item's unit; 0 on an accounting-only line
  core::Decimal rate;       // rupees per unit as entered; 0 on an accounting-only line
  core::Decimal discount;   // rupees: round_paise(qty × rate) − amount; 0 on an accounting-only line
  core::Decimal gst_rate;   // percent
  core::taxes::GstNature nature = core::taxes::GstNature::Taxable;
  Tax tax;  // rupees
  friend bool operator==(const Line&, const Line&) = default;
};

// The invoice a note goes against, as the e-invoice names it.
struct Preceding {
  std::string number;
  core::Date date;
  friend bool operator==(const Preceding&, const Preceding&) = default;
};

// Another document of a financial year that carries a given number.
struct NumberUse {
  std::string type;  // its voucher type's name
  std::string number;
  core::Date fy_start;  // the first day of the financial year
  friend bool operator==(const NumberUse&, const NumberUse&) = default;
};

// One sales or purchase document.
struct Invoice {
  core::voucher::BaseKind kind = core::voucher::BaseKind::Sales;
  std::string number;  // the voucher's stored number
  core::Date date;
  std::optional<Party> party;     // none when the voucher names none and no entry qualifies
  core::taxes::VoucherGst terms;  // place of supply, reverse charge, inclusive
  std::vector<Line> lines;        // in voucher order; exactly one for an accounting-only voucher
  // What the party owes or is owed by the document, in rupees and never
  // negative (also for a note): the sum of the voucher's entries on the party
  // ledger, freight, other charges and round off included. None when the
  // document has no party or no entry on it.
  std::optional<core::Decimal> party_amount;
  // A credit note only: the names of its Agst Ref bill allocations, on the
  // ledgers that carry them.
  std::vector<std::pair<core::LedgerId, std::string>> against;
  // A credit note only: one of `against` names a Sales invoice that was a
  // B2C large one (`is_b2cl`), so that the note is reported beside it and
  // not netted into the small ones. Set by whoever can read that invoice.
  bool against_b2cl = false;
  // A Debit Note whose lines are on sales ledgers (`engine::rules::raises_sale`):
  // a sale revised upward, an outward note.
  bool raises_sale = false;
  // The entries on ledgers other than the party, the sales (or purchase)
  // accounts and the tax ledgers, in entry order, each signed so that a
  // positive one adds to the party's amount: freight, other charges,
  // discounts and round off as booked. None when not read (the returns do
  // not need them); the e-documents then split their sum by its whole
  // rupees.
  std::optional<std::vector<core::Decimal>> charges;
  // A note only: the Sales invoice that one of `against` names. Set by
  // whoever can read that invoice.
  std::optional<Preceding> preceding;
  // The other documents of the financial year of the same kind that carry
  // this document's number. Set by whoever reads the year.
  std::vector<NumberUse> same_number;
  friend bool operator==(const Invoice&, const Invoice&) = default;
};

// Whether an invoice is an outward document: a Sales invoice, a Credit Note
// or a Debit Note that raises a sale.
bool is_outward(const Invoice& invoice);

// The financial year that starts on `fy_start` as its two years: "2026-27".
std::string fy_text(core::Date fy_start);

// The documents as the problems of a number name them: "Sales 1, Counter
// Sales 1 and Cash Sales 1 in 2026-27" (the year of the first).
std::string uses_text(std::span<const NumberUse> uses);

// ---- shared operations ----------------------------------------------------------

// Zero rupees, with the two places an amount is written with.
core::Decimal zero();

// `n` as at least two decimal digits: 7 -> "07", 27 -> "27".
std::string two_digits(unsigned n);

// A state code as the portal writes it: "07", "27", "97".
std::string state_text(core::tax_id::StateCode s);

// The return period of a date, "%m%Y": 5-Apr-2026 -> "042026".
std::string return_period(core::Date d);

// The statutory JSON number of an amount: rounded to 2 places with a midpoint
// going to the even digit, held as a double (1180 is written 1180.0; a zero,
// also a negative one after rounding, is 0.0).
core::json::Json num(const core::Decimal& amount);

// The unit quantity code of a unit symbol (surrounding white space removed,
// ASCII letters lower-cased); "OTH" for an empty or unknown symbol. Always 3 letters.
std::string uqc(std::string_view symbol);

// The "itms" entries of an invoice: one per GST rate over its Taxable lines
// (18, 18.0 and 18.00 are one rate), ascending by rate, numbered from 1:
//   {"num": 1, "itm_det": {"rt": 18.0, "txval": ..., "iamt": ..., "camt": ..., "samt": ..., "csamt": 0.0}}
// An invoice without a Taxable line gives an empty list.
std::vector<core::json::Json> rate_items(std::span<const Line> lines);

// Six report cells: the count as text when `with_count` (else an Empty cell),
// then Amounts of taxable, IGST, CGST, SGST and the total tax, each with at
// least two decimal places.
std::vector<engine::reports::Cell> tax_cells(bool with_count, uint64_t count, const Tax& tax);

// ---- from a stored voucher -------------------------------------------------------

// Whether a voucher of this status and base kind belongs to a period's return
// invoices: Posted, and Sales, Purchase, Credit Note or Debit Note.
bool counts_in_returns(core::voucher::Status status, core::voucher::BaseKind kind);

// The standard GST rates, in table order (0 is not among them).
std::span<const core::Decimal> standard_rates();

// The rate of an accounting-only invoice from its summed tax: 0 when the
// taxable sum or the total tax is zero; otherwise the standard rate nearest to
// tax × 100 ÷ taxable, distances measured in ten-thousandths of a percent
// rounded to an integer (ties to even), the lower rate winning a tie.
core::Decimal infer_rate(const Tax& sums);

// The Party record of a party ledger.
Party party_of(const core::ledger::LedgerInput& ledger);

// Whether an entry's ledger may stand in as the party of a voucher that names
// none: it has no duty type and its posting class is Other.
bool may_be_party(const core::ledger::LedgerInput& ledger, std::span<const core::group::Group> groups);

// The head of an invoice: kind, number and date of the voucher, the party
// built from `party` (nullptr: none), and the voucher's own GST terms or else
// `default_terms` of the company and party. No lines.
Invoice invoice_head(const core::company::Company& company, const core::voucher::Voucher& voucher,
                     core::voucher::BaseKind kind, const core::ledger::LedgerInput* party);

// The line of one item line with its tax. The unit symbol is looked up by the
// item's unit in `units`; a unit that is not there gives the code "OTH".
// A line without GST terms gives rate 0 and nature Taxable.
Line item_line(const core::inventory::InventoryLine& line, const core::inventory::StockItemInput& item,
               std::span<const core::inventory::Unit> units, const Tax& tax);

// The lines of a voucher with item lines: `invoice_tax` of the company, party,
// kind, terms and item lines, each item line paired with its tax and its stock
// item (`items[i]` is the item of `lines[i]`); pairing stops at the shortest list.
std::vector<Line> item_lines(const core::company::Company& company, const core::ledger::LedgerInput* party,
                             core::voucher::BaseKind kind, const core::taxes::VoucherGst& terms,
                             std::span<const core::inventory::InventoryLine> lines,
                             std::span<const core::inventory::StockItemInput> items,
                             std::span<const core::inventory::Unit> units);
// The same with the items held elsewhere (`items[i]` points to the item of `lines[i]`).
std::vector<Line> item_lines(const core::company::Company& company, const core::ledger::LedgerInput* party,
                             core::voucher::BaseKind kind, const core::taxes::VoucherGst& terms,
                             std::span<const core::inventory::InventoryLine> lines,
                             std::span<const core::inventory::StockItemInput* const> items,
                             std::span<const core::inventory::Unit> units);

// One ledger entry of an accounting-only voucher, as the line fold reads it.
struct Posting {
  core::Decimal amount;  // the entry's amount (its sign is ignored)
  std::string ledger_name;
  std::optional<core::taxes::Duty> duty;  // the ledger's duty type
  engine::rules::LedgerClass class_ = engine::rules::LedgerClass::Other;
  friend bool operator==(const Posting&, const Posting&) = default;
};

// The Posting of an entry whose ledger is `ledger`, classed over `groups`.
Posting posting_of(const core::voucher::Entry& entry, const core::ledger::LedgerInput& ledger,
                   std::span<const core::group::Group> groups);

// The one line of an accounting-only voucher: absolute amounts of CGST, SGST
// and IGST ledgers to those taxes (Cess and TDS ignored); of ledgers without
// duty of class Sales (kind Sales or Credit Note) or Purchase (any other kind)
// to the taxable value, the last such ledger naming the line; the rate from
// `infer_rate`, nature Exempt at rate 0, else Taxable; uqc "OTH", no HSN,
// quantity, rate and discount 0.
Line accounting_line(core::voucher::BaseKind kind, std::span<const Posting> postings);

namespace detail {
inline const core::ledger::LedgerInput& input_of(const core::ledger::LedgerInput& l) { return l; }
inline const core::ledger::LedgerInput& input_of(const core::ledger::Ledger& l) { return l.input; }
inline const core::inventory::StockItemInput& input_of(const core::inventory::StockItemInput& s) { return s; }
inline const core::inventory::StockItemInput& input_of(const core::inventory::StockItem& s) { return s.input; }
// A loader may also answer with a pointer to a record it keeps: nothing is copied.
inline const core::ledger::LedgerInput& input_of(const core::ledger::LedgerInput* l) { return *l; }
inline const core::inventory::StockItemInput& input_of(const core::inventory::StockItemInput* s) { return *s; }
}  // namespace detail

// The Agst Ref bill allocations of the entries, as (ledger, bill name), in
// entry order, each pair once.
std::vector<std::pair<core::LedgerId, std::string>> against_refs(std::span<const core::voucher::Entry> entries);

// The absolute sum of the entries on `party`, or none when no entry is on it.
std::optional<core::Decimal> party_amount(std::span<const core::voucher::Entry> entries, core::LedgerId party);

// The charges of an invoice (`Invoice::charges`) of kind `kind`, `postings[i]`
// being of `entries[i]`: the entries not on `party`, without a duty and not
// of the side's class (Sales for Sales, Credit Notes and a note that
// `raises_sale`; else Purchase), each negated when the party's entries are
// a debit (a debit to the party grows with credits beside it).
std::vector<core::Decimal> charges(std::span<const core::voucher::Entry> entries, std::span<const Posting> postings,
                                   core::LedgerId party, core::voucher::BaseKind kind, bool raises_sale);

// The return invoice of a stored voucher whose type has base kind `kind`.
// `load_ledger(LedgerId)` and `load_item(StockItemId)` read the store and
// return std::expected of a Ledger (or LedgerInput, or a pointer to one that
// outlives the call) and of a StockItem (or StockItemInput, or such a
// pointer) with one error type E; the first failure ends the build
// with that error, and no partial invoice is returned. `groups` are the
// company's groups, `units` its units.
//
// The party is the voucher's own party ledger, else the first entry's ledger
// that `may_be_party`, else none. A voucher with item lines gets `item_lines`;
// one without gets the single `accounting_line` of all its entries.
template <class LoadLedger, class LoadItem>
auto build_invoice(const core::company::Company& company, std::span<const core::group::Group> groups,
                   std::span<const core::inventory::Unit> units, const core::voucher::Voucher& voucher,
                   core::voucher::BaseKind kind, LoadLedger&& load_ledger, LoadItem&& load_item)
    -> std::expected<Invoice, typename std::invoke_result_t<LoadLedger&, core::LedgerId>::error_type> {
  using LedgerResult = std::invoke_result_t<LoadLedger&, core::LedgerId>;
  using ItemResult = std::invoke_result_t<LoadItem&, core::StockItemId>;
  using E = typename LedgerResult::error_type;
  static_assert(std::is_same_v<typename ItemResult::error_type, E>, "both loaders must fail with the same error type");

  const auto& d = voucher.draft;
  // The loaders' answers are held as given (a pointer stays a pointer).
  using HeldLedger = typename LedgerResult::value_type;
  // Entry ledgers already read, by entry index, so none is read twice.
  std::vector<std::optional<HeldLedger>> seen(d.entries.size());
  auto entry_ledger = [&](std::size_t i) -> std::expected<const core::ledger::LedgerInput*, E> {
    if (!seen[i]) {
      auto l = load_ledger(d.entries[i].ledger);
      if (!l) return std::unexpected(std::move(l.error()));
      seen[i].emplace(std::move(*l));
    }
    return &detail::input_of(*seen[i]);
  };

  std::optional<HeldLedger> own_party;
  const core::ledger::LedgerInput* party_ptr = nullptr;
  std::optional<core::LedgerId> party_id = d.party;
  if (d.party) {
    auto l = load_ledger(*d.party);
    if (!l) return std::unexpected(std::move(l.error()));
    own_party.emplace(std::move(*l));
    party_ptr = &detail::input_of(*own_party);
  } else {
    for (std::size_t i = 0; i < d.entries.size(); ++i) {
      auto l = entry_ledger(i);
      if (!l) return std::unexpected(std::move(l.error()));
      if (may_be_party(**l, groups)) {
        party_ptr = *l;  // held in `seen`, which is not resized
        party_id = d.entries[i].ledger;
        break;
      }
    }
  }

  Invoice inv = invoice_head(company, voucher, kind, party_ptr);
  if (party_ptr != nullptr) inv.party_amount = party_amount(d.entries, *party_id);
  if (kind == core::voucher::BaseKind::DebitNote) {
    // Which side the note is on rests on its ledgers' classes.
    std::vector<engine::rules::LedgerClass> classes;
    classes.reserve(d.entries.size());
    for (std::size_t i = 0; i < d.entries.size(); ++i) {
      auto l = entry_ledger(i);
      if (!l) return std::unexpected(std::move(l.error()));
      classes.push_back(engine::rules::classify((*l)->group, groups));
    }
    inv.raises_sale = engine::rules::raises_sale(kind, classes);
  }
  if (kind == core::voucher::BaseKind::CreditNote || inv.raises_sale) inv.against = against_refs(d.entries);
  // A note raising a sale is taxed and read as a sale is.
  const core::voucher::BaseKind as_kind = inv.raises_sale ? core::voucher::BaseKind::Sales : kind;
  if (!d.inventory.empty()) {
    using HeldItem = typename ItemResult::value_type;
    if constexpr (std::is_pointer_v<HeldItem>) {
      // Items the loader keeps: pointed to, not copied.
      std::vector<const core::inventory::StockItemInput*> items;
      items.reserve(d.inventory.size());
      for (const auto& line : d.inventory) {
        auto s = load_item(line.item);
        if (!s) return std::unexpected(std::move(s.error()));
        items.push_back(&detail::input_of(*s));
      }
      inv.lines = item_lines(company, party_ptr, as_kind, inv.terms, d.inventory, items, units);
    } else {
      std::vector<core::inventory::StockItemInput> items;
      items.reserve(d.inventory.size());
      for (const auto& line : d.inventory) {
        auto s = load_item(line.item);
        if (!s) return std::unexpected(std::move(s.error()));
        items.push_back(detail::input_of(*s));
      }
      inv.lines = item_lines(company, party_ptr, as_kind, inv.terms, d.inventory, items, units);
    }
  } else {
    std::vector<Posting> postings;
    postings.reserve(d.entries.size());
    for (std::size_t i = 0; i < d.entries.size(); ++i) {
      auto l = entry_ledger(i);
      if (!l) return std::unexpected(std::move(l.error()));
      postings.push_back(posting_of(d.entries[i], **l, groups));
    }
    inv.lines.push_back(accounting_line(as_kind, postings));
  }
  return inv;
}

}  // namespace gst::returns
