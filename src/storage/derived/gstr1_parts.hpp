#pragma once
// The GSTR-1 report's rows of parts of the books kept in the company file, so
// that the first GSTR-1 after opening does not build every invoice of the
// year again: a derived table under the rules of derived.hpp (not counted in
// user_version, made at opening when missing, covered by `verify` and
// Rebuild Balances).
//
// - `gstr1_parts` (from_date, to_date, masters, data): per period (a calendar
//   month or a part of one, as the store's GSTR-1 asks for them) the rows of
//   its GSTR-1 summary (`gst::returns::Gstr1Rows`, its documents issued
//   included, in the form that joins with other parts') as text, with the stamp
//   of the masters they were built from (`gstr1_masters_stamp`). The trigger
//   `gstr1_parts_drop` deletes every part whose dates take in the old or the
//   new revision of a voucher of a Sales, Credit Note or Debit Note type (before or
//   after the change) when it moves to a new revision: a posting, an
//   alteration or a cancellation dated in a part takes it away, whoever
//   writes, also a build that does not know the table. A part counts only
//   while its masters stamp is current.
//
// - `gstr1_masters` (one row: changes, and last_{table} per master table):
//   the count of changes to the masters the invoices are built from, which
//   the stamp is made of. Triggers on the company, groups, ledgers, voucher
//   types, units and stock items raise it whenever a row's columns that the
//   invoices or the documents issued read change, a row is deleted, or a row is added in the place
//   of one (an id not beyond the largest the table has had, kept beside the
//   count); a master created since (a larger id) leaves it as it was, so
//   the parts built before still count. The count starts at a random number
//   whenever it is made or the parts are emptied. A file whose triggers were
//   missing for a while has its parts emptied when they are made again.
//
//   QV_CHECK(create_gstr1_parts(c));                  // with the other derived objects
//   QV_TRY(stamp, gstr1_masters_stamp(c));            // none: nothing is kept
//   QV_TRY(rows, kept_gstr1_part(c, from, to, *stamp));  // none: build them, then
//   QV_CHECK(keep_gstr1_part(c, from, to, *stamp, built));

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.hpp"
#include "core/expected.hpp"
#include "core/ids.hpp"
#include "engine/balances.hpp"
#include "gst/gstr1.hpp"
#include "storage/sql/errors.hpp"
#include "storage/sql/query.hpp"

namespace storage {

// Makes the tables and their triggers when missing, and a trigger again when
// its text is not this build's; empties the parts (and starts the count
// afresh) when any was missing or made again or the count has no row. Inside
// the caller's transaction.
BooksResult<void> create_gstr1_parts(Conn& c);

// Whether the file has both tables with all their triggers.
BooksResult<bool> gstr1_parts_kept(Conn& c);

// The stamp of everything the kept rows are built from beside the vouchers,
// as the masters' change count gives it, and of the text form they are kept
// in ("changes {count}, gstr1-rows {version}"); none
// when the file does not keep the parts (a table or trigger missing) or has
// no count.
BooksResult<std::optional<std::string>> gstr1_masters_stamp(Conn& c);

// The kept rows of [from, to] when the file has them with masters stamp
// `stamp` (gstr1_masters_stamp's of now); none when not (or when they do not
// read).
BooksResult<std::optional<gst::returns::Gstr1Rows>> kept_gstr1_part(Conn& c, core::Date from, core::Date to,
                                                                    std::string_view stamp);

// Keeps the rows of [from, to], built with the masters of stamp `masters`,
// in place of any kept before; the other parts of the same month that are
// not a whole month go.
BooksResult<void> keep_gstr1_part(Conn& c, core::Date from, core::Date to, std::string_view masters,
                                  const gst::returns::Gstr1Rows& rows);

// Empties the table and starts the masters' change count afresh (inside
// the caller's transaction).
BooksResult<void> clear_gstr1_parts(Conn& c);
// Deletes the parts that the trigger deletes for new vouchers `first` to
// `last` written without moving `current_rev` (derive_new_vouchers of
// derived.hpp).
BooksResult<void> drop_gstr1_parts_of(Conn& c, core::VoucherId first, core::VoucherId last);

// The text form of the rows as the table keeps them, documents issued
// included, and back (without `notes_against_bills`: rows that have it are
// not kept); none for a text that does not read, one of another version
// of the form too.
std::string gstr1_rows_text(const gst::returns::Gstr1Rows& rows);
std::optional<gst::returns::Gstr1Rows> gstr1_rows_from_text(std::string_view text);

}  // namespace storage
