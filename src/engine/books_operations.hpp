#pragma once
// The operations of `engine::Books`, each written once: its record name (the
// remote call's type, CamelCase), its name (the method and the wire name), its
// result (the T of BooksResult<T>) and its parameters as (type, name) pairs in
// order, where a parameter's name is also its key in a remote call's "args".
// A parameter is passed as written here; the value a call record keeps of it
// is `engine::operations::Stored` of its type (std::string for a
// std::string_view, the plain type otherwise).
//
// Everything else is made from this list by expanding it with a macro
// X(Record, name, Result, (Type, name)...), the pairs none or more: the
// virtual methods of `Books`, the name list `kBooksOperations`, the overrides
// of the books store and the remote books client, the remote call records and
// their codec, the books server's dispatch, and the test doubles. Each
// expansion says in a line above it what it makes, beginning
// "QV_BOOKS_OPERATIONS expanded:" (a grep for that lists them all, and one for
// `RemoteBooks::` or `Store::` finds where their methods are made). Adding an
// operation is a line here, the store's implementation and its tests.
//
// Types are written in full (from the global namespace's point of view): the
// list is expanded in several namespaces.
//
// The acting user's name, `by`, is always the last parameter: it is recorded
// as the author of the change and is the holder of an edit lock. The
// operations that take `by` are the ones that change something (the company,
// a master, a voucher, the daily balances, or an edit lock); the others only
// read.

// clang-format off
#define QV_BOOKS_OPERATIONS(X)                                                                                         \
  /* The company record. */                                                                                            \
  X(Company, company, ::core::company::Company)                                                                        \
  X(AlterCompany, alter_company, void, (const ::core::company::Company&, company), (std::string_view, by))             \
  /* Account groups. */                                                                                                \
  X(Groups, groups, std::vector<::core::group::Group>)                                                                 \
  X(CreateGroup, create_group, ::core::GroupId, (const ::core::group::GroupInput&, input), (std::string_view, by))     \
  X(AlterGroup, alter_group, void, (::core::GroupId, id), (const ::core::group::GroupInput&, input),                   \
    (std::string_view, by))                                                                                            \
  X(DeleteGroup, delete_group, void, (::core::GroupId, id), (std::string_view, by))                                    \
  /* Ledgers. */                                                                                                       \
  X(Ledgers, ledgers, std::vector<::core::ledger::Ledger>)                                                             \
  X(CreateLedger, create_ledger, ::core::LedgerId, (const ::core::ledger::LedgerInput&, input),                        \
    (std::string_view, by))                                                                                            \
  X(AlterLedger, alter_ledger, void, (::core::LedgerId, id), (const ::core::ledger::LedgerInput&, input),              \
    (std::string_view, by))                                                                                            \
  X(DeleteLedger, delete_ledger, void, (::core::LedgerId, id), (std::string_view, by))                                 \
  /* Voucher types. */                                                                                                 \
  X(VoucherTypes, voucher_types, std::vector<::core::voucher::VoucherType>)                                            \
  X(CreateVoucherType, create_voucher_type, ::core::VoucherTypeId, (const ::engine::VoucherTypeInput&, input),         \
    (std::string_view, by))                                                                                            \
  /* Units of measure. */                                                                                              \
  X(Units, units, std::vector<::core::inventory::Unit>)                                                                \
  X(CreateUnit, create_unit, ::core::UnitId, (const ::core::inventory::UnitInput&, input), (std::string_view, by))     \
  /* The trees of stock groups, stock categories and godowns. */                                                       \
  X(StockGroups, stock_groups, std::vector<::core::inventory::Node<::core::StockGroupId>>)                             \
  X(CreateStockGroup, create_stock_group, ::core::StockGroupId,                                                        \
    (const ::core::inventory::TreeInput<::core::StockGroupId>&, input), (std::string_view, by))                        \
  X(StockCategories, stock_categories, std::vector<::core::inventory::Node<::core::StockCategoryId>>)                  \
  X(CreateStockCategory, create_stock_category, ::core::StockCategoryId,                                               \
    (const ::core::inventory::TreeInput<::core::StockCategoryId>&, input), (std::string_view, by))                     \
  X(Godowns, godowns, std::vector<::core::inventory::Node<::core::GodownId>>)                                          \
  X(CreateGodown, create_godown, ::core::GodownId, (const ::core::inventory::TreeInput<::core::GodownId>&, input),     \
    (std::string_view, by))                                                                                            \
  /* Stock items. `stock_on_hand` counts thousandths of the item's unit. */                                            \
  X(StockItems, stock_items, std::vector<::core::inventory::StockItem>)                                                \
  X(CreateStockItem, create_stock_item, ::core::StockItemId, (const ::core::inventory::StockItemInput&, input),        \
    (std::string_view, by))                                                                                            \
  X(AlterStockItem, alter_stock_item, void, (::core::StockItemId, id),                                                 \
    (const ::core::inventory::StockItemInput&, input), (std::string_view, by))                                         \
  X(StockOnHand, stock_on_hand, int64_t, (::core::StockItemId, item), (::core::GodownId, godown),                      \
    (::core::Date, as_of))                                                                                             \
  /* Cost categories and cost centres. */                                                                              \
  X(CostCategories, cost_categories, std::vector<::core::cost::CostCategory>)                                          \
  X(CreateCostCategory, create_cost_category, ::core::CostCategoryId, (std::string_view, name),                        \
    (std::string_view, by))                                                                                            \
  X(CostCentres, cost_centres, std::vector<::core::cost::CostCentre>)                                                  \
  X(CreateCostCentre, create_cost_centre, ::core::CostCentreId, (const ::core::cost::CostCentreInput&, input),         \
    (std::string_view, by))                                                                                            \
  X(AlterCostCentre, alter_cost_centre, void, (::core::CostCentreId, id),                                              \
    (const ::core::cost::CostCentreInput&, input), (std::string_view, by))                                             \
  /* What vouchers need. `next_voucher_number` is none under manual numbering;                                         \
     `outstanding_bills` leaves the allocations of `except` out of the sums. */                                        \
  X(NextVoucherNumber, next_voucher_number, std::optional<std::string>, (::core::VoucherTypeId, voucher_type),         \
    (::core::Date, date))                                                                                              \
  X(OutstandingBills, outstanding_bills, std::vector<::engine::OpenBill>, (::core::LedgerId, ledger),                  \
    (std::optional<::core::VoucherId>, except))                                                                        \
  X(VouchersBetween, vouchers_between, std::vector<::core::voucher::Voucher>, (::core::Date, from),                    \
    (::core::Date, to))                                                                                                \
  /* Vouchers. Posting, amending and cancelling give the voucher as stored                                             \
     afterwards (id, revision and number included). */                                                                 \
  X(PostVoucher, post_voucher, ::core::voucher::Voucher, (const ::core::voucher::VoucherDraft&, draft),                \
    (std::string_view, by))                                                                                            \
  X(AmendVoucher, amend_voucher, ::core::voucher::Voucher, (::core::VoucherId, id),                                    \
    (const ::core::voucher::VoucherDraft&, draft), (std::string_view, by))                                             \
  X(CancelVoucher, cancel_voucher, ::core::voucher::Voucher, (::core::VoucherId, id), (std::string_view, by))          \
  X(Voucher, voucher, ::core::voucher::Voucher, (::core::VoucherId, id))                                               \
  X(VoucherHistory, voucher_history, std::vector<::engine::audit::Revision>, (::core::VoucherId, id))                  \
  /* The lists' compact reading (listed_voucher.hpp, report_accounts.hpp): every                                     \
     ledger with its id and name alone (in the order of `ledgers`), and the                                            \
     vouchers of `vouchers_between` as the register lists them and as the Day                                          \
     Book reads them (the Day Book's `Conflict` for `from` after `to`). */                                             \
  X(LedgerNames, ledger_names, std::vector<::core::ledger::Ledger>)                                                    \
  X(VoucherList, voucher_list, std::vector<::engine::ListedVoucher>, (::core::Date, from), (::core::Date, to))         \
  X(DayBookVouchers, day_book_vouchers, std::vector<::engine::reports::DayBookVoucher>, (::core::Date, from), (::core::Date, to)) \
  /* Balances, verification, reports and batches. `ledger_balance` is the                                              \
     closing balance in rupees, debit positive; `post_vouchers` gives the number                                       \
     of vouchers posted, `rebuild_balances` the number of ledger-days that were                                        \
     wrong. */                                                                                                         \
  X(LedgerBalance, ledger_balance, ::core::Decimal, (::core::LedgerId, id), (::core::Date, as_of))                     \
  X(Verify, verify, std::vector<::engine::balances::Mismatch>)                                                         \
  X(Report, report, ::engine::reports::ReportModel, (const ::engine::reports::ReportRequest&, request))                \
  X(PostVouchers, post_vouchers, uint64_t, (const std::vector<::core::voucher::VoucherDraft>&, drafts),                \
    (std::string_view, by))                                                                                            \
  X(RebuildBalances, rebuild_balances, uint64_t, (std::string_view, by))                                               \
  /* Edit locks (they touch only the lock table, never the books). */                                                  \
  X(Lock, lock, void, (const ::engine::Lock&, what), (std::string_view, by))                                           \
  X(Unlock, unlock, void, (const ::engine::Lock&, what), (std::string_view, by))                                       \
  /* Statutory documents: the GSTR-1 and GSTR-3B portal files, and the                                                 \
     e-invoice and e-way bill of one voucher or the problems that keep them                                            \
     from being made. */                                                                                               \
  X(Gstr1Json, gstr1_json, ::core::json::Json, (const ::engine::reports::Period&, period))                             \
  X(Gstr3bJson, gstr3b_json, ::core::json::Json, (const ::engine::reports::Period&, period))                           \
  X(Einvoice, einvoice, ::engine::DocumentOutcome, (::core::VoucherId, id))                                            \
  X(Ewaybill, ewaybill, ::engine::DocumentOutcome, (::core::VoucherId, id),                                          \
    (const ::core::taxes::Transport&, transport))                                                                      \
  /* The party's Delivery Notes (`note` = DeliveryNote) or Receipt Notes                                               \
     (ReceiptNote) with something left to invoice (to_invoice.hpp): their                                              \
     counted revisions less the tracked lines of the party's Sales (Purchase)                                          \
     invoices, leaving out the lines of `except` (the invoice being altered).                                          \
     Another `note` kind is a `Rule` error; a party that does not exist                                                \
     `NotFound`. */                                                                                                    \
  X(NotesToInvoice, notes_to_invoice, std::vector<::engine::OpenNote>, (::core::LedgerId, party),                      \
    (::core::voucher::BaseKind, note), (std::optional<::core::VoucherId>, except))
// clang-format on

// ---- Helpers for the macros that expand the list -----------------------------
//
// QV_BOOKS_PARAMS(pairs...)   Type name, ...     (a parameter list)
// QV_BOOKS_TYPES(pairs...)    Type, ...          (the same, unnamed)
// QV_BOOKS_ARGS(pairs...)     name, ...          (the arguments of a call)
// QV_BOOKS_STORED(pairs...)   stored(name), ...  (the arguments as a record keeps them)
// QV_BOOKS_KEYS(pairs...)     "name", ...        (the keys of a remote call's "args")
// QV_BOOKS_FIELDS(pairs...)   Stored<Type> name; ...
// QV_BOOKS_COUNT(pairs...)    the number of parameters
//
// An operation takes at most four parameters here; a fifth needs a
// QV_BOOKS_EACH_5 and one more place in QV_BOOKS_COUNT.

#define QV_BOOKS_CAT_(a, b) a##b
#define QV_BOOKS_CAT(a, b) QV_BOOKS_CAT_(a, b)
#define QV_BOOKS_COUNT_(a, b, c, d, n, ...) n
#define QV_BOOKS_COUNT(...) QV_BOOKS_COUNT_(__VA_ARGS__ __VA_OPT__(, ) 4, 3, 2, 1, 0)

// M applied to each (type, name) pair, joined by S().
#define QV_BOOKS_EACH(M, S, ...) QV_BOOKS_CAT(QV_BOOKS_EACH_, QV_BOOKS_COUNT(__VA_ARGS__))(M, S, __VA_ARGS__)
#define QV_BOOKS_EACH_0(M, S, ...)
#define QV_BOOKS_EACH_1(M, S, a) M a
#define QV_BOOKS_EACH_2(M, S, a, b) M a S() M b
#define QV_BOOKS_EACH_3(M, S, a, b, c) M a S() M b S() M c
#define QV_BOOKS_EACH_4(M, S, a, b, c, d) M a S() M b S() M c S() M d
#define QV_BOOKS_COMMA() ,
#define QV_BOOKS_NONE()

#define QV_BOOKS_PARAM_(T, n) T n
#define QV_BOOKS_TYPE_(T, n) T
#define QV_BOOKS_ARG_(T, n) n
#define QV_BOOKS_STORED_(T, n) ::engine::operations::stored(n)
#define QV_BOOKS_KEY_(T, n) #n
#define QV_BOOKS_FIELD_(T, n) ::engine::operations::Stored<T> n;

#define QV_BOOKS_PARAMS(...) QV_BOOKS_EACH(QV_BOOKS_PARAM_, QV_BOOKS_COMMA, __VA_ARGS__)
#define QV_BOOKS_TYPES(...) QV_BOOKS_EACH(QV_BOOKS_TYPE_, QV_BOOKS_COMMA, __VA_ARGS__)
#define QV_BOOKS_ARGS(...) QV_BOOKS_EACH(QV_BOOKS_ARG_, QV_BOOKS_COMMA, __VA_ARGS__)
#define QV_BOOKS_STORED(...) QV_BOOKS_EACH(QV_BOOKS_STORED_, QV_BOOKS_COMMA, __VA_ARGS__)
#define QV_BOOKS_KEYS(...) QV_BOOKS_EACH(QV_BOOKS_KEY_, QV_BOOKS_COMMA, __VA_ARGS__)
#define QV_BOOKS_FIELDS(...) QV_BOOKS_EACH(QV_BOOKS_FIELD_, QV_BOOKS_NONE, __VA_ARGS__)

// The declaration of an operation in a class that implements `Books`:
//   QV_BOOKS_OPERATIONS(QV_BOOKS_OVERRIDE)
#define QV_BOOKS_OVERRIDE(Record, name, Result, ...) \
  ::engine::BooksResult<Result> name(QV_BOOKS_PARAMS(__VA_ARGS__)) override;

#include <string>
#include <string_view>
#include <type_traits>

namespace engine::operations {

// The value a call record keeps of a parameter of type P.
template <class P>
struct StoredOf {
  using type = std::remove_cvref_t<P>;
};
template <>
struct StoredOf<std::string_view> {
  using type = std::string;
};
template <class P>
using Stored = typename StoredOf<P>::type;

// An argument as a call record keeps it.
inline std::string stored(std::string_view text) { return std::string(text); }
template <class T>
  requires(!std::is_convertible_v<const T&, std::string_view>)
const T& stored(const T& value) {
  return value;
}

}  // namespace engine::operations
