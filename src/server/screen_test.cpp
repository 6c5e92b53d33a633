/*
 * Tests the checks a request passes before its body is read, and the wrapper that turns faults of
 * a call into errors. Requests are built in memory and handed straight to authorized,
 * is_json_content_type, screen and guarded, so no server, socket or store takes part. The tests
 * share only a constant token and a small request builder, and can run in any order.
 */
#include <gtest/gtest.h>

#include "server/auth.hpp"
#include "server/routes.hpp"

namespace server {
namespace {

const std::string kToken = "0123456789abcdef0123456789abcdef";

// The comparison is exact: the scheme's case, the single space and the token's full length all
// count. The two wrong values of the right length differ in the first and in the last byte, so a
// comparison that skips either end fails here.
TEST(TokenCheck, TakesOnlyTheExactBearerValue) {
  EXPECT_TRUE(authorized("Bearer " + kToken, kToken));
  for (const std::string& value : std::vector<std::string>{
           "",
           "Bearer",
           "Bearer ",
           "bearer " + kToken,
           "BEARER " + kToken,
           "Bearer  " + kToken,
           "Bearer " + kToken + " ",
           " Bearer " + kToken,
           "Bearer " + kToken.substr(1),
           "Bearer " + kToken + "0",
           "Bearer 0123456789abcdef0123456789abcdee",  // right length, last byte wrong
           "Bearer x123456789abcdef0123456789abcdef",  // right length, first byte wrong
           "Basic " + kToken,
           kToken,
       })
    EXPECT_FALSE(authorized(value, kToken)) << value;
}

TEST(TokenCheck, AValueWithBytesOutsideVisibleAsciiCountsAsAbsent) {
  // Header and token agree byte for byte here, so only the check on the header's bytes can refuse
  // it.
  const std::string token = "t\xc3\xa9st";  // a token that could only ever match such bytes
  EXPECT_FALSE(authorized("Bearer " + token, token));
  EXPECT_FALSE(authorized("Bearer \x01" + kToken.substr(1), kToken));
  EXPECT_TRUE(authorized("Bearer a\tb", "a\tb"));  // a tab is allowed
}

TEST(ContentType, JsonWithOrWithoutParameters) {
  // The value is cut at the first ";" before it is trimmed and lowered, which is why the blank in
  // "json ;charset" does no harm.
  for (const char* yes : {"application/json", "application/json; charset=utf-8", "Application/JSON",
                          "  application/json ;charset=UTF-8", "application/vnd.books+json"})
    EXPECT_TRUE(is_json_content_type(yes)) << yes;
  // "application/+json" fails because something must stand between the slash and the suffix, and
  // "application/x/y+json" because of its second slash.
  for (const char* no : {"", "text/plain", "application/jsonx", "text/json", "application/+json",
                         "application/x/y+json", "multipart/form-data", "application/json-patch"})
    EXPECT_FALSE(is_json_content_type(no)) << no;
}

// Headers stay a list, so a case can repeat a name, as the one with two Content-Length entries
// does.
Request request(std::string method, std::string target, std::vector<Header> headers) {
  Request r;
  r.method = std::move(method);
  r.target = std::move(target);
  r.headers = std::move(headers);
  return r;
}

TEST(Screen, TheTokenComesFirstThenTheContentTypeThenTheFraming) {
  const std::string auth = "Bearer " + kToken;
  const std::string json = "application/json; charset=utf-8";
  struct Case {
    Request req;
    int status;  // 0: goes on
  };
  // Rows that break several rules at once pin the order of the checks: without a token, a wrong
  // content type and the length "x" still give 401, and text/plain with an oversized length gives
  // 415, not 413. The limit is inclusive: 268435456 (256 * 1024 * 1024) goes on, one more is 413.
  // The 23-digit length does not fit 64 bits and is 413 through the range error of the parse,
  // while "-1" fails the digits check with 400. "/elsewhere" gets 411, since screen judges framing
  // on unknown paths too and leaves the 404 to the routing.
  const Case cases[] = {
      {request("GET", "/api/companies", {{"Authorization", auth}}), 0},
      {request("GET", "/api/companies", {}), 401},
      {request("POST", "/api/companies/acme/call", {{"Content-Type", "text/plain"}, {"Content-Length", "x"}}), 401},
      {request("POST", "/api/companies/acme/call",
               {{"Authorization", auth}, {"Content-Type", json}, {"Content-Length", "2"}}),
       0},
      {request("POST", "/api/companies/acme/call", {{"Authorization", auth}, {"Content-Length", "2"}}), 415},
      {request("POST", "/api/companies/acme/call",
               {{"Authorization", auth}, {"Content-Type", "text/plain"}, {"Content-Length", "999999999999"}}),
       415},
      {request("POST", "/api/companies/acme/call",
               {{"Authorization", auth}, {"Content-Type", json}, {"Content-Length", "268435456"}}),
       0},
      {request("POST", "/api/companies/acme/call",
               {{"Authorization", auth}, {"Content-Type", json}, {"Content-Length", "268435457"}}),
       413},
      {request("POST", "/api/companies/acme/call",
               {{"Authorization", auth}, {"Content-Type", json}, {"Content-Length", "99999999999999999999999"}}),
       413},
      {request("POST", "/api/companies/acme/call",
               {{"Authorization", auth}, {"Content-Type", json}, {"Content-Length", "-1"}}),
       400},
      {request("POST", "/api/companies/acme/call",
               {{"Authorization", auth}, {"Content-Type", json}, {"Content-Length", "1"}, {"Content-Length", "2"}}),
       400},
      {request("POST", "/api/companies/acme/call", {{"Authorization", auth}, {"Content-Type", json}}), 411},
      {request("POST", "/api/companies/acme/call",
               {{"Authorization", auth}, {"Content-Type", json}, {"Transfer-Encoding", "chunked"}}),
       411},
      {request(
           "POST", "/api/companies/acme/call",
           {{"Authorization", auth}, {"Content-Type", json}, {"Content-Length", "2"}, {"Content-Encoding", "gzip"}}),
       415},
      {request("POST", "/api/companies/acme/call",
               {{"Authorization", auth},
                {"Content-Type", json},
                {"Content-Length", "2"},
                {"Content-Encoding", "identity"}}),
       0},
      {request("GET", "/api/companies", {{"Authorization", auth}, {"Content-Length", "5"}}), 400},
      {request("GET", "/api/companies", {{"Authorization", auth}, {"Content-Length", "0"}}), 0},
      {request("PUT", "/elsewhere", {{"Authorization", auth}}), 411},
      // A method the route does not take is 405, framed or not.
      {request("DELETE", "/api/companies/acme/call", {{"Authorization", auth}}), 405},
      {request("PUT", "/api/companies/acme/call",
               {{"Authorization", auth}, {"Content-Type", json}, {"Content-Length", "2"}}),
       405},
      {request("PATCH", "/api/companies/acme/call", {{"Authorization", auth}, {"Transfer-Encoding", "chunked"}}), 405},
      {request("GET", "/api/companies/acme/call", {{"Authorization", auth}}), 405},
      {request("POST", "/api/companies", {{"Authorization", auth}, {"Content-Length", "2"}}), 405},
      {request("DELETE", "/api/companies", {{"Authorization", auth}}), 405},
      {request("DELETE", "/api/companies", {{"Content-Length", "2"}}), 401},
  };
  for (const auto& c : cases) {
    auto r = screen(c.req, kToken);
    // No refusal counts as status 0; on a mismatch the refusal's text is printed as well.
    EXPECT_EQ(r ? r->status : 0, c.status) << c.req.method << " " << c.req.target << (r ? ": " + r->text : "");
  }
  // Compares the whole Refusal, so the wording clients receive is fixed along with the status.
  auto refused = screen(request("GET", "/api/companies", {{"Authorization", "bearer " + kToken}}), kToken);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(*refused, (Refusal{401, "access token required"}));
}

TEST(Guarded, AnEscapingFaultBecomesAStorageError) {
  auto out = guarded("post_voucher", []() -> remote::Outcome { throw std::runtime_error("boom"); });
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error(), engine::BooksError::storage("call failed: post_voucher: boom"));
  // An int is no std::exception, so this reaches the catch-all branch, which has no what() to
  // quote.
  auto odd = guarded("company", []() -> remote::Outcome { throw 42; });
  ASSERT_FALSE(odd.has_value());
  EXPECT_TRUE(odd.error().is<engine::BooksError::Storage>());
  // A result that is returned, not thrown, comes through unchanged.
  EXPECT_EQ(*guarded("company", [] { return remote::Outcome(nullptr); }), core::json::Json(nullptr));
}

}  // namespace
}  // namespace server
