#pragma once
// The real books server program as a child process, for tests that talk to it
// over HTTP on 127.0.0.1.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/test_time_test.hpp"

namespace remote::testing {

namespace fs = std::filesystem;

// The books server program started as `program --data {folder} --bind
// 127.0.0.1:0` with the token in its environment; the port is read from its
// start line. Stopped with SIGINT (then SIGKILL after 10 s) when destroyed.
class ServerProgram {
 public:
  ServerProgram(const std::string& program, const fs::path& data, const std::string& token) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> args{program, "--data", data.string(), "--bind", "127.0.0.1:0"};
    std::vector<std::string> env{"QUORVANTIS_TOKEN=" + token, "NO_COLOR=1", "TZ=UTC"};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
    // The start line names the port: "... serving {folder} on 127.0.0.1:{port}".
    std::string pending;
    const auto deadline = std::chrono::steady_clock::now() + qv_test::scaled(std::chrono::seconds(20));
    const std::regex start(R"(serving .* on 127\.0\.0\.1:(\d+)\s*$)");
    while (port_ == 0 && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buf[512];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) break;
      pending.append(buf, static_cast<std::size_t>(n));
      for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
        std::smatch m;
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (std::regex_search(line, m, start)) port_ = std::stoi(m[1].str());
      }
    }
    if (port_ == 0) ADD_FAILURE() << "the server did not start: " << pending;
  }
  ~ServerProgram() {
    ::kill(pid_, SIGINT);
    int st = 0;
    const auto deadline = std::chrono::steady_clock::now() + qv_test::scaled(std::chrono::seconds(10));
    while (::waitpid(pid_, &st, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &st, 0);
        break;
      }
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        char buf[512];
        if (::read(out_, buf, sizeof buf) <= 0) ::usleep(1000);
      }
    }
    ::close(out_);
  }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
};

}  // namespace remote::testing
