// The voucher readers: a draft as a form or a remote call sends it, and a
// stored voucher as the store and the remote replies carry it.
#include "core/voucher.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::text(data, size);
  fuzz::json_round_trip<core::voucher::VoucherDraft>(input);
  fuzz::json_round_trip<core::voucher::Voucher>(input);
  return 0;
}
