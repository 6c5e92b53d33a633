#pragma once
// The one form in which every report travels: a title, a subtitle, column
// captions and rows of typed cells. Builders produce it; the report view,
// printing and the export consume it; the remote protocol carries it as JSON.
//
//   ReportModel m{"Trial Balance", "Acme · 1-Apr-2025 to 31-Mar-2026", {"Particulars", "Debit", "Credit"}, {}};
//   m.rows.push_back(Row{0, "Cash", {Cell::amount(d), Cell::empty()}, Drill::ledger(id), RowKind::Normal});
//   m.to_csv();                     // the CSV export
//   core::json::write(m);           // the JSON form (encode/decode below)
//
// Cells keep the scale of their decimals as built: an amount made from paise
// has two places, a quantity made from thousandths three, and the CSV and JSON
// forms write them with exactly those places.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/decimal.hpp"
#include "core/ids.hpp"
#include "core/json.hpp"

namespace engine::reports {

// A row's role; it only decides how a consumer styles the row.
enum class RowKind {
  Normal,   // an ordinary line (a ledger, a voucher)
  Group,    // a group of accounts or a summarised figure
  Heading,  // a caption line, or an opening balance line
  Total,    // a total or closing balance line
};

std::span<const std::string_view> variant_names(core::json::As<RowKind>);
// JSON: the bare name ("Total"); the reader also takes {"Total": null}.
core::json::Result<RowKind> decode(const core::json::Json& j, core::json::As<RowKind>);

// One cell of the second and following columns.
struct Cell {
  struct Empty {
    friend bool operator==(const Empty&, const Empty&) = default;
  };
  struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
  };
  // A money amount in rupees, shown without side.
  struct Amount {
    core::Decimal value;
    friend bool operator==(const Amount&, const Amount&) = default;
  };
  // A signed balance in rupees: positive is debit, negative is credit.
  struct Balance {
    core::Decimal value;
    friend bool operator==(const Balance&, const Balance&) = default;
  };
  // A quantity with its unit text shown after it; one without a unit is a
  // count, shown (and written as a number) even at zero.
  struct Qty {
    core::Decimal qty;
    std::string unit;
    friend bool operator==(const Qty&, const Qty&) = default;
  };
  // The alternatives in variant-index order.
  using Variant = std::variant<Empty, Text, Amount, Balance, Qty>;

  Variant v;

  Cell() = default;
  Cell(Empty e) : v(e) {}
  Cell(Text t) : v(std::move(t)) {}
  Cell(Amount a) : v(a) {}
  Cell(Balance b) : v(b) {}
  Cell(Qty q) : v(std::move(q)) {}

  static Cell empty() { return Cell(Empty{}); }
  static Cell of_text(std::string text) { return Cell(Text{std::move(text)}); }
  static Cell amount(core::Decimal value) { return Cell(Amount{value}); }
  static Cell balance(core::Decimal value) { return Cell(Balance{value}); }
  static Cell qty(core::Decimal qty, std::string unit) { return Cell(Qty{qty, std::move(unit)}); }

  // The display text of the report view and of printing:
  //   Empty   ""
  //   Text    the text unchanged
  //   Amount  "" when zero, else fmt_inr ("12,34,567.89", "-5.00")
  //   Balance "" when zero, else fmt_inr of the absolute value and " Dr" / " Cr"
  //   Qty     "" when zero, else the quantity without trailing fractional zeros,
  //           a blank and the unit ("2.5 Nos", "10 Kg")
  // Zero means a zero of any scale.
  std::string text() const;

  // Equality by variant and payload; decimals compare by value (1.5 == 1.50).
  friend bool operator==(const Cell&, const Cell&) = default;
};

// What a row opens when the user drills into it.
struct Drill {
  struct Group {
    core::GroupId id;
    friend bool operator==(const Group&, const Group&) = default;
  };
  struct Ledger {
    core::LedgerId id;
    friend bool operator==(const Ledger&, const Ledger&) = default;
  };
  struct Voucher {
    core::VoucherId id;
    friend bool operator==(const Voucher&, const Voucher&) = default;
  };
  struct ProfitLoss {
    friend bool operator==(const ProfitLoss&, const ProfitLoss&) = default;
  };
  struct StockSummary {
    friend bool operator==(const StockSummary&, const StockSummary&) = default;
  };
  struct StockItem {
    core::StockItemId id;
    friend bool operator==(const StockItem&, const StockItem&) = default;
  };
  // The alternatives in variant-index order.
  using Variant = std::variant<Group, Ledger, Voucher, ProfitLoss, StockSummary, StockItem>;

  Variant v;

  Drill(Group g) : v(g) {}
  Drill(Ledger l) : v(l) {}
  Drill(Voucher x) : v(x) {}
  Drill(ProfitLoss p) : v(p) {}
  Drill(StockSummary s) : v(s) {}
  Drill(StockItem s) : v(s) {}

  static Drill group(core::GroupId id) { return Group{id}; }
  static Drill ledger(core::LedgerId id) { return Ledger{id}; }
  static Drill voucher(core::VoucherId id) { return Voucher{id}; }
  static Drill profit_loss() { return ProfitLoss{}; }
  static Drill stock_summary() { return StockSummary{}; }
  static Drill stock_item(core::StockItemId id) { return StockItem{id}; }

  friend bool operator==(const Drill&, const Drill&) = default;
};

struct Row {
  uint8_t depth = 0;           // indentation level of the label, 0 at the top
  std::string label;           // the first column's text
  std::vector<Cell> cells;     // the second and following columns, in order
  std::optional<Drill> drill;  // none for rows that open nothing
  RowKind kind = RowKind::Normal;

  friend bool operator==(const Row&, const Row&) = default;
};

struct ReportModel {
  std::string title;
  std::string subtitle;              // may be empty
  std::vector<std::string> columns;  // the first is the label column
  std::vector<Row> rows;             // in display order

  // The whole model as CSV: the caption line, then one line per row (the
  // label indented by two blanks per depth level, then one field per cell:
  // the display text of Empty and Text cells, the plain decimal text with its
  // own places for Amount, Balance and Qty). Every line ends with "\n"; title
  // and subtitle are not written; rows are not padded. A field holding a comma,
  // a double quote, a line feed or a carriage return is written in double
  // quotes with inner quotes doubled.
  std::string to_csv() const;

  friend bool operator==(const ReportModel&, const ReportModel&) = default;
};

// JSON forms (keys in field order):
//   ReportModel {"title", "subtitle", "columns", "rows"}
//   Row         {"depth", "label", "cells", "drill" (null when none), "kind"}
//   Cell        "Empty" | {"Text": "..."} | {"Amount": "1500.00"} | {"Balance": "-2.50"}
//               | {"Qty": ["12.500", "Nos"]}
//   Drill       "ProfitLoss" | "StockSummary" | {"Group": 3} | {"Ledger": 7}
//               | {"Voucher": 9} | {"StockItem": 4}
//   RowKind     "Normal" | "Group" | "Heading" | "Total"
// Readers take keys in any order, ignore unknown keys, need every member but a
// row's "drill" (absent or null is none), match variant names exactly, accept a
// unit variant as the bare string (or as a one-key object with null), and fail
// the whole read on any error.
core::json::Json encode(const Cell& c);
core::json::Result<Cell> decode(const core::json::Json& j, core::json::As<Cell>);
core::json::Json encode(const Drill& d);
core::json::Result<Drill> decode(const core::json::Json& j, core::json::As<Drill>);
core::json::Json encode(const Row& r);
core::json::Result<Row> decode(const core::json::Json& j, core::json::As<Row>);
core::json::Json encode(const ReportModel& m);
core::json::Result<ReportModel> decode(const core::json::Json& j, core::json::As<ReportModel>);

namespace detail {

// One value of an externally tagged variant: the variant's name and its data
// (nullptr for the bare-string form of a unit variant).
struct Tagged {
  std::string_view name;
  const core::json::Json* data = nullptr;
};

// Splits j into name and data: a bare string, or an object of exactly one key.
// Refuses any other shape and a name that is not in `names` ("unknown variant
// `x`, expected one of ..."); `what` names the type in messages ("enum Cell").
core::json::Result<Tagged> read_tagged(const core::json::Json& j, std::string_view what,
                                       std::span<const std::string_view> names);

// For a unit variant: the data must be absent (bare string) or null.
core::json::Result<void> expect_unit(const Tagged& t);

// For a variant with data: the data must be present; gives it.
core::json::Result<const core::json::Json*> expect_data(const Tagged& t);

}  // namespace detail

}  // namespace engine::reports
