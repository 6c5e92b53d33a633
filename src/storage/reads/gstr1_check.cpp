/*
 * Rebuilds each kept GSTR-1 part from the vouchers and reports those that differ. The parts are
 * read first, and the check ends early with an empty list when there is no table, no part or no
 * current masters stamp, so the masters are loaded only when there may be something to compare.
 * Each part then passes through the stamp test, the reading of its dates and rows, and the rebuild
 * through `gstr1_summary` and `rows_of`.
 */
#include "storage/reads/gstr1_check.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "core/date.hpp"
#include "core/expected.hpp"
#include "storage/derived/gstr1_parts.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/reads/gst_load.hpp"

namespace storage {

using gst::returns::Gstr1Rows;

namespace {

// A kept part in words: "kept GSTR-1 of June 2026" for a whole month,
// "kept GSTR-1 of 1-Jun-2026 to 15-Jun-2026" for a part of one, its dates
// as stored when they do not read.
std::string part_named(const std::string& from_text, const std::string& to_text, const std::optional<core::Date>& from,
                       const std::optional<core::Date>& to) {
  if (!from || !to) return "kept GSTR-1 of " + from_text + " to " + to_text;
  // The day after `to` must fall in another month: 30 June gives 1 July, a whole month, while 15
  // June gives 16 June and is named by its dates.
  if (from->day() == 1 && to->year() == from->year() && to->month() == from->month() &&
      to->add_days(1).month() != to->month())
    return "kept GSTR-1 of " + std::string(core::month_name(from->month())) + " " + std::to_string(from->year());
  return "kept GSTR-1 of " + from->display() + " to " + to->display();
}

}  // namespace

BooksResult<std::vector<engine::balances::Mismatch>> gstr1_part_mismatches(Conn& c) {
  using engine::balances::Day;
  using engine::balances::Mismatch;
  std::vector<Mismatch> out;
  // Without this test the SELECT below would fail on a file that has no such table.
  QV_TRY(n, query_int(c, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'gstr1_parts'"));
  if (n != 1) return out;
  struct Part {
    std::string from, to, masters, data;
  };
  QV_TRY(parts, query_all<Part>(c, "SELECT from_date, to_date, masters, data FROM gstr1_parts ORDER BY from_date",
                                [](const sql::Stmt& s) -> BooksResult<Part> {
                                  return Part{s.text(0), s.text(1), s.text(2), s.text(3)};
                                }));
  if (parts.empty()) return out;
  QV_TRY(stamp, gstr1_masters_stamp(c));
  if (!stamp) return out;
  QV_TRY(company, storage::company(c));
  QV_TRY(groups, load_groups(c));
  QV_TRY(ledgers, load_ledgers(c));
  QV_TRY(items, load_items(c));
  QV_TRY(units, load_units(c));
  // These are views of the vectors above, which must outlive the loop; every part shares this one
  // load.
  const KnownMasters known{groups, ledgers, items, std::span<const core::inventory::Unit>(units)};
  auto invoice_rows = [](const Gstr1Rows& r) {
    return static_cast<int64_t>(r.b2b.size() + r.b2cl.size() + r.cdnr.size());
  };
  for (const Part& p : parts) {
    // Rows that no reader takes (built with other masters) are stale, not wrong.
    if (p.masters != *stamp) continue;
    std::optional<core::Date> from, to;
    // The date must give back the same text, so one stored in another form counts as not reading.
    if (auto d = core::Date::parse_iso(p.from); d && d->iso() == p.from) from = *d;
    if (auto d = core::Date::parse_iso(p.to); d && d->iso() == p.to) to = *d;
    const auto stored = gstr1_rows_from_text(p.data);
    // A mismatch needs a day even when the part's first date does not read.
    const core::Date day = from ? *from : core::Date::from_days(0);
    const std::string named = part_named(p.from, p.to, from, to);
    if (!from || !to || *from > *to || !stored) {
      // The rows held are still counted when only the dates are at fault.
      out.push_back(Mismatch{core::LedgerId{0}, day, Day{stored ? invoice_rows(*stored) : 0, 0}, Day{},
                             named + " does not read"});
      continue;
    }
    QV_TRY(summary, gstr1_summary(c, company, known, *from, *to));
    const Gstr1Rows want = gst::returns::rows_of(summary);
    // The texts, which keep every amount's places, are compared.
    if (gstr1_rows_text(want) != p.data)
      out.push_back(Mismatch{core::LedgerId{0}, day, Day{invoice_rows(*stored), 0}, Day{invoice_rows(want), 0},
                             named + " differs from its vouchers"});
  }
  return out;
}

}  // namespace storage
