// The tests' HTTP client (server_fixture_test.hpp), on Beast.

#include "server/server_fixture_test.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "core/text.hpp"

namespace server::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Sends one request at a time over a kept connection and turns the response into a Reply. Get and
// Post both go through exchange, which connects when there is no stream, then writes the request
// and reads the response, each as an asynchronous step that run_step drives to its end on the
// calling thread. Stream and read buffer stay in Impl between calls without a lock, so one Client
// must not serve two threads at once.
struct Client::Impl {
  Impl(std::string h, int p) : host(std::move(h)), port(p) {}
  std::string host;
  int port;
  asio::io_context ioc;
  std::optional<beast::tcp_stream> stream;
  beast::flat_buffer buffer;
};

std::string Client::Reply::get_header_value(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (core::text::ascii_lower(k) == core::text::ascii_lower(name)) return v;
  return "";
}

Client::Client(std::string host, int port) : impl_(std::make_unique<Impl>(std::move(host), port)) {}
Client::~Client() = default;

std::optional<Client::Reply> Client::Get(const std::string& target, const Headers& headers) {
  return exchange("GET", target, headers, nullptr, "");
}

std::optional<Client::Reply> Client::Post(const std::string& target, const Headers& headers, const std::string& body,
                                          const std::string& content_type) {
  // The pointer tells an empty body from none: a Post of "" still sends Content-Type, while the
  // null of Get leaves it out.
  return exchange("POST", target, headers, &body, content_type);
}

namespace {

// Runs one asynchronous step of the stream to its end: Beast's stream
// time-out (expires_after) holds for asynchronous steps only, so a server
// that never answers fails the step at the time-out instead of holding the
// test.
template <class Start>
beast::error_code run_step(asio::io_context& ioc, Start start) {
  beast::error_code result;
  start([&](beast::error_code ec, auto&&...) { result = ec; });
  // A run that has used up its work leaves the context stopped, and a stopped context returns from
  // run at once without calling the handler.
  ioc.restart();
  ioc.run();
  return result;
}

}  // namespace

std::optional<Client::Reply> Client::exchange(const std::string& method, const std::string& target,
                                              const Headers& headers, const std::string* body,
                                              const std::string& content_type) {
  auto& i = *impl_;
  // A kept connection may have been closed by the server meanwhile: one more
  // try on a new connection then.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Read before connecting. The second try finds the stream empty, so this is false then and its
    // failure is returned.
    const bool reused = i.stream.has_value();
    beast::error_code ec;
    if (!i.stream) {
      i.stream.emplace(i.ioc);
      // Bytes left from the old connection would be parsed as the start of the new response.
      i.buffer.clear();
      i.stream->expires_after(timeout_);
      const tcp::endpoint to(asio::ip::make_address(i.host), static_cast<unsigned short>(i.port));
      ec = run_step(i.ioc, [&](auto done) { i.stream->async_connect(to, done); });
      if (ec) {
        i.stream.reset();
        return std::nullopt;
      }
    }
    http::request<http::string_body> req{http::string_to_verb(method), target, 11};
    req.set(http::field::host, i.host);
    for (const auto& [k, v] : headers) req.insert(k, v);
    if (body) {
      req.set(http::field::content_type, content_type);
      req.body() = *body;
    }
    req.prepare_payload();
    // One deadline for the write and the read together; connecting had its own.
    i.stream->expires_after(timeout_);
    ec = run_step(i.ioc, [&](auto done) { http::async_write(*i.stream, req, done); });
    http::response_parser<http::string_body> parser;
    // Lifts the parser's default limit, at which a large response would fail.
    parser.body_limit(boost::none);
    if (!ec) ec = run_step(i.ioc, [&](auto done) { http::async_read(*i.stream, i.buffer, parser, done); });
    if (ec) {
      i.stream.reset();
      // A time-out is not among these errors, so a silent server is waited for only once.
      if (reused &&
          (ec == http::error::end_of_stream || ec == asio::error::connection_reset || ec == asio::error::broken_pipe))
        continue;
      return std::nullopt;
    }
    auto res = parser.release();
    Reply r;
    r.status = static_cast<int>(res.result_int());
    r.body = std::move(res.body());
    for (const auto& f : res) r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    // The next call then connects at once instead of failing on a closed connection first.
    if (!res.keep_alive()) i.stream.reset();
    return r;
  }
  return std::nullopt;
}

}  // namespace server::testing
