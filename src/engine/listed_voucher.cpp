/*
 * Reduces a voucher read whole to the row a register shows, and carries that row to and from JSON.
 * listed() copies the plain fields and works out one sum in paise, from the entry lines or, where
 * there are none, from the item lines. encode() and decode() share the same ten keys, so a key
 * changed in one must change in the other.
 */
#include "engine/listed_voucher.hpp"

#include "core/expected.hpp"
#include "core/money.hpp"

namespace engine {

namespace json = core::json;

ListedVoucher listed(const core::voucher::Voucher& v) {
  ListedVoucher out;
  out.id = v.id;
  out.rev = v.rev;
  out.number = v.number;
  out.voucher_type = v.draft.voucher_type;
  out.date = v.draft.date;
  out.status = v.draft.status;
  out.narration = v.draft.narration;
  // front() of an empty vector is undefined, so without entry lines the ledger stays none.
  if (!v.draft.entries.empty()) out.first_ledger = v.draft.entries.front().ledger;
  // A stored voucher's amounts are whole paise (checked as it was read).
  for (const auto& e : v.draft.entries)
    if (!e.amount.is_negative()) out.debit += core::money::to_paise(e.amount).value_or(0);
  // A voucher without entry lines (an order, a note, a stock voucher) shows
  // its own party and counts its item lines.
  if (v.draft.entries.empty()) {
    out.party = v.draft.party;
    // The sum is still 0 here, as the loop over the entries had nothing to add. An amount that
    // does not convert to paise adds 0.
    for (const auto& line : v.draft.inventory)
      out.debit += core::money::to_paise(core::money::round_paise(line.amount)).value_or(0);
  }
  return out;
}

json::Json encode(const ListedVoucher& v) {
  json::Json o = json::Json::object();
  o["id"] = json::write(v.id);
  o["rev"] = v.rev;
  o["number"] = v.number;
  o["voucher_type"] = json::write(v.voucher_type);
  o["date"] = json::write(v.date);
  o["status"] = json::write(v.status);
  o["narration"] = v.narration;
  o["first_ledger"] = json::write(v.first_ledger);
  o["party"] = json::write(v.party);
  o["debit"] = v.debit;
  return o;
}

json::Result<ListedVoucher> decode(const json::Json& j, json::As<ListedVoucher>) {
  QV_TRY(o, json::Object::of(j, "struct ListedVoucher"));
  QV_TRY(id, o.req<core::VoucherId>("id"));
  QV_TRY(rev, o.req<uint32_t>("rev"));
  QV_TRY(number, o.req<std::string>("number"));
  QV_TRY(type, o.req<core::VoucherTypeId>("voucher_type"));
  QV_TRY(date, o.req<core::Date>("date"));
  QV_TRY(status, o.req<core::voucher::Status>("status"));
  QV_TRY(narration, o.req<std::string>("narration"));
  QV_TRY(first_ledger, o.opt<core::LedgerId>("first_ledger"));
  QV_TRY(party, o.opt<core::LedgerId>("party"));
  QV_TRY(debit, o.req<int64_t>("debit"));
  // The values are given by position and must follow the member order of ListedVoucher.
  // first_ledger and party have the same type, so swapping them would still compile.
  return ListedVoucher{id,    rev,  std::move(number), type, date, status, std::move(narration), first_ledger,
                       party, debit};
}

}  // namespace engine
