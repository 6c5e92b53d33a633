#pragma once
// Posting rules: what a voucher of each base kind may do with money.
//
//   auto cls = classify(ledger.group, groups);          // CashBank, Sales, Purchase or Other
//   if (auto msg = check(BaseKind::Payment, lines))     // lines: one per ledger entry
//     return BooksError::rule(*msg);
//
// `classify` puts a ledger's group into a posting class by walking up the
// chart of groups to the nearest seeded group; `check` judges the ledger lines
// of a voucher against the rule of its base kind. Both are pure.

#include <optional>
#include <span>
#include <string>

#include "core/decimal.hpp"
#include "core/group.hpp"
#include "core/ids.hpp"
#include "core/voucher_kind.hpp"

namespace engine::rules {

// The posting class of a ledger, in this fixed order.
enum class LedgerClass {
  CashBank,  // under "Bank OD A/c", "Cash-in-Hand" or "Bank Accounts"
  Sales,     // under "Sales Accounts"
  Purchase,  // under "Purchase Accounts"
  Other,     // anything else
};

// One ledger line of a voucher as the rules see it: the entry's amount in
// rupees (debit positive, credit negative) and the class of its ledger. A
// negative amount is a credit; anything else, zero included, is a debit.
struct PostingLine {
  core::Decimal amount;
  LedgerClass class_ = LedgerClass::Other;

  bool is_credit() const { return amount.is_negative(); }
  bool is_debit() const { return !amount.is_negative(); }

  friend bool operator==(const PostingLine&, const PostingLine&) = default;
};

// The class of a ledger placed in `group`. The nearest group on the way from
// `group` up to the root that is seeded and carries one of the five seeded
// names decides; a group that is not seeded never decides, whatever its name.
// An id missing from `groups` (the group itself or a parent) gives Other. Ids
// are looked up from the start of the list, the first match winning. The walk
// takes at most as many steps as there are groups, so a damaged list whose
// parents form a cycle gives Other instead of looping.
LedgerClass classify(core::GroupId group, std::span<const core::group::Group> groups);

// The rule of `kind` applied to the voucher's ledger lines (in entry order):
// nothing when the voucher keeps it, else the rule's message. Kinds without a
// rule always pass. A Debit Note that credits a sales ledger (a sale raised,
// `raises_sale`) keeps its rule as one that credits a purchase ledger does.
std::optional<std::string> check(core::voucher::BaseKind kind, std::span<const PostingLine> lines);

// Whether a voucher of base kind `kind` whose entry lines are on ledgers of
// `classes` is a Debit Note raised on a sale: one with a line on a sales
// ledger and none on a purchase ledger. Such a note revises a sale upward,
// an outward supply, where any other Debit Note returns a purchase.
bool raises_sale(core::voucher::BaseKind kind, std::span<const LedgerClass> classes);

}  // namespace engine::rules
