#pragma once
// The GSTR-1 report's rows of parts of the books kept in the company file, so
// that the first GSTR-1 after opening does not build every invoice of the
// year again: a derived table under the rules of derived.hpp (not counted in
// user_version, made at opening when missing, covered by `verify` and
// Rebuild Balances).
//
// - `gstr1_parts` (from_date, to_date, masters, data): per period (a calendar
//   month or a part of one, as the store's GSTR-1 asks for them) the rows of
//   its GSTR-1 summary (`gst::returns::Gstr1Rows`) as text, with the stamp
//   of the masters they were built from (`gstr1_masters_stamp`). The trigger
//   `gstr1_parts_drop` deletes every part whose dates take in the old or the
//   new revision of a voucher of a Sales or Credit Note type (before or
//   after the change) when it moves to a new revision: a posting, an
//   alteration or a cancellation dated in a part takes it away, whoever
//   writes, also a build that does not know the table. A part counts only
//   while its masters stamp is current: a change of the company or of a
//   group, ledger, voucher type, unit or stock item that was there when it
//   was built makes it stale; a master created since does not. A file whose
//   trigger was missing for a while has its parts emptied when the trigger
//   is made again.
//
//   QV_CHECK(create_gstr1_parts(c));                      // with the other derived objects
//   auto stamp_of = [&](std::string_view bound) { return gstr1_masters_stamp(c, bound); };
//   QV_TRY(rows, kept_gstr1_part(c, from, to, stamp_of));  // none: build them, then
//   QV_TRY(stamp, gstr1_masters_stamp(c, std::nullopt));
//   QV_CHECK(keep_gstr1_part(c, from, to, stamp, built));

#include <functional>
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

// Makes the table and its trigger when missing, and the trigger again when
// its text is not this build's; empties the table when the trigger was
// missing. Inside the caller's transaction.
BooksResult<void> create_gstr1_parts(Conn& c);

// Whether the file has the table with its trigger.
BooksResult<bool> gstr1_parts_kept(Conn& c);

// The stamp of everything the return invoices are built from beside the
// vouchers: the company's record and the groups, ledgers, voucher types'
// base kinds, units and stock items as stored, each table up to the
// largest id it had when the stamp was made (so that a master created since,
// which no kept invoice names, leaves the stamp as it was; an altered or
// deleted one moves it). The text is those largest ids, a blank and a
// SHA-256 digest: "{groups} {ledgers} {types} {units} {items} {digest}".
// `bound` gives the ids of a stamp made before ("{groups} ... {items}", as
// `stamp_bound` cuts it from the stamp); none takes the tables' largest ids
// now. A bound that does not read gives "-", which no stamp equals.
BooksResult<std::string> gstr1_masters_stamp(Conn& c, std::optional<std::string_view> bound);
std::string_view stamp_bound(std::string_view stamp);

// The kept rows of [from, to] when the file has them and their stamp is the
// one `stamp_of(bound)` gives now for the bound they were stamped with; none
// when not (or when they do not read).
using StampOf = std::function<BooksResult<std::string>(std::string_view bound)>;
BooksResult<std::optional<gst::returns::Gstr1Rows>> kept_gstr1_part(Conn& c, core::Date from, core::Date to,
                                                                    const StampOf& stamp_of);

// Keeps the rows of [from, to], built with the masters of stamp `masters`,
// in place of any kept before; the other parts of the same month that are
// not a whole month go.
BooksResult<void> keep_gstr1_part(Conn& c, core::Date from, core::Date to, std::string_view masters,
                                  const gst::returns::Gstr1Rows& rows);

// Empties the table (inside the caller's transaction).
BooksResult<void> clear_gstr1_parts(Conn& c);
// Deletes the parts that the trigger deletes for new vouchers `first` to
// `last` written without moving `current_rev` (derive_new_vouchers of
// derived.hpp).
BooksResult<void> drop_gstr1_parts_of(Conn& c, core::VoucherId first, core::VoucherId last);

// The text form of the rows as the table keeps them, and back (without the
// documents issued, which the store reads for each period asked, and without
// `notes_against_bills`: rows that have it are not kept); none for a
// text that does not read.
std::string gstr1_rows_text(const gst::returns::Gstr1Rows& rows);
std::optional<gst::returns::Gstr1Rows> gstr1_rows_from_text(std::string_view text);

}  // namespace storage
