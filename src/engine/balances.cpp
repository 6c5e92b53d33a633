/*
 * Recomputes debit and credit totals in paise per ledger and day, and lists where they differ from
 * a stored table. `daily_deltas` filters the vouchers, converts each amount to paise and adds it
 * through `add_paise` to the side its sign picks. `compare` merges two such tables in one pass,
 * and the JSON functions carry its results. No state outlives a call, and money errors are
 * returned as values.
 */
#include "engine/balances.hpp"

#include <limits>

#include "core/expected.hpp"

namespace engine::balances {

namespace json = core::json;
using core::money::MoneyError;
using core::voucher::BaseKind;
using core::voucher::Status;

namespace {

// The kinds whose vouchers move money: the first eight.
bool moves_money(BaseKind k) { return k <= BaseKind::DebitNote; }

// total + add, or the Overflow error of the exact sum in rupees.
std::expected<int64_t, MoneyError> add_paise(int64_t total, int64_t add) {
  int64_t sum = 0;
  // The builtin returns true when the exact sum does not fit; `sum` then holds a wrapped value,
  // which is not used.
  if (!__builtin_add_overflow(total, add, &sum)) return sum;
  // Both parts are whole paise, so their sum in rupees is exact in the decimal.
  const auto exact = core::money::from_paise(total).checked_add(core::money::from_paise(add));
  // Should the decimal addition fail as well, the error carries the total before the addition.
  return std::unexpected(MoneyError::overflow(exact.value_or(core::money::from_paise(total))));
}

}  // namespace

std::string Day::debug() const {
  return "Day { debit: " + std::to_string(debit) + ", credit: " + std::to_string(credit) + " }";
}

std::expected<Table, MoneyError> daily_deltas(std::span<const KindedVoucher> vouchers) {
  Table table;
  for (const auto& [voucher, kind] : vouchers) {
    if (!moves_money(kind) || voucher.draft.status != Status::Posted) continue;
    for (const auto& entry : voucher.draft.entries) {
      // Opens a zero row before the amount is known, so a zero amount leaves an empty row for the
      // sweep at the end.
      Day& day = table[Key{entry.ledger, voucher.draft.date}];
      const auto paise = core::money::to_paise(entry.amount);
      if (!paise) return std::unexpected(paise.error());
      // Amounts of 50.00 and -20.00 for one ledger-day give debit 5000 and credit 2000.
      if (*paise >= 0) {
        auto sum = add_paise(day.debit, *paise);
        if (!sum) return std::unexpected(sum.error());
        day.debit = *sum;
      } else {
        // The magnitude of the least 64-bit value does not fit in 64 bits.
        if (*paise == std::numeric_limits<int64_t>::min()) return std::unexpected(MoneyError::overflow(entry.amount));
        auto sum = add_paise(day.credit, -*paise);
        if (!sum) return std::unexpected(sum.error());
        day.credit = *sum;
      }
    }
  }
  // Tests both sides, since a day with debit 500 and credit 500 must stay.
  std::erase_if(table, [](const auto& row) { return row.second.debit == 0 && row.second.credit == 0; });
  return table;
}

std::vector<Mismatch> compare(const Table& stored, const Table& recomputed) {
  std::vector<Mismatch> out;
  auto report = [&out](const Key& key, const Day& materialized, const Day& again) {
    if (materialized != again) out.push_back(Mismatch{key.first, key.second, materialized, again});
  };
  // Both tables are ordered by (ledger, date): walk them together.
  auto s = stored.begin();
  auto r = recomputed.begin();
  while (s != stored.end() || r != recomputed.end()) {
    // Takes the smaller key first. The end checks come before the key comparison so that no end
    // iterator is read: if `r` is at its end, the loop condition means `s` is not.
    if (r == recomputed.end() || (s != stored.end() && s->first < r->first)) {
      report(s->first, s->second, Day{});
      ++s;
    } else if (s == stored.end() || r->first < s->first) {
      report(r->first, Day{}, r->second);
      ++r;
    } else {
      report(s->first, s->second, r->second);
      ++s;
      ++r;
    }
  }
  return out;
}

json::Json encode(const Day& d) {
  json::Json o = json::Json::object();
  o["debit"] = d.debit;
  o["credit"] = d.credit;
  return o;
}

json::Result<Day> decode(const json::Json& j, json::As<Day>) {
  QV_TRY(o, json::Object::of(j, "struct Day"));
  QV_TRY(debit, o.req<int64_t>("debit"));
  QV_TRY(credit, o.req<int64_t>("credit"));
  return Day{debit, credit};
}

json::Json encode(const Mismatch& m) {
  json::Json o = json::Json::object();
  o["ledger"] = json::write(m.ledger);
  o["date"] = json::write(m.date);
  o["materialized"] = encode(m.materialized);
  o["recomputed"] = encode(m.recomputed);
  if (!m.what.empty()) o["what"] = m.what;
  return o;
}

json::Result<Mismatch> decode(const json::Json& j, json::As<Mismatch>) {
  QV_TRY(o, json::Object::of(j, "struct Mismatch"));
  QV_TRY(ledger, o.req<core::LedgerId>("ledger"));
  QV_TRY(date, o.req<core::Date>("date"));
  QV_TRY(materialized, o.req<Day>("materialized"));
  QV_TRY(recomputed, o.req<Day>("recomputed"));
  QV_TRY(what, o.opt<std::string>("what"));
  // An absent `what` becomes the empty string, the value for which `encode` leaves the key out, so
  // both forms round-trip.
  return Mismatch{ledger, date, materialized, recomputed, what.value_or("")};
}

}  // namespace engine::balances
