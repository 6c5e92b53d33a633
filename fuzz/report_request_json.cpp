// The report request reader (the report view and the remote protocol).
#include "engine/report_request.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::json_round_trip<engine::reports::ReportRequest>(fuzz::text(data, size));
  return 0;
}
