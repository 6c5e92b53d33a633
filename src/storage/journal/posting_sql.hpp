#pragma once
// The journal's writers: the steps that post a voucher and write its sealed
// revisions, and the daily ledger balances kept in step with the journal
// (with the range checks that keep every statement's sums within range).
// Everything here runs on a connection the caller already holds, inside the
// caller's write transaction (see store.hpp), and reports failures as
// `BooksError`s; what a transaction gathers (KeptTotals, PendingDaily) is
// the transaction's alone.
//
//   QV_CHECK(write_revision(c, v, base, RevisionKind::Created, by, {}));
//   QV_CHECK(apply(c, v, base, +1, monthly, &kept, &pending));  // the daily balances
//   QV_CHECK(write_daily(c, pending));                           // before the commit

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/date.hpp"
#include "core/decimal.hpp"
#include "core/expected.hpp"
#include "core/ids.hpp"
#include "core/voucher.hpp"
#include "engine/audit.hpp"
#include "storage/derived/journal_rows.hpp"
#include "storage/journal/revisions.hpp"
#include "storage/sql/query.hpp"

namespace storage {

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
