#include "storage/reads/gstr1_check.hpp"

#include <string>
#include <string_view>

#include "core/date.hpp"
#include "core/expected.hpp"
#include "storage/derived/gstr1_parts.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/reads/gst_load.hpp"

namespace storage {

using gst::returns::Gstr1Rows;

BooksResult<std::vector<engine::balances::Mismatch>> gstr1_part_mismatches(Conn& c) {
  using engine::balances::Day;
  using engine::balances::Mismatch;
  std::vector<Mismatch> out;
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
  const KnownMasters known{groups, ledgers, items, std::span<const core::inventory::Unit>(units)};
  auto invoice_rows = [](const Gstr1Rows& r) {
    return static_cast<int64_t>(r.b2b.size() + r.b2cl.size() + r.cdnr.size());
  };
  for (const Part& p : parts) {
    // Rows that no reader takes (built with other masters) are stale, not wrong.
    if (p.masters != *stamp) continue;
    auto from = core::Date::parse_iso(p.from);
    auto to = core::Date::parse_iso(p.to);
    const auto stored = gstr1_rows_from_text(p.data);
    const core::Date day = from ? *from : core::Date::from_days(0);
    if (!from || !to || from->iso() != p.from || to->iso() != p.to || *from > *to || !stored) {
      out.push_back(Mismatch{core::LedgerId{0}, day, Day{stored ? invoice_rows(*stored) : 0, 0}, Day{}});
      continue;
    }
    QV_TRY(summary, gstr1_summary(c, company, known, *from, *to));
    const Gstr1Rows want = gst::returns::rows_of(summary);
    // The texts, which keep every amount's places, are compared.
    if (gstr1_rows_text(want) != p.data)
      out.push_back(Mismatch{core::LedgerId{0}, day, Day{invoice_rows(*stored), 0}, Day{invoice_rows(want), 0}});
  }
  return out;
}

}  // namespace storage
