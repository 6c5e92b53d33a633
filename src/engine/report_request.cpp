/*
 * Converts report requests to JSON and back. A request is written as an object with one key, the
 * kind's name, holding that kind's parameters, as in {"Ratios": {"period": {...}}}; DataCheck has
 * no parameters and is written as a bare string. Encoding visits the variant and lets the matching
 * put overload fill the parameters. Decoding reads the name, turns it into a variant index through
 * kKinds and calls the reader for that index, which ends in the matching take overload. The order
 * of kKinds therefore ties both directions to the variant.
 */
#include "engine/report_request.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "core/expected.hpp"
#include "engine/report_model.hpp"

namespace engine::reports {

namespace json = core::json;
using R = ReportRequest;

namespace {

// The kinds' names in variant-index order.
constexpr std::array<std::string_view, 18> kKinds = {
    "TrialBalance", "GroupSummary", "LedgerAccount", "DayBook",    "ProfitLoss",     "BalanceSheet",
    "Outstanding",  "StockSummary", "StockItem",     "Godowns",    "Gstr1",          "Gstr3b",
    "CashFlow",     "FundsFlow",    "Ratios",        "AuditTrail", "VoucherHistory", "DataCheck"};
// Only the count is checked. Two names in the wrong order would still compile and label requests
// with the wrong kind, so a new name must go in at the position of its alternative.
static_assert(kKinds.size() == std::variant_size_v<R::Variant>);

// The parameters of each kind, in order, written into `o` and read back from `p`.
// Kinds holding only a period share one pair of templates.
template <class K>
concept PeriodOnly =
    std::is_same_v<K, R::DayBook> || std::is_same_v<K, R::StockSummary> || std::is_same_v<K, R::Gstr1> ||
    std::is_same_v<K, R::Gstr3b> || std::is_same_v<K, R::CashFlow> || std::is_same_v<K, R::FundsFlow> ||
    std::is_same_v<K, R::Ratios> || std::is_same_v<K, R::AuditTrail>;

// No kind may satisfy both concepts, or the calls to put and take become ambiguous. A kind in
// neither needs overloads of its own.
template <class K>
concept PeriodDetailed =
    std::is_same_v<K, R::TrialBalance> || std::is_same_v<K, R::ProfitLoss> || std::is_same_v<K, R::BalanceSheet>;

template <PeriodOnly K>
void put(json::Json& o, const K& k) {
  o["period"] = json::write(k.period);
}
template <PeriodDetailed K>
void put(json::Json& o, const K& k) {
  o["period"] = json::write(k.period);
  o["detailed"] = k.detailed;
}
void put(json::Json& o, const R::GroupSummary& k) {
  o["group"] = json::write(k.group);
  o["period"] = json::write(k.period);
}
void put(json::Json& o, const R::LedgerAccount& k) {
  o["ledger"] = json::write(k.ledger);
  o["period"] = json::write(k.period);
}
void put(json::Json& o, const R::Outstanding& k) {
  o["receivable"] = k.receivable;
  o["as_of"] = json::write(k.as_of);
}
void put(json::Json& o, const R::StockItem& k) {
  o["item"] = json::write(k.item);
  o["period"] = json::write(k.period);
}
void put(json::Json& o, const R::Godowns& k) { o["as_of"] = json::write(k.as_of); }
void put(json::Json& o, const R::VoucherHistory& k) { o["voucher"] = json::write(k.voucher); }
// encode returns before visiting a DataCheck, but std::visit must compile for every alternative,
// so this empty overload has to exist.
void put(json::Json&, const R::DataCheck&) {}

// The type_identity argument carries no data. It selects the overload, because the take functions
// differ otherwise only in their return type. The keys must match those written by put.
template <PeriodOnly K>
json::Result<K> take(const json::Object& p, std::type_identity<K>) {
  QV_TRY(period, p.req<Period>("period"));
  return K{period};
}
template <PeriodDetailed K>
json::Result<K> take(const json::Object& p, std::type_identity<K>) {
  QV_TRY(period, p.req<Period>("period"));
  QV_TRY(detailed, p.req<bool>("detailed"));
  // The values are placed by position, so they must follow the order of the kind's members.
  return K{period, detailed};
}
json::Result<R::GroupSummary> take(const json::Object& p, std::type_identity<R::GroupSummary>) {
  QV_TRY(group, p.req<core::GroupId>("group"));
  QV_TRY(period, p.req<Period>("period"));
  return R::GroupSummary{group, period};
}
json::Result<R::LedgerAccount> take(const json::Object& p, std::type_identity<R::LedgerAccount>) {
  QV_TRY(ledger, p.req<core::LedgerId>("ledger"));
  QV_TRY(period, p.req<Period>("period"));
  return R::LedgerAccount{ledger, period};
}
json::Result<R::Outstanding> take(const json::Object& p, std::type_identity<R::Outstanding>) {
  QV_TRY(receivable, p.req<bool>("receivable"));
  QV_TRY(as_of, p.req<core::Date>("as_of"));
  return R::Outstanding{receivable, as_of};
}
json::Result<R::StockItem> take(const json::Object& p, std::type_identity<R::StockItem>) {
  QV_TRY(item, p.req<core::StockItemId>("item"));
  QV_TRY(period, p.req<Period>("period"));
  return R::StockItem{item, period};
}
json::Result<R::Godowns> take(const json::Object& p, std::type_identity<R::Godowns>) {
  QV_TRY(as_of, p.req<core::Date>("as_of"));
  return R::Godowns{as_of};
}
json::Result<R::VoucherHistory> take(const json::Object& p, std::type_identity<R::VoucherHistory>) {
  QV_TRY(voucher, p.req<core::VoucherId>("voucher"));
  return R::VoucherHistory{voucher};
}

// Reads the kind of variant index I from its parameter object.
template <std::size_t I>
json::Result<ReportRequest> take_kind(const json::Json& params) {
  using K = std::variant_alternative_t<I, R::Variant>;
  // Names the kind in the description handed to the parameter reader, for example "struct variant
  // ReportRequest::Ratios".
  std::string what = "struct variant ReportRequest::" + std::string(kKinds[I]);
  QV_TRY(p, json::Object::of(params, what));
  QV_TRY(kind, take(p, std::type_identity<K>{}));
  return ReportRequest(std::move(kind));
}

// Turns an index known only at run time into a call of take_kind with that index as a template
// argument. There is no range check: index must be below the length of the sequence.
template <std::size_t... Is>
json::Result<ReportRequest> take_index(std::size_t index, const json::Json& params, std::index_sequence<Is...>) {
  using Reader = json::Result<ReportRequest> (*)(const json::Json&);
  // Entry i is the reader of alternative i, so "Ratios" at index 14 runs take_kind<14>.
  static constexpr Reader kReaders[] = {&take_kind<Is>...};
  return kReaders[index](params);
}

}  // namespace

json::Json encode(const Period& p) {
  json::Json j = json::Json::object();
  j["from"] = json::write(p.from);
  j["to"] = json::write(p.to);
  return j;
}

// The As argument only selects this overload; the keys are the ones encode writes for a period.
json::Result<Period> decode(const json::Json& j, json::As<Period>) {
  QV_TRY(o, json::Object::of(j, "struct Period"));
  QV_TRY(from, o.req<core::Date>("from"));
  QV_TRY(to, o.req<core::Date>("to"));
  return Period{from, to};
}

json::Json encode(const ReportRequest& r) {
  // This has to come before the general path, which would write an object with empty parameters
  // instead of the bare string that stands for this kind.
  if (std::holds_alternative<R::DataCheck>(r.v)) return json::Json("DataCheck");
  json::Json params = json::Json::object();
  std::visit([&](const auto& k) { put(params, k); }, r.v);
  json::Json o = json::Json::object();
  // index() counts alternatives in declaration order, which is also the order of kKinds.
  o[std::string(kKinds[r.v.index()])] = std::move(params);
  return o;
}

json::Result<ReportRequest> decode(const json::Json& j, json::As<ReportRequest>) {
  QV_TRY(t, detail::read_tagged(j, "enum ReportRequest", kKinds));
  // Handled apart because DataCheck has neither parameters nor a take overload, and so no entry in
  // the reader table.
  if (t.name == "DataCheck") {
    if (auto u = detail::expect_unit(t); !u) return std::unexpected(u.error());
    return ReportRequest(R::DataCheck{});
  }
  QV_TRY(params, detail::expect_data(t));
  // The position of the name in kKinds is the variant index of the kind.
  std::size_t index = 0;
  while (kKinds[index] != t.name) ++index;  // read_tagged checked that the name is known
  // The sequence is one shorter than kKinds and so leaves out the last kind. This holds only while
  // DataCheck stays last: with 18 kinds the readers cover 0 to 16, and DataCheck at 17 has already
  // returned above.
  return take_index(index, *params, std::make_index_sequence<kKinds.size() - 1>{});
}

}  // namespace engine::reports
