#pragma once
// What is left to invoice on a party's Delivery Notes (Receipt Notes): a
// result row of `Books::notes_to_invoice`, and the arithmetic behind it.
//
// A note's quantity of an item, less the quantities of the tracked invoice
// lines of the same party that carry the note's number and name that item,
// is what is left of the item on the note. A Sales invoice whose lines carry
// a Delivery Note's number moves no stock of its own (the note moved it), so
// an invoice line may take at most what is left.
//
//   auto left = engine::notes_left(notes, invoiced);    // the notes with something left
//   if (auto over = engine::over_invoiced(notes, invoiced, draft.inventory)) refuse(*over);
//
// Pure functions: the store reads the notes and the tracked lines.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/date.hpp"
#include "core/decimal.hpp"
#include "core/ids.hpp"
#include "core/inventory.hpp"
#include "core/json.hpp"
#include "core/voucher.hpp"

namespace engine {

// One item of a note with a quantity left: the godown, batch and rate of the
// note's first line of the item, and the quantity left over all its lines.
struct NoteItem {
  core::StockItemId item;
  core::GodownId godown;
  std::optional<std::string> batch;
  core::Decimal left;  // in the item's unit, above zero
  core::Decimal rate;
  friend bool operator==(const NoteItem&, const NoteItem&) = default;
};

// A note with something left to invoice. Notes that share a number (two note
// types numbered alike, a typed number used twice) are one note here: an
// invoice line names a note by its number only.
struct OpenNote {
  std::string number;
  core::Date date;              // the earliest date of the notes of that number
  std::vector<NoteItem> items;  // in the order the items first appear on the notes; never empty
  friend bool operator==(const OpenNote&, const OpenNote&) = default;
};

// A tracked invoice line already in the books.
struct Invoiced {
  std::string number;  // the note number it carries, trimmed
  core::StockItemId item;
  core::Decimal qty;
  friend bool operator==(const Invoiced&, const Invoiced&) = default;
};

// The notes of one party (their current, counted revisions) less what the
// party's tracked invoice lines took; only the notes and items with something
// left, ordered by date (notes of one date in the order given). Lines invoiced beyond a note's quantity
// leave nothing of the item; they never add to another item or note.
std::vector<OpenNote> notes_left(std::span<const core::voucher::Voucher> notes, std::span<const Invoiced> invoiced);

// What an invoice's tracked line asks beyond what is left: the line (counted
// from 1 over the item lines), the quantity left for it (after the earlier
// lines of the same note and item) and the note's number.
struct OverInvoiced {
  std::size_t line = 0;
  core::Decimal left;
  std::string number;
  friend bool operator==(const OverInvoiced&, const OverInvoiced&) = default;
};

// The first tracked line of `lines` that takes more than is left of its item
// on the party's note of its number (`notes` and `invoiced` as for
// `notes_left`; an item the note does not carry has nothing left); none when
// every tracked line fits. Lines without a tracking reference, and lines whose
// number is none of the party's notes (a note of no party, say, which only has
// to exist), are not looked at.
std::optional<OverInvoiced> over_invoiced(std::span<const core::voucher::Voucher> notes,
                                          std::span<const Invoiced> invoiced,
                                          std::span<const core::inventory::InventoryLine> lines);

// A note as the verification of tracked lines reads it: its current
// revision's kind, number (trimmed), party, whether it is Posted, and its
// item lines' quantities in thousandths.
struct NoteOnFile {
  core::voucher::BaseKind kind = core::voucher::BaseKind::DeliveryNote;
  std::string number;
  std::optional<core::LedgerId> party;
  bool posted = false;
  std::vector<std::pair<core::StockItemId, int64_t>> items;
};

// A tracked item line of a Posted invoice's current revision: the invoice as
// "{type} {number}", the line (counted from 1 over the item lines), the note
// kind it tracks, the invoice's party, the note number it carries (trimmed),
// its item and quantity in thousandths.
struct TrackedOnFile {
  std::string invoice;
  std::size_t line = 0;
  core::voucher::BaseKind note_kind = core::voucher::BaseKind::DeliveryNote;
  std::optional<core::LedgerId> party;
  std::string number;
  core::StockItemId item;
  int64_t milli = 0;
};

// The names the messages show.
struct LinkNames {
  std::function<std::string(core::LedgerId)> party;
  std::function<std::string(core::StockItemId)> item;
};

// A tracked line that does not stand on its note: its place in the list
// given and the message.
struct BrokenLink {
  std::size_t index = 0;
  std::string what;
  friend bool operator==(const BrokenLink&, const BrokenLink&) = default;
};

// Every tracked line that does not stand on its party's note, as
// "{invoice} item line {}: {reason}", in the order of `lines` (which is the
// order the lines were entered in: by invoice, then line). The reasons are
// those of posting: "there is no {kind} numbered {}" (no note of the kind
// carries the number; quoted), "{kind} {number} is not a posted note of
// {party} holding {item}", and, walking the lines that stand on a note in
// order, "only {} left on {kind} {number}" for each line that takes more of
// an item than the party's Posted notes of that number have left of it.
std::vector<BrokenLink> broken_links(std::span<const NoteOnFile> notes, std::span<const TrackedOnFile> lines,
                                     const LinkNames& names);

// JSON: {"item": 3, "godown": 1, "batch": "B1" or null, "left": "5", "rate":
// "100"} and {"number": "DN/4", "date": "2026-04-05", "items": [...]}, keys in
// this order; the readers take the keys in any order and an absent "batch" as none.
core::json::Json encode(const NoteItem& i);
core::json::Result<NoteItem> decode(const core::json::Json& j, core::json::As<NoteItem>);
core::json::Json encode(const OpenNote& n);
core::json::Result<OpenNote> decode(const core::json::Json& j, core::json::As<OpenNote>);

}  // namespace engine
