#pragma once
// Voucher types and how their vouchers are numbered.
//
// A numbering writes a voucher number as prefix, sequence number padded with
// leading zeros to `width` digits, and suffix ("S/0007"); `seq_of` reads the
// sequence number back from a number only when `format` would write exactly
// that text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/voucher_kind.hpp"

namespace core::voucher {

// `Auto`: the books store gives the next number; `Manual`: the operator types it.
enum class NumberingMethod : uint8_t { Auto, Manual };

std::span<const std::string_view> variant_names(json::As<NumberingMethod>);

struct Numbering {
  NumberingMethod method = NumberingMethod::Auto;
  std::string prefix;            // written before the sequence number
  std::string suffix;            // written after it
  uint8_t width = 0;             // least number of digits (0 and 1: no padding)
  uint32_t start = 1;            // the first sequence number
  bool restart_each_fy = false;  // the sequence starts again from `start` each financial year

  // prefix + seq in decimal, padded on the left with "0" to at least `width`
  // digits (never cut) + suffix. Prefix "S/", width 4: 7 -> "S/0007", 12345 -> "S/12345".
  std::string format(uint32_t seq) const;

  // The sequence number that `format` turns into exactly `text` (bytes compared
  // exactly), or nothing: the middle must be ASCII digits only, fit 32 bits and
  // carry exactly the padding that `width` gives (width 4: "0007" -> 7, "7" and
  // "00007" -> nothing).
  std::optional<uint32_t> seq_of(std::string_view text) const;

  friend bool operator==(const Numbering&, const Numbering&) = default;
};

struct VoucherType {
  VoucherTypeId id;
  std::string name;
  BaseKind base = BaseKind::Journal;
  Numbering numbering;
  bool seeded = false;  // one of the 16 types that company creation makes

  friend bool operator==(const VoucherType&, const VoucherType&) = default;
};

// JSON: objects with every key required, in field order.
json::Json encode(const Numbering& n);
json::Result<Numbering> decode(const json::Json& j, json::As<Numbering>);
json::Json encode(const VoucherType& t);
json::Result<VoucherType> decode(const json::Json& j, json::As<VoucherType>);

}  // namespace core::voucher
