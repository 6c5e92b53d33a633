// The transport's workers and answers, with a service of the test's own: a
// job under an idle key runs on the worker that hands it over, the jobs of
// one key run one at a time in their order while other keys go on, and an
// answer made on a worker that the socket cannot take at once still arrives
// whole and before the answers after it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "server/server_fixture_test.hpp"

namespace server {
namespace {

using namespace std::chrono_literals;

// Waits up to ten seconds (stretched by QV_TEST_TIME_SCALE) for `done`.
template <class F>
bool eventually(F done) {
  const auto deadline = std::chrono::steady_clock::now() + qv_test::scaled(10s);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Answers "/big" with a body of kBigBody bytes and anything else with its
// target, both from a worker; keeps the workers for the test to use.
class Scripted final : public Service {
 public:
  static constexpr std::size_t kBigBody = 8 << 20;

  std::optional<Response> screen(const Request&) const override { return std::nullopt; }
  void handle(Request request, Workers& workers, Reply reply) override {
    workers_ = &workers;
    workers.post([target = request.target, reply] {
      reply(Response{200, "text/plain", target == "/big" ? std::string(kBigBody, 'b') : target, false});
    });
  }
  std::atomic<Workers*> workers_{nullptr};
};

class ScriptedServer {
 public:
  ScriptedServer() : service_(std::make_shared<Scripted>()), http_(service_) {
    auto listener = listen_on("127.0.0.1:0");
    if (!listener) throw std::runtime_error(listener.error().report());
    port_ = std::stoi(listener->bound().substr(listener->bound().rfind(':') + 1));
    thread_ = std::thread([this, l = std::move(*listener)]() mutable { http_.serve(std::move(l)); });
    while (!http_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~ScriptedServer() {
    http_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  // The server's workers, known once a first request was handled.
  Workers& workers() {
    if (!service_->workers_) (void)testing::raw_exchange(port_, "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n", true);
    return *service_->workers_;
  }

 private:
  std::shared_ptr<Scripted> service_;
  HttpServer http_;
  std::thread thread_;
  int port_ = 0;
};

TEST(Workers, AJobUnderAnIdleKeyRunsAtOnceAndTheJobsOfAKeyKeepTheirOrderWhileOtherKeysGoOn) {
  ScriptedServer served;
  Workers& workers = served.workers();

  // Handed over by a worker while nothing runs under "a": it runs on that worker.
  std::atomic<bool> open{false}, first_running{false};
  std::thread::id handed_by, ran_on;
  workers.post([&] {
    handed_by = std::this_thread::get_id();
    workers.run_serial_now("a", [&] {
      ran_on = std::this_thread::get_id();
      first_running = true;
      while (!open) std::this_thread::sleep_for(1ms);
    });
  });
  ASSERT_TRUE(eventually([&] { return first_running.load(); }));
  EXPECT_EQ(ran_on, handed_by);

  // Behind the running one, from this thread and from workers alike: one at
  // a time, in their order; "b" is not held up by "a".
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> inside{0}, most_inside{0};
  auto job = [&](int n) {
    return [&, n] {
      const int now = ++inside;
      most_inside = std::max(most_inside.load(), now);
      std::this_thread::sleep_for(2ms);
      {
        std::lock_guard guard(mutex);
        order.push_back(n);
      }
      --inside;
    };
  };
  workers.run_serial_now("a", job(1));
  workers.post_serial("a", job(2));
  std::atomic<bool> handed{false};
  workers.post([&] {
    workers.run_serial_now("a", job(3));
    handed = true;
  });
  ASSERT_TRUE(eventually([&] { return handed.load(); }));  // queued: the worker did not wait for "a"
  workers.run_serial_now("a", job(4));
  std::atomic<bool> b_ran{false};
  workers.run_serial_now("b", [&] { b_ran = true; });
  EXPECT_TRUE(eventually([&] { return b_ran.load(); }));
  {
    std::lock_guard guard(mutex);
    EXPECT_TRUE(order.empty());
  }
  open = true;
  ASSERT_TRUE(eventually([&] {
    std::lock_guard guard(mutex);
    return order.size() == 4;
  }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(most_inside, 1);

  // Once its jobs are done the key is idle again.
  std::thread::id again_by, again_on;
  std::atomic<bool> again{false};
  workers.post([&] {
    again_by = std::this_thread::get_id();
    workers.run_serial_now("a", [&] {
      again_on = std::this_thread::get_id();
      again = true;
    });
  });
  ASSERT_TRUE(eventually([&] { return again.load(); }));
  EXPECT_EQ(again_on, again_by);
}

TEST(Workers, AnAnswerTooLongForTheSocketArrivesWholeAndBeforeTheNextOne) {
  ScriptedServer served;
  // Pipelined, and not read for a while: the socket fills with the first
  // answer long before it is all sent.
  const int fd = testing::connect_to(served.port());
  ASSERT_GE(fd, 0);
  const std::string get = " HTTP/1.1\r\nHost: x\r\n";
  ASSERT_TRUE(testing::send_all(
      fd, "GET /big" + get + "\r\nGET /after" + get + "\r\nGET /last" + get + "Connection: close\r\n\r\n"));
  std::this_thread::sleep_for(200ms);
  std::string text;
  char buf[65536];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(qv_test::scaled(5000ms).count())) <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Three answers, each with its length, in the order asked.
  std::vector<std::string> bodies;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = text.find("\r\n\r\n", at);
    ASSERT_NE(end, std::string::npos);
    const std::string head = text.substr(at, end - at);
    ASSERT_TRUE(head.starts_with("HTTP/1.1 200")) << head.substr(0, 80);
    const auto cl = head.find("Content-Length: ");
    ASSERT_NE(cl, std::string::npos) << head.substr(0, 80);
    const std::size_t length = std::stoul(head.substr(cl + 16));
    ASSERT_LE(end + 4 + length, text.size());
    bodies.push_back(text.substr(end + 4, length));
    at = end + 4 + length;
  }
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[0].size(), Scripted::kBigBody);
  EXPECT_EQ(bodies[0].find_first_not_of('b'), std::string::npos);
  EXPECT_EQ(bodies[1], "/after");
  EXPECT_EQ(bodies[2], "/last");
}

// A stop that comes just as serving begins (the program's Ctrl-C right after
// its start line) ends it cleanly, however the I/O threads take the stop:
// the acceptor is closed once, never by two threads at a time, and nothing
// the stop leaves behind keeps the server alive.
TEST(HttpServerStop, AStopAsServingBeginsEndsItCleanly) {
  TransportOptions options;
  options.io_threads = 8;
  for (int round = 0; round < 300; ++round) {
    auto service = std::make_shared<Scripted>();
    const std::weak_ptr<Scripted> held = service;
    {
      HttpServer http(std::move(service), options);
      auto listener = listen_on("127.0.0.1:0");
      ASSERT_TRUE(listener) << listener.error().report();
      std::atomic<bool> served{false};
      std::thread serving([&, l = std::move(*listener)]() mutable { served = http.serve(std::move(l)); });
      while (!http.is_running() && !served) std::this_thread::yield();
      http.stop();
      serving.join();
      ASSERT_TRUE(served) << "round " << round;
    }
    // Nothing the stop left behind keeps the server (and its service) alive.
    ASSERT_TRUE(held.expired()) << "round " << round;
  }
}

// A server made and let go without ever serving leaves nothing behind.
TEST(HttpServerStop, AServerThatNeverServedIsLetGoWhole) {
  auto service = std::make_shared<Scripted>();
  const std::weak_ptr<Scripted> held = service;
  { HttpServer http(std::move(service), TransportOptions{}); }
  EXPECT_TRUE(held.expired());
}

}  // namespace
}  // namespace server
