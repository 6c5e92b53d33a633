#pragma once
// The voucher journal of a company file as the rest of the store sees it: the
// readers of stored vouchers and revisions, the steps that post a voucher and
// write its sealed revisions, the daily ledger balances kept in step with the
// journal, the open bills of a ledger and the party of an invoice. Everything
// here runs on a connection the caller already holds, inside the caller's
// transaction (see store.hpp), and reports failures as `BooksError`s.
//
//   QV_TRY(kv, current(c, id));                 // the voucher as it now stands
//   QV_TRY(list, vouchers_in(c, from, to));     // current bodies of a period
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
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/date.hpp"
#include "core/expected.hpp"
#include "core/group.hpp"
#include "core/ids.hpp"
#include "core/ledger.hpp"
#include "core/voucher.hpp"
#include "core/voucher_kind.hpp"
#include "core/voucher_type.hpp"
#include "engine/audit.hpp"
#include "engine/balances.hpp"
#include "engine/open_bill.hpp"
#include "engine/report_accounts.hpp"
#include "engine/trail.hpp"
#include "storage/derived/journal_rows.hpp"
#include "storage/sql/query.hpp"

namespace storage {

using core::voucher::BaseKind;
using core::voucher::Numbering;
using core::voucher::Voucher;
using core::voucher::VoucherDraft;
// A voucher together with the base kind of its voucher type.
using engine::balances::KindedVoucher;

// ---- readers of the journal (voucher_sql.cpp) --------------------------------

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

// The current revision of every voucher whose current date lies within
// [from, to] (both included), ordered by date and then voucher id; every status
// and kind. A reversed period gives an empty list.
BooksResult<std::vector<Voucher>> vouchers_in(Conn& c, core::Date from, core::Date to);

// The vouchers of `vouchers_in`, in its order, handed to `each` a batch at a
// time as they are read, each freed by the caller; `each` answers false to
// stop. A row that does not read ends the read with its error, after the
// vouchers before its batch were handed out.
BooksResult<void> each_voucher_in(Conn& c, core::Date from, core::Date to, const std::function<bool(Voucher&&)>& each);

// The vouchers of `vouchers_in` as far as a day book reads them
// (engine::reports::day_book_voucher of each), in the same order: number,
// type, date, status and the first entry line from the journal's columns,
// and from the body's text only the first line's amount as stored (its
// places). A body in which that amount is not found, or disagrees with the
// column, is decoded whole, so a damaged body gives the error that
// `vouchers_in` gives for it; only what a row shows is read, so damage
// elsewhere in a body goes unseen here. A voucher without entry lines is
// decoded whole too: its row shows its party and its item lines.
using engine::reports::DayBookVoucher;
BooksResult<std::vector<DayBookVoucher>> day_book_vouchers_in(Conn& c, core::Date from, core::Date to);

// The same vouchers made into rows as they are read: `row_of` of each, in the
// same order, without a list of all the parts held beside the rows.
BooksResult<std::vector<engine::reports::Row>> day_book_rows_in(
    Conn& c, core::Date from, core::Date to, const std::function<engine::reports::Row(const DayBookVoucher&)>& row_of);

// What the voucher register shows of a voucher of `vouchers_in`: its id,
// revision, number, type, date, status and narration (an alteration reads it
// whole by its id), the ledger of its first entry line and the sum of its
// debit lines in paise; a voucher without entry lines (decoded whole) also
// keeps its party, and its sum is that of its item lines. Only these are
// held: a register of a year holds 100,000 of them.
struct ListedVoucher {
  core::VoucherId id;
  uint32_t rev = 1;
  std::string number;
  core::VoucherTypeId voucher_type;
  core::Date date;
  core::voucher::Status status = core::voucher::Status::Posted;
  std::string narration;
  std::optional<core::LedgerId> first_ledger;
  std::optional<core::LedgerId> party;  // a voucher without entry lines only
  int64_t debit = 0;
  friend bool operator==(const ListedVoucher&, const ListedVoucher&) = default;
};

// The same of a voucher read whole.
ListedVoucher listed(const Voucher& v);

// The vouchers of `vouchers_in` as the register shows them, in the same order:
// from the journal's columns, and from the body's text only the narration
// (and the number of a later revision). As for the day book, a body whose
// narration is not found is decoded whole.
BooksResult<std::vector<ListedVoucher>> listed_vouchers_in(Conn& c, core::Date from, core::Date to);

// The vouchers of `vouchers_in` that count in the GST returns (Posted, of a
// type whose base kind is Sales, Purchase, Credit Note or Debit Note), with
// that base kind, in the same order; only their bodies are decoded.
BooksResult<std::vector<KindedVoucher>> return_vouchers_in(Conn& c, core::Date from, core::Date to);

// The same handed out one by one as each is read, its body as its text, not
// yet decoded, with the revision's date column (the views live until `each`
// returns): `start(n)` first with the number of places of the period's order
// (its revisions, current or not), then `each(place, voucher id, rev, body,
// base kind, date)` for each revision of a return kind whose column says
// Posted, in the order of the vouchers' key (not of their places), `place`
// giving its rank in the order of `vouchers_in` (some places stay empty).
// `read_return_body` of the body gives the voucher, which counts when its
// own status is Posted. `kinds` Outward keeps the Sales and Credit Notes
// alone, all that GSTR-1 reads. The first error, a sink's too, ends the read.
enum class ReturnKinds { All, Outward };
using ReturnBodySink = std::function<BooksResult<void>(uint32_t place, int64_t voucher_id, int64_t rev,
                                                       std::string_view body, BaseKind base, std::string_view date)>;
BooksResult<void> each_return_body_in(Conn& c, core::Date from, core::Date to, ReturnKinds kinds,
                                      const std::function<void(std::size_t places)>& start, const ReturnBodySink& each);
// The same read in slices, each on a connection of its own that sees what
// the planning one sees: the period's revisions planned once (their places
// in the period's order, and the runs of neighbouring voucher ids that one
// search of the key reads), `slices_of` them cut into up to `n` slices of
// about equal numbers of revisions (the runs cut where a slice ends, between
// two vouchers), and each slice read by
// `each_return_body_in_slice` as `each_return_body_in` reads the whole
// (`start` apart: the places are the plan's, `revs.size()` of them). Slices
// apart hand out places apart.
struct CurrentRuns {
  std::string first, last;                                // the period's dates
  std::vector<int64_t> revs;                              // each place's revision, in the period's order
  std::vector<std::pair<int64_t, uint32_t>> places;       // (voucher id, place), by voucher id
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // ranges of `places`
};
BooksResult<CurrentRuns> plan_current_runs(Conn& c, core::Date from, core::Date to);
std::vector<std::pair<std::size_t, std::size_t>> slices_of(CurrentRuns& plan, std::size_t n);
BooksResult<void> each_return_body_in_slice(Conn& c, const CurrentRuns& plan, std::pair<std::size_t, std::size_t> slice,
                                            ReturnKinds kinds, const ReturnBodySink& each);
// The voucher of a revision's body, checked against its row (check_stored);
// safe to call from several threads at once.
BooksResult<Voucher> read_return_body(std::string_view body, int64_t voucher_id, int64_t rev);

// The vouchers of `vouchers_in` that have an entry line on `ledger` in their
// current revision, in the same order, as far as a ledger account reads them
// (engine::reports::ledger_voucher of each): read from the journal's columns
// through the vouchers on each ledger (derived.hpp), so neither the vouchers
// that do not touch the ledger nor the bodies of those that do are read. A
// stored date or status that does not read is `Storage` "corrupt row: voucher
// {} revision {}: {}".
using engine::reports::LedgerVoucher;
BooksResult<std::vector<LedgerVoucher>> ledger_vouchers_in(Conn& c, core::LedgerId ledger, core::Date from,
                                                           core::Date to);
// The same vouchers handed to `each` one at a time as they are read (the
// object may be reused: it is good only during the call), `start` called
// before the first; called again when the read begins afresh (a row the
// vouchers on each ledger keep without what a ledger account shows: the
// journal's lines are read instead), every voucher after it then handed out
// again.
BooksResult<void> each_ledger_voucher_in(Conn& c, core::LedgerId ledger, core::Date from, core::Date to,
                                         const std::function<void()>& start,
                                         const std::function<void(const LedgerVoucher&)>& each);

// Checks a voucher decoded from the revision row (`voucher_id`, `rev`): it
// names that row, and its amounts and quantities are what the journal can
// hold. The error is `Storage` "corrupt row: voucher {} revision {}: {}".
BooksResult<void> check_stored(const Voucher& v, int64_t voucher_id, int64_t rev);

// ---- writers of the journal (voucher_sql.cpp) --------------------------------

// Why a revision is written (the `kind` column of `voucher_revisions`).
using engine::audit::RevisionKind;

// Writes the entry lines, bill and cost-centre allocations and item lines of
// `v` under its id and rev, seals them with the revision row (the schema's
// triggers refuse an unbalanced revision and bills that do not add up to their
// line) and advances the voucher's `current_rev` to it.
BooksResult<void> write_revision(Conn& c, const Voucher& v, BaseKind base, RevisionKind kind, std::string_view by,
                                 const std::vector<engine::audit::Change>& changes);
// The same rows gathered into `rows` (journal_rows.hpp), written later
// without advancing `current_rev`: for a new voucher written at its first
// revision at once (a batch, PostingLookups::Batch). An amount or a
// quantity beyond what the journal holds is its error, with the voucher's
// rows added so far left in `rows` (the posting fails with it).
BooksResult<void> add_revision_rows(JournalRows& rows, const Voucher& v, BaseKind base, RevisionKind kind,
                                    std::string_view by, const std::vector<engine::audit::Change>& changes);

// An amount in whole paise as the file keeps it; the money error of an
// amount with finer fractions or beyond the range.
BooksResult<int64_t> paise(const core::Decimal& amount);

// A ledger's opening and its debit and credit totals over all days (paise),
// as the range check of an added voucher reads them.
struct LedgerTotals {
  int64_t opening = 0, debit = 0, credit = 0;
};
// The totals of the ledgers that a transaction's postings touched, and the
// figures of all ledgers together, kept up to date by `apply` as it adds to
// them; it lives only as long as the transaction.
struct KeptTotals {
  std::unordered_map<core::LedgerId, LedgerTotals> ledgers;
  std::optional<int64_t> all;  // paise, never beyond kReportableFigures
};

// The debits and credits that a transaction's postings add to the daily
// balances, gathered per ledger and day (paise, each total within range as
// the range check keeps a ledger's totals) and written together by
// `write_daily` before the transaction commits: a ledger-day that many
// vouchers of a batch touch (the sales and tax ledgers on every invoice) is
// then written once. Nothing in a posting reads the daily balances once the
// range check has read a ledger's totals, and that check keeps them itself.
struct PendingDaily {
  struct Day {
    core::LedgerId ledger;
    core::Date date;
    bool operator==(const Day&) const = default;
  };
  struct DayHash {
    std::size_t operator()(const Day& d) const {
      return std::hash<uint64_t>{}(static_cast<uint64_t>(d.ledger.value()) * 1000003u +
                                   static_cast<uint64_t>(d.date.days()));
    }
  };
  // Looked up per entry line, a hundred thousand ledger-days in a large
  // batch: hashed, and put in ledger and day order when written.
  std::unordered_map<Day, std::pair<int64_t, int64_t>, DayHash> days;
};

// Adds the gathered debits and credits to `ledger_daily` (and so, through
// its triggers, to the monthly sums) in ledger and day order, and empties
// `pending`.
BooksResult<void> write_daily(Conn& c, PendingDaily& pending);

// The most that the ledgers' figures together may come to, in paise: every
// opening balance and every debit and credit of every day, all taken as
// positive amounts (10^16 rupees). Any total a statement forms lies within
// them, so with this bound (and room left for the stock values) no statement
// leaves the range its sums are kept in; a posting beyond it is refused with
// "line {}: amounts this large cannot be reported (totals would exceed {})".
inline constexpr int64_t kReportableFigures = 1'000'000'000'000'000'000;

// Adds (sign +1) or takes off (sign -1) the voucher's gross debits and credits
// in `ledger_daily`; only Posted vouchers of the kinds that count in the books
// (Contra to Debit Note) change anything. A ledger-day whose debit and credit
// are both back to zero loses its row. `monthly` says whether the file keeps
// the monthly sums (derived.hpp) that the range check of an added voucher
// reads; none: look it up. With `kept`, the range check of an added voucher
// reads each ledger's totals once and then takes them from there. An added
// voucher that would take the ledgers' figures together beyond
// kReportableFigures is refused at the line that does.
// With `pending`, an added voucher's lines go there instead, for
// `write_daily` to write before the transaction commits.
BooksResult<void> apply(Conn& c, const Voucher& v, BaseKind base, int sign, std::optional<bool> monthly = std::nullopt,
                        KeptTotals* kept = nullptr, PendingDaily* pending = nullptr);

// Whether a voucher of this status and base kind counts in the ledgers.
bool counts_in_books(core::voucher::Status status, BaseKind base);
// Whether it moves stock.
bool counts_in_stock(core::voucher::Status status, BaseKind base);

}  // namespace storage
