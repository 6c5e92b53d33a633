/*
 * Holds the rules for the voucher screen's lines: where the cursor goes, how texts become signed
 * amounts, and which line an error belongs to. signed_amount makes debits positive and credits
 * negative; totals builds on it, and balancing_amount and next_line build on totals. error_entry
 * and line_of_entry work in turn, from an error to an entry number to a screen index.
 */
#include "ui/voucher/lines.hpp"

#include <algorithm>
#include <charconv>

#include "core/text.hpp"
#include "engine/rules.hpp"
#include "ui/forms/entry.hpp"

namespace ui::voucher {

namespace {

using F = Cursor::Field;

// When the checked sum has no value, the left operand comes back unchanged.
core::Decimal plus(const core::Decimal& a, const core::Decimal& b) { return a.checked_add(b).value_or(a); }
core::Decimal minus(const core::Decimal& a, const core::Decimal& b) { return a.checked_sub(b).value_or(a); }

}  // namespace

// The order is date, reference, then side, ledger and amount line by line, then narration; null
// means there is nowhere further to go. With two lines, forward from amount 0 gives side 1, and
// from amount 1 the narration. Without lines, reference and narration are neighbours.
std::optional<Cursor> step(Cursor from, std::size_t lines, bool forward) {
  if (forward) {
    switch (from.field) {
      case F::Date:
        return Cursor::reference();
      case F::Reference:
        return lines > 0 ? Cursor::side(0) : Cursor::narration();
      case F::Side:
        return Cursor::ledger(from.line);
      case F::Ledger:
        return Cursor::amount(from.line);
      case F::Amount:
        return from.line + 1 < lines ? Cursor::side(from.line + 1) : Cursor::narration();
      case F::Narration:
        return std::nullopt;
    }
    return std::nullopt;
  }
  switch (from.field) {
    case F::Date:
      return std::nullopt;
    case F::Reference:
      return Cursor::date();
    case F::Side:
      return from.line == 0 ? Cursor::reference() : Cursor::amount(from.line - 1);
    case F::Ledger:
      return Cursor::side(from.line);
    case F::Amount:
      return Cursor::ledger(from.line);
    case F::Narration:
      return lines > 0 ? Cursor::amount(lines - 1) : Cursor::reference();
  }
  return std::nullopt;
}

std::optional<Side> read_side(std::string_view text) {
  const std::string_view t = core::text::trim(text);
  if (core::text::eq_ignore_ascii_case(t, "dr")) return Side::Dr;
  if (core::text::eq_ignore_ascii_case(t, "cr")) return Side::Cr;
  return std::nullopt;
}

std::string_view side_text(Side side) { return side == Side::Cr ? "Cr" : "Dr"; }

Side default_side(BaseKind kind) {
  return kind == BaseKind::Receipt || kind == BaseKind::Purchase || kind == BaseKind::CreditNote ? Side::Cr : Side::Dr;
}

std::optional<core::Decimal> signed_amount(const SnapshotLine& line) {
  if (core::text::is_blank(line.ledger)) return std::nullopt;
  const auto side = read_side(line.side);
  if (!side) return std::nullopt;
  const auto amount = ui::parse_amount(line.amount, false);
  if (!amount || amount->is_zero()) return std::nullopt;
  // The side alone sets the sign: Cr with 500 gives -500.
  const core::Decimal magnitude = amount->abs();
  return *side == Side::Cr ? -magnitude : magnitude;
}

// Lines without a ledger, a readable side or a non-zero amount are left out of both the sums and
// with_amount.
Totals totals(std::span<const SnapshotLine> lines) {
  Totals t;
  for (const SnapshotLine& line : lines) {
    const auto amount = signed_amount(line);
    if (!amount) continue;
    ++t.with_amount;
    if (amount->is_negative()) {
      t.credit = plus(t.credit, amount->abs());
    } else {
      t.debit = plus(t.debit, *amount);
    }
  }
  return t;
}

// The side does not count, so a line holding only Dr is still blank.
bool is_blank(const SnapshotLine& line) {
  return core::text::is_blank(line.ledger) && core::text::is_blank(line.amount);
}

std::optional<core::Decimal> balancing_amount(std::span<const SnapshotLine> lines, std::size_t line) {
  if (line >= lines.size()) return std::nullopt;
  // The line's own amount, if it has one, is part of these totals. With a debit of 500 above an
  // empty Cr line the result is 500 - 0 = 500; the same line marked Dr gets null, since a debit
  // would widen the gap. A side that does not read is treated as a debit.
  const Totals t = totals(lines);
  const bool credit = read_side(lines[line].side) == Side::Cr;
  if (credit && t.debit > t.credit) return minus(t.debit, t.credit);
  if (!credit && t.credit > t.debit) return minus(t.credit, t.debit);
  return std::nullopt;
}

NextLine next_line(std::span<const SnapshotLine> lines, std::size_t i) {
  const Totals t = totals(lines);
  // Two amounts are required so that an empty voucher, 0 against 0, does not count as finished.
  if (t.balanced() && t.with_amount >= 2) {
    return {i + 1 < lines.size() ? Cursor::side(i + 1) : Cursor::narration(), std::nullopt};
  }
  NextLine next{Cursor::side(i + 1), std::nullopt};
  // Past the last line the cursor names a line that does not exist yet, so it has to be added
  // before the cursor moves. It gets the side that is short; equal totals give Dr.
  if (i + 1 >= lines.size()) next.add = t.debit > t.credit ? Side::Cr : Side::Dr;
  return next;
}

bool ledger_allowed(BaseKind kind, const core::ledger::Ledger& ledger, std::span<const core::group::Group> groups) {
  if (kind != BaseKind::Contra && kind != BaseKind::Journal) return true;
  // Contra takes only ledgers classed CashBank, and Journal only the others.
  const bool cash_bank = engine::rules::classify(ledger.input.group, groups) == engine::rules::LedgerClass::CashBank;
  return kind == BaseKind::Contra ? cash_bank : !cash_bank;
}

std::optional<core::LedgerId> entries_party(std::span<const core::voucher::Entry> entries,
                                            std::span<const core::ledger::Ledger> ledgers,
                                            std::span<const core::group::Group> groups) {
  for (const auto& e : entries) {
    const auto it = std::ranges::find(ledgers, e.ledger, &core::ledger::Ledger::id);
    if (it == ledgers.end() || it->input.duty) continue;
    if (engine::rules::classify(it->input.group, groups) == engine::rules::LedgerClass::Other) return e.ledger;
  }
  return std::nullopt;
}

std::optional<core::taxes::VoucherGst> altered_terms(const core::voucher::VoucherDraft& stored,
                                                     std::span<const core::voucher::Entry> entries,
                                                     std::span<const core::ledger::Ledger> ledgers,
                                                     std::span<const core::group::Group> groups) {
  // voucher_draft carries a stored party over unchanged, so its terms stay. Only without one are
  // the parties worked out from the old and new entries and compared.
  if (stored.party) return stored.gst;
  if (entries_party(stored.entries, ledgers, groups) != entries_party(entries, ledgers, groups)) return std::nullopt;
  return stored.gst;
}

SwitchOutcome decide_switch(BaseKind kind, const SwitchState& state) {
  if (state.altering || state.allocating) return switching::Refuse{"voucher type can't change here"};
  // Both ranges rest on the order of the BaseKind enumerators: a kind inserted between the bounds
  // joins the group.
  const bool item_capable = kind >= BaseKind::Sales && kind <= BaseKind::PhysicalStock;
  const bool invoice = kind >= BaseKind::Sales && kind <= BaseKind::DebitNote;
  // Without stock items an invoice kind stays on this screen, while another item kind is refused.
  if (item_capable && !(invoice && state.accounting_mode)) {
    if (state.items_available) return switching::ToItems{};
    if (!invoice) {
      return switching::Refuse{std::string(core::voucher::display_name(kind)) +
                               " needs stock items (Home Menu \u2192 Create Stock Item)"};
    }
  }
  return switching::Here{};
}

std::optional<core::voucher::VoucherType> seeded_type(std::span<const core::voucher::VoucherType> types,
                                                      BaseKind kind) {
  const core::voucher::VoucherType* first = nullptr;
  for (const auto& t : types) {
    if (t.base != kind) continue;
    // A seeded type wins wherever it stands in the list; otherwise the first of the kind does.
    if (t.seeded) return t;
    if (!first) first = &t;
  }
  if (first) return *first;
  return std::nullopt;
}

namespace {

// "line N" at the start of a rule text: N up to the first ":" (or the end).
std::optional<std::size_t> rule_line(std::string_view text) {
  constexpr std::string_view head = "line ";
  if (!text.starts_with(head)) return std::nullopt;
  std::string_view rest = text.substr(head.size());
  const auto colon = rest.find(':');
  if (colon != std::string_view::npos) rest = rest.substr(0, colon);
  // from_chars takes no plus sign, so one is removed first.
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return n;
}

}  // namespace

std::optional<std::size_t> error_entry(const engine::BooksError& error, std::size_t sent) {
  if (const auto* rule = error.get<engine::BooksError::Rule>()) return rule_line(rule->text);
  const auto* v = error.get<core::voucher::VoucherError>();
  if (!v) return std::nullopt;
  using VE = core::voucher::VoucherError;
  if (const auto* e = v->get<VE::ZeroAmount>()) return static_cast<std::size_t>(e->line);
  if (const auto* e = v->get<VE::Money>()) return static_cast<std::size_t>(e->line);
  if (const auto* e = v->get<VE::AllocationMismatch>()) return static_cast<std::size_t>(e->line);
  if (const auto* e = v->get<VE::AllocationSign>()) return static_cast<std::size_t>(e->line);
  if (const auto* e = v->get<VE::BillName>()) return static_cast<std::size_t>(e->line);
  // This error is tied to no single line, so the caller's own number comes back.
  if (v->is<VE::Unbalanced>()) return sent;
  return std::nullopt;
}

// Skips blank lines by the same is_blank test as voucher_draft, so the entry numbers agree. With
// lines filled, blank, filled, entry 2 is index 2. Zero, or a number past the last entry, gives
// null.
std::optional<std::size_t> line_of_entry(std::span<const SnapshotLine> lines, std::size_t n) {
  if (n == 0) return std::nullopt;
  std::size_t seen = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (is_blank(lines[i])) continue;
    if (++seen == n) return i;
  }
  return std::nullopt;
}

}  // namespace ui::voucher
