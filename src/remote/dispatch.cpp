#include "remote/dispatch.hpp"

#include <exception>
#include <type_traits>

namespace remote {

namespace {

using core::json::Json;
using engine::Books;
using engine::BooksResult;

std::string without_exception_id(std::string_view what) {
  if (!what.empty() && what.front() == '[') {
    auto end = what.find("] ");
    if (end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

Json to_json(const engine::DocumentOutcome& d) {
  Json j = Json::object();
  if (const auto* document = std::get_if<Json>(&d))
    j["Ok"] = *document;
  else
    j["Err"] = core::json::write(std::get<std::vector<std::string>>(d));
  return j;
}

template <class T>
Json to_json(const T& v) {
  return core::json::write(v);
}

// The operation has already run when this is entered (its result is the
// argument), so only the encoding of the result is guarded here.
template <class T>
Outcome value(BooksResult<T> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  try {
    if constexpr (std::is_void_v<T>)
      return Json(nullptr);
    else
      return to_json(*r);
  } catch (const std::exception& e) {
    return std::unexpected(engine::BooksError::storage("encoding reply: " + without_exception_id(e.what())));
  }
}

// One overload per operation, in the order of the calls.
Outcome run(Books& b, const calls::Company&) { return value(b.company()); }
Outcome run(Books& b, const calls::AlterCompany& c) { return value(b.alter_company(c.company, c.by)); }
Outcome run(Books& b, const calls::Groups&) { return value(b.groups()); }
Outcome run(Books& b, const calls::CreateGroup& c) { return value(b.create_group(c.input, c.by)); }
Outcome run(Books& b, const calls::AlterGroup& c) { return value(b.alter_group(c.id, c.input, c.by)); }
Outcome run(Books& b, const calls::DeleteGroup& c) { return value(b.delete_group(c.id, c.by)); }
Outcome run(Books& b, const calls::Ledgers&) { return value(b.ledgers()); }
Outcome run(Books& b, const calls::CreateLedger& c) { return value(b.create_ledger(c.input, c.by)); }
Outcome run(Books& b, const calls::AlterLedger& c) { return value(b.alter_ledger(c.id, c.input, c.by)); }
Outcome run(Books& b, const calls::DeleteLedger& c) { return value(b.delete_ledger(c.id, c.by)); }
Outcome run(Books& b, const calls::VoucherTypes&) { return value(b.voucher_types()); }
Outcome run(Books& b, const calls::CreateVoucherType& c) { return value(b.create_voucher_type(c.input, c.by)); }
Outcome run(Books& b, const calls::Units&) { return value(b.units()); }
Outcome run(Books& b, const calls::CreateUnit& c) { return value(b.create_unit(c.input, c.by)); }
Outcome run(Books& b, const calls::StockGroups&) { return value(b.stock_groups()); }
Outcome run(Books& b, const calls::CreateStockGroup& c) { return value(b.create_stock_group(c.input, c.by)); }
Outcome run(Books& b, const calls::StockCategories&) { return value(b.stock_categories()); }
Outcome run(Books& b, const calls::CreateStockCategory& c) { return value(b.create_stock_category(c.input, c.by)); }
Outcome run(Books& b, const calls::Godowns&) { return value(b.godowns()); }
Outcome run(Books& b, const calls::CreateGodown& c) { return value(b.create_godown(c.input, c.by)); }
Outcome run(Books& b, const calls::StockItems&) { return value(b.stock_items()); }
Outcome run(Books& b, const calls::CreateStockItem& c) { return value(b.create_stock_item(c.input, c.by)); }
Outcome run(Books& b, const calls::AlterStockItem& c) { return value(b.alter_stock_item(c.id, c.input, c.by)); }
Outcome run(Books& b, const calls::StockOnHand& c) { return value(b.stock_on_hand(c.item, c.godown, c.as_of)); }
Outcome run(Books& b, const calls::CostCategories&) { return value(b.cost_categories()); }
Outcome run(Books& b, const calls::CreateCostCategory& c) { return value(b.create_cost_category(c.name, c.by)); }
Outcome run(Books& b, const calls::CostCentres&) { return value(b.cost_centres()); }
Outcome run(Books& b, const calls::CreateCostCentre& c) { return value(b.create_cost_centre(c.input, c.by)); }
Outcome run(Books& b, const calls::AlterCostCentre& c) { return value(b.alter_cost_centre(c.id, c.input, c.by)); }
Outcome run(Books& b, const calls::NextVoucherNumber& c) { return value(b.next_voucher_number(c.voucher_type, c.date)); }
Outcome run(Books& b, const calls::OutstandingBills& c) { return value(b.outstanding_bills(c.ledger, c.except)); }
Outcome run(Books& b, const calls::VouchersBetween& c) { return value(b.vouchers_between(c.from, c.to)); }
Outcome run(Books& b, const calls::PostVoucher& c) { return value(b.post_voucher(c.draft, c.by)); }
Outcome run(Books& b, const calls::AmendVoucher& c) { return value(b.amend_voucher(c.id, c.draft, c.by)); }
Outcome run(Books& b, const calls::CancelVoucher& c) { return value(b.cancel_voucher(c.id, c.by)); }
Outcome run(Books& b, const calls::Voucher& c) { return value(b.voucher(c.id)); }
Outcome run(Books& b, const calls::VoucherHistory& c) { return value(b.voucher_history(c.id)); }
Outcome run(Books& b, const calls::LedgerBalance& c) { return value(b.ledger_balance(c.id, c.as_of)); }
Outcome run(Books& b, const calls::Verify&) { return value(b.verify()); }
Outcome run(Books& b, const calls::Report& c) { return value(b.report(c.request)); }
Outcome run(Books& b, const calls::PostVouchers& c) { return value(b.post_vouchers(c.drafts, c.by)); }
Outcome run(Books& b, const calls::RebuildBalances& c) { return value(b.rebuild_balances(c.by)); }
Outcome run(Books& b, const calls::Lock& c) { return value(b.lock(c.what, c.by)); }
Outcome run(Books& b, const calls::Unlock& c) { return value(b.unlock(c.what, c.by)); }
Outcome run(Books& b, const calls::Gstr1Json& c) { return value(b.gstr1_json(c.period)); }
Outcome run(Books& b, const calls::Gstr3bJson& c) { return value(b.gstr3b_json(c.period)); }
Outcome run(Books& b, const calls::Einvoice& c) { return value(b.einvoice(c.id)); }
Outcome run(Books& b, const calls::Ewaybill& c) { return value(b.ewaybill(c.id, c.transport)); }
Outcome run(Books& b, const calls::NotesToInvoice& c) { return value(b.notes_to_invoice(c.party, c.note, c.except)); }

}  // namespace

Outcome dispatch(Books& books, const Call& call) {
  return std::visit([&](const auto& record) { return run(books, record); }, call.v);
}

}  // namespace remote
