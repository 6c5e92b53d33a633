#include "server/routes.hpp"

#include <charconv>
#include <exception>
#include <regex>

#include "core/text.hpp"
#include "remote/company_entry.hpp"
#include "remote/dispatch.hpp"
#include "server/auth.hpp"
#include "server/logging.hpp"
#include "server/token.hpp"

namespace server {

namespace {

// The call route; the slug may hold anything here (a percent-encoded "/" too)
// and is judged by the slug rule afterwards.
constexpr const char* kCallPattern = R"(/api/companies/(.*)/call)";

const std::regex& call_route() {
  static const std::regex r(kCallPattern);
  return r;
}

bool is_call(const httplib::Request& req) { return req.method == "POST" && std::regex_match(req.path, call_route()); }

// The methods whose body the HTTP library reads before routing.
bool reads_body(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE" || method == "PRI";
}

std::string lower_trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return core::text::ascii_lower(s);
}

void plain(httplib::Response& res, int status, std::string text) {
  res.status = status;
  res.set_content(std::move(text), "text/plain; charset=utf-8");
}

// Answers a refusal and ends the connection once the answer is out: the
// content provider writes the whole text and then reports failure, which makes
// the HTTP library close the connection instead of reading the unread body as
// the next request.
void answer_and_close(httplib::Response& res, const Refusal& r) {
  res.status = r.status;
  res.set_header("Connection", "close");
  auto text = std::make_shared<std::string>(r.text);
  res.set_content_provider(text->size(), "text/plain; charset=utf-8",
                           [text](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             sink.write(text->data() + offset, length);
                             return false;
                           });
}

}  // namespace

bool is_json_content_type(std::string_view value) {
  const std::string media = lower_trimmed(value.substr(0, value.find(';')));
  if (media == "application/json") return true;
  constexpr std::string_view kApp = "application/", kSuffix = "+json";
  return media.size() > kApp.size() + kSuffix.size() && media.starts_with(kApp) && media.ends_with(kSuffix) &&
         media.find('/', kApp.size()) == std::string::npos;
}

std::optional<Refusal> screen(const httplib::Request& req, std::string_view token) {
  // 1. The token, before anything else is looked at.
  if (!authorized(req.get_header_value("Authorization"), token)) return Refusal{401, "access token required"};

  // 2. A call takes JSON only.
  if (is_call(req) && !is_json_content_type(req.get_header_value("Content-Type")))
    return Refusal{415, "a call needs the content type application/json"};

  // 3. The framing. The HTTP library would read a chunked body past the size
  //    limit and inflate a compressed one without bound: neither is taken.
  if (req.has_header("Transfer-Encoding"))
    return Refusal{411, "a request body needs a Content-Length; Transfer-Encoding is not accepted"};
  if (req.has_header("Content-Encoding") && lower_trimmed(req.get_header_value("Content-Encoding")) != "identity")
    return Refusal{415, "compressed request bodies are not accepted"};

  if (req.headers.count("Content-Length") > 1) return Refusal{400, "more than one Content-Length"};
  if (req.has_header("Content-Length")) {
    const std::string value = req.get_header_value("Content-Length");
    uint64_t length = 0;
    const bool digits =
        !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) return Refusal{400, "the Content-Length is not a number"};
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (ec == std::errc::result_out_of_range || length > kMaxBody)
      return Refusal{413, "the request body is longer than " + std::to_string(kMaxBody) + " bytes"};
    if (length > 0 && !reads_body(req.method)) return Refusal{400, "this request carries no body"};
  } else if (reads_body(req.method)) {
    // Without a length the library would read until the peer closes, unbounded.
    return Refusal{411, "a request body needs a Content-Length"};
  }
  return std::nullopt;
}

remote::Outcome guarded(std::string_view method, const std::function<remote::Outcome()>& work) {
  try {
    return work();
  } catch (const std::exception& e) {
    return std::unexpected(engine::BooksError::storage("call failed: " + std::string(method) + ": " + e.what()));
  } catch (...) {
    return std::unexpected(engine::BooksError::storage("call failed: " + std::string(method) + ": unknown fault"));
  }
}

void companies(Hosted& host, httplib::Response& res) {
  std::vector<remote::CompanyEntry> list;
  try {
    list = host.companies();
  } catch (...) {
    list.clear();
  }
  res.status = 200;
  res.set_content(remote::write_company_list(list), "application/json");
}

void call(Hosted& host, std::string_view slug, std::string_view body, httplib::Response& res) {
  if (!core::text::is_utf8(slug)) return plain(res, 400, "the company in the path is not valid UTF-8");
  auto parsed = remote::read_call(body);
  if (!parsed)
    return plain(res, parsed.error().kind == remote::CallError::Kind::Syntax ? 400 : 422, parsed.error().message);

  const std::string method(parsed->method());
  remote::Outcome outcome = guarded(method, [&]() -> remote::Outcome {
    auto store = host.store(slug);
    if (!store) return std::unexpected(std::move(store.error()));
    return remote::dispatch(**store, *parsed);
  });
  std::string reply = remote::write_reply(outcome);
  logging::call_done(method, outcome);
  res.status = 200;
  res.set_content(std::move(reply), "application/json");
}

std::unique_ptr<HttpServer> router(std::shared_ptr<Hosted> host) {
  auto http = std::make_unique<HttpServer>();
  http->set_payload_max_length(kMaxBody);
  http->set_pre_routing_handler([host](const httplib::Request& req, httplib::Response& res) {
    if (auto r = screen(req, host->token())) {
      answer_and_close(res, *r);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // A client that waits for "100 Continue" before sending its body gets the
  // refusal instead, so a refused body is not even sent.
  http->set_expect_100_continue_handler([host](const httplib::Request& req, httplib::Response& res) {
    if (auto r = screen(req, host->token())) {
      answer_and_close(res, *r);
      return r->status;
    }
    return 100;
  });
  http->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    plain(res, 500, "internal error");
  });
  http->Get("/api/companies",
            [host](const httplib::Request&, httplib::Response& res) { companies(*host, res); });
  http->Post(kCallPattern, [host](const httplib::Request& req, httplib::Response& res) {
    call(*host, req.matches[1].str(), req.body, res);
  });
  return http;
}

}  // namespace server
