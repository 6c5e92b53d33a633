#pragma once
// The master records that posting reads, each read once per transaction: the
// company, the groups, and the ledgers, voucher types, stock items, units,
// godowns and cost centres that the drafts name. A batch of a thousand drafts
// naming the same few ledgers then decodes each ledger once, not once per line.
//
//   PostingLookups look(c);                       // inside the transaction
//   for (const auto& d : drafts) QV_TRY(v, post_in(look, d, by));
//
// Posting writes no master record, so what was read stays true for the whole
// transaction, and the ledger totals follow the transaction's own postings.
// The store keeps the lookups of its last posting for the next one only while
// nothing else was written to the file in between, by this connection or
// another (its file stamp), and drops them with any rollback; amending and
// cancelling make their own. Only records that were found are kept: a
// missing one is looked up again and gives its `NotFound` error each time,
// exactly as a direct read does.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/company.hpp"
#include "core/expected.hpp"
#include "core/group.hpp"
#include "core/ids.hpp"
#include "core/inventory.hpp"
#include "core/ledger.hpp"
#include "engine/to_invoice.hpp"
#include "storage/derived/derived.hpp"
#include "storage/derived/journal_rows.hpp"
#include "storage/journal/posting_sql.hpp"
#include "storage/journal/revisions.hpp"

namespace storage {

class PostingLookups {
 public:
  explicit PostingLookups(Conn& c) : c_(c) {}
  PostingLookups(const PostingLookups&) = delete;
  PostingLookups& operator=(const PostingLookups&) = delete;

  Conn& conn() { return c_; }

  // Each record is given as a pointer into the lookups, living as long as
  // they do: a posting reads the same few records for every line of every
  // voucher of a batch, and copies none of them.
  BooksResult<const core::company::Company*> company();
  // Every group, in id order.
  BooksResult<const std::vector<core::group::Group>*> groups();
  // `NotFound` ("ledger", id) when there is none.
  BooksResult<const core::ledger::LedgerInput*> ledger(core::LedgerId id);
  // `NotFound` ("voucher type", id) when there is none.
  BooksResult<const VoucherTypeInfo*> voucher_type(core::VoucherTypeId id);
  // `NotFound` ("stock item", id) when there is none.
  BooksResult<const core::inventory::StockItemInput*> item(core::StockItemId id);
  // `NotFound` ("unit", id) when there is none.
  BooksResult<const core::inventory::UnitInput*> unit(core::UnitId id);
  BooksResult<bool> godown_exists(core::GodownId id);
  // The cost category of a cost centre; none when there is no such centre.
  BooksResult<std::optional<int64_t>> centre_category(core::CostCentreId id);
  // Whether the file keeps the monthly sums of the daily balances (derived.hpp).
  BooksResult<bool> monthly_kept();
  // Whether it keeps the bill totals (derived.hpp).
  BooksResult<bool> bill_totals_kept();
  // The totals of the ledgers that this transaction's postings added to.
  KeptTotals& totals() { return totals_; }
  // The daily balances this transaction's postings add, written by
  // `write_daily` before it commits (empty between transactions).
  PendingDaily& daily() { return daily_; }

  // A batch of new vouchers (post_vouchers): each is written at its first
  // revision at once, without moving `current_rev`, so the triggers that keep
  // the derived tables do not run voucher by voucher; `derive_new_vouchers`
  // (derived.hpp) writes their part for the whole batch after its last
  // voucher. Until then the bill totals lack the batch's allocations, so the
  // batch keeps what its vouchers add to each bill, for the bill checks of
  // the vouchers after them (bill_is_open). The journal rows of its vouchers
  // (all but the `vouchers` row, written at once for its id) wait in `rows`
  // and go to the file 128 vouchers at a time (journal_rows.hpp):
  // whatever reads the journal tables in the middle of a batch (the checks
  // of tracked item lines, the bill checks of a file without bill totals)
  // calls `write_pending` first.
  struct Batch {
    std::optional<core::VoucherId> first;
    std::optional<core::VoucherId> last;
    JournalRows rows;
    // What its vouchers give the derived tables (derive_new_vouchers).
    NewVoucherRows derived;
    // Adds `paise` to the bill `name` (trimmed) of `ledger`; false when the
    // sum would pass the 64-bit range.
    bool add_to_bill(core::LedgerId ledger, std::string_view name, int64_t paise);
    // What the batch added to that bill; its name is compared as the bill
    // totals compare it, letter case of ASCII letters ignored.
    int64_t added_to_bill(core::LedgerId ledger, std::string_view name) const;

   private:
    // Per ledger and bill name (ASCII letters in lower case) the paise the
    // batch's allocations that count in the books add to it.
    struct BillHash {
      std::size_t operator()(const std::pair<core::LedgerId, std::string>& k) const {
        return std::hash<std::string>{}(k.second) ^ std::hash<core::LedgerId>{}(k.first) * 31;
      }
    };
    std::unordered_map<std::pair<core::LedgerId, std::string>, int64_t, BillHash> bills_;
  };
  void begin_batch() { batch_.emplace(); }
  void end_batch() { batch_.reset(); }
  Batch* batch() { return batch_ ? &*batch_ : nullptr; }
  // Writes the journal rows the batch gathered so far; nothing outside a batch.
  BooksResult<void> write_pending();

 private:
  Conn& c_;
  std::optional<core::company::Company> company_;
  std::optional<std::vector<core::group::Group>> groups_;
  std::unordered_map<core::LedgerId, core::ledger::LedgerInput> ledgers_;
  std::map<core::VoucherTypeId, VoucherTypeInfo> types_;
  std::unordered_map<core::StockItemId, core::inventory::StockItemInput> items_;
  std::map<core::UnitId, core::inventory::UnitInput> units_;
  std::map<core::GodownId, bool> godowns_;
  std::map<core::CostCentreId, int64_t> centres_;
  std::optional<bool> monthly_;
  std::optional<bool> bill_totals_;
  KeptTotals totals_;
  PendingDaily daily_;
  std::optional<Batch> batch_;
};

// The party ledger of an invoice (a pointer into the lookups), or null.
BooksResult<const core::ledger::LedgerInput*> invoice_party(PostingLookups& look, const VoucherDraft& voucher,
                                                            std::span<const core::group::Group> groups);
// The id of that party ledger.
BooksResult<std::optional<core::LedgerId>> invoice_party_id(PostingLookups& look, const VoucherDraft& voucher,
                                                            std::span<const core::group::Group> groups);

// Whether `name` (trimmed) is an open bill of `ledger`: the bill-wise
// allocations of that name (letter case of ASCII letters ignored) in the
// current revisions that count in the books, On Account left out and the
// allocations of `except` left out, do not add up to zero. Served by the
// index on bill names, so it reads that bill's own allocations only. The sum
// starts from `start` paise (a ledger's opening balance for the bill
// "Opening Balance").
BooksResult<bool> bill_is_open(Conn& c, core::LedgerId ledger, std::string_view name,
                               std::optional<core::VoucherId> except, int64_t start = 0);
// The same for a new voucher (no `except`), read from the bill totals when
// the file keeps them: one row of the bill's pending amount, which the
// totals' trigger keeps equal to that sum of its allocations, also for the
// vouchers posted earlier in the same transaction.
BooksResult<bool> bill_is_open(PostingLookups& look, core::LedgerId ledger, std::string_view name, int64_t start = 0);

}  // namespace storage
