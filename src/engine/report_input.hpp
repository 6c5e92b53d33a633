#pragma once
// The books of one report request as the books store loads them, and the
// figures every account statement derives from them: a ledger's opening
// balance for the period with its debits and credits, the sums over a group's
// subtree, and the profit and loss of earlier financial years.
//
//   Input in{company, groups, ledgers, movements, from, to, stock};
//   Figures f = in.figures(ledger);      // opening, debit, credit of one ledger
//   Figures g = in.group_figures(id);    // summed over the group's whole subtree
//   int64_t carry = in.pl_carry();       // income and expense of earlier years
//
// Money here is a signed 64-bit count of paise, debit positive and credit
// negative. Everything is pure and never fails: a stored amount that is not
// whole paise is a broken invariant of the store and stops the program.
//
// A damaged group tree (a cycle of parents) never hangs a walk: every walk of
// the tree visits each group at most once.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/company.hpp"
#include "core/date.hpp"
#include "core/decimal.hpp"
#include "core/group.hpp"
#include "core/ids.hpp"
#include "core/ledger.hpp"
#include "core/money.hpp"
#include "core/voucher_type.hpp"
#include "engine/stock.hpp"

namespace engine::reports {

// A ledger's daily debit and credit totals summed over four spans of days.
// Y is the first day of the financial year that contains the period's `from`.
struct Movement {
  int64_t before_year = 0;   // debit minus credit of the days before Y
  int64_t year_to_date = 0;  // debit minus credit of the days from Y to the day before `from`
  int64_t debit = 0;         // debit of the days from `from` to `to`, both included
  int64_t credit = 0;        // credit of the same days (a positive sum)

  friend bool operator==(const Movement&, const Movement&) = default;
};

// The figures of a ledger or a group for the period.
struct Figures {
  int64_t opening = 0;  // balance at the start of the period
  int64_t debit = 0;    // debits of the period
  int64_t credit = 0;   // credits of the period, as a positive sum

  // opening + debit - credit.
  int64_t closing() const { return opening + debit - credit; }
  // Opening, debit and credit all zero (the rows left out of a statement).
  bool is_zero() const { return opening == 0 && debit == 0 && credit == 0; }

  Figures& operator+=(const Figures& o) {
    opening += o.opening;
    debit += o.debit;
    credit += o.credit;
    return *this;
  }

  friend bool operator==(const Figures&, const Figures&) = default;
};

// The stock values of the statements, in paise: the opening-stock values
// entered on the items (`book_opening`), all stock before `from` (`at_start`)
// and all stock at the end of `to` (`at_end`). The store fills it with
// `engine::stock::statement_values` for the trial balance, profit and loss,
// balance sheet, funds flow and ratios; it is all zero for other requests.
using StockValues = engine::stock::StatementValues;

// The names that the day book and the ledger account look up: views of lists
// that the caller holds (the store's kept masters), which outlive the report.
struct NameLists {
  std::span<const core::ledger::Ledger> ledgers;              // every ledger
  std::span<const core::voucher::VoucherType> voucher_types;  // every voucher type
};

// The ledgers and voucher types of a NameLists by id, built once before a
// report names its rows, so that naming a row is one look-up and never a
// search of the lists (a company has thousands of ledgers). The first of the
// list with an id wins. It points into `names`, which must outlive it and stay
// unchanged.
//
//   const NameIndex index(names);
//   if (const Ledger* l = index.ledger(id)) ...
class NameIndex {
 public:
  explicit NameIndex(const NameLists& names);

  // The ledger or voucher type with that id, or null.
  const core::ledger::Ledger* ledger(core::LedgerId id) const { return ledgers_.find(id); }
  const core::voucher::VoucherType* voucher_type(core::VoucherTypeId id) const { return types_.find(id); }

 private:
  // The items of a list by id: a table indexed by the id when the ids are
  // positive and few beyond the list's length (a company's ids count up
  // from 1), else a hash map.
  template <class Id, class T>
  class ById {
   public:
    explicit ById(std::span<const T> list) {
      int64_t high = 0;
      bool positive = true;
      for (const T& x : list) {
        positive = positive && x.id.value() > 0;
        high = std::max(high, x.id.value());
      }
      if (positive && static_cast<uint64_t>(high) <= 4 * list.size() + 64) {
        dense_.assign(static_cast<std::size_t>(high) + 1, nullptr);
        for (const T& x : list)
          if (const T*& slot = dense_[static_cast<std::size_t>(x.id.value())]; slot == nullptr) slot = &x;
        return;
      }
      sparse_.reserve(list.size());
      for (const T& x : list) sparse_.emplace(x.id, &x);
    }
    const T* find(Id id) const {
      if (sparse_.empty()) {
        const int64_t v = id.value();
        return v > 0 && static_cast<uint64_t>(v) < dense_.size() ? dense_[static_cast<std::size_t>(v)] : nullptr;
      }
      auto it = sparse_.find(id);
      return it == sparse_.end() ? nullptr : it->second;
    }

   private:
    std::vector<const T*> dense_;
    std::unordered_map<Id, const T*> sparse_;
  };

  ById<core::LedgerId, core::ledger::Ledger> ledgers_;
  ById<core::VoucherTypeId, core::voucher::VoucherType> types_;
};

// The books of a company for one period, loaded by the store:
//
//   Input in{company};
//   in.groups = ...; in.ledgers = ...; in.movements = ...;
//   in.from = from; in.to = to; in.stock = stock::statement_values(...);
struct Input {
  explicit Input(core::company::Company c) : company(std::move(c)) {}

  core::company::Company company;             // name, financial-year start, books-from date
  std::vector<core::group::Group> groups;     // every group, ascending id order
  std::vector<core::ledger::Ledger> ledgers;  // every ledger, by name (byte order)
  // Each ledger's movements; a ledger without one counts as all zero.
  std::unordered_map<core::LedgerId, Movement> movements;
  core::Date from;  // first day of the period
  core::Date to;    // last day of the period; never before `from`
  StockValues stock;

  // The group or ledger with that id in this input, or null.
  const core::group::Group* find_group(core::GroupId id) const;
  const core::ledger::Ledger* find_ledger(core::LedgerId id) const;

  // The ledger's movement, or all zero when it has none.
  Movement movement(core::LedgerId id) const;

  // The ledger's figures for the period. An income or expense ledger (its group
  // found with that nature) opens at its movements of the current financial
  // year, plus its own opening balance only when that year is the first of the
  // books; any other ledger opens at its opening balance plus all its
  // movements before `from`.
  Figures figures(const core::ledger::Ledger& ledger) const;

  // The sum of `figures` over the ledgers of the group's whole subtree (the
  // group itself, its sub-groups, theirs ...). Each group counts once even in
  // a damaged tree.
  Figures group_figures(core::GroupId id) const;

  // The ledgers directly in the group, sorted by name bytes (a prefix first);
  // equal names keep their list order. The pointers point into `ledgers`.
  std::vector<const core::ledger::Ledger*> ledgers_in(core::GroupId id) const;

  // The groups in `groups` whose parent is `id`, in list (id) order. The
  // pointers point into `groups`.
  std::vector<const core::group::Group*> children_of(core::GroupId id) const;

  // The profit and loss of the financial years before the one that contains
  // `from`: over the income and expense ledgers, their movements before that
  // year, plus their opening balances when that year is not the first of the books.
  int64_t pl_carry() const;

  // "{company} · {from} to {to}", the dates as "1-Apr-2025".
  std::string subtitle() const;
};

// The groups and ledgers of an Input arranged once for a statement: each group
// by id, each group's sub-groups and its own ledgers by name, and
// the sums of the ledgers directly in each group, so that a statement's rows
// never search the lists or walk every ledger again (a company has thousands
// of ledgers). Its figures are those of the Input's own methods, which build
// one for each call. It points into `in`, which must outlive it and stay
// unchanged while it is used.
//
//   const InputIndex ix(in);
//   Figures g = ix.group_figures(id);            // no pass over the ledgers
//   for (const Ledger* l : ix.ledgers_in(id)) ...
//
// The constructor is not explicit: a statement helper called with an Input
// builds its own index.
class InputIndex {
 public:
  InputIndex(const Input& in);  // NOLINT(google-explicit-constructor)

  const Input& input() const { return *in_; }

  // The first group of the input with that id, or null.
  const core::group::Group* group(core::GroupId id) const;

  // Input::figures, Input::group_figures, Input::ledgers_in and
  // Input::children_of, from the arranged lists.
  Figures figures(const core::ledger::Ledger& ledger) const;
  Figures group_figures(core::GroupId id) const;
  std::span<const core::ledger::Ledger* const> ledgers_in(core::GroupId id) const;
  std::span<const core::group::Group* const> children_of(core::GroupId id) const;

  // The sum of the opening balances (in paise) of the ledgers in the group's
  // whole subtree.
  int64_t group_opening(core::GroupId id) const;

 private:
  struct Direct {
    Figures figures;      // summed over the ledgers directly in the group
    int64_t opening = 0;  // their opening balances
  };
  // The ids of the group's whole subtree, each group once.
  std::vector<core::GroupId> subtree(core::GroupId id) const;

  const Input* in_;
  std::unordered_map<core::GroupId, const core::group::Group*> groups_;
  std::unordered_map<core::GroupId, std::vector<const core::group::Group*>> children_;
  // Each group's own ledgers in list order, sorted by name at the first ask
  // (a statement that shows no ledger rows never sorts them).
  struct Own {
    std::vector<const core::ledger::Ledger*> ledgers;
    bool sorted = false;
  };
  mutable std::unordered_map<core::GroupId, Own> ledgers_in_;
  std::unordered_map<core::GroupId, Direct> direct_;
};

// The money error Overflow when the statements of `in` could add up beyond the
// signed 64-bit range of paise: when the positive figures it holds (each
// ledger's opening balance, movements and debits, and the stock values), or
// the magnitudes of its negative ones (credits among them), add up beyond it,
// with that sum in rupees; none otherwise. Every total a statement forms is a
// signed sum of some of those figures, so within that bound none can leave
// the range. The store asks it before building a statement, which
// then answers the error rather than a wrong figure.
std::optional<core::money::MoneyError> out_of_range(const Input& in);

// A stored amount (an opening balance, a voucher line) in paise. An amount that is not whole
// paise breaks the store's invariant: the program stops with
// "stored amounts are exact paise".
int64_t exact_paise(const core::Decimal& amount);

// "{name} · {from} to {to}", the dates written "5-Apr-2026".
std::string period_subtitle(const std::string& company_name, core::Date from, core::Date to);

}  // namespace engine::reports
