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
  std::unordered_map<core::LedgerId, const core::ledger::LedgerInput*> known;
  std::unordered_map<core::StockItemId, const core::inventory::StockItemInput*> known_items;

  // Pointers into the caller's ledgers and the maps, whose nodes stay where
  // they are while the invoices are built.
  BooksResult<const core::ledger::LedgerInput*> ledger(core::LedgerId id) {
    if (auto it = known.find(id); it != known.end()) return it->second;
    if (auto it = ledgers.find(id); it != ledgers.end()) return &it->second;
    QV_TRY(read, get_ledger(c, id));
    return &ledgers.emplace(id, std::move(read)).first->second;
  }
  BooksResult<const core::inventory::StockItemInput*> item(core::StockItemId id) {
    if (auto it = known_items.find(id); it != known_items.end()) return it->second;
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
  Lookups look{c, {}, {}, {}, {}, {}, {}};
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
  Lookups look{c, {}, known.units, {}, {}, {}, {}};
  look.known.reserve(known.ledgers.size());
  for (const auto& l : known.ledgers) look.known.emplace(l.id, &l.input);
  look.known_items.reserve(known.items.size());
  for (const auto& i : known.items) look.known_items.emplace(i.id, &i.input);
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
