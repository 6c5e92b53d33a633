// The server over HTTP: the router on 127.0.0.1 with an ephemeral port, over a
// temporary data folder holding a company made by the store.

#include <gtest/gtest.h>

#include <sstream>

#include <spdlog/sinks/ostream_sink.h>

#include "server/logging.hpp"
#include "server/server_fixture_test.hpp"
#include "storage/file/vault.hpp"

namespace server {
namespace {

using core::json::Json;
using testing::make_company;
using testing::raw_exchange;
using testing::RunningServer;
using testing::TempDir;

const std::string kToken = "9f86d081884c7d659a2feaa0c55ad015";
const char* kJson = "application/json; charset=utf-8";

// Each test gets its own folder, log and running server, so nothing carries over from one test to
// the next.
class Http : public ::testing::Test {
 protected:
  void SetUp() override {
    make_company(tmp.path(), "acme", "Acme Traders");
    // The debug level is needed because a successful call is logged at debug; at info, a check for
    // an "ok method=" line would find nothing. The sink writes into `log` by reference, so tests
    // can search its text.
    logging::install(logging::make_logger(std::make_shared<spdlog::sinks::ostream_sink_mt>(log), spdlog::level::debug));
    server = std::make_unique<RunningServer>(tmp.path(), kToken);
    client = std::make_unique<testing::Client>("127.0.0.1", server->port());
    client->set_read_timeout(10, 0);
  }
  void TearDown() override {
    // The connection goes first and the server next, before `log` is read, so the text being
    // searched is no longer written by requests. Dropping the installed logger then matters
    // because its sink refers to `log`, which dies with the fixture.
    client.reset();
    server.reset();
    logging::install(nullptr);
    // Standing in TearDown, this check covers the log of every test here, including those that
    // send wrong or malformed tokens.
    EXPECT_EQ(log.str().find(kToken), std::string::npos) << "the token reached the log";
  }

  // An empty value gives the correct header. Anything else is taken as the whole header value,
  // scheme included, which lets a test misspell "Bearer" as well as the token.
  testing::Headers auth(std::string value = "") const {
    return {{"Authorization", value.empty() ? "Bearer " + kToken : value}};
  }

  // The slug goes into the path as it stands, so a caller can send percent escapes such as "a%2Fb"
  // untouched.
  std::optional<testing::Client::Reply> post(const std::string& slug, const std::string& body, const char* type = kJson,
                                             testing::Headers headers = {}) {
    // Empty headers mean "use the valid token", not "send none". A test that wants a request
    // without a token has to pass some unrelated header instead.
    if (headers.empty()) headers = auth();
    return client->Post(("/api/companies/" + slug + "/call").c_str(), headers, body, type);
  }

  // The reply envelope of one call on a company.
  Json call(const std::string& slug, const std::string& method, Json args) {
    // The indented dump puts line breaks and spaces in the body, so these calls also show that
    // whitespace between JSON tokens is accepted.
    auto r = post(slug, Json{{"method", method}, {"args", std::move(args)}}.dump(2));
    EXPECT_TRUE(r) << method;
    // The ASSERT macros need a function returning void, so a failure is recorded with EXPECT and a
    // null Json is returned in place of the reply.
    if (!r) return Json();
    // Status 200 is expected even when the operation itself fails: the outcome is in the envelope,
    // as "Ok" or "Err", and callers have to look there.
    EXPECT_EQ(r->status, 200) << method << ": " << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    auto j = core::json::parse(r->body);
    EXPECT_TRUE(j.has_value()) << r->body;
    return j ? *j : Json();
  }

  // The "Ok" value of a call that must succeed.
  Json ok(const std::string& method, Json args) {
    // The company is fixed to "acme"; a test on another company uses call() directly. On failure
    // the answer is null, so the test goes on and later lookups may fail too.
    Json reply = call("acme", method, std::move(args));
    EXPECT_TRUE(reply.contains("Ok")) << method << " answered " << reply.dump();
    return reply.contains("Ok") ? reply["Ok"] : Json();
  }

  // Members are destroyed in reverse order, so even without TearDown the client and server would
  // go before the log and the folder they depend on.
  TempDir tmp;
  std::ostringstream log;
  std::unique_ptr<RunningServer> server;
  std::unique_ptr<testing::Client> client;
};

// ---- the token -----------------------------------------------------------

TEST_F(Http, EveryRouteNeedsTheExactToken) {
  const std::string wrong = "Bearer 0000000000000000000000000000000";  // right length
  // Five ways to be wrong: no header, another token of the same length, a lower-case scheme, two
  // spaces after the scheme, and a token lacking its first two characters. The last would slip
  // through a comparison that accepted a suffix.
  for (testing::Headers h : {testing::Headers{}, auth(wrong + "0"), auth("bearer " + kToken), auth("Bearer  " + kToken),
                             auth("Bearer " + kToken.substr(2))}) {
    auto list = client->Get("/api/companies", h);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->status, 401);
    EXPECT_EQ(list->body, "access token required");
    client = std::make_unique<testing::Client>("127.0.0.1", server->port());  // the refusal closed the connection

    // The stray X header keeps post() from filling in the valid token for the case that has no
    // header at all.
    auto c = post("acme", "{not json", kJson, h.empty() ? testing::Headers{{"X", "y"}} : h);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->status, 401);  // before the malformed body is looked at
    EXPECT_EQ(c->body, "access token required");
    client = std::make_unique<testing::Client>("127.0.0.1", server->port());
  }
  // The same route with the right token answers 200, which shows that the refusals above came from
  // the token and not from the route.
  auto list = client->Get("/api/companies", auth());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->status, 200);
}

TEST_F(Http, ARefusedRequestIsAnsweredWithoutReadingItsBodyAndClosed) {
  // The body is announced but never sent: a server that read it would not answer.
  auto r = raw_exchange(server->port(),
                        "POST /api/companies/acme/call HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer nope\r\n"
                        "Content-Type: application/json\r\nContent-Length: 1000000\r\n\r\n{\"method\"");
  // Only 9 of the announced 1000000 bytes were sent, so a server waiting for the rest could not
  // have produced this answer.
  EXPECT_EQ(r.status(), 401) << r.text;
  EXPECT_EQ(r.body(), "access token required");
  EXPECT_TRUE(r.closed);

  // A client waiting for "100 Continue" gets the refusal instead.
  r = raw_exchange(server->port(),
                   "POST /api/companies/acme/call HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer nope\r\n"
                   "Content-Type: application/json\r\nContent-Length: 10\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(r.status(), 401) << r.text;
  // An interim "100 Continue" would stand in the text before the final status, so the whole text
  // is searched and not just the status.
  EXPECT_EQ(r.text.find("100 Continue"), std::string::npos) << r.text;
}

// ---- the body ------------------------------------------------------------

TEST_F(Http, ABodyThatIsNoCallIsRefusedWithItsStatus) {
  struct Case {
    std::string body;
    const char* type;
    int status;
  };
  // The statuses separate three layers: 415 for a content type other than JSON, 400 for text that
  // does not parse as JSON, and 422 for valid JSON that is not a call. The 422 group includes a
  // repeated "method" key, a method name in the wrong case and a null where the method does not
  // take one.
  const Case cases[] = {
      {R"({"method": "company", "args": {}})", "text/plain", 415},
      {R"({"method": "company", "args": {}})", "application/x-www-form-urlencoded", 415},
      {"{\"method\": \"company\",", kJson, 400},
      {R"({"method": "company", "args": {}} trailing)", kJson, 400},
      {"", kJson, 400},
      {R"({"method": "company"})", kJson, 422},
      {R"({"method": "company", "args": []})", kJson, 422},
      {R"({"method": "Company", "args": {}})", kJson, 422},
      {R"({"method": "rebuild_balance", "args": {"by": "a"}})", kJson, 422},
      {R"({"method": "company", "method": "groups", "args": {}})", kJson, 422},
      {R"({"method": "outstanding_bills", "args": {"except": null}})", kJson, 422},
      {R"(["company"])", kJson, 422},
      {R"("company")", kJson, 422},
  };
  for (const auto& c : cases) {
    auto r = post("acme", c.body, c.type);
    ASSERT_TRUE(r) << c.body;
    EXPECT_EQ(r->status, c.status) << c.body << " as " << c.type << ": " << r->body;
    EXPECT_FALSE(r->body.empty());
    // Each case starts on a new connection, so a refusal that closes the old one cannot disturb
    // the next case.
    client = std::make_unique<testing::Client>("127.0.0.1", server->port());
  }
  // Refused bodies run no books work and log nothing.
  EXPECT_EQ(log.str(), "");
}

TEST_F(Http, TheBodyLimitAndTheFramingAreCheckedBeforeReading) {
  // The head stops after a complete header and has no blank line yet, so each case below can add
  // its own framing headers and end the block itself.
  const std::string head = "POST /api/companies/acme/call HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + kToken +
                           "\r\nContent-Type: application/json\r\n";
  // The limit is 256 * 1024 * 1024 = 268435456 bytes, and this announces one more. The single byte
  // that follows shows that the announced length is judged, not the amount received.
  auto big = raw_exchange(server->port(), head + "Content-Length: 268435457\r\n\r\n{");
  EXPECT_EQ(big.status(), 413) << big.text;
  EXPECT_TRUE(big.closed);

  // Exactly the limit is taken: the server waits for the body instead of refusing.
  auto limit =
      raw_exchange(server->port(), head + "Content-Length: 268435456\r\n\r\n{", false, std::chrono::milliseconds(700));
  // No text and an open connection after 700 ms mean the length was accepted and the server is
  // waiting for the other 268435455 bytes.
  EXPECT_EQ(limit.text, "");
  EXPECT_FALSE(limit.closed);

  // A chunked body carries no length up front, so it gets the same 411 as a request that gives no
  // length at all.
  auto chunked = raw_exchange(server->port(), head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n");
  EXPECT_EQ(chunked.status(), 411) << chunked.text;
  // The content type is right here; the 415 comes from the encoding, so a compressed body is not
  // unpacked.
  auto gzip = raw_exchange(server->port(), head + "Content-Encoding: gzip\r\nContent-Length: 4\r\n\r\nabcd");
  EXPECT_EQ(gzip.status(), 415) << gzip.text;
  auto no_length = raw_exchange(server->port(), head + "\r\n");
  EXPECT_EQ(no_length.status(), 411) << no_length.text;
}

TEST_F(Http, ACallLeavesTheConnectionOpenForTheNext) {
  // Taking a lock one already holds succeeds again, so this request can be repeated with the same
  // answer every time.
  const std::string body = R"({"method":"lock","args":{"what":"Company","by":"asha"}})";
  const std::string one = "POST /api/companies/acme/call HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + kToken +
                          "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\n\r\n" + body;
  // One socket serves the whole test. If the server closed it after an answer, the next exchange
  // would fail.
  testing::Connection c(server->port());
  for (int i = 0; i < 20; ++i) {  // any number of requests on one connection
    auto r = c.exchange(one);
    EXPECT_EQ(r.status(), 200) << r.text;
    EXPECT_EQ(r.body(), R"({"Ok":null})");
  }
  // A malformed call is answered on the same connection too: its body was read.
  const std::string bad = "{";
  // The announced length of 1 matches the one-byte body exactly. The server can therefore find the
  // start of the next request although this body is not valid JSON.
  auto r = c.exchange("POST /api/companies/acme/call HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + kToken +
                      "\r\nContent-Type: application/json\r\nContent-Length: 1\r\n\r\n" + bad);
  EXPECT_EQ(r.status(), 400) << r.text;
  EXPECT_EQ(c.exchange(one).status(), 200);
}

TEST_F(Http, PipelinedCallsAreAnsweredInOrder) {
  // The first ledger in the list will do, whatever its name: the drafts only need a second ledger
  // to balance against.
  const Json cash = ok("ledgers", Json::object())[0]["id"];
  Json payment;
  for (const auto& t : ok("voucher_types", Json::object()))
    if (t["name"] == "Payment") payment = t["id"];
  Json expenses;
  for (const auto& g : ok("groups", Json::object()))
    if (g["name"] == "Indirect Expenses") expenses = g["id"];
  // The input is written by the core's own writer, so the test does not repeat the field names of
  // a ledger.
  const Json rent =
      ok("create_ledger",
         {{"input", core::json::write(core::ledger::LedgerInput::new_("Rent", core::GroupId{expenses.get<int64_t>()}))},
          {"by", "asha"}});

  // Three calls in one write, before any answer.
  std::string pipelined;
  // The narration is the mark that ties each answer to its request, since the three drafts are
  // otherwise the same.
  const char* narrations[] = {"first", "second", "third"};
  for (const char* narration : narrations) {
    // The two entries add up to zero: 10.00 on one ledger and -10.00 on the other.
    const Json draft{{"voucher_type", payment},
                     {"date", "2025-04-05"},
                     {"manual_number", nullptr},
                     {"reference", ""},
                     {"narration", narration},
                     {"status", "Posted"},
                     {"entries", Json::array({Json{{"ledger", rent}, {"amount", "10.00"}},
                                              Json{{"ledger", cash}, {"amount", "-10.00"}}})}};
    const std::string body = Json{{"method", "post_voucher"}, {"args", {{"draft", draft}, {"by", "asha"}}}}.dump();
    // Each request carries its own exact length, since the length is all that separates one body
    // from the request that follows it.
    pipelined += "POST /api/companies/acme/call HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + kToken +
                 "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                 body;
  }
  testing::Connection c(server->port());
  auto first = c.exchange(pipelined);  // sends all three, reads the first answer
  // An empty exchange sends nothing and reads the next answer. Elements of a braced list are
  // evaluated from left to right, so the answers are read in the order they arrive.
  std::vector<testing::RawReply> replies{first, c.exchange(""), c.exchange("")};
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(replies[i].status(), 200) << replies[i].text;
    auto reply = core::json::parse(replies[i].body());
    ASSERT_TRUE(reply.has_value()) << replies[i].text;
    EXPECT_EQ((*reply)["Ok"]["narration"], narrations[i]) << replies[i].body();
  }
  // Counted through the fixture's own client, not the pipelined connection: each of the three
  // requests posted exactly one voucher.
  EXPECT_EQ(ok("vouchers_between", {{"from", "2025-04-01"}, {"to", "2026-03-31"}}).size(), 3u);
}

TEST_F(Http, AHeaderValueHoldingAControlByteIsRefused) {
  struct Case {
    const char* name;
    std::string header;
  };
  // The explicit length 5 keeps the NUL and "junk" in the string; without it the text would end at
  // the NUL. A comparison that stopped there would take the first case for the right token.
  const Case cases[] = {
      {"NUL after the token", "Authorization: Bearer " + kToken + std::string("\0junk", 5)},
      {"NUL alone", "Authorization: Bearer " + kToken + "\r\nX-Note: a" + std::string(1, '\0') + "b"},
      {"escape", "Authorization: Bearer " + kToken + "\r\nX-Note: a\x1b[31mb"},
      {"delete", "Authorization: Bearer " + kToken + "\r\nX-Note: a\x7f"},
      {"bare line feed", "Authorization: Bearer " + kToken + "\r\nX-Note: a\nb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = raw_exchange(server->port(), "GET /api/companies HTTP/1.1\r\nHost: x\r\n" + c.header + "\r\n\r\n");
    // The answer is 400 and not 401 even when the byte follows the token itself, so the control
    // byte decides before the token does.
    EXPECT_EQ(r.status(), 400) << r.text;
    EXPECT_TRUE(r.closed);
  }
  // A tab and bytes above ASCII are allowed in a value.
  auto r = raw_exchange(server->port(),
                        "GET /api/companies HTTP/1.1\r\nHost: x\r\nX-Note: a\tb \xc3\xa9\r\n"
                        "Authorization: Bearer " +
                            kToken + "\r\nConnection: close\r\n\r\n");
  // The two bytes c3 a9 are "é" in UTF-8. The request asks for the connection to be closed because
  // the exchange is a single one.
  EXPECT_EQ(r.status(), 200) << r.text;
}

// ---- companies and calls -------------------------------------------------

TEST_F(Http, AnUnknownOrInvalidSlugIsNotFoundWithStatus200) {
  // The folder is listed before and after, so a lookup that created a file for an unknown slug
  // would show up as a difference.
  const auto before = testing::entries_of(tmp.path() / "companies");
  // Decoded, "a%2Fb" is "a/b" and "%2e%2e" is "..", so a path separator and a parent folder are
  // tried in escaped form too. "ACME" shows that slugs are case-sensitive.
  for (const char* slug : {"nobody", "..", "a.b", "a%2Fb", "a%20b", "caf%C3%A9", "%2e%2e", "ACME"}) {
    Json reply = call(slug, "company", Json::object());
    EXPECT_EQ(reply, Json::parse(R"({"Err": {"NotFound": ["company", 0]}})")) << slug;
  }
  EXPECT_EQ(testing::entries_of(tmp.path() / "companies"), before);
  // The error text is logged without quotes while the method is quoted, as logging::call_done
  // writes them.
  EXPECT_NE(log.str().find("refused method=\"company\" error=company 0 not found"), std::string::npos) << log.str();

  // %FF decodes to a byte that cannot occur in UTF-8. Such a path is refused as malformed with
  // 400, unlike a readable slug that merely names no company.
  auto bad_path = post("%FF", R"({"method": "company", "args": {}})");
  ASSERT_TRUE(bad_path);
  EXPECT_EQ(bad_path->status, 400);
}

TEST_F(Http, ADeletedCompanyIsNotFoundAlthoughItsStoreIsOpen) {
  (void)call("acme", "lock", {{"what", "Company"}, {"by", "asha"}});
  // On POSIX systems a removed file stays usable through descriptors already open, so the store
  // opened by the first call could still answer. The server has to notice that the name is gone.
  std::filesystem::remove(tmp.path() / "companies" / "acme.ledger");
  EXPECT_EQ(call("acme", "lock", {{"what", "Company"}, {"by", "asha"}}),
            Json::parse(R"({"Err": {"NotFound": ["company", 0]}})"));
  // The refused call must not bring the file back, for instance by opening the store anew and
  // creating it empty.
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "companies" / "acme.ledger"));
}

TEST_F(Http, EditLocksAreTakenAndReleasedThroughTheCompanysStore) {
  const Json ledger = Json::parse(R"({"Ledger": 1})");
  EXPECT_EQ(call("acme", "lock", {{"what", ledger}, {"by", "asha@desk"}}), Json::parse(R"({"Ok": null})"));
  // Refreshing one's own lease is fine; another holder is refused.
  EXPECT_EQ(call("acme", "lock", {{"what", ledger}, {"by", "asha@desk"}}), Json::parse(R"({"Ok": null})"));
  Json refused = call("acme", "lock", {{"what", ledger}, {"by", "ravi@till"}});
  ASSERT_TRUE(refused.contains("Err")) << refused.dump();
  EXPECT_TRUE(refused["Err"].contains("Conflict")) << refused.dump();
  // The conflict text names the current holder, so the person refused can see who has the record
  // open.
  EXPECT_NE(refused["Err"]["Conflict"].get<std::string>().find("asha@desk"), std::string::npos) << refused.dump();
  // A different record is free.
  EXPECT_EQ(call("acme", "lock", {{"what", {{"Voucher", 9}}}, {"by", "ravi@till"}}), Json::parse(R"({"Ok": null})"));
  // Only the holder's unlock releases.
  EXPECT_EQ(call("acme", "unlock", {{"what", ledger}, {"by", "ravi@till"}}), Json::parse(R"({"Ok": null})"));
  // The unlock by someone else was answered with Ok but changed nothing, which only a further
  // attempt to lock can show.
  EXPECT_TRUE(call("acme", "lock", {{"what", ledger}, {"by", "ravi@till"}}).contains("Err"));
  EXPECT_EQ(call("acme", "unlock", {{"what", ledger}, {"by", "asha@desk"}}), Json::parse(R"({"Ok": null})"));
  EXPECT_EQ(call("acme", "lock", {{"what", ledger}, {"by", "ravi@till"}}), Json::parse(R"({"Ok": null})"));
  EXPECT_NE(log.str().find("refused method=\"lock\" error="), std::string::npos) << log.str();
  // The level, the logger's name and the message follow the pattern set in make_logger; "DEBUG"
  // fills its five places, so no padding precedes it.
  EXPECT_NE(log.str().find("DEBUG quorvantis_server: ok method=\"unlock\""), std::string::npos) << log.str();
}

TEST_F(Http, TheCompanyListNamesEveryCompany) {
  auto r = client->Get("/api/companies", auth());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  // Compared as text, so the compact form and the order of the keys, slug before name, are checked
  // as well.
  EXPECT_EQ(r->body, R"([{"slug":"acme","name":"Acme Traders"}])");
}

TEST_F(Http, AVaultProtectedCompanyIsListedButLocked) {
  make_company(tmp.path(), "safe", "Safe Books");
  auto set = storage::vault::set_vault_password(tmp.path() / "companies" / "safe.ledger", std::nullopt, "s3cret-pass");
  ASSERT_TRUE(set.has_value()) << set.error().text();
  // The call is made twice so that the first failed opening leaves nothing behind that would make
  // the second answer differently.
  for (int attempt = 0; attempt < 2; ++attempt)
    EXPECT_EQ(call("safe", "company", Json::object()),
              Json::parse(R"({"Err": {"Locked": "this company is protected by a Vault password"}})"));
  auto r = client->Get("/api/companies", auth());
  ASSERT_TRUE(r);
  auto list = core::json::parse(r->body);
  ASSERT_TRUE(list.has_value()) << r->body;
  // The delimiter j is needed because the text itself contains a closing parenthesis followed by a
  // quote, which would end a plain raw string. The list shows the slug with a note where the name
  // "Safe Books" would be.
  EXPECT_NE(r->body.find(R"j({"slug":"safe","name":"safe (Vault: open it on the server machine)"})j"),
            std::string::npos)
      << r->body;
}

TEST_F(Http, VouchersArePostedAmendedAndCancelledAndReportedOver) {
  Json first = call("acme", "company", Json::object());
  ASSERT_TRUE(first.contains("Ok")) << first.dump();
  EXPECT_EQ(first["Ok"]["name"], "Acme Traders");

  // A name that is not found is reported with ADD_FAILURE and gives null, because a lambda that
  // returns a value cannot use the ASSERT macros.
  auto id_named = [](const Json& list, std::string_view name) -> Json {
    for (const auto& e : list)
      if (e["name"] == name) return e["id"];
    ADD_FAILURE() << name << " not in " << list.dump();
    return Json();
  };
  const Json payment = id_named(ok("voucher_types", Json::object()), "Payment");
  const Json cash = id_named(ok("ledgers", Json::object()), "Cash");
  const Json expenses = id_named(ok("groups", Json::object()), "Indirect Expenses");

  Json ledger_input =
      core::json::write(core::ledger::LedgerInput::new_("Rent", core::GroupId{expenses.get<int64_t>()}));
  const Json rent = ok("create_ledger", {{"input", ledger_input}, {"by", "asha@desk"}});
  ASSERT_TRUE(rent.is_number_integer()) << rent.dump();

  // The amount is used twice, the second time with "-" in front, so "500.00" gives entries of
  // 500.00 and -500.00 and the draft balances.
  auto draft = [&](const char* amount) {
    return Json{{"voucher_type", payment},
                {"date", "2025-04-05"},
                {"manual_number", nullptr},
                {"reference", ""},
                {"narration", "April rent"},
                {"status", "Posted"},
                {"entries", Json::array({Json{{"ledger", rent}, {"amount", amount}},
                                         Json{{"ledger", cash}, {"amount", std::string("-") + amount}}})}};
  };

  // Post.
  Json posted = ok("post_voucher", {{"draft", draft("500.00")}, {"by", "asha@desk"}});
  ASSERT_TRUE(posted.is_object()) << posted.dump();
  const Json voucher = posted["id"];
  // The revision starts at 1 and each change adds one: the amendment makes it 2 and the
  // cancellation 3.
  EXPECT_EQ(posted["rev"], 1);
  EXPECT_EQ(posted["status"], "Posted");
  EXPECT_FALSE(posted["number"].get<std::string>().empty());

  // Amend, under the editor's own lock.
  EXPECT_EQ(ok("lock", {{"what", {{"Voucher", voucher}}}, {"by", "asha@desk"}}), Json(nullptr));
  Json amended = ok("amend_voucher", {{"id", voucher}, {"draft", draft("600.00")}, {"by", "asha@desk"}});
  EXPECT_EQ(amended["rev"], 2);
  // Only the leading digits are compared, so the check does not depend on how many decimals the
  // amount is written with.
  EXPECT_EQ(amended["entries"][0]["amount"].get<std::string>().substr(0, 3), "600");
  EXPECT_EQ(ok("unlock", {{"what", {{"Voucher", voucher}}}, {"by", "asha@desk"}}), Json(nullptr));

  // A balance travels as decimal text with its sign.
  Json cash_balance = ok("ledger_balance", {{"id", cash}, {"as_of", "2026-03-31"}});
  ASSERT_TRUE(cash_balance.is_string()) << cash_balance.dump();
  // The amendment replaced the posted amount: cash stands at -600, not at -500 - 600 = -1100.
  EXPECT_EQ(cash_balance.get<std::string>().substr(0, 4), "-600");

  // A report.
  Json tb =
      ok("report",
         {{"request",
           {{"TrialBalance", {{"period", {{"from", "2025-04-01"}, {"to", "2026-03-31"}}}, {"detailed", false}}}}}});
  ASSERT_TRUE(tb.is_object()) << tb.dump();
  EXPECT_FALSE(tb["title"].get<std::string>().empty());
  EXPECT_FALSE(tb["rows"].empty());
  // A request without parameters is a bare string, while one with parameters is an object whose
  // single key names the report.
  EXPECT_TRUE(ok("report", {{"request", "DataCheck"}}).is_object());

  // Cancel.
  Json cancelled = ok("cancel_voucher", {{"id", voucher}, {"by", "asha@desk"}});
  EXPECT_EQ(cancelled["status"], "Cancelled");
  EXPECT_EQ(cancelled["rev"], 3);
  // The three entries are the posting, the amendment and the cancellation. Cancelling keeps the
  // voucher and its past, so it can still be fetched below.
  EXPECT_EQ(ok("voucher_history", {{"id", voucher}}).size(), 3u);
  EXPECT_EQ(ok("voucher", {{"id", voucher}})["status"], "Cancelled");

  // The batch and the rebuild are told apart by name.
  Json two = ok("post_vouchers", {{"drafts", Json::array({draft("10.00"), draft("20.00")})}, {"by", "asha@desk"}});
  // The batch answers with the number of vouchers posted, not with the vouchers: two drafts give
  // 2.
  EXPECT_EQ(two, Json(2));
  EXPECT_EQ(ok("rebuild_balances", {{"by", "asha@desk"}}), Json(0));

  // An operation's own error comes back under "Err" with status 200.
  Json missing = call("acme", "voucher", {{"id", 999999}});
  EXPECT_EQ(missing, Json::parse(R"({"Err": {"NotFound": ["voucher", 999999]}})"));
}

}  // namespace
}  // namespace server
