// The X server of the desktop tests chooses its own display number: a socket
// left on the number it would take next, without its server and its lock
// file (as a stale socket looks, or a host's X socket mounted into a
// container), is passed over, and the server answers on another number.
// Heavy like every Xvfb test, so no other of them runs beside it while the
// socket is planted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/test_time_test.hpp"
#include "xvfb_display_test.hpp"

namespace {

using namespace qv_xvfb;

// A socket file planted on a display number that no one uses, and removed
// when it goes, only while it is still the file planted.
class PlantedSocket {
 public:
  // Plants on the first free number from kFirstDisplay. The number is
  // claimed first with a lock file of this process (X servers pass over a
  // number whose lock names a live process), so that no X server starting
  // meanwhile has its socket taken; the lock goes once the socket is there,
  // leaving the socket alone as a stale one is.
  PlantedSocket() {
    for (int n = next_free_display(); n >= 0 && number_ < 0; n = next_free_display(n + 1)) {
      const std::string lock = x_lock_path(n);
      const int held = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
      if (held < 0) continue;  // another took the number
      char pid[16];
      std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
      const bool written = write(held, pid, std::strlen(pid)) == static_cast<ssize_t>(std::strlen(pid));
      close(held);
      if (written && plant(n)) number_ = n;
      unlink(lock.c_str());  // created here, by this live process: no one else removed it
    }
  }
  ~PlantedSocket() {
    if (number_ < 0) return;
    struct stat st;
    if (lstat(x_socket_path(number_).c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
      unlink(x_socket_path(number_).c_str());
  }
  PlantedSocket(const PlantedSocket&) = delete;
  PlantedSocket& operator=(const PlantedSocket&) = delete;

  int number() const { return number_; }

 private:
  // Binds a socket at display n's path (failing when any file is there) and
  // closes it: the file stays, with no one listening.
  bool plant(int n) {
    mkdir("/tmp/.X11-unix", 01777);  // an X server makes it so when it is missing
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const sockaddr_un at = x_socket_address(n);
    const std::string path = x_socket_path(n);
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
    close(fd);
    if (!bound) return false;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return false;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    return true;
  }

  int number_ = -1;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(XvfbDisplay, AStaleSocketOnTheNextNumberIsPassedOver) {
  if (!have("Xvfb") || !have("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is missing";
  const fs::path log = fs::temp_directory_path() / ("qv-display-" + std::to_string(getpid()) + ".log");
  std::string planted_path;
  {
    PlantedSocket planted;
    ASSERT_GE(planted.number(), 0) << "no free display number to plant a socket on";
    planted_path = x_socket_path(planted.number());
    ASSERT_FALSE(absent(planted_path));
    ASSERT_TRUE(absent(x_lock_path(planted.number()))) << "the socket stands alone, as a stale one does";
    EXPECT_NE(next_free_display(), planted.number());

    auto x = start_xvfb("1280x800x24", log, qv_test::scaled(std::chrono::seconds(10)));
    ASSERT_TRUE(x) << x.error();
    EXPECT_NE(x->number, planted.number());
    EXPECT_FALSE(absent(x_lock_path(x->number))) << "the server holds its number's lock";
    FILE* p = popen(("DISPLAY=" + x->display() + " xdotool getdisplaygeometry 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char geometry[64] = {};
    const bool read = std::fgets(geometry, sizeof geometry, p) != nullptr;
    pclose(p);
    EXPECT_TRUE(read);
    EXPECT_STREQ(geometry, "1280 800\n");
    stop_xvfb(*x);
    EXPECT_TRUE(absent(x_socket_path(x->number))) << "the server took its socket with it";
    EXPECT_FALSE(absent(planted_path)) << "the planted socket is left alone by the server";
  }
  EXPECT_TRUE(absent(planted_path)) << "the planted socket is removed afterwards";
  fs::remove(log);
}

}  // namespace
