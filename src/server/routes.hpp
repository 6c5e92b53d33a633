#pragma once
// The two routes of the books server and the checks in front of them.
//
//   GET  /api/companies               200, the JSON array of CompanyEntry
//   POST /api/companies/{slug}/call   200, {"Ok": value} or {"Err": error}
//
// Every request first passes the token check (401 "access token required"),
// then the checks of its framing, all before any body is read; a request
// refused there is answered and its connection closed, since its unread body
// cannot be told apart from a next request. A call needs a JSON content type
// (415) and a body of at most engine::kMaxRequestBytes (413) that is one JSON value
// (400) and a valid call (422); every call that decodes is answered 200. A
// body the memory cannot take is refused with 503 "server busy, try again"
// (the body budget, or an address space limit too small to decode it) or,
// when memory runs out while it is read or decoded, 500.
// Other paths are 404, other methods on the two paths 405.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/books.hpp"
#include "remote/call.hpp"
#include "remote/reply.hpp"
#include "server/hosted.hpp"
#include "server/http_server.hpp"

namespace server {

// A request answered before its body is read: the status and a short
// plain-text reason.
struct Refusal {
  int status = 0;
  std::string text;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// True for "application/json" and "application/{anything}+json", in any case,
// with or without parameters ("application/json; charset=utf-8").
bool is_json_content_type(std::string_view value);

// The path of a request target: the part before any "?", its "%XX" escapes
// decoded (any other "%" kept as it stands).
std::string decoded_path(std::string_view target);

// The checks before routing, in order: the token (401); a method the route
// does not take (405); for a call, a JSON content type (415); no Transfer-Encoding (411); no Content-Encoding other
// than identity (415); a Content-Length that is one decimal number (400) of
// at most engine::kMaxRequestBytes (413); a Content-Length on every method whose body is read
// (411) and none above zero on the others (400). Nothing when the request
// may go on.
std::optional<Refusal> screen(const Request& req, std::string_view token);

// Runs `work` (one call's books work), turning an exception that escapes it
// into `Storage` "call failed: {method}: {what}"; the server goes on serving.
// A failed allocation (std::bad_alloc) passes through: it is answered 500.
remote::Outcome guarded(std::string_view method, const std::function<remote::Outcome()>& work);

// GET /api/companies: the company list, or [] when listing fails unexpectedly.
Response companies(Hosted& host);

// POST /api/companies/{slug}/call, after the checks: reads the body as a call
// (400, 422), runs it on the slug's store, logs it and answers the envelope.
Response call(Hosted& host, std::string_view slug, std::string_view body);

// The server with both routes and the checks before them (the token check
// included), sharing `host`. The calls on one company run one after the
// other without holding a worker thread while they wait; calls on different
// companies run beside each other.
std::unique_ptr<HttpServer> router(std::shared_ptr<Hosted> host, TransportOptions options = {});

}  // namespace server
