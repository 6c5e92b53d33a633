#pragma once
// The inventory statements: the stock summary of a period (every item under its
// stock group with opening, inward, outward and closing quantity and value),
// the stock item statement of a period (one item's moves voucher by voucher)
// and the godown summary as at a date (every item's quantity in every godown).
//
//   StockInput in = ...;                       // loaded by the books store
//   ReportModel summary = stock_summary(in);
//   ReportModel item = stock_item(in, id, infos);
//   ReportModel godowns = godown_summary(in);  // as at in.to
//
// The builders are pure and never fail: an item, unit or voucher they cannot
// find shows as "?" or as empty text. Quantities and values come from the
// item's moves valued by its costing method (stock::replay).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/company.hpp"
#include "core/date.hpp"
#include "core/ids.hpp"
#include "core/inventory.hpp"
#include "engine/report_model.hpp"
#include "engine/stock.hpp"

namespace engine::reports {

// What the stock statements read; filled by the books store.
struct StockInput {
  core::company::Company company;
  std::vector<core::inventory::Node<core::StockGroupId>> stock_groups;  // ascending id
  std::vector<core::inventory::StockItem> items;                        // ascending by name
  std::vector<core::inventory::Unit> units;                             // ascending by symbol
  std::vector<core::inventory::Node<core::GodownId>> godowns;           // ascending id
  // Each item's moves in date order: its opening-stock moves (without voucher)
  // and the moves of the item lines of vouchers. For the stock item statement
  // only the requested item needs an entry.
  stock::MovesByItem moves;
  core::Date from;  // first day of the period; the as-at date of the godown summary
  core::Date to;    // last day of the period; the as-at date of the godown summary

  // "{company} · {from} to {to}", dates as "1-Apr-2025".
  std::string subtitle() const;
};

// What the stock item statement shows about one voucher.
struct VoucherInfo {
  std::string type_name;    // name of its voucher type; empty when unknown
  std::string number;       // the voucher number
  std::string particulars;  // "Stock Journal", "Physical Stock", the party or first ledger's name, ...

  friend bool operator==(const VoucherInfo&, const VoucherInfo&) = default;
};

using VoucherInfos = std::map<core::VoucherId, VoucherInfo>;

// The four value totals of a level of the stock summary, in paise.
struct StockTotals {
  int64_t opening = 0;
  int64_t inward = 0;
  int64_t outward = 0;
  int64_t closing = 0;

  bool is_zero() const { return opening == 0 && inward == 0 && outward == 0 && closing == 0; }
  friend bool operator==(const StockTotals&, const StockTotals&) = default;
};

// The stock summary ("Stock Summary"): groups and items, then "Grand Total".
ReportModel stock_summary(const StockInput& in);

// Appends the rows of one level of the stock summary to `rows`: the stock
// groups whose parent is `parent` (none: the top-level groups), each before the
// rows of its subtree and left out when the subtree has no rows and zero
// totals, then the items directly in `parent` (none: items without a group) by
// name. Returns the level's value totals.
StockTotals stock_group_rows(const StockInput& in, std::optional<core::StockGroupId> parent, uint8_t depth,
                             std::vector<Row>& rows);

// The statement of one item ("Stock Item: {name}"): "Opening Balance", one row
// per move of the period, "Closing Balance". `infos` describes the vouchers of
// the moves; a voucher missing from it shows three empty texts.
ReportModel stock_item(const StockInput& in, core::StockItemId item, const VoucherInfos& infos);

// The quantity of every item in every godown as at `in.to` ("Godown Summary").
ReportModel godown_summary(const StockInput& in);

}  // namespace engine::reports
