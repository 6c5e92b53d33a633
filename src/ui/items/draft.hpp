#pragma once
// The item entry screen's snapshot: everything the operator typed (the voucher
// type, the five header texts, the seven texts of each line, the party's bill
// allocations and the two GST toggles), the note the invoice is made from, and
// the tracking references that the lines carry unseen (filled from that note,
// or loaded from an altered invoice). It is the baseline that tells whether
// the screen has changes, the form in which a posted voucher is loaded for
// alteration, and, written as compact JSON, the draft file of an unsaved new
// voucher:
//
//   {"voucher_type":9,"fields":["1-Apr-2026","","Acme","Sales",""],
//    "lines":[["","Widget","Main Location","","2","500",""]],"bills":[],"terms":[false,false]}
//
// A voucher made from a note adds the key "note" (left out otherwise, so a
// draft without it is as an earlier build wrote it): the note's number and,
// one per line, the stock item whose reference the line carries, or null:
//
//   "note":{"number":"DN/4","lines":[3,null]}
//
// The reader also takes the keys in any order (unknown ones skipped) or the
// five values as an array in key order; a missing key or a value of the wrong
// type makes the whole file unusable, and so does a "note" whose "lines" are
// not one per line. A draft is replaced atomically: written to a temporary
// file beside it and renamed over it, so a crash never leaves half a draft.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ids.hpp"
#include "core/voucher.hpp"
#include "ui/items/lines.hpp"

namespace ui::items {

inline constexpr std::size_t kHeaderFields = 5;  // date, reference, party, ledger, narration

struct Snapshot {
  core::VoucherTypeId voucher_type;
  std::vector<std::string> fields;
  std::vector<LineTexts> lines;
  std::vector<core::voucher::BillAlloc> bills;
  std::array<bool, 2> terms{};  // reverse charge, inclusive
  // One per line while any line carries a tracking reference, else empty.
  std::vector<std::optional<TrackingRef>> tracking;
  // The number of the note the invoice is made from (the Tracking No. cell).
  std::optional<std::string> note;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// The draft JSON, without blanks or line breaks.
std::string encode_draft(const Snapshot& snapshot);
// The snapshot of a draft text, or none when it is not a usable draft.
std::optional<Snapshot> decode_draft(std::string_view text);

// Reads a draft file; none when it is missing, unreadable or unusable.
std::optional<Snapshot> read_draft(const std::filesystem::path& path);
// Writes the draft file (its folder made with any missing parents) through a
// temporary file renamed over it; false when anything failed (the old file,
// if any, is then untouched).
bool write_draft(const std::filesystem::path& path, const Snapshot& snapshot);
// Deletes the draft file; a missing file or a failure is ignored.
void delete_draft(const std::filesystem::path& path);

}  // namespace ui::items
