#pragma once
// The books server program as a child process of a benchmark, serving a data
// folder on 127.0.0.1 at a port of its own choosing, read from its start line.
//
//   auto server = bench::start_server(QV_SERVER_PROGRAM, data, token);
//   if (server.port == 0) fail();
//   ... ::kill(server.pid, SIGTERM); ::waitpid(server.pid, &status, 0);

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

struct Server {
  pid_t pid = -1;
  int port = 0;  // 0 when the server did not start
};

inline Server start_server(const char* program, const std::filesystem::path& data, const std::string& token) {
  using namespace std::chrono_literals;
  int out[2];
  if (::pipe(out) != 0) return {};
  Server s;
  s.pid = ::fork();
  if (s.pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::setenv("QUORVANTIS_TOKEN", token.c_str(), 1);
    ::setenv("SPDLOG_LEVEL", "info", 1);
    ::setenv("NO_COLOR", "1", 1);
    ::execl(program, program, "--data", data.c_str(), "--bind", "127.0.0.1:0", nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  std::string line;
  char ch;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline && ::read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
  // The rest of the log is not read; the pipe is closed so writes fail
  // quietly instead of blocking the server.
  ::close(out[0]);
  auto at = line.rfind(':');
  if (at != std::string::npos) s.port = std::atoi(line.c_str() + at + 1);
  return s;
}

}  // namespace bench
