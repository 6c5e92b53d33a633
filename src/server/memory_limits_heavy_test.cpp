// The program's memory under big requests and big answers, against the real
// program: bodies of any shape decode within a small multiple of their size,
// answers are written within a small multiple of theirs, the body budget is
// charged by what arrives, and under an address-space limit nothing ends
// the server. The heavy cases (bodies of 21 MiB, answers of 9 MB, address
// space limits) measure the program's own memory and skip under the sanitizer.

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

#include "server/server_fixture_test.hpp"

namespace server::memory_limits {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using core::json::Json;
using server::testing::connect_to;
using server::testing::make_company;
using server::testing::read_reply;
using server::testing::send_all;
using server::testing::Served;
using server::testing::status_of;
using server::testing::TempDir;

const std::string kToken = "00112233445566778899aabbccddeeff";

std::string call_head(std::string_view slug, std::size_t length, std::string_view token = kToken) {
  return server::testing::call_head(slug, length, token);
}

std::string body_of(const std::string& reply) {
  auto at = reply.find("\r\n\r\n");
  return at == std::string::npos ? "" : reply.substr(at + 4);
}

// One call on a new connection: the whole reply.
std::string exchange(int port, std::string_view slug, const std::string& body,
                     std::chrono::milliseconds wait = 60000ms) {
  int fd = connect_to(port);
  if (fd < 0) return {};
  send_all(fd, call_head(slug, body.size()) + body);
  std::string reply = read_reply(fd, wait);
  ::close(fd);
  return reply;
}

int company_status(int port, std::string_view slug = "acme") {
  return status_of(exchange(port, slug, R"({"method": "company", "args": {}})", 10000ms));
}

long status_field(pid_t pid, std::string_view field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// Sets the peak resident memory of `pid` back to what it holds now.
void reset_peak(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

// `[[],[],...]` of about `bytes`.
std::string nested_empty_arrays(std::size_t bytes) {
  std::string s = "[";
  s.reserve(bytes + 4);
  while (s.size() + 4 < bytes) s += "[],";
  s += "[]]";
  return s;
}

constexpr std::size_t k21MiB = std::size_t{21} << 20;

// The three shapes of a body of nested empty arrays, each refused as a call.
struct Shape {
  const char* name;
  std::string body;
};
std::vector<Shape> refused_shapes(std::size_t bytes) {
  const std::string arrays = nested_empty_arrays(bytes);
  return {
      {"the whole body", arrays},
      {"a member the call does not read", R"({"padding": )" + arrays + R"(, "method": "company"})"},
      {"inside args sent before method", R"({"args": )" + arrays + R"(, "method": "company"})"},
  };
}

TEST(MemoryLimits, BodiesOfNestedEmptyArraysUnderAnAddressSpaceLimitNeverEndTheServer) {
  QV_SKIP_UNLESS_MEMORY_MEASURABLE();
  TempDir tmp;
  make_company(tmp.path(), "acme", "Acme Traders");
  Served server(tmp.path(), kToken);
  const pid_t pid = server.child().pid();
  ASSERT_EQ(company_status(server.port()), 200);
  // 1 GiB above the address space the server holds now.
  const std::size_t reserved = static_cast<std::size_t>(status_field(pid, "VmSize:")) * 1024;
  rlimit limit{reserved + (std::size_t{1} << 30), reserved + (std::size_t{1} << 30)};
  ASSERT_EQ(::prlimit(pid, RLIMIT_AS, &limit, nullptr), 0);

  for (const Shape& shape : refused_shapes(k21MiB)) {
    SCOPED_TRACE(shape.name);
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      std::vector<std::string> replies(6);
      std::vector<std::thread> senders;
      for (auto& reply : replies) senders.emplace_back([&] { reply = exchange(server.port(), "acme", shape.body); });
      for (auto& t : senders) t.join();
      for (const auto& reply : replies) {
        const int status = status_of(reply);
        EXPECT_TRUE(status >= 400 && status <= 599) << reply.substr(0, 300);
      }
      ASSERT_EQ(company_status(server.port()), 200) << "the server no longer answers";
    }
  }
  EXPECT_EQ(server.stop(), 0);
}

TEST(MemoryLimits, ABodyOfAnyShapePeaksAtNoMoreThanEightTimesItsSize) {
  QV_SKIP_UNLESS_MEMORY_MEASURABLE();
  TempDir tmp;
  make_company(tmp.path(), "acme", "Acme Traders");
  Served server(tmp.path(), kToken);
  const pid_t pid = server.child().pid();
  ASSERT_EQ(company_status(server.port()), 200);

  std::vector<Shape> shapes = refused_shapes(k21MiB);
  const std::string arrays = nested_empty_arrays(k21MiB);
  // Valid calls carrying the arrays where the call does not read them.
  shapes.push_back({"an argument the method does not take, args first",
                    R"({"args": {"padding": )" + arrays + R"(}, "method": "company"})"});
  shapes.push_back({"an argument the method does not take, method first",
                    R"({"method": "company", "args": {"padding": )" + arrays + "}}"});
  shapes.push_back({"the array form", R"(["company", {"padding": )" + arrays + "}]"});
  // A member a record argument does not read (the voucher types and ledgers
  // named do not exist: the call is answered its error, after decoding).
  shapes.push_back({"a member of a record the record does not read",
                    R"({"method": "post_voucher", "args": {"draft": {"padding": )" + arrays +
                        R"(, "voucher_type": 999, "date": "2025-04-05", "manual_number": null, "reference": "",)"
                        R"( "narration": "", "status": "Posted", "entries": [{"ledger": 998, "amount": "5.00"},)"
                        R"( {"ledger": 999, "amount": "-5.00"}]}, "by": "asha"}})"});
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    reset_peak(pid);
    const long before = status_field(pid, "VmHWM:");
    const std::string reply = exchange(server.port(), "acme", shape.body);
    const int status = status_of(reply);
    EXPECT_TRUE(status == 200 || status == 422) << reply.substr(0, 300);
    const long peak = status_field(pid, "VmHWM:") - before;
    EXPECT_LT(peak * 1024, static_cast<long>(8 * shape.body.size()))
        << peak << " KiB for a body of " << shape.body.size() / 1024 << " KiB";
    std::printf("%s: peak %ld KiB for a body of %zu KiB (%.2fx)\n", shape.name, peak, shape.body.size() / 1024,
                peak * 1024.0 / static_cast<double>(shape.body.size()));
  }
  EXPECT_EQ(company_status(server.port()), 200);
  EXPECT_EQ(server.stop(), 0);
}

// The "Ok" value of a call that must succeed.
Json ok_call(int port, std::string_view slug, const std::string& method, const Json& args) {
  const std::string reply = exchange(port, slug, Json{{"method", method}, {"args", args}}.dump());
  EXPECT_EQ(status_of(reply), 200) << reply.substr(0, 300);
  Json j = Json::parse(body_of(reply), nullptr, false);
  EXPECT_TRUE(j.is_object() && j.contains("Ok")) << reply.substr(0, 300);
  return j.is_object() && j.contains("Ok") ? j["Ok"] : Json();
}

Json id_named(const Json& list, std::string_view name) {
  for (const auto& e : list)
    if (e["name"] == name) return e["id"];
  ADD_FAILURE() << name << " not in the list";
  return Json();
}

// A payment of rent in cash: the ledgers it names, made first.
Json rent_payment(int port, std::string_view slug) {
  auto ok = [&](const std::string& method, const Json& args) { return ok_call(port, slug, method, args); };
  const Json payment = id_named(ok("voucher_types", Json::object()), "Payment");
  const Json cash = id_named(ok("ledgers", Json::object()), "Cash");
  const Json expenses = id_named(ok("groups", Json::object()), "Indirect Expenses");
  const Json rent =
      ok("create_ledger",
         {{"input", core::json::write(core::ledger::LedgerInput::new_("Rent", core::GroupId{expenses.get<int64_t>()}))},
          {"by", "asha"}});
  return Json{{"voucher_type", payment},
              {"date", "2025-04-05"},
              {"manual_number", nullptr},
              {"reference", "REF-0001"},
              {"narration", "Rent for the month of April, paid in cash at the office"},
              {"status", "Posted"},
              {"entries", Json::array({Json{{"ledger", rent}, {"amount", "500.00"}},
                                       Json{{"ledger", cash}, {"amount", "-500.00"}}})}};
}

// A company of `count` vouchers posted through the server, in batches.
void post_vouchers(int port, std::string_view slug, int count) {
  auto ok = [&](const std::string& method, const Json& args) { return ok_call(port, slug, method, args); };
  const Json draft = rent_payment(port, slug);
  for (int posted = 0; posted < count;) {
    const int n = std::min(2000, count - posted);
    Json drafts = Json::array();
    for (int i = 0; i < n; ++i) drafts.push_back(draft);
    ASSERT_EQ(ok("post_vouchers", {{"drafts", drafts}, {"by", "asha"}}), Json(n));
    posted += n;
  }
}

// The server as it starts on a machine of `processors`: its default count of workers.
std::map<std::string, std::string> workers_of_a_machine_of(std::size_t processors) {
  return {{"QUORVANTIS_WORKERS", std::to_string(server::default_worker_count(processors))}};
}

// Run at the processor counts of a small, this and a large machine.
class MemoryLimitsOnMachines : public ::testing::TestWithParam<std::size_t> {};

INSTANTIATE_TEST_SUITE_P(Processors, MemoryLimitsOnMachines, ::testing::Values(2, 16, 64),
                         [](const auto& info) { return std::to_string(info.param) + "Processors"; });

TEST_P(MemoryLimitsOnMachines, EightLargeAnswersAtOnceUnderAnAddressSpaceLimitAreServedAndTheirMemoryGivenBack) {
  QV_SKIP_UNLESS_MEMORY_MEASURABLE();
  TempDir tmp;
  make_company(tmp.path(), "acme", "Acme Traders");
  const auto machine = workers_of_a_machine_of(GetParam());
  Served server(tmp.path(), kToken, machine);
  const pid_t pid = server.child().pid();
  post_vouchers(server.port(), "acme", 32000);
  const std::string between = R"({"method": "vouchers_between", "args": {"from": "2025-04-01", "to": "2026-03-31"}})";
  const std::string first = exchange(server.port(), "acme", between);
  ASSERT_EQ(status_of(first), 200) << first.substr(0, 300);
  const std::size_t answer = body_of(first).size();
  EXPECT_GT(answer, std::size_t{8} << 20) << "the answer is too small to measure anything";

  const long before = status_field(pid, "VmRSS:");
  rlimit limit{std::size_t{2000} << 20, std::size_t{2000} << 20};
  ASSERT_EQ(::prlimit(pid, RLIMIT_AS, &limit, nullptr), 0);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<int> statuses(8);
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i)
      callers.emplace_back([&, i] {
        std::string reply = exchange(server.port(), "acme", between);
        statuses[i] = status_of(reply);
        if (statuses[i] == 200) {
          EXPECT_EQ(body_of(reply).size(), answer);
        }
        // A refusal for the budget succeeds on a retry.
        for (int retry = 0; statuses[i] == 503 && retry < 5; ++retry) {
          std::this_thread::sleep_for(200ms);
          reply = exchange(server.port(), "acme", between);
          if (status_of(reply) == 200) statuses[i] = -200;  // a 503 answered 200 on retry
        }
      });
    for (auto& t : callers) t.join();
    int served = 0;
    for (int s : statuses) {
      EXPECT_TRUE(s == 200 || s == -200) << s;
      served += s == 200;
    }
    EXPECT_GE(served, 2);
    ASSERT_EQ(company_status(server.port()), 200) << "the server no longer answers";
  }
  const long after = status_field(pid, "VmRSS:");
  EXPECT_LT(after - before, 200 * 1024) << before << " KiB before, " << after << " KiB after";

  EXPECT_EQ(server.stop(), 0);

  // One answer alone peaks at no more than 3 times its text. Measured on a
  // server started afresh, so that no memory freed by the calls above (and
  // kept by the allocator) is there to be used again unseen: a first answer
  // fills the store's page cache (kept, up to its fixed size, whatever the
  // answers), then the second is measured from the memory at rest.
  Served fresh(tmp.path(), kToken, machine);
  const pid_t again = fresh.child().pid();
  const long started = status_field(again, "VmRSS:");
  reset_peak(again);
  EXPECT_EQ(status_of(exchange(fresh.port(), "acme", between)), 200);
  const long first_peak = status_field(again, "VmHWM:") - started;
  const long rest = status_field(again, "VmRSS:");
  reset_peak(again);
  EXPECT_EQ(status_of(exchange(fresh.port(), "acme", between)), 200);
  const long peak = status_field(again, "VmHWM:") - rest;
  EXPECT_LE(peak * 1024, static_cast<long>(3 * answer))
      << peak << " KiB for an answer of " << answer / 1024 << " KiB; at rest " << started << " KiB at start, " << rest
      << " KiB after the first answer, whose peak (page cache included) was " << first_peak << " KiB";
  std::printf(
      "an answer of %zu KiB: peak %ld KiB (%.2fx); the first after a start %ld KiB (%.2fx); at rest %ld KiB "
      "at start, %ld KiB after it\n",
      answer / 1024, peak, peak * 1024.0 / static_cast<double>(answer), first_peak,
      first_peak * 1024.0 / static_cast<double>(answer), started, rest);
  EXPECT_EQ(fresh.stop(), 0);
}

TEST(MemoryLimits, UploadsThatOnlyDeclareTheirLengthHoldNoBudget) {
  TempDir tmp;
  make_company(tmp.path(), "acme", "Acme Traders");
  make_company(tmp.path(), "beta", "Beta Traders");
  Served server(tmp.path(), kToken);
  // Four uploads declaring 256 MiB each (the whole budget) at a byte a second.
  std::vector<int> uploads;
  for (int i = 0; i < 4; ++i) {
    int fd = connect_to(server.port());
    ASSERT_GE(fd, 0);
    send_all(fd, call_head("acme", 256u << 20) + "{");
    uploads.push_back(fd);
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done) {
      for (int fd : uploads) send_all(fd, " ");
      for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(100ms);
    }
  });
  std::this_thread::sleep_for(300ms);
  // Another client's small call, and a body of 1 MiB, are served meanwhile.
  EXPECT_EQ(company_status(server.port(), "beta"), 200);
  std::string padded = R"({"method": "company", "args": {}, "padding": ")";
  padded += std::string((1 << 20) - padded.size() - 2, 'x') + "\"}";
  EXPECT_EQ(status_of(exchange(server.port(), "beta", padded)), 200);
  done = true;
  trickle.join();
  for (int fd : uploads) ::close(fd);
  EXPECT_EQ(server.stop(), 0);
}

TEST(MemoryLimits, ASmallBodyIsNeverRefusedForTheBodiesOfOthers) {
  TempDir tmp;
  make_company(tmp.path(), "acme", "Acme Traders");
  Served server(tmp.path(), kToken, {{"QUORVANTIS_BODY_BUDGET", "1048576"}});
  auto padded = [](std::size_t bytes) {
    std::string body = R"({"method": "company", "args": {}, "padding": ")";
    return body + std::string(bytes - body.size() - 2, 'x') + "\"}";
  };
  const std::string big = padded(600 * 1024);
  // Two bodies of 600 KiB in part arrived: 1020 KiB of the 1024 KiB budget.
  int first = connect_to(server.port());
  send_all(first, call_head("acme", big.size()) + big.substr(0, 600 * 1024 - 10));
  int second = connect_to(server.port());
  send_all(second, call_head("acme", big.size()) + big.substr(0, 420 * 1024));
  std::this_thread::sleep_for(300ms);
  // A body of 50 KiB is served all the same; a third big body is refused.
  EXPECT_EQ(status_of(exchange(server.port(), "acme", padded(50 * 1024), 10000ms)), 200);
  const std::string refused = exchange(server.port(), "acme", big, 10000ms);
  EXPECT_EQ(status_of(refused), 503) << refused.substr(0, 300);
  EXPECT_TRUE(refused.ends_with("server busy, try again")) << refused.substr(0, 300);
  // The first finishes and is served; then the budget has room for the rest of the second.
  send_all(first, big.substr(600 * 1024 - 10));
  EXPECT_EQ(status_of(read_reply(first, 10000ms)), 200);
  send_all(second, big.substr(420 * 1024));
  EXPECT_EQ(status_of(read_reply(second, 10000ms)), 200);
  ::close(first);
  ::close(second);
  EXPECT_EQ(server.stop(), 0);
}

TEST(MemoryLimits, WhileTheBudgetIsFullAChangeIsRunAndAnsweredAndOnlyReadsAreRefusedBeforeTheyRun) {
  TempDir tmp;
  make_company(tmp.path(), "acme", "Acme Traders");
  Served server(tmp.path(), kToken, {{"QUORVANTIS_BODY_BUDGET", "1048576"}});
  // A voucher of many entries, whose cancelling (a body of a few bytes)
  // answers more than 64 KiB: an answer charged to the budget.
  const Json draft = rent_payment(server.port(), "acme");
  Json large = draft;
  large["entries"] = Json::array();
  for (int i = 0; i < 1260; ++i) {
    large["entries"].push_back(Json{{"ledger", draft["entries"][0]["ledger"]}, {"amount", "1"}});
    large["entries"].push_back(Json{{"ledger", draft["entries"][1]["ledger"]}, {"amount", "-1"}});
  }
  const Json posted_large = ok_call(server.port(), "acme", "post_voucher", {{"draft", large}, {"by", "asha"}});
  const Json large_id = posted_large["id"];
  const std::string between = R"({"method": "vouchers_between", "args": {"from": "2025-04-01", "to": "2026-03-31"}})";

  // Two bodies of 700 KiB in part arrived: the whole budget of 1024 KiB.
  std::string big = R"({"method": "company", "args": {}, "padding": ")";
  big += std::string(700 * 1024 - big.size() - 2, 'x') + "\"}";
  int first = connect_to(server.port());
  send_all(first, call_head("acme", big.size()) + big.substr(0, 600 * 1024));
  int second = connect_to(server.port());
  send_all(second, call_head("acme", big.size()) + big.substr(0, 424 * 1024));
  std::this_thread::sleep_for(300ms);

  // A read that may answer much is refused before it runs.
  const std::string refused = exchange(server.port(), "acme", between, 10000ms);
  EXPECT_EQ(status_of(refused), 503) << refused.substr(0, 300);
  // Changes run and are answered: a posting, a batch, and a cancelling whose
  // answer (over 64 KiB) is given whole.
  auto change = [&](const std::string& method, const Json& args) {
    const std::string reply = exchange(server.port(), "acme", Json{{"method", method}, {"args", args}}.dump(), 20000ms);
    EXPECT_EQ(status_of(reply), 200) << method << ": " << reply.substr(0, 300);
    return body_of(reply);
  };
  const std::string one = change("post_voucher", {{"draft", draft}, {"by", "asha"}});
  EXPECT_TRUE(one.starts_with(R"({"Ok":{"id":)")) << one.substr(0, 300);
  EXPECT_EQ(change("post_vouchers", {{"drafts", Json::array({draft})}, {"by", "asha"}}), R"({"Ok":1})");
  const std::string cancelled = change("cancel_voucher", {{"id", large_id}, {"by", "asha"}});
  EXPECT_GE(cancelled.size(), std::size_t{64} << 10);
  const Json voucher = Json::parse(cancelled, nullptr, false);
  ASSERT_TRUE(voucher.is_object() && voucher.contains("Ok")) << cancelled.substr(0, 300);
  EXPECT_EQ(voucher["Ok"]["status"], "Cancelled");
  EXPECT_EQ(voucher["Ok"]["entries"].size(), 2520u);

  // The rest of the first body does not fit (refused, its share given
  // back); the second's then does. The read then runs and finds every change.
  send_all(first, big.substr(600 * 1024));
  EXPECT_EQ(status_of(read_reply(first, 10000ms)), 503);
  send_all(second, big.substr(424 * 1024));
  EXPECT_EQ(status_of(read_reply(second, 10000ms)), 200);
  ::close(first);
  ::close(second);
  const Json listed =
      ok_call(server.port(), "acme", "vouchers_between", {{"from", "2025-04-01"}, {"to", "2026-03-31"}});
  ASSERT_EQ(listed.size(), 3u);
  int cancelled_count = 0;
  for (const auto& v : listed) cancelled_count += v["status"] == "Cancelled";
  EXPECT_EQ(cancelled_count, 1);
  EXPECT_EQ(server.stop(), 0);
}

TEST(MemoryLimits, UnderAnAddressSpaceLimitRoomReservedButUnusedCountsAsAvailable) {
  QV_SKIP_UNLESS_MEMORY_MEASURABLE();
  TempDir tmp;
  make_company(tmp.path(), "acme", "Acme Traders");
  Served server(tmp.path(), kToken);
  const pid_t pid = server.child().pid();
  // Every worker has run once, so their allocators have reserved their room.
  std::vector<std::thread> warm;
  for (int i = 0; i < 16; ++i) warm.emplace_back([&] { EXPECT_EQ(company_status(server.port()), 200); });
  for (auto& t : warm) t.join();
  // A limit 48 MiB above the address space reserved now: judged by what is
  // reserved, a body of 4 MiB could never be decoded.
  const std::size_t reserved = static_cast<std::size_t>(status_field(pid, "VmSize:")) * 1024;
  rlimit limit{reserved + (std::size_t{48} << 20), reserved + (std::size_t{48} << 20)};
  ASSERT_EQ(::prlimit(pid, RLIMIT_AS, &limit, nullptr), 0);
  std::string padded = R"({"method": "company", "args": {}, "padding": ")";
  padded += std::string((4 << 20) - padded.size() - 2, 'x') + "\"}";
  const std::string reply = exchange(server.port(), "acme", padded);
  EXPECT_EQ(status_of(reply), 200) << reply.substr(0, 300);
  EXPECT_EQ(company_status(server.port()), 200);
  EXPECT_EQ(server.stop(), 0);
}

TEST(MemoryLimits, ARequestRefusedBeforeItsBodyIsReadIsAnsweredToAClientStillSending) {
  TempDir tmp;
  make_company(tmp.path(), "acme", "Acme Traders");
  Served server(tmp.path(), kToken, {{"QUORVANTIS_BODY_BUDGET", "1048576"}});
  const std::string body(20u << 20, ' ');
  struct Case {
    const char* name;
    std::string head;
    int status;
  };
  const Case cases[] = {
      {"a wrong token", call_head("acme", body.size(), "ffffffffffffffffffffffffffffffff"), 401},
      {"a body over the budget", call_head("acme", body.size()), 503},
      {"a method the route does not take",
       "PUT /api/companies/acme/call HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + kToken +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n",
       405},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = connect_to(server.port());
    ASSERT_GE(fd, 0);
    // The whole body goes out (the server reads it) before the answer is read.
    EXPECT_TRUE(send_all(fd, c.head + body));
    const std::string reply = read_reply(fd, 20000ms);
    EXPECT_EQ(status_of(reply), c.status) << reply.substr(0, 300);
    ::close(fd);
  }
  EXPECT_EQ(company_status(server.port()), 200);
  EXPECT_EQ(server.stop(), 0);
}

TEST(MemoryLimits, TheRestOfARefusedBodyMustKeepTheMinimumRate) {
  TempDir tmp;
  make_company(tmp.path(), "acme", "Acme Traders");
  // A 400 ms grace, then 400 ms windows.
  Served server(tmp.path(), kToken, {{"QUORVANTIS_HEADER_DEADLINE_MS", "400"}});
  int fd = connect_to(server.port());
  ASSERT_GE(fd, 0);
  const auto t0 = Clock::now();
  send_all(fd, call_head("acme", 256u << 20, "ffffffffffffffffffffffffffffffff") + "{");
  EXPECT_EQ(status_of(read_reply(fd, qv_test::scaled(5000ms))), 401);
  // A byte every 50 ms, far below the rate: the server stops reading and
  // closes after the grace and a window (800 ms), and a send then fails.
  bool closed = false;
  while (!closed && Clock::now() - t0 < qv_test::scaled(8000ms)) {
    std::this_thread::sleep_for(50ms);
    closed = !send_all(fd, " ");
  }
  const auto after = Clock::now() - t0;
  ::close(fd);
  EXPECT_TRUE(closed) << "still open after " << std::chrono::duration_cast<std::chrono::milliseconds>(after).count()
                      << " ms";
  EXPECT_GE(after, 700ms) << "closed before the grace and a window";
  EXPECT_EQ(server.stop(), 0);
}

TEST(MemoryLimits, ANumberTooLargeForItsFieldIsAnInvalidCall) {
  TempDir tmp;
  make_company(tmp.path(), "acme", "Acme Traders");
  Served server(tmp.path(), kToken);
  for (const std::string body :
       {R"({"method": "voucher", "args": {"id": 1e400}})", R"({"method": "voucher", "args": {"id": -1e999}})",
        R"({"method": "voucher", "args": {"id": 99999999999999999999}})"}) {
    const std::string reply = exchange(server.port(), "acme", body);
    EXPECT_EQ(status_of(reply), 422) << body << "\n" << reply.substr(0, 300);
  }
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
}  // namespace server::memory_limits
