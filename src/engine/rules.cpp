#include "engine/rules.hpp"

#include <array>
#include <cstddef>
#include <string_view>

namespace engine::rules {

namespace {

using core::voucher::BaseKind;

// The seeded groups that decide a class, by their exact names.
struct SeededClass {
  std::string_view name;
  LedgerClass cls;
};

constexpr std::array<SeededClass, 5> kSeededClasses{{
    {"Bank OD A/c", LedgerClass::CashBank},
    {"Cash-in-Hand", LedgerClass::CashBank},
    {"Bank Accounts", LedgerClass::CashBank},
    {"Sales Accounts", LedgerClass::Sales},
    {"Purchase Accounts", LedgerClass::Purchase},
}};

const core::group::Group* find(core::GroupId id, std::span<const core::group::Group> groups) {
  for (const auto& g : groups)
    if (g.id == id) return &g;
  return nullptr;
}

std::optional<LedgerClass> seeded_class(const core::group::Group& g) {
  if (!g.seeded) return std::nullopt;
  for (const auto& s : kSeededClasses)
    if (g.name == s.name) return s.cls;
  return std::nullopt;
}

// How a rule judges the lines of a voucher.
enum class Test {
  None,       // no rule: always passes
  Every,      // every line is of the class (no lines pass)
  NoLine,     // no line is of the class (no lines pass)
  AnyCredit,  // at least one line of the class is a credit
  AnyDebit,   // at least one line of the class is a debit
};

struct Rule {
  BaseKind kind;
  Test test;
  LedgerClass cls;
  std::string_view message;
};

// One rule per base kind, in the order of BaseKind.
constexpr std::array<Rule, core::voucher::kBaseKindCount> kRules{{
    {BaseKind::Contra, Test::Every, LedgerClass::CashBank, "Contra moves money between cash and bank ledgers only"},
    {BaseKind::Payment, Test::AnyCredit, LedgerClass::CashBank, "a Payment must credit a cash or bank ledger"},
    {BaseKind::Receipt, Test::AnyDebit, LedgerClass::CashBank, "a Receipt must debit a cash or bank ledger"},
    {BaseKind::Journal, Test::NoLine, LedgerClass::CashBank,
     "use Payment, Receipt or Contra for cash and bank; Journal cannot use them"},
    {BaseKind::Sales, Test::AnyCredit, LedgerClass::Sales, "a Sales voucher must credit a sales ledger"},
    {BaseKind::Purchase, Test::AnyDebit, LedgerClass::Purchase, "a Purchase voucher must debit a purchase ledger"},
    {BaseKind::CreditNote, Test::AnyDebit, LedgerClass::Sales,
     "a Credit Note must debit a sales ledger (sales return)"},
    {BaseKind::DebitNote, Test::AnyCredit, LedgerClass::Purchase,
     "a Debit Note must credit a purchase ledger (purchase return)"},
    {BaseKind::SalesOrder, Test::None, LedgerClass::Other, {}},
    {BaseKind::PurchaseOrder, Test::None, LedgerClass::Other, {}},
    {BaseKind::DeliveryNote, Test::None, LedgerClass::Other, {}},
    {BaseKind::ReceiptNote, Test::None, LedgerClass::Other, {}},
    {BaseKind::StockJournal, Test::None, LedgerClass::Other, {}},
    {BaseKind::PhysicalStock, Test::None, LedgerClass::Other, {}},
    {BaseKind::Memorandum, Test::None, LedgerClass::Other, {}},
    {BaseKind::ReversingJournal, Test::None, LedgerClass::Other, {}},
}};

constexpr bool rules_in_kind_order() {
  for (std::size_t i = 0; i < kRules.size(); ++i)
    if (static_cast<std::size_t>(kRules[i].kind) != i) return false;
  return true;
}
static_assert(rules_in_kind_order(), "one rule per base kind, in kind order");

bool passes(const Rule& r, std::span<const PostingLine> lines) {
  auto of_class = [&](const PostingLine& l) { return l.class_ == r.cls; };
  switch (r.test) {
    case Test::None:
      return true;
    case Test::Every:
      for (const auto& l : lines)
        if (!of_class(l)) return false;
      return true;
    case Test::NoLine:
      for (const auto& l : lines)
        if (of_class(l)) return false;
      return true;
    case Test::AnyCredit:
      for (const auto& l : lines)
        if (of_class(l) && l.is_credit()) return true;
      return false;
    case Test::AnyDebit:
      for (const auto& l : lines)
        if (of_class(l) && l.is_debit()) return true;
      return false;
  }
  return true;
}

}  // namespace

LedgerClass classify(core::GroupId group, std::span<const core::group::Group> groups) {
  const core::group::Group* current = find(group, groups);
  // In a tree no path from a group to its root visits more groups than the
  // list holds; more steps than that mean a parent cycle.
  for (std::size_t steps = 0; current != nullptr && steps < groups.size(); ++steps) {
    if (auto cls = seeded_class(*current)) return *cls;
    if (!current->parent) return LedgerClass::Other;
    current = find(*current->parent, groups);
  }
  return LedgerClass::Other;
}

std::optional<std::string> check(core::voucher::BaseKind kind, std::span<const PostingLine> lines) {
  auto i = static_cast<std::size_t>(kind);
  if (i >= kRules.size()) return std::nullopt;
  const Rule& r = kRules[i];
  if (passes(r, lines)) return std::nullopt;
  if (kind == core::voucher::BaseKind::DebitNote && passes(Rule{kind, Test::AnyCredit, LedgerClass::Sales, {}}, lines))
    return std::nullopt;
  return std::string(r.message);
}

bool raises_sale(core::voucher::BaseKind kind, std::span<const LedgerClass> classes) {
  if (kind != core::voucher::BaseKind::DebitNote) return false;
  bool sales = false;
  for (LedgerClass c : classes) {
    if (c == LedgerClass::Purchase) return false;
    sales = sales || c == LedgerClass::Sales;
  }
  return sales;
}

}  // namespace engine::rules
