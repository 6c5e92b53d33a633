#pragma once
// The voucher register's reading of the journal: the current vouchers of a
// period as the register lists them, read from the columns the file keeps
// (the kept voucher rows when it has them, else the journal's own) and, of
// the bodies, only the narration's text. Everything here runs on a
// connection the caller already holds, inside the caller's transaction (see
// store.hpp), and reports failures as `BooksError`s; `listed` touches no
// connection.
//
//   QV_TRY(rows, listed_vouchers_in(c, from, to));   // the register of a period
//   ListedVoucher row = listed(v);                   // of a voucher read whole

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/date.hpp"
#include "core/expected.hpp"
#include "core/ids.hpp"
#include "core/voucher.hpp"
#include "engine/listed_voucher.hpp"
#include "storage/journal/revisions.hpp"
#include "storage/sql/query.hpp"

namespace storage {

// What the voucher register shows of a voucher (listed_voucher.hpp): of a
// voucher of `vouchers_in`, read here from the journal's columns, and of a
// voucher read whole.
using engine::listed;
using engine::ListedVoucher;

// The vouchers of `vouchers_in` as the register shows them, in the same order:
// from the journal's columns, and from the body's text only the narration
// (and the number of a later revision). As for the day book, a body whose
// narration is not found is decoded whole, and so is a voucher without entry
// lines; each voucher decoded whole is listed as `give_out` leaves it.
BooksResult<std::vector<ListedVoucher>> listed_vouchers_in(Conn& c, core::Date from, core::Date to,
                                                           const GiveOut& give_out = {});

// ---- the register's head columns, which the day book reads too -----------------

// The first columns of a listed voucher: id, revision, date, status, type
// and number. The number of a first revision is the one it was given, kept
// in `vouchers`; a later one may carry another (a manual number altered),
// read from its body.
#define QV_LISTED_HEAD                                                                \
  "SELECT r.voucher_id, r.rev, r.date, r.status, v.type_id,\n"                        \
  "  CASE WHEN r.rev = 1 THEN v.number WHEN json_type(r.body, '$.number') = 'text'\n" \
  "    THEN r.body ->> '$.number' END,\n"

// Those columns into `v`, whose other fields are left as they are; false
// when one does not read.
bool read_listed_head(const sql::Stmt& s, ListedVoucher& v);

}  // namespace storage
