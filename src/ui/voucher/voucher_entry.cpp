/*
 * Runs the accounting voucher screen: what Enter, back, the arrows, Esc and the kind keys do to
 * the cells, the cursor and the voucher. The cells hold plain texts; `line_texts` and `snapshot`
 * read them out, the rules of lines.hpp decide on them, and the handlers write the result back.
 * While an allocation form (`alloc_`) or a question (`question_`) is open, the editing keys do
 * nothing. Saving goes through `held_`, and results leave the screen as events queued by `post`.
 */
#include "ui/voucher/voucher_entry.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QVBoxLayout>

#include "core/allocations.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "gst/tds.hpp"
#include "ui/alloc/alloc_form.hpp"
#include "ui/forms/entry.hpp"
#include "ui/toolkit/actions.hpp"
#include "ui/toolkit/cell.hpp"
#include "ui/toolkit/choice_list.hpp"
#include "ui/toolkit/context.hpp"
#include "ui/toolkit/fuzzy.hpp"
#include "ui/toolkit/key_router.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/today.hpp"
#include "ui/voucher/accept.hpp"

namespace ui::voucher {

namespace {

using F = Cursor::Field;
using core::voucher::BaseKind;

// `choices` hands out pointers to these lists, so they must live as long as the program.
const std::vector<std::string> kSides = {"Dr", "Cr"};
const std::vector<std::string> kNoDetails;

std::string trimmed(const Cell& cell) { return std::string(core::text::trim(cells::text(cell))); }

}  // namespace

// ---- construction (the layout, the keys and the drawing: voucher_layout.cpp) ---

VoucherEntry::VoucherEntry(Setup setup, std::optional<std::filesystem::path> draft_path, QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)) {
  held_.draft_path = std::move(draft_path);
  build();
}

VoucherEntry::~VoucherEntry() = default;

// The order matters. The baseline is taken once the date is set but before a draft is restored, so
// a restored draft counts as a change and not as the screen's starting point. The number comes
// after that, because it depends on the type and date the draft may bring.
VoucherEntry* VoucherEntry::create(Setup setup, std::optional<core::Date> date,
                                   std::optional<std::filesystem::path> draft_path, bool vault, QWidget* parent) {
  auto* screen = new VoucherEntry(std::move(setup), std::move(draft_path), parent);
  screen->vault_ = vault;
  // Without a given date the day is today, but not before the books begin: with books from
  // 1-Apr-2026 and today 20-Mar-2026 it is 1-Apr-2026. A given date is taken as it is.
  core::Date day = date.value_or(std::max(ui::local_today(), screen->setup_.company.books_from));
  cells::set_text(*screen->date_, day.display());
  std::optional<Snapshot> draft;
  if (screen->held_.draft_path) draft = read_draft(*screen->held_.draft_path);
  screen->held_.baseline = screen->snapshot();
  if (draft) {
    screen->restore(*draft);
    screen->held_.restored = true;
  }
  screen->refresh_number();
  screen->cursor_ = Cursor::date();
  screen->refresh();
  screen->focus_current();
  return screen;
}

// Turns the posted voucher into a snapshot and fills the cells through `restore`, the way a draft
// is restored. Here the baseline is taken after the filling, so a voucher just opened has no
// changes. No draft path is passed, so `autosave` does nothing for it.
VoucherEntry* VoucherEntry::alter(Setup setup, core::voucher::Voucher voucher, QWidget* parent) {
  auto* screen = new VoucherEntry(std::move(setup), std::nullopt, parent);
  Snapshot s;
  s.voucher_type = voucher.draft.voucher_type;
  s.date = voucher.draft.date.display();
  s.reference = voucher.draft.reference;
  s.narration = voucher.draft.narration;
  for (const auto& e : voucher.draft.entries) {
    SnapshotLine line;
    // Entries are signed and the screen is not: an entry of -500 becomes side Cr with the amount
    // 500.
    line.side = e.amount.is_negative() ? "Cr" : "Dr";
    for (const auto& l : screen->setup_.ledgers)
      if (l.id == e.ledger) {
        line.ledger = l.input.name;
        break;
      }
    line.amount = core::money::fmt_inr(e.amount.abs());
    line.bills = e.bills;
    line.centres = e.centres;
    s.lines.push_back(std::move(line));
  }
  screen->restore(s);
  screen->number_ = voucher.number;
  // The voucher is moved away here, so its number and draft must be read before this line.
  screen->held_.voucher = std::move(voucher);
  screen->held_.baseline = screen->snapshot();
  screen->cursor_ = Cursor::date();
  screen->refresh();
  screen->focus_current();
  return screen;
}

// ---- state read by the layout and the tests -------------------------------

std::string VoucherEntry::title() const {
  return setup_.voucher_type.name + " Voucher " + (held_.voucher ? "Alteration" : "Creation");
}

// An open question hides the message without clearing it.
std::string VoucherEntry::message_line() const {
  if (question_ == Question::Discard) return std::string(kDiscardQuestion);
  if (question_ == Question::Cancel) return std::string(kCancelQuestion);
  return message_.value_or("");
}

// Answers null for a line index past the last line, so callers test the result before they use it.
Cell* VoucherEntry::cell(Cursor at) const {
  switch (at.field) {
    case F::Date:
      return date_;
    case F::Reference:
      return reference_;
    case F::Narration:
      return narration_;
    case F::Side:
      return at.line < lines_.size() ? lines_[at.line].side : nullptr;
    case F::Ledger:
      return at.line < lines_.size() ? lines_[at.line].ledger : nullptr;
    case F::Amount:
      return at.line < lines_.size() ? lines_[at.line].amount : nullptr;
  }
  return nullptr;
}

// One element per screen line in screen order, blank lines included, so an index into the result
// is also an index into `lines_`.
std::vector<SnapshotLine> VoucherEntry::line_texts() const {
  std::vector<SnapshotLine> out;
  out.reserve(lines_.size());
  for (const Line& line : lines_) {
    out.push_back(SnapshotLine{cells::text(*line.side), cells::text(*line.ledger), cells::text(*line.amount),
                               line.bills, line.centres});
  }
  return out;
}

Snapshot VoucherEntry::snapshot() const {
  return Snapshot{setup_.voucher_type.id, cells::text(*date_), cells::text(*reference_), cells::text(*narration_),
                  line_texts()};
}

// The index holds positions in `setup_.ledgers`. It must be rebuilt whenever that list is
// replaced, and a returned pointer does not outlive the list.
const core::ledger::Ledger* VoucherEntry::ledger_named(std::string_view name) const {
  auto it = ledger_index_.find(std::string(name));
  return it == ledger_index_.end() ? nullptr : &setup_.ledgers[it->second];
}

VoucherEntry::Choices VoucherEntry::choices(Cursor at) const {
  if (at.field == F::Side) return {"Dr/Cr", &kSides, &kNoDetails};
  if (at.field == F::Ledger) return {"Ledger Accounts", &ledger_items_, &ledger_details_};
  return {};
}

// The numbers returned are positions in the list that `choices` gives for the same field, not
// positions in `setup_.ledgers`.
std::vector<std::size_t> VoucherEntry::matches(Cursor at) const {
  const Cell* c = cell(at);
  if (!c) return {};
  const std::string text = cells::text(*c);
  if (at.field == F::Side) return fuzzy::filter(std::span<const std::string>(kSides), text);
  if (at.field != F::Ledger) return {};
  // The filter result is kept for the last text, since drawing and key handling may ask for the
  // same matches repeatedly. `rebuild_ledger_choices` drops it when the list changes.
  if (!ledger_matches_ || ledger_matches_->first != text)
    ledger_matches_.emplace(text, fuzzy::filter(std::span<const std::string>(ledger_items_), text));
  return ledger_matches_->second;
}

// Answers an empty text when nothing matches. The view points into the choice list, so it must be
// copied before that list is rebuilt.
std::string_view VoucherEntry::chosen(Cursor at) const {
  const std::vector<std::size_t> m = matches(at);
  if (m.empty()) return {};
  const Choices c = choices(at);
  // The text may have changed since the highlight was set. A highlight of 4 with two matches left
  // falls back to the first match.
  const std::size_t pick = highlight_ < m.size() ? m[highlight_] : m[0];
  return (*c.items)[pick];
}

void VoucherEntry::rebuild_ledger_choices() {
  ledger_items_.clear();
  ledger_details_.clear();
  ledger_index_.clear();
  ledger_matches_.reset();
  std::unordered_map<int64_t, const std::string*> group_names;
  for (const auto& g : setup_.groups) group_names.emplace(g.id.value(), &g.name);
  const BaseKind kind = setup_.voucher_type.base;
  for (std::size_t i = 0; i < setup_.ledgers.size(); ++i) {
    const auto& l = setup_.ledgers[i];
    // Indexed before the kind is checked, so `ledger_named` also finds ledgers that the current
    // kind does not offer. With equal names the first one stays.
    ledger_index_.emplace(l.input.name, i);
    if (!ledger_allowed(kind, l, setup_.groups)) continue;
    ledger_items_.push_back(l.input.name);
    // The details run parallel to the items, so a ledger with an unknown group still needs an
    // entry, an empty one.
    auto g = group_names.find(l.input.group.value());
    ledger_details_.push_back(g == group_names.end() ? std::string() : *g->second);
  }
}

// ---- drafts ------------------------------------------------------------------

void VoucherEntry::restore(const Snapshot& s) {
  // A snapshot whose type is not among the loaded ones keeps the current type. The ledger choices
  // are rebuilt when the type really changes, because they depend on its kind.
  for (const auto& t : setup_.voucher_types)
    if (t.id == s.voucher_type) {
      if (t.base != setup_.voucher_type.base || t.id != setup_.voucher_type.id) {
        setup_.voucher_type = t;
        rebuild_ledger_choices();
      }
      break;
    }
  cells::set_text(*date_, s.date);
  cells::set_text(*reference_, s.reference);
  cells::set_text(*narration_, s.narration);
  // The lines are built anew from the snapshot, so nothing of the earlier lines or their
  // allocations remains.
  remove_lines_from(0);
  for (const auto& line : s.lines) {
    add_line(line.side);
    Line& added = lines_.back();
    added.bills = line.bills;
    added.centres = line.centres;
    cells::set_text(*added.ledger, line.ledger);
    cells::set_text(*added.amount, line.amount);
  }
}

// Keeps the draft file in step with the screen. It concerns new vouchers with a draft path; the
// handlers call it after a step has changed a cell.
void VoucherEntry::autosave() {
  if (!held_.draft_path || held_.voucher) return;
  if (!has_changes()) {
    // Back at its start: the voucher has nothing to keep.
    if (held_.restored || wrote_draft_) {
      delete_draft(*held_.draft_path);
      wrote_draft_ = false;
      held_.restored = false;
    }
    return;
  }
  // In a vault nothing is written to disk; the user is told so once, at the first change that
  // would have been saved.
  if (vault_) {
    if (!vault_told_) {
      vault_told_ = true;
      fail(std::string(kVaultNoDraft));
    }
    return;
  }
  if (write_draft(*held_.draft_path, snapshot())) wrote_draft_ = true;
}

// ---- the flow ------------------------------------------------------------------

void VoucherEntry::fail(std::string text) {
  // Handlers use this as `return fail(...)`, which leaves the cursor where it is beside the
  // message.
  message_ = std::move(text);
  refresh();
}

// The event is delivered from the event loop, after the current handler has returned. A receiver
// may thus delete the screen on Close without pulling it from under a running key handler. Because
// `this` is the context object, an event still waiting is dropped with the screen.
void VoucherEntry::post(VoucherEvent event) {
  QMetaObject::invokeMethod(
      this, [this, event = std::move(event)] { emit voucher_event(event); }, Qt::QueuedConnection);
}

void VoucherEntry::go(Cursor to) {
  cursor_ = to;
  // The highlight counts within the matches of the field being left and means nothing in the next
  // one.
  highlight_ = 0;
  focus_current();
  refresh();
}

// An open form comes first, then a question, then the cell at the cursor. For a question the
// screen itself takes the focus, so that the answer reaches `keyPressEvent` and not a cell.
void VoucherEntry::focus_current() {
  if (alloc_) {
    alloc_->focus_current();
    return;
  }
  if (question_ != Question::None) {
    setFocus(Qt::OtherFocusReason);
    return;
  }
  if (Cell* c = cell(cursor_)) c->setFocus(Qt::OtherFocusReason);
}

// Shows the number the books would give next for this type and day. An altered voucher keeps its
// own. While the date does not read, the first day of the books stands in, and an error of the
// books leaves the number empty.
void VoucherEntry::refresh_number() {
  if (held_.voucher) return;
  const auto parsed = ui::parse_date(cells::text(*date_));
  const core::Date day = parsed ? *parsed : setup_.company.books_from;
  auto next = setup_.books->next_voucher_number(setup_.voucher_type.id, day);
  number_ = next ? *next : std::nullopt;
}

// Completes the field under the cursor. Each field's handler checks the text, writes it back in
// its final form and moves on; at the narration, the last field, Enter accepts the voucher.
void VoucherEntry::enter() {
  if (alloc_ || question_ != Question::None) return;
  switch (cursor_.field) {
    case F::Date:
      return enter_date();
    case F::Reference:
      return enter_reference();
    case F::Side:
      return enter_side(cursor_.line);
    case F::Ledger:
      return enter_ledger(cursor_.line);
    case F::Amount:
      return enter_amount(cursor_.line);
    case F::Narration:
      return accept();
  }
}

void VoucherEntry::enter_date() {
  const auto date = ui::parse_date(trimmed(*date_));
  if (!date) return fail(date.error());
  cells::set_text(*date_, date->display());
  // Must follow the date check, since the number depends on the day.
  refresh_number();
  go(Cursor::reference());
  autosave();
}

void VoucherEntry::enter_reference() {
  // The first line is made here and not when the screen opens, so its side follows the kind chosen
  // by then: Cr for a Receipt, Dr for a Payment.
  if (lines_.empty()) add_line(side_text(default_side(setup_.voucher_type.base)));
  go(Cursor::side(0));
  autosave();
}

void VoucherEntry::enter_side(std::size_t i) {
  const std::string_view pick = chosen(Cursor::side(i));
  if (pick.empty()) return fail("Dr or Cr");
  // The cell takes the full text of the highlighted choice, whatever part of it was typed.
  cells::set_text(*lines_[i].side, pick);
  go(Cursor::ledger(i));
  autosave();
}

void VoucherEntry::enter_ledger(std::size_t i) {
  Line& line = lines_[i];
  if (trimmed(*line.ledger).empty()) {
    const Totals t = totals(line_texts());
    if (i >= 2 && t.with_amount >= 2 && t.balanced()) {
      remove_lines_from(i);
      go(Cursor::narration());
      autosave();
      return;
    }
    return fail("select a ledger (Alt+C creates one)");
  }
  const std::string pick(chosen(Cursor::ledger(i)));
  if (pick.empty()) return fail("no such ledger (Alt+C creates one)");
  cells::set_text(*line.ledger, pick);
  // An amount already typed is kept. Otherwise the line is offered what balances the voucher:
  // after 1,000 Dr and 400 Cr, a new Cr line gets 600. The ledger must be in its cell by now,
  // because a line without one has no signed amount.
  if (trimmed(*line.amount).empty()) {
    if (auto offer = balancing_amount(line_texts(), i)) cells::set_text(*line.amount, core::money::fmt_inr(*offer));
  }
  go(Cursor::amount(i));
  autosave();
}

void VoucherEntry::enter_amount(std::size_t i) {
  Line& line = lines_[i];
  const auto amount = ui::parse_amount(trimmed(*line.amount), false);
  if (!amount) return fail(amount.error());
  if (amount->is_zero()) return fail("enter an amount");
  // The sign is dropped because the side cell alone decides between debit and credit.
  cells::set_text(*line.amount, core::money::fmt_inr(amount->abs()));
  const core::ledger::Ledger* ledger = ledger_named(cells::text(*line.ledger));
  const auto& features = setup_.company.features;
  if (!ledger) {
    after_line(i);
  } else if (core::takes_bills(features, ledger->input)) {
    open_bills(i, *ledger);
  } else if (core::takes_centres(features, ledger->input)) {
    open_centres(i, *ledger);
  } else {
    after_line(i);
  }
  autosave();
}

// Moves on from a complete line. The new line must exist before the cursor goes to it and before
// `try_tds_line`, which writes into the last line.
void VoucherEntry::after_line(std::size_t i) {
  const NextLine next = next_line(line_texts(), i);
  if (next.add) {
    add_line(side_text(*next.add));
    try_tds_line(i);
  }
  go(next.cursor);
}

// Fills the line just added with the tax to withhold, when line `i` debits a party that has a TDS
// nature. If a condition is not met, the added line stays as `after_line` made it.
void VoucherEntry::try_tds_line(std::size_t i) {
  const std::vector<SnapshotLine> texts = line_texts();
  const auto amount = signed_amount(texts[i]);
  if (!amount || amount->is_negative()) return;
  const core::ledger::Ledger* party = ledger_named(texts[i].ledger);
  if (!party || !party->input.tds_nature) return;
  const core::ledger::Ledger* tds_ledger = nullptr;
  for (const auto& l : setup_.ledgers)
    if (l.input.duty == core::taxes::Duty::Tds) {
      tds_ledger = &l;
      break;
    }
  if (!tds_ledger) return;
  const auto date = ui::parse_date(cells::text(*date_));
  if (!date) return;
  // A balance that cannot be read counts as zero.
  auto balance = [&](core::Date as_of) {
    auto b = setup_.books->ledger_balance(party->id, as_of);
    return b ? *b : core::Decimal::from_i64(0);
  };
  const core::Date year_start = setup_.company.fy_containing(*date);
  // The party's movement in the financial year so far: the balance on the voucher's date less the
  // balance on the day before the year starts. With 50,000 now and 20,000 then, it is 30,000.
  const core::Decimal paid = balance(*date).checked_sub(balance(year_start.add_days(-1))).value_or(core::Decimal{});
  const core::Decimal tds = gst::tds::tds(*party->input.tds_nature, *amount, paid);
  if (tds.is_zero()) return;
  // A voucher that already has a line for the TDS ledger does not get a second one, for instance
  // when Enter is pressed on the amount again.
  for (const auto& t : texts)
    if (t.ledger == tds_ledger->input.name) return;
  Line& added = lines_.back();
  cells::set_text(*added.side, "Cr");
  cells::set_text(*added.ledger, tds_ledger->input.name);
  cells::set_text(*added.amount, core::money::fmt_inr(tds));
}

void VoucherEntry::open_bills(std::size_t i, const core::ledger::Ledger& ledger) {
  const auto amount = signed_amount(line_texts()[i]);
  // Without a signed amount there is nothing to allocate, so the cursor moves on as if the form
  // were done.
  if (!amount) return after_line(i);
  std::optional<core::VoucherId> except;
  // In an alteration the books are given the voucher's own id as the exception when they list the
  // open bills.
  if (held_.voucher) except = held_.voucher->id;
  auto open = setup_.books->outstanding_bills(ledger.id, except);
  if (!open) return fail(open.error().text());
  // A Sales or Purchase invoice makes its own bill, named by its number;
  // a receipt, payment or note is first set against an open bill.
  std::optional<std::string> own;
  const BaseKind k = setup_.voucher_type.base;
  if (k == BaseKind::Sales || k == BaseKind::Purchase) own = number_.value_or("");
  // The proposed name is remembered for a line that has no bills yet. If saving settles on another
  // name, the callback in `accept` renames the reference in the lines.
  if (own && lines_[i].bills.empty()) held_.new_ref = own;
  attach(alloc::AllocForm::bills(ledger.input.name, *amount, std::move(*open), ledger.input.credit_days,
                                 lines_[i].bills, this, own),
         i);
}

void VoucherEntry::open_centres(std::size_t i, const core::ledger::Ledger& ledger) {
  const auto amount = signed_amount(line_texts()[i]);
  if (!amount) return;
  auto centres = setup_.books->cost_centres();
  if (!centres) return fail(centres.error().text());
  auto categories = setup_.books->cost_categories();
  if (!categories) return fail(categories.error().text());
  // An empty list would leave a form with nothing to choose from, so the user is sent to create a
  // centre first.
  if (centres->empty()) return fail("create a cost centre first (Home Menu \u2192 Create Cost Centre)");
  attach(alloc::AllocForm::centres(ledger.input.name, *amount, std::move(*centres), std::move(*categories),
                                   lines_[i].centres, this),
         i);
}

// Shows the form in place of the main part of the screen and remembers its line for `on_alloc`. A
// form still open is closed first, so there is at most one.
void VoucherEntry::attach(alloc::AllocForm* form, std::size_t line) {
  close_alloc();
  alloc_ = form;
  alloc_line_ = line;
  connect(form, &alloc::AllocForm::alloc_event, this, [this, form](const alloc::AllocEvent& e) {
    // A closed form lives on until the event loop deletes it; its late events are ignored by this
    // comparison.
    if (form == alloc_) on_alloc(e);
  });
  main_->hide();
  root_->addWidget(form);
  form->show();
  focus_current();
  refresh();
}

void VoucherEntry::close_alloc() {
  if (!alloc_) return;
  alloc::AllocForm* form = alloc_;
  // Cleared before the rest, so that the screen counts as having no form from here on.
  alloc_ = nullptr;
  form->disconnect(this);
  root_->removeWidget(form);
  form->hide();
  // Deletion is deferred because `on_alloc` calls this while the form is still sending its signal
  // and goes on reading the event afterwards.
  form->deleteLater();
  main_->show();
}

// Takes the result of a form. Bills may lead to the centres of the same line, and centres lead to
// the next line. An event with neither returns to the amount and leaves the stored allocations as
// they were.
void VoucherEntry::on_alloc(const alloc::AllocEvent& event) {
  const std::size_t i = alloc_line_;
  close_alloc();
  if (i >= lines_.size()) return;
  Line& line = lines_[i];
  if (const auto* bills = event.bills()) {
    line.bills = *bills;
    const core::ledger::Ledger* ledger = ledger_named(cells::text(*line.ledger));
    if (ledger && core::takes_centres(setup_.company.features, ledger->input)) {
      open_centres(i, *ledger);
      // `open_centres` can end without a form, for instance when no cost centre exists; the focus
      // then returns to the cell at the cursor.
      if (!alloc_) focus_current();
    } else {
      after_line(i);
    }
  } else if (const auto* centres = event.centres()) {
    line.centres = *centres;
    after_line(i);
  } else {
    go(Cursor::amount(i));
  }
  autosave();
  refresh();
}

// Steps to the previous field. On the side of a line other than the first, with all three cells
// empty, it removes that line and goes to the amount above. A side still reading "Dr" is enough to
// keep the line.
void VoucherEntry::back() {
  if (alloc_ || question_ != Question::None) return;
  if (cursor_.field == F::Side && cursor_.line >= 1 && cursor_.line < lines_.size()) {
    Line& line = lines_[cursor_.line];
    if (cells::text(*line.side).empty() && cells::text(*line.ledger).empty() && cells::text(*line.amount).empty()) {
      const std::size_t i = cursor_.line;
      // The row vanishes at once, while the widget is deleted later from the event loop.
      line.row->hide();
      line.row->deleteLater();
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      go(Cursor::amount(i - 1));
      autosave();
      return;
    }
  }
  if (auto prev = step(cursor_, lines_.size(), false)) go(*prev);
}

// Moves the highlight within the choices. In a field without choices, or when the text matches
// none, the arrows step between the fields instead.
void VoucherEntry::move_choice(bool down) {
  if (alloc_ || question_ != Question::None) return;
  const std::vector<std::size_t> m = matches(cursor_);
  if (m.empty()) {
    if (auto next = step(cursor_, lines_.size(), down)) go(*next);
    return;
  }
  highlight_ = step_highlight(highlight_, m.size(), down);
  refresh();
}

// Closes at once when nothing has changed. Otherwise it asks first, and the draft stays on disk
// until the answer is yes.
void VoucherEntry::escape() {
  if (alloc_ || question_ != Question::None) return;
  if (!has_changes()) {
    post(VoucherEvent{VoucherEvents::Close{}});
    return;
  }
  question_ = Question::Discard;
  // Keys that normally act on the screen must reach `keyPressEvent` as answers while the question
  // is open; `answer` turns this off again.
  set_takes_every_key(this, true, kDiscardAnswers);
  focus_current();
  refresh();
}

void VoucherEntry::ask_cancel() {
  if (alloc_ || question_ != Question::None) return;
  // A new voucher and one already cancelled are turned away before any question appears.
  if (!held_.voucher) return fail("only a saved voucher can be cancelled (Esc discards this one)");
  if (held_.voucher->draft.status == core::voucher::Status::Cancelled) return fail("already cancelled");
  question_ = Question::Cancel;
  set_takes_every_key(this, true, kCancelAnswers);
  focus_current();
  refresh();
}

void VoucherEntry::keyPressEvent(QKeyEvent* event) {
  if (question_ == Question::None) {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();  // the question takes every key
  if (event->key() == Qt::Key_Shift || event->key() == Qt::Key_Control || event->key() == Qt::Key_Alt ||
      event->key() == Qt::Key_Meta)
    return;  // a modifier alone is not an answer
  // Y without modifiers is the single yes. Shift+Y, Enter or any other key counts as no, so a
  // stray key does not discard or cancel anything.
  const bool plain = (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) == 0;
  answer(plain && event->key() == Qt::Key_Y);
}

void VoucherEntry::answer(bool yes) {
  const Question was = question_;
  // The question is cleared first, since `focus_current` and the message line would otherwise
  // still act as if it were open.
  question_ = Question::None;
  set_takes_every_key(this, false);
  if (yes && was == Question::Discard) {
    // The draft goes before the screen closes, or the discarded voucher would be restored next
    // time.
    held_.drop_draft();
    refresh();
    post(VoucherEvent{VoucherEvents::Close{}});
    return;
  }
  if (yes && was == Question::Cancel && held_.voucher) {
    auto done = held_.cancel(*setup_.books, setup_.actor);
    // The books refused: the voucher stays open with their message.
    if (!done) {
      message_ = done.error().text();
      focus_current();
      refresh();
      return;
    }
    refresh();
    // The `true` marks a voucher that already existed; `accept` passes the same field according to
    // whether it alters one.
    post(VoucherEvent{VoucherEvents::Saved{cancelled_text(setup_.voucher_type, held_.voucher->number),
                                           held_.voucher->draft.date, true, setup_.voucher_type.base}});
    return;
  }
  focus_current();
  refresh();
}

// Builds the draft from the cells, saves it and posts the result. A failure on either step puts
// the cursor on the field concerned where it is known, and shows the message.
void VoucherEntry::accept() {
  if (alloc_ || question_ != Question::None) return;
  const std::vector<SnapshotLine> texts = line_texts();
  auto made = voucher_draft(snapshot(), DraftMasters{setup_.company.features, setup_.ledgers, setup_.groups,
                                                     held_.voucher ? &*held_.voucher : nullptr});
  if (!made) {
    cursor_ = made.error().at;
    highlight_ = 0;
    focus_current();
    return fail(std::move(made.error().message));
  }
  core::voucher::VoucherDraft& draft = *made;
  // The number of entries sent, which leaves out blank lines. `error_entry` needs it to place an
  // unbalanced voucher on its last entry.
  const std::size_t sent = draft.entries.size();
  auto result = held_.save(*setup_.books, draft, setup_.actor, [this](const std::string& from, const std::string& to) {
    for (auto& line : lines_) alloc::rename_new_ref(line.bills, from, to);
  });
  if (!result) {
    if (auto n = error_entry(result.error(), sent)) {
      // The books count the entries sent, the screen counts its lines. With a blank line between
      // two filled ones, entry 2 is the screen line with index 2.
      if (auto line = line_of_entry(texts, *n)) {
        cursor_ = Cursor::amount(*line);
        highlight_ = 0;
        focus_current();
      }
    }
    return fail(result.error().text());
  }
  // A fresh snapshot is taken because the save may have renamed references in the lines' bills.
  held_.saved(snapshot());
  post(VoucherEvent{VoucherEvents::Saved{saved_text(setup_.voucher_type, result->number), draft.date,
                                         held_.voucher.has_value(), setup_.voucher_type.base}});
}

void VoucherEntry::switch_kind(BaseKind kind) {
  if (question_ != Question::None) return;
  // An open allocation form is not turned away silently as in the other handlers; it is passed on,
  // so the user reads why the type cannot change.
  const SwitchOutcome outcome = decide_switch(
      kind, SwitchState{held_.voucher.has_value(), alloc_ != nullptr, setup_.accounting_mode, setup_.items_available});
  if (std::holds_alternative<switching::ToItems>(outcome)) {
    post(VoucherEvent{VoucherEvents::SwitchToItems{kind, carried()}});
    return;
  }
  if (const auto* refused = std::get_if<switching::Refuse>(&outcome)) return fail(refused->message);
  auto type = seeded_type(setup_.voucher_types, kind);
  if (!type) return fail("no " + std::string(core::voucher::display_name(kind)) + " voucher type");
  setup_.voucher_type = std::move(*type);
  // Both calls read the new type, so they follow its assignment.
  rebuild_ledger_choices();
  refresh_number();
  // A single line without a ledger is still untouched and takes the new kind's starting side: from
  // Payment to Receipt, Dr becomes Cr. With more lines or a ledger entered, the sides stay.
  if (lines_.size() == 1 && cells::text(*lines_[0].ledger).empty())
    cells::set_text(*lines_[0].side, side_text(default_side(kind)));
  message_.reset();
  focus_current();
  refresh();
}

// Offers the item screen for the invoice kinds, tested as a range, so it depends on `BaseKind`
// listing them together from Sales to DebitNote.
void VoucherEntry::toggle_mode() {
  if (held_.voucher || alloc_ || question_ != Question::None) return;
  const BaseKind k = setup_.voucher_type.base;
  if (k >= BaseKind::Sales && k <= BaseKind::DebitNote && setup_.items_available)
    post(VoucherEvent{VoucherEvents::SwitchToItems{k, carried()}});
}

// What the item screen receives. A date that does not read is left out, and the party is the
// ledger text of the first line, whichever side it is on.
Carried VoucherEntry::carried() const {
  Carried c;
  if (auto date = ui::parse_date(trimmed(*date_))) c.date = *date;
  c.reference = trimmed(*reference_);
  c.narration = trimmed(*narration_);
  if (!lines_.empty()) c.party = trimmed(*lines_.front().ledger);
  return c;
}

// Fills a new voucher with what the other screen carried over. Without a carried date the current
// one stays, and the number is read again because the day may differ.
void VoucherEntry::take_over(const Carried& c) {
  if (held_.voucher) return;
  if (c.date) cells::set_text(*date_, c.date->display());
  cells::set_text(*reference_, c.reference);
  cells::set_text(*narration_, c.narration);
  refresh_number();
  message_.reset();
  highlight_ = 0;
  autosave();
  refresh();
  focus_current();
}

void VoucherEntry::print() {
  // Printing works on the posted voucher, since the event carries nothing but its id.
  if (!held_.voucher) return fail("save the voucher first; open it from the Day Book to print it");
  post(VoucherEvent{VoucherEvents::Print{held_.voucher->id}});
}

void VoucherEntry::history() {
  if (!held_.voucher) return fail("a new voucher has no history yet");
  post(VoucherEvent{VoucherEvents::History{held_.voucher->id}});
}

void VoucherEntry::create_ledger() {
  if (alloc_ || question_ != Question::None || cursor_.field != F::Ledger) return;
  // The text typed so far goes along, so that it can serve as the new ledger's name.
  if (Cell* c = cell(cursor_)) post(VoucherEvent{VoucherEvents::CreateLedger{cells::text(*c)}});
}

// A list that fails to load keeps its previous content. The rebuild must follow, because the name
// index holds positions in the old ledger list.
void VoucherEntry::reload_masters() {
  if (auto groups = setup_.books->groups()) setup_.groups = std::move(*groups);
  if (auto ledgers = setup_.books->ledgers()) setup_.ledgers = std::move(*ledgers);
  rebuild_ledger_choices();
  refresh();
}

void VoucherEntry::ledger_created(const std::string& name) {
  // The message that asked for the ledger is answered.
  message_.reset();
  reload_masters();
  // If the cursor still waits in a ledger cell, the new name is entered there and completed as if
  // the user had pressed Enter, which also offers the balancing amount. Otherwise only the lists
  // are renewed and the focus returns.
  if (cursor_.field == F::Ledger && cell(cursor_) && !alloc_ && question_ == Question::None) {
    cells::set_text(*cell(cursor_), name);
    ledger_matches_.reset();
    highlight_ = 0;
    focus_current();
    enter();
    return;
  }
  focus_current();
}

// ---- drawing ------------------------------------------------------------------

}  // namespace ui::voucher
