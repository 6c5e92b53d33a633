#pragma once
// One bill of a party ledger that is not yet settled: a result row of
// `Books::outstanding_bills`.

#include <optional>
#include <string>
#include <string_view>

#include "core/date.hpp"
#include "core/decimal.hpp"
#include "core/json.hpp"

namespace engine {

// The bill that a bill-wise ledger's opening balance stands as: among its
// open bills (dated the books-from date) and in the outstanding statement,
// less what Agst Ref allocations of this name settled.
inline constexpr std::string_view kOpeningBill = "Opening Balance";

struct OpenBill {
  std::string name;               // the bill's reference name
  core::Date date;                // the earliest date among the vouchers that allocate to it
  std::optional<core::Date> due;  // the due date, when one was recorded on its allocations
  core::Decimal pending;          // rupees still open, debit positive, credit negative; never zero

  friend bool operator==(const OpenBill&, const OpenBill&) = default;
};

// JSON: {"name": "INV/1", "date": "2026-04-05", "due": "2026-05-05" or null,
// "pending": "-1180.00"}, keys in this order. The reader takes the keys in any
// order and an absent "due" as none; "name", "date" and "pending" are required.
core::json::Json encode(const OpenBill& b);
core::json::Result<OpenBill> decode(const core::json::Json& j, core::json::As<OpenBill>);

}  // namespace engine
