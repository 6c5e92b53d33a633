// core::Date::parse_iso: every date read from outside. An accepted text is
// exactly the date's own ISO text, and the date's other forms do not fail.
#include "core/date.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::text(data, size);
  auto d = core::Date::parse_iso(input);
  if (!d) {
    fuzz::check(!d.error().empty(), "a refusal without a reason");
    return 0;
  }
  fuzz::check(d->iso() == input, "iso() is not the accepted text:", d->iso());
  auto again = core::Date::from_ymd(d->year(), d->month(), d->day());
  fuzz::check(again && *again == *d, "from_ymd does not give the date back");
  fuzz::check(!d->display().empty(), "an empty display text");
  return 0;
}
