#include "engine/trail.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "core/local_time.hpp"
#include "core/text.hpp"
#include "engine/report_input.hpp"

namespace engine::trail {

namespace {

using reports::Cell;
using reports::Drill;
using reports::ReportModel;
using reports::Row;
using reports::RowKind;

constexpr std::size_t kBriefChars = 80;
constexpr std::size_t kListedFields = 4;

// A UTF-8 lead byte (or a stray byte): each one starts a character.
bool starts_char(unsigned char c) { return (c & 0xC0) != 0x80; }

// The byte length of the first `chars` characters of s.
std::size_t prefix_bytes(std::string_view s, std::size_t chars) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (starts_char(static_cast<unsigned char>(s[i]))) {
      if (seen == chars) return i;
      ++seen;
    }
  }
  return s.size();
}

}  // namespace

std::string brief(const core::json::Json& value) {
  std::string text;
  if (value.is_null()) return text;
  if (value.is_string())
    text = value.get_ref<const std::string&>();
  else
    text = core::json::dump_compact(value);
  if (core::text::char_count(text) <= kBriefChars) return text;
  text.resize(prefix_bytes(text, kBriefChars - 1));
  text += "\u2026";
  return text;
}

std::string fields(std::span<const audit::Change> changes) {
  std::string out;
  const std::size_t listed = std::min(changes.size(), kListedFields);
  for (std::size_t i = 0; i < listed; ++i) {
    if (i > 0) out += ", ";
    out += changes[i].field;
  }
  if (changes.size() > kListedFields) out += " (+" + std::to_string(changes.size() - kListedFields) + " more)";
  return out;
}

ReportModel audit_trail(std::string_view company, core::Date from, core::Date to,
                        std::span<const AuditEvent> events) {
  ReportModel m{"Audit Trail",
                reports::period_subtitle(std::string(company), from, to),
                {"Record", "When", "User", "Action", "Changed"},
                {}};
  m.rows.reserve(events.size() + 1);
  for (const auto& e : events) {
    std::optional<Drill> drill;
    if (e.voucher) drill = Drill::voucher(*e.voucher);
    m.rows.push_back(Row{0,
                         e.record,
                         {Cell::of_text(e.when), Cell::of_text(e.user), Cell::of_text(e.action),
                          Cell::of_text(fields(e.changes))},
                         drill,
                         RowKind::Normal});
  }
  m.rows.push_back(Row{0,
                       "Total",
                       {Cell::of_text(std::to_string(events.size()) + " change(s)"), Cell::empty(), Cell::empty(),
                        Cell::empty()},
                       std::nullopt,
                       RowKind::Total});
  return m;
}

ReportModel voucher_history(std::span<const audit::Revision> revisions) {
  const std::string number = revisions.empty() ? std::string() : revisions.back().voucher.number;
  ReportModel m{"Voucher History",
                "Voucher " + number + " \u00b7 " + std::to_string(revisions.size()) + " revision(s)",
                {"Revision / field", "Before (or when)", "After (or who)"},
                {}};
  std::size_t count = 0;
  for (const auto& r : revisions) {
    ++count;
    m.rows.push_back(Row{0,
                         "Revision " + std::to_string(count) + " \u00b7 " + std::string(core::json::name_of(r.kind)),
                         {Cell::of_text(core::local_time(r.at)), Cell::of_text(r.user)},
                         Drill::voucher(r.voucher.id),
                         RowKind::Group});
    for (const auto& c : r.changes)
      m.rows.push_back(
          Row{1, c.field, {Cell::of_text(brief(c.before)), Cell::of_text(brief(c.after))}, std::nullopt,
              RowKind::Normal});
  }
  return m;
}

ReportModel data_check(std::string_view company, std::span<const CheckResult> results) {
  ReportModel m{"Data Verification", std::string(company), {"Check", "Status", "Details"}, {}};
  m.rows.reserve(results.size() + 1);
  uint64_t failed = 0;
  for (const auto& r : results) {
    // Saturating, so that absurd counts can never wrap round to "passed".
    failed = r.failed > std::numeric_limits<uint64_t>::max() - failed ? std::numeric_limits<uint64_t>::max()
                                                                       : failed + r.failed;
    m.rows.push_back(Row{0,
                         r.check,
                         {Cell::of_text(r.failed == 0 ? "OK" : "PROBLEM"), Cell::of_text(r.details)},
                         std::nullopt,
                         RowKind::Normal});
  }
  std::string result = failed == 0 ? "All checks passed" : std::to_string(failed) + " check(s) failed";
  m.rows.push_back(Row{0, "Result", {Cell::of_text(std::move(result)), Cell::empty()}, std::nullopt, RowKind::Total});
  return m;
}

}  // namespace engine::trail
