#pragma once
// What the voucher register shows of a voucher: the compact row a register
// of a year is made of, as the books give it (`Books::voucher_list`) and as
// it is made of a voucher read whole.
//
//   auto rows = books.voucher_list(from, to);          // the books' own reading
//   ListedVoucher row = engine::listed(voucher);       // of a voucher read whole

#include <cstdint>
#include <optional>
#include <string>

#include "core/date.hpp"
#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/voucher.hpp"

namespace engine {

// A voucher as the register lists it: its id, revision, number, type, date,
// status and narration (an alteration reads it whole by its id), the ledger
// of its first entry line and the sum of its debit lines in paise; a voucher
// without entry lines also keeps its party, and its sum is that of its item
// lines. Only these are held: a register of a year holds 100,000 of them.
struct ListedVoucher {
  core::VoucherId id;
  uint32_t rev = 1;
  std::string number;
  core::VoucherTypeId voucher_type;
  core::Date date;
  core::voucher::Status status = core::voucher::Status::Posted;
  std::string narration;
  std::optional<core::LedgerId> first_ledger;
  std::optional<core::LedgerId> party;  // a voucher without entry lines only
  int64_t debit = 0;
  friend bool operator==(const ListedVoucher&, const ListedVoucher&) = default;
};

// The same of a voucher read whole (its amounts whole paise, as stored
// vouchers' are): the item lines' amounts rounded to paise line by line.
ListedVoucher listed(const core::voucher::Voucher& v);

// JSON form: {"id", "rev", "number", "voucher_type", "date", "status",
// "narration", "first_ledger", "party", "debit"}, the debit in paise; the two
// ledgers are written null when absent and read as none when null or absent,
// every other key is required.
core::json::Json encode(const ListedVoucher& v);
core::json::Result<ListedVoucher> decode(const core::json::Json& j, core::json::As<ListedVoucher>);

}  // namespace engine
