// The load program of the books server: starts the real quorvantis-server on
// 127.0.0.1 over a fresh data folder with two companies, and measures
//   1. calls/s and p50/p99 of a cheap read call ("company") over 1, 8 and 64
//      kept-alive connections;
//   2. the same over 8 connections while 1,000 idle connections and 100
//      connections trickling one byte a second are open;
//   3. a call on company B while 16 post_vouchers calls run on company A;
// and a well-behaved client's calls, each on a new connection from the same
// address, during three attacks:
//   4. 2,000 connections from that address trickling a byte every 4 s (the
//      per-address cap full all the time);
//   5. 32 bodies of 8 MiB decoding on company A (the call is on B);
//   6. 200 bodies sent at a byte a second, then the time SIGTERM takes to
//      end the server while they are still arriving.
// Every loop is bounded in count and in time. Usage:
//   quorvantis-server-load [--seconds N]     (each measured phase, default 3)

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/company.hpp"
#include "core/json.hpp"
#include "core/ledger.hpp"
#include "core/tax_id.hpp"
#include "server_child.hpp"
#include "storage/store.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using core::json::Json;
using namespace std::chrono_literals;

const std::string kToken = "load-token-0123456789abcdef";

int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  const int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  return fd;
}

// A kept-alive connection making one call at a time.
class Conn {
 public:
  explicit Conn(int port) : port_(port), fd_(connect_to(port)) {}
  ~Conn() {
    if (fd_ >= 0) ::close(fd_);
  }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // The reply body of one call, or nothing when the exchange failed.
  std::optional<std::string> call(const std::string& slug, const std::string& body) {
    if (fd_ < 0) fd_ = connect_to(port_);
    if (fd_ < 0) return std::nullopt;
    const std::string req =
        "POST /api/companies/" + slug + "/call HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::string_view out = req;
    while (!out.empty()) {
      ssize_t n = ::send(fd_, out.data(), out.size(), MSG_NOSIGNAL);
      if (n <= 0) return fail();
      out.remove_prefix(static_cast<std::size_t>(n));
    }
    std::string in;
    char buf[16384];
    while (true) {
      auto end = in.find("\r\n\r\n");
      if (end != std::string::npos) {
        auto cl = in.find("Content-Length: ");
        if (cl == std::string::npos || cl > end) return fail();
        const std::size_t length = std::stoul(in.substr(cl + 16));
        if (in.size() >= end + 4 + length) return in.substr(end + 4, length);
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0) return fail();
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return fail();
      in.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  std::optional<std::string> fail() {
    ::close(fd_);
    fd_ = -1;
    return std::nullopt;
  }
  int port_;
  int fd_;
};

struct Figures {
  std::size_t calls = 0, failed = 0;
  double seconds = 0;
  double p50_ms = 0, p99_ms = 0;
};

double percentile(std::vector<double>& v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// The figures of calls that took `latencies` (ms) since `t0`.
Figures figures(std::vector<double>& latencies, std::size_t failed, Clock::time_point t0) {
  Figures f;
  f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  f.calls = latencies.size();
  f.failed = failed;
  f.p50_ms = percentile(latencies, 0.50);
  f.p99_ms = percentile(latencies, 0.99);
  return f;
}

// `connections` threads, each on its own kept-alive connection, calling
// `body` on `slug` until `seconds` pass or `max_calls` are made.
Figures load(int port, int connections, const std::string& slug, const std::string& body, double seconds,
             std::size_t max_calls = 200000) {
  std::mutex m;
  std::vector<double> latencies;
  std::atomic<std::size_t> made{0}, failed{0};
  const auto t0 = Clock::now();
  const auto end = t0 + std::chrono::duration<double>(seconds);
  std::vector<std::thread> threads;
  for (int i = 0; i < connections; ++i) {
    threads.emplace_back([&] {
      Conn c(port);
      std::vector<double> mine;
      while (Clock::now() < end && made.fetch_add(1) < max_calls) {
        const auto s = Clock::now();
        if (!c.call(slug, body)) ++failed;
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s).count());
      }
      std::lock_guard g(m);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }
  for (auto& t : threads) t.join();
  return figures(latencies, failed, t0);
}

// `body` on `slug`, each call on a new connection, until `seconds` pass.
Figures fresh_calls(int port, const std::string& slug, const std::string& body, double seconds) {
  std::vector<double> latencies;
  std::size_t failed = 0;
  const auto t0 = Clock::now();
  const auto end = t0 + std::chrono::duration<double>(seconds);
  while (Clock::now() < end && latencies.size() < 100000) {
    const auto s = Clock::now();
    Conn c(port);
    if (!c.call(slug, body)) ++failed;
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s).count());
  }
  return figures(latencies, failed, t0);
}

// `count` kept-alive connections calling `body` on `slug` one call after
// another (at most `max_each` each) until stopped; counts the calls and
// those not answered "Ok".
class Callers {
 public:
  Callers(int port, int count, const std::string& slug, const std::string& body, int max_each) {
    for (int i = 0; i < count; ++i)
      threads_.emplace_back([this, port, slug, &body, max_each] {
        Conn c(port);
        for (int n = 0; n < max_each && !done_; ++n) {
          auto r = c.call(slug, body);
          if (!r || r->find("\"Ok\"") == std::string::npos) ++failed_;
          ++made_;
        }
      });
  }
  ~Callers() { stop(); }
  void stop() {
    done_ = true;
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }
  std::size_t made() const { return made_; }
  std::size_t failed() const { return failed_; }

 private:
  std::atomic<bool> done_{false};
  std::atomic<std::size_t> made_{0}, failed_{0};
  std::vector<std::thread> threads_;
};

// Whether the peer closed the connection (nothing to read otherwise).
bool closed_by_peer(int fd) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  char buf[512];
  return ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0 || (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// Connections that send `head` and then a byte of `filler` every `every`,
// until `stop`; a connection the server closed is opened again.
class Tricklers {
 public:
  Tricklers(int port, std::size_t count, std::string head, std::chrono::milliseconds every)
      : port_(port), head_(std::move(head)) {
    for (std::size_t i = 0; i < count; ++i) fds_.push_back(open());
    thread_ = std::thread([this, every] {
      while (!done_) {
        for (int& fd : fds_) {
          if (done_) break;
          if (fd < 0 || closed_by_peer(fd) || ::send(fd, " ", 1, MSG_NOSIGNAL) <= 0) {
            if (fd >= 0) ::close(fd);
            ++reopened_;
            fd = open();
          }
        }
        for (auto waited = 0ms; waited < every && !done_; waited += 50ms) std::this_thread::sleep_for(50ms);
      }
    });
  }
  ~Tricklers() { stop(); }
  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
    fds_.clear();
  }
  std::size_t reopened() const { return reopened_; }

 private:
  int open() {
    int fd = connect_to(port_);
    if (fd >= 0) (void)::send(fd, head_.data(), head_.size(), MSG_NOSIGNAL);
    return fd;
  }
  int port_;
  std::string head_;
  std::vector<int> fds_;
  std::atomic<bool> done_{false};
  std::atomic<std::size_t> reopened_{0};
  std::thread thread_;
};

void print(const std::string& what, const Figures& f) {
  std::printf("%-58s %8.0f calls/s  p50 %7.2f ms  p99 %7.2f ms  (%zu calls, %zu failed)\n", what.c_str(),
              static_cast<double>(f.calls) / std::max(f.seconds, 1e-9), f.p50_ms, f.p99_ms, f.calls, f.failed);
  std::fflush(stdout);
}

using bench::Server;

Server start_server(const fs::path& data) { return bench::start_server(QV_SERVER_PROGRAM, data, kToken); }

Json ok_of(const std::optional<std::string>& reply) {
  if (!reply) return Json();
  auto j = core::json::parse(*reply);
  return j && j->contains("Ok") ? (*j)["Ok"] : Json();
}

std::string call_body(const std::string& method, Json args) {
  return Json{{"method", method}, {"args", std::move(args)}}.dump();
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--seconds") seconds = std::max(0.5, std::min(60.0, std::atof(argv[i + 1])));
  std::signal(SIGPIPE, SIG_IGN);
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }

  char pattern[] = "/tmp/qv-server-load-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path data = pattern;
  fs::create_directories(data / "companies");
  for (const char* slug : {"a", "b"}) {
    auto made = storage::Store::create_with(
        data / "companies" / (std::string(slug) + ".ledger"),
        core::company::Company::new_(std::string("Company ") + slug, *core::tax_id::StateCode::new_(27), 2025), "load",
        std::nullopt);
    if (!made) {
      std::cerr << "cannot make company " << slug << ": " << made.error().text() << "\n";
      return 1;
    }
  }

  const Server server = start_server(data);
  if (server.port <= 0) {
    std::cerr << "the server did not start\n";
    return 1;
  }
  std::printf("quorvantis-server on 127.0.0.1:%d, %u processors, %.1f s per phase\n", server.port,
              std::thread::hardware_concurrency(), seconds);

  const std::string cheap = call_body("company", Json::object());
  // 1.
  Figures base8;
  for (int n : {1, 8, 64}) {
    auto f = load(server.port, n, "a", cheap, seconds);
    if (n == 8) base8 = f;
    print("company over " + std::to_string(n) + " kept-alive connections", f);
  }

  // 2. 1,000 idle connections and 100 trickling one byte a second (they
  //    never finish their headers; the header deadline closes them after
  //    10 s, so the phase stays shorter than that).
  {
    std::vector<int> idle, trickling;
    for (int i = 0; i < 1000; ++i)
      if (int fd = connect_to(server.port); fd >= 0) idle.push_back(fd);
    for (int i = 0; i < 100; ++i)
      if (int fd = connect_to(server.port); fd >= 0) trickling.push_back(fd);
    std::atomic<bool> done{false};
    std::thread trickle([&] {
      const std::string head = "POST /api/companies/a/call HTTP/1.1\r\n";
      for (int fd : trickling) (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
      while (!done) {
        for (int fd : trickling) (void)::send(fd, "X", 1, MSG_NOSIGNAL);
        for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(100ms);
      }
    });
    auto f = load(server.port, 8, "a", cheap, std::min(seconds, 8.0));
    done = true;
    trickle.join();
    print("company over 8 connections, 1000 idle + 100 trickling open", f);
    std::printf("  (%zu idle and %zu trickling connections opened; throughput %.0f%% of the run without them)\n",
                idle.size(), trickling.size(),
                100.0 * (static_cast<double>(f.calls) / f.seconds) /
                    std::max(1.0, static_cast<double>(base8.calls) / std::max(base8.seconds, 1e-9)));
    for (int fd : idle) ::close(fd);
    for (int fd : trickling) ::close(fd);
  }

  // 3. 16 batch postings on A (each 50 vouchers), a cheap call on B.
  {
    Conn setup(server.port);
    Json cash, payment, expenses;
    for (const auto& l : ok_of(setup.call("a", call_body("ledgers", Json::object()))))
      if (l["name"] == "Cash") cash = l["id"];
    for (const auto& t : ok_of(setup.call("a", call_body("voucher_types", Json::object()))))
      if (t["name"] == "Payment") payment = t["id"];
    for (const auto& g : ok_of(setup.call("a", call_body("groups", Json::object()))))
      if (g["name"] == "Indirect Expenses") expenses = g["id"];
    const Json rent = ok_of(setup.call(
        "a",
        call_body("create_ledger",
                  {{"input", core::json::write(core::ledger::LedgerInput::new_(
                                 "Rent", core::GroupId{expenses.is_number_integer() ? expenses.get<int64_t>() : 0}))},
                   {"by", "load"}})));
    if (!rent.is_number_integer()) {
      std::cerr << "cannot make the ledger for postings\n";
    } else {
      Json drafts = Json::array();
      for (int i = 0; i < 50; ++i)
        drafts.push_back(Json{{"voucher_type", payment},
                              {"date", "2025-04-05"},
                              {"manual_number", nullptr},
                              {"reference", ""},
                              {"narration", "load"},
                              {"status", "Posted"},
                              {"entries", Json::array({Json{{"ledger", rent}, {"amount", "10.00"}},
                                                       Json{{"ledger", cash}, {"amount", "-10.00"}}})}});
      const std::string batch = call_body("post_vouchers", {{"drafts", drafts}, {"by", "load"}});
      Callers posters(server.port, 16, "a", batch, 1000);
      std::this_thread::sleep_for(200ms);  // the postings are under way
      auto f = load(server.port, 1, "b", cheap, seconds);
      posters.stop();
      print("company on B while 16 post_vouchers run on A", f);
      std::printf("  (%zu batches of 50 posted on A meanwhile, %zu failed)\n", posters.made(), posters.failed());
    }
  }

  // 4. A flood from the client's own address.
  {
    Tricklers flood(server.port, 2000, "POST /api/companies/a/call HTTP/1.1\r\n", 4000ms);
    std::this_thread::sleep_for(500ms);
    auto f = fresh_calls(server.port, "b", cheap, std::min(seconds, 8.0));
    print("B, a new connection a call, 2000 trickling from its address", f);
    std::printf("  (flood connections closed to make room and opened again: %zu)\n", flood.reopened());
  }

  // 5. Big bodies decoding on A.
  {
    std::string big = R"({"method": "company", "args": {"padding": [)";
    while (big.size() + 4 < (8u << 20)) big += "0,";
    big += "0]}}";
    Callers senders(server.port, 32, "a", big, 100);
    std::this_thread::sleep_for(300ms);
    auto f = fresh_calls(server.port, "b", cheap, seconds);
    senders.stop();
    print("B, a new connection a call, 32 bodies of 8 MiB on A", f);
    std::printf("  (%zu big bodies sent meanwhile, %zu not answered \"Ok\")\n", senders.made(), senders.failed());
  }

  // 6. Slow bodies, then the stop while they are still coming.
  double stop_seconds = 0;
  int status = 0;
  {
    Tricklers slow(server.port, 200,
                   "POST /api/companies/a/call HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + kToken +
                       "\r\nContent-Type: application/json\r\nContent-Length: 1048576\r\n\r\n",
                   1000ms);
    std::this_thread::sleep_for(500ms);
    auto f = fresh_calls(server.port, "b", cheap, std::min(seconds, 8.0));
    print("B, a new connection a call, 200 bodies at 1 byte/s", f);
    std::printf("  (slow connections closed by the server and opened again: %zu)\n", slow.reopened());
    const auto t0 = Clock::now();
    ::kill(server.pid, SIGTERM);
    ::waitpid(server.pid, &status, 0);
    stop_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  }
  std::printf("SIGTERM with 200 bodies arriving: the server ended after %.2f s with status %d\n", stop_seconds,
              WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  std::error_code ec;
  fs::remove_all(data, ec);
  return 0;
}
