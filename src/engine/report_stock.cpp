/*
 * Builds the stock summary, the statement of one item and the godown summary from loaded stock
 * data. The first two replay an item's moves through its costing method and split the results into
 * opening, inward, outward and closing by the period's dates. The summary gathers these figures up
 * the stock group tree, while the item statement lists each move of the period between an opening
 * and a closing row. The godown summary takes quantities alone, as at the last day. Quantities
 * stay in thousandths and values in paise until they become cells.
 */
#include "engine/report_stock.hpp"

#include <algorithm>
#include <set>
#include <span>
#include <utility>

#include "engine/report_input.hpp"
#include "engine/report_rows.hpp"

namespace engine::reports {

namespace {

using core::inventory::StockItem;

// The first column is the row's label, so a summary row carries nine cells for these ten names, in
// this order.
const std::vector<std::string> kSummaryColumns = {"Particulars",  "Opening Qty",  "Opening Value", "Inward Qty",
                                                  "Inward Value", "Outward Qty",  "Outward Value", "Closing Qty",
                                                  "Rate",         "Closing Value"};
const std::vector<std::string> kItemColumns = {"Date",        "Particulars",  "Vch Type",    "Vch No.",
                                               "Inward Qty",  "Inward Value", "Outward Qty", "Outward Value",
                                               "Closing Qty", "Closing Value"};
const std::vector<std::string> kGodownColumns = {"Godown / Item", "Quantity"};

// The symbol of the item's unit; empty when the unit is not in the input.
std::string unit_text(const StockInput& in, const StockItem& item) {
  for (const auto& u : in.units)
    if (u.id == item.input.unit) return u.input.symbol;
  return {};
}

// The span looks into `in.moves` without copying, so it is valid only while that entry stays
// unchanged. An item without moves gives an empty span.
std::span<const stock::Move> moves_of(const StockInput& in, core::StockItemId id) {
  auto it = in.moves.find(id);
  if (it == in.moves.end()) return {};
  return it->second;
}

Cell qty_cell(int64_t milli, const std::string& unit) { return Cell::qty(core::inventory::from_milli(milli), unit); }

// An opening-stock move, or one dated before the period: it makes up the
// opening balance.
bool is_opening(const stock::Move& m, core::Date from) { return !m.voucher || m.date < from; }

// The eight figures of one item over the period (thousandths and paise).
struct ItemFigures {
  int64_t opening_qty = 0, opening_value = 0;
  int64_t in_qty = 0, in_value = 0;
  int64_t out_qty = 0, out_value = 0;
  int64_t closing_qty = 0, closing_value = 0;

  bool is_zero() const {
    return opening_qty == 0 && opening_value == 0 && in_qty == 0 && in_value == 0 && out_qty == 0 && out_value == 0 &&
           closing_qty == 0 && closing_value == 0;
  }
};

ItemFigures item_figures(const StockInput& in, const StockItem& item) {
  std::span<const stock::Move> moves = moves_of(in, item.id);
  // All moves are replayed, including those before the period, because the running balance at its
  // start depends on them. The results are read by the same index as the moves.
  std::vector<stock::ValuedMove> valued = stock::replay(item.input.costing, moves);
  ItemFigures f;
  for (std::size_t k = 0; k < moves.size(); ++k) {
    const stock::Move& m = moves[k];
    const stock::ValuedMove& v = valued[k];
    if (is_opening(m, in.from)) {
      // Assigned, not added: `closing_qty` is already the running balance, so the last opening
      // move leaves the right figure.
      f.opening_qty = v.closing_qty;
      f.opening_value = v.closing_value;
      // An opening-stock move is on hand from the start, also when the period
      // ends before the books begin: the closing balance includes it, as in
      // the stock item statement, so that opening + inward - outward = closing.
      f.closing_qty = v.closing_qty;
      f.closing_value = v.closing_value;
      continue;
    }
    // Moves after the period are valued by the replay but count for nothing here.
    if (m.date > in.to) continue;
    f.in_qty += v.in_qty;
    f.in_value += v.in_value;
    f.out_qty += v.out_qty;
    f.out_value += v.out_value;
    // The running balance after the latest move of the period. With no such move, the closing
    // stays at the opening figures set above.
    f.closing_qty = v.closing_qty;
    f.closing_value = v.closing_value;
  }
  return f;
}

// The closing rate in paise per unit: value × 1000 ÷ thousandths, rounded half
// away from zero; Empty without closing quantity.
Cell rate_cell(const ItemFigures& f) {
  // Also keeps the division below from dividing by zero, as a value can remain when the quantity
  // is nil.
  if (f.closing_qty == 0) return Cell::empty();
  // For example, 10000 paise for 2500 thousandths gives 10000 × 1000 ÷ 2500 = 4000 paise, shown as
  // 40.00 per unit.
  return amount_cell(stock::rounded_div(f.closing_value, 1000, f.closing_qty));
}

// Group, total and summary rows carry values only.
std::vector<Cell> value_cells(const StockTotals& t) {
  // Quantities and the rate stay empty because items in one group may be counted in different
  // units. The nine cells must line up with the summary columns after the label.
  return {Cell::empty(),          amount_cell(t.opening), Cell::empty(), amount_cell(t.inward), Cell::empty(),
          amount_cell(t.outward), Cell::empty(),          Cell::empty(), amount_cell(t.closing)};
}

void add(StockTotals& to, const StockTotals& t) {
  to.opening += t.opening;
  to.inward += t.inward;
  to.outward += t.outward;
  to.closing += t.closing;
}

bool by_label(const Row& a, const Row& b) { return a.label < b.label; }

// The walk of the stock group tree. Each group is entered at most once, so that
// a damaged tree (a group listed twice, or its own ancestor) cannot make it
// endless.
StockTotals level_rows(const StockInput& in, std::optional<core::StockGroupId> parent, uint8_t depth,
                       std::vector<Row>& rows, std::set<core::StockGroupId>& entered) {
  StockTotals totals;
  const uint8_t next = depth == UINT8_MAX ? depth : static_cast<uint8_t>(depth + 1);
  for (const auto& g : in.stock_groups) {
    // With no `parent`, this picks the groups that have no parent either, which are the top level.
    if (g.parent != parent) continue;
    if (!entered.insert(g.id).second) continue;
    // An index rather than an iterator, because the recursive call may grow the vector and
    // invalidate iterators.
    std::size_t at = rows.size();
    StockTotals sub = level_rows(in, g.id, next, rows, entered);
    // Zero totals alone do not hide a group: items closing at 500 and -500 cancel out, yet their
    // rows still need the group above them.
    if (sub.is_zero() && rows.size() == at) continue;
    Row row{depth, g.name, value_cells(sub), std::nullopt, RowKind::Group};
    // The group's totals are known only once its subtree has been walked, so its row is put in
    // front of the rows already appended.
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
    add(totals, sub);
  }

  std::vector<const StockItem*> items;
  // The same comparison as for groups: at the top level it selects the items without a group.
  for (const auto& item : in.items)
    if (item.input.group == parent) items.push_back(&item);
  std::stable_sort(items.begin(), items.end(),
                   [](const StockItem* a, const StockItem* b) { return a->input.name < b->input.name; });
  for (const StockItem* item : items) {
    ItemFigures f = item_figures(in, *item);
    if (f.is_zero()) continue;
    std::string unit = unit_text(in, *item);
    rows.push_back(Row{depth,
                       item->input.name,
                       {qty_cell(f.opening_qty, unit), amount_cell(f.opening_value), qty_cell(f.in_qty, unit),
                        amount_cell(f.in_value), qty_cell(f.out_qty, unit), amount_cell(f.out_value),
                        qty_cell(f.closing_qty, unit), rate_cell(f), amount_cell(f.closing_value)},
                       Drill::stock_item(item->id),
                       RowKind::Normal});
    // The order follows the fields of `StockTotals`: opening, inward, outward, closing.
    add(totals, StockTotals{f.opening_value, f.in_value, f.out_value, f.closing_value});
  }
  return totals;
}

}  // namespace

std::string StockInput::subtitle() const { return period_subtitle(company.name, from, to); }

StockTotals stock_group_rows(const StockInput& in, std::optional<core::StockGroupId> parent, uint8_t depth,
                             std::vector<Row>& rows) {
  std::set<core::StockGroupId> entered;
  // Marks the starting group as entered, so a cycle cannot list it beneath itself.
  if (parent) entered.insert(*parent);
  return level_rows(in, parent, depth, rows, entered);
}

ReportModel stock_summary(const StockInput& in) {
  ReportModel m{"Stock Summary", in.subtitle(), kSummaryColumns, {}};
  StockTotals totals = stock_group_rows(in, std::nullopt, 0, m.rows);
  // Added even when no group or item has a row, so an empty summary still shows its total.
  m.rows.push_back(Row{0, "Grand Total", value_cells(totals), std::nullopt, RowKind::Total});
  return m;
}

ReportModel stock_item(const StockInput& in, core::StockItemId id, const VoucherInfos& infos) {
  auto found = std::find_if(in.items.begin(), in.items.end(), [&](const StockItem& i) { return i.id == id; });
  // Null when the id is unknown; the statement then has only its opening and closing rows, with
  // zero figures and no unit.
  const StockItem* item = found == in.items.end() ? nullptr : &*found;
  ReportModel m{"Stock Item: " + (item ? item->input.name : std::string("?")), in.subtitle(), kItemColumns, {}};

  std::string unit;
  ItemFigures f;
  if (item) {
    unit = unit_text(in, *item);
    std::span<const stock::Move> moves = moves_of(in, id);
    std::vector<stock::ValuedMove> valued = stock::replay(item->input.costing, moves);
    for (std::size_t k = 0; k < moves.size(); ++k) {
      const stock::Move& mv = moves[k];
      const stock::ValuedMove& v = valued[k];
      if (is_opening(mv, in.from)) {
        f.opening_qty = f.closing_qty = v.closing_qty;
        f.opening_value = f.closing_value = v.closing_value;
        continue;
      }
      // Moves come in date order, so the first one past the period ends the walk.
      if (mv.date > in.to) break;
      // The voucher is present here, since `is_opening` has already taken the moves without one.
      auto info = infos.find(*mv.voucher);
      // Declared outside the choice below so that `vi` can refer to it without copying; its empty
      // texts fill the three cells when the voucher is unknown.
      VoucherInfo none;
      const VoucherInfo& vi = info == infos.end() ? none : info->second;
      m.rows.push_back(Row{0,
                           mv.date.display(),
                           {Cell::of_text(vi.particulars), Cell::of_text(vi.type_name), Cell::of_text(vi.number),
                            qty_cell(v.in_qty, unit), amount_cell(v.in_value), qty_cell(v.out_qty, unit),
                            amount_cell(v.out_value), qty_cell(v.closing_qty, unit), amount_cell(v.closing_value)},
                           Drill::voucher(*mv.voucher),
                           RowKind::Normal});
      // Only moves of the period reach these sums, so opening + inward - outward can be checked
      // against the closing balance.
      f.in_qty += v.in_qty;
      f.in_value += v.in_value;
      f.out_qty += v.out_qty;
      f.out_value += v.out_value;
      f.closing_qty = v.closing_qty;
      f.closing_value = v.closing_value;
    }
  }

  std::vector<Cell> opening = {Cell::of_text("Opening Balance")};
  // Six empty cells cover voucher type, voucher number and the inward and outward pairs, which
  // puts the opening balance under the closing columns.
  opening.insert(opening.end(), 6, Cell::empty());
  opening.push_back(qty_cell(f.opening_qty, unit));
  opening.push_back(amount_cell(f.opening_value));
  // Inserted last but shown first, because the opening figures are settled only after the moves
  // have been walked.
  m.rows.insert(m.rows.begin(), Row{0, "", std::move(opening), std::nullopt, RowKind::Heading});

  // The inward and outward cells hold the period's sums, without the opening stock, next to the
  // final balance.
  m.rows.push_back(Row{0,
                       "",
                       {Cell::of_text("Closing Balance"), Cell::empty(), Cell::empty(), qty_cell(f.in_qty, unit),
                        amount_cell(f.in_value), qty_cell(f.out_qty, unit), amount_cell(f.out_value),
                        qty_cell(f.closing_qty, unit), amount_cell(f.closing_value)},
                       std::nullopt,
                       RowKind::Total});
  return m;
}

ReportModel godown_summary(const StockInput& in) {
  ReportModel m{"Godown Summary", in.company.name + " · as at " + in.to.display(), kGodownColumns, {}};
  for (const auto& g : in.godowns) {
    // Collected apart from the report, so that a godown without stock gets no caption row.
    std::vector<Row> items;
    for (const auto& item : in.items) {
      int64_t qty = stock::godown_qty(moves_of(in, item.id), g.id, in.to);
      // Only an exact zero is dropped; a negative quantity is still listed.
      if (qty == 0) continue;
      items.push_back(
          Row{1, item.input.name, {qty_cell(qty, unit_text(in, item))}, Drill::stock_item(item.id), RowKind::Normal});
    }
    if (items.empty()) continue;
    // Sorts within one godown; the stable sort keeps items of equal name in their input order.
    std::stable_sort(items.begin(), items.end(), by_label);
    m.rows.push_back(Row{0, g.name, {Cell::empty()}, std::nullopt, RowKind::Group});
    std::move(items.begin(), items.end(), std::back_inserter(m.rows));
  }
  return m;
}

}  // namespace engine::reports
