#pragma once
// The stored revisions of the voucher journal, decoded: a voucher as it now
// stands, every revision of one voucher, the whole journal, the current
// vouchers of a period handed out in batches, and the checks that a body
// read from the file passes. Everything here runs on a connection the caller
// already holds, inside the caller's transaction (see store.hpp), and
// reports failures as `BooksError`s; `read_body` and `check_stored` touch no
// connection and are safe to call from several threads at once.
//
//   QV_TRY(kv, current(c, id));                 // the voucher as it now stands
//   QV_TRY(history, revisions(c, id));          // every revision, oldest first
//   QV_TRY(journal, current_journal(c));        // every voucher with its kind
//
// What is read from the file is checked as it is decoded: a stored voucher
// body that does not decode, that names another voucher or revision than the
// row it sits in, or whose amounts are not whole paise (quantities not whole
// thousandths) is the `Storage` error "corrupt row: voucher {} revision {}: {}".
// A body in the compact form the store writes is read straight from its text
// (core/voucher_compact.hpp); one of any other form, or damaged, is decoded
// through the JSON layer, whose error it gives.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.hpp"
#include "core/expected.hpp"
#include "core/ids.hpp"
#include "core/voucher.hpp"
#include "core/voucher_kind.hpp"
#include "core/voucher_type.hpp"
#include "engine/audit.hpp"
#include "engine/balances.hpp"
#include "storage/sql/query.hpp"

namespace storage {

using core::voucher::BaseKind;
using core::voucher::Numbering;
using core::voucher::Voucher;
using core::voucher::VoucherDraft;
// A voucher together with the base kind of its voucher type.
using engine::balances::KindedVoucher;

// Why a revision is written (the `kind` column of `voucher_revisions`).
using engine::audit::RevisionKind;

// The base kind and numbering of a voucher type.
struct VoucherTypeInfo {
  BaseKind base = BaseKind::Journal;
  Numbering numbering;
};

// `NotFound` ("voucher type", id) when there is no such type; `Storage`
// "corrupt row: {}" when its base or numbering does not read.
BooksResult<VoucherTypeInfo> voucher_type_of(Conn& c, core::VoucherTypeId id);

// The voucher's current revision and its type's base kind; `NotFound`
// ("voucher", id) when there is no such voucher.
BooksResult<KindedVoucher> current(Conn& c, core::VoucherId id);

// Every voucher's current revision with its base kind, in the database's order.
BooksResult<std::vector<KindedVoucher>> current_journal(Conn& c);

// Every revision of one voucher, oldest first; `NotFound` ("voucher", id) when
// it has none.
BooksResult<std::vector<engine::audit::Revision>> revisions(Conn& c, core::VoucherId id);

// What a reader of a period's lists does to a voucher it decodes whole
// before it lists it, on the caller's connection: the store's giving it out
// (a godown transfer at cost, transfer_costs.hpp). Empty: nothing.
using GiveOut = std::function<BooksResult<void>(Voucher&)>;

// The vouchers of `vouchers_in` (current_runs.hpp), in its order, handed to `each` a batch at a
// time as they are read, each freed by the caller; `each` answers false to
// stop. A row that does not read ends the read with its error, after the
// vouchers before its batch were handed out.
BooksResult<void> each_voucher_in(Conn& c, core::Date from, core::Date to, const std::function<bool(Voucher&&)>& each);

// Checks a voucher decoded from the revision row (`voucher_id`, `rev`): it
// names that row, and its amounts and quantities are what the journal can
// hold. The error is `Storage` "corrupt row: voucher {} revision {}: {}".
BooksResult<void> check_stored(const Voucher& v, int64_t voucher_id, int64_t rev);

// The `Storage` error "corrupt row: voucher {} revision {}: {reason}".
BooksError corrupt_revision(int64_t voucher_id, int64_t rev, std::string_view reason);

// The body of a revision row, decoded and checked: read straight from the
// compact text the store writes, or, when it is of another form or damaged,
// through the JSON layer, which gives the error.
BooksResult<Voucher> read_body(std::string_view text, int64_t voucher_id, int64_t rev);

// The body of one revision, decoded and checked; the `Storage` error
// "corrupt row: ... the revision is missing" when there is no such row.
BooksResult<Voucher> revision_body(Conn& c, int64_t voucher_id, int64_t rev);

// A revision row as read, before its body is decoded.
struct StoredBody {
  std::string body;
  int64_t voucher_id = 0;
  int64_t rev = 0;
};

// Decodes the bodies in their order, on a few threads when the list is long
// (decode_slices.hpp).
BooksResult<std::vector<Voucher>> decode_bodies(std::vector<StoredBody>& rows);

}  // namespace storage
