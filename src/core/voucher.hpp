#pragma once
// The voucher records of the books: a voucher as entered (`VoucherDraft`) and
// as stored (`Voucher`), its ledger lines (`Entry`) with their bill-wise and
// cost-centre allocations, and the rules a draft must keep by itself
// (`VoucherDraft::validate`). What needs the books (the posting rule of the
// kind, that named ledgers, bills, items and centres exist, the cost-centre
// totals per category, the manual number, duplicate numbers) is checked by the
// books store.
//
// Amounts are Decimal rupees, debit positive and credit negative.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.hpp"
#include "core/decimal.hpp"
#include "core/ids.hpp"
#include "core/inventory.hpp"
#include "core/json.hpp"
#include "core/taxes.hpp"
#include "core/voucher_error.hpp"
#include "core/voucher_kind.hpp"
#include "core/voucher_type.hpp"

namespace core::voucher {

enum class Status : uint8_t { Posted, Optional, Cancelled };

// The kind of a bill-wise allocation.
enum class BillKind : uint8_t { NewRef, AgstRef, Advance, OnAccount };

std::span<const std::string_view> variant_names(json::As<Status>);
std::span<const std::string_view> variant_names(json::As<BillKind>);
// The name a bill kind is shown and written with: "New Ref", "Agst Ref",
// "Advance" or "On Account".
std::string_view bill_kind_label(BillKind k);

// One bill-wise allocation of a ledger line, on the same side as its line.
struct BillAlloc {
  BillKind kind = BillKind::NewRef;
  std::string name;  // the bill reference
  Decimal amount;
  std::optional<uint16_t> due_days;  // days of credit

  friend bool operator==(const BillAlloc&, const BillAlloc&) = default;
};

// One cost-centre allocation of a ledger line, on the same side as its line.
struct CentreAlloc {
  CostCentreId centre;
  Decimal amount;

  friend bool operator==(const CentreAlloc&, const CentreAlloc&) = default;
};

// One ledger line.
struct Entry {
  LedgerId ledger;
  Decimal amount;  // debit positive, credit negative
  std::vector<BillAlloc> bills;
  std::vector<CentreAlloc> centres;

  friend bool operator==(const Entry&, const Entry&) = default;
};

// A voucher as entered.
struct VoucherDraft {
  VoucherTypeId voucher_type;
  Date date;
  std::optional<std::string> manual_number;  // the number the operator typed
  std::string reference;
  std::string narration;
  Status status = Status::Posted;
  std::vector<Entry> entries;
  std::vector<inventory::InventoryLine> inventory;
  std::optional<LedgerId> party;         // the party ledger of an invoice
  std::optional<taxes::VoucherGst> gst;  // the GST terms of an invoice

  // Checks the rules the draft shows by itself against the base kind of its
  // voucher type; the first failure in a fixed order, or nothing. Looks neither
  // at the type, date, number, reference, narration, party and GST terms, nor
  // at what the ids name.
  std::expected<void, VoucherError> validate(BaseKind kind) const;

  friend bool operator==(const VoucherDraft&, const VoucherDraft&) = default;
};

// A stored voucher.
struct Voucher {
  VoucherId id;
  uint32_t rev = 1;    // the current revision, 1 when first posted
  std::string number;  // the voucher number
  VoucherDraft draft;

  friend bool operator==(const Voucher&, const Voucher&) = default;
};

// JSON forms, keys in field order. Left out when empty or absent: an entry's
// "bills" and "centres", a draft's "inventory", "party" and "gst"; readers
// take those absent or null as empty or none. "due_days" and "manual_number"
// are written as null when absent. A `Voucher` is one flat object: "id",
// "rev", "number", then the draft's keys.
json::Json encode(const BillAlloc& b);
json::Result<BillAlloc> decode(const json::Json& j, json::As<BillAlloc>);
json::Json encode(const CentreAlloc& c);
json::Result<CentreAlloc> decode(const json::Json& j, json::As<CentreAlloc>);
json::Json encode(const Entry& e);
json::Result<Entry> decode(const json::Json& j, json::As<Entry>);
json::Json encode(const VoucherDraft& d);
json::Result<VoucherDraft> decode(const json::Json& j, json::As<VoucherDraft>);
json::Json encode(const Voucher& v);
json::Result<Voucher> decode(const json::Json& j, json::As<Voucher>);

}  // namespace core::voucher
