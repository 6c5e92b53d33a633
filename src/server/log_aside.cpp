#include "server/log_aside.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

namespace server {

namespace {

// The engine's "dead man switch" byte of the shared-memory file.
constexpr off_t kOpenLockByte = 128;

std::string local_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &tm);
  return text;
}

// Renames `from` to `to` (or `to`-2, -3 ... when taken), readable by its
// owner alone; true when nothing is left under `from`.
bool move_aside(const std::filesystem::path& from, const std::string& to) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode)) return false;
  (void)::chmod(from.c_str(), S_IRUSR | S_IWUSR);
  for (int n = 1; n < 100; ++n) {
    const std::string target = n == 1 ? to : to + "-" + std::to_string(n);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

bool held_by_another_process(const std::filesystem::path& file) {
  const std::string shm = file.native() + "-shm";
  const int fd = ::open(shm.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;  // no index: no connection of the engine has the file open
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kOpenLockByte;
  lock.l_len = 1;
  const bool held = ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

Aside set_log_aside(const std::filesystem::path& file) {
  if (held_by_another_process(file)) return Aside::Held;
  const std::string stamp = local_stamp();
  bool done = true;
  for (const char* side : {"-wal", "-shm"}) {
    const std::filesystem::path from(file.native() + side);
    done = move_aside(from, file.native() + side + ".replaced-" + stamp) && done;
  }
  return done ? Aside::Done : Aside::Failed;
}

}  // namespace server
