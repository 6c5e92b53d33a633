/*
 * Keeps three parallel tables with one slot per base kind: the kinds in order, their JSON names
 * and the names shown in messages. A display name is found by using the enumerator's number as the
 * index, so the tables must follow the order of BaseKind, and moving an enumerator means moving
 * its entry in each of them.
 */
#include "core/voucher_kind.hpp"

#include <array>

namespace core::voucher {

namespace {

constexpr std::array<BaseKind, kBaseKindCount> kKinds = {
    BaseKind::Contra,       BaseKind::Payment,       BaseKind::Receipt,      BaseKind::Journal,
    BaseKind::Sales,        BaseKind::Purchase,      BaseKind::CreditNote,   BaseKind::DebitNote,
    BaseKind::SalesOrder,   BaseKind::PurchaseOrder, BaseKind::DeliveryNote, BaseKind::ReceiptNote,
    BaseKind::StockJournal, BaseKind::PhysicalStock, BaseKind::Memorandum,   BaseKind::ReversingJournal,
};

constexpr std::array<std::string_view, kBaseKindCount> kNames = {
    "Contra",       "Payment",       "Receipt",    "Journal",          "Sales",        "Purchase",
    "CreditNote",   "DebitNote",     "SalesOrder", "PurchaseOrder",    "DeliveryNote", "ReceiptNote",
    "StockJournal", "PhysicalStock", "Memorandum", "ReversingJournal",
};

constexpr std::array<std::string_view, kBaseKindCount> kDisplay = {
    "Contra",        "Payment",        "Receipt",     "Journal",           "Sales",         "Purchase",
    "Credit Note",   "Debit Note",     "Sales Order", "Purchase Order",    "Delivery Note", "Receipt Note",
    "Stock Journal", "Physical Stock", "Memorandum",  "Reversing Journal",
};

}  // namespace

std::span<const BaseKind> all_base_kinds() { return kKinds; }

std::span<const std::string_view> variant_names(json::As<BaseKind>) { return kNames; }

std::string_view display_name(BaseKind k) {
  // BaseKind has a byte underneath, so a cast can yield a number past the last kind; 16 or more
  // gives "?".
  auto i = static_cast<std::size_t>(k);
  return i < kDisplay.size() ? kDisplay[i] : std::string_view{"?"};
}

}  // namespace core::voucher
