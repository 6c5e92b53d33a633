#include "storage/journal/current_runs.hpp"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace storage {

namespace {

// The revisions dated within [?1, ?2] in the register's order (date, then
// voucher id), from the date index alone: the current ones among them are
// the register's rows.
constexpr std::string_view kListedOrderSql =
    "SELECT voucher_id, rev FROM voucher_revisions WHERE date BETWEEN ?1 AND ?2 ORDER BY date, voucher_id, rev";

// The bodies of the current revisions of a period with their voucher and
// revision, in the vouchers' key order (read_current_runs).
constexpr std::string_view kBodiesRunSql =
    "SELECT r.voucher_id, r.rev, r.body FROM voucher_revisions r NOT INDEXED\n"
    "CROSS JOIN vouchers v ON v.id = r.voucher_id AND v.current_rev = r.rev\n"
    "WHERE r.voucher_id BETWEEN ?1 AND ?2 AND r.date BETWEEN ?3 AND ?4";

}  // namespace

namespace detail {

// Sorts `rows` (voucher id, position). A period's ids mostly lie close
// together, and then a table over their span orders them in one pass; ids
// spread far apart, or one id twice, are sorted.
void sort_by_id(std::vector<std::pair<int64_t, uint32_t>>& rows) {
  if (rows.empty() || std::is_sorted(rows.begin(), rows.end())) return;
  const auto [low, high] = std::minmax_element(rows.begin(), rows.end());
  const uint64_t span = static_cast<uint64_t>(high->first) - static_cast<uint64_t>(low->first);
  if (span < 4 * rows.size() + 4096) {
    constexpr uint32_t kNone = UINT32_MAX;
    const int64_t first = low->first;
    std::vector<uint32_t> at(span + 1, kNone);
    bool repeated = false;
    for (const auto& [id, position] : rows) {
      uint32_t& slot = at[static_cast<std::size_t>(id - first)];
      repeated = repeated || slot != kNone;
      slot = position;
    }
    if (!repeated) {
      std::size_t k = 0;
      for (std::size_t i = 0; i < at.size(); ++i)
        if (at[i] != kNone) rows[k++] = {first + static_cast<int64_t>(i), at[i]};
      return;
    }
  }
  std::sort(rows.begin(), rows.end());
}

}  // namespace detail

BooksResult<CurrentRuns> plan_current_runs(Conn& c, core::Date from, core::Date to) {
  CurrentRuns plan;
  plan.first = from.iso();
  plan.last = to.iso();
  std::vector<int64_t> ids;
  QV_CHECK(query_each(
      c, kListedOrderSql,
      [&](const sql::Stmt& s) -> BooksResult<void> {
        ids.push_back(s.int64(0));
        plan.revs.push_back(s.int64(1));
        return {};
      },
      plan.first, plan.last));
  // Each revision's place in the order, by voucher id.
  plan.places.reserve(ids.size());
  for (std::size_t k = 0; k < ids.size(); ++k) plan.places.emplace_back(ids[k], static_cast<uint32_t>(k));
  detail::sort_by_id(plan.places);
  (void)detail::for_each_run(plan.places, [&](std::size_t run, std::size_t end) -> BooksResult<void> {
    plan.runs.emplace_back(run, end);
    return {};
  });
  return plan;
}

std::vector<std::pair<std::size_t, std::size_t>> slices_of(CurrentRuns& plan, std::size_t n) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const std::size_t total = plan.places.size();
  n = std::max<std::size_t>(n, 1);
  // The runs cut where a share of the places ends (between two vouchers, so
  // that a voucher's revisions stay in one run), then dealt out in order.
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  runs.reserve(plan.runs.size() + n);
  std::size_t share = 1;
  for (auto [run, end] : plan.runs) {
    while (share < n) {
      std::size_t cut = total * share / n;
      while (cut > run && cut < end && plan.places[cut].first == plan.places[cut - 1].first) ++cut;
      if (cut >= end) break;
      if (cut > run) {
        runs.emplace_back(run, cut);
        run = cut;
      }
      ++share;
    }
    runs.emplace_back(run, end);
  }
  plan.runs = std::move(runs);
  std::size_t run = 0;
  for (std::size_t k = 0; k < n && run < plan.runs.size(); ++k) {
    const std::size_t until = k + 1 == n ? total : total * (k + 1) / n;
    std::size_t end = run;
    while (end < plan.runs.size() && (end == run || plan.runs[end].first < until)) ++end;
    out.emplace_back(run, end);
    run = end;
  }
  return out;
}

BooksResult<std::vector<Voucher>> vouchers_in(Conn& c, core::Date from, core::Date to) {
  std::vector<StoredBody> rows;
  auto start = [&](std::size_t n) { rows.resize(n); };
  auto each = [&](const sql::Stmt& st, uint32_t place) -> BooksResult<void> {
    StoredBody& row = rows[place];
    row.body.assign(st.text_view(2));
    row.voucher_id = st.int64(0);
    row.rev = st.int64(1);
    return {};
  };
  QV_TRY(filled, detail::read_current_runs(c, from, to, kBodiesRunSql, start, each));
  detail::close_up(rows, filled);
  return decode_bodies(rows);
}

}  // namespace storage
