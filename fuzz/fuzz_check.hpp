#pragma once
// What every fuzz target shares: the input as text, a check that stops the run
// with a message (libFuzzer then keeps the input that broke it), and the round
// trip every JSON record reader must pass.
//
// A reader of outside input may refuse anything, but it refuses with an error
// value that says why; what it accepts it can write back, and reading that
// again gives the same value.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace fuzz {

inline std::string_view text(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }

[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "fuzz check failed: %s %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline void check(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok) fail(what, detail);
}

// Reads a T from the text; when it is accepted, writes it back, checks that
// the written text reads as the same value, and returns true.
template <class T>
bool json_round_trip(std::string_view input) {
  auto v = core::json::read_text<T>(input);
  if (!v) {
    check(!v.error().message.empty(), "a refusal without a reason");
    return false;
  }
  std::string written = core::json::dump_compact(core::json::write(*v));
  auto again = core::json::read_text<T>(written);
  if (!again) fail("what was written cannot be read back:", again.error().message + " in " + written);
  check(*again == *v, "what was written reads back as another value:", written);
  return true;
}

}  // namespace fuzz
