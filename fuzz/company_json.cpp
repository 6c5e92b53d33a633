// The company reader, and the calendar questions of an accepted company.
#include "core/company.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::text(data, size);
  if (!fuzz::json_round_trip<core::company::Company>(input)) return 0;
  auto c = core::json::read_text<core::company::Company>(input);
  // The calendar checks run only on a company that validates.
  if (!c->validate()) return 0;
  auto fy = c->fy_containing(c->books_from);
  // The year is half-open: its start may equal books_from, while the start of the next year must
  // fall strictly after it.
  fuzz::check(fy <= c->books_from, "the year containing a date starts after it");
  fuzz::check(c->fy_start_of_next(fy) > c->books_from, "the next year starts before the date");
  return 0;
}
