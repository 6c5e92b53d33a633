#pragma once
// The blocking HTTP/1.1 client of the remote books client, on libcurl: plain
// HTTP only (no TLS, no other scheme), an overall time-out per request that
// runs from name resolution to the last byte of the reply body, a reply body
// limit, a reply status from 400 to 599 reported as a failure (its body is
// not read; also when the server answered and closed while a large body was
// still being sent), and the proxy taken from the environment when the agent
// is made.
//
//   remote::http::Agent agent;                       // 60-second time-out
//   auto body = agent.post_json(url, "Bearer " + token, write_call(call));
//   if (!body) return unreachable(address, body.error());  // "io: Connection refused", ...
//
// One agent may be used from several threads at once: each request takes an
// idle connection handle of its own (or makes one) and gives it back, so
// consecutive requests reuse their connection.

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace remote::http {

using namespace std::chrono_literals;

// The largest reply body that is read: 10 MiB.
inline constexpr std::size_t kMaxReplyBytes = 10485760;
// How a reply over that limit is described (the end of the failure's text).
inline const std::string& reply_too_long_text() {
  static const std::string text = "the reply is longer than " + std::to_string(kMaxReplyBytes) + " bytes";
  return text;
}
inline constexpr std::chrono::milliseconds kDefaultTimeout = 60s;

// A failed exchange: the reply's status when the server answered 400 to 599,
// and the description of the failure:
//   "http status: {}"   a reply status from 400 to 599
//   "timeout: global"   the overall time-out passed
//   "io: {}"            a refused or reset connection and other I/O failures
//   "host not found"    the host name does not resolve
//   "bad uri: {}"       the address is not a usable plain-HTTP URL
//   "json: {}"          the body could not be read whole, or is not the JSON expected
struct Failure {
  std::optional<int> status;
  std::string description;
  friend bool operator==(const Failure&, const Failure&) = default;
};

template <class T>
using Result = std::expected<T, Failure>;

// The description of a libcurl failure: its result code, the system's error
// number of the failed operation (0 when none) and libcurl's own message.
std::string describe(int curl_code, int os_errno, std::string_view message);

// The proxy of the environment: the first of ALL_PROXY, all_proxy,
// HTTPS_PROXY, https_proxy, HTTP_PROXY and http_proxy that is set and not
// blank, and the host exceptions of NO_PROXY or no_proxy.
struct Proxy {
  std::string address;     // empty: no proxy
  std::string exceptions;  // as the variable holds them
};
Proxy proxy_from_environment();

class Agent {
 public:
  // `timeout`: the overall limit of each request that names none of its own.
  explicit Agent(std::chrono::milliseconds timeout = kDefaultTimeout);
  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  // POSTs `body` with the content type "application/json; charset=utf-8" and
  // the header "Authorization" set to `authorization`; gives the reply body.
  Result<std::string> post_json(const std::string& url, std::string_view authorization, std::string_view body,
                                std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  // GETs `url` with the header "Authorization"; gives the reply body.
  Result<std::string> get(const std::string& url, std::string_view authorization);

 private:
  struct Pool;
  Result<std::string> exchange(const std::string& url, std::string_view authorization, const std::string_view* body,
                               std::chrono::milliseconds timeout);
  std::chrono::milliseconds timeout_;
  Proxy proxy_;
  std::unique_ptr<Pool> pool_;
};

}  // namespace remote::http
