/*
 * An accept thread hands each connection to a thread of its own, which reads one request, asks the
 * test's function for the response, records the request and then sends or withholds the reply. One
 * mutex guards the stop flag and the record, and one condition variable announces changes to both.
 * The constructor returns with the socket already listening, so the address can be used at once,
 * and the destructor returns only after the threads have been joined.
 */
#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for the client's tests: it answers each
// request with whatever the test's function says (any status, any body, or
// no answer at all until the server is stopped) and records every request.
// One connection per request ("Connection: close").

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/test_time_test.hpp"

namespace remote::testing {

struct HttpRequest {
  std::string method;
  std::string target;
  std::string head;  // the request line and headers as sent
  std::string body;

  // The value of the first header of this name (case ignored), or "".
  std::string header(std::string_view name) const {
    std::string lower_head = head, lower_name(name);
    auto lower = [](std::string& s) {
      for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    lower(lower_head);
    lower(lower_name);
    // The leading line break ties the match to the start of a line, so a search for
    // "Content-Length" does not stop at "X-Content-Length", and the request line never matches.
    auto at = lower_head.find("\r\n" + lower_name + ":");
    if (at == std::string::npos) return "";
    // Lowering changes no lengths, so a position in the copy also fits `head`: 2 skips the line
    // break and 1 the colon.
    auto start = at + 2 + lower_name.size() + 1;
    auto end = head.find("\r\n", start);
    std::string v = head.substr(start, end - start);
    v.erase(0, v.find_first_not_of(' '));
    return v;
  }
};

struct HttpResponse {
  int status = 200;
  std::string body;
  bool hang = false;  // never answer (until the server stops)
};

// The tests talk to 127.0.0.1 directly, whatever proxy the machine names.
inline void clear_proxy_environment() {
  for (const char* n :
       {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy"})
    ::unsetenv(n);
}

class FakeHttpServer {
 public:
  using Answer = std::function<HttpResponse(const HttpRequest&)>;

  explicit FakeHttpServer(Answer answer) : answer_(std::move(answer)) {
    // An Agent reads the proxy variables when it is made, so one made before this call may still
    // hold a proxy.
    clear_proxy_environment();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname below finds out which.
    a.sin_port = 0;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 64) != 0)
      ADD_FAILURE() << "cannot listen";
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~FakeHttpServer() {
    {
      std::lock_guard guard(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    // The acceptor goes first: once it has ended, `workers_` can no longer grow and the loop below
    // sees every thread.
    acceptor_.join();
    for (auto& t : workers_) t.join();
    ::close(fd_);
  }

  int port() const { return port_; }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<HttpRequest> requests() const {
    std::lock_guard guard(mutex_);
    return seen_;
  }

  // Waits until `done` holds for the requests seen so far (false after `timeout`).
  bool wait_for(const std::function<bool(const std::vector<HttpRequest>&)>& done,
                std::chrono::milliseconds timeout = qv_test::scaled(std::chrono::seconds(10))) {
    std::unique_lock lock(mutex_);
    // `done` runs with `mutex_` held, so it must use the vector it is given; calling requests()
    // from it would lock the same mutex twice.
    return changed_.wait_for(lock, timeout, [&] { return done(seen_); });
  }

 private:
  void accept_loop() {
    while (true) {
      {
        std::lock_guard guard(mutex_);
        if (stopping_) return;
      }
      pollfd p{fd_, POLLIN, 0};
      // The 20 ms limit brings the loop back to the stop flag even when no client connects, which
      // lets the destructor's join finish.
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      workers_.emplace_back([this, c] { serve(c); });
    }
  }

  void serve(int c) {
    std::string data;
    char buf[65536];
    std::size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return (void)::close(c);
      data.append(buf, static_cast<std::size_t>(n));
    }
    HttpRequest r;
    // Keeping two of the four bytes found leaves the last header ending in a line break like the
    // others, as header() expects.
    r.head = data.substr(0, head_end + 2);
    r.method = r.head.substr(0, r.head.find(' '));
    const auto t0 = r.head.find(' ') + 1;
    // For "POST /x HTTP/1.1", t0 is 5 and the next blank is at 7, so the target is the 2
    // characters "/x".
    r.target = r.head.substr(t0, r.head.find(' ', t0) - t0);
    const std::string length = r.header("Content-Length");
    const std::size_t want = length.empty() ? 0 : std::stoul(length);
    // The reads above may already have taken part of the body; the loop fetches only what is left
    // of the declared length.
    r.body = data.substr(head_end + 4);
    while (r.body.size() < want) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      r.body.append(buf, static_cast<std::size_t>(n));
    }
    // Called without the lock and on the connection's thread, so simultaneous requests can run the
    // test's function in parallel.
    HttpResponse answer = answer_(r);
    {
      std::lock_guard guard(mutex_);
      // Recorded before anything is sent, so a client that has its reply can already find the
      // request in requests().
      seen_.push_back(r);
    }
    changed_.notify_all();
    if (answer.hang) {
      std::unique_lock lock(mutex_);
      // New requests signal this variable too, so the condition is checked again after each
      // wake-up.
      changed_.wait(lock, [&] { return stopping_; });
    } else {
      std::string out =
          "HTTP/1.1 " + std::to_string(answer.status) +
          " Answer\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(answer.body.size()) +
          "\r\nConnection: close\r\n\r\n" + answer.body;
      std::size_t sent = 0;
      while (sent < out.size()) {
        // MSG_NOSIGNAL turns a client that has gone away into a failed send instead of a SIGPIPE
        // that would end the test program.
        ssize_t n = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
    }
    ::close(c);
  }

  Answer answer_;
  int fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> workers_;  // only the acceptor touches it until the join
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<HttpRequest> seen_;
};

}  // namespace remote::testing
