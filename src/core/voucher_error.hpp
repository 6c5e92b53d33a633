#pragma once
// Why a voucher draft breaks the voucher rules: eleven variants in a fixed
// order, each with its display text and JSON form. Line numbers count from 1
// over the draft's ledger entries. Kind names and allocation names are texts
// that live as long as the process (literals of the voucher module, or texts
// from the field-name table when read from JSON), never owned by the error.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include "core/decimal.hpp"
#include "core/inventory.hpp"
#include "core/json.hpp"
#include "core/money.hpp"

namespace core::voucher {

class VoucherError {
 public:
  // Fewer than two ledger entries.
  struct TooFewEntries {
    friend bool operator==(const TooFewEntries&, const TooFewEntries&) = default;
  };
  // An entry of zero paise.
  struct ZeroAmount {
    uint64_t line = 0;
    friend bool operator==(const ZeroAmount&, const ZeroAmount&) = default;
  };
  // An amount of an entry or of one of its allocations that cannot become paise.
  struct Money {
    uint64_t line = 0;
    money::MoneyError err;
    friend bool operator==(const Money&, const Money&) = default;
  };
  // Debits less credits, in rupees with exactly 2 decimals.
  struct Unbalanced {
    Decimal difference;
    friend bool operator==(const Unbalanced& a, const Unbalanced& b) { return a.difference.identical(b.difference); }
  };
  // Ledger entries on an item-only kind; carries the kind's display name.
  struct UnexpectedEntries {
    std::string_view kind;
    friend bool operator==(const UnexpectedEntries&, const UnexpectedEntries&) = default;
  };
  // A draft with the status Cancelled (a voucher is cancelled by its own operation).
  struct CancelledDraft {
    friend bool operator==(const CancelledDraft&, const CancelledDraft&) = default;
  };
  // Manual numbering and no number typed (reported by the books store).
  struct NumberRequired {
    friend bool operator==(const NumberRequired&, const NumberRequired&) = default;
  };
  // The allocations of a line do not add up to it.
  struct AllocationMismatch {
    uint64_t line = 0;
    std::string_view what;  // "bill"
    Decimal allocated;      // the allocations' total
    Decimal amount;         // the line amount
    friend bool operator==(const AllocationMismatch& a, const AllocationMismatch& b) {
      return a.line == b.line && a.what == b.what && a.allocated.identical(b.allocated) && a.amount.identical(b.amount);
    }
  };
  // An allocation of zero or on the other side than its line.
  struct AllocationSign {
    uint64_t line = 0;
    std::string_view what;  // "bill" or "cost centre"
    friend bool operator==(const AllocationSign&, const AllocationSign&) = default;
  };
  // A bill allocation (other than on account) without a reference name.
  struct BillName {
    uint64_t line = 0;
    friend bool operator==(const BillName&, const BillName&) = default;
  };
  // The item lines break their rules.
  struct Items {
    inventory::LineError err;
    friend bool operator==(const Items&, const Items&) = default;
  };

  using Variant = std::variant<TooFewEntries, ZeroAmount, Money, Unbalanced, UnexpectedEntries, CancelledDraft,
                               NumberRequired, AllocationMismatch, AllocationSign, BillName, Items>;

  VoucherError(TooFewEntries v) : v_(v) {}
  VoucherError(ZeroAmount v) : v_(v) {}
  VoucherError(Money v) : v_(std::move(v)) {}
  VoucherError(Unbalanced v) : v_(std::move(v)) {}
  VoucherError(UnexpectedEntries v) : v_(v) {}
  VoucherError(CancelledDraft v) : v_(v) {}
  VoucherError(NumberRequired v) : v_(v) {}
  VoucherError(AllocationMismatch v) : v_(std::move(v)) {}
  VoucherError(AllocationSign v) : v_(v) {}
  VoucherError(BillName v) : v_(v) {}
  VoucherError(Items v) : v_(std::move(v)) {}

  const Variant& variant() const { return v_; }
  template <class V>
  bool is() const {
    return std::holds_alternative<V>(v_);
  }
  template <class V>
  const V* get() const {
    return std::get_if<V>(&v_);
  }

  // The variant name ("TooFewEntries", "AllocationMismatch" ...).
  std::string_view name() const;

  // "line 2: amount must not be zero", "debits and credits differ by 10.00" ...
  std::string text() const;

  // Same variant and payload (decimals with the same scale).
  friend bool operator==(const VoucherError&, const VoucherError&) = default;
  friend std::ostream& operator<<(std::ostream& os, const VoucherError& e) { return os << e.text(); }

 private:
  Variant v_;
};

// JSON: "TooFewEntries", "CancelledDraft", "NumberRequired" as bare names; every
// other variant an object of one key, the variant name ({"ZeroAmount": 2},
// {"AllocationSign": {"line": 1, "what": "bill"}}, {"Items": <LineError>} ...).
// The reader takes the kind name and "what" through `intern`.
json::Json encode(const VoucherError& e);
json::Result<VoucherError> decode(const json::Json& j, json::As<VoucherError>);

}  // namespace core::voucher
