#pragma once
// A small company for the tests of the statement builders, kept the way the
// books store would load it.
//
// "Sharma Traders", books from 1-Apr-2025 (financial years start 1 April), so
// the books span two financial years: 2025-26 (kYear1) and 2026-27 (kYear2).
// The chart is the 28 seeded groups (ids 1..28) and the 16 seeded voucher
// types (ids 1..16, one per base kind in kind order).
//
// Ledgers (ids; opening balances, debit positive):
//   1 Cash             Cash-in-Hand       10,000.00 Dr
//   2 Capital          Capital Account    70,000.00 Cr
//   3 HDFC Bank        Bank Accounts      40,000.00 Dr
//   4 Ravi Stores      Sundry Debtors      5,000.00 Dr   bill-wise
//   5 Sales            Sales Accounts
//   6 Purchases        Purchase Accounts
//   7 Rent             Indirect Expenses
//   8 Mehta Suppliers  Sundry Creditors                  bill-wise
// Stock item 1 "Widget" (Nos, FIFO): opening 100 Nos @ 150.00 = 15,000.00 in
// godown 1. The openings net to zero with the opening stock as a debit.
//
// Vouchers (id, date, type, number, first line first):
//   2025-26
//    1 10-Apr-2025 Purchase 1   Mehta Suppliers Cr 8,000, Purchases Dr 8,000 (50 Widget @ 160, bill P-1)
//    2 15-May-2025 Sales 1      Ravi Stores Dr 10,000 (bill INV-1), Sales Cr 10,000 (40 Widget @ 250)
//    3 1-Jun-2025  Payment 1    Rent Dr 1,500, Cash Cr 1,500
//    4 20-Jun-2025 Receipt 1    HDFC Bank Dr 6,000, Ravi Stores Cr 6,000 (against INV-1)
//    5 1-Jul-2025  Contra 1     Cash Dr 5,000, HDFC Bank Cr 5,000
//    6 5-Aug-2025  Sales Order 1  item line only (10 Widget @ 250), no ledger lines
//    7 1-Sep-2025  Journal 1    Optional: Rent Dr 500, Cash Cr 500
//    8 2-Sep-2025  Payment 2    Cancelled: Rent Dr 700, Cash Cr 700
//   2026-27
//    9 10-Apr-2026 Sales 1      Ravi Stores Dr 5,000 (bill INV-2), Sales Cr 5,000 (20 Widget @ 250)
//   10 1-May-2026  Payment 1    Mehta Suppliers Dr 8,000 (against P-1), HDFC Bank Cr 8,000
//   11 1-Jun-2026  Journal 1    Rent Dr 2,000, Mehta Suppliers Cr 2,000
//
// Stock (FIFO): 2025-26 starts at 15,000.00 and ends at 17,000.00
// (15,000 + 8,000 - 40 × 150); 2026-27 ends at 14,000.00 (17,000 - 20 × 150).
//
//   auto b = fixture::books();
//   Input in = b.input(fixture::kYear1From, fixture::kYear1To);
//   auto vs = b.vouchers_in(fixture::kYear1From, fixture::kYear1To);
//   ReportModel m = ledger_account(in, fixture::kCash, vs, b.names());

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/company.hpp"
#include "core/date.hpp"
#include "core/decimal.hpp"
#include "core/group.hpp"
#include "core/ids.hpp"
#include "core/inventory.hpp"
#include "core/ledger.hpp"
#include "core/money.hpp"
#include "core/tax_id.hpp"
#include "core/voucher.hpp"
#include "core/voucher_kind.hpp"
#include "core/voucher_type.hpp"
#include "engine/report_input.hpp"
#include "engine/stock.hpp"

namespace engine::reports::fixture {

// A date that is known to exist.
inline core::Date day(int y, unsigned m, unsigned d) { return *core::Date::from_ymd(y, m, d); }

// Rupees from their text ("1500.00", "-2.5").
inline core::Decimal rs(std::string_view text) { return *core::Decimal::parse(text); }

inline const core::Date kYear1From = day(2025, 4, 1);
inline const core::Date kYear1To = day(2026, 3, 31);
inline const core::Date kYear2From = day(2026, 4, 1);
inline const core::Date kYear2To = day(2027, 3, 31);

// Seeded group ids.
inline constexpr core::GroupId kCapitalAccount{1};
inline constexpr core::GroupId kLoansLiability{2};
inline constexpr core::GroupId kCurrentLiabilities{3};
inline constexpr core::GroupId kFixedAssets{4};
inline constexpr core::GroupId kCurrentAssets{6};
inline constexpr core::GroupId kSalesAccounts{10};
inline constexpr core::GroupId kPurchaseAccounts{11};
inline constexpr core::GroupId kDirectIncomes{12};
inline constexpr core::GroupId kDirectExpenses{13};
inline constexpr core::GroupId kIndirectIncomes{14};
inline constexpr core::GroupId kIndirectExpenses{15};
inline constexpr core::GroupId kDutiesTaxes{20};
inline constexpr core::GroupId kSundryCreditors{22};
inline constexpr core::GroupId kBankAccounts{23};
inline constexpr core::GroupId kCashInHand{24};
inline constexpr core::GroupId kStockInHand{27};
inline constexpr core::GroupId kSundryDebtors{28};

// Ledger ids.
inline constexpr core::LedgerId kCash{1};
inline constexpr core::LedgerId kCapital{2};
inline constexpr core::LedgerId kBank{3};
inline constexpr core::LedgerId kRavi{4};
inline constexpr core::LedgerId kSales{5};
inline constexpr core::LedgerId kPurchases{6};
inline constexpr core::LedgerId kRent{7};
inline constexpr core::LedgerId kMehta{8};

// Seeded voucher type ids (one per base kind, in kind order).
inline core::VoucherTypeId type_of(core::voucher::BaseKind k) {
  return core::VoucherTypeId{static_cast<int64_t>(k) + 1};
}

inline constexpr core::StockItemId kWidget{1};
inline constexpr core::UnitId kNos{1};
inline constexpr core::GodownId kMainLocation{1};

// The 28 groups that every company starts with, ids 1..28.
inline std::vector<core::group::Group> seeded_groups() {
  using core::group::Nature;
  struct Seed {
    const char* name;
    int parent;  // 0: primary
    Nature nature;
    bool gross;
  };
  static const Seed seeds[] = {
      {"Capital Account", 0, Nature::Liability, false},
      {"Loans (Liability)", 0, Nature::Liability, false},
      {"Current Liabilities", 0, Nature::Liability, false},
      {"Fixed Assets", 0, Nature::Asset, false},
      {"Investments", 0, Nature::Asset, false},
      {"Current Assets", 0, Nature::Asset, false},
      {"Branch / Divisions", 0, Nature::Liability, false},
      {"Suspense A/c", 0, Nature::Liability, false},
      {"Misc. Expenses (Asset)", 0, Nature::Asset, false},
      {"Sales Accounts", 0, Nature::Income, true},
      {"Purchase Accounts", 0, Nature::Expense, true},
      {"Direct Incomes", 0, Nature::Income, true},
      {"Direct Expenses", 0, Nature::Expense, true},
      {"Indirect Incomes", 0, Nature::Income, false},
      {"Indirect Expenses", 0, Nature::Expense, false},
      {"Reserves & Surplus", 1, Nature::Liability, false},
      {"Bank OD A/c", 2, Nature::Liability, false},
      {"Secured Loans", 2, Nature::Liability, false},
      {"Unsecured Loans", 2, Nature::Liability, false},
      {"Duties & Taxes", 3, Nature::Liability, false},
      {"Provisions", 3, Nature::Liability, false},
      {"Sundry Creditors", 3, Nature::Liability, false},
      {"Bank Accounts", 6, Nature::Asset, false},
      {"Cash-in-Hand", 6, Nature::Asset, false},
      {"Deposits (Asset)", 6, Nature::Asset, false},
      {"Loans & Advances (Asset)", 6, Nature::Asset, false},
      {"Stock-in-Hand", 6, Nature::Asset, false},
      {"Sundry Debtors", 6, Nature::Asset, false},
  };
  std::vector<core::group::Group> out;
  int64_t id = 0;
  for (const Seed& s : seeds) {
    core::group::Group g;
    g.id = core::GroupId{++id};
    g.name = s.name;
    if (s.parent != 0) g.parent = core::GroupId{s.parent};
    g.nature = s.nature;
    g.affects_gross_profit = s.gross;
    g.seeded = true;
    out.push_back(std::move(g));
  }
  return out;
}

// The 16 voucher types that every company starts with, ids 1..16.
inline std::vector<core::voucher::VoucherType> seeded_voucher_types() {
  static const char* names[] = {"Contra",        "Payment",        "Receipt",       "Journal",
                                "Sales",         "Purchase",       "Credit Note",   "Debit Note",
                                "Sales Order",   "Purchase Order", "Delivery Note", "Receipt Note",
                                "Stock Journal", "Physical Stock", "Memorandum",    "Reversing Journal"};
  std::vector<core::voucher::VoucherType> out;
  for (core::voucher::BaseKind k : core::voucher::all_base_kinds()) {
    core::voucher::VoucherType t;
    t.id = type_of(k);
    t.name = names[static_cast<std::size_t>(k)];
    t.base = k;
    t.numbering.restart_each_fy = true;
    t.seeded = true;
    out.push_back(std::move(t));
  }
  return out;
}

inline core::ledger::Ledger ledger(core::LedgerId id, std::string name, core::GroupId group,
                                   std::string_view opening = "0", bool bill_wise = false) {
  core::ledger::Ledger l{id, core::ledger::LedgerInput::new_(std::move(name), group)};
  l.input.opening = rs(opening);
  l.input.bill_wise = bill_wise;
  return l;
}

// A ledger line; `bill` adds one allocation of the whole amount.
inline core::voucher::Entry entry(core::LedgerId ledger, std::string_view amount,
                                  std::optional<std::pair<core::voucher::BillKind, std::string>> bill = {}) {
  core::voucher::Entry e{ledger, rs(amount), {}, {}};
  if (bill) e.bills.push_back(core::voucher::BillAlloc{bill->first, bill->second, e.amount, std::nullopt});
  return e;
}

inline core::voucher::Voucher voucher(int64_t id, core::Date date, core::voucher::BaseKind kind, std::string number,
                                      std::vector<core::voucher::Entry> entries,
                                      core::voucher::Status status = core::voucher::Status::Posted) {
  core::voucher::Voucher v;
  v.id = core::VoucherId{id};
  v.number = std::move(number);
  v.draft.voucher_type = type_of(kind);
  v.draft.date = date;
  v.draft.status = status;
  v.draft.entries = std::move(entries);
  return v;
}

inline core::inventory::InventoryLine widget_line(std::string_view qty, std::string_view rate) {
  return *core::inventory::InventoryLine::new_(kWidget, kMainLocation, rs(qty), rs(rate));
}

// The Movement of every ledger for the period from..to, summed from the
// posted vouchers of the kinds that change balances, as the store sums its
// daily totals.
inline std::unordered_map<core::LedgerId, Movement> movements_of(const core::company::Company& company,
                                                                 const std::vector<core::voucher::Voucher>& vouchers,
                                                                 core::Date from, core::Date to) {
  using core::voucher::BaseKind;
  const core::Date year = company.fy_containing(from);
  std::unordered_map<core::LedgerId, Movement> out;
  for (const auto& v : vouchers) {
    const auto kind = static_cast<BaseKind>(v.draft.voucher_type.value() - 1);
    if (kind > BaseKind::DebitNote || v.draft.status != core::voucher::Status::Posted) continue;
    const core::Date d = v.draft.date;
    if (d > to) continue;
    for (const auto& e : v.draft.entries) {
      const int64_t a = *core::money::to_paise(e.amount);
      Movement& m = out[e.ledger];
      if (d < year) m.before_year += a;
      else if (d < from) m.year_to_date += a;
      else if (a >= 0) m.debit += a;
      else m.credit += -a;
    }
  }
  return out;
}

struct Books {
  explicit Books(core::company::Company c) : company(std::move(c)) {}

  core::company::Company company;
  std::vector<core::group::Group> groups;
  std::vector<core::ledger::Ledger> ledgers;  // by name
  std::vector<core::voucher::VoucherType> voucher_types;
  std::vector<core::voucher::Voucher> vouchers;  // by date, then id
  std::vector<core::inventory::Unit> units;
  std::vector<core::inventory::StockItem> items;
  engine::stock::MovesByItem moves;  // each item's moves in date order

  // The report input for from..to with the movements and the stock values.
  Input input(core::Date from, core::Date to) const {
    Input in{company};
    in.groups = groups;
    in.ledgers = ledgers;
    in.movements = movements_of(company, vouchers, from, to);
    in.from = from;
    in.to = to;
    in.stock = engine::stock::statement_values(items, moves, from, to);
    return in;
  }

  // The vouchers dated from..to, every kind and status, by date then id.
  std::vector<core::voucher::Voucher> vouchers_in(core::Date from, core::Date to) const {
    std::vector<core::voucher::Voucher> out;
    for (const auto& v : vouchers)
      if (v.draft.date >= from && v.draft.date <= to) out.push_back(v);
    return out;
  }

  NameLists names() const { return NameLists{ledgers, voucher_types}; }
};

inline Books books() {
  using core::voucher::BaseKind;
  using core::voucher::BillKind;
  using core::voucher::Status;

  Books b{core::company::Company::new_("Sharma Traders", *core::tax_id::StateCode::new_(27), 2025)};
  b.groups = seeded_groups();
  b.voucher_types = seeded_voucher_types();

  b.ledgers = {
      ledger(kCapital, "Capital", kCapitalAccount, "-70000.00"),
      ledger(kCash, "Cash", kCashInHand, "10000.00"),
      ledger(kBank, "HDFC Bank", kBankAccounts, "40000.00"),
      ledger(kMehta, "Mehta Suppliers", kSundryCreditors, "0", true),
      ledger(kPurchases, "Purchases", kPurchaseAccounts),
      ledger(kRavi, "Ravi Stores", kSundryDebtors, "5000.00", true),
      ledger(kRent, "Rent", kIndirectExpenses),
      ledger(kSales, "Sales", kSalesAccounts),
  };

  b.units = {core::inventory::Unit{kNos, core::inventory::UnitInput::simple("Nos", 0)}};
  core::inventory::StockItem widget{kWidget, core::inventory::StockItemInput::new_("Widget", kNos)};
  widget.input.opening = {core::inventory::OpeningStock{kMainLocation, std::nullopt, rs("100"), rs("150.00")}};
  b.items = {widget};

  auto& v = b.vouchers;
  v.push_back(voucher(1, day(2025, 4, 10), BaseKind::Purchase, "1",
                      {entry(kMehta, "-8000.00", {{BillKind::NewRef, "P-1"}}), entry(kPurchases, "8000.00")}));
  v.back().draft.party = kMehta;
  v.back().draft.inventory = {widget_line("50", "160.00")};
  v.push_back(voucher(2, day(2025, 5, 15), BaseKind::Sales, "1",
                      {entry(kRavi, "10000.00", {{BillKind::NewRef, "INV-1"}}), entry(kSales, "-10000.00")}));
  v.back().draft.party = kRavi;
  v.back().draft.inventory = {widget_line("40", "250.00")};
  v.push_back(voucher(3, day(2025, 6, 1), BaseKind::Payment, "1", {entry(kRent, "1500.00"), entry(kCash, "-1500.00")}));
  v.push_back(voucher(4, day(2025, 6, 20), BaseKind::Receipt, "1",
                      {entry(kBank, "6000.00"), entry(kRavi, "-6000.00", {{BillKind::AgstRef, "INV-1"}})}));
  v.push_back(voucher(5, day(2025, 7, 1), BaseKind::Contra, "1", {entry(kCash, "5000.00"), entry(kBank, "-5000.00")}));
  v.push_back(voucher(6, day(2025, 8, 5), BaseKind::SalesOrder, "1", {}));
  v.back().draft.party = kRavi;
  v.back().draft.inventory = {widget_line("10", "250.00")};
  v.push_back(voucher(7, day(2025, 9, 1), BaseKind::Journal, "1", {entry(kRent, "500.00"), entry(kCash, "-500.00")},
                      Status::Optional));
  v.push_back(voucher(8, day(2025, 9, 2), BaseKind::Payment, "2", {entry(kRent, "700.00"), entry(kCash, "-700.00")},
                      Status::Cancelled));
  v.push_back(voucher(9, day(2026, 4, 10), BaseKind::Sales, "1",
                      {entry(kRavi, "5000.00", {{BillKind::NewRef, "INV-2"}}), entry(kSales, "-5000.00")}));
  v.back().draft.party = kRavi;
  v.back().draft.inventory = {widget_line("20", "250.00")};
  v.push_back(voucher(10, day(2026, 5, 1), BaseKind::Payment, "1",
                      {entry(kMehta, "8000.00", {{BillKind::AgstRef, "P-1"}}), entry(kBank, "-8000.00")}));
  v.push_back(
      voucher(11, day(2026, 6, 1), BaseKind::Journal, "1", {entry(kRent, "2000.00"), entry(kMehta, "-2000.00")}));

  // The Widget's stock moves: its opening stock, then the purchase and the two sales.
  using engine::stock::Move;
  using engine::stock::MoveKind;
  std::vector<Move> moves = *engine::stock::opening_moves(widget, b.company.books_from);
  moves.push_back(
      Move{core::VoucherId{1}, 0, day(2025, 4, 10), kMainLocation, std::nullopt, MoveKind::In, 50000, 800000});
  moves.push_back(Move{core::VoucherId{2}, 0, day(2025, 5, 15), kMainLocation, std::nullopt, MoveKind::Out, 40000, 0});
  moves.push_back(Move{core::VoucherId{9}, 0, day(2026, 4, 10), kMainLocation, std::nullopt, MoveKind::Out, 20000, 0});
  b.moves[kWidget] = std::move(moves);
  return b;
}

// Input of the financial year 2025-26 (the first of the books) over the seeded
// chart of a "Test Co" in Maharashtra with the given ledgers; `moves` holds
// each ledger's movements.
inline Input year1_input(std::vector<core::ledger::Ledger> ledgers,
                         std::unordered_map<core::LedgerId, Movement> moves = {}, StockValues stock = {}) {
  Input in{core::company::Company::new_("Test Co", *core::tax_id::StateCode::new_(27), 2025)};
  in.groups = seeded_groups();
  in.ledgers = std::move(ledgers);
  in.movements = std::move(moves);
  in.from = kYear1From;
  in.to = kYear1To;
  in.stock = stock;
  return in;
}

// A movement of the period only.
inline Movement period(int64_t debit, int64_t credit) { return Movement{0, 0, debit, credit}; }

}  // namespace engine::reports::fixture
