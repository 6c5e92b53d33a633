/*
 * Fills each cache of master records on the first request and answers later ones from memory; a
 * failed read returns before its cache is touched, so the next call tries again. Bill checks take
 * one of two paths: the stored pending amount plus what the current batch has added, or, without
 * bill totals, a sum over the allocations once the batch's waiting rows are written. The search
 * for an invoice's party goes through the same ledger cache, so repeated entries cost no further
 * queries.
 */
#include "storage/journal/posting_lookups.hpp"

#include <utility>

#include "core/expected.hpp"
#include "core/text.hpp"
#include "engine/rules.hpp"
#include "storage/derived/derived.hpp"
#include "storage/masters/masters_sql.hpp"

namespace storage {

namespace {

// The sum of one bill's allocations on one ledger. The name term goes first
// and the ledger term is kept off its index (the unary +), so the bill-name
// index serves the query: it reads the allocations of that one name, not the
// ledger's whole bill history.
constexpr std::string_view kBillSumSql =
    "SELECT COALESCE(SUM(b.amount), 0)\n"
    "FROM bill_allocations b\n"
    "JOIN vouchers v ON v.id = b.voucher_id AND v.current_rev = b.rev\n"
    "JOIN voucher_revisions r ON r.voucher_id = b.voucher_id AND r.rev = b.rev\n"
    "JOIN voucher_entries e ON e.voucher_id = b.voucher_id AND e.rev = b.rev AND e.line = b.line\n"
    "WHERE b.name = ?3 AND +e.ledger_id = ?1 AND r.in_books AND b.kind != 'OnAccount' AND b.voucher_id IS NOT ?2";

// A bill's pending amount on one ledger as the bill totals keep it (the
// name compared with the table's own collation, letter case ignored).
constexpr std::string_view kBillPendingSql = "SELECT pending FROM bill_totals WHERE name = ?1 AND ledger_id = ?2";

}  // namespace

bool PostingLookups::Batch::add_to_bill(core::LedgerId ledger, std::string_view name, int64_t paise) {
  // A bill not yet seen starts at zero. The key must be built exactly as in `added_to_bill`: "
  // Inv-7 " and "INV-7" both become "inv-7".
  int64_t& pending = bills_[{ledger, core::text::ascii_lower(core::text::trim(name))}];
  // On overflow the builtin still stores the wrapped value, so after a false result this bill's
  // sum no longer holds the true total.
  return !__builtin_add_overflow(pending, paise, &pending);
}

int64_t PostingLookups::Batch::added_to_bill(core::LedgerId ledger, std::string_view name) const {
  const auto it = bills_.find({ledger, core::text::ascii_lower(core::text::trim(name))});
  return it == bills_.end() ? 0 : it->second;
}

BooksResult<void> PostingLookups::write_pending() {
  if (!batch_ || batch_->rows.empty()) return {};
  return write_journal_rows(c_, batch_->rows);
}

BooksResult<const core::company::Company*> PostingLookups::company() {
  if (!company_) {
    QV_TRY(co, storage::company(c_));
    company_ = std::move(co);
  }
  return &*company_;
}

BooksResult<const std::vector<core::group::Group>*> PostingLookups::groups() {
  if (!groups_) {
    QV_TRY(list, load_groups(c_));
    groups_ = std::move(list);
  }
  return &*groups_;
}

BooksResult<const core::ledger::LedgerInput*> PostingLookups::ledger(core::LedgerId id) {
  if (auto it = ledgers_.find(id); it != ledgers_.end()) return &it->second;
  QV_TRY(l, get_ledger(c_, id));
  // Map nodes stay in place when the table grows, so pointers handed out earlier remain good while
  // more records are added.
  return &ledgers_.emplace(id, std::move(l)).first->second;
}

BooksResult<const VoucherTypeInfo*> PostingLookups::voucher_type(core::VoucherTypeId id) {
  if (auto it = types_.find(id); it != types_.end()) return &it->second;
  QV_TRY(t, voucher_type_of(c_, id));
  return &types_.emplace(id, std::move(t)).first->second;
}

BooksResult<const core::inventory::StockItemInput*> PostingLookups::item(core::StockItemId id) {
  if (auto it = items_.find(id); it != items_.end()) return &it->second;
  QV_TRY(i, get_item(c_, id));
  return &items_.emplace(id, std::move(i)).first->second;
}

BooksResult<const core::inventory::UnitInput*> PostingLookups::unit(core::UnitId id) {
  if (auto it = units_.find(id); it != units_.end()) return &it->second;
  QV_TRY(u, get_unit(c_, id));
  return &units_.emplace(id, std::move(u)).first->second;
}

BooksResult<bool> PostingLookups::godown_exists(core::GodownId id) {
  if (auto it = godowns_.find(id); it != godowns_.end()) return it->second;
  QV_TRY(found, exists(c_, Table::Godowns, id));
  // A godown that is not found is not stored, so every value in the map is true.
  if (found) godowns_.emplace(id, true);
  return found;
}

BooksResult<std::optional<int64_t>> PostingLookups::centre_category(core::CostCentreId id) {
  if (auto it = centres_.find(id); it != centres_.end()) return std::optional<int64_t>(it->second);
  QV_TRY(category, query_one<int64_t>(c_, "SELECT category_id FROM cost_centres WHERE id = ?1", read_int, id));
  if (category) centres_.emplace(id, *category);
  return category;
}

BooksResult<bool> PostingLookups::monthly_kept() {
  // An empty optional means not asked yet; a false answer is kept too and is not queried again.
  if (!monthly_) {
    QV_TRY(kept, storage::monthly_kept(c_));
    monthly_ = kept;
  }
  return *monthly_;
}

BooksResult<bool> PostingLookups::bill_totals_kept() {
  if (!bill_totals_) {
    QV_TRY(kept, storage::bill_totals_kept(c_));
    bill_totals_ = kept;
  }
  return *bill_totals_;
}

BooksResult<bool> bill_is_open(PostingLookups& look, core::LedgerId ledger, std::string_view name, int64_t start) {
  QV_TRY(kept, look.bill_totals_kept());
  if (!kept) {
    // The allocations themselves are read, the batch's own among them.
    QV_CHECK(look.write_pending());
    return bill_is_open(look.conn(), ledger, name, std::nullopt, start);
  }
  const std::string_view trimmed = core::text::trim(name);
  // The name is only trimmed here, as the table's collation handles letter case. A bill with no
  // row counts as zero pending.
  QV_TRY(pending, query_one<int64_t>(look.conn(), kBillPendingSql, read_int, trimmed, ledger));
  // Three 64-bit amounts are added in 128 bits, so the sum cannot wrap round to a false zero. With
  // 50000 pending, start 0 and -50000 from the batch, the bill is closed; with -20000 it is still
  // open at 30000.
  __int128 sum = static_cast<__int128>(pending.value_or(0)) + start;
  if (const auto* batch = look.batch()) sum += batch->added_to_bill(ledger, trimmed);
  return sum != 0;
}

BooksResult<bool> bill_is_open(Conn& c, core::LedgerId ledger, std::string_view name,
                               std::optional<core::VoucherId> except, int64_t start) {
  // The query tests the voucher with IS NOT, so a NULL `?2` leaves no allocation out, where !=
  // would drop them all.
  QV_TRY(sum, query_int(c, kBillSumSql, ledger, except, core::text::trim(name)));
  // With no allocations the sum is 0, so a non-zero `start` alone makes the bill open.
  return static_cast<__int128>(sum) + start != 0;
}

BooksResult<std::optional<core::LedgerId>> invoice_party_id(PostingLookups& look, const VoucherDraft& voucher,
                                                            std::span<const core::group::Group> groups) {
  using Result = std::optional<core::LedgerId>;
  // A party named on the voucher wins outright, without a look at its ledger or group.
  if (voucher.party) return Result{*voucher.party};
  for (const auto& e : voucher.entries) {
    QV_TRY(ledger, look.ledger(e.ledger));
    // Entry order decides: if the first entry's ledger has a duty, the second's class is not Other
    // and the third and fourth both qualify, the third is returned.
    if (!ledger->duty && engine::rules::classify(ledger->group, groups) == engine::rules::LedgerClass::Other)
      return Result{e.ledger};
  }
  return Result{};
}

BooksResult<const core::ledger::LedgerInput*> invoice_party(PostingLookups& look, const VoucherDraft& voucher,
                                                            std::span<const core::group::Group> groups) {
  QV_TRY(id, invoice_party_id(look, voucher, groups));
  // Null here is a success meaning no party; a party id whose ledger cannot be read gives an error
  // instead.
  if (!id) return nullptr;
  return look.ledger(*id);
}

}  // namespace storage
