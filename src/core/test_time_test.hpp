#pragma once
// Deadlines of tests, stretched for a slow or busy machine. Every wait of a
// test (a client's time-out, a wait for a reply, for a window, for a program
// to end) goes through `scaled`, so one setting lengthens them all:
//
//   QV_TEST_TIME_SCALE=3 ctest -j 8      # every deadline three times as long
//
//   reply = read_reply(fd, qv_test::scaled(30s));
//
// The factor is 1 when the variable is unset, not a number, or below 1: it
// stretches deadlines, it never shortens them. A deadline is only how long a
// test waits before it calls a thing lost; what a test asserts about time is
// a comparison within the same run (see the server's hostile load tests).
// Header-only and at the bottom of the libraries, so the tests of every
// library include it without depending on anything above their own.

#include <chrono>
#include <cstdlib>
#include <string>

namespace qv_test {

inline double time_scale() {
  static const double scale = [] {
    const char* text = std::getenv("QV_TEST_TIME_SCALE");
    if (!text || !*text) return 1.0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    return end && *end == '\0' && v >= 1.0 && v <= 1000.0 ? v : 1.0;
  }();
  return scale;
}

// `d` times the scale, in milliseconds (rounded up).
template <class Rep, class Period>
std::chrono::milliseconds scaled(std::chrono::duration<Rep, Period> d) {
  const double ms = std::chrono::duration<double, std::milli>(d).count() * time_scale();
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(ms + 0.999));
}

}  // namespace qv_test
