/*
 * Converts a voucher draft snapshot to and from compact JSON and keeps it in a file. Reading goes
 * from file text through the JSON parser to shape checks, and a value of the wrong shape rejects
 * the whole draft rather than yielding a partial snapshot. Writing encodes first, then fills a
 * temporary file beside the target and renames it into place.
 */
#include "ui/items/draft.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/json.hpp"
#include "storage/file/data_dir.hpp"

namespace ui::items {

namespace {

using core::json::Json;

// The order is part of the format: array drafts are matched by position, and read_values indexes
// its input the same way. The names must also match those written by encode_draft.
constexpr std::array<std::string_view, 5> kKeys = {"voucher_type", "fields", "lines", "bills", "terms"};

// Without a required count any length passes, including an empty array; one non-string element
// rejects the whole list.
std::optional<std::vector<std::string>> strings(const Json& j, std::optional<std::size_t> exactly) {
  if (!j.is_array()) return std::nullopt;
  if (exactly && j.size() != *exactly) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : j) {
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.get<std::string>());
  }
  return out;
}

// The five values in key order, read into a snapshot.
std::optional<Snapshot> read_values(const std::array<const Json*, 5>& v) {
  Snapshot s;
  const Json& type = *v[0];
  if (!type.is_number_integer()) return std::nullopt;
  s.voucher_type = core::VoucherTypeId(type.get<int64_t>());
  auto fields = strings(*v[1], std::nullopt);
  if (!fields) return std::nullopt;
  s.fields = std::move(*fields);
  if (!v[2]->is_array()) return std::nullopt;
  for (const auto& l : *v[2]) {
    auto texts = strings(l, kColumns);
    if (!texts) return std::nullopt;
    LineTexts line;
    // The exact count was checked against kColumns above, so the copy fills the line without
    // overrunning it.
    std::copy(texts->begin(), texts->end(), line.begin());
    s.lines.push_back(std::move(line));
  }
  if (!v[3]->is_array()) return std::nullopt;
  for (const auto& b : *v[3]) {
    auto bill = core::voucher::decode(b, core::json::As<core::voucher::BillAlloc>{});
    if (!bill) return std::nullopt;
    s.bills.push_back(std::move(*bill));
  }
  const Json& terms = *v[4];
  if (!terms.is_array() || terms.size() != 2 || !terms[0].is_boolean() || !terms[1].is_boolean()) return std::nullopt;
  s.terms = {terms[0].get<bool>(), terms[1].get<bool>()};
  return s;
}

// The "note" of a draft: its number and one stock item or null per line.
bool read_note(const Json& j, Snapshot& s) {
  if (!j.is_object()) return false;
  auto number = j.find("number");
  auto lines = j.find("lines");
  if (number == j.end() || !number->is_string() || lines == j.end() || !lines->is_array()) return false;
  if (lines->size() != s.lines.size()) return false;
  std::vector<std::optional<TrackingRef>> tracking;
  for (const auto& l : *lines) {
    if (l.is_null()) {
      tracking.emplace_back();
    } else if (l.is_number_integer()) {
      tracking.emplace_back(TrackingRef{core::StockItemId(l.get<int64_t>()), number->get<std::string>()});
    } else {
      return false;
    }
  }
  s.note = number->get<std::string>();
  // When every entry is null, tracking stays as it was instead of becoming a list of empty slots.
  if (std::ranges::any_of(tracking, [](const auto& t) { return t.has_value(); })) s.tracking = std::move(tracking);
  return true;
}

}  // namespace

std::string encode_draft(const Snapshot& s) {
  Json j = Json::object();
  j["voucher_type"] = s.voucher_type.value();
  j["fields"] = Json::array();
  for (const auto& f : s.fields) j["fields"].push_back(f);
  j["lines"] = Json::array();
  for (const auto& l : s.lines) {
    Json line = Json::array();
    for (const auto& t : l) line.push_back(t);
    j["lines"].push_back(std::move(line));
  }
  j["bills"] = Json::array();
  for (const auto& b : s.bills) j["bills"].push_back(core::voucher::encode(b));
  j["terms"] = Json::array({s.terms[0], s.terms[1]});
  if (s.note) {
    Json lines = Json::array();
    for (std::size_t r = 0; r < s.lines.size(); ++r) {
      // Tracking may be shorter than the lines, or empty, so missing slots are written as null.
      // With three lines and only the second tracked to item 7, the result is [null,7,null]. Only
      // the item is stored per line; read_note rebuilds each reference using the shared note
      // number.
      const auto* ref = r < s.tracking.size() && s.tracking[r] ? &*s.tracking[r] : nullptr;
      lines.push_back(ref ? Json(ref->item.value()) : Json(nullptr));
    }
    j["note"] = Json{{"number", *s.note}, {"lines", std::move(lines)}};
  }
  return core::json::dump_compact(j);
}

std::optional<Snapshot> decode_draft(std::string_view text) {
  auto parsed = core::json::parse(text);
  if (!parsed) return std::nullopt;
  const Json& j = *parsed;
  // These point into the parsed document, which must outlive the read_values call.
  std::array<const Json*, 5> values{};
  if (j.is_array()) {
    if (j.size() != kKeys.size()) return std::nullopt;
    for (std::size_t i = 0; i < kKeys.size(); ++i) values[i] = &j[i];
  } else if (j.is_object()) {
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      auto it = j.find(std::string(kKeys[i]));
      if (it == j.end()) return std::nullopt;
      values[i] = &*it;
    }
  } else {
    return std::nullopt;
  }
  auto snapshot = read_values(values);
  // Only the object form can carry a note, so an array draft is finished here, as is a failed
  // read.
  if (!snapshot || !j.is_object()) return snapshot;
  auto note = j.find("note");
  if (note == j.end()) return snapshot;
  if (!read_note(*note, *snapshot)) return std::nullopt;
  return snapshot;
}

std::optional<Snapshot> read_draft(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return decode_draft(text.str());
}

bool write_draft(const std::filesystem::path& path, const Snapshot& snapshot) {
  std::error_code ec;
  if (path.has_parent_path()) ec = storage::create_private_folders(path.parent_path());
  if (ec) return false;
  const std::string bytes = encode_draft(snapshot);
  std::filesystem::path temp = path;
  // Staying in the target's folder keeps the rename on one filesystem, and the process id keeps
  // two processes from sharing a temporary file.
  temp += ".tmp-" + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    // A write may take fewer bytes than asked, so the loop resumes at the offset reached; an
    // interrupted call is simply retried.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Data is flushed before the rename, so the final name isn't switched to contents that failed to
  // reach storage.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok) {
    // On POSIX the rename replaces an existing draft in one step, so a reader sees either the old
    // file or the new one.
    std::filesystem::rename(temp, path, ec);
    ok = !ec;
  }
  // The result is already settled in ok, so reusing ec here cannot alter what is returned.
  if (!ok) std::filesystem::remove(temp, ec);
  return ok;
}

void delete_draft(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overload keeps filesystem errors from throwing; a missing file is not an error,
  // and other failures are ignored.
  std::filesystem::remove(path, ec);
}

}  // namespace ui::items
