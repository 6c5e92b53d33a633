#pragma once
// The audit log of master data, company creation and balance rebuilds: one
// row per change, appended in the same transaction as the change (so a change
// that rolls back leaves no audit row). The database fills in the row's id and
// its UTC time stamp, and refuses to change or delete audit rows.
//
//   QV_CHECK(audit(c, by, "ledger", id.value(), "alter", json(old_input), json(new_input)));
//   QV_CHECK(audit(c, by, "group", id.value(), "delete", json(group), std::nullopt));

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.hpp"
#include "storage/sql/query.hpp"

namespace storage {

// Appends one audit row. `before` and `after` are JSON texts made by
// `storage::json` of the record before and after the change, none where
// absent (stored as NULL).
BooksResult<void> audit(Conn& c, std::string_view by, std::string_view entity, int64_t entity_id,
                        std::string_view action, const std::optional<std::string>& before,
                        const std::optional<std::string>& after);

}  // namespace storage
