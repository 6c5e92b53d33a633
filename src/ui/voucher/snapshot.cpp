/*
 * Turns a snapshot into JSON and back, and keeps that text as a draft file. Writing goes through
 * `draft_text` and reading through `parse_draft`, so the file holds exactly what the encoders
 * produce. The reason for a refused text is available from `parse_draft`; the file functions
 * reduce it to no draft or false.
 */
#include "ui/voucher/snapshot.hpp"
#include "core/expected.hpp"
#include "storage/file/data_dir.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>

namespace ui::voucher {

namespace json = core::json;

// The keys must match those in `decode` below. Renaming one makes drafts already on disk
// unreadable, because each key is required.
json::Json encode(const SnapshotLine& line) {
  json::Json o = json::Json::object();
  o["side"] = line.side;
  o["ledger"] = line.ledger;
  o["amount"] = line.amount;
  o["bills"] = json::write(line.bills);
  o["centres"] = json::write(line.centres);
  return o;
}

// The unnamed second parameter carries no data; its type selects this overload.
json::Result<SnapshotLine> decode(const json::Json& j, json::As<SnapshotLine>) {
  QV_TRY(obj, json::Object::of(j, "struct SnapshotLine"));
  QV_TRY(side, obj.req<std::string>("side"));
  QV_TRY(ledger, obj.req<std::string>("ledger"));
  QV_TRY(amount, obj.req<std::string>("amount"));
  QV_TRY(bills, obj.req<std::vector<core::voucher::BillAlloc>>("bills"));
  QV_TRY(centres, obj.req<std::vector<core::voucher::CentreAlloc>>("centres"));
  return SnapshotLine{std::move(side), std::move(ledger), std::move(amount), std::move(bills), std::move(centres)};
}

json::Json encode(const Snapshot& s) {
  json::Json o = json::Json::object();
  o["voucher_type"] = json::write(s.voucher_type);
  o["date"] = s.date;
  o["reference"] = s.reference;
  o["narration"] = s.narration;
  o["lines"] = json::write(s.lines);
  return o;
}

// The lines are read by the line decoder above, so one damaged line refuses the whole draft.
json::Result<Snapshot> decode(const json::Json& j, json::As<Snapshot>) {
  QV_TRY(obj, json::Object::of(j, "struct Snapshot"));
  QV_TRY(voucher_type, obj.req<core::VoucherTypeId>("voucher_type"));
  QV_TRY(date, obj.req<std::string>("date"));
  QV_TRY(reference, obj.req<std::string>("reference"));
  QV_TRY(narration, obj.req<std::string>("narration"));
  QV_TRY(lines, obj.req<std::vector<SnapshotLine>>("lines"));
  return Snapshot{voucher_type, std::move(date), std::move(reference), std::move(narration), std::move(lines)};
}

std::string draft_text(const Snapshot& snapshot) { return json::dump_compact(encode(snapshot)); }

json::Result<Snapshot> parse_draft(std::string_view text) { return json::read_text<Snapshot>(text); }

std::optional<Snapshot> read_draft(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  // An empty file leaves the buffer empty, and the parser then refuses the empty text like any
  // other damaged draft.
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  auto snapshot = parse_draft(bytes.str());
  if (!snapshot) return std::nullopt;
  return std::move(*snapshot);
}

bool write_draft(const std::filesystem::path& path, const Snapshot& snapshot) {
  std::error_code ec;
  // A folder that could not be made shows itself when the temporary file fails to open below.
  if (path.has_parent_path()) ec = storage::create_private_folders(path.parent_path());
  // A temporary name of this process beside the draft, renamed over it once complete.
  std::filesystem::path temp = path;
  // The process id keeps two running programs from writing into the same temporary file. It lies
  // in the draft's own folder because a rename replaces a file in one step only within one file
  // system.
  temp += ".tmp-" + std::to_string(::getpid());
  {
    // The inner block closes the stream before the rename.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << draft_text(snapshot);
    // Flushing here brings out a late write error, such as a full disk, while the previous draft
    // is still untouched.
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  // Fails for instance when `path` is a folder; the temporary file is then removed again.
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

void delete_draft(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace ui::voucher
