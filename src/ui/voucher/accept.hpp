#pragma once
// What the accounting voucher screen's texts make of a voucher, without
// widgets: the `VoucherDraft` that Ctrl+A sends, or the field and message of
// the first problem, in screen order (the date, then each non-blank line's
// ledger, side, amount and its bill-wise and cost-centre allocations).
//
//   auto draft = voucher_draft(screen.snapshot(), masters);
//   if (!draft) { go(draft.error().at); say(draft.error().message); }
//
// A line's allocations are sent only where the company and its ledger take
// them; one a ledger takes but the line lacks refuses the voucher. An
// alteration keeps what the screen does not show from the posted voucher.

#include <expected>
#include <span>
#include <string>

#include "core/company.hpp"
#include "core/group.hpp"
#include "core/ledger.hpp"
#include "core/voucher.hpp"
#include "ui/voucher/lines.hpp"
#include "ui/voucher/snapshot.hpp"

namespace ui::voucher {

// The field the cursor goes to and the message the screen shows.
struct Refusal {
  Cursor at;
  std::string message;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// The masters the texts are read against, and the posted voucher when altering.
struct DraftMasters {
  core::company::Features features;
  std::span<const core::ledger::Ledger> ledgers;
  std::span<const core::group::Group> groups;
  const core::voucher::Voucher* altered = nullptr;
};

// The first ledger of exactly that name; null when there is none.
const core::ledger::Ledger* ledger_of_name(std::span<const core::ledger::Ledger> ledgers, std::string_view name);

// The draft the texts make (of `texts.voucher_type`): date, reference and
// narration trimmed, one entry per non-blank line. An alteration keeps the
// posted typed number, status, item lines and party, the stored form of an
// amount sent back unchanged on the same ledger, and its GST terms while the
// party stays (`altered_terms`).
std::expected<core::voucher::VoucherDraft, Refusal> voucher_draft(const Snapshot& texts, const DraftMasters& masters);

}  // namespace ui::voucher
