// The reader of the books' errors, as a remote reply carries them; an accepted
// error also gives its message.
#include "engine/books_error.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::text(data, size);
  if (!fuzz::json_round_trip<engine::BooksError>(input)) return 0;
  auto e = core::json::read_text<engine::BooksError>(input);
  (void)e->text();
  (void)e->is_duplicate_name();
  return 0;
}
