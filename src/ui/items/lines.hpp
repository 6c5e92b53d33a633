#pragma once
// The arithmetic of the item entry screen, on the texts of its cells: which
// columns a line edits, the value of a line (an `InventoryLine`, an empty line
// or the column and message of what is wrong), the invoice's GST and the
// signed amount of the party. Pure functions of a `Setup` and texts, so the
// screen, its acceptance, its drawing and the tests compute one thing.
//
//   LineTexts t{"", "Widget", "Main Location", "", "10", "100", ""};
//   LineValue v = line_value(setup, BaseKind::Sales, t);   // an InventoryLine of 1,000.00
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/decimal.hpp"
#include "core/inventory.hpp"
#include "core/taxes.hpp"
#include "gst/compute.hpp"
#include "ui/items/setup.hpp"

namespace ui::items {

// The seven cells of an item line, in column order.
inline constexpr std::size_t kDirection = 0, kItem = 1, kGodown = 2, kBatch = 3, kQty = 4, kRate = 5, kDiscount = 6;
inline constexpr std::size_t kColumns = 7;
using LineTexts = std::array<std::string, kColumns>;

// The tracking reference of an item line filled from a note (the Tracking
// No. cell) or loaded from the invoice being altered: the number of the
// delivery or receipt note that moved its stock, and the item the line was
// made with. No line cell shows it and a line the operator adds never has
// one; the line is saved with it while it still names that item (a line whose
// item was changed no longer stands for the note's stock). Rows are removed
// and appended as wholes, so a reference stays with its own line.
struct TrackingRef {
  core::StockItemId item;
  std::string number;
  friend bool operator==(const TrackingRef&, const TrackingRef&) = default;
};

// The captions and widths (logical pixels) of the columns.
inline constexpr std::array<std::string_view, kColumns> kCaptions = {"IN/OUT", "ITEM", "GODOWN", "BATCH",
                                                                     "QTY",    "RATE", "DISC %"};
inline constexpr std::array<int, kColumns> kWidths = {70, 260, 150, 100, 90, 100, 70};

// A number typed in a cell: commas removed, blanks trimmed; empty is zero;
// else a plain or scientific decimal. None when it does not read.
std::optional<core::Decimal> cell_number(std::string_view text);

// The direction typed in a Stock Journal's IN/OUT cell, whatever its case and
// surrounding blanks ("in", "OUT"); none for any other text.
std::optional<core::inventory::Direction> direction_of(std::string_view text);

// What a line amounts to.
struct LineError {
  std::size_t column = kItem;
  std::string message;  // "pick an item from the list", "In or Out", ...
  friend bool operator==(const LineError&, const LineError&) = default;
};
struct EmptyLine {
  friend bool operator==(const EmptyLine&, const EmptyLine&) = default;
};
using LineValue = std::variant<core::inventory::InventoryLine, EmptyLine, LineError>;

// The editable columns of a line of `kind`, ascending.
std::vector<std::size_t> editable_columns(const Setup& setup, BaseKind kind, const LineTexts& line);
// The columns editable on at least one line; ITEM alone when there are none.
std::vector<std::size_t> visible_columns(const Setup& setup, BaseKind kind, std::span<const LineTexts> lines);

// The value of one line (checks in column order: item, godown, quantity,
// rate, discount, direction).
LineValue line_value(const Setup& setup, BaseKind kind, const LineTexts& line);
// The texts a stored item line is shown with when its voucher is altered:
// its direction, item, godown, batch, quantity, rate and discount (empty
// when none).
LineTexts texts_of(const Setup& setup, const core::inventory::InventoryLine& line);

// The InventoryLines of the lines that have one, in order.
std::vector<core::inventory::InventoryLine> valued_lines(const Setup& setup, BaseKind kind,
                                                         std::span<const LineTexts> lines);

// The GST of an invoice kind: the terms (place of supply by the party named
// exactly `party`, else the company's state) and the tax of the valued lines.
struct InvoiceGst {
  core::taxes::VoucherGst terms;
  gst::compute::InvoiceTax tax;
};
// `place` replaces the place of supply (an altered invoice keeps its own).
std::optional<InvoiceGst> invoice_gst(const Setup& setup, BaseKind kind, std::string_view party,
                                      std::span<const LineTexts> lines, bool reverse_charge, bool inclusive,
                                      std::optional<core::tax_id::StateCode> place = std::nullopt);

// The party's signed amount (positive: the party is debited): the taxable
// value plus the tax when it is charged to the party for an invoice, else the
// sum of the line amounts.
core::Decimal party_amount(const Setup& setup, BaseKind kind, std::string_view party, std::span<const LineTexts> lines,
                           bool reverse_charge, bool inclusive,
                           std::optional<core::tax_id::StateCode> place = std::nullopt);

// A decimal without trailing zeros after the point, no grouping ("12.5").
std::string plain_number(const core::Decimal& d);

}  // namespace ui::items
