// The server in this process with its thread starts failed by the store's
// test hook (as the system fails them under a limit on processes or on
// address space): the watcher, each worker, the second I/O thread, the log
// copier, or every start from one on. Every call is answered as with all
// its threads, and the server stops cleanly; at the worker counts of
// machines of 2, 16 and 64 processors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/on_threads.hpp"
#include "server/http_server.hpp"
#include "server/server_fixture_test.hpp"

namespace server {
namespace {

using testing::make_company;
using testing::RunningServer;
using testing::TempDir;

const std::string kThreadsToken = "9f86d081884c7d659a2feaa0c55ad015";

class ServerThreadStarts : public ::testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override {
    core::set_usable_processors_for_test(GetParam());
    make_company(tmp.path(), "acme", "Acme Traders");
  }
  void TearDown() override {
    core::fail_thread_start_for_test(0);
    core::set_usable_processors_for_test(0);
  }

  // The status and body of each of a few calls, a posting among them.
  std::vector<std::string> answers(RunningServer& server) {
    testing::Client client("127.0.0.1", server.port());
    client.set_read_timeout(20);
    const testing::Headers auth{{"Authorization", "Bearer " + kThreadsToken}};
    std::vector<std::string> out;
    for (const char* body : {R"({"method": "company", "args": {}})", R"({"method": "ledgers", "args": {}})",
                             R"({"method": "vouchers_between", "args": {"from": "2025-04-01", "to": "2026-03-31"}})",
                             R"({"method": "voucher", "args": {"id": 1}})"}) {
      auto r = client.Post("/api/companies/acme/call", auth, body, "application/json");
      out.push_back(r ? std::to_string(r->status) + " " + r->body : "no answer");
    }
    auto listed = client.Get("/api/companies", auth);
    out.push_back(listed ? std::to_string(listed->status) + " " + listed->body : "no answer");
    return out;
  }

  TempDir tmp;
};

INSTANTIATE_TEST_SUITE_P(Processors, ServerThreadStarts, ::testing::Values(2, 16, 64),
                         [](const auto& info) { return std::to_string(info.param) + "Processors"; });

TEST_P(ServerThreadStarts, EveryCallIsAnsweredWhicheverStartFails) {
  std::vector<std::string> plain;
  {
    RunningServer server(tmp.path(), kThreadsToken);
    plain = answers(server);
  }
  ASSERT_EQ(plain.size(), 5u);
  EXPECT_TRUE(plain[0].starts_with("200 ")) << plain[0];
  // The starts in order: the watcher, the workers, the second I/O thread,
  // then the log copier at the first call.
  const std::size_t workers = default_worker_count(GetParam());
  struct Case {
    std::string what;
    std::size_t nth;
    bool and_later;
  };
  const std::vector<Case> cases{
      {"the watcher", 1, false},
      {"the first worker", 2, false},
      {"the last worker", workers + 1, false},
      {"the second I/O thread", workers + 2, false},
      {"the log copier", workers + 3, false},
      {"every start", 1, true},
      {"every start from the second worker on", 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    core::fail_thread_start_for_test(c.nth, c.and_later);
    RunningServer server(tmp.path(), kThreadsToken);
    EXPECT_EQ(answers(server), plain);
    core::fail_thread_start_for_test(0);
  }
}

}  // namespace
}  // namespace server
