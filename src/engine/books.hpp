#pragma once
// The one door through which every reader and writer of a company's books
// passes. `Books` has no code of its own: the books store implements it over a
// company file, the remote books client by calls to a books server, and the
// books server dispatches each remote call onto a store through it. Users hold
// a std::shared_ptr<Books> and never learn which implementation they have.
//
//   std::shared_ptr<engine::Books> books = ...;
//   auto id = books->create_ledger(input, "admin");
//   if (!id) show(id.error().text());
//
// Every operation is synchronous and returns its result or a `BooksError`; an
// operation with nothing to return gives std::expected<void, BooksError>. The
// acting user's name, `by`, is always the last argument: it is recorded as the
// author of the change and is the holder of an edit lock. The 24 operations
// that take `by` are the ones that change something (the company, a master, a
// voucher, the daily balances, or an edit lock); the other 25 only read.
//
// `notes_to_invoice`, the newest, is the one operation with a body here: an
// implementation that does not offer it (a books server older than its
// client, a test's stand-in) answers `not_offered`, and the caller does
// without what it gives (the item screen then shows no Tracking No. cell).
// Beside the operations, `commit_syncs` tells books over a file of their own
// when their commits may reach the disk together; others ignore it.
//
// Implementations make every operation safe under concurrent calls from
// several threads; no order is promised between concurrent calls.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/company.hpp"
#include "core/cost.hpp"
#include "core/date.hpp"
#include "core/decimal.hpp"
#include "core/group.hpp"
#include "core/ids.hpp"
#include "core/inventory.hpp"
#include "core/json.hpp"
#include "core/ledger.hpp"
#include "core/taxes.hpp"
#include "core/voucher.hpp"
#include "core/voucher_type.hpp"
#include "engine/audit.hpp"
#include "engine/balances.hpp"
#include "engine/books_error.hpp"
#include "engine/lock.hpp"
#include "engine/to_invoice.hpp"
#include "engine/open_bill.hpp"
#include "engine/report_model.hpp"
#include "engine/report_request.hpp"
#include "engine/voucher_type_input.hpp"

namespace engine {

// What `einvoice` and `ewaybill` give when the books could be read: the
// finished JSON document (index 0), or the non-empty list of readiness problems
// that kept it from being made (index 1).
using DocumentOutcome = std::variant<core::json::Json, std::vector<std::string>>;

// The operation names in slot order; a remote call names an operation by them.
inline constexpr std::array<std::string_view, 49> kBooksOperations = {
    "company",          "alter_company",         "groups",              "create_group",
    "alter_group",      "delete_group",          "ledgers",             "create_ledger",
    "alter_ledger",     "delete_ledger",         "voucher_types",       "create_voucher_type",
    "units",            "create_unit",           "stock_groups",        "create_stock_group",
    "stock_categories", "create_stock_category", "godowns",             "create_godown",
    "stock_items",      "create_stock_item",     "alter_stock_item",    "stock_on_hand",
    "cost_categories",  "create_cost_category",  "cost_centres",        "create_cost_centre",
    "alter_cost_centre", "next_voucher_number",  "outstanding_bills",   "vouchers_between",
    "post_voucher",     "amend_voucher",         "cancel_voucher",      "voucher",
    "voucher_history",  "ledger_balance",        "verify",              "report",
    "rebuild_balances", "post_vouchers",         "lock",                "unlock",
    "gstr1_json",       "gstr3b_json",           "einvoice",            "ewaybill",
    "notes_to_invoice",
};

// The answer for an operation that the books do not offer: `NotFound` of the
// kind "operation" and the operation's slot. The remote client gives it when a
// server refuses the call as one it cannot read (422), as a server older than
// the operation does.
inline BooksError not_offered(std::string_view operation) {
  const auto at = std::find(kBooksOperations.begin(), kBooksOperations.end(), operation);
  return BooksError::not_found("operation", static_cast<int64_t>(at - kBooksOperations.begin()));
}
inline bool is_not_offered(const BooksError& e) {
  const auto* n = e.get<BooksError::NotFound>();
  return n && n->kind == "operation";
}

class Books {
 public:
  using Company = core::company::Company;
  using Group = core::group::Group;
  using GroupInput = core::group::GroupInput;
  using Ledger = core::ledger::Ledger;
  using LedgerInput = core::ledger::LedgerInput;
  using VoucherType = core::voucher::VoucherType;
  using Unit = core::inventory::Unit;
  using UnitInput = core::inventory::UnitInput;
  using StockItem = core::inventory::StockItem;
  using StockItemInput = core::inventory::StockItemInput;
  using CostCategory = core::cost::CostCategory;
  using CostCentre = core::cost::CostCentre;
  using CostCentreInput = core::cost::CostCentreInput;
  using VoucherDraft = core::voucher::VoucherDraft;
  using Voucher = core::voucher::Voucher;
  using Transport = core::taxes::Transport;
  using Json = core::json::Json;
  template <class IdT>
  using Node = core::inventory::Node<IdT>;
  template <class IdT>
  using TreeInput = core::inventory::TreeInput<IdT>;

  Books() = default;
  Books(const Books&) = delete;
  Books& operator=(const Books&) = delete;
  virtual ~Books() = default;

  // 0-1: the company record.
  virtual BooksResult<Company> company() = 0;
  virtual BooksResult<void> alter_company(const Company& company, std::string_view by) = 0;

  // 2-5: account groups.
  virtual BooksResult<std::vector<Group>> groups() = 0;
  virtual BooksResult<core::GroupId> create_group(const GroupInput& input, std::string_view by) = 0;
  virtual BooksResult<void> alter_group(core::GroupId id, const GroupInput& input, std::string_view by) = 0;
  virtual BooksResult<void> delete_group(core::GroupId id, std::string_view by) = 0;

  // 6-9: ledgers.
  virtual BooksResult<std::vector<Ledger>> ledgers() = 0;
  virtual BooksResult<core::LedgerId> create_ledger(const LedgerInput& input, std::string_view by) = 0;
  virtual BooksResult<void> alter_ledger(core::LedgerId id, const LedgerInput& input, std::string_view by) = 0;
  virtual BooksResult<void> delete_ledger(core::LedgerId id, std::string_view by) = 0;

  // 10-11: voucher types.
  virtual BooksResult<std::vector<VoucherType>> voucher_types() = 0;
  virtual BooksResult<core::VoucherTypeId> create_voucher_type(const VoucherTypeInput& input,
                                                               std::string_view by) = 0;

  // 12-13: units of measure.
  virtual BooksResult<std::vector<Unit>> units() = 0;
  virtual BooksResult<core::UnitId> create_unit(const UnitInput& input, std::string_view by) = 0;

  // 14-19: the trees of stock groups, stock categories and godowns.
  virtual BooksResult<std::vector<Node<core::StockGroupId>>> stock_groups() = 0;
  virtual BooksResult<core::StockGroupId> create_stock_group(const TreeInput<core::StockGroupId>& input,
                                                             std::string_view by) = 0;
  virtual BooksResult<std::vector<Node<core::StockCategoryId>>> stock_categories() = 0;
  virtual BooksResult<core::StockCategoryId> create_stock_category(const TreeInput<core::StockCategoryId>& input,
                                                                   std::string_view by) = 0;
  virtual BooksResult<std::vector<Node<core::GodownId>>> godowns() = 0;
  virtual BooksResult<core::GodownId> create_godown(const TreeInput<core::GodownId>& input,
                                                    std::string_view by) = 0;

  // 20-23: stock items. `stock_on_hand` counts thousandths of the item's unit.
  virtual BooksResult<std::vector<StockItem>> stock_items() = 0;
  virtual BooksResult<core::StockItemId> create_stock_item(const StockItemInput& input, std::string_view by) = 0;
  virtual BooksResult<void> alter_stock_item(core::StockItemId id, const StockItemInput& input,
                                             std::string_view by) = 0;
  virtual BooksResult<int64_t> stock_on_hand(core::StockItemId item, core::GodownId godown, core::Date as_of) = 0;

  // 24-28: cost categories and cost centres.
  virtual BooksResult<std::vector<CostCategory>> cost_categories() = 0;
  virtual BooksResult<core::CostCategoryId> create_cost_category(std::string_view name, std::string_view by) = 0;
  virtual BooksResult<std::vector<CostCentre>> cost_centres() = 0;
  virtual BooksResult<core::CostCentreId> create_cost_centre(const CostCentreInput& input, std::string_view by) = 0;
  virtual BooksResult<void> alter_cost_centre(core::CostCentreId id, const CostCentreInput& input,
                                              std::string_view by) = 0;

  // 29-31: what vouchers need. `next_voucher_number` is none under manual
  // numbering; `outstanding_bills` leaves the allocations of `except` out of the sums.
  virtual BooksResult<std::optional<std::string>> next_voucher_number(core::VoucherTypeId voucher_type,
                                                                      core::Date date) = 0;
  virtual BooksResult<std::vector<OpenBill>> outstanding_bills(core::LedgerId ledger,
                                                               std::optional<core::VoucherId> except) = 0;
  virtual BooksResult<std::vector<Voucher>> vouchers_between(core::Date from, core::Date to) = 0;

  // 32-36: vouchers. Posting, amending and cancelling give the voucher as
  // stored afterwards (id, revision and number included).
  virtual BooksResult<Voucher> post_voucher(const VoucherDraft& draft, std::string_view by) = 0;
  virtual BooksResult<Voucher> amend_voucher(core::VoucherId id, const VoucherDraft& draft,
                                             std::string_view by) = 0;
  virtual BooksResult<Voucher> cancel_voucher(core::VoucherId id, std::string_view by) = 0;
  virtual BooksResult<Voucher> voucher(core::VoucherId id) = 0;
  virtual BooksResult<std::vector<audit::Revision>> voucher_history(core::VoucherId id) = 0;

  // 37-41: balances, verification and reports. `ledger_balance` is the closing
  // balance in rupees, debit positive; `rebuild_balances` gives the number of
  // ledger-days that were wrong, `post_vouchers` the number of vouchers posted.
  virtual BooksResult<core::Decimal> ledger_balance(core::LedgerId id, core::Date as_of) = 0;
  virtual BooksResult<std::vector<balances::Mismatch>> verify() = 0;
  virtual BooksResult<reports::ReportModel> report(const reports::ReportRequest& request) = 0;
  virtual BooksResult<uint64_t> rebuild_balances(std::string_view by) = 0;
  virtual BooksResult<uint64_t> post_vouchers(const std::vector<VoucherDraft>& drafts, std::string_view by) = 0;

  // 42-43: edit locks (they touch only the lock table, never the books).
  virtual BooksResult<void> lock(const Lock& what, std::string_view by) = 0;
  virtual BooksResult<void> unlock(const Lock& what, std::string_view by) = 0;

  // 44-47: statutory documents: the GSTR-1 and GSTR-3B portal files, and the
  // e-invoice and e-way bill of one voucher or the problems that keep them from
  // being made.
  virtual BooksResult<Json> gstr1_json(const reports::Period& period) = 0;
  virtual BooksResult<Json> gstr3b_json(const reports::Period& period) = 0;
  virtual BooksResult<DocumentOutcome> einvoice(core::VoucherId id) = 0;
  virtual BooksResult<DocumentOutcome> ewaybill(core::VoucherId id, const Transport& transport) = 0;

  // 48: the party's Delivery Notes (`note` = DeliveryNote) or Receipt Notes
  // (ReceiptNote) with something left to invoice (to_invoice.hpp): their counted
  // revisions less the tracked lines of the party's Sales (Purchase)
  // invoices, leaving out the lines of `except` (the invoice being altered).
  // Another `note` kind is a `Rule` error; a party that does not exist `NotFound`.
  virtual BooksResult<std::vector<OpenNote>> notes_to_invoice(core::LedgerId party, core::voucher::BaseKind note,
                                                              std::optional<core::VoucherId> except) {
    (void)party, (void)note, (void)except;
    return std::unexpected(not_offered("notes_to_invoice"));
  }

  // When a commit waits for the disk. `EachCommit`, the default: every
  // commit returns once its writes are on the disk. `Deferred`: for a run of
  // many small writes (an import's masters, each still its own transaction),
  // the commits that follow, from any caller, return once their writes are
  // handed to the system, so a crash of the program loses none of them and a
  // crash of the system may lose the latest. Going back to `EachCommit`
  // first waits until everything committed so far is on the disk, and an
  // error then means that it may not be. Books without a file of their own
  // (a books server's client, a test's stand-in) have nothing to change.
  enum class CommitSyncs { EachCommit, Deferred };
  virtual BooksResult<void> commit_syncs(CommitSyncs syncs) {
    (void)syncs;
    return {};
  }
};

}  // namespace engine
