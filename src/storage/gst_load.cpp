#include "storage/gst_load.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "gst/gstr1.hpp"
#include "gst/gstr3b.hpp"
#include "storage/masters_sql.hpp"
#include "storage/voucher_sql.hpp"

namespace storage {

namespace {

// A ledger or stock item that a stored voucher names and that has no row is a
// broken reference inside the file, not a wrong id given by the caller: it is
// reported as a corrupt voucher row.
BooksError broken_reference(const core::voucher::Voucher& voucher, BooksError e) {
  if (!e.is<BooksError::NotFound>()) return e;
  return corrupt_row(core::json::Error{"voucher " + std::to_string(voucher.id.value()) + " revision " +
                                       std::to_string(voucher.rev) + ": " + e.text()});
}

}  // namespace

namespace {

// The caller's records by id: a table over the ids, which are small and
// dense (a record of a larger or negative id is looked for in `rest`).
template <class Id, class Input>
struct ById {
  std::vector<const Input*> at;
  std::unordered_map<Id, const Input*> rest;

  template <class Records>
  void index(const Records& records) {
    int64_t last = 0;
    for (const auto& r : records) last = std::max(last, r.id.value());
    // A table of at most a few times as many slots as records.
    const auto slots = static_cast<std::size_t>(std::min<int64_t>(last, 4 * static_cast<int64_t>(records.size()) + 64));
    at.assign(slots + 1, nullptr);
    for (const auto& r : records) {
      const int64_t id = r.id.value();
      if (id >= 0 && static_cast<std::size_t>(id) < at.size())
        at[static_cast<std::size_t>(id)] = &r.input;
      else
        rest.emplace(r.id, &r.input);
    }
  }
  const Input* find(Id id) const {
    const int64_t v = id.value();
    if (v >= 0 && static_cast<std::size_t>(v) < at.size()) return at[static_cast<std::size_t>(v)];
    auto it = rest.find(id);
    return it == rest.end() ? nullptr : it->second;
  }
};

// The masters the invoices of a period name, each read once: the units (when
// a voucher has item lines), and every ledger and stock item asked for.
struct Lookups {
  Conn& c;
  std::optional<std::vector<core::inventory::Unit>> units;
  // The units the caller read already.
  std::optional<std::span<const core::inventory::Unit>> known_units;
  std::unordered_map<core::LedgerId, core::ledger::LedgerInput> ledgers;
  std::unordered_map<core::StockItemId, core::inventory::StockItemInput> items;
  // The ledgers and stock items the caller read already, by id.
  ById<core::LedgerId, core::ledger::LedgerInput> known;
  ById<core::StockItemId, core::inventory::StockItemInput> known_items;

  Lookups(Conn& conn, const KnownMasters& masters) : c(conn), known_units(masters.units) {
    known.index(masters.ledgers);
    known_items.index(masters.items);
  }
  explicit Lookups(Conn& conn) : c(conn) {}

  // Pointers into the caller's ledgers and the maps, whose nodes stay where
  // they are while the invoices are built.
  BooksResult<const core::ledger::LedgerInput*> ledger(core::LedgerId id) {
    if (const auto* k = known.find(id)) return k;
    if (auto it = ledgers.find(id); it != ledgers.end()) return &it->second;
    QV_TRY(read, get_ledger(c, id));
    return &ledgers.emplace(id, std::move(read)).first->second;
  }
  BooksResult<const core::inventory::StockItemInput*> item(core::StockItemId id) {
    if (const auto* k = known_items.find(id)) return k;
    if (auto it = items.find(id); it != items.end()) return &it->second;
    QV_TRY(read, get_item(c, id));
    return &items.emplace(id, std::move(read)).first->second;
  }
};

BooksResult<gst::returns::Invoice> build(Lookups& look, const core::company::Company& company,
                                         std::span<const core::group::Group> groups, core::voucher::BaseKind kind,
                                         const core::voucher::Voucher& voucher) {
  if (!voucher.draft.inventory.empty() && !look.units && !look.known_units) {
    QV_TRY(loaded, load_units(look.c));
    look.units = std::move(loaded);
  }
  std::span<const core::inventory::Unit> units;
  if (!voucher.draft.inventory.empty()) units = look.known_units ? *look.known_units : std::span(*look.units);
  auto invoice = gst::returns::build_invoice(
      company, groups, units, voucher, kind,
      [&](core::LedgerId id) { return look.ledger(id); }, [&](core::StockItemId id) { return look.item(id); });
  if (!invoice) return std::unexpected(broken_reference(voucher, std::move(invoice.error())));
  return std::move(*invoice);
}

}  // namespace

BooksResult<gst::returns::Invoice> return_invoice(Conn& c, const core::company::Company& company,
                                                  std::span<const core::group::Group> groups,
                                                  core::voucher::BaseKind kind, const core::voucher::Voucher& voucher) {
  Lookups look(c);
  return build(look, company, groups, kind, voucher);
}

BooksResult<std::vector<gst::returns::Invoice>> gst_invoices(Conn& c, core::Date from, core::Date to) {
  QV_TRY(company, storage::company(c));
  QV_TRY(groups, load_groups(c));
  return gst_invoices(c, company, KnownMasters{groups, {}}, from, to);
}

BooksResult<std::vector<gst::returns::Invoice>> gst_invoices(Conn& c, const core::company::Company& company,
                                                             const KnownMasters& known, core::Date from,
                                                             core::Date to) {
  // Only the vouchers that count in the returns are decoded.
  QV_TRY(vouchers, return_vouchers_in(c, from, to));
  Lookups look(c, known);
  std::vector<gst::returns::Invoice> out;
  out.reserve(vouchers.size());
  for (const auto& [v, base] : vouchers) {
    QV_TRY(invoice, build(look, company, known.groups, base, v));
    out.push_back(std::move(invoice));
  }
  return out;
}

BooksResult<engine::reports::ReportModel> gstr1_report(Conn& c, const core::company::Company& company,
                                                       core::Date from, core::Date to) {
  QV_TRY(groups, load_groups(c));
  return gstr1_report(c, company, KnownMasters{groups, {}}, from, to);
}

BooksResult<gst::returns::Gstr1> gstr1_summary(Conn& c, const core::company::Company& company,
                                               const KnownMasters& known, core::Date from, core::Date to) {
  QV_TRY(invoices, gst_invoices(c, company, known, from, to));
  return gst::returns::gstr1(company, invoices);
}

BooksResult<std::vector<gst::returns::Gstr1Rows>> gstr1_rows_of_parts(Conn& c, const core::company::Company& company,
                                                                     const KnownMasters& known,
                                                                     std::span<const engine::reports::Period> parts) {
  std::vector<gst::returns::Gstr1Rows> out(parts.size());
  if (parts.empty()) return out;
  for (std::size_t k = 0; k < parts.size(); ++k)
    if (parts[k].from > parts[k].to || (k > 0 && parts[k].from != parts[k - 1].to.add_days(1)))
      return std::unexpected(conflict());
  // Every invoice of the parts' span is built as its body is read, at its
  // place in the span's order, then each goes to the rows of its part in
  // that order: what each part's own summary gives.
  Lookups look(c, known);
  std::vector<std::optional<gst::returns::Invoice>> at;
  QV_CHECK(each_return_voucher_in(
      c, parts.front().from, parts.back().to, ReturnKinds::Outward, [&](std::size_t n) { at.resize(n); },
      [&](uint32_t place, core::voucher::Voucher&& v, core::voucher::BaseKind base) -> BooksResult<void> {
        QV_TRY(invoice, build(look, company, known.groups, base, v));
        at[place].emplace(std::move(invoice));
        return {};
      }));
  std::size_t part = 0;
  for (auto& invoice : at) {
    if (!invoice) continue;
    while (part + 1 < parts.size() && invoice->date > parts[part].to) ++part;
    gst::returns::add_invoice(out[part], company, *invoice);
    invoice.reset();
  }
  return out;
}

BooksResult<engine::reports::ReportModel> gstr1_report(Conn& c, const core::company::Company& company,
                                                       const KnownMasters& known, core::Date from, core::Date to) {
  QV_TRY(summary, gstr1_summary(c, company, known, from, to));
  return gst::returns::gstr1_report(company, from, to, summary);
}

BooksResult<engine::reports::ReportModel> gstr3b_report(Conn& c, const core::company::Company& company,
                                                        core::Date from, core::Date to) {
  QV_TRY(groups, load_groups(c));
  return gstr3b_report(c, company, KnownMasters{groups, {}}, from, to);
}

BooksResult<engine::reports::ReportModel> gstr3b_report(Conn& c, const core::company::Company& company,
                                                        const KnownMasters& known, core::Date from, core::Date to) {
  QV_TRY(invoices, gst_invoices(c, company, known, from, to));
  return gst::returns::gstr3b_report(company, from, to, gst::returns::gstr3b(company, invoices));
}

}  // namespace storage
