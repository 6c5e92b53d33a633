#pragma once
// The verification of the daily balances against the journal
// (verify.cpp).
//
//   QV_TRY(mismatches, verify_in(c));

#include "core/expected.hpp"
#include "engine/balances.hpp"
#include "storage/sql/errors.hpp"
#include "storage/sql/query.hpp"

namespace storage {

// The daily movements recomputed from the current revisions of the journal.
// Every ledger that a voucher in the books posts to must exist: a journal
// that names a missing ledger is reported by its row rather than written back.
BooksResult<engine::balances::Table> recompute_daily(Conn& c);

// The ledger-days whose stored figures differ from the ones recomputed from
// the journal, and the rows of the tables kept for speed that differ from
// what they are derived from (derived.hpp, the kept stock values), ordered
// by ledger id and then date.
BooksResult<std::vector<engine::balances::Mismatch>> ledger_mismatches(Conn& c);

// Those and the kept GSTR-1 months that differ from their vouchers
// (gstr1_check.hpp), ordered the same.
BooksResult<std::vector<engine::balances::Mismatch>> verify_in(Conn& c);

}  // namespace storage
