/*
 * Runs a keyboard form as a small state machine. Key actions and cell signals change the active
 * row, the highlighted choice, the message or the discard flag, and refresh then redraws from
 * them. commit_row checks a typed value and writes its normal form back into the cell; step picks
 * the next row through visibility rules that read those cells. accept repeats the check over the
 * visible rows, hands the texts to the submit callback and posts the outcome. rows_ and baseline_
 * share one index, and active_ must stay valid because refresh reads rows_[active_] unchecked.
 */
#include "ui/forms/master_form.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QVBoxLayout>

#include <algorithm>

#include "core/text.hpp"
#include "ui/forms/entry.hpp"
#include "ui/toolkit/actions.hpp"
#include "ui/toolkit/cell.hpp"
#include "ui/toolkit/choice_list.hpp"
#include "ui/toolkit/context.hpp"
#include "ui/toolkit/fuzzy.hpp"
#include "ui/toolkit/key_router.hpp"
#include "ui/toolkit/qtext.hpp"
#include "ui/toolkit/theme.hpp"

namespace ui {

namespace {

constexpr int kInputWidth = 320;  // a field's input, or the least of a wide one

}  // namespace

MasterForm::MasterForm(std::string title, std::vector<Field> fields, OnSubmit on_submit, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), on_submit_(std::move(on_submit)) {
  setObjectName("master_form");
  context::set(this, context::kMasterForm);
  setFocusPolicy(Qt::StrongFocus);  // the form's own focus handle: it holds the keyboard during the prompt

  auto* root = new QHBoxLayout(this);
  auto* column = new QVBoxLayout();
  root->addLayout(column, 1);
  title_label_ = new QLabel(qs(title_), this);
  title_label_->setObjectName("form_title");
  theme::set_role(title_label_, "title");
  column->addWidget(title_label_);

  for (std::size_t i = 0; i < fields.size(); ++i) {
    Row row{std::move(fields[i])};
    row.line = new QWidget(this);
    auto* line = new QHBoxLayout(row.line);
    line->setContentsMargins(4, 2, 4, 2);
    row.label = new QLabel(qs(row.field.label), row.line);
    row.input = new Cell(row.field.value, row.line);
    row.input->setObjectName(qs(row.field.key));
    row.input->set_masked(std::holds_alternative<Kind::Masked>(row.field.kind));
    line->addWidget(row.label);
    if (row.field.wide) {
      row.input->setMinimumWidth(kInputWidth);
      line->addWidget(row.input, 1);
    } else {
      row.input->setFixedWidth(kInputWidth);
      line->addWidget(row.input);
      line->addStretch(1);
    }
    column->addWidget(row.line);
    baseline_.push_back(row.field.value);
    // The matches depend on the text, so after an edit an old highlight could point at another
    // entry. The refresh also re-runs the visibility rules, which read the live text.
    connect(row.input, &Cell::edited, this, [this] {
      choice_ = 0;
      message_.reset();
      refresh();
    });
    // set_active stores active_ before it moves the focus, so this body then finds active_ == i
    // and does not reset or fill a second time. It acts when the focus arrives another way; the
    // row left behind is not committed.
    connect(row.input, &Cell::focused, this, [this, i] {
      if (active_ != i) {
        active_ = i;
        choice_ = 0;
        fill_active();
      }
      refresh();
    });
    // The lambdas above hold the index and not a reference to the row, since this push may
    // reallocate rows_.
    rows_.push_back(std::move(row));
  }
  // One label column as wide as the longest label (at least 180 px), measured
  // in bold since the active row's label may be drawn so.
  int label_width = 180;
  for (const Row& row : rows_) {
    QFont bold = row.label->font();
    bold.setBold(true);
    label_width = std::max(label_width, QFontMetrics(bold).horizontalAdvance(row.label->text()) + 16);
  }
  for (Row& row : rows_) row.label->setFixedWidth(std::min(label_width, 400));
  message_label_ = new QLabel(this);
  message_label_->setObjectName("form_message");
  message_label_->setWordWrap(true);
  column->addWidget(message_label_);
  auto* hint = new QLabel(qs(kFormHint), this);
  hint->setObjectName("form_hint");
  theme::set_role(hint, "muted");
  column->addWidget(hint);
  column->addStretch(1);
  choice_list_ = new ChoiceList(this);
  root->addWidget(choice_list_);

  namespace act = actions;
  act::listen(this, act::input::kEnter, [this] {
    on_enter();
    return true;
  });
  act::listen(this, act::input::kBackspace, [this] {  // reaches the form only from an empty cell
    step(false);
    return true;
  });
  act::listen(this, act::input::kEscape, [this] {
    on_escape();
    return true;
  });
  act::listen(this, act::form::kAccept, [this] {
    accept();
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
  refresh();
  focus_active();
}

MasterForm::~MasterForm() = default;

std::string MasterForm::value(std::size_t row) const {
  return row < rows_.size() ? cells::text(*rows_[row].input) : "";
}

// The returned function captures this and reads the cells when called, so it sees uncommitted
// typing and must not outlive the form. Hidden rows answer too; an unknown key gives empty text.
Shown MasterForm::shown() const {
  return [this](std::string_view key) -> std::string {
    for (const Row& row : rows_) {
      if (row.field.key == key) return cells::text(*row.input);
    }
    return {};
  };
}

bool MasterForm::is_visible(std::size_t row) const {
  const Rule& rule = rows_[row].field.rule;
  return !rule || (*rule)(shown());
}

bool MasterForm::row_visible(std::size_t row) const { return row < rows_.size() && is_visible(row); }

// The result indexes the full choice list, while choice_ indexes this result. With Bank Accounts,
// Cash-in-Hand and Sundry Debtors and the text "cash", the first match is 1, so highlight 0 means
// entry 1.
std::vector<std::size_t> MasterForm::matches(std::size_t row) const {
  if (row >= rows_.size()) return {};
  const auto* choice = std::get_if<Kind::Choice>(&rows_[row].field.kind);
  if (choice == nullptr || !choice->choices) return {};
  return fuzzy::filter(std::span<const std::string>(*choice->choices), value(row));
}

bool MasterForm::step(bool forward) {
  std::optional<std::size_t> next;
  if (forward) {
    for (std::size_t i = active_ + 1; i < rows_.size() && !next; ++i) {
      if (is_visible(i)) next = i;
    }
  } else {
    // The test runs before the decrement, so the unsigned i stops at 0 instead of wrapping. From
    // row 3 with row 2 hidden it tries 2, then 1, and keeps 1.
    for (std::size_t i = active_; i-- > 0 && !next;) {
      if (is_visible(i)) next = i;
    }
  }
  if (!next) return false;
  set_active(*next);
  return true;
}

void MasterForm::set_active(std::size_t row) {
  active_ = row;
  choice_ = 0;
  fill_active();
  refresh();
  focus_active();
}

// The form does not ask whether the cell is empty: the fill itself decides, by giving no text, to
// leave what stands there.
void MasterForm::fill_active() {
  const Row& row = rows_[active_];
  if (!row.field.fill) return;
  if (auto text = (*row.field.fill)(shown()); text && *text != cells::text(*row.input))
    cells::set_text(*row.input, *text);
}

std::optional<std::string> MasterForm::commit_active(bool strict) { return commit_row(active_, choice_, strict); }

// Returns the error, or nothing after rewriting the cell; a failed check leaves the typed text as
// it was. accept runs this again on rows committed earlier, so the written form has to parse back,
// as "1,250.00 Dr" must after "1250". Text and masked rows pass unchecked.
std::optional<std::string> MasterForm::commit_row(std::size_t index, std::size_t choice, bool strict) {
  Row& row = rows_[index];
  const std::string text = cells::text(*row.input);
  if (const auto* amount = std::get_if<Kind::Amount>(&row.field.kind)) {
    const auto parsed = parse_amount(text, amount->default_credit);
    if (!parsed) return parsed.error();
    cells::set_text(*row.input, format_amount(*parsed));
  } else if (std::holds_alternative<Kind::Date>(row.field.kind)) {
    if (core::text::is_blank(text)) return std::nullopt;
    const auto parsed = parse_date(text);
    if (!parsed) return parsed.error();
    cells::set_text(*row.input, parsed->display());
  } else if (const auto* list = std::get_if<Kind::Choice>(&row.field.kind)) {
    // Blank text still matches entries, so without this test a choice row left unanswered would
    // silently take the first one. Enter on the active row is not strict and may take the
    // highlighted entry.
    if (strict && core::text::is_blank(text)) return std::string(kPickFromList);
    const std::vector<std::size_t> m = matches(index);
    if (m.empty()) return std::string(kPickFromList);
    // A highlight past the end falls back to the best match. With m = {2, 0}, choice 1 picks entry
    // 0 and choice 5 picks entry 2.
    const std::size_t pick = choice < m.size() ? m[choice] : m[0];
    cells::set_text(*row.input, (*list->choices)[pick]);
  }
  return std::nullopt;
}

// The commit comes before the step because rules may compare the normal form: "bnk" must become
// "Bank Accounts" before a row that depends on it counts as visible.
void MasterForm::on_enter() {
  if (auto error = commit_active(false)) {
    message_ = std::move(*error);
    refresh();
    return;
  }
  if (!step(true)) {
    accept();
    return;
  }
  refresh();
}

void MasterForm::on_escape() {
  bool changed = false;
  for (std::size_t i = 0; i < rows_.size(); ++i) changed = changed || cells::text(*rows_[i].input) != baseline_[i];
  if (!changed) {
    post(FormEvent{FormEvents::Cancelled{}});
    return;
  }
  confirm_discard_ = true;
  set_takes_every_key(this, true, kDiscardAnswers);
  // The focus leaves the cell so that the answer keys reach the form's keyPressEvent and are not
  // typed into the field.
  setFocus(Qt::OtherFocusReason);
  refresh();
}

void MasterForm::move_choice(bool down) {
  const std::vector<std::size_t> m = matches(active_);
  if (m.empty()) {
    step(down);
    return;
  }
  choice_ = step_highlight(choice_, m.size(), down);
  refresh();
}

void MasterForm::accept() {
  if (auto error = commit_active(false)) {
    message_ = std::move(*error);
    refresh();
    return;
  }
  // active_ travels with the loop, so a failure leaves the cursor on the bad row; c brings it back
  // when the rows pass.
  const std::size_t c = active_;
  for (std::size_t j = 0; j < rows_.size(); ++j) {
    // Tested after the earlier rows were rewritten, since their new text can show or hide this
    // one.
    if (!is_visible(j)) continue;
    const FieldKind& kind = rows_[j].field.kind;
    if (std::holds_alternative<Kind::Text>(kind) || std::holds_alternative<Kind::Masked>(kind)) continue;
    active_ = j;
    choice_ = 0;
    // The active row was committed above with its highlight, so the strict rule is meant for the
    // other rows, which the operator may have left blank.
    if (auto error = commit_row(j, 0, j != c)) {
      message_ = std::string(rows_[j].field.label) + ": " + *error;
      refresh();
      focus_active();
      return;
    }
  }
  active_ = c;
  choice_ = 0;
  Submission pairs;
  pairs.reserve(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    // Hidden rows keep their place with empty text, so the callback gets one pair per field, in
    // field order.
    pairs.emplace_back(std::string(rows_[i].field.key), is_visible(i) ? cells::text(*rows_[i].input) : std::string());
  }
  SubmitResult result = on_submit_ ? on_submit_(pairs) : SubmitResult(SavedKind::Done{});
  if (!result) {
    const SubmitError& error = result.error();
    if (error.field) {
      for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].field.key == *error.field) {
          // Set directly and not through set_active, so the row's fill does not run and the
          // refused text stays for correction.
          active_ = i;
          choice_ = 0;
          break;
        }
      }
    }
    message_ = error.message;
    refresh();
    focus_active();
    return;
  }
  for (std::size_t i = 0; i < rows_.size(); ++i) baseline_[i] = cells::text(*rows_[i].input);
  refresh();
  post(FormEvent{FormEvents::Saved{std::move(*result)}});
}

void MasterForm::end_prompt(bool cancelled) {
  // Cleared before focus_active, which does nothing while the flag is set.
  confirm_discard_ = false;
  set_takes_every_key(this, false);
  if (cancelled) {
    post(FormEvent{FormEvents::Cancelled{}});
  } else {
    focus_active();
  }
  refresh();
}

void MasterForm::keyPressEvent(QKeyEvent* event) {
  if (!confirm_discard_) {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();  // the prompt takes every key
  const bool plain = (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0;
  if (plain && event->key() == Qt::Key_Y) {
    end_prompt(true);
  } else if ((plain && event->key() == Qt::Key_N) || event->key() == Qt::Key_Escape) {
    end_prompt(false);
  }
}

void MasterForm::post(FormEvent event) {
  // Qt drops a queued call whose context object is destroyed, so a form deleted in between emits
  // nothing.
  QMetaObject::invokeMethod(
      this, [this, event = std::move(event)] { emit form_event(event); }, Qt::QueuedConnection);
}

std::string MasterForm::message_line() const {
  if (confirm_discard_) return std::string(kDiscardQuestion);
  return message_.value_or("");
}

Cell* MasterForm::input(std::size_t row) const { return row < rows_.size() ? rows_[row].input : nullptr; }

void MasterForm::focus_active() {
  if (!confirm_discard_ && active_ < rows_.size()) rows_[active_].input->setFocus(Qt::OtherFocusReason);
}

void MasterForm::say_now(std::string_view text) {
  message_label_->setText(qs(text));
  theme::set_role(message_label_, "");
  message_label_->setVisible(true);
  // repaint draws at once; update would wait for the event loop, which the coming call keeps busy.
  // message_ is untouched, so the next refresh drops this text.
  window()->repaint();
}

void MasterForm::refresh() {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    Row& row = rows_[i];
    const bool visible = is_visible(i);
    row.line->setVisible(visible);
    const bool active = i == active_;
    theme::set_role(row.line, active ? "active" : "");
    theme::set_role(row.label, active ? "active_label" : "");
    row.input->set_framed(active);
  }
  message_label_->setText(qs(message_line()));
  theme::set_role(message_label_, confirm_discard_ ? "question" : message_ ? "error" : "");
  message_label_->setVisible(confirm_discard_ || message_.has_value());
  const Row& current = rows_[active_];
  const auto* choice = std::get_if<Kind::Choice>(&current.field.kind);
  choice_list_->setVisible(choice != nullptr && choice->choices != nullptr);
  if (choice != nullptr && choice->choices != nullptr) {
    const std::vector<std::size_t> m = matches(active_);
    choice_list_->show_list(current.field.label, *choice->choices, {}, m, choice_);
  }
}

}  // namespace ui
