// The desktop program: gathers the start-up configuration, then runs the window.
#include <malloc.h>

#include "app/config.hpp"
#include "app/desktop.hpp"
#include "storage/data_dir.hpp"

namespace {

// A statement of a year (100,000 rows) allocates and frees tens of megabytes
// each time it opens. By default glibc gives that memory back to the system
// after each one (and maps the largest blocks afresh), so the next opening
// faults every page in again. The desktop keeps it instead: blocks of up to
// 32 MiB come from the heap, and the heap is trimmed only beyond 256 MiB of
// free memory at its top. Only this program: the server gives memory back.
void keep_freed_memory() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 64 << 20);
}

}  // namespace

int main(int argc, char** argv) {
  keep_freed_memory();
  app::StartConfig config = app::gather(argc, argv, storage::default_data_dir(), app::Environment::process());
  return app::run(argc, argv, std::move(config));
}
