#include "remote/client.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "remote/reply.hpp"

namespace remote::client {

namespace {

using core::json::Json;

std::atomic<int> g_refreshers{0};

std::string without_trailing_slashes(std::string_view address) {
  while (!address.empty() && address.back() == '/') address.remove_suffix(1);
  return std::string(address);
}

// Wakes the refresher early when its client is dropped.
struct Wake {
  std::mutex mutex;
  std::condition_variable cv;
  bool gone = false;  // guarded by mutex
};

http::Failure json_failure(std::string message) { return http::Failure{std::nullopt, "json: " + std::move(message)}; }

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
    const bool batch = std::holds_alternative<calls::PostVouchers>(call.v) ||
                       std::holds_alternative<calls::RebuildBalances>(call.v);
    auto body = agent.post_json(url, authorization, write_call(call),
                                batch ? std::optional(settings.batch_timeout) : std::nullopt);
    if (!body) {
      // A server older than an operation cannot read its call and refuses
      // it as 422: the operation is not offered there.
      if (body.error().status == 422 && std::holds_alternative<calls::NotesToInvoice>(call.v))
        return std::unexpected(engine::not_offered(call.method()));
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
      return std::unexpected(unreachable(base, json_failure("invalid company slug " + Json(e.slug).dump(
                                                                -1, ' ', false, Json::error_handler_t::replace))));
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

// ---- the 49 operations, one call each --------------------------------------

using namespace calls;
using std::string;

#define QV_BY string(by)

BooksResult<RemoteBooks::Company> RemoteBooks::company() { return call<Company>(calls::Company{}); }
BooksResult<void> RemoteBooks::alter_company(const Company& c, std::string_view by) {
  return call<void>(AlterCompany{c, QV_BY});
}
BooksResult<std::vector<RemoteBooks::Group>> RemoteBooks::groups() { return call<std::vector<Group>>(Groups{}); }
BooksResult<core::GroupId> RemoteBooks::create_group(const GroupInput& in, std::string_view by) {
  return call<core::GroupId>(CreateGroup{in, QV_BY});
}
BooksResult<void> RemoteBooks::alter_group(core::GroupId id, const GroupInput& in, std::string_view by) {
  return call<void>(AlterGroup{id, in, QV_BY});
}
BooksResult<void> RemoteBooks::delete_group(core::GroupId id, std::string_view by) {
  return call<void>(DeleteGroup{id, QV_BY});
}
BooksResult<std::vector<RemoteBooks::Ledger>> RemoteBooks::ledgers() { return call<std::vector<Ledger>>(Ledgers{}); }
BooksResult<core::LedgerId> RemoteBooks::create_ledger(const LedgerInput& in, std::string_view by) {
  return call<core::LedgerId>(CreateLedger{in, QV_BY});
}
BooksResult<void> RemoteBooks::alter_ledger(core::LedgerId id, const LedgerInput& in, std::string_view by) {
  return call<void>(AlterLedger{id, in, QV_BY});
}
BooksResult<void> RemoteBooks::delete_ledger(core::LedgerId id, std::string_view by) {
  return call<void>(DeleteLedger{id, QV_BY});
}
BooksResult<std::vector<RemoteBooks::VoucherType>> RemoteBooks::voucher_types() {
  return call<std::vector<VoucherType>>(VoucherTypes{});
}
BooksResult<core::VoucherTypeId> RemoteBooks::create_voucher_type(const engine::VoucherTypeInput& in,
                                                                  std::string_view by) {
  return call<core::VoucherTypeId>(CreateVoucherType{in, QV_BY});
}
BooksResult<std::vector<RemoteBooks::Unit>> RemoteBooks::units() { return call<std::vector<Unit>>(Units{}); }
BooksResult<core::UnitId> RemoteBooks::create_unit(const UnitInput& in, std::string_view by) {
  return call<core::UnitId>(CreateUnit{in, QV_BY});
}
BooksResult<std::vector<RemoteBooks::Node<core::StockGroupId>>> RemoteBooks::stock_groups() {
  return call<std::vector<Node<core::StockGroupId>>>(StockGroups{});
}
BooksResult<core::StockGroupId> RemoteBooks::create_stock_group(const TreeInput<core::StockGroupId>& in,
                                                                std::string_view by) {
  return call<core::StockGroupId>(CreateStockGroup{in, QV_BY});
}
BooksResult<std::vector<RemoteBooks::Node<core::StockCategoryId>>> RemoteBooks::stock_categories() {
  return call<std::vector<Node<core::StockCategoryId>>>(StockCategories{});
}
BooksResult<core::StockCategoryId> RemoteBooks::create_stock_category(const TreeInput<core::StockCategoryId>& in,
                                                                      std::string_view by) {
  return call<core::StockCategoryId>(CreateStockCategory{in, QV_BY});
}
BooksResult<std::vector<RemoteBooks::Node<core::GodownId>>> RemoteBooks::godowns() {
  return call<std::vector<Node<core::GodownId>>>(Godowns{});
}
BooksResult<core::GodownId> RemoteBooks::create_godown(const TreeInput<core::GodownId>& in, std::string_view by) {
  return call<core::GodownId>(CreateGodown{in, QV_BY});
}
BooksResult<std::vector<RemoteBooks::StockItem>> RemoteBooks::stock_items() {
  return call<std::vector<StockItem>>(StockItems{});
}
BooksResult<core::StockItemId> RemoteBooks::create_stock_item(const StockItemInput& in, std::string_view by) {
  return call<core::StockItemId>(CreateStockItem{in, QV_BY});
}
BooksResult<void> RemoteBooks::alter_stock_item(core::StockItemId id, const StockItemInput& in, std::string_view by) {
  return call<void>(AlterStockItem{id, in, QV_BY});
}
BooksResult<int64_t> RemoteBooks::stock_on_hand(core::StockItemId item, core::GodownId godown, core::Date as_of) {
  return call<int64_t>(StockOnHand{item, godown, as_of});
}
BooksResult<std::vector<RemoteBooks::CostCategory>> RemoteBooks::cost_categories() {
  return call<std::vector<CostCategory>>(CostCategories{});
}
BooksResult<core::CostCategoryId> RemoteBooks::create_cost_category(std::string_view name, std::string_view by) {
  return call<core::CostCategoryId>(CreateCostCategory{string(name), QV_BY});
}
BooksResult<std::vector<RemoteBooks::CostCentre>> RemoteBooks::cost_centres() {
  return call<std::vector<CostCentre>>(CostCentres{});
}
BooksResult<core::CostCentreId> RemoteBooks::create_cost_centre(const CostCentreInput& in, std::string_view by) {
  return call<core::CostCentreId>(CreateCostCentre{in, QV_BY});
}
BooksResult<void> RemoteBooks::alter_cost_centre(core::CostCentreId id, const CostCentreInput& in,
                                                 std::string_view by) {
  return call<void>(AlterCostCentre{id, in, QV_BY});
}
BooksResult<std::optional<std::string>> RemoteBooks::next_voucher_number(core::VoucherTypeId type, core::Date date) {
  return call<std::optional<std::string>>(NextVoucherNumber{type, date});
}
BooksResult<std::vector<engine::OpenBill>> RemoteBooks::outstanding_bills(core::LedgerId ledger,
                                                                          std::optional<core::VoucherId> except) {
  return call<std::vector<engine::OpenBill>>(OutstandingBills{ledger, except});
}
namespace {

// Whether a call failed only because its reply was longer than the client reads.
bool reply_too_long(const BooksError& e) {
  return e.is<BooksError::Storage>() &&
         e.text().ends_with(http::reply_too_long_text());
}

// The last day of the month holding `d`.
core::Date month_end(core::Date d) {
  while (d.add_days(1).month() == d.month()) d = d.add_days(1);
  return d;
}

}  // namespace

// A long period's vouchers are asked for in parts, a calendar month at a
// time, so that no reply need pass the reply limit: a part whose reply is too
// long is asked for again in two halves, down to a single day. Each part is
// a call of its own (the protocol and the server are unchanged); the parts
// come in date order and are joined. A voucher altered to another date while
// the parts are read can come in two parts: it is kept once, in its later
// revision.
BooksResult<std::vector<RemoteBooks::Voucher>> RemoteBooks::vouchers_between(core::Date from, core::Date to) {
  if (to < from || month_end(from) >= to) return call<std::vector<Voucher>>(VouchersBetween{from, to});
  std::vector<Voucher> out;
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
    auto part = call<std::vector<Voucher>>(VouchersBetween{start, end});
    if (!part && reply_too_long(part.error()) && start < end) {
      const core::Date middle = start.add_days((end.days() - start.days()) / 2);
      parts.emplace_back(middle.add_days(1), end);
      parts.emplace_back(start, middle);
      continue;
    }
    if (!part) return std::unexpected(std::move(part.error()));
    out.insert(out.end(), std::make_move_iterator(part->begin()), std::make_move_iterator(part->end()));
  }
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
BooksResult<RemoteBooks::Voucher> RemoteBooks::post_voucher(const VoucherDraft& d, std::string_view by) {
  return call<Voucher>(PostVoucher{d, QV_BY});
}
BooksResult<RemoteBooks::Voucher> RemoteBooks::amend_voucher(core::VoucherId id, const VoucherDraft& d,
                                                             std::string_view by) {
  return call<Voucher>(AmendVoucher{id, d, QV_BY});
}
BooksResult<RemoteBooks::Voucher> RemoteBooks::cancel_voucher(core::VoucherId id, std::string_view by) {
  return call<Voucher>(CancelVoucher{id, QV_BY});
}
BooksResult<RemoteBooks::Voucher> RemoteBooks::voucher(core::VoucherId id) {
  return call<Voucher>(calls::Voucher{id});
}
BooksResult<std::vector<engine::audit::Revision>> RemoteBooks::voucher_history(core::VoucherId id) {
  return call<std::vector<engine::audit::Revision>>(VoucherHistory{id});
}
BooksResult<core::Decimal> RemoteBooks::ledger_balance(core::LedgerId id, core::Date as_of) {
  return call<core::Decimal>(LedgerBalance{id, as_of});
}
BooksResult<std::vector<engine::balances::Mismatch>> RemoteBooks::verify() {
  return call<std::vector<engine::balances::Mismatch>>(Verify{});
}
BooksResult<engine::reports::ReportModel> RemoteBooks::report(const engine::reports::ReportRequest& r) {
  return call<engine::reports::ReportModel>(Report{r});
}
BooksResult<uint64_t> RemoteBooks::rebuild_balances(std::string_view by) {
  return call<uint64_t>(RebuildBalances{QV_BY});
}
BooksResult<uint64_t> RemoteBooks::post_vouchers(const std::vector<VoucherDraft>& drafts, std::string_view by) {
  return call<uint64_t>(PostVouchers{drafts, QV_BY});
}
BooksResult<void> RemoteBooks::lock(const engine::Lock& what, std::string_view by) {
  return call<void>(calls::Lock{what, QV_BY});
}
BooksResult<void> RemoteBooks::unlock(const engine::Lock& what, std::string_view by) {
  return call<void>(calls::Unlock{what, QV_BY});
}
BooksResult<RemoteBooks::Json> RemoteBooks::gstr1_json(const engine::reports::Period& p) {
  return call<Json>(Gstr1Json{p});
}
BooksResult<RemoteBooks::Json> RemoteBooks::gstr3b_json(const engine::reports::Period& p) {
  return call<Json>(Gstr3bJson{p});
}
BooksResult<engine::DocumentOutcome> RemoteBooks::einvoice(core::VoucherId id) {
  return call<engine::DocumentOutcome>(Einvoice{id});
}
BooksResult<engine::DocumentOutcome> RemoteBooks::ewaybill(core::VoucherId id, const Transport& t) {
  return call<engine::DocumentOutcome>(Ewaybill{id, t});
}
BooksResult<std::vector<engine::OpenNote>> RemoteBooks::notes_to_invoice(core::LedgerId party,
                                                                         core::voucher::BaseKind note,
                                                                         std::optional<core::VoucherId> except) {
  return call<std::vector<engine::OpenNote>>(NotesToInvoice{party, note, except});
}

#undef QV_BY

}  // namespace remote::client
