#include "storage/journal/return_sql.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace storage {

namespace {

using core::voucher::Status;

// The bodies of the current revisions of a period that count in the returns
// as their columns give them (Posted, of a return kind), with their voucher,
// revision, base kind and date, in the vouchers' key order (read_current_runs).
#define QV_RETURN_RUN_SQL(bases)                                                                \
  "SELECT r.voucher_id, r.rev, r.body, t.base, r.date FROM voucher_revisions r NOT INDEXED\n"   \
  "CROSS JOIN vouchers v ON v.id = r.voucher_id AND v.current_rev = r.rev\n"                    \
  "CROSS JOIN voucher_types t ON t.id = v.type_id\n"                                            \
  "WHERE r.voucher_id BETWEEN ?1 AND ?2 AND r.date BETWEEN ?3 AND ?4 AND r.status = 'Posted'\n" \
  "  AND t.base IN (" bases ")"
constexpr std::string_view kReturnRunSql = QV_RETURN_RUN_SQL("'Sales', 'Purchase', 'CreditNote', 'DebitNote'");
// Those of the kinds that GSTR-1 reads: the outward ones, and the Debit
// Notes, which are outward when they raise a sale.
constexpr std::string_view kOutwardRunSql = QV_RETURN_RUN_SQL("'Sales', 'CreditNote', 'DebitNote'");
#undef QV_RETURN_RUN_SQL

}  // namespace

namespace {

// A row of the return kinds' statements handed to `each`.
BooksResult<void> return_row(const sql::Stmt& s, uint32_t place, const ReturnBodySink& each) {
  // The statement keeps the return kinds alone.
  auto base = core::json::enum_from_name<BaseKind>(s.text_view(3));
  if (!base) return {};
  return each(place, s.int64(0), s.int64(1), s.text_view(2), *base, s.text_view(4));
}

std::string_view return_run_sql(ReturnKinds kinds) {
  return kinds == ReturnKinds::Outward ? kOutwardRunSql : kReturnRunSql;
}

}  // namespace

// Each body is read as its row comes, from SQLite's own copy of the text: the
// compact reader leaves little to share among threads, and nothing is copied.
BooksResult<void> each_return_body_in(Conn& c, core::Date from, core::Date to, ReturnKinds kinds,
                                      const std::function<void(std::size_t places)>& start,
                                      const ReturnBodySink& each) {
  auto read = [&](const sql::Stmt& s, uint32_t place) { return return_row(s, place, each); };
  QV_CHECK(detail::read_current_runs(c, from, to, return_run_sql(kinds), start, read));
  return {};
}

BooksResult<void> each_return_body_in_slice(Conn& c, const CurrentRuns& plan, std::pair<std::size_t, std::size_t> slice,
                                            ReturnKinds kinds, const ReturnBodySink& each) {
  auto read = [&](const sql::Stmt& s, uint32_t place) { return return_row(s, place, each); };
  return detail::read_runs(c, plan, slice, return_run_sql(kinds), nullptr, read);
}

BooksResult<Voucher> read_return_body(std::string_view body, int64_t voucher_id, int64_t rev) {
  return read_body(body, voucher_id, rev);
}

BooksResult<std::vector<KindedVoucher>> return_vouchers_in(Conn& c, core::Date from, core::Date to) {
  // A voucher at the place of each revision that counts; the others stay empty.
  std::vector<std::optional<KindedVoucher>> at;
  QV_CHECK(each_return_body_in(
      c, from, to, ReturnKinds::All, [&](std::size_t n) { at.resize(n); },
      [&](uint32_t place, int64_t id, int64_t rev, std::string_view body, BaseKind base,
          std::string_view) -> BooksResult<void> {
        QV_TRY(v, read_body(body, id, rev));
        // The body's status is the one that counts (the column is written with it).
        if (v.draft.status == Status::Posted) at[place].emplace(std::move(v), base);
        return {};
      }));
  std::vector<KindedVoucher> out;
  out.reserve(static_cast<std::size_t>(std::ranges::count_if(at, [](const auto& v) { return v.has_value(); })));
  for (auto& v : at)
    if (v) out.push_back(std::move(*v));
  return out;
}

}  // namespace storage
