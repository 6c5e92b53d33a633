#pragma once
// The actions that switch an entry screen to another voucher kind, each with
// its kind, for both entry screens.
//
//   for (const auto& [action, kind] : kKindKeys) on(action, [this, kind] { switch_kind(kind); });

#include <array>
#include <string_view>
#include <utility>

#include "core/voucher_kind.hpp"
#include "ui/toolkit/actions.hpp"

namespace ui::voucher {

inline constexpr std::array<std::pair<std::string_view, core::voucher::BaseKind>, 14> kKindKeys = {{
    {actions::voucher::kContra, core::voucher::BaseKind::Contra},
    {actions::voucher::kPayment, core::voucher::BaseKind::Payment},
    {actions::voucher::kReceipt, core::voucher::BaseKind::Receipt},
    {actions::voucher::kJournal, core::voucher::BaseKind::Journal},
    {actions::voucher::kSales, core::voucher::BaseKind::Sales},
    {actions::voucher::kPurchase, core::voucher::BaseKind::Purchase},
    {actions::voucher::kCreditNote, core::voucher::BaseKind::CreditNote},
    {actions::voucher::kDebitNote, core::voucher::BaseKind::DebitNote},
    {actions::items::kSalesOrder, core::voucher::BaseKind::SalesOrder},
    {actions::items::kPurchaseOrder, core::voucher::BaseKind::PurchaseOrder},
    {actions::items::kDeliveryNote, core::voucher::BaseKind::DeliveryNote},
    {actions::items::kReceiptNote, core::voucher::BaseKind::ReceiptNote},
    {actions::items::kStockJournal, core::voucher::BaseKind::StockJournal},
    {actions::items::kPhysicalStock, core::voucher::BaseKind::PhysicalStock},
}};

}  // namespace ui::voucher
