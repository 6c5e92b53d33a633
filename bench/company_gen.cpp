#include "company_gen.hpp"

#include <utility>

#include "core/decimal.hpp"
#include "core/inventory.hpp"
#include "core/ledger.hpp"
#include "core/tax_id.hpp"
#include "core/taxes.hpp"

#include <cstdio>
#include <cstdlib>

namespace bench {

namespace {

using core::Decimal;
using core::voucher::BillAlloc;
using core::voucher::BillKind;
using core::voucher::Entry;
using core::voucher::VoucherDraft;

constexpr int kDebtors = 200;
constexpr int kCreditors = 50;
constexpr int64_t kSaleRate = 500;      // rupees per unit
constexpr int64_t kPurchaseRate = 300;  // rupees per unit

Decimal rs(int64_t rupees) { return Decimal(rupees, 0); }

core::tax_id::StateCode state(uint8_t code) { return *core::tax_id::StateCode::new_(code); }

Entry entry(core::LedgerId ledger, int64_t rupees, std::vector<BillAlloc> bills = {}) {
  Entry e;
  e.ledger = ledger;
  e.amount = rs(rupees);
  e.bills = std::move(bills);
  return e;
}

template <class T>
std::expected<T, std::string> need(engine::BooksResult<T> r, std::string_view what) {
  if (!r) return std::unexpected(std::string(what) + ": " + r.error().text());
  return std::move(*r);
}

}  // namespace

std::expected<Generator, std::string> Generator::create(storage::Store& store) {
  CompanyIds ids;
  auto groups = need(store.groups(), "groups");
  if (!groups) return std::unexpected(groups.error());
  auto group = [&](std::string_view name) -> std::expected<core::GroupId, std::string> {
    for (const auto& g : *groups)
      if (g.name == name) return g.id;
    return std::unexpected("no group " + std::string(name));
  };
  auto ledger = [&](std::string name, std::string_view group_name, auto&& fill) -> std::expected<core::LedgerId, std::string> {
    auto g = group(group_name);
    if (!g) return std::unexpected(g.error());
    auto in = core::ledger::LedgerInput::new_(name, *g);
    fill(in);
    return need(store.create_ledger(in, "bench"), "ledger " + name);
  };
  auto plain = [](core::ledger::LedgerInput&) {};
  auto duty = [](core::taxes::Duty d) { return [d](core::ledger::LedgerInput& in) { in.duty = d; }; };

#define BENCH_TRY(var, expr)                      \
  do {                                            \
    auto bench_r = (expr);                        \
    if (!bench_r) return std::unexpected(bench_r.error()); \
    var = *bench_r;                               \
  } while (false)

  BENCH_TRY(ids.bank, ledger("State Bank", "Bank Accounts", [](auto& in) { in.opening = rs(5'000'000); }));
  BENCH_TRY(ids.sales, ledger("Sales", "Sales Accounts", plain));
  BENCH_TRY(ids.purchases, ledger("Purchases", "Purchase Accounts", plain));
  BENCH_TRY(ids.cgst, ledger("CGST", "Duties & Taxes", duty(core::taxes::Duty::Cgst)));
  BENCH_TRY(ids.sgst, ledger("SGST", "Duties & Taxes", duty(core::taxes::Duty::Sgst)));
  BENCH_TRY(ids.igst, ledger("IGST", "Duties & Taxes", duty(core::taxes::Duty::Igst)));
  // Capital balances the bank's and the stock's openings.
  core::LedgerId capital;
  BENCH_TRY(capital, ledger("Capital", "Capital Account", [](auto& in) { in.opening = rs(-5'000'000 - 1'000'000 * 200); }));
  (void)capital;
  for (int i = 1; i <= kDebtors; ++i) {
    core::LedgerId id;
    BENCH_TRY(id, ledger("Customer " + std::to_string(i), "Sundry Debtors", [](auto& in) {
                in.bill_wise = true;
                in.credit_days = 30;
              }));
    ids.debtors.push_back(id);
  }
  for (int i = 1; i <= kCreditors; ++i) {
    core::LedgerId id;
    BENCH_TRY(id, ledger("Supplier " + std::to_string(i), "Sundry Creditors", [](auto& in) {
                in.bill_wise = true;
                in.credit_days = 45;
              }));
    ids.creditors.push_back(id);
  }

  BENCH_TRY(ids.nos, need(store.create_unit(core::inventory::UnitInput::simple("Nos", 0), "bench"), "unit Nos"));
  auto godowns = need(store.godowns(), "godowns");
  if (!godowns) return std::unexpected(godowns.error());
  bool found = false;
  for (const auto& g : *godowns)
    if (g.name == "Main Location") ids.main = g.id, found = true;
  if (!found) return std::unexpected(std::string("no godown Main Location"));

  auto item = core::inventory::StockItemInput::new_("Widget", ids.nos);
  item.hsn = "8471";
  item.gst_rate = rs(18);
  // Opening stock 1,000,000 @ 200: sales never run the item out of stock.
  item.opening.push_back({ids.main, std::nullopt, rs(1'000'000), rs(200)});
  BENCH_TRY(ids.widget, need(store.create_stock_item(item, "bench"), "stock item Widget"));

  auto types = need(store.voucher_types(), "voucher types");
  if (!types) return std::unexpected(types.error());
  auto type = [&](std::string_view name) -> std::expected<core::VoucherTypeId, std::string> {
    for (const auto& t : *types)
      if (t.name == name) return t.id;
    return std::unexpected("no voucher type " + std::string(name));
  };
  BENCH_TRY(ids.payment, type("Payment"));
  BENCH_TRY(ids.receipt, type("Receipt"));
  BENCH_TRY(ids.sales_type, type("Sales"));
  BENCH_TRY(ids.purchase_type, type("Purchase"));
#undef BENCH_TRY
  return Generator(std::move(ids));
}

Generator::Generator(CompanyIds ids)
    : ids_(std::move(ids)), sales_bills_(ids_.debtors.size()), purchase_bills_(ids_.creditors.size()) {}

VoucherDraft Generator::next(core::Date date) {
  // 40 % sales, 25 % purchases, 20 % receipts, 15 % payments.
  const auto roll = rng_() % 20;
  if (roll < 8) return sale(date);
  if (roll < 13) return purchase(date);
  if (roll < 17) return receipt(date);
  return payment(date);
}

std::vector<VoucherDraft> Generator::next_batch(std::size_t count, core::Date from, core::Date to,
                                                std::size_t offset, std::size_t total) {
  if (total == 0) total = count;
  const int64_t span = to.days() - from.days() + 1;
  std::vector<VoucherDraft> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto n = static_cast<int64_t>(offset + i);
    out.push_back(next(from.add_days(n * span / static_cast<int64_t>(total))));
  }
  return out;
}

VoucherDraft Generator::sale(core::Date date) {
  const std::size_t p = rng_() % ids_.debtors.size();
  const int64_t qty = 1 + static_cast<int64_t>(rng_() % 5);
  const int64_t taxable = qty * kSaleRate;
  const bool inter_state = rng_() % 4 == 0;
  const int64_t tax = taxable * 18 / 100;  // whole rupees: taxable is a multiple of 500
  const int64_t total = taxable + tax;
  const std::string bill = "S-" + std::to_string(++serial_);

  VoucherDraft d;
  d.voucher_type = ids_.sales_type;
  d.date = date;
  d.party = ids_.debtors[p];
  d.gst = core::taxes::VoucherGst{state(inter_state ? 29 : 27), false, false};
  d.entries.push_back(entry(ids_.debtors[p], total, {BillAlloc{BillKind::NewRef, bill, rs(total), 30}}));
  d.entries.push_back(entry(ids_.sales, -taxable));
  if (inter_state) {
    d.entries.push_back(entry(ids_.igst, -tax));
  } else {
    d.entries.push_back(entry(ids_.cgst, -tax / 2));
    d.entries.push_back(entry(ids_.sgst, -tax / 2));
  }
  d.inventory.push_back(*core::inventory::InventoryLine::new_(ids_.widget, ids_.main, rs(qty), rs(kSaleRate)));
  sales_bills_[p].push_back({bill, total});
  return d;
}

VoucherDraft Generator::purchase(core::Date date) {
  const std::size_t p = rng_() % ids_.creditors.size();
  const int64_t qty = 1 + static_cast<int64_t>(rng_() % 10);
  const int64_t taxable = qty * kPurchaseRate;
  const int64_t half = taxable * 9 / 100;  // whole rupees: taxable is a multiple of 300
  const int64_t total = taxable + 2 * half;
  const std::string bill = "P-" + std::to_string(++serial_);

  VoucherDraft d;
  d.voucher_type = ids_.purchase_type;
  d.date = date;
  d.party = ids_.creditors[p];
  d.gst = core::taxes::VoucherGst{state(27), false, false};
  d.entries.push_back(entry(ids_.purchases, taxable));
  d.entries.push_back(entry(ids_.cgst, half));
  d.entries.push_back(entry(ids_.sgst, half));
  d.entries.push_back(entry(ids_.creditors[p], -total, {BillAlloc{BillKind::NewRef, bill, rs(-total), 45}}));
  d.inventory.push_back(*core::inventory::InventoryLine::new_(ids_.widget, ids_.main, rs(qty), rs(kPurchaseRate)));
  purchase_bills_[p].push_back({bill, total});
  return d;
}

VoucherDraft Generator::receipt(core::Date date) {
  const std::size_t p = rng_() % ids_.debtors.size();
  if (sales_bills_[p].empty()) return sale(date);
  const Bill b = sales_bills_[p].front();
  sales_bills_[p].pop_front();
  VoucherDraft d;
  d.voucher_type = ids_.receipt;
  d.date = date;
  d.entries.push_back(entry(ids_.bank, b.rupees));
  d.entries.push_back(entry(ids_.debtors[p], -b.rupees, {BillAlloc{BillKind::AgstRef, b.name, rs(-b.rupees), {}}}));
  return d;
}

VoucherDraft Generator::payment(core::Date date) {
  const std::size_t p = rng_() % ids_.creditors.size();
  if (purchase_bills_[p].empty()) return purchase(date);
  const Bill b = purchase_bills_[p].front();
  purchase_bills_[p].pop_front();
  VoucherDraft d;
  d.voucher_type = ids_.payment;
  d.date = date;
  d.entries.push_back(entry(ids_.creditors[p], b.rupees, {BillAlloc{BillKind::AgstRef, b.name, rs(b.rupees), {}}}));
  d.entries.push_back(entry(ids_.bank, -b.rupees));
  return d;
}

std::size_t voucher_count() {
  const char* text = std::getenv("QV_BENCH_VOUCHERS");
  if (text == nullptr || *text == '\0') return 100'000;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text, &end, 10);
  if (end == nullptr || *end != '\0' || n == 0) {
    std::fprintf(stderr, "QV_BENCH_VOUCHERS must be a positive whole number, not \"%s\"\n", text);
    std::exit(2);
  }
  return static_cast<std::size_t>(n);
}

}  // namespace bench
