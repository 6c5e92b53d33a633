// The company record: reading it, and replacing it whole. Once any voucher
// revision exists, the financial-year start is frozen and the books-from date
// may not move past the earliest revision date, so no voucher ever falls
// before the books or outside the years they were numbered in.

#include "core/date.hpp"
#include "core/expected.hpp"
#include "storage/masters/audit_log.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/store.hpp"

namespace storage {

namespace {

// The date of the earliest voucher revision of any voucher, any status,
// superseded revisions included; none while there are no revisions.
BooksResult<std::optional<core::Date>> earliest_revision(Conn& c) {
  QV_TRY(text, query_one<std::optional<std::string>>(
                   c, "SELECT MIN(date) FROM voucher_revisions",
                   [](const sql::Stmt& s) -> BooksResult<std::optional<std::string>> { return s.text_or_null(0); }));
  if (!text || !*text) return std::optional<core::Date>{};
  auto date = core::Date::parse_iso(**text);
  if (!date) return std::unexpected(corrupt_row(core::json::Error{"voucher_revisions: date " + date.error()}));
  return std::optional<core::Date>{*date};
}

}  // namespace

BooksResult<Store::Company> Store::company() {
  return transaction([](Conn& c) { return storage::company(c); });
}

BooksResult<void> Store::alter_company(const Company& next, std::string_view by) {
  QV_CHECK(check_lock(Lock::Company{}, by));
  if (auto v = next.validate(); !v) return std::unexpected(BooksError(v.error()));
  return transaction([&](Conn& c) -> BooksResult<void> {
    QV_TRY(stored, storage::company(c));
    QV_TRY(earliest, earliest_revision(c));
    if (earliest) {
      if (next.fy_start != stored.fy_start)
        return std::unexpected(BooksError::conflict("financial year start cannot change once vouchers exist"));
      if (next.books_from > *earliest)
        return std::unexpected(
            BooksError::conflict("vouchers exist from " + earliest->iso() + "; books cannot begin later"));
    }
    const std::string after = json(next);
    QV_CHECK(exec(c, "UPDATE company SET data = ?1 WHERE id = 1", after));
    QV_CHECK(audit(c, by, "company", 1, "alter", json(stored), after));
    return {};
  });
}

}  // namespace storage
