/*
 * Turns the cell texts of item lines into inventory lines, the GST on them and the party's signed
 * amount. line_value does the central work: valued_lines keeps the lines it accepts, invoice_gst
 * taxes those, and party_amount totals either the taxed invoice or the plain line amounts.
 * texts_of goes the other way, from a stored line back to cells that line_value can read again.
 * Nothing is remembered between calls, so the results follow from the Setup and the arguments
 * alone.
 */
#include "ui/items/lines.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace ui::items {

std::optional<core::Decimal> cell_number(std::string_view text) {
  // Commas are dropped wherever they stand, so "1,00,000" and "100,000" both read as 100000.
  std::string s;
  for (char c : text)
    if (c != ',') s += c;
  const std::string_view t = core::text::trim(s);
  // Blank has to be caught before parsing. It lets rate and discount be left empty, while
  // line_value refuses the zero it gives for a quantity.
  if (t.empty()) return core::Decimal();
  auto d = core::Decimal::parse(t);
  if (!d) return std::nullopt;
  return *d;
}

std::optional<core::inventory::Direction> direction_of(std::string_view text) {
  const std::string t = core::text::ascii_lower(core::text::trim(text));
  if (t == "in") return core::inventory::Direction::In;
  if (t == "out") return core::inventory::Direction::Out;
  return std::nullopt;
}

std::vector<std::size_t> editable_columns(const Setup& setup, BaseKind kind, const LineTexts& line) {
  std::vector<std::size_t> cols;
  if (kind == BaseKind::StockJournal) cols.push_back(kDirection);
  cols.push_back(kItem);
  // With a single godown the column is not offered, yet line_value still looks up the text of that
  // cell.
  if (setup.godowns.size() > 1) cols.push_back(kGodown);
  const auto* item = setup.item_named(line[kItem]);
  if (item && item->input.batches) cols.push_back(kBatch);
  cols.push_back(kQty);
  if (kind != BaseKind::PhysicalStock) {
    cols.push_back(kRate);
    if (is_invoice(kind)) cols.push_back(kDiscount);
  }
  return cols;
}

std::vector<std::size_t> visible_columns(const Setup& setup, BaseKind kind, std::span<const LineTexts> lines) {
  if (lines.empty()) return {kItem};
  // Flags merge the lines without duplicates and keep column order. In a sale with one godown, a
  // plain item gives 1, 4, 5, 6 and a batch item 1, 3, 4, 5, 6, so column 3 is shown for both.
  std::array<bool, kColumns> shown{};
  for (const auto& l : lines)
    for (std::size_t c : editable_columns(setup, kind, l)) shown[c] = true;
  std::vector<std::size_t> out;
  for (std::size_t c = 0; c < kColumns; ++c)
    if (shown[c]) out.push_back(c);
  return out;
}

LineValue line_value(const Setup& setup, BaseKind kind, const LineTexts& line) {
  // A blank item makes the whole line empty, even if a quantity or rate was typed.
  if (core::text::trim(line[kItem]).empty()) return EmptyLine{};
  const auto* item = setup.item_named(line[kItem]);
  if (!item) return LineError{kItem, "pick an item from the list"};
  const auto* godown = setup.godown_named(line[kGodown]);
  if (!godown) return LineError{kGodown, "pick a godown"};
  auto qty = cell_number(line[kQty]);
  // The unreadable case is tested first because the other two tests dereference the number.
  if (!qty || qty->is_negative() || qty->is_zero()) return LineError{kQty, "enter a quantity"};
  auto rate = cell_number(line[kRate]);
  if (!rate) return LineError{kRate, "rate must be a number"};
  auto discount = cell_number(line[kDiscount]);
  if (!discount) return LineError{kDiscount, "discount must be a number"};
  std::optional<core::inventory::Direction> direction;
  if (kind == BaseKind::StockJournal) {
    direction = direction_of(line[kDirection]);
    if (!direction) return LineError{kDirection, "In or Out"};
  }
  auto amount = core::inventory::line_amount(*qty, *rate, *discount);
  // The amount depends on quantity, rate and discount together, but its failure is reported at the
  // rate cell.
  if (!amount) return LineError{kRate, amount.error().text()};
  core::inventory::InventoryLine out;
  out.item = item->id;
  out.godown = godown->id;
  const std::string_view batch = core::text::trim(line[kBatch]);
  // Batch text left over from an earlier item is dropped when the present item keeps no batches.
  if (!batch.empty() && item->input.batches) out.batch = std::string(batch);
  out.qty = *qty;
  out.rate = *rate;
  out.discount_pct = *discount;
  out.amount = *amount;
  out.direction = direction;
  // Rate and nature come from the item in Setup, not from the cells, so a line rebuilt from
  // texts_of takes the item's present GST.
  out.gst = core::taxes::LineGst{item->input.gst_rate, item->input.gst_nature};
  return out;
}

LineTexts texts_of(const Setup& setup, const core::inventory::InventoryLine& line) {
  LineTexts t;
  if (line.direction) t[kDirection] = *line.direction == core::inventory::Direction::In ? "In" : "Out";
  if (const auto* item = setup.item_by_id(line.item)) t[kItem] = item->input.name;
  if (const auto* g = setup.godown_by_id(line.godown)) t[kGodown] = g->name;
  t[kBatch] = line.batch.value_or("");
  t[kQty] = plain_number(line.qty);
  t[kRate] = plain_number(line.rate);
  // A zero discount stays blank and reads back as zero through cell_number.
  if (!line.discount_pct.is_zero()) t[kDiscount] = plain_number(line.discount_pct);
  return t;
}

std::vector<core::inventory::InventoryLine> valued_lines(const Setup& setup, BaseKind kind,
                                                         std::span<const LineTexts> lines) {
  std::vector<core::inventory::InventoryLine> out;
  for (const auto& l : lines) {
    auto v = line_value(setup, kind, l);
    // Empty and faulty lines are skipped silently, so a caller that must refuse them has to check
    // line_value itself.
    if (auto* line = std::get_if<core::inventory::InventoryLine>(&v)) out.push_back(std::move(*line));
  }
  return out;
}

std::optional<InvoiceGst> invoice_gst(const Setup& setup, BaseKind kind, std::string_view party,
                                      std::span<const LineTexts> lines, bool reverse_charge, bool inclusive,
                                      std::optional<core::tax_id::StateCode> place) {
  if (!is_invoice(kind)) return std::nullopt;
  const auto* ledger = setup.ledger_named(party);
  const core::ledger::LedgerInput* input = ledger ? &ledger->input : nullptr;
  InvoiceGst out{.terms = gst::compute::default_terms(setup.company, input), .tax = {}};
  // The terms must be complete before invoice_tax, which works from them.
  out.terms.reverse_charge = reverse_charge;
  out.terms.inclusive = inclusive;
  if (place) out.terms.place_of_supply = *place;
  const auto valued = valued_lines(setup, kind, lines);
  out.tax = gst::compute::invoice_tax(setup.company, input, kind, out.terms, valued);
  return out;
}

core::Decimal party_amount(const Setup& setup, BaseKind kind, std::string_view party, std::span<const LineTexts> lines,
                           bool reverse_charge, bool inclusive, std::optional<core::tax_id::StateCode> place) {
  core::Decimal total;
  if (auto g = invoice_gst(setup, kind, party, lines, reverse_charge, inclusive, place)) {
    total = g->tax.total.taxable;
    // With 1000 taxable and 180 tax, the party's total is 1180 when the tax is charged and 1000
    // when it is not.
    if (g->tax.charged) total = core::exact_add(total, g->tax.total.tax());
  } else {
    for (const auto& l : valued_lines(setup, kind, lines)) total = core::exact_add(total, l.amount);
  }
  return party_sign(kind) > 0 ? total : -total;
}

std::string plain_number(const core::Decimal& d) { return d.normalize().to_string(); }

}  // namespace ui::items
