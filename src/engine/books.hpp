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
// The operations are listed once, in books_operations.hpp, with their
// parameters and results; this class, the books store, the remote books
// client, the books server's dispatch and the test doubles are made from that
// list. Every operation is synchronous and returns its result or a
// `BooksError`; an operation with nothing to return gives
// std::expected<void, BooksError>.
//
// An operation that books do not offer (a books server older than its client
// refusing the call it cannot read) answers `not_offered`, and the caller does
// without what it gives (the item screen then shows no Tracking No. cell for
// `notes_to_invoice`). Beside the operations, `commit_syncs` tells books over
// a file of their own when their commits may reach the disk together (others
// ignore it), and `max_request_bytes` how large a batch they take at once.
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
#include "engine/books_operations.hpp"
#include "engine/listed_voucher.hpp"
#include "engine/lock.hpp"
#include "engine/open_bill.hpp"
#include "engine/report_accounts.hpp"
#include "engine/report_model.hpp"
#include "engine/report_request.hpp"
#include "engine/to_invoice.hpp"
#include "engine/voucher_type_input.hpp"

namespace engine {

// What `einvoice` and `ewaybill` give when the books could be read: the
// finished JSON document (index 0), or the non-empty list of readiness problems
// that kept it from being made (index 1).
using DocumentOutcome = std::variant<core::json::Json, std::vector<std::string>>;

// The operation names in the order of the list (books_operations.hpp); a
// remote call names an operation by them.
#define QV_BOOKS_NAME_(Record, name, ...) #name,
// QV_BOOKS_OPERATIONS expanded: kBooksOperations, "company" to "notes_to_invoice", each operation's name.
inline constexpr auto kBooksOperations = std::to_array<std::string_view>({QV_BOOKS_OPERATIONS(QV_BOOKS_NAME_)});
#undef QV_BOOKS_NAME_

// The largest request body a books server reads, in bytes (256 MiB).
inline constexpr uint64_t kMaxRequestBytes = 268435456;

// The answer for an operation that the books do not offer: `NotFound` of the
// kind "operation" and the operation's position in the list. The remote
// client gives it when a server refuses the call as one it cannot read (422),
// as a server older than the operation does.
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

  // The operations, in the order of the list (books_operations.hpp).
#define QV_BOOKS_DECLARE_(Record, name, Result, ...) virtual BooksResult<Result> name(QV_BOOKS_PARAMS(__VA_ARGS__)) = 0;
  // QV_BOOKS_OPERATIONS expanded: Books::company to Books::notes_to_invoice, each a pure virtual method.
  QV_BOOKS_OPERATIONS(QV_BOOKS_DECLARE_)
#undef QV_BOOKS_DECLARE_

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

  // The largest request these books take, in bytes, for a caller that sends
  // one large batch (an import's `post_vouchers`): a books server's limit for
  // its remote client, none for books that take a batch of any size.
  virtual std::optional<uint64_t> max_request_bytes() const { return std::nullopt; }
};

}  // namespace engine
