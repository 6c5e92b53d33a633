// core::json::parse, the strict JSON reader under every record reader: it
// refuses with a reason, and what it accepts is written in a form that parses
// to the same document.
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto j = core::json::parse(fuzz::text(data, size));
  if (!j) {
    fuzz::check(!j.error().message.empty(), "a refusal without a reason");
    return 0;
  }
  std::string compact = core::json::dump_compact(*j);
  auto again = core::json::parse(compact);
  if (!again) fuzz::fail("the compact form does not parse:", again.error().message + " in " + compact);
  fuzz::check(core::json::dump_compact(*again) == compact, "the compact form changes when read again:", compact);
  auto pretty = core::json::parse(core::json::dump_pretty(*j));
  fuzz::check(pretty && core::json::dump_compact(*pretty) == compact, "the indented form reads differently");
  (void)core::json::describe(*j);
  return 0;
}
