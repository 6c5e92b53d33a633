/*
 * Turns loaded books and voucher lists into the rows of four account statements. The trial balance
 * and the group summary take their figures from an index over the input, while the ledger account
 * and the day book walk vouchers in the order given. For those two, whole vouchers are first cut
 * down to the fields the statement reads, and the overload that takes such parts does the layout.
 * Amounts are signed paise with debit positive, except in the day book, which keeps decimals as
 * stored.
 */
#include "engine/report_accounts.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/expected.hpp"
#include "engine/report_rows.hpp"

namespace engine::reports {

namespace {

using core::voucher::Status;
using core::voucher::Voucher;

// The name of a ledger from the name lists, or "#{id}".
std::string ledger_name(const NameIndex& names, core::LedgerId id) {
  if (const auto* l = names.ledger(id)) return l->input.name;
  return "#" + std::to_string(id.value());
}

// The name of a voucher type from the name lists, or the empty text.
std::string type_name(const NameIndex& names, core::VoucherTypeId id) {
  if (const auto* t = names.voucher_type(id)) return t->name;
  return {};
}

// Puts one set of figures into a trial-balance row, for the rows that emit_group does not make.
Row figures_row(uint8_t depth, std::string label, const Figures& f, std::optional<Drill> drill, RowKind kind) {
  return Row{depth, std::move(label), tb_cells(f), std::move(drill), kind};
}

}  // namespace

// The stock, profit and difference amounts are each added to `total` along with their row, so the
// last row sums what stands above it. Openings of -70000 and 55000 rupees in the groups and 15000
// of stock give a total opening of 0.
ReportModel trial_balance(const Input& in, bool detailed) {
  ReportModel m{"Trial Balance", in.subtitle(), tb_columns(), {}};
  const InputIndex ix(in);
  Figures total;
  for (const core::group::Group& g : in.groups) {
    // A sub-group's figures already lie within its parent's, so adding it here too would count it
    // twice.
    if (g.parent) continue;
    // Taken from the group as a whole and not from the emitted rows, so the total is the same with
    // and without `detailed`.
    total += ix.group_figures(g.id);
    emit_group(ix, g, 0, detailed, m.rows);
  }

  if (in.stock.at_start != 0) {
    m.rows.push_back(
        figures_row(0, "Opening Stock", Figures{in.stock.at_start, 0, 0}, Drill::stock_summary(), RowKind::Group));
    total.opening += in.stock.at_start;
  }

  // Earlier years' profit and loss: their income and expense, and the stock
  // gained or lost between the books' opening stock and the stock at `from`.
  const int64_t pl = in.stock.book_opening - in.stock.at_start + in.pl_carry();
  // In rupees, 15000 of opening stock, 17000 at `from` and a carry of -500 give -2500, a credit.
  if (pl != 0) {
    m.rows.push_back(figures_row(0, "Profit & Loss A/c", Figures{pl, 0, 0}, Drill::profit_loss(), RowKind::Group));
    total.opening += pl;
  }

  // What the opening balances (with the opening stock as a debit) fail to net to.
  int64_t difference = in.stock.book_opening;
  for (const core::ledger::Ledger& l : in.ledgers) difference += exact_paise(l.input.opening);
  if (difference != 0) {
    // The row takes the opposite sign to close the gap: openings that net to -500 give a row of
    // +500.
    m.rows.push_back(
        figures_row(0, "Difference in opening balances", Figures{-difference, 0, 0}, std::nullopt, RowKind::Normal));
    total.opening -= difference;
  }

  m.rows.push_back(figures_row(0, "Grand Total", total, std::nullopt, RowKind::Total));
  return m;
}

// An id that matches no group is not an error; the title falls back to "Group" and the total row
// still comes.
ReportModel group_summary(const Input& in, core::GroupId group) {
  const InputIndex ix(in);
  const core::group::Group* g = ix.group(group);
  ReportModel m{"Group Summary: " + (g ? g->name : std::string("Group")), in.subtitle(), tb_columns(), {}};
  for (const core::group::Group* child : ix.children_of(group)) {
    // A damaged tree may name the group as its own parent; it is not its own sub-group.
    if (child->id == group) continue;
    emit_group(ix, *child, 0, false, m.rows);
  }
  for (const core::ledger::Ledger* l : ix.ledgers_in(group)) {
    const Figures f = ix.figures(*l);
    if (f.is_zero()) continue;
    m.rows.push_back(figures_row(0, l->input.name, f, Drill::ledger(l->id), RowKind::Normal));
  }
  // Comes from the index for the whole group, sub-groups included, and not from adding up the rows
  // above.
  m.rows.push_back(figures_row(0, "Grand Total", ix.group_figures(group), std::nullopt, RowKind::Total));
  return m;
}

// Copies the lines on other ledgers as well, because LedgerAccountRows::add needs them to name the
// other side.
LedgerVoucher ledger_voucher(const Voucher& v) {
  LedgerVoucher out{v.id, v.number, v.draft.voucher_type, v.draft.date, v.draft.status, {}};
  out.lines.reserve(v.draft.entries.size());
  for (const auto& e : v.draft.entries) out.lines.push_back({e.ledger, exact_paise(e.amount)});
  return out;
}

ReportModel ledger_account(const Input& in, core::LedgerId ledger, std::span<const Voucher> vouchers,
                           const NameLists& names) {
  std::vector<LedgerVoucher> parts;
  parts.reserve(vouchers.size());
  for (const Voucher& v : vouchers) parts.push_back(ledger_voucher(v));
  return ledger_account(in, ledger, parts, names);
}

ReportModel ledger_account(const Input& in, core::LedgerId ledger, std::span<const LedgerVoucher> vouchers,
                           const NameLists& lists) {
  // Two more than the vouchers, for the opening and closing rows. This is only a reserve: a
  // voucher with two lines on the ledger gives two rows.
  LedgerAccountRows rows(in, ledger, lists, vouchers.size() + 2);
  for (const LedgerVoucher& v : vouchers) rows.add(v);
  // finish moves the model out, so the builder is spent after this call.
  return std::move(rows).finish();
}

// Writes the opening row and starts the running balance from the same figure, which add then
// carries forward. An unknown ledger opens at 0 under the title "Ledger: ?".
LedgerAccountRows::LedgerAccountRows(const Input& in, core::LedgerId ledger, const NameLists& lists, std::size_t rows)
    : names_(lists), ledger_(ledger) {
  const core::ledger::Ledger* l = in.find_ledger(ledger);  // once, for the heading and the opening
  const int64_t opening = l ? in.figures(*l).opening : 0;
  m_ = ReportModel{"Ledger: " + (l ? l->input.name : std::string("?")),
                   in.subtitle(),
                   {"Date", "Particulars", "Vch Type", "Vch No.", "Debit", "Credit", "Balance"},
                   {}};
  m_.rows.reserve(rows);
  m_.rows.push_back(Row{0,
                        "",
                        {Cell::of_text("Opening Balance"), Cell::empty(), Cell::empty(), Cell::empty(), Cell::empty(),
                         balance_cell(opening)},
                        std::nullopt,
                        RowKind::Heading});
  running_ = opening;
}

// Works in two passes: the first counts lines to settle the particulars, the second writes a row
// for each line on this ledger and moves the balance. A voucher of 1180 on Cash against -1000 and
// -180 on Sales gives one row in the account of Cash, "(as per details)", and two in that of
// Sales, both naming Cash.
void LedgerAccountRows::add(const LedgerVoucher& v) {
  const core::LedgerId ledger = ledger_;
  const auto* type = names_.voucher_type(v.voucher_type);
  // A type that the lists lack cannot be judged by its kind, so its voucher is kept and shown with
  // an empty type text.
  if (type && !touches_accounts(type->base)) return;
  if (v.status != Status::Posted) return;

  // The other side, counted per line: two other lines on one ledger still
  // give "(as per details)".
  std::size_t others = 0;
  // Serves again below as a countdown to the voucher's last row.
  std::size_t mine = 0;
  core::LedgerId other;
  for (const auto& line : v.lines)
    if (line.ledger != ledger) {
      ++others;
      other = line.ledger;
    } else {
      ++mine;
    }
  if (mine == 0) return;
  // `other` is read only when exactly one line on another ledger was counted; with none the text
  // stays empty.
  std::string particulars = others == 1  ? ledger_name(names_, other)
                            : others > 1 ? std::string("(as per details)")
                                         : std::string();
  // Remembers one date only. Vouchers out of date order would still show the right dates, at the
  // cost of more formatting.
  if (shown_ != v.date) {
    shown_ = v.date;
    date_text_ = v.date.display();
  }

  for (const auto& line : v.lines) {
    if (line.ledger != ledger) continue;
    const int64_t a = line.paise;
    std::vector<Cell> cells;
    cells.reserve(6);
    // The last row of the voucher takes the particulars; any before it copy them.
    cells.push_back(--mine == 0 ? Cell::of_text(std::move(particulars)) : Cell::of_text(particulars));
    cells.push_back(Cell::of_text(type ? type->name : std::string()));
    cells.push_back(Cell::of_text(v.number));
    // A line of zero counts as a debit, so it gets an amount cell of 0 in that column.
    if (a >= 0) {
      cells.push_back(amount_cell(a));
      cells.push_back(Cell::empty());
      debit_total_ += a;
    } else {
      cells.push_back(Cell::empty());
      // Credits are shown and totalled as positive amounts; only the running balance keeps the
      // sign.
      cells.push_back(amount_cell(-a));
      credit_total_ += -a;
    }
    running_ += a;
    cells.push_back(balance_cell(running_));
    m_.rows.push_back(Row{0, date_text_, std::move(cells), Drill::voucher(v.id), RowKind::Normal});
  }
}

// The totals cover the listed rows only, so opening plus debits less credits gives the closing
// figure: 10000 + 5000 - 1500 = 13500.
ReportModel LedgerAccountRows::finish() && {
  m_.rows.push_back(Row{0,
                        "",
                        {Cell::of_text("Closing Balance"), Cell::empty(), Cell::empty(), amount_cell(debit_total_),
                         amount_cell(credit_total_), balance_cell(running_)},
                        std::nullopt,
                        RowKind::Total});
  return std::move(m_);
}

// Fills either `first` or the party and item sum, never both; day_book_figure and day_book_row
// tell the two cases apart by `first`.
DayBookVoucher day_book_voucher(const Voucher& v) {
  DayBookVoucher out{v.id, v.number, v.draft.voucher_type, v.draft.date, v.draft.status, std::nullopt};
  if (!v.draft.entries.empty()) {
    out.first = DayBookVoucher::Line{v.draft.entries.front().ledger, v.draft.entries.front().amount};
  } else {
    out.party = v.draft.party;
    for (const auto& line : v.draft.inventory)
      if (auto sum = out.items.checked_add(line.amount)) out.items = *sum;
  }
  return out;
}

core::json::Json encode(const DayBookVoucher::Line& l) {
  core::json::Json o = core::json::Json::object();
  o["ledger"] = core::json::write(l.ledger);
  o["amount"] = core::json::write(l.amount);
  return o;
}

core::json::Result<DayBookVoucher::Line> decode(const core::json::Json& j, core::json::As<DayBookVoucher::Line>) {
  QV_TRY(o, core::json::Object::of(j, "struct Line"));
  QV_TRY(ledger, o.req<core::LedgerId>("ledger"));
  QV_TRY(amount, o.req<core::Decimal>("amount"));
  return DayBookVoucher::Line{ledger, amount};
}

core::json::Json encode(const DayBookVoucher& v) {
  core::json::Json o = core::json::Json::object();
  o["id"] = core::json::write(v.id);
  o["number"] = v.number;
  o["voucher_type"] = core::json::write(v.voucher_type);
  o["date"] = core::json::write(v.date);
  o["status"] = core::json::write(v.status);
  o["first"] = core::json::write(v.first);
  o["party"] = core::json::write(v.party);
  // Written even when `first` is set and no items were summed, since the reader requires this key.
  o["items"] = core::json::write(v.items);
  return o;
}

core::json::Result<DayBookVoucher> decode(const core::json::Json& j, core::json::As<DayBookVoucher>) {
  QV_TRY(o, core::json::Object::of(j, "struct DayBookVoucher"));
  QV_TRY(id, o.req<core::VoucherId>("id"));
  QV_TRY(number, o.req<std::string>("number"));
  QV_TRY(type, o.req<core::VoucherTypeId>("voucher_type"));
  QV_TRY(date, o.req<core::Date>("date"));
  QV_TRY(status, o.req<core::voucher::Status>("status"));
  QV_TRY(first, o.opt<DayBookVoucher::Line>("first"));
  QV_TRY(party, o.opt<core::LedgerId>("party"));
  QV_TRY(items, o.req<core::Decimal>("items"));
  return DayBookVoucher{id, std::move(number), type, date, status, first, party, items};
}

ReportModel day_book(const core::company::Company& company, core::Date from, core::Date to,
                     std::span<const Voucher> vouchers, const NameLists& names) {
  std::vector<DayBookVoucher> parts;
  parts.reserve(vouchers.size());
  for (const Voucher& v : vouchers) parts.push_back(day_book_voucher(v));
  return day_book(company, from, to, parts, names);
}

// The five columns after the date must stay in step with the cells that day_book_row pushes.
ReportModel day_book_frame(const core::company::Company& company, core::Date from, core::Date to) {
  return ReportModel{"Day Book",
                     period_subtitle(company.name, from, to),
                     {"Date", "Particulars", "Vch Type", "Vch No.", "Debit", "Credit"},
                     {}};
}

std::optional<core::Decimal> day_book_figure(const DayBookVoucher& v, const NameIndex& names) {
  if (v.status == Status::Cancelled) return std::nullopt;
  // The amount as stored, with its own places; a voucher without entry
  // lines shows its item lines' sum on its party's side.
  core::Decimal amount = v.first ? v.first->amount : v.items;
  if (!v.first) {
    const auto* type = names.voucher_type(v.voucher_type);
    // A type missing from the lists counts as not sales-side.
    const bool debit_side = type && (type->base == core::voucher::BaseKind::SalesOrder ||
                                     type->base == core::voucher::BaseKind::DeliveryNote);
    // An item sum has no side of its own, so the sign is put on here: 250.50 on a Purchase Order
    // becomes -250.50 and shows as a credit.
    if (!debit_side) amount = -amount;
  }
  return amount;
}

Row day_book_row(const DayBookVoucher& v, const NameIndex& names) { return day_book_row(v, names, v.date.display()); }

namespace {

// The text of the date of the rows, made again only when the date changes.
class DayTexts {
 public:
  // The reference holds this date's text only until a call with another date; day_book_row takes
  // its text by value, so each row gets a copy.
  const std::string& of(core::Date date) {
    if (shown_ != date) {
      shown_ = date;
      text_ = date.display();
    }
    return text_;
  }

 private:
  std::optional<core::Date> shown_;
  std::string text_;
};

}  // namespace

Row day_book_row(const DayBookVoucher& v, const NameIndex& names, std::string date_text) {
  // An entry line's ledger goes before the party; with neither, as in a stock journal without a
  // party, the particulars are empty.
  const std::optional<core::LedgerId> named = v.first ? std::optional(v.first->ledger) : v.party;
  std::string particulars = named ? ledger_name(names, *named) : std::string();
  if (v.status == Status::Optional) particulars += " (Optional)";
  // In front, where a long name elided at its end never hides it.
  if (v.status == Status::Cancelled) particulars = "(Cancelled) " + particulars;

  Cell debit = Cell::empty();
  Cell credit = Cell::empty();
  if (const auto amount = day_book_figure(v, names)) {
    if (amount->is_negative()) credit = Cell::amount(amount->abs());
    else debit = Cell::amount(*amount);
  }
  std::vector<Cell> cells;
  cells.reserve(5);
  cells.push_back(Cell::of_text(std::move(particulars)));
  cells.push_back(Cell::of_text(type_name(names, v.voucher_type)));
  cells.push_back(Cell::of_text(v.number));
  cells.push_back(std::move(debit));
  cells.push_back(std::move(credit));
  return Row{0, std::move(date_text), std::move(cells), Drill::voucher(v.id), RowKind::Normal};
}

// The index is built from the members and not from the parameters, whose contents have been moved
// out by then. This works because names_ is declared after both lists and so is initialised last.
DayBookRows::DayBookRows(ReportModel frame, std::vector<DayBookVoucher> vouchers,
                         std::vector<core::ledger::Ledger> ledgers, std::vector<core::voucher::VoucherType> types)
    : frame_(std::move(frame)),
      vouchers_(std::move(vouchers)),
      ledgers_(std::move(ledgers)),
      types_(std::move(types)),
      names_(NameLists{ledgers_, types_}) {
  // Rows handed in with the frame would otherwise come out of `model` again, in front of the made
  // ones.
  frame_.rows.clear();
}

ReportModel DayBookRows::model() const {
  ReportModel m = frame_;
  m.rows.reserve(vouchers_.size());
  DayTexts texts;
  for (const DayBookVoucher& v : vouchers_) m.rows.push_back(day_book_row(v, names_, texts.of(v.date)));
  return m;
}

ReportModel day_book(const core::company::Company& company, core::Date from, core::Date to,
                     std::span<const DayBookVoucher> vouchers, const NameLists& lists) {
  const NameIndex names(lists);
  ReportModel m = day_book_frame(company, from, to);
  m.rows.reserve(vouchers.size());
  DayTexts texts;
  for (const DayBookVoucher& v : vouchers) m.rows.push_back(day_book_row(v, names, texts.of(v.date)));
  return m;
}

}  // namespace engine::reports
