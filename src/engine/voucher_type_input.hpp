#pragma once
// The input of `Books::create_voucher_type`: a new voucher type's name, base
// kind and numbering.

#include <string>

#include "core/json.hpp"
#include "core/voucher_kind.hpp"
#include "core/voucher_type.hpp"

namespace engine {

struct VoucherTypeInput {
  std::string name;
  core::voucher::BaseKind base = core::voucher::BaseKind::Journal;
  core::voucher::Numbering numbering;

  friend bool operator==(const VoucherTypeInput&, const VoucherTypeInput&) = default;
};

// JSON: {"name": "Cash Sales", "base": "Sales", "numbering": {...}}, keys in
// this order; the reader needs all three.
core::json::Json encode(const VoucherTypeInput& v);
core::json::Result<VoucherTypeInput> decode(const core::json::Json& j, core::json::As<VoucherTypeInput>);

}  // namespace engine
