#pragma once
// What the item screen's texts make of a voucher, without widgets: the
// `VoucherDraft` that Ctrl+A sends, or the cell and message of the first
// problem (the date, each line in column order, at least one item, the
// party, the sales or purchase ledger, the tax ledgers an invoice charges).
// Before that, a bill-wise party whose bills do not add up to what it is
// posted asks for its allocation (`bills_to_allocate`).
//
//   auto draft = item_draft(setup, screen.snapshot(), altered);
//   if (!draft) { if (draft.error().at) go(*draft.error().at); fail(draft.error().message); }
//
// An alteration keeps what the screen does not edit: the posted typed number
// and status, the stored entries of other ledgers (a round-off or cess
// ledger, say) after the screen's own, the cost-centre allocations of the
// entries it rebuilds, the place of supply while the party stays, and a
// line's tracking reference while the line names the item it was loaded with.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/decimal.hpp"
#include "core/voucher.hpp"
#include "ui/items/draft.hpp"
#include "ui/items/lines.hpp"
#include "ui/items/setup.hpp"

namespace ui::items {

// The parts of the item screen a cursor can be in. `Tracking` is the
// Tracking No. cell of a Sales or Purchase invoice, shown after Party.
enum class Area : uint8_t { Date, Reference, Party, Ledger, Line, Narration, None, Tracking };

struct Cursor {
  Area area = Area::Date;
  std::size_t col = 0;
  std::size_t row = 0;
  friend bool operator==(const Cursor&, const Cursor&) = default;
};

// The cell the cursor goes to (none: it stays) and the message the screen shows.
struct Refusal {
  std::optional<Cursor> at;
  std::string message;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// The posted voucher an alteration holds, with the party and place of supply it was loaded with.
struct Altered {
  const core::voucher::Voucher* voucher = nullptr;
  std::optional<core::LedgerId> party;
  std::optional<core::tax_id::StateCode> place;
};

// The value of a line's texts, with its tracking reference while the line
// names the item the reference was loaded with.
LineValue tracked_line_value(const Setup& setup, BaseKind kind, const LineTexts& texts,
                             const std::optional<TrackingRef>& ref);

// The value of row `row` of the item lines: `tracked_line_value`, save that
// a row of an altered voucher that still shows what its stored line was
// shown as keeps that line's amount. The books give a godown transfer's lines
// out at the cost of the goods, which the quantity × the rate shown (to four
// places) may miss by a paisa; any other stored line amounts to its
// quantity × rate already.
LineValue row_value(const Setup& setup, BaseKind kind, const LineTexts& texts, const std::optional<TrackingRef>& ref,
                    std::size_t row, const Altered* altered);

// The stored place of supply while the party is the stored one; none (the
// party's own state) once another party is named, or for a new voucher.
std::optional<core::tax_id::StateCode> kept_place(const Setup& setup, const Snapshot& texts, const Altered* altered);

// The stored entries of an altered invoice that the screen does not build:
// all but those of the stored party, `party`, the kind's sales or purchase
// ledgers and the CGST, SGST and IGST ledgers. Empty for a new voucher.
std::vector<core::voucher::Entry> kept_entries(const Setup& setup, const Altered* altered,
                                               const core::ledger::Ledger& party);

// The amount the party's entry posts: the screen's party amount less the
// kept entries, so that every entry of the voucher balances.
core::Decimal posted_party_amount(const Setup& setup, const Snapshot& texts, const Altered* altered,
                                  const core::ledger::Ledger& party);

// A bill-wise party of an invoice (in a company that keeps bills) whose
// bills do not add up to the non-zero amount it posts: the party and that
// amount, for the allocation form. None when nothing needs allocating.
struct BillsDue {
  const core::ledger::Ledger* party = nullptr;
  core::Decimal amount;
};
std::optional<BillsDue> bills_to_allocate(const Setup& setup, const Snapshot& texts, const Altered* altered);

// The draft the texts make, of the setup's voucher type.
std::expected<core::voucher::VoucherDraft, Refusal> item_draft(const Setup& setup, const Snapshot& texts,
                                                               const Altered* altered);

}  // namespace ui::items
