#pragma once
// The daily balance table made checkable: `daily_deltas` recomputes each
// ledger's debit and credit totals per day from a set of vouchers, and
// `compare` lists every ledger-day on which the stored totals and the
// recomputed ones differ. Pure functions; the books store reads and writes the
// table.

#include <cstdint>
#include <expected>
#include <map>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/date.hpp"
#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/money.hpp"
#include "core/voucher.hpp"
#include "core/voucher_kind.hpp"

namespace engine::balances {

// The totals of one ledger on one day, in paise, kept apart (never netted).
struct Day {
  int64_t debit = 0;   // sum of the positive amounts
  int64_t credit = 0;  // sum of the magnitudes of the negative amounts

  // For logs: "Day { debit: 10000, credit: 0 }".
  std::string debug() const;

  friend bool operator==(const Day&, const Day&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Day& d) { return os << d.debug(); }
};

// A key of the daily table: ordered by ledger id, then by date.
using Key = std::pair<core::LedgerId, core::Date>;
// The daily table: each ledger-day with its totals.
using Table = std::map<Key, Day>;

// One ledger-day whose stored totals differ from the recomputed ones.
struct Mismatch {
  core::LedgerId ledger;
  core::Date date;
  Day materialized;  // as stored (zero when the table has no row)
  Day recomputed;    // from the vouchers (zero when they give nothing)
  // A fault that no figure shows, named in words (an invoice line tracked on
  // goods its note does not hold); empty for a difference of figures.
  std::string what;

  friend bool operator==(const Mismatch&, const Mismatch&) = default;
};

// A voucher with the base kind of its voucher type.
using KindedVoucher = std::pair<core::voucher::Voucher, core::voucher::BaseKind>;

// The per-ledger, per-day totals of the posted vouchers of the eight kinds that
// move money (Contra ... DebitNote); other kinds and Optional or Cancelled
// vouchers add nothing, nor do zero amounts. Fails with the MoneyError of the
// first amount that is not whole paise, or (`Overflow`, with the day's total
// in rupees) when a day's total leaves the signed 64-bit range; no partial table.
std::expected<Table, core::money::MoneyError> daily_deltas(std::span<const KindedVoucher> vouchers);

// Every key on which `stored` and `recomputed` differ (a missing key reads as a
// zero day), ordered by ledger id and then date.
std::vector<Mismatch> compare(const Table& stored, const Table& recomputed);

// JSON: Day {"debit": 10000, "credit": 0} (integers of paise); Mismatch
// {"ledger": 7, "date": "2026-04-05", "materialized": {...}, "recomputed": {...}},
// and "what" after them when it is not empty. Readers need every key but
// "what", which is empty when absent.
core::json::Json encode(const Day& d);
core::json::Result<Day> decode(const core::json::Json& j, core::json::As<Day>);
core::json::Json encode(const Mismatch& m);
core::json::Result<Mismatch> decode(const core::json::Json& j, core::json::As<Mismatch>);

}  // namespace engine::balances
