// The transport under hostile or careless clients: idle, trickling and
// oversized connections cost the server a socket each, never a thread, a
// stall or unbounded memory; deadlines close what is too slow; the connection
// cap closes what is too many. Whether a well-behaved client is held up is
// judged against what its calls take without the load in the same run (at
// most 20 times that, never under 2 s); every wait is only a deadline for
// calling a reply lost, stretched by QV_TEST_TIME_SCALE.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "core/test_time_test.hpp"
#include "server/server_fixture_test.hpp"

namespace server {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::make_company;
using testing::RunningServer;
using testing::TempDir;

const std::string kToken = "5d41402abc4b2a76b9719d911017c592";

using qv_test::scaled;
using testing::connect_to;
using testing::send_all;

// The most a well-behaved client's call may take beside the load: 20 times
// the slowest of its calls without it in the same run, and never under 2 s.
std::chrono::milliseconds bound_beside_load(std::chrono::milliseconds alone) {
  return std::max(scaled(2000ms), 20 * alone);
}

// Reads until the server closes the connection or `limit` passes: what came,
// and how long until the close (nothing when it stayed open).
struct UntilClosed {
  std::string text;
  std::optional<std::chrono::milliseconds> closed_after;
};
UntilClosed read_until_closed(int fd, Clock::time_point since, std::chrono::milliseconds limit) {
  UntilClosed r;
  const auto deadline = since + limit;
  char buf[4096];
  while (Clock::now() < deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 1))) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      r.closed_after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since);
      return r;
    }
    r.text.append(buf, static_cast<std::size_t>(n));
  }
  return r;
}

std::string list_request() {
  return "GET /api/companies HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + kToken + "\r\n\r\n";
}

// The resident memory of this process, in bytes.
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

class Transport : public ::testing::Test {
 protected:
  void SetUp() override { make_company(tmp.path(), "acme", "Acme Traders"); }

  void start(TransportOptions options = {}) { server = std::make_unique<RunningServer>(tmp.path(), kToken, options); }

  // How long one company call takes from a well-behaved client.
  std::chrono::milliseconds timed_call(testing::Client& client) {
    const auto t0 = Clock::now();
    auto r = client.Post("/api/companies/acme/call", {{"Authorization", "Bearer " + kToken}},
                         R"({"method": "company", "args": {}})", "application/json");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
    EXPECT_TRUE(r.has_value());
    if (r) {
      EXPECT_EQ(r->status, 200) << r->body;
    }
    return took;
  }

  // The slowest of five company calls on a new client, with no load beside.
  std::chrono::milliseconds slowest_alone() {
    testing::Client client("127.0.0.1", server->port());
    std::chrono::milliseconds worst{0};
    for (int i = 0; i < 5; ++i) worst = std::max(worst, timed_call(client));
    return worst;
  }

  TempDir tmp;
  std::unique_ptr<RunningServer> server;
};

TEST_F(Transport, IdleAndTricklingConnectionsDoNotDelayAnotherClient) {
  start();
  const auto bound = bound_beside_load(slowest_alone());
  std::vector<int> idle, trickling;
  for (int i = 0; i < 64; ++i) idle.push_back(connect_to(server->port()));
  for (int i = 0; i < 16; ++i) {
    trickling.push_back(connect_to(server->port()));
    send_all(trickling.back(), "POST /api/companies/acme/call HTTP/1.1\r\n");
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done) {
      for (int fd : trickling) send_all(fd, "X");
      std::this_thread::sleep_for(100ms);
    }
  });

  testing::Client client("127.0.0.1", server->port());
  for (int i = 0; i < 5; ++i) EXPECT_LT(timed_call(client), bound) << "call " << i;
  testing::Client fresh("127.0.0.1", server->port());  // a new connection is taken at once too
  EXPECT_LT(timed_call(fresh), bound);

  done = true;
  trickle.join();
  for (int fd : idle) ::close(fd);
  for (int fd : trickling) ::close(fd);
}

TEST_F(Transport, TooSlowConnectionsAreClosedAtTheirDeadline) {
  TransportOptions o;
  o.header_deadline = 400ms;
  o.idle = 300ms;
  o.min_rate = 100000;  // a body of 100000 bytes gets 400 ms + 1 s
  start(o);
  struct Case {
    const char* name;
    std::string first;    // sent at once
    std::string trickle;  // then one byte of this every 50 ms
    std::chrono::milliseconds at_least, at_most;
    bool answered;  // a complete answer came before the close
  };
  const std::string call_head = "POST /api/companies/acme/call HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + kToken +
                                "\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n";
  const Case cases[] = {
      // At most ten times the deadline that closes it; the trickles would
      // go on for 2 s (the headers) and 10 s (the body) at least.
      {"never sends a byte", "", "", 200ms, scaled(4000ms), false},
      {"idle after an answer", list_request(), "", 200ms, scaled(3000ms), true},
      {"headers slower than the deadline", "GET /api/compan", "iesiesiesiesiesiesiesiesiesiesiesiesiesies", 300ms,
       scaled(4000ms), false},
      // 400 ms of grace, then 400 ms windows that need 40000 bytes each.
      {"body slower than the minimum rate", call_head, std::string(200, ' '), 700ms, scaled(8000ms), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = connect_to(server->port());
    ASSERT_GE(fd, 0);
    const auto t0 = Clock::now();
    send_all(fd, c.first);
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
      for (char ch : c.trickle) {
        if (stop) break;
        send_all(fd, std::string(1, ch));
        std::this_thread::sleep_for(50ms);
      }
    });
    // Without its deadline a connection stays open: waited for three times the bound.
    auto r = read_until_closed(fd, t0, 3 * c.at_most);
    stop = true;
    trickle.join();
    ::close(fd);
    ASSERT_TRUE(r.closed_after.has_value()) << "still open";
    EXPECT_GE(*r.closed_after, c.at_least);
    EXPECT_LE(*r.closed_after, c.at_most);
    EXPECT_EQ(r.text.starts_with("HTTP/1.1 200"), c.answered) << r.text;
  }
}

TEST_F(Transport, AMillionHeadersGet431AndTheMemoryStaysFlat) {
  start();
  // One warm-up exchange, so the pools and buffers exist before the measure.
  testing::Client client("127.0.0.1", server->port());
  (void)timed_call(client);
  const auto bound = bound_beside_load(slowest_alone());
  const std::size_t before = resident_bytes();

  std::string chunk;
  for (int i = 0; i < 1000; ++i) chunk += "X-Filler: y\r\n";
  std::vector<std::string> replies(8);
  std::vector<std::thread> senders;
  for (auto& reply : replies) {
    senders.emplace_back([&, port = server->port()] {
      int fd = connect_to(port);
      send_all(fd, "GET /api/companies HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + kToken + "\r\n");
      // Up to a million headers, until the answer is there.
      for (int n = 0; n < 1000; ++n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) break;
        if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) break;
      }
      reply = read_until_closed(fd, Clock::now(), scaled(20s)).text;
      ::close(fd);
    });
  }
  for (auto& t : senders) t.join();
  for (const auto& reply : replies) EXPECT_TRUE(reply.starts_with("HTTP/1.1 431")) << reply.substr(0, 200);

  const std::size_t after = resident_bytes();
  EXPECT_LT(after, before + 16 * 1024 * 1024) << "grew from " << before << " to " << after;
  EXPECT_LT(timed_call(client), bound);
}

TEST_F(Transport, AtTheCapTheOldestConnectionWithoutARequestMakesRoomElseTheNewOneIsClosed) {
  TransportOptions o;
  o.max_connections = 3;
  start(o);
  const auto bound = bound_beside_load(slowest_alone());
  while (server->http().open_connections() > 0) std::this_thread::sleep_for(1ms);
  // Three connections that never sent a request: the oldest gives way.
  std::vector<int> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(connect_to(server->port()));
    while (server->http().open_connections() < held.size()) std::this_thread::sleep_for(1ms);
  }
  {
    testing::Client client("127.0.0.1", server->port());
    EXPECT_LT(timed_call(client), bound);
    auto oldest = read_until_closed(held.front(), Clock::now(), scaled(10s));
    ASSERT_TRUE(oldest.closed_after.has_value());
    EXPECT_EQ(oldest.text, "");
  }
  for (int fd : held) ::close(fd);
  while (server->http().open_connections() > 0) std::this_thread::sleep_for(1ms);

  // Three connections that each sent a request are kept: the new one is closed at once.
  std::vector<std::unique_ptr<testing::Client>> served;
  for (int i = 0; i < 3; ++i) {
    served.push_back(std::make_unique<testing::Client>("127.0.0.1", server->port()));
    (void)timed_call(*served.back());
  }
  int extra = connect_to(server->port());
  ASSERT_GE(extra, 0);
  const auto t0 = Clock::now();
  send_all(extra, list_request());
  auto refused = read_until_closed(extra, t0, scaled(10s));
  ::close(extra);
  ASSERT_TRUE(refused.closed_after.has_value());
  EXPECT_LT(*refused.closed_after, bound);  // closed at once, not when some deadline ran out
  EXPECT_EQ(refused.text, "");
  for (auto& c : served) EXPECT_LT(timed_call(*c), bound);
}

TEST_F(Transport, StoppingClosesIdleConnectionsAndFinishesTheAnswerInProgress) {
  // Long idle time and stop grace: an idle connection that the stop left
  // open would only be closed 30 s later.
  TransportOptions o;
  o.idle = 60s;
  o.stop_grace = 30s;
  start(o);
  const auto bound = bound_beside_load(slowest_alone());
  int idle = connect_to(server->port());
  testing::Client client("127.0.0.1", server->port());
  (void)timed_call(client);  // a kept-alive connection, now idle too
  // A request whose body is still coming when the stop begins is answered.
  const std::string body = R"({"method": "company", "args": {}})";
  int busy = connect_to(server->port());
  send_all(busy, "POST /api/companies/acme/call HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + kToken +
                     "\r\nContent-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n");
  // "100 Continue" says the headers passed and the body is awaited.
  std::string interim;
  char buf[256];
  while (interim.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(busy, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    interim.append(buf, static_cast<std::size_t>(n));
  }
  ASSERT_TRUE(interim.starts_with("HTTP/1.1 100 Continue")) << interim;
  send_all(busy, body.substr(0, 5));

  const auto t0 = Clock::now();
  std::thread stopper([&] { server.reset(); });
  std::this_thread::sleep_for(50ms);
  send_all(busy, body.substr(5));
  auto answer = read_until_closed(busy, t0, scaled(20s));
  auto idle_end = read_until_closed(idle, t0, scaled(20s));
  stopper.join();
  EXPECT_TRUE(answer.text.starts_with("HTTP/1.1 200")) << answer.text;
  EXPECT_NE(answer.text.find("Connection: close"), std::string::npos) << answer.text;
  EXPECT_NE(answer.text.find("Acme Traders"), std::string::npos) << answer.text;
  ASSERT_TRUE(idle_end.closed_after.has_value());
  EXPECT_LT(*idle_end.closed_after, bound);  // at the stop, not at the end of its grace
  EXPECT_EQ(idle_end.text, "");
  ::close(idle);
  ::close(busy);
}

}  // namespace
}  // namespace server
