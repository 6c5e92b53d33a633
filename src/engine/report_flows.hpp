#pragma once
// The statements of the movement of money over a period:
//
//   ReportModel cf = cash_flow(in, vouchers, voucher_types);  // cash and bank in and out
//   ReportModel ff = funds_flow(in);                          // sources and application of funds
//
// The cash flow spreads each voucher's cash or bank movement over the entries
// on the other side, in proportion to their amounts, and sums the shares by the
// primary group above each entry's ledger. The funds flow sets the change of
// every asset and liability primary group, of the closing stock and the net
// result against each other. Pure; neither fails. Amounts are signed 64-bit
// paise inside and rupees in the cells.

#include <span>

#include "core/voucher.hpp"
#include "core/voucher_type.hpp"
#include "engine/report_input.hpp"
#include "engine/report_model.hpp"

namespace engine::reports {

// "Inflow" with one line per primary group that money came from, "Total
// inflow", "Outflow" with one line per primary group that money went to,
// "Total outflow", then "Net inflow" (or "Net outflow"). Only posted vouchers
// of the kinds that change ledger balances take part; a voucher whose type is
// not in `voucher_types` counts as well.
ReportModel cash_flow(const Input& in, std::span<const core::voucher::Voucher> vouchers,
                      std::span<const core::voucher::VoucherType> voucher_types);

// "Sources of funds" (less of an asset, more of a liability, less stock, a
// profit) and "Application of funds" (the opposite), each ending in "Total".
ReportModel funds_flow(const Input& in);

}  // namespace engine::reports
