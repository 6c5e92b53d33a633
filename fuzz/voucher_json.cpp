// The voucher readers: a draft as a form or a remote call sends it, and a
// stored voucher as the store and the remote replies carry it; the compact
// reader of stored bodies gives nothing or exactly what the JSON layer gives.
#include "core/voucher.hpp"
#include "core/voucher_compact.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::text(data, size);
  fuzz::json_round_trip<core::voucher::VoucherDraft>(input);
  fuzz::json_round_trip<core::voucher::Voucher>(input);
  if (auto fast = core::voucher::read_compact(input)) {
    auto full = core::json::read_text<core::voucher::Voucher>(input);
    fuzz::check(full.has_value(), "the compact reader reads what the JSON layer refuses:", input);
    fuzz::check(*full == *fast, "the compact reader reads another voucher than the JSON layer:", input);
  }
  return 0;
}
