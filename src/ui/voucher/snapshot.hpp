#pragma once
// `Snapshot`: the accounting voucher screen's content as texts, exactly as the
// cells hold them (a half-typed amount or an unchecked date included). One
// snapshot both decides whether the screen has changes (compared with the
// snapshot taken when the screen was set up) and, written as compact JSON, is
// the draft file of an unsaved new voucher.
//
//   {"voucher_type":2,"date":"1-Apr-2026","reference":"","narration":"",
//    "lines":[{"side":"Dr","ledger":"","amount":"","bills":[],"centres":[]}]}
//
// Reading takes the keys in any order and ignores unknown ones; each of the
// five keys of the snapshot and of a line must be there exactly once with a
// value of the right type, or the file is unusable. Drafts are a convenience:
// every file error is answered by "no draft" or ignored, never shown.
//
// A draft is replaced atomically (written to a temporary file beside it and
// renamed over it), so a crash during a write never leaves half a draft.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/voucher.hpp"

namespace ui::voucher {

struct SnapshotLine {
  std::string side;
  std::string ledger;
  std::string amount;
  std::vector<core::voucher::BillAlloc> bills;
  std::vector<core::voucher::CentreAlloc> centres;

  friend bool operator==(const SnapshotLine&, const SnapshotLine&) = default;
};

struct Snapshot {
  core::VoucherTypeId voucher_type;
  std::string date;
  std::string reference;
  std::string narration;
  std::vector<SnapshotLine> lines;

  // Byte-for-byte equal texts and equal allocations: an unchanged screen.
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

core::json::Json encode(const SnapshotLine& line);
core::json::Result<SnapshotLine> decode(const core::json::Json& j, core::json::As<SnapshotLine>);
core::json::Json encode(const Snapshot& snapshot);
core::json::Result<Snapshot> decode(const core::json::Json& j, core::json::As<Snapshot>);

// The draft file's text: the snapshot as compact JSON, keys in field order.
std::string draft_text(const Snapshot& snapshot);
// The snapshot a draft text holds, or the reason it holds none.
core::json::Result<Snapshot> parse_draft(std::string_view text);

// The draft at `path`; none when the file is missing, unreadable or damaged.
std::optional<Snapshot> read_draft(const std::filesystem::path& path);
// Writes the draft at `path` (creating missing folders), replacing any file
// there in one rename. Answers whether it was written; failures leave the
// previous file as it was.
bool write_draft(const std::filesystem::path& path, const Snapshot& snapshot);
// Deletes the draft at `path`; a missing file or any error is ignored.
void delete_draft(const std::filesystem::path& path);

}  // namespace ui::voucher
