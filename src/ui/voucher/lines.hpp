#pragma once
// What the accounting voucher screen computes from its texts, without widgets:
// the cursor's field order, the side and signed amount of a line, the totals,
// the balancing amount and side of a next line, the ledgers a kind allows, the
// outcome of a kind key, and which screen line an error of the books names.
// The screen (voucher_entry.hpp) keeps its cells and calls these on the texts
// of its snapshot, so every rule here is tested on plain values.
//
// Sides are read without regard to case or surrounding blanks ("cr", " CR "
// are credits); any text but Dr or Cr is no side, and a line without a side
// has no signed amount (acceptance refuses it with "line {}: Dr or Cr").

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/decimal.hpp"
#include "core/group.hpp"
#include "core/ledger.hpp"
#include "core/voucher.hpp"
#include "core/voucher_kind.hpp"
#include "core/voucher_type.hpp"
#include "engine/books_error.hpp"
#include "ui/voucher/snapshot.hpp"

namespace ui::voucher {

using core::voucher::BaseKind;

// The field under the cursor; Side, Ledger and Amount carry their line's index.
struct Cursor {
  enum class Field { Date, Reference, Side, Ledger, Amount, Narration };
  Field field = Field::Date;
  std::size_t line = 0;

  static Cursor date() { return {Field::Date, 0}; }
  static Cursor reference() { return {Field::Reference, 0}; }
  static Cursor side(std::size_t i) { return {Field::Side, i}; }
  static Cursor ledger(std::size_t i) { return {Field::Ledger, i}; }
  static Cursor amount(std::size_t i) { return {Field::Amount, i}; }
  static Cursor narration() { return {Field::Narration, 0}; }
  bool on_line() const { return field == Field::Side || field == Field::Ledger || field == Field::Amount; }

  friend bool operator==(const Cursor&, const Cursor&) = default;
};

// The next (or previous) field in the order Date, Reference, each line's
// Side, Ledger, Amount, then Narration; none past either end.
std::optional<Cursor> step(Cursor from, std::size_t lines, bool forward);

enum class Side { Dr, Cr };
// "Dr" or "Cr" in any case, blanks around ignored; anything else is none.
std::optional<Side> read_side(std::string_view text);
std::string_view side_text(Side side);
// The side a first line starts with: Cr for Receipt, Purchase and Credit Note, else Dr.
Side default_side(BaseKind kind);

// The amount a line contributes, debit positive and credit negative: none when
// its ledger text is blank, its side is no side, or its amount does not read
// as a non-zero amount. A "Dr"/"Cr" typed after the number never decides the side.
std::optional<core::Decimal> signed_amount(const SnapshotLine& line);

struct Totals {
  core::Decimal debit = core::Decimal::from_i64(0);
  core::Decimal credit = core::Decimal::from_i64(0);  // a magnitude
  std::size_t with_amount = 0;                        // lines that have a signed amount
  bool balanced() const { return debit == credit; }
};
Totals totals(std::span<const SnapshotLine> lines);

// A line whose ledger and amount texts are both blank: left out of the voucher.
bool is_blank(const SnapshotLine& line);

// The amount offered on a line whose ledger was just chosen and whose amount
// is empty: the difference that balances the voucher on that line's side, or
// none when that side is not the short one.
std::optional<core::Decimal> balancing_amount(std::span<const SnapshotLine> lines, std::size_t line);

// After line `i` is complete: where the cursor goes, and whether a line is added.
struct NextLine {
  Cursor cursor;
  std::optional<Side> add;  // a line of this side is appended first
};
NextLine next_line(std::span<const SnapshotLine> lines, std::size_t i);

// Whether a ledger of `cls` may stand on a voucher of `kind`: Contra only
// cash or bank ledgers, Journal none of them, every other kind all ledgers.
bool ledger_allowed(BaseKind kind, const core::ledger::Ledger& ledger, std::span<const core::group::Group> groups);

// The party of a voucher's entries as the books take it for its GST terms:
// the first entry whose ledger is neither cash or bank, sales nor purchase
// and carries no duty or tax; none when no entry has such a ledger. Entries
// of ledgers missing from `ledgers` are passed over.
std::optional<core::LedgerId> entries_party(std::span<const core::voucher::Entry> entries,
                                            std::span<const core::ledger::Ledger> ledgers,
                                            std::span<const core::group::Group> groups);

// The GST terms an alteration sends: the stored ones while the party is
// unchanged (a voucher that names its party keeps it, so it never changes
// here); none once the entries have another party, so that the books derive
// them afresh from it.
std::optional<core::taxes::VoucherGst> altered_terms(const core::voucher::VoucherDraft& stored,
                                                     std::span<const core::voucher::Entry> entries,
                                                     std::span<const core::ledger::Ledger> ledgers,
                                                     std::span<const core::group::Group> groups);

// What a kind key does on the screen.
namespace switching {
struct ToItems {};  // hand the voucher over to the item screen
struct Refuse {
  std::string message;
};
struct Here {};  // change the voucher type on this screen
}  // namespace switching
using SwitchOutcome = std::variant<switching::ToItems, switching::Refuse, switching::Here>;
struct SwitchState {
  bool altering = false;
  bool allocating = false;  // an allocation form is open
  bool accounting_mode = false;
  bool items_available = false;
};
SwitchOutcome decide_switch(BaseKind kind, const SwitchState& state);

// The type a kind key chooses: the first seeded type of the kind, else the
// first of the kind, else none.
std::optional<core::voucher::VoucherType> seeded_type(std::span<const core::voucher::VoucherType> types, BaseKind kind);

// The 1-based number of the sent entry an error of the books names: a Rule
// text "line N: ..." (N digits, optionally after "+"), the line of a voucher
// error that carries one, or `sent` (the last entry) for an unbalanced voucher.
std::optional<std::size_t> error_entry(const engine::BooksError& error, std::size_t sent);
// The screen line of the N-th non-blank line (N 1-based); none when there is no such line.
std::optional<std::size_t> line_of_entry(std::span<const SnapshotLine> lines, std::size_t n);

}  // namespace ui::voucher
