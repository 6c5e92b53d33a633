// The program under hostile load: floods of connections from one address,
// bodies that would take the memory, big bodies decoding beside small
// calls, bodies sent too slowly, and a stop while bodies are arriving. The
// limits are lowered through the program's settings so that each case runs
// in seconds. Heavy tests (they load the machine on purpose): never two at once.
//
// What these tests assert is what the program does: answered, refused,
// closed. Where time is the point (a well-behaved client is not held up by
// an attack), the time under the attack is compared with what the same calls
// take without it in the same run, so a busy machine slows both; each attack
// is sized so that without its protection the calls take several times the
// bound. Every wait is only a deadline for calling a reply lost, stretched by
// QV_TEST_TIME_SCALE.

#include <arpa/inet.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "core/test_time_test.hpp"
#include "server/server_fixture_test.hpp"

namespace server::hostile_load {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using core::json::Json;
using server::testing::make_company;
using server::testing::Served;
using server::testing::TempDir;

const std::string kToken = "00112233445566778899aabbccddeeff";

using qv_test::scaled;
using server::testing::connect_to;
using server::testing::read_reply;
using server::testing::send_all;
using server::testing::status_of;

// The most a well-behaved client's calls may take beside an attack: 20 times
// what they took without it in the same run, and never less than 2 s.
std::chrono::milliseconds bound_beside_attack(std::chrono::milliseconds alone) {
  return std::max(scaled(2000ms), 20 * alone);
}

// Whether the server closed the connection (a read of 0 or an error), waiting up to `wait`.
bool closed_by_server(int fd, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
  char buf[256];
  return ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0;
}

std::string call_head(std::string_view slug, std::size_t length) {
  return server::testing::call_head(slug, length, kToken);
}

// A valid call on `company` padded to about `bytes` with an argument the
// call does not read: decoding it costs what its size costs.
std::string padded_company_call(std::size_t bytes) {
  const std::string head = R"({"method": "company", "args": {"padding": [)";
  std::string padding = "0,";
  const std::size_t pairs = bytes > head.size() + 4 ? (bytes - head.size() - 4) / 2 : 0;
  while (padding.size() < 2 * pairs) padding += padding;
  padding.resize(2 * pairs);
  return head + padding + "0]}}";
}

// Sends the head of a call with "Expect: 100-continue" and waits for the
// interim answer: once it is in, the server holds the body's share of the
// budget and reads the body. False when it answered otherwise.
bool head_taken(int fd, std::size_t length) {
  std::string head = call_head("acme", length);
  head.insert(head.size() - 2, "Expect: 100-continue\r\n");
  if (!send_all(fd, head)) return false;
  std::string interim;
  char c;
  while (!interim.ends_with("\r\n\r\n")) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(scaled(10s).count())) <= 0 || ::recv(fd, &c, 1, 0) != 1) return false;
    interim += c;
  }
  return interim.starts_with("HTTP/1.1 100 Continue");
}

// Sends `bytes` the way an HTTP client does that watches for an early
// answer: a piece at a time, and no more once the server has answered (a
// refusal before the whole body is in, after which the server closes).
void send_watching(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    pollfd p{fd, POLLIN | POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(scaled(60s).count())) <= 0) return;
    if (p.revents & (POLLIN | POLLERR | POLLHUP)) return;
    const ssize_t n =
        ::send(fd, bytes.data(), std::min<std::size_t>(bytes.size(), 1 << 20), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;
    if (n > 0) bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The well-behaved client: one call on a new connection, its status and time.
struct Timed {
  int status = 0;
  std::chrono::milliseconds took{0};
};
Timed company_call(int port, std::string_view slug = "acme") {
  const auto t0 = Clock::now();
  server::testing::Connection c(port);
  const std::string body = R"({"method": "company", "args": {}})";
  auto r = c.exchange(call_head(slug, body.size()) + body);
  return Timed{r.status(), std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0)};
}

long status_field(pid_t pid, std::string_view field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::stol(line.substr(field.size() + 1));
  return -1;
}

TEST(HostileLoad, AFloodFromOneAddressNeverShutsOutAWellBehavedClientOnIt) {
  TempDir tmp;
  make_company(tmp.path(), "acme", "Acme Traders");
  Served server(tmp.path(), kToken, {{"QUORVANTIS_MAX_PER_ADDRESS", "32"}, {"QUORVANTIS_MAX_CONNECTIONS", "48"}});
  // The client's own kept-alive connection, trusted once it sent a call.
  server::testing::Connection kept(server.port());
  const std::string body = R"({"method": "company", "args": {}})";
  ASSERT_EQ(kept.exchange(call_head("acme", body.size()) + body).status(), 200);
  // The client's calls without the flood, on this machine now.
  std::chrono::milliseconds alone{0};
  for (int i = 0; i < 60; ++i) {
    const Timed t = company_call(server.port());
    ASSERT_EQ(t.status, 200);
    alone = std::max(alone, t.took);
  }

  // 100 connections trickling the start of a request line, a byte at a time.
  std::vector<int> flood;
  for (int i = 0; i < 100; ++i) {
    int fd = connect_to(server.port());
    ASSERT_GE(fd, 0);
    send_all(fd, "P");
    flood.push_back(fd);
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done) {
      for (int fd : flood) send_all(fd, "O");
      std::this_thread::sleep_for(200ms);
    }
  });
  // Every new connection of the client is served, none closed at once.
  int served = 0;
  std::chrono::milliseconds worst{0};
  for (int i = 0; i < 60; ++i) {
    const Timed t = company_call(server.port());
    served += t.status == 200;
    worst = std::max(worst, t.took);
  }
  EXPECT_EQ(served, 60);
  EXPECT_LT(worst, bound_beside_attack(alone)) << "the slowest call took " << alone.count() << " ms without the flood";
  // The kept connection is still the client's.
  EXPECT_EQ(kept.exchange(call_head("acme", body.size()) + body).status(), 200);
  done = true;
  trickle.join();
  // At most 32 connections of the address were open at any time: the rest
  // of the flood was closed to make room.
  // Those closed were closed long before; the rest get a moment.
  int closed = 0;
  const auto settled = Clock::now() + scaled(1000ms);
  for (int fd : flood) {
    closed += closed_by_server(
        fd, std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(settled - Clock::now())));
    ::close(fd);
  }
  EXPECT_GE(closed, 100 - 32);
  EXPECT_EQ(server.stop(), 0);
}

TEST(HostileLoad, BodiesShareABudgetAndTheBufferGrowsWithWhatArrives) {
  TempDir tmp;
  make_company(tmp.path(), "acme", "Acme Traders");
  {
    Served server(tmp.path(), kToken, {{"QUORVANTIS_BODY_BUDGET", "1048576"}});
    // Over the budget alone: refused before the body is read.
    int big = connect_to(server.port());
    send_all(big, call_head("acme", 2 << 20));
    const std::string refused = read_reply(big, scaled(10s));
    EXPECT_EQ(status_of(refused), 503) << refused;
    EXPECT_TRUE(refused.ends_with("server busy, try again")) << refused;
    ::close(big);
    // Two bodies of 600 KiB, 500 KiB of the first arrived: the second waits
    // for nothing, it is refused once its bytes no longer fit; once the first
    // is done the budget is free again.
    const std::string body = padded_company_call(600 * 1024);
    int first = connect_to(server.port());
    ASSERT_TRUE(head_taken(first, body.size()));
    send_all(first, body.substr(0, 500 * 1024));
    // The server charges the budget as the bytes arrive: time for it to read them.
    std::this_thread::sleep_for(scaled(500ms));
    int second = connect_to(server.port());
    send_all(second, call_head("acme", body.size()) + body);
    EXPECT_EQ(status_of(read_reply(second, scaled(10s))), 503);
    ::close(second);
    send_all(first, body.substr(500 * 1024));
    EXPECT_EQ(status_of(read_reply(first, scaled(20s))), 200);
    ::close(first);
    int third = connect_to(server.port());
    send_all(third, call_head("acme", body.size()) + body);
    EXPECT_EQ(status_of(read_reply(third, scaled(20s))), 200);
    ::close(third);
    EXPECT_EQ(server.stop(), 0);
  }
  {
    // 40 bodies declaring 256 MiB each, each taken (its budget held, its
    // body being read) and 1 KiB of each sent: the program's address space
    // does not grow by what was only declared (10 GiB).
    Served server(tmp.path(), kToken, {{"QUORVANTIS_BODY_BUDGET", std::to_string(std::size_t{64} << 30)}});
    const pid_t pid = server.child().pid();
    const long before = status_field(pid, "VmSize:");
    std::vector<int> fds;
    for (int i = 0; i < 40; ++i) {
      int fd = connect_to(server.port());
      fds.push_back(fd);
      ASSERT_TRUE(head_taken(fd, 256u << 20)) << "body " << i;
      send_all(fd, std::string(1024, ' '));
    }
    std::this_thread::sleep_for(200ms);  // the last kilobytes read
    const long during = status_field(pid, "VmSize:");
    EXPECT_LT(during - before, 512 * 1024) << before << " KiB before, " << during << " KiB during";
    EXPECT_EQ(company_call(server.port()).status, 200);
    for (int fd : fds) ::close(fd);
    EXPECT_EQ(server.stop(), 0);
  }
}

TEST(HostileLoad, UnderAnAddressSpaceLimitBodiesTooBigAreRefusedAndTheServerGoesOn) {
  QV_SKIP_UNLESS_MEMORY_MEASURABLE();
  TempDir tmp;
  make_company(tmp.path(), "acme", "Acme Traders");
  Served server(tmp.path(), kToken);
  const pid_t pid = server.child().pid();
  ASSERT_EQ(company_call(server.port()).status, 200);
  // 640 MiB above the address space the server holds now.
  const std::size_t reserved = static_cast<std::size_t>(status_field(pid, "VmSize:")) * 1024;
  rlimit limit{reserved + (std::size_t{640} << 20), reserved + (std::size_t{640} << 20)};
  ASSERT_EQ(::prlimit(pid, RLIMIT_AS, &limit, nullptr), 0);

  // Three bodies of 200 MiB at once: reading them may not fit, decoding
  // them cannot.
  const std::string body = padded_company_call(200u << 20);
  std::vector<std::string> replies(3);
  std::vector<std::thread> senders;
  for (auto& reply : replies)
    senders.emplace_back([&] {
      int fd = connect_to(server.port());
      send_all(fd, call_head("acme", body.size()));
      send_watching(fd, body);
      // Alone about 15 s for all three, a body that fits being read whole
      // and its decoding running out of memory; on a machine loaded four
      // times over, minutes.
      reply = read_reply(fd, scaled(300s));
      ::close(fd);
    });
  for (auto& t : senders) t.join();
  // Each is answered 4xx or 5xx (503 for the room, 500 for memory running
  // out): the rest of a refused body is read and dropped, so that the answer
  // reaches a client still sending.
  for (const auto& reply : replies) {
    const int status = status_of(reply);
    EXPECT_TRUE(status >= 400 && status <= 599) << (reply.empty() ? "no answer" : reply.substr(0, 300));
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(company_call(server.port()).status, 200);
  EXPECT_EQ(server.stop(), 0);
}

TEST(HostileLoad, ABatchOfVouchersCostsAtMostEightTimesItsBodyAtItsPeak) {
  QV_SKIP_UNLESS_MEMORY_MEASURABLE();
  TempDir tmp;
  make_company(tmp.path(), "acme", "Acme Traders");
  Served server(tmp.path(), kToken);
  const pid_t pid = server.child().pid();
  ASSERT_EQ(company_call(server.port()).status, 200);
  // 40,000 drafts, about 8 MiB; on a slug without a file the body is
  // decoded whole and then answered NotFound, so decoding is what is measured.
  const Json draft = Json::parse(R"({"voucher_type": 2, "date": "2025-04-05", "manual_number": null,
      "reference": "", "narration": "April rent", "status": "Posted",
      "entries": [{"ledger": 2, "amount": "500.00"}, {"ledger": 1, "amount": "-500.00"}]})");
  Json drafts = Json::array();
  for (int i = 0; i < 40000; ++i) drafts.push_back(draft);
  const std::string body = Json{{"method", "post_vouchers"}, {"args", {{"drafts", drafts}, {"by", "asha"}}}}.dump();
  const long before = status_field(pid, "VmHWM:");
  int fd = connect_to(server.port());
  send_all(fd, call_head("nobody", body.size()) + body);
  const std::string reply = read_reply(fd, scaled(60s));
  ::close(fd);
  EXPECT_EQ(status_of(reply), 200) << reply.substr(0, 300);
  EXPECT_NE(reply.find(R"({"Err":{"NotFound":["company",0]}})"), std::string::npos) << reply.substr(0, 300);
  const long peak = status_field(pid, "VmHWM:") - before;
  EXPECT_LT(peak * 1024, static_cast<long>(8 * body.size()))
      << peak << " KiB for a body of " << body.size() / 1024 << " KiB";
  EXPECT_EQ(server.stop(), 0);
}

TEST(HostileLoad, BigBodiesDecodingOnOneCompanyLeaveWorkersForTheOthers) {
  TempDir tmp;
  make_company(tmp.path(), "acme", "Acme Traders");
  make_company(tmp.path(), "beta", "Beta Traders");
  // Two workers: at most one decodes a big body, the other is left for the rest.
  Served server(tmp.path(), kToken, {{"QUORVANTIS_WORKERS", "2"}});
  // Twenty small calls on the other company, one after the other on one
  // kept-alive connection: all answered, and their time.
  auto small_calls = [&] {
    server::testing::Connection c(server.port());
    const std::string small = R"({"method": "company", "args": {}})";
    const auto t0 = Clock::now();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(c.exchange(call_head("beta", small.size()) + small).status(), 200);
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
  };
  const auto alone = small_calls();

  // Six clients sending big bodies on acme, each the next as soon as the
  // last was answered, until the small calls are done: while they run, six
  // bodies are decoding or waiting to (without the limit both workers
  // decode, and every small call waits for one of them to finish: several
  // times the bound).
  const std::string body = padded_company_call(12u << 20);
  std::atomic<bool> done{false};
  std::atomic<int> sent{0}, answered{0}, failed{0};
  std::vector<std::thread> senders;
  for (int i = 0; i < 6; ++i)
    senders.emplace_back([&] {
      while (!done) {
        int fd = connect_to(server.port());
        send_all(fd, call_head("acme", body.size()) + body);
        ++sent;
        // Alone about 5 s (six decodings one after the other, under the
        // sanitizer longer); minutes on a machine loaded four times over.
        const int status = status_of(read_reply(fd, scaled(300s)));
        ::close(fd);
        (status == 200 ? answered : failed) += 1;
      }
    });
  const auto give_up = Clock::now() + scaled(60s);
  while (sent < 6 && Clock::now() < give_up) std::this_thread::sleep_for(10ms);
  ASSERT_GE(sent, 6);
  const auto beside = small_calls();
  const int answered_meanwhile = answered;  // each client still has a body in
  done = true;
  for (auto& t : senders) t.join();
  // Every big body was answered too, the ones sent meanwhile and the last of each client.
  EXPECT_EQ(failed, 0);
  EXPECT_GE(answered, answered_meanwhile + 6);
  EXPECT_LT(beside, bound_beside_attack(alone))
      << "the small calls took " << alone.count() << " ms without the big bodies";
  EXPECT_EQ(server.stop(), 0);
}

TEST(HostileLoad, ABodyBelowTheMinimumRateIsCutAndAStopEndsWithinItsGrace) {
  TempDir tmp;
  make_company(tmp.path(), "acme", "Acme Traders");
  {
    // A 400 ms grace, then 400 ms windows that need 26 KiB each.
    Served server(tmp.path(), kToken, {{"QUORVANTIS_HEADER_DEADLINE_MS", "400"}});
    int slow = connect_to(server.port());
    const auto t0 = Clock::now();
    send_all(slow, call_head("acme", 1 << 20));
    std::atomic<bool> done{false};
    std::thread trickle([&] {
      while (!done && send_all(slow, std::string(1024, ' '))) std::this_thread::sleep_for(100ms);  // 10 KiB/s
    });
    // At 10 KiB/s the body would take 100 s: it is cut, not before the
    // grace and the first window.
    const bool closed = closed_by_server(slow, scaled(20s));
    const auto after = Clock::now() - t0;
    done = true;
    trickle.join();
    ::close(slow);
    EXPECT_TRUE(closed);
    EXPECT_GE(after, 700ms);
    // A body at the rate gets through: 160 KiB/s by the clock, a slow
    // moment made up at once.
    const std::string body = padded_company_call(200 * 1024);
    int steady = connect_to(server.port());
    send_all(steady, call_head("acme", body.size()));
    const auto start = Clock::now();
    for (std::size_t at = 0; at < body.size();) {
      const auto due =
          static_cast<std::size_t>(160.0 * 1024 * std::chrono::duration<double>(Clock::now() - start).count());
      const std::size_t n = std::min(body.size(), std::max(due, at + 1024)) - at;
      send_all(steady, body.substr(at, n));
      at += n;
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(status_of(read_reply(steady, scaled(20s))), 200);
    ::close(steady);
    EXPECT_EQ(server.stop(), 0);
  }
  // How long the program takes to stop with no connection open, on this machine now.
  std::chrono::milliseconds alone{0};
  for (int i = 0; i < 2; ++i) {
    Served server(tmp.path(), kToken);
    const auto t0 = Clock::now();
    server.child().signal(SIGTERM);
    ASSERT_EQ(server.child().wait(scaled(60s)), 0);
    alone = std::max(alone, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0));
  }
  for (int sig : {SIGTERM, SIGINT}) {
    // Uploads at a byte a second when the stop comes: the program still
    // ends once the stop grace (8 s) is over. The header deadline is 30 s,
    // so the minimum rate would not cut the uploads before a minute.
    Served server(tmp.path(), kToken, {{"QUORVANTIS_HEADER_DEADLINE_MS", "30000"}});
    std::vector<int> uploads;
    for (int i = 0; i < 4; ++i) {
      int fd = connect_to(server.port());
      send_all(fd, call_head("acme", 256u << 20) + "{");
      uploads.push_back(fd);
    }
    std::this_thread::sleep_for(200ms);
    const auto t0 = Clock::now();
    server.child().signal(sig);
    EXPECT_EQ(server.child().wait(scaled(45s)), 0);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
    EXPECT_LT(took, 8s + bound_beside_attack(alone)) << "a stop took " << alone.count() << " ms with nothing open";
    for (int fd : uploads) ::close(fd);
  }
}

}  // namespace
}  // namespace server::hostile_load
