/*
 * Plays a company's store for the protocol tests. A macro makes one override per operation; each
 * packs its parameters into the matching calls record and hands it to answer, which logs it,
 * returns `fail` if that is set, and otherwise lets the record's type choose a value_of overload
 * at compile time. The public fields are shared by all calls on one fake: a test sets them before
 * dispatching, and they stay as set. sample_calls supplies records to drive it with, built from
 * the small sample_ helpers.
 */
#pragma once
// Test helpers of the remote protocol: a `Books` that records every operation
// it is asked for (its name and its arguments as JSON) and answers with fixed
// values, and one sample call of every method.

#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "engine/books.hpp"
#include "remote/call.hpp"

namespace remote::testing {

using core::json::Json;
using engine::BooksError;
using engine::BooksResult;

// The result of from_ymd is dereferenced unchecked, so the arguments have to form a real calendar
// date.
inline core::Date day(int y, unsigned m, unsigned d) { return *core::Date::from_ymd(y, m, d); }

inline core::company::Company sample_company() {
  return core::company::Company::new_("Acme Traders", *core::tax_id::StateCode::new_(27), 2025);
}

// Builds a draft whose two entries cancel out: 500 gives +500 on ledger 11 and -500 on ledger 1.
// The amount is in whole rupees, as the scale of 0 leaves no decimal places. The status keeps its
// default, which the cancel_voucher answer relies on being able to overwrite.
inline core::voucher::VoucherDraft sample_draft(int64_t amount_rupees = 500) {
  core::voucher::VoucherDraft d;
  d.voucher_type = core::VoucherTypeId{2};
  d.date = day(2025, 4, 5);
  d.narration = "rent";
  d.entries.push_back({core::LedgerId{11}, core::Decimal(amount_rupees, 0), {}, {}});
  d.entries.push_back({core::LedgerId{1}, core::Decimal(-amount_rupees, 0), {}, {}});
  return d;
}

// Twelve months, from 1 April to 31 March, which is an Indian financial year.
inline engine::reports::Period sample_period() { return {day(2025, 4, 1), day(2026, 3, 31)}; }

// One call of every method, in the order of kMethods.
inline std::vector<Call> sample_calls() {
  using namespace calls;
  const std::string by = "asha@desk";
  // The ids used from here on need not exist anywhere, since the fake looks nothing up and only
  // logs them or echoes them back.
  auto group = core::group::GroupInput{"Rent Group", core::GroupId{3}, std::nullopt, false, false};
  auto ledger = core::ledger::LedgerInput::new_("Rent", core::GroupId{15});
  auto unit = core::inventory::UnitInput::simple("Nos", 0);
  auto item = core::inventory::StockItemInput::new_("Widget", core::UnitId{1});
  auto centre = core::cost::CostCentreInput{"North", core::CostCategoryId{1}, std::nullopt};
  auto vtype = engine::VoucherTypeInput{"Cash Sales", core::voucher::BaseKind::Sales, {}};
  core::taxes::Transport transport{core::taxes::TransportMode::Road, 120, "MH12AB1234", ""};
  return {
      Company{},
      AlterCompany{sample_company(), by},
      Groups{},
      CreateGroup{group, by},
      AlterGroup{core::GroupId{30}, group, by},
      DeleteGroup{core::GroupId{30}, by},
      Ledgers{},
      CreateLedger{ledger, by},
      AlterLedger{core::LedgerId{11}, ledger, by},
      DeleteLedger{core::LedgerId{11}, by},
      VoucherTypes{},
      CreateVoucherType{vtype, by},
      Units{},
      CreateUnit{unit, by},
      StockGroups{},
      CreateStockGroup{{"Metals", std::nullopt}, by},
      StockCategories{},
      CreateStockCategory{{"Fast", core::StockCategoryId{2}}, by},
      Godowns{},
      CreateGodown{{"Annex", core::GodownId{1}}, by},
      StockItems{},
      CreateStockItem{item, by},
      AlterStockItem{core::StockItemId{4}, item, by},
      StockOnHand{core::StockItemId{4}, core::GodownId{1}, day(2025, 6, 30)},
      CostCategories{},
      CreateCostCategory{"Regions", by},
      CostCentres{},
      CreateCostCentre{centre, by},
      AlterCostCentre{core::CostCentreId{5}, centre, by},
      NextVoucherNumber{core::VoucherTypeId{2}, day(2025, 4, 5)},
      OutstandingBills{core::LedgerId{20}, core::VoucherId{9}},
      VouchersBetween{day(2025, 4, 1), day(2025, 4, 30)},
      PostVoucher{sample_draft(), by},
      AmendVoucher{core::VoucherId{9}, sample_draft(600), by},
      CancelVoucher{core::VoucherId{9}, by},
      calls::Voucher{core::VoucherId{9}},
      VoucherHistory{core::VoucherId{9}},
      LedgerNames{},
      VoucherList{day(2025, 4, 1), day(2025, 4, 30)},
      DayBookVouchers{day(2025, 4, 1), day(2025, 4, 30)},
      LedgerBalance{core::LedgerId{11}, day(2026, 3, 31)},
      Verify{},
      Report{engine::reports::ReportRequest::TrialBalance{sample_period(), false}},
      PostVouchers{{sample_draft(100), sample_draft(200)}, by},
      RebuildBalances{by},
      calls::Lock{engine::Lock::Ledger{core::LedgerId{11}}, by},
      Unlock{engine::Lock::Company{}, by},
      Gstr1Json{sample_period()},
      Gstr3bJson{sample_period()},
      Einvoice{core::VoucherId{9}},
      Ewaybill{core::VoucherId{9}, transport},
      NotesToInvoice{core::LedgerId{20}, core::voucher::BaseKind::ReceiptNote, core::VoucherId{9}},
  };
}

// Records "name" plus the compact JSON array of the arguments of every
// operation; answers with the values below (`value_of`: an empty list, or
// the value of the operation's own overload), or with `fail` when it is set.
class FakeBooks : public engine::Books {
 public:
  // One line per operation, oldest first, such as "outstanding_bills [20,null]". The fake does not
  // clear it, so a test that counts lines needs a new fake or has to clear it.
  std::vector<std::string> log;
  // Stays set after use, so later operations fail too until it is reset.
  std::optional<BooksError> fail;
  // Reset it to get the null answer of manual numbering.
  std::optional<std::string> next_number = "PV-7";
  // The scale of 2 keeps the final zero, so the balance is written with two decimal places.
  core::Decimal balance = core::Decimal(-123450, 2);  // -1234.50
  // Shared by einvoice and ewaybill. Assigning a vector of strings switches both to the answer
  // that lists problems.
  engine::DocumentOutcome document = Json{{"Version", "1.1"}};

// The variadic part serves twice, as the parameter list and as the initialisers of the record, so
// the two stay in the same order. An operation added to QV_BOOKS_OPERATIONS gets its override from
// here, but its Result has to be void, default constructible or covered by a value_of overload.
#define QV_FAKE_OPERATION_(Record, name, Result, ...)               \
  BooksResult<Result> name(QV_BOOKS_PARAMS(__VA_ARGS__)) override { \
    return answer(calls::Record{QV_BOOKS_STORED(__VA_ARGS__)});     \
  }
  // QV_BOOKS_OPERATIONS expanded: FakeBooks::company to FakeBooks::notes_to_invoice, each logged and answered.
  QV_BOOKS_OPERATIONS(QV_FAKE_OPERATION_)
#undef QV_FAKE_OPERATION_

  template <class R>
  BooksResult<typename R::Result> answer(const R& record) {
    Json a = Json::array();
    // The comma fold runs left to right, which keeps the arguments in parameter order; an
    // operation without arguments leaves "[]".
    std::apply([&](const auto&... args) { (a.push_back(core::json::write(args)), ...); }, record.fields());
    // Logged before `fail` is looked at, so an operation that fails still leaves its line.
    log.push_back(std::string(R::kMethod) + " " + a.dump());
    if (fail) return std::unexpected(*fail);
    // A void result has no value to make, and no value_of accepts such a record, so the call must
    // be discarded at compile time.
    if constexpr (std::is_void_v<typename R::Result>) return {};
    else return value_of(record);
  }

  // Wraps a draft as a stored voucher with the fixed number "7". The callers pass revision 1 for a
  // posted voucher, 2 for an amended one and 3 for a cancelled one.
  static core::voucher::Voucher stored(core::VoucherId id, const VoucherDraft& d, uint32_t rev) {
    return core::voucher::Voucher{id, rev, "7", d};
  }

  // The answers: an operation without an overload here answers its result's
  // default value (an empty list for a list).
  template <class R>
    requires std::is_default_constructible_v<typename R::Result>
  typename R::Result value_of(const R&) {
    // A plain overload for the same record type wins over this template, so adding one below is
    // enough to change an operation's answer.
    return {};
  }
  Company value_of(const calls::Company&) { return sample_company(); }
  // Created ids are fixed, so creating twice gives the same id.
  core::GroupId value_of(const calls::CreateGroup&) { return core::GroupId{31}; }
  core::LedgerId value_of(const calls::CreateLedger&) { return core::LedgerId{12}; }
  core::VoucherTypeId value_of(const calls::CreateVoucherType&) { return core::VoucherTypeId{17}; }
  core::UnitId value_of(const calls::CreateUnit&) { return core::UnitId{2}; }
  std::vector<Node<core::StockGroupId>> value_of(const calls::StockGroups&) {
    // The empty last member is the missing parent, written as null.
    return {{core::StockGroupId{1}, "Metals", {}}};
  }
  core::StockGroupId value_of(const calls::CreateStockGroup&) { return core::StockGroupId{2}; }
  core::StockCategoryId value_of(const calls::CreateStockCategory&) { return core::StockCategoryId{3}; }
  core::GodownId value_of(const calls::CreateGodown&) { return core::GodownId{4}; }
  core::StockItemId value_of(const calls::CreateStockItem&) { return core::StockItemId{5}; }
  int64_t value_of(const calls::StockOnHand&) { return -2500; }
  core::CostCategoryId value_of(const calls::CreateCostCategory&) { return core::CostCategoryId{6}; }
  core::CostCentreId value_of(const calls::CreateCostCentre&) { return core::CostCentreId{7}; }
  std::optional<std::string> value_of(const calls::NextVoucherNumber&) { return next_number; }
  // The draft sent comes back in the answer, so a test can follow its contents through the whole
  // round trip.
  Voucher value_of(const calls::PostVoucher& c) { return stored(core::VoucherId{9}, c.draft, 1); }
  Voucher value_of(const calls::AmendVoucher& c) { return stored(c.id, c.draft, 2); }
  Voucher value_of(const calls::CancelVoucher& c) {
    // A cancel call carries only an id, so the contents come from the sample draft.
    auto d = sample_draft();
    d.status = core::voucher::Status::Cancelled;
    return stored(c.id, d, 3);
  }
  // Any id is found; a missing voucher is acted out by setting `fail`.
  Voucher value_of(const calls::Voucher& c) { return stored(c.id, sample_draft(), 1); }
  std::vector<Ledger> value_of(const calls::LedgerNames&) {
    Ledger cash;
    cash.id = core::LedgerId{1};
    cash.input.name = "Cash";
    return {cash};
  }
  std::vector<engine::ListedVoucher> value_of(const calls::VoucherList& c) {
    // The start of the period asked for becomes the voucher's date, so the answer falls inside
    // that period.
    return {{core::VoucherId{9}, 2, "7", core::VoucherTypeId{2}, c.from, core::voucher::Status::Optional, "rent",
             core::LedgerId{11}, std::nullopt, 50000}};
  }
  std::vector<engine::reports::DayBookVoucher> value_of(const calls::DayBookVouchers& c) {
    // Decimal(50000, 2) is 500.00, the default amount of sample_draft on the same ledger 11.
    return {{core::VoucherId{9}, "7", core::VoucherTypeId{2}, c.from, core::voucher::Status::Posted,
             engine::reports::DayBookVoucher::Line{core::LedgerId{11}, core::Decimal(50000, 2)}}};
  }
  core::Decimal value_of(const calls::LedgerBalance&) { return balance; }
  engine::reports::ReportModel value_of(const calls::Report&) {
    // The request is ignored, so other reports get this title too.
    return engine::reports::ReportModel{"Trial Balance", "", {"Particulars"}, {}};
  }
  uint64_t value_of(const calls::RebuildBalances&) { return 3; }
  // Two drafts give 2 and an empty list gives 0.
  uint64_t value_of(const calls::PostVouchers& c) { return c.drafts.size(); }
  Json value_of(const calls::Gstr1Json&) { return Json{{"gstin", "27AAPFU0939F1ZV"}, {"fp", "042025"}}; }
  Json value_of(const calls::Gstr3bJson&) { return Json{{"ret_period", "042025"}}; }
  engine::DocumentOutcome value_of(const calls::Einvoice&) { return document; }
  engine::DocumentOutcome value_of(const calls::Ewaybill&) { return document; }
  std::vector<engine::OpenNote> value_of(const calls::NotesToInvoice&) {
    // The ledger, kind and voucher of the call are ignored: the same note with one line comes
    // back.
    return {{"RN-4",
             day(2025, 4, 5),
             {{core::StockItemId{5}, core::GodownId{1}, std::nullopt, core::Decimal(3, 0), core::Decimal(250, 0)}}}};
  }
};

}  // namespace remote::testing
