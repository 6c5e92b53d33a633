/*
 * Lets the user split one line amount either over bill references or over cost centres, in a
 * keyboard-driven grid of four-cell rows. The factories fill the rows from existing allocations
 * and then call start(). From there row_ and col_ name the current cell, and the key handlers read
 * the cells' text, complete it and move on. The cell texts are the only store of what is
 * allocated: the remaining amount, the row kinds and the result are worked out from them again on
 * demand. Amounts are handled as magnitudes until finish() checks the totals, restores the sign
 * and posts the outcome as a queued event.
 */
#include "ui/alloc/alloc_form.hpp"

#include <algorithm>
#include <charconv>

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QVBoxLayout>

#include "core/money.hpp"
#include "core/text.hpp"
#include "ui/forms/entry.hpp"
#include "ui/toolkit/actions.hpp"
#include "ui/toolkit/cell.hpp"
#include "ui/toolkit/choice_list.hpp"
#include "ui/toolkit/context.hpp"
#include "ui/toolkit/fuzzy.hpp"
#include "ui/toolkit/qtext.hpp"
#include "ui/toolkit/theme.hpp"

namespace ui::alloc {
namespace {

using core::Decimal;
using core::voucher::BillAlloc;
using core::voucher::BillKind;
using core::voucher::CentreAlloc;

// Widths of the four columns in pixels, and the spacing between them.
constexpr std::array<int, 4> kBillWidths = {120, 220, 90, 150};
// A width of 0 marks a column this mode does not use: its caption and cells are still created, but
// hidden and left out of the layout. Column numbers therefore mean the same in both modes, and
// code may index all four cells of a row without asking which mode it is in.
constexpr std::array<int, 4> kCentreWidths = {0, 220, 0, 150};
constexpr std::array<std::string_view, 4> kBillCaptions = {"TYPE", "NAME", "DUE (DAYS)", "AMOUNT"};
constexpr std::array<std::string_view, 4> kCentreCaptions = {"", "COST CENTRE", "", "AMOUNT"};

// Amounts in the form stay far below the 96-bit limit (the amount parser
// refuses larger ones), so a difference that would overflow is left unchanged.
Decimal minus(const Decimal& a, const Decimal& b) { return a.checked_sub(b).value_or(a); }

// A whole number of days from 0 to 65535: digits only, one optional leading "+".
std::optional<uint16_t> whole_days(std::string_view text) {
  // std::from_chars does not accept a leading plus, so it is taken off here. "+30" gives 30, while
  // "+" alone becomes empty and is refused on the next line.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char ch) { return ch >= '0' && ch <= '9'; })) return std::nullopt;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Two overflow cases meet here: a digit string too long for unsigned sets ec, while 65536 parses
  // well and is stopped by the range check, since the cast to uint16_t would turn it into 0.
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

std::string trimmed(const std::string& s) { return std::string(core::text::trim(s)); }

}  // namespace

std::string_view label_of(BillKind kind) { return core::voucher::bill_kind_label(kind); }

// The position in kBillKindLabels is cast straight to BillKind, so the labels must stand in the
// order of the enum's values. The match is exact: a half-typed or differently cased label gives no
// kind.
std::optional<BillKind> kind_of(std::string_view text) {
  for (std::size_t i = 0; i < kBillKindLabels.size(); ++i) {
    if (kBillKindLabels[i] == text) return static_cast<BillKind>(i);
  }
  return std::nullopt;
}

// Builds the fixed parts only: heading, captions, the empty box for rows, the message lines and
// the choice list. It adds no rows and sets no focus; the factories do that through push_row() and
// start(), so a form made any other way has no current cell. mode_ is set in the initialiser list
// because bill_wise() already picks the heading, captions and widths here.
AllocForm::AllocForm(std::string title, Decimal amount, Mode mode, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), amount_(amount), mode_(std::move(mode)) {
  setObjectName("alloc_form");
  context::set(this, context::kAllocForm);
  // The cells take the keyboard focus, not the form around them; the actions registered below
  // handle the keys pressed in them.
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_StyledBackground, true);
  theme::set_role(this, "panel");
  heading_ = (bill_wise() ? "Bill-wise details for " : "Cost centres for ") + title_;

  const double rem = theme::current().font_size;
  const int pad = static_cast<int>(rem);
  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  auto* column = new QVBoxLayout();
  column->setContentsMargins(pad, pad, pad, pad);
  column->setSpacing(static_cast<int>(rem * 0.25));
  root->addLayout(column, 1);

  heading_label_ = new QLabel(qs(heading_), this);
  heading_label_->setObjectName("alloc_heading");
  theme::set_role(heading_label_, "title");
  column->addWidget(heading_label_);
  up_to_label_ = new QLabel(this);
  up_to_label_->setObjectName("alloc_up_to");
  theme::set_role(up_to_label_, "muted");
  up_to_label_->setContentsMargins(0, 0, 0, static_cast<int>(rem * 0.5));
  column->addWidget(up_to_label_);

  auto* captions = new QWidget(this);
  auto* caption_line = new QHBoxLayout(captions);
  caption_line->setContentsMargins(0, 0, 0, 0);
  caption_line->setSpacing(static_cast<int>(rem * 0.5));
  const auto& widths = bill_wise() ? kBillWidths : kCentreWidths;
  const auto& texts = bill_wise() ? kBillCaptions : kCentreCaptions;
  for (std::size_t c = 0; c < 4; ++c) {
    captions_[c] = new QLabel(qs(texts[c]), captions);
    captions_[c]->setObjectName(qs("alloc_caption_" + std::to_string(c)));
    theme::set_role(captions_[c], "caption");
    if (widths[c] == 0) {
      captions_[c]->hide();
      continue;
    }
    captions_[c]->setFixedWidth(widths[c]);
    caption_line->addWidget(captions_[c]);
  }
  caption_line->addStretch(1);
  column->addWidget(captions);

  rows_box_ = new QWidget(this);
  auto* rows_column = new QVBoxLayout(rows_box_);
  rows_column->setContentsMargins(0, 0, 0, 0);
  rows_column->setSpacing(static_cast<int>(rem * 0.25));
  column->addWidget(rows_box_);
  // The stretch takes up the spare height, so that the rows stay together at the top and the
  // remaining amount, message and hint stay at the bottom.
  column->addStretch(1);

  remaining_label_ = new QLabel(this);
  remaining_label_->setObjectName("alloc_remaining");
  column->addWidget(remaining_label_);
  message_label_ = new QLabel(this);
  message_label_->setObjectName("alloc_message");
  message_label_->setWordWrap(true);
  message_label_->setContentsMargins(static_cast<int>(rem * 0.75), static_cast<int>(rem * 0.25),
                                     static_cast<int>(rem * 0.75), static_cast<int>(rem * 0.25));
  theme::set_role(message_label_, "error");
  column->addWidget(message_label_);
  hint_label_ = new QLabel(qs(kAllocHint), this);
  hint_label_->setObjectName("alloc_hint");
  theme::set_role(hint_label_, "muted");
  hint_label_->setContentsMargins(0, static_cast<int>(rem * 0.5), 0, 0);
  column->addWidget(hint_label_);

  choice_list_ = new ChoiceList(this);
  root->addWidget(choice_list_);

  // The application style paints every widget in the window background; the
  // form's own texts and lines lie on its popover background instead. Only
  // transparency and sizes are set here, so a theme toggle still restyles it.
  captions->setObjectName("alloc_captions");
  rows_box_->setObjectName("alloc_rows");
  const std::string remaining_px = std::to_string(static_cast<int>(rem * 0.875)) + "px";
  setStyleSheet(
      qs("#alloc_heading, #alloc_up_to, #alloc_captions, #alloc_captions QLabel, #alloc_rows,"
         " #alloc_row, #alloc_remaining, #alloc_hint { background: transparent; }"
         " #alloc_remaining { font-size: " +
         remaining_px + "; }"));

  namespace act = actions;
  act::listen(this, act::input::kEnter, [this] {
    on_enter();
    return true;
  });
  act::listen(this, act::input::kBackspace, [this] {  // reaches the form only from an empty cell
    on_backspace();
    return true;
  });
  act::listen(this, act::input::kEscape, [this] {
    on_escape();
    return true;
  });
  act::listen(this, act::form::kAccept, [this] {
    finish();
    return true;
  });
  act::listen(this, act::form::kNextChoice, [this] {
    move_choice(true);
    return true;
  });
  act::listen(this, act::form::kPrevChoice, [this] {
    move_choice(false);
    return true;
  });
}

// Renames each new reference called `from`, and tells whether there was one. Allocations of other
// kinds keep their name even when it is the same: with "12" renamed to "13", an allocation against
// bill "12" still points at "12".
bool rename_new_ref(std::vector<BillAlloc>& bills, std::string_view from, std::string_view to) {
  bool renamed = false;
  for (BillAlloc& b : bills) {
    if (b.kind != BillKind::NewRef || b.name != from) continue;
    b.name = std::string(to);
    renamed = true;
  }
  return renamed;
}

AllocForm* AllocForm::bills(std::string title, Decimal amount, std::vector<engine::OpenBill> open_bills,
                            std::optional<uint16_t> credit_days, const std::vector<BillAlloc>& existing,
                            QWidget* parent, std::optional<std::string> new_ref) {
  auto* form = new AllocForm(std::move(title), amount,
                             Mode{Mode::Bills{std::move(open_bills), credit_days, std::move(new_ref)}}, parent);
  for (const BillAlloc& b : existing) {
    // Only the magnitude is shown; finish() puts the sign back from the line amount. The label
    // written here must be one that kind_of() finds, as the row's kind is read back from this
    // text.
    form->push_row({std::string(label_of(b.kind)), b.name, b.due_days ? std::to_string(*b.due_days) : std::string(),
                    core::money::fmt_inr(b.amount.abs())});
  }
  form->start();
  return form;
}

AllocForm* AllocForm::centres(std::string title, Decimal amount, std::vector<core::cost::CostCentre> centres,
                              std::vector<core::cost::CostCategory> categories,
                              const std::vector<CentreAlloc>& existing, QWidget* parent) {
  auto* form =
      new AllocForm(std::move(title), amount, Mode{Mode::Centres{std::move(centres), std::move(categories)}}, parent);
  // The list is read from the form's own mode because the `centres` argument has been moved from
  // by now.
  const auto& list = form->mode_.centres()->centres;
  for (const CentreAlloc& a : existing) {
    const auto it = std::ranges::find(list, a.centre, &core::cost::CostCentre::id);
    // A centre id that is no longer in the list leaves the name empty but keeps the amount. The
    // row is then not blank, so finish() asks for a centre instead of dropping the amount
    // silently.
    form->push_row({"", it == list.end() ? std::string() : it->name, "", core::money::fmt_inr(a.amount.abs())});
  }
  form->start();
  return form;
}

AllocForm::~AllocForm() = default;

std::size_t AllocForm::first_col() const { return bill_wise() ? Row::kType : Row::kName; }

// Adds the row the user types into next. The suggested reference name goes only to the first row
// of an empty form, so existing allocations take precedence over it. Later bill rows start as a
// reference against a pending bill when there are any, otherwise as a new reference.
void AllocForm::append_default_row() {
  if (const auto* b = mode_.bills()) {
    if (rows_.empty() && b->new_ref) return push_row({std::string(label_of(BillKind::NewRef)), *b->new_ref, "", ""});
    push_row({std::string(label_of(b->open_bills.empty() ? BillKind::NewRef : BillKind::AgstRef)), "", "", ""});
  } else {
    push_row({"", "", "", ""});
  }
}

void AllocForm::start() {
  if (rows_.empty()) append_default_row();
  row_ = 0;
  col_ = first_col();
  highlight_ = 0;
  refresh();
  focus_current();
}

// Adds a row at the end without touching row_, col_ or the focus; the caller moves there
// afterwards.
void AllocForm::push_row(std::array<std::string, 4> texts) {
  Row row;
  row.line = new QWidget(rows_box_);
  row.line->setObjectName("alloc_row");
  auto* line = new QHBoxLayout(row.line);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(static_cast<int>(theme::current().font_size * 0.5));
  const auto& widths = bill_wise() ? kBillWidths : kCentreWidths;
  for (std::size_t c = 0; c < 4; ++c) {
    auto* cell = new Cell(texts[c], row.line);
    cell->setObjectName(qs("alloc_cell_" + std::to_string(c)));
    row.cells[c] = cell;
    if (widths[c] == 0) {  // columns the cost-centre mode does not use
      cell->hide();
    } else {
      cell->setFixedWidth(widths[c]);
      QSizePolicy policy = cell->sizePolicy();
      policy.setRetainSizeWhenHidden(true);  // an On Account name or a due-days cell leaves its space
      cell->setSizePolicy(policy);
      line->addWidget(cell);
    }
    // An edit changes which choices match, so the old highlight position no longer means the same
    // item and goes back to the first. The message spoke of the text before the edit and is
    // dropped with it.
    connect(cell, &Cell::edited, this, [this] {
      highlight_ = 0;
      message_.reset();
      refresh();
    });
    // Keeps row_ and col_ right when the focus arrives by other means than move_to(), such as a
    // mouse click. The cell is looked up by its pointer, as a row number captured here would go
    // stale once a row above is removed. The highlight is reset only if the current cell really
    // changes.
    connect(cell, &Cell::focused, this, [this, cell] {
      for (std::size_t r = 0; r < rows_.size(); ++r) {
        for (std::size_t c = 0; c < 4; ++c) {
          if (rows_[r].cells[c] != cell) continue;
          if (r != row_ || c != col_) {
            row_ = r;
            col_ = c;
            highlight_ = 0;
          }
          refresh();
          return;
        }
      }
    });
  }
  line->addStretch(1);
  static_cast<QVBoxLayout*>(rows_box_->layout())->addWidget(row.line);
  rows_.push_back(row);
}

// The rows below move up by one and row_ is not adjusted, so the caller must set a valid current
// cell straight afterwards, as on_backspace() does.
void AllocForm::remove_row(std::size_t r) {
  // The row's cell may be the one dispatching the key being handled: hide it
  // now and delete it once the handler has returned.
  rows_[r].line->hide();
  rows_[r].line->deleteLater();
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(r));
}

Cell* AllocForm::cell(std::size_t r, std::size_t c) const {
  return r < rows_.size() && c < 4 ? rows_[r].cells[c] : nullptr;
}

std::string AllocForm::text(std::size_t r, std::size_t c) const {
  const Cell* x = cell(r, c);
  return x ? cells::text(*x) : std::string();
}

// No value means the cell takes free text; a value means the text must come from the list, even if
// that list is empty. The name cell shows both cases: against a pending bill it has a list, for a
// new reference it has none. Items and details run in parallel, so each item needs its detail, an
// empty string if need be.
std::optional<Choices> AllocForm::choices(std::size_t r, std::size_t c) const {
  if (r >= rows_.size()) return std::nullopt;
  if (const auto* b = mode_.bills()) {
    if (c == Row::kType) {
      Choices out{"Bill types", {}, {}};
      for (std::string_view label : kBillKindLabels) out.items.emplace_back(label);
      return out;
    }
    if (c == Row::kName && kind_of_row(r) == BillKind::AgstRef) {
      Choices out{"Pending bills", {}, {}};
      for (const engine::OpenBill& bill : b->open_bills) {
        out.items.push_back(bill.name);
        out.details.push_back(bill.date.display() + " \u00b7 " + format_amount(bill.pending));
      }
      return out;
    }
    return std::nullopt;
  }
  const auto* m = mode_.centres();
  if (c != Row::kName) return std::nullopt;
  Choices out{"Cost centres", {}, {}};
  for (const core::cost::CostCentre& centre : m->centres) {
    out.items.push_back(centre.name);
    const auto cat = std::ranges::find(m->categories, centre.category, &core::cost::CostCategory::id);
    out.details.push_back(cat == m->categories.end() ? std::string() : cat->name);
  }
  return out;
}

// Returns positions in the current cell's choice list, not the choices themselves. highlight_ in
// turn is a position in this result: with matches {2, 5} and highlight_ 1, item 5 is the one
// picked.
std::vector<std::size_t> AllocForm::matches() const {
  const std::optional<Choices> list = choices(row_, col_);
  if (!list) return {};
  return fuzzy::filter(std::span<const std::string>(list->items), text(row_, col_));
}

std::optional<BillKind> AllocForm::kind_of_row(std::size_t r) const {
  if (r >= rows_.size()) return std::nullopt;
  return kind_of(text(r, Row::kType));
}

// Text that does not parse counts as zero, so the remaining amount can be shown while an amount is
// still being typed.
Decimal AllocForm::row_amount(std::size_t r) const {
  if (r >= rows_.size()) return {};
  const auto parsed = parse_amount(text(r, Row::kAmount), false);
  // The form works in magnitudes: a typed side word ("500 Cr") does not turn
  // the row against its line, just as Enter rewrites it as 500.00.
  return parsed ? parsed->abs() : Decimal();
}

// Type and due days are left out on purpose: a default row arrives with its type filled in, and
// would otherwise never count as blank.
bool AllocForm::row_is_blank(std::size_t r) const {
  return core::text::is_blank(text(r, Row::kName)) && core::text::is_blank(text(r, Row::kAmount));
}

// Finds the centre by its exact name, so a partly typed name gives null until Enter completes it.
// The pointer leads into the list held by mode_; callers must not delete it.
const core::cost::CostCentre* AllocForm::centre_of(std::size_t r) const {
  const auto* m = mode_.centres();
  if (m == nullptr || r >= rows_.size()) return nullptr;
  const std::string name = text(r, Row::kName);
  const auto it = std::ranges::find(m->centres, name, &core::cost::CostCentre::name);
  return it == m->centres.end() ? nullptr : &*it;
}

// The line amount less the rows counted, negative when they exceed it. With a category, only rows
// of that category count, because each category splits the whole line amount anew: on a line of
// 1,000 with 600 in category A and 1,000 in category B, A has 400 left and B has nothing. Without
// one, all rows count, less the one left out.
Decimal AllocForm::remaining(std::optional<std::size_t> leave_out, std::optional<core::CostCategoryId> category) const {
  Decimal left = amount_.abs();
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    if (leave_out && *leave_out == r) continue;
    if (category) {
      const auto* centre = centre_of(r);
      if (centre == nullptr || centre->category != *category) continue;
    }
    left = minus(left, row_amount(r));
  }
  return left;
}

std::string AllocForm::up_to_text() const {
  const std::string shown = format_amount(amount_);
  // The side word is whatever follows the last space of the formatted amount; with no space there
  // is none. It is split off so that it can follow the amount as fmt_inr() writes it.
  const auto blank = shown.rfind(' ');
  const std::string side = blank == std::string::npos ? std::string() : shown.substr(blank + 1);
  std::string out = "Up to " + core::money::fmt_inr(amount_.abs());
  if (!side.empty()) out += " " + side;
  return out;
}

std::string AllocForm::remaining_text() const {
  std::optional<core::CostCategoryId> category;
  if (const auto* centre = centre_of(row_)) category = centre->category;
  return "Remaining: " + core::money::fmt_inr(remaining(std::nullopt, category));
}

void AllocForm::focus_current() {
  if (Cell* x = cell(row_, col_)) x->setFocus(Qt::OtherFocusReason);
}

void AllocForm::move_to(std::size_t r, std::size_t c) {
  row_ = r;
  col_ = c;
  highlight_ = 0;
  // The refresh must come before the focus: a cell hidden for the row's former type cannot take
  // the focus until it is shown. Changing a row from On Account to a new reference, for one,
  // brings back its name cell here. With row_ and col_ already set, the focus handler sees no
  // change of cell.
  refresh();
  focus_current();
}

void AllocForm::show_message(std::string text) {
  message_ = std::move(text);
  refresh();
}

void AllocForm::move_choice(bool down) {
  const std::vector<std::size_t> m = matches();
  if (m.empty()) return;
  highlight_ = step_highlight(highlight_, m.size(), down);
  refresh();
}

// Accepts the current cell and moves on, or shows a message and stays. A cell with choices takes
// the highlighted match in place of the typed text, so typing a few letters is enough; other cells
// are checked by column.
void AllocForm::on_enter() {
  const std::size_t r = row_, c = col_;
  Cell* current = cell(r, c);
  if (current == nullptr) return;
  const std::string typed = trimmed(cells::text(*current));

  // Enter on an empty first cell of a blank row ends the form. The first row is excluded, as
  // nothing has been entered yet. A new bill row has its type filled in, so there the type must be
  // cleared first.
  if (c == first_col() && r > 0 && typed.empty() && row_is_blank(r)) {
    finish();
    return;
  }
  if (const std::optional<Choices> list = choices(r, c)) {
    const std::vector<std::size_t> m = fuzzy::filter(std::span<const std::string>(list->items), typed);
    if (m.empty()) {
      show_message("pick a value from the list");
      return;
    }
    // A highlight beyond the matches falls back to the first one; m is known not to be empty here.
    const std::string& pick = list->items[highlight_ < m.size() ? m[highlight_] : m[0]];
    if (pick != typed) cells::set_text(*current, pick);
    next_after_name_or_type();
    return;
  }
  switch (c) {
    case Row::kName:
      if (typed.empty()) {
        show_message("bill reference is required");
        return;
      }
      next_after_name_or_type();
      return;
    case Row::kDue:
      if (!typed.empty() && !whole_days(typed)) {
        show_message("credit period is whole days");
        return;
      }
      go_to_amount();
      return;
    case Row::kAmount:
      enter_amount();
      return;
    default:  // column 0 of the cost-centre mode
      go_to_amount();
      return;
  }
}

// Chooses the next cell by the row's kind: On Account goes from type straight to amount, a new
// reference passes through name and due days, and the other kinds go from name to amount.
// on_backspace() walks the same path in reverse, so a change to one needs the same change in the
// other.
void AllocForm::next_after_name_or_type() {
  if (!bill_wise()) {
    go_to_amount();
    return;
  }
  const std::optional<BillKind> kind = kind_of_row(row_);
  if (col_ == Row::kType) {
    if (kind == BillKind::OnAccount) {
      go_to_amount();
    } else {
      move_to(row_, Row::kName);
    }
    return;
  }
  if (kind != BillKind::NewRef) {
    go_to_amount();
    return;
  }
  Cell* due = cell(row_, Row::kDue);
  const auto credit = mode_.bills()->credit_days;
  // The party's default credit period only fills an empty cell; days already typed or restored are
  // kept.
  if (core::text::is_blank(cells::text(*due)) && credit) cells::set_text(*due, std::to_string(*credit));
  move_to(row_, Row::kDue);
}

// Proposes an amount only when the cell is empty. On a line of 1,000 with 600 in other rows, 400
// is left; against a bill with 250 pending the proposal is 250. When nothing is left, or too much
// is allocated, the cell stays empty.
void AllocForm::go_to_amount() {
  Cell* amount = cell(row_, Row::kAmount);
  if (core::text::is_blank(cells::text(*amount))) {
    std::optional<core::CostCategoryId> category;
    if (const auto* centre = centre_of(row_)) category = centre->category;
    Decimal fill = remaining(row_, category);
    if (const auto* b = mode_.bills(); b && kind_of_row(row_) == BillKind::AgstRef) {
      const std::string name = text(row_, Row::kName);
      const auto bill = std::ranges::find(b->open_bills, name, &engine::OpenBill::name);
      if (bill != b->open_bills.end()) fill = std::min(fill, bill->pending.abs());
    }
    if (fill > Decimal()) cells::set_text(*amount, core::money::fmt_inr(fill));
  }
  move_to(row_, Row::kAmount);
}

void AllocForm::enter_amount() {
  Cell* amount = cell(row_, Row::kAmount);
  const auto parsed = parse_amount(trimmed(cells::text(*amount)), false);
  if (!parsed) {
    show_message(parsed.error());
    return;
  }
  if (parsed->is_zero()) {
    show_message("enter an amount");
    return;
  }
  // The text is rewritten first because remaining() reads the amounts back from the cells.
  cells::set_text(*amount, core::money::fmt_inr(parsed->abs()));
  std::optional<core::CostCategoryId> category;
  if (const auto* centre = centre_of(row_)) category = centre->category;
  const Decimal left = remaining(std::nullopt, category);
  // The row stays current and keeps its amount, so that the user can correct it in place.
  if (left < Decimal()) {
    show_message("more than the line amount");
    return;
  }
  const auto* m = mode_.centres();
  // A line used up ends the form at once, unless several cost categories exist: the same amount
  // may still be split over another category, so the form offers a further row.
  if (left.is_zero() && (m == nullptr || m->categories.size() == 1)) {
    finish();
    return;
  }
  // A further row is added only from the last one; from an earlier row, Enter goes on to the row
  // already below it.
  if (row_ + 1 == rows_.size()) append_default_row();
  move_to(row_ + 1, first_col());
}

void AllocForm::on_backspace() {
  Cell* current = cell(row_, col_);
  if (current == nullptr || !cells::text(*current).empty()) return;
  if (col_ != first_col()) {
    std::size_t back = first_col();
    if (bill_wise()) {
      const std::optional<BillKind> kind = kind_of_row(row_);
      switch (col_) {
        case Row::kName:
          back = Row::kType;
          break;
        case Row::kDue:
          back = Row::kName;
          break;
        default:
          back = kind == BillKind::OnAccount ? Row::kType : kind == BillKind::NewRef ? Row::kDue : Row::kName;
          break;
      }
    }
    move_to(row_, back);
    return;
  }
  if (row_ == 0) return;
  // Worked out before the row is removed: hiding a cell that has the focus can pass the focus to
  // another cell, whose handler then changes row_.
  const std::size_t above = row_ - 1;
  // A row with a name or an amount is kept, and only the cursor moves up.
  if (row_is_blank(row_)) remove_row(row_);
  move_to(above, Row::kAmount);
}

void AllocForm::on_escape() { post(AllocEvent{AllocEvent::Cancelled{}}); }

// Checks the rows and posts the result; on the first failure it shows a message and posts nothing.
// Bill rows must together use up the line amount exactly, with neither a rest nor an excess.
void AllocForm::finish() {
  std::vector<std::size_t> taken;
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    if (!row_is_blank(r)) taken.push_back(r);
  }
  const bool negative = amount_.is_negative();
  // The rows hold magnitudes, so a line of -1,000 split into 600 and 400 is returned as -600 and
  // -400, which add up to the line again.
  auto signed_amount = [negative](const Decimal& d) { return negative ? -d : d; };

  if (bill_wise()) {
    const Decimal left = remaining();
    if (!left.is_zero()) {
      show_message("allocate the remaining " + core::money::fmt_inr(left));
      return;
    }
    std::vector<BillAlloc> out;
    for (std::size_t r : taken) {
      const std::optional<BillKind> kind = kind_of_row(r);
      if (!kind) {
        show_message("pick a bill type");
        return;
      }
      BillAlloc alloc;
      alloc.kind = *kind;
      if (*kind != BillKind::OnAccount) alloc.name = trimmed(text(r, Row::kName));
      alloc.amount = signed_amount(row_amount(r));
      if (*kind == BillKind::NewRef) alloc.due_days = whole_days(trimmed(text(r, Row::kDue)));
      out.push_back(std::move(alloc));
    }
    post(AllocEvent{AllocEvent::Bills{std::move(out)}});
    return;
  }

  std::vector<CentreAlloc> out;
  std::vector<core::CostCategoryId> used;
  for (std::size_t r : taken) {
    const core::cost::CostCentre* centre = centre_of(r);
    if (centre == nullptr) {
      show_message("pick a cost centre");
      return;
    }
    if (std::ranges::find(used, centre->category) == used.end()) used.push_back(centre->category);
    out.push_back(CentreAlloc{centre->id, signed_amount(row_amount(r))});
  }
  if (out.empty()) {
    show_message("allocate to at least one cost centre");
    return;
  }
  // Each category used must reach the full line amount by itself. For a line of 1,000, centres of
  // 600 and 400 in one category and 1,000 in another pass; 600 in one and 400 in the other do not.
  for (const core::CostCategoryId& category : used) {
    if (!remaining(std::nullopt, category).is_zero()) {
      show_message("each cost category must add up to the line amount");
      return;
    }
  }
  post(AllocEvent{AllocEvent::Centres{std::move(out)}});
}

// The signal is emitted from the event loop, after the key handler has returned, so a receiver may
// delete the form in response without pulling it from under its own handler. With the form as
// context, a pending event is dropped if the form goes first.
void AllocForm::post(AllocEvent event) {
  QMetaObject::invokeMethod(
      this, [this, event = std::move(event)] { emit alloc_event(event); }, Qt::QueuedConnection);
}

// Brings all that is shown into line with the cell texts, row_, col_, highlight_ and message_. It
// changes none of these itself, so code that changes one must call it afterwards.
void AllocForm::refresh() {
  const bool bills_mode = bill_wise();
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    const Row& row = rows_[r];
    if (bills_mode) {
      const std::optional<BillKind> kind = kind_of_row(r);
      row.cells[Row::kName]->setVisible(kind != BillKind::OnAccount);
      row.cells[Row::kDue]->setVisible(kind == BillKind::NewRef);
    }
    for (std::size_t c = 0; c < 4; ++c) row.cells[c]->set_framed(r == row_ && c == col_);
  }
  up_to_label_->setText(qs(up_to_text()));
  remaining_label_->setText(qs(remaining_text()));
  message_label_->setText(qs(message_.value_or("")));
  message_label_->setVisible(message_.has_value());
  const std::optional<Choices> list = choices(row_, col_);
  choice_list_->setVisible(list.has_value());
  if (list) {
    const std::vector<std::size_t> m = matches();
    choice_list_->show_list(list->title, list->items, list->details, m, highlight_);
  }
}

}  // namespace ui::alloc
