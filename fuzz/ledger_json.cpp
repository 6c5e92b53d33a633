// The ledger readers: a ledger's definition and a stored ledger.
#include "core/ledger.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::text(data, size);
  if (fuzz::json_round_trip<core::ledger::LedgerInput>(input)) {
    auto l = core::json::read_text<core::ledger::LedgerInput>(input);
    (void)l->validate();
    (void)l->effective_state();
  }
  fuzz::json_round_trip<core::ledger::Ledger>(input);
  return 0;
}
