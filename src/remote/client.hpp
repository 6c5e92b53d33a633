#pragma once
// The remote books of one company of a books server: `Books` by HTTP calls.
// Every operation is one call (remote/call.hpp) posted to
// "{address}/api/companies/{slug}/call" with the bearer token; the calling
// thread waits for the reply (60 seconds at most, 30 minutes for the batch
// operations post_vouchers and rebuild_balances, which a server may take long
// over and must never be reported as failed after it committed them).
//
//   auto books = remote::client::RemoteBooks::connect("http://books:7420/", token, "acme-traders");
//   auto ledgers = books->ledgers();     // the first contact with the server
//   auto list = remote::client::list_companies("http://books:7420", token);
//
// Errors: the server's own `BooksError` unchanged; `Conflict` "{} refused the
// access token" for a 401; `engine::not_offered` for a 422 to an operation
// that servers of the first builds do not know (notes_to_invoice,
// ledger_names, voucher_list, day_book_vouchers), after which the client no
// longer asks that server for it; `Storage` "server {} unreachable: {}" for every
// other failed exchange (a description from http_agent.hpp); `Storage`
// "unexpected reply: {}" for a value that does not have the operation's form.
// Nothing is retried, cached or logged.
//
// Edit locks: the client keeps the (target, user) pairs that the server
// granted. While a client lives, one background thread re-sends `lock` for
// every held pair every 60 seconds so that the server's 180-second leases do
// not lapse under an open alteration screen; it re-checks each pair just
// before sending, and a refresh and an unlock of the same client never cross,
// so a released lock is never taken again by a late refresh. An unlock drops
// its pair whatever the server answers: a pair whose unlock failed lapses on
// the server instead of being refreshed for ever. Dropping the client sends
// nothing and ends the thread.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/books.hpp"
#include "remote/call.hpp"
#include "remote/company_entry.hpp"
#include "remote/http_agent.hpp"

namespace remote::client {

using engine::BooksError;
using engine::BooksResult;
using namespace std::chrono_literals;

// The limits of one client; tests shorten them.
struct Settings {
  std::chrono::milliseconds timeout = http::kDefaultTimeout;
  // post_vouchers and rebuild_balances.
  std::chrono::milliseconds batch_timeout = 30min;
  std::chrono::milliseconds renew_every = 60s;
};

// A held edit lock: the target and the user it was taken for.
using HeldLock = std::pair<engine::Lock, std::string>;

// The error of a failed exchange with the server at `address` (already
// without its trailing "/").
BooksError unreachable(std::string_view address, const http::Failure& failure);

// The server's companies, in the order of its reply (a bare JSON array of
// {"slug", "name"}). Any failure, a body that is not such an array and an
// entry whose slug breaks the slug rule included, is `unreachable`.
BooksResult<std::vector<CompanyEntry>> list_companies(std::string_view address, std::string_view token,
                                                      std::chrono::milliseconds timeout = http::kDefaultTimeout);

// How many lock refresher threads are running in this process (for tests).
int refreshers_running();

class RemoteBooks final : public engine::Books {
 public:
  // Makes the client and starts its lock refresher; sends nothing and cannot
  // fail. A slug that breaks the slug rule is never put into a URL: every
  // operation then answers `NotFound` ("company", 0), as the server would.
  static std::shared_ptr<RemoteBooks> connect(std::string_view address, std::string_view token, std::string_view slug,
                                              Settings settings = {});
  ~RemoteBooks() override;

  // The server address without its trailing "/" and the call URL.
  const std::string& address() const;
  const std::string& call_url() const;
  // The pairs held now, in order.
  std::vector<HeldLock> held_locks() const;

  // Sends one call, keeps the held locks for lock and unlock, and reads the
  // reply value as T.
  template <class T>
  BooksResult<T> call(const Call& call);

  // ---- Books ----------------------------------------------------------------
  // Every operation of the list (engine/books_operations.hpp), each one call
  // made by `perform`. A server that refuses an operation newer than the
  // first servers as 422 (one older than the operation) gives
  // `engine::not_offered`, then and at every later call.
  // QV_BOOKS_OPERATIONS expanded: RemoteBooks::company to RemoteBooks::notes_to_invoice, declared (client.cpp).
  QV_BOOKS_OPERATIONS(QV_BOOKS_OVERRIDE)
  // The books server's limit on a request body (engine::kMaxRequestBytes).
  std::optional<uint64_t> max_request_bytes() const override;

  struct Inner;

 private:
  explicit RemoteBooks(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  // Sends the call and keeps the held locks; gives the reply's "Ok" value.
  BooksResult<core::json::Json> exchange(const Call& call);
  // An operation: its call sent and the reply read as its result.
  template <class R>
  BooksResult<typename R::Result> perform(const R& record) {
    return call<typename R::Result>(record);
  }
  // A long period's vouchers, asked for in parts (client.cpp).
  BooksResult<std::vector<Voucher>> perform(const calls::VouchersBetween& record);
  // A Day Book too long for one reply, asked for in parts (client.cpp).
  BooksResult<engine::reports::ReportModel> perform(const calls::Report& record);
  // The lists' compact reading of a long period, asked for in parts (client.cpp).
  BooksResult<std::vector<engine::ListedVoucher>> perform(const calls::VoucherList& record);
  BooksResult<std::vector<engine::reports::DayBookVoucher>> perform(const calls::DayBookVouchers& record);
  template <class R>
  BooksResult<typename R::Result> list_in_parts(const R& whole);
  std::shared_ptr<Inner> inner_;
};

// The reply value of `method` read as T: exactly null for nothing, the
// document unchanged for a JSON document, {"Ok": document} or {"Err":
// [texts]} for an e-document, and T's own JSON reader otherwise. A mismatch is
// `Storage` "unexpected reply: {}".
template <class T>
BooksResult<T> read_value(std::string_view method, const core::json::Json& value);

template <>
BooksResult<void> read_value<void>(std::string_view method, const core::json::Json& value);
template <>
BooksResult<core::json::Json> read_value<core::json::Json>(std::string_view method, const core::json::Json& value);
template <>
BooksResult<engine::DocumentOutcome> read_value<engine::DocumentOutcome>(std::string_view method,
                                                                         const core::json::Json& value);

template <class T>
BooksResult<T> read_value(std::string_view, const core::json::Json& value) {
  auto v = core::json::read<T>(value);
  if (!v) return std::unexpected(BooksError::storage("unexpected reply: " + v.error().message));
  return std::move(*v);
}

template <class T>
BooksResult<T> RemoteBooks::call(const Call& c) {
  auto value = exchange(c);
  if (!value) return std::unexpected(std::move(value.error()));
  return read_value<T>(c.method(), *value);
}

}  // namespace remote::client
