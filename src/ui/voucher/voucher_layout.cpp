// The accounting voucher screen's layout, its keys and its drawing: the
// widgets built once, a line's row of cells, the keys routed to the screen's
// operations, and `refresh`, which derives every text, frame and visibility
// from the screen's state and never calls the books.
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "core/money.hpp"
#include "ui/toolkit/actions.hpp"
#include "ui/toolkit/cell.hpp"
#include "ui/toolkit/choice_list.hpp"
#include "ui/toolkit/context.hpp"
#include "ui/toolkit/qtext.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/voucher/kind_keys.hpp"
#include "ui/voucher/voucher_entry.hpp"

namespace ui::voucher {

namespace {

using core::voucher::BaseKind;

// Base unit in pixels for spacing, margins and font sizes. The layout divides it as an integer, so
// fractions are dropped: kRem / 4 is 3, kRem * 3 / 4 is 10 and kRem * 3 / 2 is 21.
constexpr int kRem = 14;

// The parent owns the label, so callers need not delete it. An empty role leaves the styling
// alone, and a width of 0 lets the layout size the label.
QLabel* label(QWidget* parent, const char* name, std::string_view role = {}, int width = 0) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  if (!role.empty()) theme::set_role(l, role);
  if (width > 0) l->setFixedWidth(width);
  return l;
}

// Changes a copy of the label's current font, so the family is kept. The pixel size is cut to a
// whole number: 1.125 gives 15 (from 15.75), 0.875 gives 12 and 0.75 gives 10.
void set_font(QLabel* l, double rem, bool bold) {
  QFont f = l->font();
  f.setPixelSize(static_cast<int>(rem * kRem));
  f.setBold(bold);
  l->setFont(f);
}

}  // namespace

// Creates the fixed widgets and connects the keys. It must run once, before `refresh` or
// `add_line`, which use the pointers it sets. The key handlers and offer conditions capture `this`
// and read the state when they run, so they follow later changes of type, cursor or held voucher.
void VoucherEntry::build() {
  setObjectName("voucher_entry");
  context::set(this, context::kVoucherEntry);
  setFocusPolicy(Qt::StrongFocus);  // the screen's own handle: it holds the keyboard during a question

  root_ = new QVBoxLayout(this);
  root_->setContentsMargins(0, 0, 0, 0);
  main_ = new QWidget(this);
  root_->addWidget(main_);
  auto* row = new QHBoxLayout(main_);
  row->setContentsMargins(0, 0, 0, 0);
  auto* column = new QVBoxLayout();
  column->setContentsMargins(kRem, kRem, kRem, kRem);
  column->setSpacing(kRem / 4);
  row->addLayout(column, 1);
  choice_list_ = new ChoiceList(main_);
  choice_list_->setObjectName("voucher_choices");
  row->addWidget(choice_list_);

  auto* heading = new QHBoxLayout();
  heading->setSpacing(kRem);
  heading->setContentsMargins(0, 0, 0, kRem / 2);
  title_label_ = label(main_, "voucher_title", "title");
  set_font(title_label_, 1.125, true);
  number_label_ = label(main_, "voucher_number");
  set_font(number_label_, 0.875, false);
  cancelled_label_ = label(main_, "voucher_cancelled", "error");
  cancelled_label_->setText("CANCELLED");
  set_font(cancelled_label_, 0.875, false);
  restored_label_ = label(main_, "voucher_restored", "muted");
  restored_label_->setText("restored unsaved draft");
  set_font(restored_label_, 0.75, false);
  for (QLabel* l : {title_label_, number_label_, cancelled_label_, restored_label_}) heading->addWidget(l);
  heading->addStretch(1);
  column->addLayout(heading);

  // Adds a captioned cell to the column. The caption is 90 wide, as is the narration's, so that
  // the cells start at the same left edge.
  auto field = [&](const char* caption, const char* name, int width) {
    auto* line = new QHBoxLayout();
    line->setSpacing(kRem / 2);
    auto* l = label(main_, "", "muted", 90);
    l->setText(caption);
    set_font(l, 0.875, false);
    auto* cell = new Cell({}, main_);
    cell->setObjectName(name);
    cell->setFixedWidth(width);
    line->addWidget(l);
    line->addWidget(cell);
    line->addStretch(1);
    column->addLayout(line);
    return cell;
  };
  date_ = field("Date", "voucher_date", 160);
  reference_ = field("Reference", "voucher_reference", 240);
  // These cells never change position, so a constant cursor will do; the cells of a line have to
  // look theirs up.
  watch(date_, [] { return Cursor::date(); });
  watch(reference_, [] { return Cursor::reference(); });

  auto* captions = new QHBoxLayout();
  captions->setSpacing(kRem / 2);
  captions->setContentsMargins(0, kRem / 2, 0, 0);
  // The widths 60, 360 and 160 and the kRem / 2 spacing repeat those of the cells in `add_line`.
  // Change both together, or the captions no longer stand over their columns.
  for (auto [text, width] : {std::pair{"DR/CR", 60}, std::pair{"PARTICULARS", 360}, std::pair{"AMOUNT", 160}}) {
    auto* l = label(main_, "", "caption", width);
    l->setText(text);
    set_font(l, 0.75, true);
    captions->addWidget(l);
  }
  captions->addStretch(1);
  column->addLayout(captions);
  // Starts empty. `add_line` appends rows to it, which keeps them between the captions and the
  // narration.
  lines_box_ = new QVBoxLayout();
  lines_box_->setSpacing(kRem / 4);
  column->addLayout(lines_box_);

  auto* narration = new QHBoxLayout();
  narration->setSpacing(kRem / 2);
  narration->setContentsMargins(0, kRem / 2, 0, 0);
  auto* nl = label(main_, "", "muted", 90);
  nl->setText("Narration");
  set_font(nl, 0.875, false);
  narration_ = new Cell({}, main_);
  narration_->setObjectName("voucher_narration");
  narration_->setFixedWidth(520);
  narration->addWidget(nl);
  narration->addWidget(narration_);
  narration->addStretch(1);
  column->addLayout(narration);
  watch(narration_, [] { return Cursor::narration(); });
  // The stretch takes the spare height, so the totals, message and hint stay at the bottom however
  // few lines there are.
  column->addStretch(1);

  auto* totals = new QHBoxLayout();
  totals->setSpacing(kRem * 3 / 2);
  total_dr_ = label(main_, "voucher_total_dr");
  total_cr_ = label(main_, "voucher_total_cr");
  balance_ = label(main_, "voucher_balance");
  for (QLabel* l : {total_dr_, total_cr_, balance_}) {
    set_font(l, 0.875, l == balance_);
    totals->addWidget(l);
  }
  totals->addStretch(1);
  column->addLayout(totals);
  message_label_ = label(main_, "voucher_message");
  message_label_->setWordWrap(true);
  message_label_->setContentsMargins(kRem * 3 / 4, kRem / 4, kRem * 3 / 4, kRem / 4);
  column->addWidget(message_label_);
  auto* hint = label(main_, "voucher_hint", "muted");
  hint->setText(qs(kVoucherHint));
  hint->setContentsMargins(0, kRem / 2, 0, 0);
  set_font(hint, 0.75, false);
  column->addWidget(hint);

  namespace act = actions;
  // Wraps a handler that returns nothing for `listen`. The wrapper returns true even when the
  // handler chose to do nothing, as the date key does during an allocation.
  auto on = [this](std::string_view action, std::function<void()> run) {
    act::listen(this, action, [run = std::move(run)] {
      run();
      return true;
    });
  };
  on(act::input::kEnter, [this] { enter(); });
  on(act::input::kBackspace, [this] { back(); });
  on(act::input::kEscape, [this] { escape(); });
  on(act::voucher::kPrint, [this] { print(); });
  on(act::voucher::kHistory, [this] { history(); });
  on(act::form::kAccept, [this] { accept(); });
  on(act::form::kNextChoice, [this] { move_choice(true); });
  on(act::form::kPrevChoice, [this] { move_choice(false); });
  on(act::voucher::kDate, [this] {
    if (!alloc_) go(Cursor::date());
  });
  for (const auto& [action, kind] : voucher::kKindKeys) {
    on(action, [this, kind] { switch_kind(kind); });
    // An altered voucher keeps its type, and so does one whose line is being
    // allocated; the key of the type on screen changes nothing (unless it
    // takes the voucher to the item screen).
    act::offer_when(this, action, [this, kind] {
      if (held_.voucher || alloc_) return false;
      const SwitchOutcome outcome =
          decide_switch(kind, SwitchState{false, false, setup_.accounting_mode, setup_.items_available});
      // Any outcome other than staying on this screen is a real change, so the key is offered
      // without comparing types.
      if (!std::holds_alternative<switching::Here>(outcome)) return true;
      const auto type = seeded_type(setup_.voucher_types, kind);
      // The comparison is by type id, not by kind. On the seeded Payment type the Payment key is
      // not offered, but on another voucher type of kind Payment it is, since it would change the
      // type.
      return !type || type->id != setup_.voucher_type.id;
    });
  }
  on(act::voucher::kCancelVoucher, [this] { ask_cancel(); });
  on(act::items::kToggleMode, [this] { toggle_mode(); });
  on(act::voucher::kCreateLedger, [this] { create_ledger(); });
  // The item screen's keys share the context: the GST toggles do nothing
  // here, the e-documents say where they are made.
  for (auto a : {act::items::kReverseCharge, act::items::kInclusive}) on(a, [] {});
  for (auto a : {act::items::kEInvoice, act::items::kEWayBill})
    on(a, [this] {
      // Stays silent during an allocation or an open question, so that neither is disturbed by an
      // unrelated message.
      if (!alloc_ && question_ == Question::None) fail(std::string(kEDocumentsElsewhere));
    });

  // Offered (named in the key hints) only where they do something.
  const auto saved = [this] { return held_.voucher.has_value(); };
  // The condition governs the offer, not the handler: on a new voucher Alt+P still reaches
  // `print`, which answers that the voucher must be saved first.
  for (auto a : {act::voucher::kPrint, act::voucher::kHistory, act::voucher::kCancelVoucher})
    act::offer_when(this, a, saved);
  act::offer_when(this, act::items::kToggleMode, [this] {
    const BaseKind k = setup_.voucher_type.base;
    // The range test relies on the order of the BaseKind enumerators: a kind placed between Sales
    // and DebitNote would be offered the toggle too.
    return !held_.voucher && !alloc_ && k >= BaseKind::Sales && k <= BaseKind::DebitNote && setup_.items_available;
  });
  act::offer_when(this, act::voucher::kDate, [this] { return !alloc_ && !(cursor_ == Cursor::date()); });
  act::offer_when(this, act::voucher::kCreateLedger,
                  [this] { return !alloc_ && cursor_.field == Cursor::Field::Ledger; });
  for (auto a : {act::items::kReverseCharge, act::items::kInclusive, act::items::kEInvoice, act::items::kEWayBill})
    act::offer_when(this, a, [] { return false; });

  rebuild_ledger_choices();
}

// Ties a cell to the screen's state: an edit redraws, and gaining focus, by mouse for instance,
// moves the cursor there. `where` is called at each focus instead of being read once, because a
// line's index can change.
void VoucherEntry::watch(Cell* cell, std::function<Cursor()> where) {
  connect(cell, &Cell::edited, this, [this] {
    // The edit changes which choices match, so the old highlight could land on an unrelated entry.
    // The message goes too, as it spoke of the text before the edit.
    highlight_ = 0;
    message_.reset();
    refresh();
  });
  connect(cell, &Cell::focused, this, [this, where = std::move(where)] {
    // While a form or question is up, focus may move without the operator choosing a field;
    // `cursor_` keeps the place to return to.
    if (alloc_ || question_ != Question::None) return;
    const Cursor at = where();
    // Focus coming back to the current cell must not reset the highlighted choice.
    if (at == cursor_) return;
    cursor_ = at;
    highlight_ = 0;
    refresh();
  });
}

// Appends a row after the last line, with `side` as the text of its first cell. It neither moves
// the cursor nor redraws; that is left to the caller.
void VoucherEntry::add_line(std::string_view side) {
  Line line;
  // The row widget is the parent of the cells and the note, so deleting it deletes them all.
  line.row = new QWidget(main_);
  auto* row = new QHBoxLayout(line.row);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kRem / 2);
  line.side = new Cell(side, line.row);
  line.side->setFixedWidth(60);
  line.ledger = new Cell({}, line.row);
  line.ledger->setFixedWidth(360);
  line.amount = new Cell({}, line.row);
  line.amount->setFixedWidth(160);
  line.amount->setAlignment(Qt::AlignRight);
  line.note = label(line.row, "line_note", "muted");
  set_font(line.note, 0.75, false);
  // The names take the position at creation, so the first line gets line_side_0. They are not
  // renamed later; use `index_of` for the current position.
  const std::size_t n = lines_.size();
  line.side->setObjectName(qs("line_side_" + std::to_string(n)));
  line.ledger->setObjectName(qs("line_ledger_" + std::to_string(n)));
  line.amount->setObjectName(qs("line_amount_" + std::to_string(n)));
  for (QWidget* w : {static_cast<QWidget*>(line.side), static_cast<QWidget*>(line.ledger),
                     static_cast<QWidget*>(line.amount), static_cast<QWidget*>(line.note)})
    row->addWidget(w);
  row->addStretch(1);
  lines_box_->addWidget(line.row);
  // A line's index changes when a line above it is removed: find it by its cells.
  auto index_of = [this](const Cell* c) -> std::size_t {
    // For example, once the second of three lines is gone, the cells of the third give 1 instead
    // of 2.
    for (std::size_t i = 0; i < lines_.size(); ++i)
      if (lines_[i].side == c || lines_[i].ledger == c || lines_[i].amount == c) return i;
    return 0;
  };
  // The closures keep the cell pointers, not the Line: `line` is moved into `lines_` below, and
  // its elements may move again as the vector grows.
  Cell* s = line.side;
  Cell* l = line.ledger;
  Cell* a = line.amount;
  watch(s, [index_of, s] { return Cursor::side(index_of(s)); });
  watch(l, [index_of, l] { return Cursor::ledger(index_of(l)); });
  watch(a, [index_of, a] { return Cursor::amount(index_of(a)); });
  lines_.push_back(std::move(line));
}

// Removes line i and those after it, last first; an i at or past the end does nothing, and 0
// clears them all. The cursor is left as it is, so a caller must move it off a removed line.
void VoucherEntry::remove_lines_from(std::size_t i) {
  while (lines_.size() > i) {
    Line& line = lines_.back();
    // Hidden at once, because the deletion waits for the event loop and the row would otherwise
    // stay visible until then.
    line.row->hide();
    line.row->deleteLater();  // a cell of it may be the one whose key is being handled
    lines_.pop_back();
  }
}

// Gives "bills", "cost centres", both joined by a dot, or an empty text when nothing is allocated.
// An index out of range throws.
std::string VoucherEntry::note(std::size_t i) const {
  const Line& line = lines_.at(i);
  std::string out;
  if (!line.bills.empty()) out = "bills";
  if (!line.centres.empty()) out += out.empty() ? "cost centres" : " \u00b7 cost centres";
  return out;
}

std::array<std::string, 3> VoucherEntry::totals_texts() const {
  const std::vector<SnapshotLine> texts = line_texts();
  const Totals t = totals(texts);
  std::string third = "Balanced";
  if (!t.balanced()) {
    // The sign is dropped, so 100 against 40 and 40 against 100 both read "Difference 60.00". If
    // the subtraction fails, the debit total is shown instead.
    const auto diff = t.debit.checked_sub(t.credit).value_or(t.debit);
    third = "Difference " + core::money::fmt_inr(diff.abs());
  }
  return {"Total Dr " + core::money::fmt_inr(t.debit), "Total Cr " + core::money::fmt_inr(t.credit), third};
}

// Safe to call after any change of state, since it only reads that state. Nothing is updated while
// an allocation form is open, so it has to run again once the form has closed.
void VoucherEntry::refresh() {
  if (alloc_) return;  // only the allocation form is drawn
  if (auto* hint = findChild<QLabel*>("voucher_hint")) {
    if (const QString t = qs(held_.voucher ? kSavedVoucherHint : kVoucherHint); hint->text() != t) hint->setText(t);
  }
  // Runs on every edit, so `title_changed` is emitted only when the text really differs.
  if (const QString t = qs(title()); title_label_->text() != t) {
    title_label_->setText(t);
    emit title_changed();
  }
  number_label_->setText(number_ ? qs("No. " + *number_) : QString("(manual)"));
  cancelled_label_->setVisible(held_.voucher && held_.voucher->draft.status == core::voucher::Status::Cancelled);
  restored_label_->setVisible(held_.restored);
  for (const Cursor at : {Cursor::date(), Cursor::reference(), Cursor::narration()})
    cell(at)->set_framed(at == cursor_);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    lines_[i].side->set_framed(cursor_ == Cursor::side(i));
    lines_[i].ledger->set_framed(cursor_ == Cursor::ledger(i));
    lines_[i].amount->set_framed(cursor_ == Cursor::amount(i));
    lines_[i].note->setText(qs(note(i)));
  }
  const auto t = totals_texts();
  total_dr_->setText(qs(t[0]));
  total_cr_->setText(qs(t[1]));
  balance_->setText(qs(t[2]));
  // Compares with the exact word from `totals_texts`; reword it there and here together, or a
  // balanced voucher shows in the error colour.
  theme::set_role(balance_, t[2] == "Balanced" ? "success" : "error");
  const std::string line = message_line();
  message_label_->setText(qs(line));
  message_label_->setVisible(!line.empty());
  theme::set_role(message_label_, question_ != Question::None ? "question" : "error");
  const Choices c = choices(cursor_);
  // A field without a list has null `items`. When `items` is set, `details` must be set as well,
  // as both are dereferenced.
  if (c.items) {
    const std::vector<std::size_t> m = matches(cursor_);
    choice_list_->show_list(c.title, *c.items, *c.details, m, highlight_);
    choice_list_->show();
  } else {
    choice_list_->hide();
  }
}

}  // namespace ui::voucher
