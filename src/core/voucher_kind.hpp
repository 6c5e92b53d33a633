#pragma once
// The base kind of a voucher type: what a voucher of that type may carry.
// Kept apart from the voucher records so that the item-line checks can name a
// kind without depending on the voucher records that hold item lines.

#include <cstdint>
#include <span>
#include <string_view>

#include "core/json.hpp"

namespace core::voucher {

// The 16 kinds, in their fixed order (the JSON name is the enumerator's name).
enum class BaseKind : uint8_t {
  Contra,
  Payment,
  Receipt,
  Journal,
  Sales,
  Purchase,
  CreditNote,
  DebitNote,
  SalesOrder,
  PurchaseOrder,
  DeliveryNote,
  ReceiptNote,
  StockJournal,
  PhysicalStock,
  Memorandum,
  ReversingJournal,
};

inline constexpr std::size_t kBaseKindCount = 16;

// Every kind in order, for tables and pick lists.
std::span<const BaseKind> all_base_kinds();

// JSON names: "Contra" ... "ReversingJournal".
std::span<const std::string_view> variant_names(json::As<BaseKind>);

// The name shown in messages ("Sales Order", "Credit Note"); a literal that
// lives as long as the process.
std::string_view display_name(BaseKind k);

// Sales Order, Purchase Order, Delivery Note, Receipt Note, Stock Journal and
// Physical Stock: item lines only, no ledger entries.
constexpr bool is_item_only(BaseKind k) { return k >= BaseKind::SalesOrder && k <= BaseKind::PhysicalStock; }

// Contra, Payment, Receipt, Journal, Memorandum and Reversing Journal: ledger
// entries only, no item lines.
constexpr bool carries_no_items(BaseKind k) {
  return k <= BaseKind::Journal || k == BaseKind::Memorandum || k == BaseKind::ReversingJournal;
}

}  // namespace core::voucher
