#pragma once
// A bare X server (Xvfb) for the tests and benchmarks that run the real
// desktop program. It takes a display number of its own choosing: the first
// from 100 up whose lock file (/tmp/.X{n}-lock) and socket
// (/tmp/.X11-unix/X{n}) are both absent, away from the low numbers of
// desktops and of X servers that search for a number themselves. A socket
// without its server (left behind, or a host's X socket seen in a container)
// is passed over and never touched. Should another X server take the number
// meanwhile, Xvfb ends and the next free number is tried.
//
//   auto x = qv_xvfb::start_xvfb("1280x800x24", log_file, std::chrono::seconds(10));
//   if (!x) FAIL() << x.error();
//   ... DISPLAY=:{x->number} ...
//   qv_xvfb::stop_xvfb(*x);
//
// Xvfb runs with its lock file, as any X server, so other servers and other
// choosers see the number taken.

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace qv_xvfb {

namespace fs = std::filesystem;

// The display numbers chosen from.
inline constexpr int kFirstDisplay = 100;
inline constexpr int kLastDisplay = 999;

inline std::string x_lock_path(int n) { return "/tmp/.X" + std::to_string(n) + "-lock"; }
inline std::string x_socket_path(int n) { return "/tmp/.X11-unix/X" + std::to_string(n); }
inline sockaddr_un x_socket_address(int n) {
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  std::strncpy(at.sun_path, x_socket_path(n).c_str(), sizeof at.sun_path - 1);
  return at;
}

// Whether `path` is absent (any other failure to look counts as present).
inline bool absent(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// The first number from `from` to kLastDisplay whose lock file and socket
// are both absent; -1 when there is none.
inline int next_free_display(int from = kFirstDisplay) {
  for (int n = from; n <= kLastDisplay; ++n)
    if (absent(x_lock_path(n)) && absent(x_socket_path(n))) return n;
  return -1;
}

// Starts `argv` with `env` added to the environment, its standard input and
// output on /dev/null (output kept on `keep_fd` when one is given) and its
// error output appended to `errors` when one is given; answers its pid.
inline pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keep_fd = -1,
                   const fs::path& errors = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    if (keep_fd < 0) dup2(null, 1);
    if (!errors.empty()) {
      int log = open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (log >= 0) dup2(log, 2);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

struct XServer {
  pid_t pid = -1;
  int number = -1;
  std::string display() const { return ":" + std::to_string(number); }
};

namespace detail {

// The lock file of display `n` names `pid`: the server there is ours.
inline bool locked_by(int n, pid_t pid) {
  FILE* f = std::fopen(x_lock_path(n).c_str(), "r");
  if (!f) return false;
  long held = 0;
  const bool read = std::fscanf(f, "%ld", &held) == 1;
  std::fclose(f);
  return read && held == static_cast<long>(pid);
}

// A client can connect to the socket of display `n`.
inline bool answers(int n) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_un at = x_socket_address(n);
  const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
  close(fd);
  return connected;
}

}  // namespace detail

// Starts Xvfb with `screen` ("1280x800x24") on a free display number and
// waits until it answers there, up to `patience` for each number tried; its
// error output goes to `log`. The error says why no server could be had.
inline std::expected<XServer, std::string> start_xvfb(const std::string& screen, const fs::path& log,
                                                      std::chrono::milliseconds patience) {
  constexpr int kTries = 20;
  int from = kFirstDisplay;
  for (int tried = 0; tried < kTries; ++tried) {
    const int n = next_free_display(from);
    if (n < 0)
      return std::unexpected("no display number from " + std::to_string(kFirstDisplay) + " to " +
                             std::to_string(kLastDisplay) + " has both its lock file and its socket free");
    const pid_t pid = spawn({"Xvfb", ":" + std::to_string(n), "-screen", "0", screen, "-nolisten", "tcp"}, {}, -1, log);
    if (pid < 0) return std::unexpected(std::string("Xvfb cannot be started: ") + std::strerror(errno));
    const auto end = std::chrono::steady_clock::now() + patience;
    for (;;) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) break;  // the number was taken meanwhile: the next one
      if (detail::locked_by(n, pid) && detail::answers(n)) return XServer{pid, n};
      if (std::chrono::steady_clock::now() > end) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return std::unexpected("Xvfb on :" + std::to_string(n) +
                               " did not answer in time (its errors: " + log.string() + ")");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    from = n + 1;
  }
  return std::unexpected("Xvfb ended on " + std::to_string(kTries) +
                         " display numbers in a row (its errors: " + log.string() + ")");
}

// Ends the server; it removes its lock file and socket itself.
inline void stop_xvfb(XServer& x) {
  if (x.pid <= 0) return;
  kill(x.pid, SIGTERM);
  waitpid(x.pid, nullptr, 0);
  x.pid = -1;
}

}  // namespace qv_xvfb
