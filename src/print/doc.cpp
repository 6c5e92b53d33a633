/*
 * Turns one stored voucher into a Doc ready to print. voucher_doc reads the voucher, the company
 * and the master lists from the books, fills the parts shared by each layout, then takes one of
 * three paths chosen by the voucher type's base kind: goods documents, a plain listing of ledger
 * entries, or an invoice with recomputed tax. The first two return early with a single copy, so
 * the code after them deals with invoices alone. The helpers above it hold the small choices, such
 * as titles, number labels and the quantity text, while seller and party_of build the two address
 * blocks.
 */
#include "print/doc.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "core/expected.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "engine/rules.hpp"

namespace print::doc {

using core::Decimal;
using core::voucher::BaseKind;
using engine::BooksError;
using engine::BooksResult;

namespace {

// The lines of a text: split at line feeds, a carriage return before the line
// feed dropped, each trimmed, empty lines left out.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    // With no line feed left, nl is npos and substr takes the whole rest; the next line then
    // empties text, which ends the loop. "a\r\n\n b" gives "a" and "b".
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = core::text::trim(line);
    if (!line.empty()) out.emplace_back(line);
  }
  return out;
}

// An address block's lines: the address (one printed line per line of the
// stored text, so a line feed never prints as "?") and then the pincode.
std::vector<std::string> address_lines(std::string_view address, std::string_view pincode) {
  std::vector<std::string> out = lines_of(address);
  if (!pincode.empty()) out.emplace_back(pincode);
  return out;
}

// Adds through checked_add, with exact turning the checked result into a plain Decimal. The
// document total and the journal's side totals are built with it.
Decimal sum(const Decimal& a, const Decimal& b) { return gst::compute::detail::exact(a.checked_add(b)); }

// Shortest decimal form: 12.000 -> 12, 2.50 -> 2.5.
std::string shortest(const Decimal& d) { return d.normalize().to_string(); }

// A ledger that is not found counts as neither, so its entry can still become the party or a line
// in the totals. The duty mark is tested first and settles the matter without classifying the
// group.
bool is_tax_or_trade(const core::ledger::Ledger* l, std::span<const core::group::Group> groups) {
  if (!l) return false;
  if (l->input.duty) return true;
  const auto cls = engine::rules::classify(l->input.group, groups);
  return cls == engine::rules::LedgerClass::Sales || cls == engine::rules::LedgerClass::Purchase;
}

// Tax and scheme matter for sales alone: a Regular company whose invoice comes to zero tax still
// gets "Bill of Supply". voucher_doc calls this after is_invoice_kind has passed, so the default
// case stands for debit notes.
std::string_view invoice_title(BaseKind kind, const Decimal& tax, core::taxes::GstScheme scheme) {
  switch (kind) {
    case BaseKind::Sales:
      return !tax.is_zero() && scheme == core::taxes::GstScheme::Regular ? "Tax Invoice" : "Bill of Supply";
    case BaseKind::Purchase:
      return "Purchase Invoice";
    case BaseKind::CreditNote:
      return "Credit Note";
    default:
      return "Debit Note";
  }
}

bool is_invoice_kind(BaseKind k) {
  return k == BaseKind::Sales || k == BaseKind::Purchase || k == BaseKind::CreditNote || k == BaseKind::DebitNote;
}

std::string_view number_label(BaseKind kind) {
  switch (kind) {
    case BaseKind::CreditNote:
      return "Credit Note No.";
    case BaseKind::DebitNote:
      return "Debit Note No.";
    default:
      return "Invoice No.";
  }
}

// None sends voucher_doc on to the entry listing or the invoice; any other value selects the goods
// layout and decides whether rates, a grand total or two side totals are filled.
Goods goods_of(BaseKind kind) {
  switch (kind) {
    case BaseKind::SalesOrder:
    case BaseKind::PurchaseOrder:
    case BaseKind::DeliveryNote:
    case BaseKind::ReceiptNote:
      return Goods::Priced;
    case BaseKind::StockJournal:
      return Goods::Journal;
    case BaseKind::PhysicalStock:
      return Goods::Counted;
    default:
      return Goods::None;
  }
}

// Stock items and their units by id; a missing item or unit gives empty texts.
class ItemNames {
 public:
  // The maps keep pointers into both vectors, so the vectors must outlive this object and must not
  // be changed while it is in use. If an id occurs twice, the first one holds.
  ItemNames(const std::vector<core::inventory::StockItem>& items, const std::vector<core::inventory::Unit>& units) {
    for (const auto& it : items) items_.emplace(it.id, &it);
    for (const auto& u : units) units_.emplace(u.id, &u);
  }
  const core::inventory::StockItem* item(core::StockItemId id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
  }
  // "{quantity} {unit symbol}", the quantity in its shortest form.
  std::string qty(const core::inventory::InventoryLine& line) const {
    // Stays empty when the item or its unit is missing, which leaves the quantity followed by a
    // space.
    std::string symbol;
    if (const auto* i = item(line.item))
      if (auto u = units_.find(i->input.unit); u != units_.end()) symbol = u->second->input.symbol;
    return shortest(line.qty) + " " + symbol;
  }

 private:
  std::unordered_map<core::StockItemId, const core::inventory::StockItem*> items_;
  std::unordered_map<core::UnitId, const core::inventory::Unit*> units_;
};

}  // namespace

Party seller(const core::company::Company& company) {
  Party p;
  p.name = company.mailing_name;
  p.address = address_lines(company.address, company.pincode);
  if (company.gstin) p.gstin = company.gstin->str();
  p.state = std::string(company.state.name());
  return p;
}

// The given name is used only when there is no ledger; otherwise the ledger's own name replaces
// it.
Party party_of(std::string name, const core::ledger::LedgerInput* ledger) {
  Party p;
  if (!ledger) {
    p.name = std::move(name);
    return p;
  }
  p.name = ledger->name;
  p.address = address_lines(ledger->address, ledger->pincode);
  if (ledger->gstin) p.gstin = ledger->gstin->str();
  if (auto st = ledger->effective_state()) p.state = std::string(st->name());
  return p;
}

BooksResult<Doc> voucher_doc(engine::Books& books, core::VoucherId id) {
  QV_TRY(voucher, books.voucher(id));
  QV_TRY(company, books.company());
  QV_TRY(ledgers, books.ledgers());
  QV_TRY(groups, books.groups());
  QV_TRY(types, books.voucher_types());
  const auto& v = voucher.draft;

  const auto type = std::find_if(types.begin(), types.end(), [&](const auto& t) { return t.id == v.voucher_type; });
  // A missing voucher type fails the whole document, whereas a missing ledger further down merely
  // gives an empty name.
  if (type == types.end()) return std::unexpected(BooksError::not_found("voucher type", v.voucher_type));

  // Holds pointers into ledgers, which must stay unchanged until the document is built.
  std::unordered_map<core::LedgerId, const core::ledger::Ledger*> by_id;
  by_id.reserve(ledgers.size());
  for (const auto& l : ledgers) by_id.emplace(l.id, &l);
  auto ledger = [&](core::LedgerId lid) -> const core::ledger::Ledger* {
    auto it = by_id.find(lid);
    return it == by_id.end() ? nullptr : it->second;
  };
  auto name_of = [&](core::LedgerId lid) { return ledger(lid) ? ledger(lid)->input.name : std::string(); };

  Doc doc;
  // The entry listing keeps this title, so a type named "Payment" prints as "Payment Voucher". The
  // goods and invoice paths overwrite it.
  doc.title = type->name + " Voucher";
  doc.seller = seller(company);
  doc.number = voucher.number;
  doc.date = v.date.display();
  if (v.status == core::voucher::Status::Cancelled) doc.details.emplace_back("Status", "CANCELLED");
  if (!v.reference.empty()) doc.details.emplace_back("Reference", v.reference);
  doc.narration = v.narration;
  doc.terms = lines_of(company.print.terms);
  doc.bank_details = company.print.bank_details;

  const BaseKind kind = type->base;
  if (const Goods goods = goods_of(kind); goods != Goods::None) {
    doc.title = type->name;
    doc.goods = goods;
    doc.number_label = "Voucher No.";
    if (v.party) doc.buyer = party_of(name_of(*v.party), ledger(*v.party) ? &ledger(*v.party)->input : nullptr);
    QV_TRY(items, books.stock_items());
    QV_TRY(units, books.units());
    QV_TRY(godowns, books.godowns());
    const ItemNames names(items, units);
    // The views borrow the names held by godowns, so each line below takes its own string copy.
    std::unordered_map<core::GodownId, std::string_view> godown_name;
    for (const auto& g : godowns) godown_name.emplace(g.id, g.name);
    // A Stock Journal lists what it consumed, then what it produced.
    std::vector<DocLine> produced;
    Decimal consumed_total, produced_total;
    for (const auto& line : v.inventory) {
      DocLine dl;
      const auto* item = names.item(line.item);
      dl.description = item ? item->input.name : std::string();
      dl.qty = names.qty(line);
      if (auto g = godown_name.find(line.godown); g != godown_name.end()) dl.godown = std::string(g->second);
      // A counted line leaves the rate empty but still carries its amount, which is not added to
      // doc.total.
      if (goods != Goods::Counted) dl.rate = core::money::fmt_inr(line.rate);
      dl.amount = line.amount;
      if (goods == Goods::Journal) {
        const bool out = line.direction == core::inventory::Direction::Out;
        dl.section = out ? "Consumption" : "Production";
        // A reference, so the sum lands in the chosen side's total. Out lines of 100 and 50 and
        // one other line of 140 give Consumption 150 and Production 140.
        Decimal& side = out ? consumed_total : produced_total;
        side = sum(side, line.amount);
        (out ? doc.lines : produced).push_back(std::move(dl));
      } else {
        if (goods == Goods::Priced) doc.total = sum(doc.total, line.amount);
        doc.lines.push_back(std::move(dl));
      }
    }
    if (goods == Goods::Journal) {
      // Appended after the loop because the voucher may mix the two directions; within each
      // section the voucher's order is kept.
      for (auto& l : produced) doc.lines.push_back(std::move(l));
      doc.totals = {{"Consumption", consumed_total}, {"Production", produced_total}};
    }
    doc.copies = 1;
    return doc;
  }
  // An invoice kind without inventory lines is also printed as a plain listing, since there is
  // nothing to compute tax on.
  if (!is_invoice_kind(kind) || v.inventory.empty()) {
    doc.number_label = "Voucher No.";
    for (const auto& e : v.entries) {
      doc.lines.push_back(DocLine{name_of(e.ledger), {}, {}, {}, {}, e.amount});
      // Only positive amounts count, as entries of opposite sign would cancel out: 500, -300 and
      // -200 give a total of 500, not 0.
      if (e.amount > Decimal()) doc.total = sum(doc.total, e.amount);
    }
    if (v.party) doc.buyer = party_of(name_of(*v.party), ledger(*v.party) ? &ledger(*v.party)->input : nullptr);
    doc.copies = 1;
    return doc;
  }

  // The party entry: the largest amount among the entries that are neither
  // sales, purchase nor tax ledgers (a later entry wins a tie).
  const core::voucher::Entry* party = nullptr;
  for (const auto& e : v.entries) {
    if (is_tax_or_trade(ledger(e.ledger), groups)) continue;
    // Sizes are compared without sign, so -1180 beats 1000. party stays null when each entry is a
    // tax or trade one, and the code below allows for that.
    if (!party || e.amount.abs() >= party->amount.abs()) party = &e;
  }
  const core::ledger::Ledger* party_ledger = party ? ledger(party->ledger) : nullptr;
  const core::ledger::LedgerInput* party_input = party_ledger ? &party_ledger->input : nullptr;

  // Terms stored on the voucher win; the defaults are worked out only when it has none.
  const auto terms = v.gst ? *v.gst : gst::compute::default_terms(company, party_input);
  const auto tax = gst::compute::invoice_tax(company, party_input, kind, terms, v.inventory);
  doc.title = invoice_title(kind, tax.total.tax(), company.gst_scheme);
  doc.number_label = number_label(kind);
  if (party) doc.buyer = party_of(name_of(party->ledger), party_input);
  if (company.features.gst) {
    // Padded to two digits, so code 7 prints as "07".
    char code[8];
    std::snprintf(code, sizeof code, "%02u", static_cast<unsigned>(terms.place_of_supply.code()));
    doc.details.emplace_back("Place of supply", std::string(terms.place_of_supply.name()) + " (" + code + ")");
    doc.details.emplace_back("Reverse charge", terms.reverse_charge ? "Yes" : "No");
  }

  QV_TRY(items, books.stock_items());
  QV_TRY(units, books.units());
  const ItemNames names(items, units);

  // Lines and their taxes are paired by index, and the smaller size keeps both lookups in range.
  const std::size_t n = std::min(v.inventory.size(), tax.lines.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& line = v.inventory[i];
    const auto& line_tax = tax.lines[i];
    const core::inventory::StockItem* item = names.item(line.item);
    DocLine dl;
    dl.description = item ? item->input.name : std::string();
    dl.hsn = item ? item->input.hsn : std::string();
    dl.qty = names.qty(line);
    dl.rate = core::money::fmt_inr(line.rate);
    if (!line.discount_pct.is_zero()) dl.discount = shortest(line.discount_pct) + "%";
    dl.amount = line_tax.taxable;
    // Must come before the summary lookup, which reads the HSN from doc.lines.back(); dl has been
    // moved from by then.
    doc.lines.push_back(std::move(dl));

    const Decimal rate = line.gst ? line.gst->rate : Decimal();
    // One summary row per pair of HSN and rate, in order of first appearance. Two lines of one HSN
    // at 5 and a third at 12 give two rows, the first with the tax of both lines added up.
    auto row = std::find_if(doc.tax_summary.begin(), doc.tax_summary.end(),
                            [&](const TaxRow& r) { return r.hsn == doc.lines.back().hsn && r.rate == rate; });
    if (row != doc.tax_summary.end()) row->tax += line_tax;
    else doc.tax_summary.push_back(TaxRow{doc.lines.back().hsn, rate, line_tax});
  }

  const std::string_view payable = tax.charged ? "" : " (payable by recipient)";
  doc.totals.emplace_back("Taxable value", tax.total.taxable);
  const std::pair<std::string_view, const Decimal*> parts[] = {
      {"CGST", &tax.total.cgst}, {"SGST", &tax.total.sgst}, {"IGST", &tax.total.igst}};
  for (const auto& [label, amount] : parts)
    if (!amount->is_zero()) doc.totals.emplace_back(std::string(label) + std::string(payable), *amount);
  // For these two kinds the other entries have their sign turned: an entry of -50 on a sales
  // invoice is listed as 50, and one of 50 as -50.
  const bool reversed = kind == BaseKind::Sales || kind == BaseKind::DebitNote;
  for (const auto& e : v.entries) {
    // Compared by ledger, so a second entry on the party's ledger is left out of the totals too.
    if (party && e.ledger == party->ledger) continue;
    if (is_tax_or_trade(ledger(e.ledger), groups)) continue;
    doc.totals.emplace_back(name_of(e.ledger), reversed ? -e.amount : e.amount);
  }

  // Taken from the party's entry rather than added up from the rows above, and zero when no party
  // was found.
  doc.total = party ? party->amount.abs() : Decimal();
  // Clamped before the narrowing cast: a setting of 0 prints 1 copy and 5 prints 3.
  doc.copies = static_cast<uint8_t>(std::clamp<unsigned>(company.print.copies, 1, 3));
  doc.is_invoice = true;
  return doc;
}

}  // namespace print::doc
