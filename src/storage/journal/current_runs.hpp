#pragma once
// The current revisions of a period read along the revisions' key: the
// period's revisions planned once from the date index (each one's place in
// the period's order, and the runs of neighbouring voucher ids that one
// search of the key reads), then the runs read by a statement of the
// reader's own, each row put at its place. The day book, the register and
// the returns read their periods so; `vouchers_in` reads the bodies so and
// decodes them on the threads the store uses for long lists.
//
//   QV_TRY(list, vouchers_in(c, from, to));     // current bodies of a period
//   QV_TRY(plan, plan_current_runs(c, from, to));
//   for (auto slice : slices_of(plan, threads)) ...   // a connection each
//
// Everything here runs on a connection the caller already holds, inside the
// caller's transaction (see store.hpp). A plan is read-only once cut by
// `slices_of`: slices apart touch places apart, so several connections may
// each read one slice of the same plan at once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/date.hpp"
#include "core/expected.hpp"
#include "storage/journal/revisions.hpp"
#include "storage/sql/query.hpp"

namespace storage {

// The current revision of every voucher whose current date lies within
// [from, to] (both included), ordered by date and then voucher id; every status
// and kind. A reversed period gives an empty list.
BooksResult<std::vector<Voucher>> vouchers_in(Conn& c, core::Date from, core::Date to);

// The period's revisions planned for reading in slices, each on a connection
// of its own that sees what the planning one sees: their places in the
// period's order, and the runs of neighbouring voucher ids that one search of
// the key reads. `slices_of` cuts them into up to `n` slices of about equal
// numbers of revisions (the runs cut where a slice ends, between two
// vouchers); a slice is read as the whole is, its places the plan's
// (`revs.size()` of them). Slices apart hand out places apart.
struct CurrentRuns {
  std::string first, last;                                // the period's dates
  std::vector<int64_t> revs;                              // each place's revision, in the period's order
  std::vector<std::pair<int64_t, uint32_t>> places;       // (voucher id, place), by voucher id
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // ranges of `places`
};
BooksResult<CurrentRuns> plan_current_runs(Conn& c, core::Date from, core::Date to);
std::vector<std::pair<std::size_t, std::size_t>> slices_of(CurrentRuns& plan, std::size_t n);

// ---- the steps the period readers share ---------------------------------------

namespace detail {

// Up to this many ids between two of the list's vouchers are read through
// rather than sought past: a period's vouchers mostly have neighbouring ids,
// and reading a few rows costs less than a search of the key.
inline constexpr int64_t kLinesGap = 16;

// Sorts `rows` (voucher id, position). A period's ids mostly lie close
// together, and then a table over their span orders them in one pass; ids
// spread far apart, or one id twice, are sorted.
void sort_by_id(std::vector<std::pair<int64_t, uint32_t>>& rows);

// The runs of neighbouring ids in `rows` (sorted by id): `each(begin, end)`
// for each, up to kLinesGap ids lying between two of a run.
template <class Each>
BooksResult<void> for_each_run(const std::vector<std::pair<int64_t, uint32_t>>& rows, Each&& each) {
  for (std::size_t run = 0; run < rows.size();) {
    std::size_t end = run + 1;
    while (end < rows.size() && rows[end].first - rows[end - 1].first <= kLinesGap) ++end;
    QV_CHECK(each(run, end));
    run = end;
  }
  return {};
}

// The rows of `runs` (a slice of the plan's) read by `run_sql`, which gives
// the voucher id and the revision first, of current revisions only, in key
// order, with ?1, ?2 the run's first and last id and ?3, ?4 the period:
// `each(stmt, place)` for each row with its place in the period's order,
// marked in `filled` when given (the revisions that are not current stay
// unmarked). Slices apart touch places apart, so that several connections
// may each read one at once.
template <class Each>
BooksResult<void> read_runs(Conn& c, const CurrentRuns& plan, std::pair<std::size_t, std::size_t> runs,
                            std::string_view run_sql, std::vector<char>* filled, Each&& each) {
  const auto& places = plan.places;
  for (std::size_t r = runs.first; r < runs.second; ++r) {
    const auto [run, end] = plan.runs[r];
    std::size_t at = run;  // the run's revision that the rows have reached
    auto read = [&](const sql::Stmt& st) -> BooksResult<bool> {
      const int64_t id = st.int64(0), rev = st.int64(1);
      while (at < end && places[at].first < id) ++at;
      std::size_t k = at;
      while (k < end && places[k].first == id && plan.revs[places[k].second] != rev) ++k;
      if (k == end || places[k].first != id) return true;
      const uint32_t place = places[k].second;
      if (filled) (*filled)[place] = 1;
      QV_CHECK(each(st, place));
      return true;
    };
    QV_CHECK(query_all<bool>(c, run_sql, read, places[run].first, places[end - 1].first, plan.first, plan.last));
  }
  return {};
}

// The current revisions dated within [from, to] read along the revisions'
// key (plan_current_runs, then its runs in one slice). `start(n)` is called
// first with the number of the period's revisions, then `each(stmt, place)`
// for each row read, with its place among them; the result marks the places
// read (the revisions that are not current stay unmarked).
template <class Start, class Each>
BooksResult<std::vector<char>> read_current_runs(Conn& c, core::Date from, core::Date to, std::string_view run_sql,
                                                 Start&& start, Each&& each) {
  QV_TRY(plan, plan_current_runs(c, from, to));
  start(plan.revs.size());
  std::vector<char> filled(plan.revs.size(), 0);
  QV_CHECK(read_runs(c, plan, {0, plan.runs.size()}, run_sql, &filled, each));
  return filled;
}

// `out` without the places that `filled` leaves unmarked, in order.
template <class T>
void close_up(std::vector<T>& out, const std::vector<char>& filled) {
  std::size_t kept = 0;
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (!filled[k]) continue;
    if (kept != k) out[kept] = std::move(out[k]);
    ++kept;
  }
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(kept), out.end());
}

// The rows of a list of a period whose read from the columns failed with
// `error`: a statement that fails (a later revision's body that is not JSON,
// whose number SQLite reads) decodes the bodies instead, which give their
// error, or failing that the rows from the bodies, each given out first.
template <class T, class FromBody>
BooksResult<std::vector<T>> decoded_instead(Conn& c, core::Date from, core::Date to, BooksError error,
                                            FromBody&& from_body, const GiveOut& give_out) {
  if (!error.is<BooksError::Storage>() || is_corrupt_row(error)) return std::unexpected(std::move(error));
  QV_TRY(vouchers, vouchers_in(c, from, to));
  std::vector<T> out;
  out.reserve(vouchers.size());
  for (Voucher& v : vouchers) {
    if (give_out) QV_CHECK(give_out(v));
    out.push_back(from_body(v));
  }
  return out;
}

}  // namespace detail

}  // namespace storage
