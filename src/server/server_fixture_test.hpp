#pragma once
// Test helpers of the books server: a temporary data folder with company
// files made by the store, a server running in this process on an ephemeral
// port, a raw HTTP exchange for requests no well-behaved client sends, and
// the server program started as a child process.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.hpp"
#include "core/test_time_test.hpp"
#include "server/hosted.hpp"
#include "server/http_server.hpp"
#include "server/listener.hpp"
#include "server/routes.hpp"
#include "storage/store.hpp"

extern char** environ;

namespace server::testing {

namespace fs = std::filesystem;

// Under AddressSanitizer the server's memory holds the sanitizer's shadow and
// quarantine, under ThreadSanitizer its shadow and the history of every
// access; neither can live under an address-space limit, so the tests that
// measure its memory only run in the normal build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kMemoryMeasurable = false;
#else
inline constexpr bool kMemoryMeasurable = true;
#endif
#define QV_SKIP_UNLESS_MEMORY_MEASURABLE() \
  if (!::server::testing::kMemoryMeasurable) GTEST_SKIP() << "memory is not measurable under the sanitizer"
using core::json::Json;

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "qv-server-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline void write_file(const fs::path& p, std::string_view content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the company file companies/{slug}.ledger of `data` with the store and closes it.
inline void make_company(const fs::path& data, std::string_view slug, std::string name) {
  fs::create_directories(data / "companies");
  auto company = core::company::Company::new_(std::move(name), *core::tax_id::StateCode::new_(27), 2025);
  auto store =
      storage::Store::create_with(data / "companies" / (std::string(slug) + ".ledger"), company, "admin", std::nullopt);
  ASSERT_TRUE(store.has_value()) << store.error().text();
}

// The names of the entries of a folder.
inline std::vector<std::string> entries_of(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The router on an ephemeral port of 127.0.0.1, served by a thread of this process.
class RunningServer {
 public:
  RunningServer(const fs::path& data, std::string token, TransportOptions options = {})
      : host_(Hosted::new_(data, std::move(token))) {
    auto listener = listen_on("127.0.0.1:0");
    if (!listener) throw std::runtime_error(listener.error().report());
    port_ = std::stoi(listener->bound().substr(listener->bound().rfind(':') + 1));
    http_ = router(host_, options);
    thread_ = std::thread([this, l = std::move(*listener)]() mutable { http_->serve(std::move(l)); });
    while (!http_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~RunningServer() {
    http_->stop();
    thread_.join();
  }
  int port() const { return port_; }
  Hosted& host() { return *host_; }
  HttpServer& http() { return *http_; }

 private:
  std::shared_ptr<Hosted> host_;
  std::unique_ptr<HttpServer> http_;
  std::thread thread_;
  int port_ = 0;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// A well-behaved HTTP/1.1 client on one kept-alive connection, opened again
// when the server closed it.
class Client {
 public:
  struct Reply {
    int status = 0;
    std::string body;
    Headers headers;
    // The first header of that name (any case), or "".
    std::string get_header_value(std::string_view name) const;
  };

  Client(std::string host, int port);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Nothing when the exchange failed (no connection, no complete reply within
  // the read time-out).
  std::optional<Reply> Get(const std::string& target, const Headers& headers = {});
  std::optional<Reply> Post(const std::string& target, const Headers& headers, const std::string& body,
                            const std::string& content_type);
  void set_read_timeout(int seconds, int = 0) { timeout_ = qv_test::scaled(std::chrono::seconds(seconds)); }

 private:
  std::optional<Reply> exchange(const std::string& method, const std::string& target, const Headers& headers,
                                const std::string* body, const std::string& content_type);
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::chrono::milliseconds timeout_ = qv_test::scaled(std::chrono::seconds(10));
};

// One raw exchange: connects, sends `request` as it stands, optionally ends
// the sending side, and reads until the server closes or `timeout` passes
// (every default wait here is stretched by QV_TEST_TIME_SCALE).
struct RawReply {
  std::string text;     // everything received
  bool closed = false;  // the server closed the connection
  int status() const { return text.size() >= 12 ? std::atoi(text.substr(9, 3).c_str()) : 0; }
  std::string body() const {
    auto at = text.find("\r\n\r\n");
    return at == std::string::npos ? "" : text.substr(at + 4);
  }
};

// A connected socket to 127.0.0.1:port (-1 when the connection failed).
inline int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends all of `bytes`; false when the connection failed first.
inline bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Everything the server sends on `fd` until one whole reply is in (its
// Content-Length read), it closes, or `wait` passes.
inline std::string read_reply(int fd, std::chrono::milliseconds wait) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  char buf[65536];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (::poll(&p, 1, static_cast<int>(std::max<long>(1, left.count()))) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    auto end = text.find("\r\n\r\n");
    if (end != std::string::npos) {
      auto cl = text.find("Content-Length: ");
      if (cl != std::string::npos && cl < end && text.size() >= end + 4 + std::stoul(text.substr(cl + 16))) break;
    }
  }
  return text;
}

// The head of a call on company `slug` with a body of `length` bytes.
inline std::string call_head(std::string_view slug, std::size_t length, std::string_view token) {
  return "POST /api/companies/" + std::string(slug) + "/call HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
         std::string(token) + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) +
         "\r\n\r\n";
}

// The status code of a reply's text; 0 when there is none.
inline int status_of(const std::string& reply) {
  return reply.size() >= 12 ? std::atoi(reply.substr(9, 3).c_str()) : 0;
}

inline RawReply raw_exchange(int port, std::string_view request, bool end_sending = false,
                             std::chrono::milliseconds timeout = qv_test::scaled(std::chrono::milliseconds(5000))) {
  RawReply r;
  int fd = connect_to(port);
  if (fd < 0) return r;
  std::size_t sent = 0;
  while (sent < request.size()) {
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  if (end_sending) ::shutdown(fd, SHUT_WR);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[4096];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      r.closed = true;
      break;
    }
    r.text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return r;
}

// A connection that carries several exchanges one after the other, the way a
// desktop client reuses its connection.
class Connection {
 public:
  explicit Connection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
  }
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends `request` (which may be empty, or hold several pipelined requests)
  // and reads the next whole reply (headers and Content-Length bytes of
  // body); bytes of later replies stay for the next call. An empty reply when
  // the server closed or went quiet.
  RawReply exchange(std::string_view request) {
    RawReply r;
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return r;
    char buf[4096];
    while (true) {
      auto end = pending_.find("\r\n\r\n");
      if (end != std::string::npos) {
        auto cl = pending_.find("Content-Length: ");
        std::size_t length = cl == std::string::npos || cl > end ? 0 : std::stoul(pending_.substr(cl + 16));
        if (pending_.size() >= end + 4 + length) {
          r.text = pending_.substr(0, end + 4 + length);
          pending_.erase(0, end + 4 + length);
          return r;
        }
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(qv_test::scaled(std::chrono::milliseconds(5000)).count())) <= 0) return r;
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        r.closed = true;
        return r;
      }
      pending_.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  std::string pending_;
};

// ---- the program as a child process ---------------------------------------

// The environment of this process without the server's own variables, plus `extra`.
inline std::vector<std::string> child_env(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    auto name = kv.substr(0, kv.find('='));
    if (name == "QUORVANTIS_TOKEN" || name == "QUORVANTIS_DATA" || name == "SPDLOG_LEVEL" || name == "NO_COLOR")
      continue;
    env.emplace_back(kv);
  }
  env.emplace_back("NO_COLOR=1");
  for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
  return env;
}

class Child {
 public:
  Child(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    std::vector<std::string> argv_s{QV_SERVER_PROGRAM};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    auto env_s = child_env(env);
    std::vector<char*> argv, envp;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    start([&] {
      ::execve(argv[0], argv.data(), envp.data());
      return 127;
    });
  }

  // A copy of this process (forked, no program started anew) that runs
  // `body` and ends with its result as its exit status: for a test hook of
  // this process that the child must have, set by `body` first.
  explicit Child(const std::function<int()>& body) {
    start([&] {
      std::fflush(nullptr);
      return body();
    });
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }

  // The next line of standard output (without its line end), or nothing at
  // the end of the output or after `timeout`.
  std::optional<std::string> line(
      std::chrono::milliseconds timeout = qv_test::scaled(std::chrono::milliseconds(10000))) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      if (auto nl = pending_.find('\n'); nl != std::string::npos) {
        std::string l = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return l;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buf[1024];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      pending_.append(buf, static_cast<std::size_t>(n));
    }
  }

  void signal(int sig) { ::kill(pid_, sig); }
  pid_t pid() const { return pid_; }

  // The exit status, after waiting up to `timeout` (-1 when it did not end or ended by a signal).
  int wait(std::chrono::milliseconds timeout = qv_test::scaled(std::chrono::milliseconds(10000))) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
      int st = 0;
      pid_t r = ::waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return *status_;
  }

  // Everything left on standard output and standard error, after the child ended.
  std::string rest_of_stdout() { return pending_ + drain(out_); }
  std::string stderr_text() { return drain(err_); }

 private:
  static std::string drain(int fd) {
    std::string s;
    char buf[1024];
    while (true) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(qv_test::scaled(std::chrono::milliseconds(2000)).count())) <= 0) break;
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      s.append(buf, static_cast<std::size_t>(n));
    }
    return s;
  }

  // Forks, the child's standard output and error into pipes of this
  // process, and ends the child with what `in_child` gives.
  template <class F>
  void start(F&& in_child) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      const int status = in_child();
      std::fflush(nullptr);
      ::_exit(status);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }

  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  std::string pending_;
  std::optional<int> status_;
};

// The program serving `data` on an ephemeral port of 127.0.0.1 with the
// token `token` and the extra environment `env`; the port is read from the
// start line (0 when it did not start).
class Served {
 public:
  Served(const fs::path& data, const std::string& token, std::map<std::string, std::string> env = {})
      : child_(std::vector<std::string>{"--data", data.string(), "--bind", "127.0.0.1:0"},
               (env.emplace("QUORVANTIS_TOKEN", token), env)) {
    while (auto l = child_.line()) {
      start_lines_.push_back(*l);
      const auto at = l->rfind(" on 127.0.0.1:");
      if (l->find("serving ") != std::string::npos && at != std::string::npos) {
        port_ = std::stoi(l->substr(at + 14));
        break;
      }
    }
    if (port_ == 0) ADD_FAILURE() << "the server did not start: " << child_.stderr_text();
    // The log is read on, so that a full pipe never holds the program up.
    reader_ = std::thread([this] {
      while (!ending_) {
        auto l = child_.line(std::chrono::milliseconds(100));
        if (!l) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          continue;
        }
        std::lock_guard guard(mutex_);
        log_.push_back(std::move(*l));
      }
    });
  }
  ~Served() { end_reading(); }
  // The log lines after the start line, so far.
  std::vector<std::string> log() {
    std::lock_guard guard(mutex_);
    return log_;
  }
  int port() const { return port_; }
  Child& child() { return child_; }
  // The lines before and with the start line.
  const std::vector<std::string>& start_lines() const { return start_lines_; }
  // The program's resident memory now, in KiB.
  long resident_kib() const {
    std::ifstream in("/proc/" + std::to_string(child_.pid()) + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return -1;
  }
  // Ctrl-C, and the exit status.
  int stop() {
    child_.signal(SIGINT);
    const int status = child_.wait();
    end_reading();
    return status;
  }

 private:
  void end_reading() {
    ending_ = true;
    if (reader_.joinable()) reader_.join();
  }
  Child child_;
  std::thread reader_;
  std::atomic<bool> ending_{false};
  std::mutex mutex_;
  std::vector<std::string> log_;
  int port_ = 0;
  std::vector<std::string> start_lines_;
};

struct Finished {
  int status = -1;
  std::string out, err;
};

// Runs the program to its end.
inline Finished run_program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  Child c(args, env);
  Finished f;
  f.status = c.wait();
  f.out = c.rest_of_stdout();
  f.err = c.stderr_text();
  return f;
}

}  // namespace server::testing
