// storage::vault::restore, the reader of backup files (which may come from
// anywhere: a mail, a pen drive). The input is written to a file in a private
// temporary folder and restored into another; a backup is refused with a
// reason, and an accepted one gives a file of exactly the length its header
// promised, inside the folder it was restored into.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "fuzz_check.hpp"
#include "storage/file/backup.hpp"

namespace fs = std::filesystem;

namespace {

// A folder of this process's own, removed at exit: in /dev/shm when there is
// one (a restore syncs its file, which costs milliseconds on a disk and nothing
// in memory), else in $TMPDIR or /tmp.
struct Scratch {
  fs::path dir;
  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    fs::path base = ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::path(tmp && *tmp ? tmp : "/tmp");
    dir = base / ("qv-fuzz-backup-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  const fs::path input = scratch.dir / "in.qvbk";
  const fs::path out = scratch.dir / "out";
  {
    std::ofstream f(input, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto restored = storage::vault::restore(input, out);
  if (!restored) {
    fuzz::check(!restored.error().text().empty(), "a refusal without a reason");
  } else {
    fuzz::check(restored->path.parent_path() == out, "restored outside its folder:", restored->path.string());
    std::error_code ec;
    fuzz::check(fs::file_size(restored->path, ec) == restored->info.bytes && !ec,
                "the restored file does not have the promised length");
  }
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(out, ec)) fs::remove_all(e.path(), ec);
  return 0;
}
