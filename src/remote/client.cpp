#include "remote/client.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "engine/report_accounts.hpp"
#include "remote/reply.hpp"

namespace remote::client {

// Wakes the refresher early when its client is dropped.
struct Wake {
  std::mutex mutex;
  std::condition_variable cv;
  bool gone = false;  // guarded by mutex
};

namespace {

using core::json::Json;

std::atomic<int> g_refreshers{0};

std::string without_trailing_slashes(std::string_view address) {
  while (!address.empty() && address.back() == '/') address.remove_suffix(1);
  return std::string(address);
}

http::Failure json_failure(std::string message) { return http::Failure{std::nullopt, "json: " + std::move(message)}; }

// The operations that servers of the first builds do not know: the notes
// left to invoice and the lists' compact reading. Their callers do without
// them (to_invoice.hpp) or read the same through older operations.
bool newer_than_first_servers(const Call& call) {
  return std::holds_alternative<calls::NotesToInvoice>(call.v) || std::holds_alternative<calls::LedgerNames>(call.v) ||
         std::holds_alternative<calls::VoucherList>(call.v) || std::holds_alternative<calls::DayBookVouchers>(call.v);
}

}  // namespace

struct RemoteBooks::Inner {
  Inner(std::string address_, std::string token, std::string_view slug_, Settings settings_)
      : address(std::move(address_)),
        slug_ok(valid_slug(slug_)),
        url(slug_ok ? address + "/api/companies/" + std::string(slug_) + "/call" : std::string()),
        authorization("Bearer " + std::move(token)),
        settings(settings_),
        agent(settings_.timeout),
        wake(std::make_shared<Wake>()) {}

  ~Inner() {
    std::lock_guard guard(wake->mutex);
    wake->gone = true;
    wake->cv.notify_all();
  }

  // Posts one call and reads the envelope: the "Ok" value, the "Err" error,
  // or the error of the failed exchange.
  BooksResult<Json> send(const Call& call) {
    if (!slug_ok) return std::unexpected(BooksError::not_found("company", 0));
    const uint64_t bit = uint64_t{1} << call.v.index();
    if (not_offered_here.load() & bit) return std::unexpected(engine::not_offered(call.method()));
    const bool batch =
        std::holds_alternative<calls::PostVouchers>(call.v) || std::holds_alternative<calls::RebuildBalances>(call.v);
    auto body = agent.post_json(url, authorization, write_call(call),
                                batch ? std::optional(settings.batch_timeout) : std::nullopt);
    if (!body) {
      // A server older than an operation cannot read its call and refuses
      // it as 422: the operation is not offered there, and is not asked for
      // again of this server.
      if (body.error().status == 422 && newer_than_first_servers(call)) {
        not_offered_here.fetch_or(bit);
        return std::unexpected(engine::not_offered(call.method()));
      }
      return std::unexpected(unreachable(address, body.error()));
    }
    auto parsed = parse_body(*body);
    if (!parsed) return std::unexpected(unreachable(address, json_failure(parsed.error().message)));
    auto outcome = read_reply(*parsed);
    if (!outcome) return std::unexpected(unreachable(address, json_failure(outcome.error().message)));
    return std::move(*outcome);
  }

  bool holds(const HeldLock& pair) {
    std::lock_guard guard(held_mutex);
    return held.contains(pair);
  }

  // One pass of the refresher over the pairs held when it starts.
  void renew_all() {
    std::vector<HeldLock> pairs;
    {
      std::lock_guard guard(held_mutex);
      pairs.assign(held.begin(), held.end());
    }
    for (const auto& pair : pairs) {
      // Held across the re-check and the whole exchange: an unlock of this
      // client waits for the refresh in flight, and a refresh that starts
      // after the unlock dropped its pair sees it gone.
      std::lock_guard order(renew_mutex);
      if (!holds(pair)) continue;
      (void)send(calls::Lock{pair.first, pair.second});  // the reply is of no use
    }
  }

  const std::string address;  // without trailing "/"
  const bool slug_ok;
  const std::string url;
  const std::string authorization;
  const Settings settings;
  http::Agent agent;
  std::shared_ptr<Wake> wake;

  // The operations this server refused as one older than them (a bit per
  // position in the list).
  std::atomic<uint64_t> not_offered_here{0};
  static_assert(kMethods.size() <= 64);

  std::mutex renew_mutex;  // orders refreshes against unlocks; never taken under held_mutex
  mutable std::mutex held_mutex;
  std::set<HeldLock> held;  // guarded by held_mutex
};

namespace {

// The refresher of one client: holds only a weak reference between passes,
// and ends when the client is gone.
void renew_in_background(const std::shared_ptr<RemoteBooks::Inner>& inner) {
  std::weak_ptr<RemoteBooks::Inner> weak = inner;
  std::shared_ptr<Wake> wake = inner->wake;
  const auto every = inner->settings.renew_every;
  try {
    g_refreshers.fetch_add(1);
    std::thread([weak = std::move(weak), wake = std::move(wake), every] {
      while (true) {
        {
          std::unique_lock lock(wake->mutex);
          if (wake->cv.wait_for(lock, every, [&] { return wake->gone; })) break;
        }
        auto strong = weak.lock();
        if (!strong) break;
        strong->renew_all();
        // `strong` may be the last reference: the client is then freed here.
      }
      g_refreshers.fetch_sub(1);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the client works without refreshing its locks,
    // whose leases then lapse on the server 180 seconds after they were taken.
    g_refreshers.fetch_sub(1);
  }
}

}  // namespace

int refreshers_running() { return g_refreshers.load(); }

BooksError unreachable(std::string_view address, const http::Failure& failure) {
  if (failure.status == 401) return BooksError::conflict(std::string(address) + " refused the access token");
  return BooksError::storage("server " + std::string(address) + " unreachable: " + failure.description);
}

BooksResult<std::vector<CompanyEntry>> list_companies(std::string_view address, std::string_view token,
                                                      std::chrono::milliseconds timeout) {
  const std::string base = without_trailing_slashes(address);
  http::Agent agent(timeout);
  auto body = agent.get(base + "/api/companies", "Bearer " + std::string(token));
  if (!body) return std::unexpected(unreachable(base, body.error()));
  auto parsed = parse_body(*body);
  if (!parsed) return std::unexpected(unreachable(base, json_failure(parsed.error().message)));
  auto entries = core::json::read<std::vector<CompanyEntry>>(*parsed);
  if (!entries) return std::unexpected(unreachable(base, json_failure(entries.error().message)));
  for (const auto& e : *entries)
    if (!valid_slug(e.slug))
      return std::unexpected(unreachable(
          base,
          json_failure("invalid company slug " + Json(e.slug).dump(-1, ' ', false, Json::error_handler_t::replace))));
  return std::move(*entries);
}

// ---- the client -------------------------------------------------------------

std::shared_ptr<RemoteBooks> RemoteBooks::connect(std::string_view address, std::string_view token,
                                                  std::string_view slug, Settings settings) {
  auto inner = std::make_shared<Inner>(without_trailing_slashes(address), std::string(token), slug, settings);
  renew_in_background(inner);
  return std::shared_ptr<RemoteBooks>(new RemoteBooks(std::move(inner)));
}

RemoteBooks::~RemoteBooks() = default;

const std::string& RemoteBooks::address() const { return inner_->address; }
const std::string& RemoteBooks::call_url() const { return inner_->url; }

std::vector<HeldLock> RemoteBooks::held_locks() const {
  std::lock_guard guard(inner_->held_mutex);
  return {inner_->held.begin(), inner_->held.end()};
}

BooksResult<Json> RemoteBooks::exchange(const Call& call) {
  Inner& in = *inner_;
  if (const auto* unlock = std::get_if<calls::Unlock>(&call.v)) {
    // The pair leaves the held set before the unlock is sent, whatever the
    // answer: after a failed unlock the lease lapses on the server.
    std::lock_guard order(in.renew_mutex);
    std::lock_guard guard(in.held_mutex);
    in.held.erase(HeldLock{unlock->what, unlock->by});
  }
  auto value = in.send(call);
  if (!value) return value;
  if (const auto* lock = std::get_if<calls::Lock>(&call.v)) {
    // Before the value is read: a lock answered with another value than
    // null is held all the same.
    std::lock_guard guard(in.held_mutex);
    in.held.insert(HeldLock{lock->what, lock->by});
  }
  return value;
}

template <>
BooksResult<void> read_value<void>(std::string_view, const Json& value) {
  if (!value.is_null())
    return std::unexpected(
        BooksError::storage("unexpected reply: invalid type: " + core::json::describe(value) + ", expected null"));
  return {};
}

template <>
BooksResult<Json> read_value<Json>(std::string_view, const Json& value) {
  return value;
}

template <>
BooksResult<engine::DocumentOutcome> read_value<engine::DocumentOutcome>(std::string_view method, const Json& value) {
  if (!has_ok_form(method, value))
    return std::unexpected(BooksError::storage("unexpected reply: invalid type: " + core::json::describe(value) +
                                               ", expected {\"Ok\": document} or {\"Err\": [texts]}"));
  const auto member = value.begin();
  if (member.key() == "Ok") return engine::DocumentOutcome(member.value());
  auto problems = core::json::read<std::vector<std::string>>(member.value());
  if (!problems) return std::unexpected(BooksError::storage("unexpected reply: " + problems.error().message));
  return engine::DocumentOutcome(std::move(*problems));
}

// ---- the operations ---------------------------------------------------------

#define QV_REMOTE_OPERATION_(Record, name, Result, ...)                 \
  BooksResult<Result> RemoteBooks::name(QV_BOOKS_PARAMS(__VA_ARGS__)) { \
    return perform(calls::Record{QV_BOOKS_STORED(__VA_ARGS__)});        \
  }
// QV_BOOKS_OPERATIONS expanded: RemoteBooks::company to RemoteBooks::notes_to_invoice, each its call's perform().
QV_BOOKS_OPERATIONS(QV_REMOTE_OPERATION_)
#undef QV_REMOTE_OPERATION_

std::optional<uint64_t> RemoteBooks::max_request_bytes() const { return engine::kMaxRequestBytes; }

namespace {

// Whether a call failed only because its reply was longer than the client reads.
bool reply_too_long(const BooksError& e) {
  return e.is<BooksError::Storage>() && e.text().ends_with(http::reply_too_long_text());
}

// The last day of the month holding `d`.
core::Date month_end(core::Date d) {
  while (d.add_days(1).month() == d.month()) d = d.add_days(1);
  return d;
}

// Asks for the period from `from` to `to` in parts, a calendar month at a
// time, so that no reply need pass the reply limit: a part whose reply is too
// long is asked for again in two halves, down to a single day. Each part is
// a call of its own (the protocol and the server are unchanged); `take` gets
// the parts' answers in date order. The first failure of a part that cannot
// be halved is the answer.
template <class Ask, class Take>
BooksResult<void> in_parts(core::Date from, core::Date to, Ask&& ask, Take&& take) {
  std::vector<std::pair<core::Date, core::Date>> parts;  // still to ask for, the next one last
  for (core::Date start = from; start <= to;) {
    const core::Date end = std::min(month_end(start), to);
    parts.emplace_back(start, end);
    if (end == to) break;
    start = end.add_days(1);
  }
  std::reverse(parts.begin(), parts.end());
  while (!parts.empty()) {
    const auto [start, end] = parts.back();
    parts.pop_back();
    auto part = ask(start, end);
    if (!part && reply_too_long(part.error()) && start < end) {
      const core::Date middle = start.add_days((end.days() - start.days()) / 2);
      parts.emplace_back(middle.add_days(1), end);
      parts.emplace_back(start, middle);
      continue;
    }
    if (!part) return std::unexpected(std::move(part.error()));
    take(std::move(*part));
  }
  return {};
}

}  // namespace

// A long period's vouchers are asked for in parts (`in_parts`). A voucher
// altered to another date while the parts are read can come in two parts: it
// is kept once, in its later revision.
BooksResult<std::vector<RemoteBooks::Voucher>> RemoteBooks::perform(const calls::VouchersBetween& whole) {
  using calls::VouchersBetween;
  const core::Date from = whole.from, to = whole.to;
  if (to < from || month_end(from) >= to) return call<std::vector<Voucher>>(whole);
  std::vector<Voucher> out;
  const auto ask = [&](core::Date start, core::Date end) {
    return call<std::vector<Voucher>>(VouchersBetween{start, end});
  };
  const auto take = [&](std::vector<Voucher>&& part) {
    out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  };
  QV_CHECK(in_parts(from, to, ask, take));
  std::unordered_map<core::VoucherId, uint32_t> latest;
  for (const Voucher& v : out) {
    auto [it, fresh] = latest.emplace(v.id, v.rev);
    if (!fresh && v.rev > it->second) it->second = v.rev;
  }
  if (latest.size() != out.size()) {
    std::erase_if(out, [&](const Voucher& v) {
      auto it = latest.find(v.id);
      if (it == latest.end() || it->second != v.rev) return true;
      latest.erase(it);  // a second copy of the same revision goes too
      return false;
    });
  }
  return out;
}

// A Day Book of a long period is asked for in parts (`in_parts`), as a long
// period's vouchers are, and joined under the heading of the whole period
// (the company's name asked for once). Every other statement is one call. A
// voucher altered to another date while the parts are read can come in two
// parts: its row of the part read last is kept.
BooksResult<engine::reports::ReportModel> RemoteBooks::perform(const calls::Report& whole) {
  using engine::reports::ReportModel;
  using engine::reports::ReportRequest;
  const auto* day = std::get_if<ReportRequest::DayBook>(&whole.request.v);
  if (!day || day->period.to < day->period.from || month_end(day->period.from) >= day->period.to)
    return call<ReportModel>(whole);
  const engine::reports::Period period = day->period;
  QV_TRY(company, call<core::company::Company>(calls::Company{}));
  ReportModel out = engine::reports::day_book_frame(company, period.from, period.to);
  const auto ask = [&](core::Date start, core::Date end) {
    return call<ReportModel>(calls::Report{ReportRequest{ReportRequest::DayBook{{start, end}}}});
  };
  const auto take = [&](ReportModel&& part) {
    out.rows.insert(out.rows.end(), std::make_move_iterator(part.rows.begin()),
                    std::make_move_iterator(part.rows.end()));
  };
  QV_CHECK(in_parts(period.from, period.to, ask, take));
  const auto voucher_of = [](const engine::reports::Row& row) -> std::optional<core::VoucherId> {
    const auto* v = row.drill ? std::get_if<engine::reports::Drill::Voucher>(&row.drill->v) : nullptr;
    return v ? std::optional(v->id) : std::nullopt;
  };
  std::unordered_map<core::VoucherId, std::size_t> last;  // each voucher's last row
  for (std::size_t i = 0; i < out.rows.size(); ++i)
    if (auto id = voucher_of(out.rows[i])) last[*id] = i;
  std::vector<engine::reports::Row> kept;
  kept.reserve(out.rows.size());
  for (std::size_t i = 0; i < out.rows.size(); ++i) {
    const auto id = voucher_of(out.rows[i]);
    if (!id || last[*id] == i) kept.push_back(std::move(out.rows[i]));
  }
  out.rows = std::move(kept);
  return out;
}

namespace {

// Each voucher once in a list joined from parts: a voucher altered to
// another date while the parts were read can come in two. The voucher
// register keeps it in its later revision, the Day Book (whose parts carry
// no revision) as the part read last has it.
void once_each(std::vector<engine::ListedVoucher>& list) {
  std::unordered_map<core::VoucherId, uint32_t> latest;
  for (const auto& v : list) {
    auto [it, fresh] = latest.emplace(v.id, v.rev);
    if (!fresh && v.rev > it->second) it->second = v.rev;
  }
  if (latest.size() == list.size()) return;
  std::erase_if(list, [&](const engine::ListedVoucher& v) {
    auto it = latest.find(v.id);
    if (it == latest.end() || it->second != v.rev) return true;
    latest.erase(it);  // a second copy of the same revision goes too
    return false;
  });
}

void once_each(std::vector<engine::reports::DayBookVoucher>& list) {
  std::unordered_map<core::VoucherId, std::size_t> last;
  for (std::size_t i = 0; i < list.size(); ++i) last[list[i].id] = i;
  if (last.size() == list.size()) return;
  std::vector<engine::reports::DayBookVoucher> kept;
  kept.reserve(last.size());
  for (std::size_t i = 0; i < list.size(); ++i)
    if (last[list[i].id] == i) kept.push_back(std::move(list[i]));
  list = std::move(kept);
}

}  // namespace

// The lists of a long period are asked for in parts (`in_parts`), as a long
// period's vouchers are, and joined in date order, each voucher once.
template <class R>
BooksResult<typename R::Result> RemoteBooks::list_in_parts(const R& whole) {
  using List = typename R::Result;
  if (whole.to < whole.from || month_end(whole.from) >= whole.to) return call<List>(whole);
  List out;
  const auto ask = [&](core::Date start, core::Date end) { return call<List>(R{start, end}); };
  const auto take = [&](List&& part) {
    out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  };
  QV_CHECK(in_parts(whole.from, whole.to, ask, take));
  once_each(out);
  return out;
}

BooksResult<std::vector<engine::ListedVoucher>> RemoteBooks::perform(const calls::VoucherList& record) {
  return list_in_parts(record);
}

BooksResult<std::vector<engine::reports::DayBookVoucher>> RemoteBooks::perform(const calls::DayBookVouchers& record) {
  return list_in_parts(record);
}

}  // namespace remote::client
