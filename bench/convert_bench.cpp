// quorvantis-convert-bench: the first opening of a company file whose derived
// objects are another build's form (a file of an earlier build): the
// conversion timed in a fresh process, as a desktop or a server just started
// meets it.
//
//   quorvantis-convert-bench FILE      # converts FILE in place: give it a copy
//
// Prints the share told by the conversion as it goes, with the wall time at
// each tenth, then the wall and processor time of the file's opening (the
// conversion alone, and the whole opening with it).

#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "storage/store.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double process_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return std::fprintf(stderr, "usage: quorvantis-convert-bench FILE\n"), 2;
  const std::filesystem::path file = argv[1];
  const auto start = Clock::now();
  const double cpu_start = process_ms();
  auto opening = storage::Opening::existing(file, std::nullopt);
  if (!opening) return std::fprintf(stderr, "cannot open %s: %s\n", file.c_str(), opening.error().text().c_str()), 1;
  if (!(*opening)->needs_conversion()) std::printf("%s needs no conversion\n", file.c_str());
  const auto converting = Clock::now();
  const double cpu_converting = process_ms();
  int shown = -10;
  auto converted = (*opening)->convert([&](int percent) {
    if (percent < shown + 10 && percent != 100) return;
    shown = percent - percent % 10;
    std::printf("%3d %% at %8.0f ms\n", percent, ms_since(converting));
    std::fflush(stdout);
  });
  if (!converted) return std::fprintf(stderr, "conversion failed: %s\n", converted.error().text().c_str()), 1;
  const double convert_ms = ms_since(converting), convert_cpu = process_ms() - cpu_converting;
  auto store = (*opening)->finish();
  if (!store) return std::fprintf(stderr, "opening failed: %s\n", store.error().text().c_str()), 1;
  std::printf("conversion %8.0f ms wall, %8.0f ms cpu\n", convert_ms, convert_cpu);
  std::printf("opening    %8.0f ms wall, %8.0f ms cpu\n", ms_since(start), process_ms() - cpu_start);
  return 0;
}
