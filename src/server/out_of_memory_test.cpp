// Memory running out while a request is served, with a service of the
// test's own that fails its allocations where the test says: the request is
// answered 500 with the answer the transport made at start (or, when memory
// runs out in a worker's job that never answers, its connection closes), and
// the server goes on serving every other request.

#include <gtest/gtest.h>

#include <new>
#include <thread>

#include "server/server_fixture_test.hpp"

namespace server {
namespace {

using namespace std::chrono_literals;

// Fails with std::bad_alloc where the target says: "/screen" while the
// headers are screened, "/handle" while the request is handed over, and
// "/worker" in the worker's job; answers anything else with its target.
class Starved final : public Service {
 public:
  std::optional<Response> screen(const Request& head) const override {
    if (head.target == "/screen") throw std::bad_alloc();
    return std::nullopt;
  }
  void handle(Request request, Workers& workers, Reply reply) override {
    if (request.target == "/handle") throw std::bad_alloc();
    workers.post([target = request.target, reply] {
      if (target == "/worker") throw std::bad_alloc();
      reply(Response{200, "text/plain", target, false});
    });
  }
};

TEST(OutOfMemory, ARequestWhoseMemoryRunsOutIsAnswered500AndTheServerGoesOn) {
  auto listener = listen_on("127.0.0.1:0");
  ASSERT_TRUE(listener.has_value());
  const int port = std::stoi(listener->bound().substr(listener->bound().rfind(':') + 1));
  HttpServer http(std::make_shared<Starved>(), TransportOptions{.io_threads = 1, .worker_threads = 2});
  std::thread serving([&, l = std::move(*listener)]() mutable { http.serve(std::move(l)); });
  while (!http.is_running()) std::this_thread::sleep_for(1ms);

  auto get = [&](std::string_view target) {
    return testing::raw_exchange(port,
                                 "GET " + std::string(target) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  };
  for (int round = 0; round < 3; ++round) {
    for (std::string_view target : {"/screen", "/handle"}) {
      SCOPED_TRACE(target);
      const auto starved = get(target);
      EXPECT_EQ(starved.status(), 500) << starved.text;
      EXPECT_EQ(starved.body(), "out of memory");
      EXPECT_TRUE(starved.closed);
    }
    // A job that fails and never answers: its connection closes.
    const auto dropped = get("/worker");
    EXPECT_TRUE(dropped.closed);
    EXPECT_EQ(dropped.text, "");
    // Every other request is served.
    const auto served = get("/hello");
    EXPECT_EQ(served.status(), 200) << served.text;
    EXPECT_EQ(served.body(), "/hello");
  }
  http.stop();
  serving.join();
}

}  // namespace
}  // namespace server
