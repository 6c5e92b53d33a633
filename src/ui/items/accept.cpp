/*
 * Turns the texts on an item voucher screen into a voucher draft, or into a refusal that can name
 * the cell to return to. `item_draft` drives the work: it reads the rows through `row_value`, has
 * the tax worked out and lets `invoice_entries` build balanced entries. When a stored voucher is
 * altered, the same `Altered` passes through these steps, so that stored amounts, tracking
 * numbers, the place and entries the screen does not edit carry over. `bills_to_allocate` uses the
 * same kept entries, so the amount it asks to split is the one the draft posts to the party.
 */
#include "ui/items/accept.hpp"

#include <algorithm>
#include <array>
#include <tuple>

#include "core/allocations.hpp"
#include "core/text.hpp"
#include "ui/forms/entry.hpp"

namespace ui::items {

namespace {

using core::Decimal;

// Only a negative `sign` flips the amount; zero counts as positive.
Decimal with_sign(int sign, const Decimal& a) { return sign < 0 ? -a : a; }

// The header texts by area (a snapshot that lacks one reads as empty).
std::string header_text(const Snapshot& texts, Area area) {
  // Narration is the fifth text and is placed by hand; the other areas use their enum value as the
  // index.
  const std::size_t i = area == Area::Narration ? 4 : static_cast<std::size_t>(area);
  return i < texts.fields.size() ? texts.fields[i] : std::string();
}

const std::optional<TrackingRef>& tracking_of(const Snapshot& texts, std::size_t row) {
  // A shared empty value lets the function return a reference even for a row without an entry.
  // Otherwise the reference points into `texts` and lives no longer than it does.
  static const std::optional<TrackingRef> kNone;
  return row < texts.tracking.size() ? texts.tracking[row] : kNone;
}

// The entries an invoice posts: the party's first (balancing the others,
// with the screen's bills), then the sales or purchase ledger, the taxes
// charged and, when altering, the stored entries the screen keeps.
std::expected<std::vector<core::voucher::Entry>, Refusal> invoice_entries(
    const Setup& setup, BaseKind kind, const InvoiceGst& g, const core::ledger::Ledger& party,
    const core::ledger::Ledger& ledger, const std::vector<core::voucher::BillAlloc>& bills, const Altered* altered) {
  using core::taxes::Duty;
  // The sign of the ledger and tax entries; the party gets the opposite. A sale of 1000 with 90
  // CGST and 90 SGST posts -1000, -90 and -90, and the party +1180.
  const int s = kind == BaseKind::Sales || kind == BaseKind::DebitNote ? -1 : 1;
  std::vector<core::voucher::Entry> others;
  others.push_back(core::voucher::Entry{ledger.id, with_sign(s, g.tax.total.taxable), {}, {}});
  if (g.tax.charged) {
    const std::array<std::tuple<Duty, std::string_view, Decimal>, 3> taxes = {{
        {Duty::Cgst, "CGST", g.tax.total.cgst},
        {Duty::Sgst, "SGST", g.tax.total.sgst},
        {Duty::Igst, "IGST", g.tax.total.igst},
    }};
    for (const auto& [duty, name, amount] : taxes) {
      // A zero tax posts nothing and needs no ledger, so an invoice with only IGST is not refused
      // for want of a CGST ledger.
      if (amount.is_zero()) continue;
      const auto found = std::ranges::find_if(setup.ledgers, [duty](const auto& l) { return l.input.duty == duty; });
      if (found == setup.ledgers.end())
        return std::unexpected(Refusal{std::nullopt, "this invoice charges " + std::string(name) +
                                                         ": create a ledger under Duties & Taxes with Type of "
                                                         "duty/tax = " +
                                                         std::string(name)});
      others.push_back(core::voucher::Entry{found->id, with_sign(s, amount), {}, {}});
    }
  }
  // An alteration keeps what this screen does not edit: the stored entries of
  // other ledgers (after the screen's own) and the cost-centre allocations of
  // the entries it rebuilds.
  if (altered && altered->voucher) {
    // Each rebuilt entry takes its centres from the first stored entry of the same ledger that has
    // some. A single allocation follows the new amount: -500 on one centre becomes -600 when the
    // entry does.
    for (auto& e : others) {
      for (const auto& old : altered->voucher->draft.entries) {
        if (old.ledger != e.ledger || old.centres.empty()) continue;
        e.centres = old.centres;
        if (old.amount != e.amount && e.centres.size() == 1) e.centres.front().amount = e.amount;
        break;
      }
    }
    // Has to come before the total is taken, or the party's entry would not balance the kept ones.
    for (auto& old : kept_entries(setup, altered, party)) others.push_back(std::move(old));
  }
  Decimal total;
  for (const auto& e : others) total = core::exact_add(total, e.amount);
  std::vector<core::voucher::Entry> entries;
  // The party must stay first: `kept_entries` takes the front entry of a stored voucher to be its
  // party.
  entries.push_back(core::voucher::Entry{party.id, -total, bills, {}});
  for (auto& e : others) entries.push_back(std::move(e));
  return entries;
}

}  // namespace

// Reads the line and restores its stored tracking number. Empty lines and errors pass through
// unchanged.
LineValue tracked_line_value(const Setup& setup, BaseKind kind, const LineTexts& texts,
                             const std::optional<TrackingRef>& ref) {
  LineValue v = line_value(setup, kind, texts);
  // A loaded line's reference stays while the line names the item it was
  // stored with; its other cells (a godown, a quantity) do not move the stock
  // of a tracked line, so they keep it too.
  auto* line = std::get_if<core::inventory::InventoryLine>(&v);
  if (line && ref && line->item == ref->item) line->tracking = ref->number;
  return v;
}

LineValue row_value(const Setup& setup, BaseKind kind, const LineTexts& texts, const std::optional<TrackingRef>& ref,
                    std::size_t row, const Altered* altered) {
  LineValue v = tracked_line_value(setup, kind, texts, ref);
  auto* line = std::get_if<core::inventory::InventoryLine>(&v);
  if (!line || !altered || !altered->voucher) return v;
  const auto& stored = altered->voucher->draft.inventory;
  // While the texts still equal those of the stored line at the same position, the stored amount
  // wins over the recalculated one. Any edited cell, or a line that moved to another row, gets the
  // calculated amount.
  if (row < stored.size() && texts_of(setup, stored[row]) == texts) line->amount = stored[row].amount;
  return v;
}

// The stored place holds only while the party typed is still the stored one; naming another party,
// or none, gives it up.
std::optional<core::tax_id::StateCode> kept_place(const Setup& setup, const Snapshot& texts, const Altered* altered) {
  if (!altered || !altered->place || !altered->party) return std::nullopt;
  const auto* party = setup.ledger_named(header_text(texts, Area::Party));
  if (!party || party->id != *altered->party) return std::nullopt;
  return altered->place;
}

// Picks the stored entries that the screen does not rebuild. Dropped are those of the stored and
// the current party, of ledgers in the sales or purchase class for this kind, and of CGST, SGST
// and IGST ledgers. An entry whose ledger `setup` does not know is kept unless it is a party's.
std::vector<core::voucher::Entry> kept_entries(const Setup& setup, const Altered* altered,
                                               const core::ledger::Ledger& party) {
  using core::taxes::Duty;
  std::vector<core::voucher::Entry> kept;
  const BaseKind kind = setup.kind();
  if (!altered || !altered->voucher || !is_invoice(kind)) return kept;
  const auto& stored = altered->voucher->draft.entries;
  std::optional<core::LedgerId> stored_party;
  if (!stored.empty()) stored_party = stored.front().ledger;
  auto edited = [&](const core::voucher::Entry& e) {
    // Needed when the party is changed: the former party's entry would otherwise stay beside the
    // new one.
    if (stored_party && e.ledger == *stored_party) return true;
    if (e.ledger == party.id) return true;
    const auto* l = setup.ledger_by_id(e.ledger);
    if (l && setup.class_of(*l) == side_class(kind)) return true;
    return l && l->input.duty &&
           (*l->input.duty == Duty::Cgst || *l->input.duty == Duty::Sgst || *l->input.duty == Duty::Igst);
  };
  for (const auto& old : stored)
    if (!edited(old)) kept.push_back(old);
  return kept;
}

Decimal posted_party_amount(const Setup& setup, const Snapshot& texts, const Altered* altered,
                            const core::ledger::Ledger& party) {
  const auto [reverse_charge, inclusive] = texts.terms;
  Decimal amount = items::party_amount(setup, setup.kind(), header_text(texts, Area::Party), texts.lines,
                                       reverse_charge, inclusive, kept_place(setup, texts, altered));
  // The party balances the kept entries too. With 1180 from the lines and a kept entry of -0.50,
  // the party is posted 1180.50.
  for (const auto& e : kept_entries(setup, altered, party)) amount = core::exact_add(amount, -e.amount);
  return amount;
}

std::optional<BillsDue> bills_to_allocate(const Setup& setup, const Snapshot& texts, const Altered* altered) {
  const auto* party = setup.ledger_named(header_text(texts, Area::Party));
  if (!party || !is_invoice(setup.kind()) || !core::takes_bills(setup.company.features, party->input))
    return std::nullopt;
  const Decimal amount = posted_party_amount(setup, texts, altered, *party);
  Decimal allocated;
  for (const auto& b : texts.bills) allocated = core::exact_add(allocated, b.amount);
  // The bills must add up exactly: 1000 and 180 settle 1180. If they fall short or exceed it, the
  // answer carries the full party amount, not the difference.
  if (amount.is_zero() || allocated == amount) return std::nullopt;
  return BillsDue{party, amount};
}

// Checks run in a fixed order and the first failure is returned: date, lines from the top, at
// least one item, party, ledger, then the tax ledgers.
std::expected<core::voucher::VoucherDraft, Refusal> item_draft(const Setup& setup, const Snapshot& texts,
                                                               const Altered* altered) {
  const BaseKind k = setup.kind();
  const core::voucher::Voucher* posted = altered ? altered->voucher : nullptr;
  const auto* party = setup.ledger_named(header_text(texts, Area::Party));
  auto date = ui::parse_date(header_text(texts, Area::Date));
  if (!date) return std::unexpected(Refusal{Cursor{Area::Date}, date.error()});
  std::vector<core::inventory::InventoryLine> inventory;
  for (std::size_t r = 0; r < texts.lines.size(); ++r) {
    // `r` counts screen rows, empty ones included, so the line number in a message matches what
    // the user sees and the tracking and stored amount are looked up by the same row.
    auto v = row_value(setup, k, texts.lines[r], tracking_of(texts, r), r, altered);
    if (std::holds_alternative<EmptyLine>(v)) continue;
    if (auto* err = std::get_if<LineError>(&v)) {
      const std::string n = std::to_string(r + 1);
      return std::unexpected(Refusal{Cursor{Area::Line, err->column, r}, err->column == kDirection
                                                                             ? "line " + n + ": " + err->message
                                                                             : "item line " + n + ": " + err->message});
    }
    inventory.push_back(std::get<core::inventory::InventoryLine>(std::move(v)));
  }
  if (inventory.empty()) return std::unexpected(Refusal{std::nullopt, "enter at least one item"});
  // The invoice branch below dereferences `party`, so each invoice kind must also be one that
  // `has_party` accepts.
  if (has_party(k) && !party) return std::unexpected(Refusal{Cursor{Area::Party}, "pick the party"});
  core::voucher::VoucherDraft draft;
  if (is_invoice(k)) {
    const auto [reverse_charge, inclusive] = texts.terms;
    auto g = invoice_gst(setup, k, header_text(texts, Area::Party), texts.lines, reverse_charge, inclusive,
                         kept_place(setup, texts, altered));
    const auto* ledger = setup.ledger_named(header_text(texts, Area::Ledger));
    if (!ledger) return std::unexpected(Refusal{Cursor{Area::Ledger}, "pick the sales or purchase ledger"});
    auto entries = invoice_entries(setup, k, *g, *party, *ledger, texts.bills, altered);
    if (!entries) return std::unexpected(std::move(entries.error()));
    draft.entries = std::move(*entries);
    draft.gst = g->terms;
  } else if (has_party(k)) {
    // These kinds get no entries here, so the party is recorded on the draft itself; an invoice
    // carries it in its first entry.
    draft.party = party->id;
  }
  draft.voucher_type = setup.voucher_type.id;
  draft.date = *date;
  // A new voucher leaves number and status at the draft's defaults.
  if (posted) {
    // The stored typed number, unchanged (none on an auto-numbered voucher).
    draft.manual_number = posted->draft.manual_number;
    draft.status = posted->draft.status;
  }
  draft.reference = std::string(core::text::trim(header_text(texts, Area::Reference)));
  draft.narration = std::string(core::text::trim(header_text(texts, Area::Narration)));
  draft.inventory = std::move(inventory);
  return draft;
}

}  // namespace ui::items
