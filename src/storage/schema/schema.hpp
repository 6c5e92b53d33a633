#pragma once
// The company file's schema, built and upgraded by four migration steps whose
// progress the file's user_version records, and the rows that company
// creation seeds. Money is INTEGER paise, quantities INTEGER thousandths,
// dates TEXT "YYYY-MM-DD", records without columns of their own JSON text.
// Triggers keep the journal and the audit log append-only, refuse to delete
// vouchers and seeded rows, and refuse a revision whose lines do not balance.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/group.hpp"
#include "core/voucher_kind.hpp"
#include "storage/sql/query.hpp"

namespace storage {

// The last migration step; a file of a later user_version is refused.
inline constexpr int kSchemaVersion = 4;

inline constexpr std::string_view kNewerFileText = "this file was created by a newer version of Quorvantis";

// The file's user_version.
BooksResult<int64_t> user_version(Conn& c);

// `Conflict` "this file was created by a newer version of Quorvantis" for a
// version above kSchemaVersion (a negative one counts as above).
BooksResult<void> refuse_newer(int64_t version);

// Brings the schema up to date: refuses a newer file before any change, then
// runs the missing steps in order in one write transaction (begin_write of
// query.hpp: it waits for another program's write), setting user_version
// after each; any failure rolls everything back, leaving the file at its
// previous version and content. A file whose schema is up to date is not
// written.
BooksResult<void> migrate(Conn& c);

// Runs the steps up to `target` only (1 to kSchemaVersion): the schema of an
// older file, as an older build left it.
BooksResult<void> migrate_to(Conn& c, int target);

// One of the 28 groups seeded with a company, in insertion order.
struct SeededGroup {
  std::string_view name;
  std::optional<std::string_view> parent;  // a group seeded earlier
  core::group::Nature nature;
  bool affects_gross_profit;
};
std::span<const SeededGroup> seeded_groups();

// One of the 16 voucher types seeded with a company, in `BaseKind` order.
struct SeededVoucherType {
  std::string_view name;
  core::voucher::BaseKind base;
};
std::span<const SeededVoucherType> seeded_voucher_types();

// The ledger seeded with a company, and its group.
inline constexpr std::string_view kCashLedger = "Cash";
inline constexpr std::string_view kCashGroup = "Cash-in-Hand";

// Inserts the 28 groups, the 16 voucher types (automatic numbering that
// restarts each financial year) and the ledger "Cash" under "Cash-in-Hand",
// inside the caller's transaction.
BooksResult<void> seed_company(Conn& c);

}  // namespace storage
