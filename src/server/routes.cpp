#include "server/routes.hpp"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <iterator>
#include <new>

#include "core/on_threads.hpp"
#include "core/text.hpp"
#include "remote/company_entry.hpp"
#include "remote/dispatch.hpp"
#include "server/auth.hpp"
#include "server/logging.hpp"
#include "server/token.hpp"

namespace server {

namespace {

constexpr std::string_view kListPath = "/api/companies";
constexpr std::string_view kCallPrefix = "/api/companies/";
constexpr std::string_view kCallSuffix = "/call";
constexpr std::string_view kPlain = "text/plain; charset=utf-8";
constexpr std::string_view kJsonType = "application/json";

// The slug of a call path "/api/companies/{slug}/call" (the slug may hold
// anything here, a decoded "/" too, and is judged by the slug rule later).
std::optional<std::string> call_slug(std::string_view path) {
  if (path.size() < kCallPrefix.size() + kCallSuffix.size() || !path.starts_with(kCallPrefix) ||
      !path.ends_with(kCallSuffix))
    return std::nullopt;
  return std::string(path.substr(kCallPrefix.size(), path.size() - kCallPrefix.size() - kCallSuffix.size()));
}

bool is_call(const Request& req) { return req.method == "POST" && call_slug(decoded_path(req.target)).has_value(); }

// The methods that carry a body.
bool reads_body(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE" || method == "PRI";
}

std::string lower_trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return core::text::ascii_lower(s);
}

Response plain(int status, std::string text) { return Response{status, std::string(kPlain), std::move(text), false}; }

// Answers 500 when memory ran out; should even the text not be made, the
// empty answer (which allocates nothing) goes, and the transport answers it
// with its own.
void reply_out_of_memory(const Reply& reply, std::string_view what) {
  Response r{500, {}, {}, true};
  try {
    r = plain(500, "out of memory " + std::string(what));
  } catch (...) {}
  reply(std::move(r));
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A body from this size up is decoded as heavy work (on at most half the
// workers); a smaller one decodes at once.
constexpr std::size_t kHeavyBody = 64 * 1024;

// A body from this size up gives its decoding memory back to the system.
constexpr std::size_t kTrimAbove = 1 << 20;

// What decoding a body is taken to cost, in bytes per body byte: twice the
// most a call of the protocol was measured to take (8 times its body).
constexpr std::size_t kDecodeCost = 16;

// Whether decoding a body of `size` bytes fits under the process's address
// space limit (always, without one): a failed allocation inside the JSON
// library is not always recoverable, so such a decoding is not begun. What
// is in use is what the allocator has handed out; room the allocator has
// reserved but not handed out is available to the decoding too.
bool decoding_fits(std::size_t size) {
  rlimit limit{};
  if (size < kTrimAbove || ::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  const struct mallinfo2 heap = ::mallinfo2();
  const std::size_t used = heap.uordblks + heap.hblkhd;
  return used < limit.rlim_cur && size <= (limit.rlim_cur - used) / kDecodeCost;
}

// The calls that change nothing and may answer much: while the budget has
// no room they are refused 503 before they run. A call that changes the
// books always runs (its answer is small, and once committed it is answered).
bool large_read(std::string_view method) {
  constexpr std::string_view kLarge[] = {
      "groups",          "ledgers",          "voucher_types",   "units",        "stock_groups",      "stock_categories",
      "godowns",         "stock_items",      "cost_categories", "cost_centres", "outstanding_bills", "vouchers_between",
      "voucher_history", "verify",           "report",          "gstr1_json",   "gstr3b_json",       "ledger_names",
      "voucher_list",    "day_book_vouchers"};
  return std::find(std::begin(kLarge), std::end(kLarge), method) != std::end(kLarge);
}

// Whether a fault of the JSON reader was a failed allocation.
bool out_of_memory(std::string_view message) { return message.find("bad_alloc") != std::string_view::npos; }

// A call whose body decoded, or the answer that refuses it (400, 422; 500
// when memory ran out). The body is consumed.
std::expected<remote::Call, Response> read_call_body(std::string_view slug, std::string& body) {
  if (!core::text::is_utf8(slug)) return std::unexpected(plain(400, "the company in the path is not valid UTF-8"));
  auto parsed = remote::take_call(body);
  if (!parsed) {
    if (out_of_memory(parsed.error().message)) return std::unexpected(plain(500, "out of memory decoding the request"));
    return std::unexpected(
        plain(parsed.error().kind == remote::CallError::Kind::Syntax ? 400 : 422, parsed.error().message));
  }
  return std::move(*parsed);
}

// Runs a decoded call on the slug's store, logs it and answers the envelope.
Response run_call(Hosted& host, std::string_view slug, const remote::Call& parsed) {
  const std::string method(parsed.method());
  // The reply text is written from the result as it is encoded, never
  // through a JSON value of the whole answer.
  std::string reply;
  remote::Outcome outcome = guarded(method, [&]() -> remote::Outcome {
    auto store = host.store(slug);
    if (!store) return std::unexpected(std::move(store.error()));
    // The vouchers of a period are written as the store reads them.
    storage::Store& books = **store;
    remote::ReplyText text =
        remote::dispatch_reply(books, parsed, [&books](core::Date from, core::Date to, const auto& each) {
          return books.each_voucher_between(from, to, each);
        });
    reply = std::move(text.text);
    if (text.error) return std::unexpected(std::move(*text.error));
    return core::json::Json(nullptr);
  });
  if (reply.empty()) reply = remote::write_reply(outcome);  // the fault of the call itself
  logging::call_done(method, outcome);
  // A thread the system would not give: the server is busy, not the call wrong.
  const bool no_thread = !outcome && engine::is_thread_start_failure(outcome.error());
  return Response{no_thread ? 503 : 200, std::string(kJsonType), std::move(reply), false};
}

class Router final : public Service {
 public:
  explicit Router(std::shared_ptr<Hosted> host) : host_(std::move(host)) {}

  std::optional<Response> screen(const Request& head) const override {
    auto r = server::screen(head, host_->token());
    if (!r) return std::nullopt;
    return plain(r->status, std::move(r->text));
  }

  void handle(Request request, Workers& workers, Reply reply) override {
    const std::string path = decoded_path(request.target);
    if (path == kListPath) {
      if (request.method != "GET") return reply(plain(405, "only GET lists the companies"));
      return workers.post([host = host_, reply] {
        try {
          reply(companies(*host));
        } catch (const std::bad_alloc&) {
          reply_out_of_memory(reply, "listing the companies");
        }
      });
    }
    auto slug = call_slug(path);
    if (!slug) return reply(plain(404, "not found"));
    if (request.method != "POST") return reply(plain(405, "a call is a POST"));

    // Decoding a body (up to 256 MiB) is heavy work for a worker: never on
    // more than half of them. The call then waits for the calls before it
    // on the same company without holding a worker, so a busy company never
    // holds up the others.
    auto body = std::make_shared<std::string>(std::move(request.body));
    const bool heavy = body->size() >= kHeavyBody;
    auto decode = [host = host_, &workers, reply, slug = std::move(*slug), body, heavy,
                   budget = std::move(request.budget)]() mutable {
      try {
        if (!decoding_fits(body->size())) {
          *body = std::string();
          return reply(plain(503, "server busy, try again"));
        }
        const bool large = body->size() >= kTrimAbove;
        auto parsed = read_call_body(slug, *body);
        budget.reset();
        // The decoding's memory goes back to the system, not only to the heap.
        if (large) ::malloc_trim(0);
        if (!parsed) return reply(std::move(parsed.error()));
        auto call = std::make_shared<remote::Call>(std::move(*parsed));
        auto run = [host, &workers, reply, slug, call, large]() mutable {
          try {
            if (large_read(call->method()) && !workers.budget_has_room())
              return reply(plain(503, "server busy, try again"));
            Response answer = run_call(*host, slug, *call);
            call.reset();
            // The memory of a large body or of the records of a large answer
            // goes back to the system (that of the answer once it is written).
            if (large || answer.body.size() >= kTrimAbove) ::malloc_trim(0);
            reply(std::move(answer));
          } catch (const std::bad_alloc&) {
            call.reset();
            ::malloc_trim(0);
            reply_out_of_memory(reply, "answering the call");
          } catch (...) {
            reply(plain(500, "internal error"));
          }
        };
        // A small call whose company is idle runs on this thread at once.
        if (valid_slug(slug) && !heavy) workers.run_serial_now(slug, std::move(run));
        else if (valid_slug(slug)) workers.post_serial(slug, std::move(run));
        else run();  // not found at once: no file is looked at
      } catch (const std::bad_alloc&) {
        *body = std::string();
        budget.reset();
        ::malloc_trim(0);
        reply_out_of_memory(reply, "decoding the request");
      } catch (...) {
        reply(plain(500, "internal error"));
      }
    };
    if (heavy) workers.post_heavy(std::move(decode));
    else workers.post(std::move(decode));
  }

 private:
  std::shared_ptr<Hosted> host_;
};

}  // namespace

bool is_json_content_type(std::string_view value) {
  const std::string media = lower_trimmed(value.substr(0, value.find(';')));
  if (media == "application/json") return true;
  constexpr std::string_view kApp = "application/", kSuffix = "+json";
  return media.size() > kApp.size() + kSuffix.size() && media.starts_with(kApp) && media.ends_with(kSuffix) &&
         media.find('/', kApp.size()) == std::string::npos;
}

std::string decoded_path(std::string_view target) {
  target = target.substr(0, target.find('?'));
  std::string out;
  out.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size()) {
      const int hi = hex_digit(target[i + 1]), lo = hex_digit(target[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += target[i];
  }
  return out;
}

std::optional<Refusal> screen(const Request& req, std::string_view token) {
  // 1. The token, before anything else is looked at.
  if (!authorized(req.header("Authorization"), token)) return Refusal{401, "access token required"};

  // 2. A method the route does not take, whatever the framing says.
  const std::string path = decoded_path(req.target);
  if (path == kListPath && req.method != "GET") return Refusal{405, "only GET lists the companies"};
  if (call_slug(path) && req.method != "POST") return Refusal{405, "a call is a POST"};

  // 3. A call takes JSON only.
  if (is_call(req) && !is_json_content_type(req.header("Content-Type")))
    return Refusal{415, "a call needs the content type application/json"};

  // 4. The framing: a chunked body could run past the size limit and a
  //    compressed one inflate without bound; neither is taken.
  if (req.has_header("Transfer-Encoding"))
    return Refusal{411, "a request body needs a Content-Length; Transfer-Encoding is not accepted"};
  if (req.has_header("Content-Encoding") && lower_trimmed(req.header("Content-Encoding")) != "identity")
    return Refusal{415, "compressed request bodies are not accepted"};

  if (req.header_count("Content-Length") > 1) return Refusal{400, "more than one Content-Length"};
  if (req.has_header("Content-Length")) {
    const std::string_view value = req.header("Content-Length");
    uint64_t length = 0;
    const bool digits = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) return Refusal{400, "the Content-Length is not a number"};
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (ec == std::errc::result_out_of_range || length > engine::kMaxRequestBytes)
      return Refusal{413, "the request body is longer than " + std::to_string(engine::kMaxRequestBytes) + " bytes"};
    if (length > 0 && !reads_body(req.method)) return Refusal{400, "this request carries no body"};
  } else if (reads_body(req.method)) {
    // Without a length the body would run until the peer closes, unbounded.
    return Refusal{411, "a request body needs a Content-Length"};
  }
  return std::nullopt;
}

remote::Outcome guarded(std::string_view method, const std::function<remote::Outcome()>& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    throw;  // answered 500 by the caller, not as a fault of the books
  } catch (const std::exception& e) {
    return std::unexpected(engine::BooksError::storage("call failed: " + std::string(method) + ": " + e.what()));
  } catch (...) {
    return std::unexpected(engine::BooksError::storage("call failed: " + std::string(method) + ": unknown fault"));
  }
}

Response companies(Hosted& host) {
  std::vector<remote::CompanyEntry> list;
  try {
    list = host.companies();
  } catch (...) {
    list.clear();
  }
  return Response{200, std::string(kJsonType), remote::write_company_list(list), false};
}

Response call(Hosted& host, std::string_view slug, std::string_view body) {
  std::string text(body);
  auto parsed = read_call_body(slug, text);
  if (!parsed) return std::move(parsed.error());
  return run_call(host, slug, *parsed);
}

std::unique_ptr<HttpServer> router(std::shared_ptr<Hosted> host, TransportOptions options) {
  return std::make_unique<HttpServer>(std::make_shared<Router>(std::move(host)), options);
}

}  // namespace server
