#pragma once
// One remote books operation with its named arguments, as a desktop program
// sends it to a books server and the server reads it back.
//
//   remote::Call call = remote::calls::PostVoucher{draft, "asha@desk"};
//   std::string body = remote::write_call(call);     // {"method": "post_voucher", "args": {...}}
//   auto back = remote::read_call(body);              // the server side
//   if (!back) status = back.error().kind == CallError::Kind::Syntax ? 400 : 422;
//
// Every operation of `engine::Books` has one record in `remote::calls`, named
// after the operation in CamelCase, holding its arguments in the operation's
// parameter order. Each record lists its wire name (`kMethod`), the keys of its
// arguments (`kArgs`, in the same order) and the arguments themselves
// (`fields()`); the codec is written once over these descriptions.

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/books.hpp"

namespace remote {

namespace calls {

// 0-1: the company record.
struct Company {
  static constexpr std::string_view kMethod = "company";
  static constexpr std::array<std::string_view, 0> kArgs{};
  auto fields() const { return std::tie(); }
};
struct AlterCompany {
  static constexpr std::string_view kMethod = "alter_company";
  static constexpr std::array<std::string_view, 2> kArgs{"company", "by"};
  core::company::Company company;
  std::string by;
  auto fields() const { return std::tie(company, by); }
};

// 2-5: account groups.
struct Groups {
  static constexpr std::string_view kMethod = "groups";
  static constexpr std::array<std::string_view, 0> kArgs{};
  auto fields() const { return std::tie(); }
};
struct CreateGroup {
  static constexpr std::string_view kMethod = "create_group";
  static constexpr std::array<std::string_view, 2> kArgs{"input", "by"};
  core::group::GroupInput input;
  std::string by;
  auto fields() const { return std::tie(input, by); }
};
struct AlterGroup {
  static constexpr std::string_view kMethod = "alter_group";
  static constexpr std::array<std::string_view, 3> kArgs{"id", "input", "by"};
  core::GroupId id;
  core::group::GroupInput input;
  std::string by;
  auto fields() const { return std::tie(id, input, by); }
};
struct DeleteGroup {
  static constexpr std::string_view kMethod = "delete_group";
  static constexpr std::array<std::string_view, 2> kArgs{"id", "by"};
  core::GroupId id;
  std::string by;
  auto fields() const { return std::tie(id, by); }
};

// 6-9: ledgers.
struct Ledgers {
  static constexpr std::string_view kMethod = "ledgers";
  static constexpr std::array<std::string_view, 0> kArgs{};
  auto fields() const { return std::tie(); }
};
struct CreateLedger {
  static constexpr std::string_view kMethod = "create_ledger";
  static constexpr std::array<std::string_view, 2> kArgs{"input", "by"};
  core::ledger::LedgerInput input;
  std::string by;
  auto fields() const { return std::tie(input, by); }
};
struct AlterLedger {
  static constexpr std::string_view kMethod = "alter_ledger";
  static constexpr std::array<std::string_view, 3> kArgs{"id", "input", "by"};
  core::LedgerId id;
  core::ledger::LedgerInput input;
  std::string by;
  auto fields() const { return std::tie(id, input, by); }
};
struct DeleteLedger {
  static constexpr std::string_view kMethod = "delete_ledger";
  static constexpr std::array<std::string_view, 2> kArgs{"id", "by"};
  core::LedgerId id;
  std::string by;
  auto fields() const { return std::tie(id, by); }
};

// 10-11: voucher types.
struct VoucherTypes {
  static constexpr std::string_view kMethod = "voucher_types";
  static constexpr std::array<std::string_view, 0> kArgs{};
  auto fields() const { return std::tie(); }
};
struct CreateVoucherType {
  static constexpr std::string_view kMethod = "create_voucher_type";
  static constexpr std::array<std::string_view, 2> kArgs{"input", "by"};
  engine::VoucherTypeInput input;
  std::string by;
  auto fields() const { return std::tie(input, by); }
};

// 12-13: units.
struct Units {
  static constexpr std::string_view kMethod = "units";
  static constexpr std::array<std::string_view, 0> kArgs{};
  auto fields() const { return std::tie(); }
};
struct CreateUnit {
  static constexpr std::string_view kMethod = "create_unit";
  static constexpr std::array<std::string_view, 2> kArgs{"input", "by"};
  core::inventory::UnitInput input;
  std::string by;
  auto fields() const { return std::tie(input, by); }
};

// 14-19: stock groups, stock categories and godowns.
struct StockGroups {
  static constexpr std::string_view kMethod = "stock_groups";
  static constexpr std::array<std::string_view, 0> kArgs{};
  auto fields() const { return std::tie(); }
};
struct CreateStockGroup {
  static constexpr std::string_view kMethod = "create_stock_group";
  static constexpr std::array<std::string_view, 2> kArgs{"input", "by"};
  core::inventory::TreeInput<core::StockGroupId> input;
  std::string by;
  auto fields() const { return std::tie(input, by); }
};
struct StockCategories {
  static constexpr std::string_view kMethod = "stock_categories";
  static constexpr std::array<std::string_view, 0> kArgs{};
  auto fields() const { return std::tie(); }
};
struct CreateStockCategory {
  static constexpr std::string_view kMethod = "create_stock_category";
  static constexpr std::array<std::string_view, 2> kArgs{"input", "by"};
  core::inventory::TreeInput<core::StockCategoryId> input;
  std::string by;
  auto fields() const { return std::tie(input, by); }
};
struct Godowns {
  static constexpr std::string_view kMethod = "godowns";
  static constexpr std::array<std::string_view, 0> kArgs{};
  auto fields() const { return std::tie(); }
};
struct CreateGodown {
  static constexpr std::string_view kMethod = "create_godown";
  static constexpr std::array<std::string_view, 2> kArgs{"input", "by"};
  core::inventory::TreeInput<core::GodownId> input;
  std::string by;
  auto fields() const { return std::tie(input, by); }
};

// 20-23: stock items.
struct StockItems {
  static constexpr std::string_view kMethod = "stock_items";
  static constexpr std::array<std::string_view, 0> kArgs{};
  auto fields() const { return std::tie(); }
};
struct CreateStockItem {
  static constexpr std::string_view kMethod = "create_stock_item";
  static constexpr std::array<std::string_view, 2> kArgs{"input", "by"};
  core::inventory::StockItemInput input;
  std::string by;
  auto fields() const { return std::tie(input, by); }
};
struct AlterStockItem {
  static constexpr std::string_view kMethod = "alter_stock_item";
  static constexpr std::array<std::string_view, 3> kArgs{"id", "input", "by"};
  core::StockItemId id;
  core::inventory::StockItemInput input;
  std::string by;
  auto fields() const { return std::tie(id, input, by); }
};
struct StockOnHand {
  static constexpr std::string_view kMethod = "stock_on_hand";
  static constexpr std::array<std::string_view, 3> kArgs{"item", "godown", "as_of"};
  core::StockItemId item;
  core::GodownId godown;
  core::Date as_of;
  auto fields() const { return std::tie(item, godown, as_of); }
};

// 24-28: cost categories and cost centres.
struct CostCategories {
  static constexpr std::string_view kMethod = "cost_categories";
  static constexpr std::array<std::string_view, 0> kArgs{};
  auto fields() const { return std::tie(); }
};
struct CreateCostCategory {
  static constexpr std::string_view kMethod = "create_cost_category";
  static constexpr std::array<std::string_view, 2> kArgs{"name", "by"};
  std::string name;
  std::string by;
  auto fields() const { return std::tie(name, by); }
};
struct CostCentres {
  static constexpr std::string_view kMethod = "cost_centres";
  static constexpr std::array<std::string_view, 0> kArgs{};
  auto fields() const { return std::tie(); }
};
struct CreateCostCentre {
  static constexpr std::string_view kMethod = "create_cost_centre";
  static constexpr std::array<std::string_view, 2> kArgs{"input", "by"};
  core::cost::CostCentreInput input;
  std::string by;
  auto fields() const { return std::tie(input, by); }
};
struct AlterCostCentre {
  static constexpr std::string_view kMethod = "alter_cost_centre";
  static constexpr std::array<std::string_view, 3> kArgs{"id", "input", "by"};
  core::CostCentreId id;
  core::cost::CostCentreInput input;
  std::string by;
  auto fields() const { return std::tie(id, input, by); }
};

// 29-31: what voucher entry needs.
struct NextVoucherNumber {
  static constexpr std::string_view kMethod = "next_voucher_number";
  static constexpr std::array<std::string_view, 2> kArgs{"voucher_type", "date"};
  core::VoucherTypeId voucher_type;
  core::Date date;
  auto fields() const { return std::tie(voucher_type, date); }
};
struct OutstandingBills {
  static constexpr std::string_view kMethod = "outstanding_bills";
  static constexpr std::array<std::string_view, 2> kArgs{"ledger", "except"};
  core::LedgerId ledger;
  std::optional<core::VoucherId> except;  // the one argument that may be absent
  auto fields() const { return std::tie(ledger, except); }
};
struct VouchersBetween {
  static constexpr std::string_view kMethod = "vouchers_between";
  static constexpr std::array<std::string_view, 2> kArgs{"from", "to"};
  core::Date from;
  core::Date to;
  auto fields() const { return std::tie(from, to); }
};

// 32-36: vouchers.
struct PostVoucher {
  static constexpr std::string_view kMethod = "post_voucher";
  static constexpr std::array<std::string_view, 2> kArgs{"draft", "by"};
  core::voucher::VoucherDraft draft;
  std::string by;
  auto fields() const { return std::tie(draft, by); }
};
struct AmendVoucher {
  static constexpr std::string_view kMethod = "amend_voucher";
  static constexpr std::array<std::string_view, 3> kArgs{"id", "draft", "by"};
  core::VoucherId id;
  core::voucher::VoucherDraft draft;
  std::string by;
  auto fields() const { return std::tie(id, draft, by); }
};
struct CancelVoucher {
  static constexpr std::string_view kMethod = "cancel_voucher";
  static constexpr std::array<std::string_view, 2> kArgs{"id", "by"};
  core::VoucherId id;
  std::string by;
  auto fields() const { return std::tie(id, by); }
};
struct Voucher {
  static constexpr std::string_view kMethod = "voucher";
  static constexpr std::array<std::string_view, 1> kArgs{"id"};
  core::VoucherId id;
  auto fields() const { return std::tie(id); }
};
struct VoucherHistory {
  static constexpr std::string_view kMethod = "voucher_history";
  static constexpr std::array<std::string_view, 1> kArgs{"id"};
  core::VoucherId id;
  auto fields() const { return std::tie(id); }
};

// 37-41: balances, verification, reports and batches.
struct LedgerBalance {
  static constexpr std::string_view kMethod = "ledger_balance";
  static constexpr std::array<std::string_view, 2> kArgs{"id", "as_of"};
  core::LedgerId id;
  core::Date as_of;
  auto fields() const { return std::tie(id, as_of); }
};
struct Verify {
  static constexpr std::string_view kMethod = "verify";
  static constexpr std::array<std::string_view, 0> kArgs{};
  auto fields() const { return std::tie(); }
};
struct Report {
  static constexpr std::string_view kMethod = "report";
  static constexpr std::array<std::string_view, 1> kArgs{"request"};
  engine::reports::ReportRequest request;
  auto fields() const { return std::tie(request); }
};
struct PostVouchers {
  static constexpr std::string_view kMethod = "post_vouchers";
  static constexpr std::array<std::string_view, 2> kArgs{"drafts", "by"};
  std::vector<core::voucher::VoucherDraft> drafts;
  std::string by;
  auto fields() const { return std::tie(drafts, by); }
};
struct RebuildBalances {
  static constexpr std::string_view kMethod = "rebuild_balances";
  static constexpr std::array<std::string_view, 1> kArgs{"by"};
  std::string by;
  auto fields() const { return std::tie(by); }
};

// 42-43: edit locks.
struct Lock {
  static constexpr std::string_view kMethod = "lock";
  static constexpr std::array<std::string_view, 2> kArgs{"what", "by"};
  engine::Lock what;
  std::string by;
  auto fields() const { return std::tie(what, by); }
};
struct Unlock {
  static constexpr std::string_view kMethod = "unlock";
  static constexpr std::array<std::string_view, 2> kArgs{"what", "by"};
  engine::Lock what;
  std::string by;
  auto fields() const { return std::tie(what, by); }
};

// 44-47: statutory documents.
struct Gstr1Json {
  static constexpr std::string_view kMethod = "gstr1_json";
  static constexpr std::array<std::string_view, 1> kArgs{"period"};
  engine::reports::Period period;
  auto fields() const { return std::tie(period); }
};
struct Gstr3bJson {
  static constexpr std::string_view kMethod = "gstr3b_json";
  static constexpr std::array<std::string_view, 1> kArgs{"period"};
  engine::reports::Period period;
  auto fields() const { return std::tie(period); }
};
struct Einvoice {
  static constexpr std::string_view kMethod = "einvoice";
  static constexpr std::array<std::string_view, 1> kArgs{"id"};
  core::VoucherId id;
  auto fields() const { return std::tie(id); }
};
struct Ewaybill {
  static constexpr std::string_view kMethod = "ewaybill";
  static constexpr std::array<std::string_view, 2> kArgs{"id", "transport"};
  core::VoucherId id;
  core::taxes::Transport transport;
  auto fields() const { return std::tie(id, transport); }
};

// 48: what is left to invoice on a party's notes.
struct NotesToInvoice {
  static constexpr std::string_view kMethod = "notes_to_invoice";
  static constexpr std::array<std::string_view, 3> kArgs{"party", "note", "except"};
  core::LedgerId party;
  core::voucher::BaseKind note = core::voucher::BaseKind::DeliveryNote;
  std::optional<core::VoucherId> except;  // may be absent, as in outstanding_bills
  auto fields() const { return std::tie(party, note, except); }
};

}  // namespace calls

// The 49 method names in the order of `Call`'s variants: the `Books`
// operations (engine::kBooksOperations) in their order except at 40 and 41,
// where `post_vouchers` comes before `rebuild_balances`. No position ever
// travels, a call is known by its name alone.
inline constexpr std::array<std::string_view, 49> kMethods = [] {
  static_assert(engine::kBooksOperations[40] == "rebuild_balances" && engine::kBooksOperations[41] == "post_vouchers");
  auto names = engine::kBooksOperations;
  names[40] = engine::kBooksOperations[41];
  names[41] = engine::kBooksOperations[40];
  return names;
}();

struct Call {
  using Variant =
      std::variant<calls::Company, calls::AlterCompany, calls::Groups, calls::CreateGroup, calls::AlterGroup,
                   calls::DeleteGroup, calls::Ledgers, calls::CreateLedger, calls::AlterLedger, calls::DeleteLedger,
                   calls::VoucherTypes, calls::CreateVoucherType, calls::Units, calls::CreateUnit,
                   calls::StockGroups, calls::CreateStockGroup, calls::StockCategories, calls::CreateStockCategory,
                   calls::Godowns, calls::CreateGodown, calls::StockItems, calls::CreateStockItem,
                   calls::AlterStockItem, calls::StockOnHand, calls::CostCategories, calls::CreateCostCategory,
                   calls::CostCentres, calls::CreateCostCentre, calls::AlterCostCentre, calls::NextVoucherNumber,
                   calls::OutstandingBills, calls::VouchersBetween, calls::PostVoucher, calls::AmendVoucher,
                   calls::CancelVoucher, calls::Voucher, calls::VoucherHistory, calls::LedgerBalance, calls::Verify,
                   calls::Report, calls::PostVouchers, calls::RebuildBalances, calls::Lock, calls::Unlock,
                   calls::Gstr1Json, calls::Gstr3bJson, calls::Einvoice, calls::Ewaybill,
                   calls::NotesToInvoice>;

  Variant v;

  // Any operation's record converts to a call.
  template <class K>
    requires std::is_constructible_v<Variant, K&&> && (!std::is_same_v<std::remove_cvref_t<K>, Call>)
  Call(K&& kind) : v(std::forward<K>(kind)) {}

  // The wire name of the operation ("company" ... "notes_to_invoice").
  std::string_view method() const { return kMethods[v.index()]; }
};

// Why a request body is not a call. `Syntax`: the body is not one well-formed
// JSON value (answered 400). `Data`: it is JSON but no valid call (answered
// 422); the message names the fault ("missing field `args`", "duplicate field
// `method`", "unknown variant `Company`, expected one of ...").
struct CallError {
  enum class Kind { Syntax, Data };
  Kind kind = Kind::Data;
  std::string message;
  friend bool operator==(const CallError&, const CallError&) = default;
};

// JSON form: {"method": name, "args": {arguments in the order of kArgs}}; an
// operation without arguments has "args": {}, and an absent "except" is null.
core::json::Json encode(const Call& call);

// Reads a call from a JSON value: an object whose "method" and "args" may come
// in either order among other keys (skipped), or an array [method, args].
// Inside "args" unknown keys are skipped and every argument but "except" must
// be present. Faults are `CallError::Kind::Data`. A JSON value cannot hold a
// repeated key, so that fault is found by `read_call`.
std::expected<Call, CallError> decode_call(const core::json::Json& j);

// Reads a call from a request body: one JSON value and nothing but white space
// after it (else a `Syntax` fault, also where the call does not read). Only
// the method and the arguments the method takes are built, wherever "method"
// stands: every other member, of the body or of "args", is checked for syntax
// and passed over (a repeated key in it is no fault). A body whose first byte
// is neither "{" nor "[", or an array body whose first element is no method
// name, is a `Data` fault at once; so is a number beyond the range of a double.
// A repeated key where the call reads is a `Data` fault.
std::expected<Call, CallError> read_call(std::string_view body);

// As read_call, for a body of any size: the body is freed once the arguments
// are built, and each element of a list argument is decoded as soon as it is
// complete and its parsed value dropped, so that the text, the parsed value
// and the decoded call are never all held at once. `body` is left empty.
std::expected<Call, CallError> take_call(std::string& body);

// The body the desktop sends: the JSON form indented by two blanks.
std::string write_call(const Call& call);

}  // namespace remote
