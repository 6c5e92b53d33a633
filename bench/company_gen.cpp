/*
 * Builds the masters of a benchmark company in a store and then produces random but balanced
 * voucher drafts for it. Generator::create makes the ledgers, unit, godown link and stock item,
 * adds the larger set of parties and items for the distributor shape, and hands the collected ids
 * to the constructor. After that next and next_batch choose a kind of voucher by weighted draw and
 * build it from those ids; nothing is posted here, which is left to the caller. Invoices put their
 * bills in per-party queues and later receipts and payments take them out oldest first, so drafts
 * should be posted in the order they were produced. Every random choice comes from rng_, so an
 * added or reordered draw changes the vouchers that follow.
 */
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
// The integer tax arithmetic in sale and purchase relies on these two rates: 18 % of 500 is 90 and
// 9 % of 300 is 27, both whole rupees. A rate without this property would lose the fraction in the
// division.
constexpr int64_t kSaleRate = 500;      // rupees per unit
constexpr int64_t kPurchaseRate = 300;  // rupees per unit

Decimal rs(int64_t rupees) { return Decimal(rupees, 0); }

// Dereferences the result unchecked, so it may only be called with a valid state code.
core::tax_id::StateCode state(uint8_t code) { return *core::tax_id::StateCode::new_(code); }

// Amounts are signed: a positive one debits the ledger and a negative one credits it. The entries
// of a voucher must add up to zero.
Entry entry(core::LedgerId ledger, int64_t rupees, std::vector<BillAlloc> bills = {}) {
  Entry e;
  e.ledger = ledger;
  e.amount = rs(rupees);
  e.bills = std::move(bills);
  return e;
}

// Turns a result of the store into one with a plain string error, prefixed with `what` so that a
// failure names the master being made. The value is moved out, which works because the result is
// taken by value.
template <class T>
std::expected<T, std::string> need(engine::BooksResult<T> r, std::string_view what) {
  if (!r) return std::unexpected(std::string(what) + ": " + r.error().text());
  return std::move(*r);
}

}  // namespace

// Stops at the first failure and returns its message; masters made before that point stay in the
// store. The groups, godown and voucher types are looked up by name, so the store must already
// hold them under exactly these names.
std::expected<Generator, std::string> Generator::create(storage::Store& store, Shape shape) {
  CompanyIds ids;
  auto groups = need(store.groups(), "groups");
  if (!groups) return std::unexpected(groups.error());
  auto group = [&](std::string_view name) -> std::expected<core::GroupId, std::string> {
    for (const auto& g : *groups)
      if (g.name == name) return g.id;
    return std::unexpected("no group " + std::string(name));
  };
  // `fill` sets the optional fields of the input before the ledger is created. The group is
  // resolved first, so an unknown group name fails without creating anything.
  auto ledger = [&](std::string name, std::string_view group_name,
                    auto&& fill) -> std::expected<core::LedgerId, std::string> {
    auto g = group(group_name);
    if (!g) return std::unexpected(g.error());
    auto in = core::ledger::LedgerInput::new_(name, *g);
    fill(in);
    return need(store.create_ledger(in, "bench"), "ledger " + name);
  };
  auto plain = [](core::ledger::LedgerInput&) {};
  // Returns a filler for `ledger`. The duty is captured by value because the returned lambda
  // outlives this call's parameter.
  auto duty = [](core::taxes::Duty d) { return [d](core::ledger::LedgerInput& in) { in.duty = d; }; };

// Assigns the value of `expr` to `var`, or returns the error from the enclosing function, which is
// why it is a macro and not a function. The do/while makes it a single statement. A comma in
// `expr` must sit inside parentheses, as in the ledger(...) calls, or the preprocessor would split
// the argument there.
#define BENCH_TRY(var, expr)                               \
  do {                                                     \
    auto bench_r = (expr);                                 \
    if (!bench_r) return std::unexpected(bench_r.error()); \
    var = *bench_r;                                        \
  } while (false)

  BENCH_TRY(ids.bank, ledger("State Bank", "Bank Accounts", [](auto& in) { in.opening = rs(5'000'000); }));
  BENCH_TRY(ids.sales, ledger("Sales", "Sales Accounts", plain));
  BENCH_TRY(ids.purchases, ledger("Purchases", "Purchase Accounts", plain));
  BENCH_TRY(ids.cgst, ledger("CGST", "Duties & Taxes", duty(core::taxes::Duty::Cgst)));
  BENCH_TRY(ids.sgst, ledger("SGST", "Duties & Taxes", duty(core::taxes::Duty::Sgst)));
  BENCH_TRY(ids.igst, ledger("IGST", "Duties & Taxes", duty(core::taxes::Duty::Igst)));
  // Capital balances the bank's and the stock's openings.
  core::LedgerId capital;
  // In numbers: the bank opens at 5,000,000 and the stock at 1,000,000 x 200 = 200,000,000, so
  // capital opens at -205,000,000. A change to either opening has to be repeated here.
  BENCH_TRY(capital,
            ledger("Capital", "Capital Account", [](auto& in) { in.opening = rs(-5'000'000 - 1'000'000 * 200); }));
  (void)capital;
  // The 30 days here, and the 45 of the suppliers below, are repeated as literals in the bill
  // allocations of the invoices; change them together.
  for (int i = 1; i <= kDebtors; ++i) {
    core::LedgerId id;
    BENCH_TRY(id, ledger("Customer " + std::to_string(i), "Sundry Debtors", [](auto& in) {
                in.bill_wise = true;
                in.credit_days = 30;
              }));
    // The position in this list is also the index of the customer's queue in sales_bills_ when the
    // company is small.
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
  // The flag tells a missing godown from a found one, since ids.main alone would just keep its
  // initial value.
  bool found = false;
  for (const auto& g : *godowns)
    if (g.name == "Main Location") ids.main = g.id, found = true;
  if (!found) return std::unexpected(std::string("no godown Main Location"));

  // The item needs the unit and the godown, so both are settled before it.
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
  BENCH_TRY(ids.journal, type("Journal"));
  BENCH_TRY(ids.contra, type("Contra"));
#undef BENCH_TRY
  // Runs last because it builds on ids.bank, ids.nos and ids.main. The small company's parties and
  // widget are made for this shape too, but the items it adds make `next` draw from the larger
  // lists instead.
  if (shape == Shape::Distributor)
    if (auto made = create_distributor(store, ids); !made) return std::unexpected(made.error());
  return Generator(std::move(ids));
}

namespace {

constexpr int kCustomers = 6'464;
constexpr int kSuppliers = 3'227;
constexpr int kExpenses = 300;
constexpr int kItems = 2'000;
constexpr int64_t kItemOpening = 5'000;  // units in each godown, at the purchase price

// A valid GSTIN of state `state` for party number `n` (`kind` tells
// customers from suppliers apart).
std::optional<core::tax_id::Gstin> gstin_of(uint8_t state, char kind, int n) {
  // The format gives 14 characters, for example "27AACPA0003A1Z" for state 27, kind 'C' and number
  // 3, and the terminator makes 15, within the buffer. The check character is computed over those
  // 14 and becomes the fifteenth. The modulo holds the number to four digits, so numbers stay
  // distinct within a kind only below 10,000.
  char body[16];
  std::snprintf(body, sizeof body, "%02uAA%cPA%04dA1Z", static_cast<unsigned>(state), kind, n % 10'000);
  std::string text(body);
  text += core::tax_id::check_char(text);
  auto g = core::tax_id::Gstin::parse(text);
  if (!g) return std::nullopt;
  return *g;
}

}  // namespace

// Adds to `ids` as it goes and, like create, leaves earlier masters in the store when a later one
// fails. Expects ids.bank, ids.nos and ids.main to be set already.
std::expected<void, std::string> Generator::create_distributor(storage::Store& store, CompanyIds& ids) {
  auto groups = need(store.groups(), "groups");
  if (!groups) return std::unexpected(groups.error());
  auto group = [&](std::string_view name) -> std::optional<core::GroupId> {
    for (const auto& g : *groups)
      if (g.name == name) return g.id;
    return std::nullopt;
  };
  // All five groups are resolved before any ledger is made, so a missing one is reported before
  // the long loops start and the dereferences below have a value.
  const auto debtors = group("Sundry Debtors"), creditors = group("Sundry Creditors"),
             expenses = group("Indirect Expenses"), banks = group("Bank Accounts"), capital = group("Capital Account");
  if (!debtors || !creditors || !expenses || !banks || !capital)
    return std::unexpected(std::string("a seeded group is missing"));
  auto make = [&](const core::ledger::LedgerInput& in) -> std::expected<core::LedgerId, std::string> {
    return need(store.create_ledger(in, "bench"), "ledger " + in.name);
  };
  // Other states of some parties: Karnataka, Tamil Nadu, Gujarat.
  constexpr uint8_t kOtherStates[] = {29, 33, 24};
  for (int i = 1; i <= kCustomers; ++i) {
    auto in = core::ledger::LedgerInput::new_("Retailer " + std::to_string(i), *debtors);
    Party p;
    // Remainders 0, 1 and 2 out of 5 are bill-wise. The flag is kept in Party as well as in the
    // ledger, because invoice and settlement decide from it whether to allocate bills.
    p.bill_wise = i % 5 < 3;  // 60 %
    // Every seventh customer is outside state 27: number 7 gets index 7 % 3 = 1, state 33, and
    // number 14 gets index 2, state 24. This must be set before gstin_of, which writes the state
    // into the number.
    p.state = i % 7 == 0 ? kOtherStates[i % 3] : 27;
    in.bill_wise = p.bill_wise;
    if (p.bill_wise) in.credit_days = 30;
    if (i % 3 == 0) {  // a third registered
      in.gst_registration = core::ledger::GstRegistration::Regular;
      in.gstin = gstin_of(p.state, 'C', i);
      if (!in.gstin) return std::unexpected("GSTIN of customer " + std::to_string(i));
    } else {
      in.gst_registration = core::ledger::GstRegistration::Consumer;
    }
    in.state = *core::tax_id::StateCode::new_(p.state);
    auto id = make(in);
    if (!id) return std::unexpected(id.error());
    p.id = *id;
    // Added only once the store has given the id. The position here is the customer's index into
    // sales_bills_.
    ids.customers.push_back(p);
  }
  for (int i = 1; i <= kSuppliers; ++i) {
    auto in = core::ledger::LedgerInput::new_("Wholesaler " + std::to_string(i), *creditors);
    Party p;
    p.state = i % 9 == 0 ? kOtherStates[i % 3] : 27;
    in.bill_wise = true;
    in.credit_days = 45;
    in.gst_registration = core::ledger::GstRegistration::Regular;
    in.gstin = gstin_of(p.state, 'S', i);
    if (!in.gstin) return std::unexpected("GSTIN of supplier " + std::to_string(i));
    in.state = *core::tax_id::StateCode::new_(p.state);
    auto id = make(in);
    if (!id) return std::unexpected(id.error());
    p.id = *id;
    ids.suppliers.push_back(p);
  }
  for (int i = 1; i <= kExpenses; ++i) {
    auto id = make(core::ledger::LedgerInput::new_("Expense " + std::to_string(i), *expenses));
    if (!id) return std::unexpected(id.error());
    ids.expenses.push_back(*id);
  }
  // The bank made in create comes first, so there are three banks to draw from. `contra` needs at
  // least two.
  ids.banks.push_back(ids.bank);
  for (const char* name : {"Union Bank", "Canara Bank"}) {
    auto in = core::ledger::LedgerInput::new_(name, *banks);
    in.opening = rs(1'000'000);
    auto id = make(in);
    if (!id) return std::unexpected(id.error());
    ids.banks.push_back(*id);
  }

  auto second =
      need(store.create_godown(core::inventory::TreeInput<core::GodownId>{"Warehouse", std::nullopt}, "bench"),
           "godown Warehouse");
  if (!second) return std::unexpected(second.error());
  ids.second = *second;
  constexpr int64_t kRates[] = {5, 12, 18, 28};
  int64_t stock_opening = 0;
  for (int i = 1; i <= kItems; ++i) {
    Item item;
    // Item 1, for example, gets 12 %, a sale price of 200 and a purchase price of 120. Prices run
    // through 20 steps, 100 to 2,000 for sales and 60 to 1,200 for purchases, and all are even, so
    // the tax in paise is even and splits into equal halves.
    item.gst_percent = kRates[i % 4];
    item.sale_rupees = 100 * (1 + i % 20);     // tax of every rate is whole rupees
    item.purchase_rupees = 60 * (1 + i % 20);  // and its halves whole paise
    auto in = core::inventory::StockItemInput::new_("Item " + std::to_string(i), ids.nos);
    in.hsn = "8471";
    in.gst_rate = rs(item.gst_percent);
    in.opening.push_back({ids.main, std::nullopt, rs(kItemOpening), rs(item.purchase_rupees)});
    in.opening.push_back({ids.second, std::nullopt, rs(kItemOpening), rs(item.purchase_rupees)});
    // Both godowns open with kItemOpening units, hence the 2. Item 1 adds 2 x 5,000 x 120 =
    // 1,200,000 rupees.
    stock_opening += 2 * kItemOpening * item.purchase_rupees;
    auto id = need(store.create_stock_item(in, "bench"), "stock item " + in.name);
    if (!id) return std::unexpected(id.error());
    item.id = *id;
    ids.items.push_back(item);
  }
  // The capital of the opening stock and the two banks.
  auto in = core::ledger::LedgerInput::new_("Partners' Capital", *capital);
  // The 2,000,000 is the two banks opened above at 1,000,000 each; the first bank is already
  // balanced by the ledger "Capital". The stock comes to 12,600,000,000 rupees (multipliers 1 to
  // 20, 100 items each, x 60 x 10,000), which is why the sum is kept in 64 bits.
  in.opening = rs(-stock_opening - 2'000'000);
  if (auto id = make(in); !id) return std::unexpected(id.error());
  return {};
}

// Makes one queue of open bills for each party that will be drawn from: the distributor's lists
// where they are filled, the small company's otherwise. The sizes are read from ids_, as the
// parameter has been moved from, so ids_ must be declared before the two queues in the class.
Generator::Generator(CompanyIds ids)
    : ids_(std::move(ids)),
      sales_bills_(ids_.customers.empty() ? ids_.debtors.size() : ids_.customers.size()),
      purchase_bills_(ids_.suppliers.empty() ? ids_.creditors.size() : ids_.suppliers.size()) {}

// A company with items is treated as a distributor's. In both shapes the shares are those of the
// draw, not of the outcome: a receipt or payment that finds no open bill becomes an invoice, so
// early on there are more invoices than the percentages say.
VoucherDraft Generator::next(core::Date date) {
  if (!ids_.items.empty()) return next_distributor(date);
  // 40 % sales, 25 % purchases, 20 % receipts, 15 % payments.
  const auto roll = rng_() % 20;
  if (roll < 8) return sale(date);
  if (roll < 13) return purchase(date);
  if (roll < 17) return receipt(date);
  return payment(date);
}

// Spreads `total` vouchers evenly over `from` to `to`, both included, and returns those from
// `offset` on, so a run can be cut into batches without its dates starting over. A `total` of 0
// means that this batch is the whole run. `offset` + `count` must not exceed `total`, or dates
// pass `to`.
std::vector<VoucherDraft> Generator::next_batch(std::size_t count, core::Date from, core::Date to, std::size_t offset,
                                                std::size_t total) {
  if (total == 0) total = count;
  // The 1 counts the last day too. 1-Apr-2024 to 31-Mar-2026 is 730 days; of 10,000 vouchers,
  // number 5,000 falls on day 365, 1-Apr-2025, and number 9,999 on day 729, the last.
  const int64_t span = to.days() - from.days() + 1;
  std::vector<VoucherDraft> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto n = static_cast<int64_t>(offset + i);
    out.push_back(next(from.add_days(n * span / static_cast<int64_t>(total))));
  }
  return out;
}

// Three units, for example, give taxable 1,500, tax 270 and total 1,770; within the state the
// entries are 1,770, -1,500, -135 and -135, which add up to zero.
VoucherDraft Generator::sale(core::Date date) {
  const std::size_t p = rng_() % ids_.debtors.size();
  const int64_t qty = 1 + static_cast<int64_t>(rng_() % 5);
  const int64_t taxable = qty * kSaleRate;
  // A quarter of the sales go to state 29 and carry the whole tax as IGST; the rest stay in state
  // 27 and split it between CGST and SGST. The state in d.gst and the tax ledgers used below
  // follow the same flag.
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
    // The tax is 90 rupees a unit, so it is even and the two halves add up to it exactly.
    d.entries.push_back(entry(ids_.cgst, -tax / 2));
    d.entries.push_back(entry(ids_.sgst, -tax / 2));
  }
  d.inventory.push_back(*core::inventory::InventoryLine::new_(ids_.widget, ids_.main, rs(qty), rs(kSaleRate)));
  // Queued when the draft is made, not when it is posted, so a later draft of the same batch can
  // already settle this bill.
  sales_bills_[p].push_back({bill, total});
  return d;
}

// The mirror of sale, always within state 27. Four units give taxable 1,200, two taxes of 108 and
// a credit of 1,416 to the supplier. The bill is queued with its positive total, and payment
// debits it as it stands.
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

// Settles the oldest open bill of a random customer in full. With none open it returns a sale
// instead, which draws its own customer.
VoucherDraft Generator::receipt(core::Date date) {
  const std::size_t p = rng_() % ids_.debtors.size();
  if (sales_bills_[p].empty()) return sale(date);
  // Copied, not referenced, because pop_front destroys the element.
  const Bill b = sales_bills_[p].front();
  sales_bills_[p].pop_front();
  VoucherDraft d;
  d.voucher_type = ids_.receipt;
  d.date = date;
  d.entries.push_back(entry(ids_.bank, b.rupees));
  d.entries.push_back(entry(ids_.debtors[p], -b.rupees, {BillAlloc{BillKind::AgstRef, b.name, rs(-b.rupees), {}}}));
  return d;
}

// Works as receipt does, on the supplier side: the supplier is debited and the bank credited, and
// a purchase stands in when no bill is open.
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

VoucherDraft Generator::next_distributor(core::Date date) {
  // 40 % sales and 14 % purchases (the invoices), 20 % receipts, 12 %
  // payments, 8 % expenses paid, 3 % journals, 3 % contras.
  const auto roll = rng_() % 100;
  if (roll < 40) return invoice(date, true);
  if (roll < 54) return invoice(date, false);
  if (roll < 74) return settlement(date, true);
  if (roll < 86) return settlement(date, false);
  if (roll < 94) return expense(date, false);
  if (roll < 97) return expense(date, true);
  return contra(date);
}

// Paise as a decimal.
Decimal paise(int64_t p) { return Decimal(p, 2); }

// Makes a sale or a purchase of one to four item lines, all from one godown. Amounts are added up
// in paise so that the tax stays an integer.
VoucherDraft Generator::invoice(core::Date date, bool sale) {
  const std::vector<Party>& parties = sale ? ids_.customers : ids_.suppliers;
  const std::size_t p = rng_() % parties.size();
  const Party& party = parties[p];
  const bool inter_state = party.state != 27;
  const std::size_t lines = 1 + rng_() % 4;
  const core::GodownId godown = rng_() % 2 == 0 ? ids_.main : ids_.second;

  VoucherDraft d;
  d.voucher_type = sale ? ids_.sales_type : ids_.purchase_type;
  d.date = date;
  d.party = party.id;
  d.gst = core::taxes::VoucherGst{state(sale ? party.state : 27), false, false};
  if (!sale) d.gst->place_of_supply = state(27);
  int64_t taxable = 0, tax = 0;  // paise
  for (std::size_t l = 0; l < lines; ++l) {
    const Item& item = ids_.items[rng_() % ids_.items.size()];
    const int64_t qty = 1 + static_cast<int64_t>(rng_() % (sale ? 5 : 10));
    const int64_t rate = sale ? item.sale_rupees : item.purchase_rupees;
    taxable += qty * rate * 100;
    // A percentage of rupees is that many paise: 2 units at 200 with 12 % give 40,000 paise
    // taxable and 400 x 12 = 4,800 paise of tax, 48 rupees.
    tax += qty * rate * item.gst_percent;  // paise: rupees x percent
    d.inventory.push_back(*core::inventory::InventoryLine::new_(item.id, godown, rs(qty), rs(rate)));
  }
  const int64_t total = taxable + tax;
  const std::string bill = (sale ? "S-" : "P-") + std::to_string(++serial_);
  std::vector<BillAlloc> bills;
  // The allocation carries the sign of the party's own entry. A party that is not bill-wise gets
  // no allocation and no queued bill, which matches the branch in settlement.
  if (party.bill_wise) bills.push_back(BillAlloc{BillKind::NewRef, bill, paise(sale ? total : -total), sale ? 30 : 45});
  auto line = [](core::LedgerId ledger, int64_t p, std::vector<BillAlloc> b = {}) {
    Entry e;
    e.ledger = ledger;
    e.amount = paise(p);
    e.bills = std::move(b);
    return e;
  };
  const int64_t sign = sale ? -1 : 1;  // sales credit the sales and tax ledgers
  // The party's line comes first on a sale and last on a purchase. Only one of the two pushes
  // runs, so `bills` is moved from once.
  if (sale) d.entries.push_back(line(party.id, total, std::move(bills)));
  d.entries.push_back(line(sale ? ids_.sales : ids_.purchases, sign * taxable));
  if (inter_state && sale) {
    d.entries.push_back(line(ids_.igst, sign * tax));
  } else {
    d.entries.push_back(line(ids_.cgst, sign * (tax / 2)));
    // Takes what the first half left, so the two always add up to the tax even if it were odd.
    d.entries.push_back(line(ids_.sgst, sign * (tax - tax / 2)));
  }
  if (!sale) d.entries.push_back(line(party.id, -total, std::move(bills)));
  // The `rupees` field of the queued bill holds paise for this shape; settlement reads it back as
  // such.
  if (party.bill_wise) (sale ? sales_bills_ : purchase_bills_)[p].push_back({bill, total});
  return d;
}

// Makes a receipt from a customer or a payment to a supplier through a random bank. A bill-wise
// party has its oldest bill settled in full, or gets replaced by a new invoice, of a freshly drawn
// party, when it has none open.
VoucherDraft Generator::settlement(core::Date date, bool receipt) {
  const std::vector<Party>& parties = receipt ? ids_.customers : ids_.suppliers;
  auto& open = receipt ? sales_bills_ : purchase_bills_;
  const std::size_t p = rng_() % parties.size();
  const Party& party = parties[p];
  const core::LedgerId bank = ids_.banks[rng_() % ids_.banks.size()];
  int64_t amount = 0;  // paise
  std::vector<BillAlloc> bills;
  if (party.bill_wise) {
    if (open[p].empty()) return invoice(date, receipt);
    const Bill b = open[p].front();
    open[p].pop_front();
    amount = b.rupees;  // paise here
    bills.push_back(BillAlloc{BillKind::AgstRef, b.name, paise(receipt ? -amount : amount), {}});
  } else {
    // Without bills there is nothing to match, so the amount is random: 500 to 20,499 whole
    // rupees, in paise.
    amount = 100 * (500 + static_cast<int64_t>(rng_() % 20'000));
  }
  VoucherDraft d;
  d.voucher_type = receipt ? ids_.receipt : ids_.payment;
  d.date = date;
  Entry party_line, bank_line;
  party_line.ledger = party.id;
  party_line.amount = paise(receipt ? -amount : amount);
  party_line.bills = std::move(bills);
  bank_line.ledger = bank;
  bank_line.amount = paise(receipt ? amount : -amount);
  if (receipt) {
    d.entries.push_back(std::move(bank_line));
    d.entries.push_back(std::move(party_line));
  } else {
    d.entries.push_back(std::move(party_line));
    d.entries.push_back(std::move(bank_line));
  }
  return d;
}

VoucherDraft Generator::expense(core::Date date, bool journal) {
  // A payment pays an expense from a bank; a journal moves an amount from one
  // expense head to another.
  const std::size_t n = ids_.expenses.size();
  const std::size_t to = rng_() % n;
  // The offset from `to` lies between 1 and n - 1, so a journal never moves an amount to the same
  // expense: with 300 of them and `to` at 299, a draw of 0 gives (299 + 1) % 300 = 0. This needs
  // at least two expense ledgers, or the inner modulo divides by zero.
  const core::LedgerId from =
      journal ? ids_.expenses[(to + 1 + rng_() % (n - 1)) % n] : ids_.banks[rng_() % ids_.banks.size()];
  const int64_t rupees = 100 + static_cast<int64_t>(rng_() % 50'000);
  VoucherDraft d;
  d.voucher_type = journal ? ids_.journal : ids_.payment;
  d.date = date;
  d.entries.push_back(entry(ids_.expenses[to], rupees));
  d.entries.push_back(entry(from, -rupees));
  return d;
}

VoucherDraft Generator::contra(core::Date date) {
  const std::size_t a = rng_() % ids_.banks.size();
  // Picks a different bank in the same way as expense does: with three banks and `a` at 2, a draw
  // of 1 gives (2 + 1 + 1) % 3 = 1.
  const std::size_t b = (a + 1 + rng_() % (ids_.banks.size() - 1)) % ids_.banks.size();
  const int64_t rupees = 10'000 + static_cast<int64_t>(rng_() % 500'000);
  VoucherDraft d;
  d.voucher_type = ids_.contra;
  d.date = date;
  d.entries.push_back(entry(ids_.banks[b], rupees));
  d.entries.push_back(entry(ids_.banks[a], -rupees));
  return d;
}

std::size_t voucher_count() {
  const char* text = std::getenv("QV_BENCH_VOUCHERS");
  // An empty variable counts as unset and gives the default, not an error.
  if (text == nullptr || *text == '\0') return 100'000;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text, &end, 10);
  // Parsing stops at the first character that is not part of the number, so "10k" leaves `end` at
  // the k and is refused, as is text without digits. A bad value ends the process with status 2
  // rather than running at a size nobody asked for.
  if (end == nullptr || *end != '\0' || n == 0) {
    std::fprintf(stderr, "QV_BENCH_VOUCHERS must be a positive whole number, not \"%s\"\n", text);
    std::exit(2);
  }
  return static_cast<std::size_t>(n);
}

}  // namespace bench
