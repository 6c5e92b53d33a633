// Voucher types: the 16 seeded with every company and those created later.
// They are only listed and created; their names form a name space of their own.

#include "core/expected.hpp"
#include "core/text.hpp"
#include "storage/masters/audit_log.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/reads/kept_masters.hpp"
#include "storage/store.hpp"

namespace storage {

using core::voucher::VoucherType;

BooksResult<std::vector<Store::VoucherType>> Store::voucher_types() {
  // The kept list while the file is unchanged (kept_masters.hpp).
  return transaction([&](Conn& c) -> BooksResult<std::vector<VoucherType>> {
    QV_TRY(masters, kept_masters(c));
    QV_TRY(list, masters->voucher_types(c));
    return *list;
  });
}

BooksResult<core::VoucherTypeId> Store::create_voucher_type(const engine::VoucherTypeInput& input,
                                                            std::string_view by) {
  const std::string_view name = core::text::trim(input.name);
  if (name.empty()) return std::unexpected(BooksError(core::ValidationError::required("name")));
  return transaction([&](Conn& c) -> BooksResult<core::VoucherTypeId> {
    QV_TRY(taken, query_int(c, "SELECT EXISTS (SELECT 1 FROM voucher_types WHERE name = ?1)", name));
    if (taken)
      return std::unexpected(BooksError::conflict("voucher type " + core::text::quoted(name) + " already exists"));
    QV_CHECK(exec(c, "INSERT INTO voucher_types (name, base, numbering) VALUES (?1, ?2, ?3)", name, tag(input.base),
                  json(input.numbering)));
    const core::VoucherTypeId id{c.last_insert_rowid()};
    QV_CHECK(audit(c, by, "voucher_type", id.value(), "create", std::nullopt, json(input)));
    return id;
  });
}

}  // namespace storage
