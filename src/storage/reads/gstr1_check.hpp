#pragma once
// The check of the GSTR-1 parts kept in the company file (gstr1_parts.hpp)
// against the rows built again from the vouchers, for Data Verification.
//
//   QV_TRY(wrong, gstr1_part_mismatches(c));   // inside the store's transaction

#include <vector>

#include "core/expected.hpp"
#include "engine/balances.hpp"
#include "storage/sql/errors.hpp"
#include "storage/sql/query.hpp"

namespace storage {

// The kept parts whose masters stamp is current and whose rows differ
// from those built again from the vouchers (or do not read), as mismatches
// of ledger 0 dated the part's first day: the invoice rows the part holds
// and should hold, as debits, and the part named in words ("kept GSTR-1 of
// June 2026 differs from its vouchers"; a part of a month by its dates,
// "kept GSTR-1 of 1-Jun-2026 to 15-Jun-2026 ...", one that does not read
// "... does not read").
BooksResult<std::vector<engine::balances::Mismatch>> gstr1_part_mismatches(Conn& c);

}  // namespace storage
