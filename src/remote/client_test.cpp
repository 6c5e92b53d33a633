// The remote books client against a fake server on 127.0.0.1: every
// operation's round trip, the failed exchanges and their texts, and the held
// edit locks with their refresher.

#include "remote/client.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "core/test_time_test.hpp"
#include "remote/dispatch.hpp"
#include "remote/fake_books_test.hpp"
#include "remote/fake_http_test.hpp"

namespace remote::client {
namespace {

using namespace std::chrono_literals;
using core::json::Json;
using testing::FakeHttpServer;
using testing::HttpRequest;
using testing::HttpResponse;

HttpResponse ok(const Json& value) { return {200, Json{{"Ok", value}}.dump()}; }

// The method and args of a recorded call.
Json call_of(const HttpRequest& r) {
  auto j = core::json::parse(r.body);
  return j ? *j : Json();
}

// Quick refreshes; a time-out only for calling a reply lost (the longest call
// here, ten replies of 10 MiB under the sanitizer, takes about a second).
Settings quick() {
  Settings s;
  s.timeout = qv_test::scaled(20s);
  s.renew_every = 20ms;
  return s;
}

TEST(RemoteBooks, EveryOperationTravelsAsItsCallAndReadsItsResultBack) {
  // The fake server runs the real call reader and dispatcher over a
  // recording books; the client's answer must be the books' own.
  testing::FakeBooks server_books;
  std::mutex books_mutex;
  FakeHttpServer server([&](const HttpRequest& r) -> HttpResponse {
    auto call = read_call(r.body);
    if (!call) return {422, call.error().message};
    std::lock_guard guard(books_mutex);
    Outcome out = dispatch(server_books, *call);
    return {200, write_reply(out)};
  });
  Settings no_refresh = quick();
  no_refresh.renew_every = std::chrono::hours(1);  // only the calls below reach the server
  auto client = RemoteBooks::connect(server.address(), "t0ken", "acme", no_refresh);
  for (const Call& call : testing::sample_calls()) {
    testing::FakeBooks local;
    const Outcome expected = dispatch(local, call);
    const Outcome got = dispatch(*client, call);  // runs the client's operation of that name
    ASSERT_TRUE(got.has_value()) << call.method() << ": " << got.error().text();
    EXPECT_EQ(*got, *expected) << call.method();
    std::lock_guard guard(books_mutex);
    ASSERT_FALSE(server_books.log.empty());
    EXPECT_EQ(server_books.log.back(), local.log.back()) << call.method();
  }
  EXPECT_EQ(server.requests().size(), testing::sample_calls().size());

  // An error reply reaches the caller unchanged.
  server_books.fail = engine::BooksError::not_found("company", 0);
  auto company = client->company();
  ASSERT_FALSE(company);
  EXPECT_EQ(company.error(), engine::BooksError::not_found("company", 0));
}

TEST(RemoteBooks, SendsToTheAddressWithoutTrailingSlashesWithTokenAndIndentedJson) {
  FakeHttpServer server([](const HttpRequest&) { return ok(Json::array()); });
  auto client = RemoteBooks::connect(server.address() + "///", "s3cret tok", "acme_2-b", quick());
  EXPECT_EQ(client->address(), server.address());
  EXPECT_EQ(client->call_url(), server.address() + "/api/companies/acme_2-b/call");
  ASSERT_TRUE(client->groups());
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/api/companies/acme_2-b/call");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer s3cret tok");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(seen[0].body, "{\n  \"method\": \"groups\",\n  \"args\": {}\n}");
}

TEST(RemoteBooks, ASlugOutsideTheSlugRuleIsNeverSent) {
  FakeHttpServer server([](const HttpRequest&) { return ok(Json::array()); });
  for (std::string slug : {"../companies/x", "", "a/b", "acme?x=1", "acme corp", "acme#"}) {
    auto client = RemoteBooks::connect(server.address(), "t", slug, quick());
    auto groups = client->groups();
    ASSERT_FALSE(groups) << slug;
    EXPECT_EQ(groups.error(), engine::BooksError::not_found("company", 0)) << slug;
    EXPECT_FALSE(client->lock(engine::Lock::Company{}, "asha")) << slug;
  }
  EXPECT_TRUE(server.requests().empty());
}

// ---- failed exchanges ---------------------------------------------------------

struct BadReply {
  std::string name;
  HttpResponse response;
  std::string error;    // the error's text, with "{}" for the server address
  bool prefix = false;  // the text only begins so
};

std::ostream& operator<<(std::ostream& os, const BadReply& b) { return os << b.name; }

class BadReplyTest : public ::testing::TestWithParam<BadReply> {};

TEST_P(BadReplyTest, BecomesItsError) {
  const BadReply& c = GetParam();
  FakeHttpServer server([&](const HttpRequest&) { return c.response; });
  Settings s = quick();
  // A hang is called lost soon; a loaded machine still reads 10 MiB in time.
  s.timeout = c.response.hang ? 300ms : qv_test::scaled(20s);
  auto client = RemoteBooks::connect(server.address() + "/", "t0ken", "acme", s);
  auto groups = client->groups();
  ASSERT_FALSE(groups);
  std::string expected = c.error;
  if (auto at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, server.address());
  if (c.prefix) EXPECT_TRUE(groups.error().text().starts_with(expected)) << groups.error().text();
  else EXPECT_EQ(groups.error().text(), expected);
  EXPECT_EQ(server.requests().size(), 1u) << "a failed call is not repeated";
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BadReplyTest,
    ::testing::Values(
        BadReply{"Unauthorized", {401, "access token required"}, "{} refused the access token"},
        BadReply{"NoSuchRoute", {404, "no route"}, "storage: server {} unreachable: http status: 404"},
        BadReply{"ServerFault", {500, ""}, "storage: server {} unreachable: http status: 500"},
        BadReply{"ServerBusy", {503, "server busy, try again"}, "storage: server {} unreachable: http status: 503"},
        BadReply{"Slow", {200, "", true}, "storage: server {} unreachable: timeout: global"},
        BadReply{"Oversized",
                 {200, std::string(http::kMaxReplyBytes + 1, ' ')},
                 "storage: server {} unreachable: json: the reply is longer than 10485760 bytes"},
        BadReply{"NotJson", {200, "<html>busy</html>"}, "storage: server {} unreachable: json: ", true},
        BadReply{"TwoMembers",
                 {200, R"({"Ok": [], "Err": {"Rule": "x"}})"},
                 "storage: server {} unreachable: json: a reply is an object with the single key",
                 true},
        BadReply{"UnknownMember",
                 {200, R"({"Fine": []})"},
                 "storage: server {} unreachable: json: unknown variant `Fine`",
                 true},
        BadReply{"BadError", {200, R"({"Err": {"Oops": "x"}})"}, "storage: server {} unreachable: json: ", true},
        BadReply{"WrongShapeOfValue",
                 {200, R"({"Ok": {"groups": []}})"},
                 "storage: unexpected reply: invalid type: map",
                 true},
        BadReply{"ServerError", {200, R"({"Err": {"NotFound": ["company", 0]}})"}, "company 0 not found"},
        BadReply{"StatusFrom600",
                 {600, R"({"Ok": []})"},
                 "storage: server {} unreachable: unexpected reply: http status: 600"},
        BadReply{"StatusOf999",
                 {999, R"({"Ok": []})"},
                 "storage: server {} unreachable: unexpected reply: http status: 999"},
        BadReply{"NulAfterTheValue",
                 {200, std::string("{\"Ok\": []}\0garbage", 17)},
                 "storage: server {} unreachable: json: syntax error at byte 11: a NUL byte",
                 true},
        BadReply{"ControlCharactersInTheText",
                 {200, R"({"Err": {"Storage": "a\u001b[2Jb\u0007c\r\nd\u009be"}})"},
                 "storage: a [2Jb c  d e"},
        BadReply{"ControlCharactersInAName",
                 {200, R"({"Err": {"NotFound": ["vou\u001b]0;x\u0007cher", 3]}})"},
                 "vou ]0;x cher 3 not found"}),
    [](const auto& info) { return info.param.name; });

// A server older than notes_to_invoice cannot read its call and answers 422:
// the client says the operation is not offered there, so that the caller can
// do without it; a 422 to any other call stays a failed exchange.
TEST(RemoteBooks, AnOlderServersRefusalOfTheNewestCallIsNotOffered) {
  FakeHttpServer server([](const HttpRequest& r) -> HttpResponse {
    auto call = read_call(r.body);
    if (call && call->method() == "notes_to_invoice")
      return {422, "unknown variant `notes_to_invoice`, expected one of `company`, ..."};
    return {422, "missing field `args`"};
  });
  auto client = RemoteBooks::connect(server.address(), "t0ken", "acme", quick());
  auto notes = client->notes_to_invoice(core::LedgerId{4}, core::voucher::BaseKind::DeliveryNote, std::nullopt);
  ASSERT_FALSE(notes);
  EXPECT_TRUE(engine::is_not_offered(notes.error())) << notes.error();
  auto bills = client->outstanding_bills(core::LedgerId{4}, std::nullopt);
  ASSERT_FALSE(bills);
  EXPECT_FALSE(engine::is_not_offered(bills.error()));
  EXPECT_EQ(bills.error().text(), "storage: server " + server.address() + " unreachable: http status: 422");
}

// A server of an earlier build knows neither the notes left to invoice nor
// the lists' compact reading: each is not offered there, and once refused is
// not asked for again of that server (its callers read through the older
// operations, ui/lists/rows.hpp and ui/report/day_book.hpp); what it knows
// is still asked for each time.
TEST(RemoteBooks, AnEarlierServerIsAskedForEachNewerOperationOnce) {
  std::mutex mutex;
  std::map<std::string, int> asked;
  FakeHttpServer server([&](const HttpRequest& r) -> HttpResponse {
    const std::string method = call_of(r)["method"].get<std::string>();
    {
      std::lock_guard guard(mutex);
      ++asked[method];
    }
    if (method == "ledgers") return ok(Json::array());
    return {422, "unknown variant `" + method + "`, expected one of `company`, ..."};
  });
  auto client = RemoteBooks::connect(server.address(), "t0ken", "acme", quick());
  const core::Date from = testing::day(2025, 4, 1), to = testing::day(2026, 3, 31);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto names = client->ledger_names();
    auto listed = client->voucher_list(from, to);
    auto parts = client->day_book_vouchers(from, to);
    auto notes = client->notes_to_invoice(core::LedgerId{4}, core::voucher::BaseKind::DeliveryNote, std::nullopt);
    for (const engine::BooksError* e : {&names.error(), &listed.error(), &parts.error(), &notes.error()})
      EXPECT_TRUE(engine::is_not_offered(*e)) << *e;
    EXPECT_EQ(listed.error(), engine::not_offered("voucher_list"));
    EXPECT_TRUE(client->ledgers());
  }
  std::lock_guard guard(mutex);
  EXPECT_EQ(asked, (std::map<std::string, int>{{"day_book_vouchers", 1},
                                               {"ledger_names", 1},
                                               {"ledgers", 3},
                                               {"notes_to_invoice", 1},
                                               {"voucher_list", 1}}));
}

// The lists' compact reading of a long period comes a month at a time, as
// the vouchers of a long period do, joined in date order with each voucher
// once: the register's in its later revision, the Day Book's as the part
// read last has it.
TEST(RemoteBooks, TheListsOfALongPeriodComeInPartsWithEachVoucherOnce) {
  std::mutex mutex;
  std::vector<std::string> asked;
  FakeHttpServer server([&](const HttpRequest& r) -> HttpResponse {
    const Json call = call_of(r);
    const std::string method = call["method"].get<std::string>();
    const core::Date from = *core::Date::parse_iso(call["args"]["from"].get<std::string>());
    const core::Date to = *core::Date::parse_iso(call["args"]["to"].get<std::string>());
    uint32_t part = 0;
    {
      std::lock_guard guard(mutex);
      asked.push_back(method + " " + from.iso() + ".." + to.iso());
      part = static_cast<uint32_t>(asked.size());
    }
    // A voucher on each month's first day, and voucher 7 in every part (moved
    // while the parts were read), a revision later in each, on the part's
    // last day.
    Json list = Json::array();
    const auto add = [&](int64_t id, core::Date date, uint32_t rev) {
      if (method == "voucher_list")
        list.push_back(core::json::write(
            engine::ListedVoucher{core::VoucherId{id}, rev, std::to_string(rev), core::VoucherTypeId{1}, date}));
      else
        list.push_back(core::json::write(
            engine::reports::DayBookVoucher{core::VoucherId{id}, std::to_string(rev), core::VoucherTypeId{1}, date}));
    };
    add(100 + from.month(), from, 1);
    add(7, to, part);
    return ok(list);
  });
  auto client = RemoteBooks::connect(server.address(), "t0ken", "acme", quick());
  const core::Date from = testing::day(2025, 4, 1), to = testing::day(2025, 6, 30);

  auto listed = client->voucher_list(from, to);
  ASSERT_TRUE(listed) << listed.error();
  std::vector<std::string> got;
  for (const auto& v : *listed) got.push_back(std::to_string(v.id.value()) + "/" + std::to_string(v.rev));
  EXPECT_EQ(got, (std::vector<std::string>{"104/1", "105/1", "106/1", "7/3"}));
  auto parts = client->day_book_vouchers(from, to);
  ASSERT_TRUE(parts) << parts.error();
  got.clear();
  for (const auto& v : *parts) got.push_back(std::to_string(v.id.value()) + " " + v.number);
  EXPECT_EQ(got, (std::vector<std::string>{"104 1", "105 1", "106 1", "7 6"}));
  EXPECT_EQ(asked, (std::vector<std::string>{
                       "voucher_list 2025-04-01..2025-04-30", "voucher_list 2025-05-01..2025-05-31",
                       "voucher_list 2025-06-01..2025-06-30", "day_book_vouchers 2025-04-01..2025-04-30",
                       "day_book_vouchers 2025-05-01..2025-05-31", "day_book_vouchers 2025-06-01..2025-06-30"}));
}

TEST(RemoteBooks, TransportFailuresNameTheShortenedAddress) {
  // A port that nothing listens on: the listener is closed again at once.
  int port;
  {
    FakeHttpServer gone([](const HttpRequest&) { return ok(nullptr); });
    port = gone.port();
  }
  const std::string address = "http://127.0.0.1:" + std::to_string(port);
  struct Case {
    std::string address, text;
  };
  for (const Case& c : {Case{address + "//", "storage: server " + address + " unreachable: io: Connection refused"},
                        Case{"http://[::1", "storage: server http://[::1 unreachable: bad uri: "},
                        Case{"file:///etc/passwd", "storage: server file:///etc/passwd unreachable: bad uri: "},
                        Case{"", "storage: server  unreachable: "}}) {
    auto client = RemoteBooks::connect(c.address, "t", "acme", quick());
    auto r = client->company();
    ASSERT_FALSE(r) << c.address;
    EXPECT_TRUE(r.error().text().starts_with(c.text)) << c.address << ": " << r.error().text();
  }
}

TEST(RemoteBooks, ValuesOfTheWrongFormAreUnexpectedReplies) {
  struct Case {
    std::string method;
    Json value;
    std::function<std::string(RemoteBooks&)> run;
  };
  const std::vector<Case> cases = {
      {"alter_ledger {}", Json::object(),
       [](RemoteBooks& b) {
         return b.alter_ledger(core::LedgerId{1}, core::ledger::LedgerInput::new_("x", core::GroupId{1}), "a")
             .error()
             .text();
       }},
      {"create_unit text", "7",
       [](RemoteBooks& b) { return b.create_unit(core::inventory::UnitInput::simple("Nos", 0), "a").error().text(); }},
      {"post_vouchers negative", -1, [](RemoteBooks& b) { return b.post_vouchers({}, "a").error().text(); }},
      {"ledger_balance number", 12.5,
       [](RemoteBooks& b) { return b.ledger_balance(core::LedgerId{1}, testing::day(2025, 4, 1)).error().text(); }},
      {"einvoice bare document", Json{{"Version", "1.1"}},
       [](RemoteBooks& b) { return b.einvoice(core::VoucherId{1}).error().text(); }},
  };
  for (const auto& c : cases) {
    FakeHttpServer server([&](const HttpRequest&) { return ok(c.value); });
    auto client = RemoteBooks::connect(server.address(), "t", "acme", quick());
    EXPECT_TRUE(c.run(*client).starts_with("storage: unexpected reply: ")) << c.method << ": " << c.run(*client);
  }
  // A JSON document is taken whatever it is.
  FakeHttpServer server([](const HttpRequest&) { return ok(Json::array({1, "two"})); });
  auto client = RemoteBooks::connect(server.address(), "t", "acme", quick());
  auto doc = client->gstr1_json(testing::sample_period());
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(*doc, Json::array({1, "two"}));
}

TEST(RemoteBooks, BatchOperationsWaitLongerThanTheOrdinaryTimeOut) {
  FakeHttpServer server([](const HttpRequest& r) {
    std::this_thread::sleep_for(400ms);  // a server busy with the call
    return call_of(r)["method"] == "post_vouchers" ? ok(2) : ok(0);
  });
  Settings s = quick();
  s.timeout = 150ms;  // shorter than the server's 400 ms: the ordinary call is lost
  s.batch_timeout = qv_test::scaled(10s);
  auto client = RemoteBooks::connect(server.address(), "t", "acme", s);
  auto posted = client->post_vouchers({testing::sample_draft(1), testing::sample_draft(2)}, "asha");
  ASSERT_TRUE(posted) << posted.error();
  EXPECT_EQ(*posted, 2u);
  auto rebuilt = client->rebuild_balances("asha");
  ASSERT_TRUE(rebuilt) << rebuilt.error();
  auto verify = client->verify();
  ASSERT_FALSE(verify);
  EXPECT_TRUE(verify.error().text().ends_with("timeout: global")) << verify.error().text();
}

TEST(RemoteBooks, AProxyFromTheEnvironmentCarriesTheCalls) {
  FakeHttpServer proxy([](const HttpRequest&) { return ok(Json::array()); });
  ::setenv("HTTP_PROXY", proxy.address().c_str(), 1);
  auto client = RemoteBooks::connect("http://books.example:7420", "t", "acme", quick());
  ::unsetenv("HTTP_PROXY");
  ASSERT_TRUE(client->groups());
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0].target, "http://books.example:7420/api/companies/acme/call");
}

// ---- the company list -----------------------------------------------------------

// A long period's vouchers come in parts: a month at a time, a part whose
// reply passes the limit in halves, joined in date order; a voucher that two
// parts hold (altered to another date between them) is kept once, in its
// later revision; a single day whose reply is too long fails as before.
TEST(RemoteBooks, ALongPeriodsVouchersComeAMonthAtATimeOrSmaller) {
  const core::Date first = *core::Date::parse_iso("2025-04-01");
  auto voucher = [](int64_t id, core::Date date, uint32_t rev) {
    core::voucher::Voucher v;
    v.id = core::VoucherId{id};
    v.rev = rev;
    v.number = std::to_string(id);
    v.draft.voucher_type = core::VoucherTypeId{1};
    v.draft.date = date;
    return v;
  };
  std::mutex mutex;
  std::vector<std::pair<core::Date, core::Date>> asked;
  FakeHttpServer server([&](const HttpRequest& r) -> HttpResponse {
    const Json call = call_of(r);
    const core::Date from = *core::Date::parse_iso(call["args"]["from"].get<std::string>());
    const core::Date to = *core::Date::parse_iso(call["args"]["to"].get<std::string>());
    {
      std::lock_guard guard(mutex);
      asked.emplace_back(from, to);
    }
    // May 2025 is busy: more than 8 of its days do not fit one reply, nor
    // does 15-Jan-2026 alone.
    const bool busy = from.iso() >= "2025-05-01" && to.iso() <= "2025-05-31" && from.days_until(to) >= 8;
    if (busy || (from.iso() <= "2026-01-15" && to.iso() >= "2026-01-15"))
      return {200, std::string(http::kMaxReplyBytes + 1, ' ')};
    // One voucher on each day asked for, and voucher 7 in every part, a
    // revision later in each.
    Json list = Json::array();
    for (core::Date d = from; d <= to; d = d.add_days(1)) {
      if (d.iso() == "2025-06-10")
        list.push_back(core::json::write(voucher(7, d, 1 + static_cast<uint32_t>(asked.size()))));
      list.push_back(core::json::write(voucher(100000 + d.days(), d, 1)));
    }
    return ok(list);
  });
  auto client = RemoteBooks::connect(server.address(), "t0ken", "acme", quick());

  auto half = client->vouchers_between(first, *core::Date::parse_iso("2025-12-31"));
  ASSERT_TRUE(half) << half.error();
  // Every day once, in date order, voucher 7 among them.
  ASSERT_EQ(half->size(), 275u + 1);
  std::vector<core::Date> dates;
  for (const auto& v : *half)
    if (v.id.value() != 7) dates.push_back(v.draft.date);
  for (std::size_t i = 0; i < dates.size(); ++i) EXPECT_EQ(dates[i], first.add_days(static_cast<int64_t>(i)));
  // The parts asked for: April whole, May in parts of at most 8 days, then
  // each month whole, one after the other without gap or overlap.
  ASSERT_FALSE(asked.empty());
  std::vector<std::pair<core::Date, core::Date>> answered;
  for (const auto& [from, to] : asked) {
    const bool may = from.iso() >= "2025-05-01" && to.iso() <= "2025-05-31";
    if (!may || from.days_until(to) < 8) answered.emplace_back(from, to);
    if (!may) {
      EXPECT_EQ(to.add_days(1).day(), 1u) << to.iso();  // a month's last day
    }
  }
  EXPECT_EQ(answered.front().first, first);
  EXPECT_EQ(answered.back().second.iso(), "2025-12-31");
  for (std::size_t i = 1; i < answered.size(); ++i) EXPECT_EQ(answered[i].first, answered[i - 1].second.add_days(1));
  EXPECT_EQ(answered.size(), 8u + 4);  // eight whole months, May in four parts

  // Within a month: one call, as before.
  asked.clear();
  ASSERT_TRUE(client->vouchers_between(first, first.add_days(29)));
  EXPECT_EQ(asked.size(), 1u);

  // One day that does not fit: the reply limit's error.
  auto too_long = client->vouchers_between(*core::Date::parse_iso("2025-12-01"), *core::Date::parse_iso("2026-02-28"));
  ASSERT_FALSE(too_long);
  EXPECT_TRUE(too_long.error().text().ends_with("the reply is longer than 10485760 bytes")) << too_long.error();
}

TEST(RemoteBooks, ADayBookTooLongForOneReplyComesInPartsUnderTheWholePeriodsHeading) {
  using engine::reports::ReportModel;
  using engine::reports::ReportRequest;
  std::mutex mutex;
  std::vector<std::string> asked;  // "company", or the Day Book's period
  FakeHttpServer server([&](const HttpRequest& r) -> HttpResponse {
    const Json call = call_of(r);
    if (call["method"] == "company") {
      std::lock_guard guard(mutex);
      asked.push_back("company");
      return ok(core::json::write(testing::sample_company()));
    }
    auto request = core::json::read<ReportRequest>(call["args"]["request"]);
    if (!request) return {500, ""};
    if (!std::holds_alternative<ReportRequest::DayBook>(request->v))
      return {200, std::string(http::kMaxReplyBytes + 1, ' ')};
    const auto period = std::get<ReportRequest::DayBook>(request->v).period;
    {
      std::lock_guard guard(mutex);
      asked.push_back(period.from.iso() + ".." + period.to.iso());
    }
    // May 2025 is busy: more than 8 of its days do not fit one reply, nor
    // does 10-Mar-2026 alone.
    const bool busy =
        period.from.iso() >= "2025-05-01" && period.to.iso() <= "2025-05-31" && period.from.days_until(period.to) >= 8;
    if (busy || (period.from.iso() <= "2026-03-10" && period.to.iso() >= "2026-03-10"))
      return {200, std::string(http::kMaxReplyBytes + 1, ' ')};
    // A row a day, and voucher 7 on the first day of every part asked for
    // (a voucher moved while the parts were read).
    ReportModel m = engine::reports::day_book_frame(testing::sample_company(), period.from, period.to);
    for (core::Date d = period.from; d <= period.to; d = d.add_days(1)) {
      if (d == period.from)
        m.rows.push_back(
            engine::reports::Row{0, "moved " + d.iso(), {}, engine::reports::Drill::voucher(core::VoucherId{7})});
      m.rows.push_back(
          engine::reports::Row{0, d.iso(), {}, engine::reports::Drill::voucher(core::VoucherId{100000 + d.days()})});
    }
    return ok(core::json::write(m));
  });
  auto client = RemoteBooks::connect(server.address(), "t0ken", "acme", quick());
  const core::Date from = *core::Date::parse_iso("2025-04-01"), to = *core::Date::parse_iso("2026-02-28");

  auto book = client->report(ReportRequest{ReportRequest::DayBook{{from, to}}});
  ASSERT_TRUE(book) << book.error();
  EXPECT_EQ(*book, [&] {
    // The whole period's heading, a row a day in date order, voucher 7 once:
    // in the part read last.
    ReportModel want = engine::reports::day_book_frame(testing::sample_company(), from, to);
    for (core::Date d = from; d <= to; d = d.add_days(1)) {
      if (d.iso() == "2026-02-01")
        want.rows.push_back(
            engine::reports::Row{0, "moved " + d.iso(), {}, engine::reports::Drill::voucher(core::VoucherId{7})});
      want.rows.push_back(
          engine::reports::Row{0, d.iso(), {}, engine::reports::Drill::voucher(core::VoucherId{100000 + d.days()})});
    }
    return want;
  }());
  // The company's name for the heading, then each month, May in parts of at
  // most 8 days (asked for whole, then in halves: 31, 16, 15, 8, 8, 8, 7 days).
  ASSERT_EQ(asked.size(), 1u + 11 + 6);
  EXPECT_EQ(asked[0], "company");
  EXPECT_EQ(asked[1], "2025-04-01..2025-04-30");
  EXPECT_EQ(asked[2], "2025-05-01..2025-05-31");
  EXPECT_EQ(asked.back(), "2026-02-01..2026-02-28");

  // A Day Book within a month is one call; another statement too long for
  // one reply, and a Day Book with a day too long for one reply, fail with
  // the limit.
  asked.clear();
  ASSERT_TRUE(client->report(ReportRequest{ReportRequest::DayBook{{from, from.add_days(29)}}}));
  EXPECT_EQ(asked.size(), 1u);
  for (const ReportRequest& request : {ReportRequest{ReportRequest::TrialBalance{{from, to}}},
                                       ReportRequest{ReportRequest::DayBook{{*core::Date::parse_iso("2026-01-01"),
                                                                             *core::Date::parse_iso("2026-04-30")}}}}) {
    auto too_long = client->report(request);
    ASSERT_FALSE(too_long);
    EXPECT_TRUE(too_long.error().text().ends_with("the reply is longer than 10485760 bytes")) << too_long.error();
  }
}

TEST(ListCompanies, ReadsTheBareArrayAndRefusesWhatIsNotOne) {
  struct Case {
    std::string name, body;
    std::string error;  // empty: the list below
  };
  const std::vector<CompanyEntry> two = {{"acme", "Acme Traders"},
                                         {"zen-2", "Zen (Vault: open it on the server machine)"}};
  const std::vector<Case> cases = {
      {"List",
       R"x([{"slug":"acme","name":"Acme Traders","size":3},{"name":"Zen (Vault: open it on the server machine)","slug":"zen-2"}])x",
       ""},
      {"Envelope", R"({"Ok":[]})", "storage: server {} unreachable: json: invalid type: map"},
      {"MissingName", R"([{"slug":"acme"}])", "storage: server {} unreachable: json: missing field `name`"},
      {"PathSlug", R"([{"slug":"../../.bashrc","name":"x"}])",
       "storage: server {} unreachable: json: invalid company slug \"../../.bashrc\""},
      {"EmptySlug", R"([{"slug":"","name":"x"}])", "storage: server {} unreachable: json: invalid company slug \"\""},
  };
  for (const auto& c : cases) {
    FakeHttpServer server([&](const HttpRequest&) { return HttpResponse{200, c.body}; });
    auto list = list_companies(server.address() + "/", "t0ken");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].target, "/api/companies");
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer t0ken");
    if (c.error.empty()) {
      ASSERT_TRUE(list) << c.name << ": " << list.error();
      EXPECT_EQ(*list, two);
      continue;
    }
    ASSERT_FALSE(list) << c.name;
    std::string expected = c.error;
    expected.replace(expected.find("{}"), 2, server.address());
    EXPECT_TRUE(list.error().text().starts_with(expected)) << c.name << ": " << list.error().text();
  }
  FakeHttpServer refusing([](const HttpRequest&) { return HttpResponse{401, ""}; });
  auto refused = list_companies(refusing.address(), "wrong");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), engine::BooksError::conflict(refusing.address() + " refused the access token"));
}

// ---- held locks and their refresher ----------------------------------------------

// Counts the lock calls for `what` among the requests from `from` on.
std::size_t locks_for(const std::vector<HttpRequest>& seen, const Json& what, std::size_t from = 0) {
  std::size_t n = 0;
  for (std::size_t i = from; i < seen.size(); ++i) {
    Json c = call_of(seen[i]);
    if (c["method"] == "lock" && c["args"]["what"] == what) ++n;
  }
  return n;
}

TEST(HeldLocks, TheRefresherRenewsHeldPairsAndNeverRetakesAReleasedOne) {
  FakeHttpServer server([](const HttpRequest&) { return ok(nullptr); });
  auto client = RemoteBooks::connect(server.address(), "t", "acme", quick());
  const engine::Lock ledger = engine::Lock::Ledger{core::LedgerId{5}};
  const Json ledger_json = Json{{"Ledger", 5}};
  ASSERT_TRUE(client->lock(ledger, "asha"));
  ASSERT_TRUE(client->lock(engine::Lock::Company{}, "asha"));
  ASSERT_TRUE(client->lock(engine::Lock::Company{}, "asha"));  // one pair however often
  ASSERT_TRUE(client->lock(engine::Lock::Company{}, "ravi"));  // another user: another pair
  EXPECT_EQ(client->held_locks().size(), 3u);

  // Refreshes go out under each pair's own user.
  ASSERT_TRUE(server.wait_for([&](const auto& seen) { return locks_for(seen, ledger_json) >= 3; }));
  ASSERT_TRUE(client->unlock(ledger, "asha"));
  const std::size_t released_at = server.requests().size();
  EXPECT_EQ(client->held_locks().size(), 2u);

  // Several passes later the released pair has not been sent again.
  ASSERT_TRUE(server.wait_for([&](const auto& seen) { return locks_for(seen, "Company", released_at) >= 6; }));
  EXPECT_EQ(locks_for(server.requests(), ledger_json, released_at), 0u);
  bool ravi_refreshed = false;
  for (const auto& r : server.requests()) ravi_refreshed |= call_of(r)["args"]["by"] == "ravi";
  EXPECT_TRUE(ravi_refreshed);
}

TEST(HeldLocks, AnUnlockThatFailsStillDropsItsPair) {
  FakeHttpServer server([](const HttpRequest& r) {
    return call_of(r)["method"] == "unlock" ? HttpResponse{503, ""} : ok(nullptr);
  });
  auto client = RemoteBooks::connect(server.address(), "t", "acme", quick());
  const engine::Lock voucher = engine::Lock::Voucher{core::VoucherId{9}};
  ASSERT_TRUE(client->lock(voucher, "asha"));
  auto unlocked = client->unlock(voucher, "asha");
  ASSERT_FALSE(unlocked);
  EXPECT_TRUE(unlocked.error().text().ends_with("http status: 503")) << unlocked.error().text();
  EXPECT_TRUE(client->held_locks().empty());
}

TEST(HeldLocks, OnlyALockAnsweredWithAValueJoinsTheSet) {
  struct Case {
    std::string name;
    HttpResponse answer;
    bool ok;
    bool held;
  };
  for (const Case& c :
       {Case{"Granted", ok(nullptr), true, true},
        Case{"Refused", {200, R"({"Err": {"Conflict": "Rent is being altered by ravi"}})"}, false, false},
        Case{"Unreachable", {502, ""}, false, false}, Case{"WrongValue", ok(Json::object()), false, true}}) {
    FakeHttpServer server([&](const HttpRequest&) { return c.answer; });
    auto client = RemoteBooks::connect(server.address(), "t", "acme", quick());
    auto r = client->lock(engine::Lock::Ledger{core::LedgerId{3}}, "asha");
    EXPECT_EQ(r.has_value(), c.ok) << c.name;
    if (c.name == "Refused") {
      EXPECT_EQ(r.error(), engine::BooksError::conflict("Rent is being altered by ravi"));
    }
    if (c.name == "WrongValue") {
      EXPECT_TRUE(r.error().text().starts_with("storage: unexpected reply: ")) << r.error();
    }
    EXPECT_EQ(client->held_locks().size(), c.held ? 1u : 0u) << c.name;
  }
}

TEST(HeldLocks, DroppingTheClientSendsNothingAndEndsItsRefresher) {
  FakeHttpServer server([](const HttpRequest&) { return ok(nullptr); });
  const int before = refreshers_running();
  auto client = RemoteBooks::connect(server.address(), "t", "acme", quick());
  EXPECT_EQ(refreshers_running(), before + 1);
  ASSERT_TRUE(client->lock(engine::Lock::Company{}, "asha"));
  ASSERT_TRUE(server.wait_for([](const auto& seen) { return seen.size() >= 3; }));
  client.reset();
  const auto deadline = std::chrono::steady_clock::now() + qv_test::scaled(5s);
  while (refreshers_running() != before && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(refreshers_running(), before);
  const std::size_t after = server.requests().size();
  for (const auto& r : server.requests()) EXPECT_NE(call_of(r)["method"], "unlock");
  EXPECT_FALSE(server.wait_for([&](const auto& seen) { return seen.size() > after; }, 100ms));
}

}  // namespace
}  // namespace remote::client
