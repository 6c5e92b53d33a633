#include "ui/voucher/accept.hpp"

#include "core/allocations.hpp"
#include "core/text.hpp"
#include "ui/forms/entry.hpp"

namespace ui::voucher {

namespace {

// "line {n}: {rest}", n counting the lines on the screen from 1.
std::string numbered_line_message(std::size_t n, std::string_view rest) {
  return "line " + std::to_string(n) + ": " + std::string(rest);
}

}  // namespace

const core::ledger::Ledger* ledger_of_name(std::span<const core::ledger::Ledger> ledgers, std::string_view name) {
  for (const auto& l : ledgers)
    if (l.input.name == name) return &l;
  return nullptr;
}

std::expected<core::voucher::VoucherDraft, Refusal> voucher_draft(const Snapshot& texts, const DraftMasters& masters) {
  const auto date = ui::parse_date(core::text::trim(texts.date));
  if (!date) return std::unexpected(Refusal{Cursor::date(), date.error()});
  const auto& features = masters.features;
  std::vector<core::voucher::Entry> entries;
  for (std::size_t i = 0; i < texts.lines.size(); ++i) {
    const SnapshotLine& t = texts.lines[i];
    const std::size_t n = i + 1;
    if (is_blank(t)) continue;
    const auto refuse = [n](Cursor at, std::string_view rest) {
      return std::unexpected(Refusal{at, numbered_line_message(n, rest)});
    };
    const core::ledger::Ledger* ledger = ledger_of_name(masters.ledgers, t.ledger);
    if (!ledger) return refuse(Cursor::ledger(i), "pick a ledger from the list");
    if (!read_side(t.side)) return refuse(Cursor::side(i), "Dr or Cr");
    const auto amount = signed_amount(t);
    if (!amount) return refuse(Cursor::amount(i), "enter an amount");
    const bool bills = core::takes_bills(features, ledger->input);
    const bool centres = core::takes_centres(features, ledger->input);
    if (bills && t.bills.empty())
      return refuse(Cursor::amount(i), "allocate " + ledger->input.name + " to bills (Enter on the amount)");
    if (centres && t.centres.empty())
      return refuse(Cursor::amount(i), "allocate " + ledger->input.name + " to cost centres (Enter on the amount)");
    core::voucher::Entry entry{ledger->id, *amount, {}, {}};
    if (bills) entry.bills = t.bills;
    if (centres) entry.centres = t.centres;
    entries.push_back(std::move(entry));
  }
  core::voucher::VoucherDraft draft;
  draft.voucher_type = texts.voucher_type;
  draft.date = *date;
  draft.reference = std::string(core::text::trim(texts.reference));
  draft.narration = std::string(core::text::trim(texts.narration));
  draft.entries = std::move(entries);
  if (const core::voucher::Voucher* posted = masters.altered) {
    // What the screen does not show stays as it was posted; the GST terms
    // only while the party stays the same. The typed number too: an
    // auto-numbered voucher sends none, so it keeps its number and its
    // history records no number change.
    draft.manual_number = posted->draft.manual_number;
    // An amount shown as "500.00" and sent back as it stood keeps the form
    // it was stored in ("500"), so an untouched line records no change.
    const auto& stored = posted->draft.entries;
    for (std::size_t i = 0; i < draft.entries.size() && i < stored.size(); ++i)
      if (draft.entries[i].ledger == stored[i].ledger && draft.entries[i].amount == stored[i].amount)
        draft.entries[i].amount = stored[i].amount;
    draft.status = posted->draft.status;
    draft.inventory = posted->draft.inventory;
    draft.party = posted->draft.party;
    draft.gst = altered_terms(posted->draft, draft.entries, masters.ledgers, masters.groups);
  }
  return draft;
}

}  // namespace ui::voucher
