// Cost categories and cost centres. Categories are listed and created;
// centres are also altered. A centre's parent is in its own category, its
// parent chain never reaches itself, and once it has received an allocation
// it stays in its category.

#include "core/expected.hpp"
#include "core/text.hpp"
#include "storage/masters/audit_log.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/store.hpp"

namespace storage {

using core::CostCategoryId;
using core::CostCentreId;
using core::cost::CostCategory;
using core::cost::CostCentre;
using core::cost::CostCentreInput;

namespace {

// A centre's name and category as stored.
struct Stored {
  // Kept from before the update, as the old value in the audit entry.
  std::string name;
  // Compared with the requested category when the centre already has allocations.
  int64_t category = 0;
};

}  // namespace

// ---- cost categories ---------------------------------------------------------------

BooksResult<std::vector<Store::CostCategory>> Store::cost_categories() {
  return transaction([](Conn& c) {
    return query_all<CostCategory>(c, "SELECT id, name, seeded FROM cost_categories ORDER BY id",
                                   [](const sql::Stmt& s) -> BooksResult<CostCategory> {
                                     // The seeded column is an integer, and any value but 0 reads
                                     // as true.
                                     return CostCategory{CostCategoryId{s.int64(0)}, s.text(1), s.int64(2) != 0};
                                   });
  });
}

// Checks the name, inserts the row and writes the audit entry in one transaction, and returns the
// new id. The insert does not set the seeded column, which is left to the table's default.
BooksResult<CostCategoryId> Store::create_cost_category(std::string_view name, std::string_view by) {
  // The trimmed name is used from here on, so " Projects " is refused when "Projects" exists, and
  // a name made only of blanks counts as missing.
  const std::string_view trimmed = core::text::trim(name);
  if (trimmed.empty()) return std::unexpected(BooksError(core::ValidationError::required("name")));
  return transaction([&](Conn& c) -> BooksResult<CostCategoryId> {
    // Asked before the insert, so that a name in use comes back as an already-exists error that
    // names it, not as a failed statement.
    QV_TRY(taken, query_int(c, "SELECT EXISTS (SELECT 1 FROM cost_categories WHERE name = ?1)", trimmed));
    if (taken) return std::unexpected(already_exists(trimmed));
    QV_CHECK(exec(c, "INSERT INTO cost_categories (name) VALUES (?1)", trimmed));
    // Read directly after the insert, because a later insert on the same connection would change
    // the value.
    const CostCategoryId id{c.last_insert_rowid()};
    QV_CHECK(audit(c, by, "cost_category", id.value(), "create", std::nullopt, json(trimmed)));
    return id;
  });
}

// ---- cost centres ------------------------------------------------------------------

BooksResult<std::vector<Store::CostCentre>> Store::cost_centres() {
  return transaction([](Conn& c) {
    return query_all<CostCentre>(
        c, "SELECT id, name, category_id, parent_id FROM cost_centres ORDER BY name",
        [](const sql::Stmt& s) -> BooksResult<CostCentre> {
          // A NULL parent_id stays an empty optional, which marks a centre without a parent,
          // rather than turning into id 0.
          std::optional<CostCentreId> parent;
          if (auto p = s.int64_or_null(3)) parent = CostCentreId{*p};
          return CostCentre{CostCentreId{s.int64(0)}, s.text(1), CostCategoryId{s.int64(2)}, parent};
        });
  });
}

// The input is validated by itself before the transaction begins; the check that needs the stored
// data runs inside it, on the same connection as the insert.
BooksResult<CostCentreId> Store::create_cost_centre(const CostCentreInput& input, std::string_view by) {
  if (auto v = input.validate(); !v) return std::unexpected(BooksError(v.error()));
  return transaction([&](Conn& c) -> BooksResult<CostCentreId> {
    // No id is passed because the centre does not exist yet; alter_cost_centre passes its own.
    QV_CHECK(check_centre(c, input, std::nullopt));
    QV_CHECK(exec(c, "INSERT INTO cost_centres (name, category_id, parent_id) VALUES (?1, ?2, ?3)",
                  core::text::trim(input.name), input.category, input.parent));
    const CostCentreId id{c.last_insert_rowid()};
    QV_CHECK(audit(c, by, "cost_centre", id.value(), "create", std::nullopt, json(input)));
    return id;
  });
}

// Replaces the name, category and parent together, so the input must also carry the values that
// are meant to stay. The edit lock is checked first, then the input, and only then is the stored
// centre read.
BooksResult<void> Store::alter_cost_centre(CostCentreId id, const CostCentreInput& input, std::string_view by) {
  QV_CHECK(check_lock(Lock::CostCentre{id}, by));
  if (auto v = input.validate(); !v) return std::unexpected(BooksError(v.error()));
  return transaction([&](Conn& c) -> BooksResult<void> {
    QV_TRY(stored, query_one<Stored>(
                       c, "SELECT name, category_id FROM cost_centres WHERE id = ?1",
                       [](const sql::Stmt& s) -> BooksResult<Stored> {
                         return Stored{s.text(0), s.int64(1)};
                       },
                       id));
    // Without this check the update would match no row and still succeed, and the audit would
    // record a change that never happened.
    if (!stored) return std::unexpected(BooksError::not_found("cost centre", id));
    QV_CHECK(check_centre(c, input, id));
    QV_TRY(allocated, query_int(c, "SELECT EXISTS (SELECT 1 FROM centre_allocations WHERE centre_id = ?1)", id));
    // Only a change of category is refused. A centre in category 1 with an allocation cannot be
    // given category 2, but it can still be renamed or put under another parent; one without
    // allocations may move.
    if (allocated && input.category.value() != stored->category)
      return std::unexpected(BooksError::conflict("a cost centre with allocations cannot move to another category"));
    QV_CHECK(exec(c, "UPDATE cost_centres SET name = ?1, category_id = ?2, parent_id = ?3 WHERE id = ?4",
                  core::text::trim(input.name), input.category, input.parent, id));
    // The old name comes from the row read before the update, since by now the table holds the new
    // one.
    QV_CHECK(audit(c, by, "cost_centre", id.value(), "alter", json(stored->name), json(input.name)));
    return {};
  });
}

}  // namespace storage
