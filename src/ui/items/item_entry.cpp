/*
 * Runs the item entry screen: it fills the cells for a new or an altered voucher, moves the cursor
 * through them, checks what is typed and saves the result. The cells' texts are the state,
 * together with `bills_`, the two toggles, `note_` and each line's tracking; `snapshot` gathers
 * them and `restore` puts them back. Enter validates a cell, advances along `order` and autosaves,
 * and on the narration it calls `accept`, which may first open the bill form and be called again
 * by its event. An open subform or question takes the focus before any cell. Events to the owner
 * leave through `post`, after the current handler is done.
 */
#include "ui/items/item_entry.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "core/money.hpp"
#include "core/text.hpp"
#include "ui/alloc/alloc_form.hpp"
#include "ui/forms/entry.hpp"
#include "ui/forms/master_form.hpp"
#include "ui/toolkit/actions.hpp"
#include "ui/toolkit/cell.hpp"
#include "ui/toolkit/choice_list.hpp"
#include "ui/toolkit/context.hpp"
#include "ui/toolkit/fuzzy.hpp"
#include "ui/toolkit/key_router.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/today.hpp"

namespace ui::items {

namespace {

using core::Decimal;
using engine::rules::LedgerClass;

// Maps an area to its place in `fields_`: date 0, reference 1, party 2, ledger 3, narration 4. The
// cast relies on the first four enumerators of `Area` standing in that order, and the tracking
// cell is not in `fields_`.
std::size_t field_index(Area a) { return a == Area::Narration ? 4 : static_cast<std::size_t>(a); }

std::string lower_text(std::string_view s) { return core::text::ascii_lower(s); }

}  // namespace

// ---- construction (the layout and the keys: item_layout.cpp) ------------------

ItemEntry::~ItemEntry() = default;

ItemEntry* ItemEntry::create(Setup setup, std::optional<core::Date> date,
                             std::optional<std::filesystem::path> draft_path, QWidget* parent) {
  auto* e = new ItemEntry(std::move(setup), std::move(draft_path), parent);
  // A new voucher starts at today's date, or at the day the books begin if that is later.
  const core::Date day = date ? *date : std::max(ui::local_today(), e->setup_.company.books_from);
  cells::set_text(*e->fields_[0], day.display());
  cells::set_text(*e->fields_[3], e->setup_.default_ledger(e->kind()));
  e->add_line();
  // The baseline is the blank screen, taken before a draft is restored over it. A restored draft
  // therefore differs from it and counts as changes, so Esc asks before discarding it.
  e->held_.baseline = e->snapshot();
  if (e->held_.draft_path && !e->setup_.vault) {
    if (auto draft = read_draft(*e->held_.draft_path)) {
      e->restore(*draft);
      e->held_.restored = true;
    }
  }
  // `restore` removes all lines first, so a draft with an empty "lines" list would leave no row to
  // type in.
  if (e->lines_.empty()) e->add_line();
  // The number and the notes are looked up only after the restore, which may have changed the
  // voucher type, the date and the party.
  e->refresh_number();
  e->load_notes();
  e->cursor_ = Cursor{Area::Date};
  e->highlight_ = 0;
  e->refresh();
  e->focus_current();
  return e;
}

// Rebuilds the screen's texts from a stored voucher by making a `Snapshot` and restoring it, as
// for a draft. `d` refers into `voucher`, so everything read from it must come before the voucher
// is moved into `held_`.
ItemEntry* ItemEntry::alter(Setup setup, core::voucher::Voucher voucher, QWidget* parent) {
  auto* e = new ItemEntry(std::move(setup), std::nullopt, parent);
  const Setup& s = e->setup_;
  const auto& d = voucher.draft;
  const LedgerClass side = side_class(s.kind());

  std::optional<core::LedgerId> party;
  if (d.party) {
    party = *d.party;
  } else {
    // A voucher without a stored party takes the first entry whose ledger is unknown or not of the
    // sales or purchase class of this kind. With entries Acme, Sales and a tax ledger on a sales
    // voucher, that is Acme.
    for (const auto& entry : d.entries) {
      const auto* l = s.ledger_by_id(entry.ledger);
      if (!l || s.class_of(*l) != side) {
        party = entry.ledger;
        break;
      }
    }
  }
  std::string ledger_name;
  // The ledger cell holds one name, so the first entry of the side's class supplies it.
  for (const auto& entry : d.entries) {
    const auto* l = s.ledger_by_id(entry.ledger);
    if (l && s.class_of(*l) == side) {
      ledger_name = l->input.name;
      break;
    }
  }
  Snapshot snap;
  snap.voucher_type = d.voucher_type;
  const auto* party_ledger = party ? s.ledger_by_id(*party) : nullptr;
  snap.fields = {d.date.display(), d.reference, party_ledger ? party_ledger->input.name : std::string(), ledger_name,
                 d.narration};
  if (party) {
    for (const auto& entry : d.entries) {
      if (entry.ledger == *party) {
        snap.bills = entry.bills;
        break;
      }
    }
  }
  for (const auto& l : d.inventory) {
    snap.lines.push_back(texts_of(s, l));
    // An untracked line pushes an empty value too, because `restore` matches tracking to lines by
    // index.
    snap.tracking.push_back(l.tracking ? std::optional(TrackingRef{l.item, *l.tracking}) : std::nullopt);
  }
  if (d.gst) {
    snap.terms = {d.gst->reverse_charge, d.gst->inclusive};
    e->place_ = d.gst->place_of_supply;
  }
  snap.note = shared_note(snap.tracking);  // shown in the Tracking No. cell
  e->stored_party_ = party;
  e->restore(snap);
  if (e->lines_.empty()) e->add_line();
  e->number_ = voucher.number;
  e->held_.voucher = std::move(voucher);
  e->load_notes();
  // Taken from the screen and not copied from `snap`: for an invoice without tracking,
  // `snap.tracking` holds one empty value per line while `snapshot` leaves the vector empty, and
  // the two would compare unequal.
  e->held_.baseline = e->snapshot();
  e->cursor_ = Cursor{Area::Date};
  e->highlight_ = 0;
  e->refresh();
  e->focus_current();
  return e;
}

// ---- reading the state ------------------------------------------------------

std::string ItemEntry::title() const {
  return setup_.voucher_type.name + " Voucher " + (held_.voucher ? "Alteration" : "Creation");
}

// Null for a line cell or no cell, and callers test for it: `field_text` then answers an empty
// text.
Cell* ItemEntry::header_cell(Area area) const {
  switch (area) {
    case Area::Date:
    case Area::Reference:
    case Area::Party:
    case Area::Ledger:
    case Area::Narration:
      return fields_[field_index(area)];
    case Area::Tracking:
      return tracking_cell_;
    default:
      return nullptr;
  }
}

std::string ItemEntry::field_text(Area area) const {
  const Cell* c = header_cell(area);
  return c ? cells::text(*c) : std::string();
}

std::string ItemEntry::line_text(std::size_t row, std::size_t col) const {
  if (row >= lines_.size() || col >= kColumns) return {};
  return cells::text(*lines_[row].cells[col]);
}

// A row past the end gives seven empty texts, since `line_text` checks both indexes.
LineTexts ItemEntry::line_texts(std::size_t row) const {
  LineTexts t;
  for (std::size_t c = 0; c < kColumns; ++c) t[c] = line_text(row, c);
  return t;
}

std::vector<LineTexts> ItemEntry::all_line_texts() const {
  std::vector<LineTexts> out;
  for (std::size_t r = 0; r < lines_.size(); ++r) out.push_back(line_texts(r));
  return out;
}

Cell* ItemEntry::cell(Cursor slot) const {
  if (slot.area == Area::Line)
    return slot.row < lines_.size() && slot.col < kColumns ? lines_[slot.row].cells[slot.col] : nullptr;
  return header_cell(slot.area);
}

// The slots in the order Enter walks them and Backspace walks back. They depend on the voucher
// kind and on the texts of each line, so the list is built afresh after a change and not kept.
std::vector<Cursor> ItemEntry::order() const {
  std::vector<Cursor> out{Cursor{Area::Date}, Cursor{Area::Reference}};
  if (has_party(kind())) out.push_back(Cursor{Area::Party});
  if (tracking_in_order()) out.push_back(Cursor{Area::Tracking});
  if (is_invoice(kind())) out.push_back(Cursor{Area::Ledger});
  for (std::size_t r = 0; r < lines_.size(); ++r)
    for (std::size_t c : cols(r)) out.push_back(Cursor{Area::Line, c, r});
  out.push_back(Cursor{Area::Narration});
  return out;
}

std::vector<std::size_t> ItemEntry::cols(std::size_t row) const {
  return editable_columns(setup_, kind(), row < lines_.size() ? line_texts(row) : LineTexts{});
}

std::vector<std::size_t> ItemEntry::visible_cols() const {
  const auto all = all_line_texts();
  return visible_columns(setup_, kind(), all);
}

Cursor ItemEntry::slot_of(const QWidget* w) const {
  for (Area a : {Area::Date, Area::Reference, Area::Party, Area::Tracking, Area::Ledger, Area::Narration})
    if (header_cell(a) == w) return Cursor{a};
  for (std::size_t r = 0; r < lines_.size(); ++r)
    for (std::size_t c = 0; c < kColumns; ++c)
      if (lines_[r].cells[c] == w) return Cursor{Area::Line, c, r};
  return Cursor{Area::None};
}

// None means the cell has no list; a list without items means there is nothing to pick yet, which
// `on_enter` reports as an error. The position of an item matters, because `matches` refers to
// items by index.
std::optional<Choices> ItemEntry::choices(Cursor slot) const {
  Choices ch;
  switch (slot.area) {
    case Area::Party:
      ch.title = "Party Ledgers";
      for (const auto& l : setup_.ledgers) {
        if (setup_.class_of(l) != LedgerClass::Other) continue;
        ch.items.push_back(l.input.name);
        // A group that is not found still pushes an empty detail, which keeps `details` in step
        // with `items`.
        std::string group;
        for (const auto& g : setup_.groups)
          if (g.id == l.input.group) group = g.name;
        ch.details.push_back(group);
      }
      return ch;
    case Area::Tracking:
      return note_choices();
    case Area::Ledger:
      ch.title = is_sales_side(kind()) ? "Sales Ledgers" : "Purchase Ledgers";
      for (const auto& l : setup_.ledgers)
        if (setup_.class_of(l) == side_class(kind())) ch.items.push_back(l.input.name);
      return ch;
    case Area::Line:
      if (slot.col == kDirection) {
        ch.title = "Consumption / Production";
        ch.items = {"Out", "In"};
        return ch;
      }
      if (slot.col == kItem) {
        ch.title = "Stock Items";
        for (const auto& i : setup_.stock_items) {
          ch.items.push_back(i.input.name);
          const auto* u = setup_.unit_by_id(i.input.unit);
          ch.details.push_back(u ? u->input.symbol : std::string());
        }
        return ch;
      }
      if (slot.col == kGodown) {
        ch.title = "Godowns";
        for (const auto& g : setup_.godowns) ch.items.push_back(g.name);
        return ch;
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// The results are indexes into the `items` of `choices`, and `highlight_` is in turn an index into
// these results. With matches {4, 7} and highlight 1, the chosen item is number 7.
std::vector<std::size_t> ItemEntry::matches(Cursor slot) const {
  auto ch = choices(slot);
  const Cell* c = cell(slot);
  if (!ch || !c) return {};
  return fuzzy::filter(ch->items, cells::text(*c));
}

LineValue ItemEntry::line_value(std::size_t row) const {
  // Static, so both branches of the choice below name an existing object and no temporary copy is
  // made.
  static const std::optional<TrackingRef> kUntracked;
  const Altered was = alteration();
  return row_value(setup_, kind(), line_texts(row), row < lines_.size() ? lines_[row].tracking : kUntracked, row, &was);
}

// For a new voucher the first member is null. Otherwise it points into `held_`, so use the result
// only while the held voucher stays in place.
Altered ItemEntry::alteration() const {
  return Altered{held_.voucher ? &*held_.voucher : nullptr, stored_party_, place_};
}

std::optional<InvoiceGst> ItemEntry::tax() const {
  const auto all = all_line_texts();
  const Altered was = alteration();
  return invoice_gst(setup_, kind(), field_text(Area::Party), all, reverse_charge_, inclusive_,
                     kept_place(setup_, snapshot(), &was));
}

Decimal ItemEntry::party_amount() const {
  const auto all = all_line_texts();
  const Altered was = alteration();
  // The `items::` is needed: inside the class the plain name finds this member and not the free
  // function.
  return items::party_amount(setup_, kind(), field_text(Area::Party), all, reverse_charge_, inclusive_,
                             kept_place(setup_, snapshot(), &was));
}

Snapshot ItemEntry::snapshot() const {
  Snapshot s;
  s.voucher_type = setup_.voucher_type.id;
  for (Cell* c : fields_) s.fields.push_back(cells::text(*c));
  s.lines = all_line_texts();
  s.bills = bills_;
  s.terms = {reverse_charge_, inclusive_};
  // A vector of empty values would differ from the empty vector of a screen without tracking and
  // show up as a change where there is none.
  if (std::ranges::any_of(lines_, [](const Line& l) { return l.tracking.has_value(); }))
    for (const auto& l : lines_) s.tracking.push_back(l.tracking);
  s.note = note_;
  return s;
}

// A question hides the error but does not clear it, so the error shows again if the question is
// answered with no.
std::string ItemEntry::message_line() const {
  if (question_ == Question::Discard) return std::string(kDiscardQuestion);
  if (question_ == Question::Cancel) return std::string(kCancelQuestion);
  if (question_ == Question::Switch)
    return switch_question(switch_mode_ ? std::nullopt : std::optional(switch_to_), item_line_count());
  return error_.value_or("");
}

// ---- operations -------------------------------------------------------------

void ItemEntry::go(Cursor slot) {
  // The highlight counts within the list of the cell being left, so it starts over for the new
  // one.
  cursor_ = slot;
  highlight_ = 0;
  refresh();
  focus_current();
}

// The order of the tests is the order of precedence. During a question the screen itself takes the
// focus, so that `keyPressEvent` receives the answer instead of a cell.
void ItemEntry::focus_current() {
  if (ewaybill_) return ewaybill_->focus_active();
  if (alloc_) return alloc_->focus_current();
  if (question_ != Question::None) return setFocus(Qt::OtherFocusReason);
  if (Cell* c = cell(cursor_)) c->setFocus(Qt::OtherFocusReason);
}

// Sets the message and redraws but leaves the cursor where it is. It returns nothing, which lets
// void callers write `return fail(...)`.
void ItemEntry::fail(std::string message) {
  error_ = std::move(message);
  refresh();
}

void ItemEntry::switch_kind(BaseKind to) {
  if (held_.voucher || alloc_) return fail("voucher type can't change here");
  if (!is_item_kind(to)) return leave_for(to, false);
  const auto* type = setup_.type_for(to);
  if (!type) return fail(no_type_message(to));
  // Read before the type is replaced, since the comparison below needs the kind the screen is
  // leaving.
  const BaseKind from = kind();
  setup_.voucher_type = *type;
  Cell& ledger = *fields_[3];
  // Crossing between the sales and the purchase side replaces the ledger even if one was typed,
  // because each side lists ledgers of its own class. Within one side a typed ledger stays and
  // only an empty cell gets the default.
  if (is_invoice(to) && is_sales_side(to) != is_sales_side(from)) {
    cells::set_text(ledger, setup_.default_ledger(to));
  } else if (cells::text(ledger).empty()) {
    cells::set_text(ledger, setup_.default_ledger(to));
  }
  refresh_number();
  load_notes();
  error_.reset();
  // The cursor may stand on a cell the new kind does not show.
  const auto seq = order();
  if (std::ranges::find(seq, cursor_) == seq.end()) {
    cursor_ = cursor_.area == Area::Line && cursor_.row < lines_.size()
                  ? Cursor{Area::Line, cols(cursor_.row).front(), cursor_.row}
                  : Cursor{Area::Date};
    highlight_ = 0;
  }
  refresh();
  focus_current();
}

void ItemEntry::to_accounting() {
  if (!held_.voucher && !alloc_ && is_invoice(kind())) leave_for(kind(), true);
}

// Rows with a blank item do not count: two items and the empty row after them give 2.
std::size_t ItemEntry::item_line_count() const {
  std::size_t n = 0;
  for (std::size_t r = 0; r < lines_.size(); ++r)
    if (!core::text::trim(line_text(r, kItem)).empty()) ++n;
  return n;
}

void ItemEntry::leave_for(BaseKind to, bool mode_key) {
  switch_to_ = to;
  switch_mode_ = mode_key;
  // With no item typed there is nothing to lose, so the screen leaves without asking. The target
  // is stored first because `leave_now` reads it, either here or after the answer Y.
  if (item_line_count() == 0) return leave_now();
  question_ = Question::Switch;
  refresh();
  setFocus(Qt::OtherFocusReason);
}

void ItemEntry::leave_now() {
  voucher::Carried carried;
  // A date that does not parse is left out of what is carried instead of stopping the switch.
  if (auto date = ui::parse_date(field_text(Area::Date))) carried.date = *date;
  carried.reference = std::string(core::text::trim(field_text(Area::Reference)));
  carried.narration = std::string(core::text::trim(field_text(Area::Narration)));
  // What the draft held goes along to the accounting screen; the lines are dropped.
  held_.drop_draft();
  post(VoucherEvent{VoucherEvent::Accounting{switch_to_, std::move(carried)}});
}

// Fills a new voucher from what another screen carried over. The reference and narration are
// overwritten even by empty texts, the date only when there is one.
void ItemEntry::take_over(const voucher::Carried& carried) {
  if (held_.voucher) return;
  if (carried.date) cells::set_text(*fields_[0], carried.date->display());
  cells::set_text(*fields_[1], carried.reference);
  cells::set_text(*fields_[4], carried.narration);
  if (has_party(kind()) && !carried.party.empty()) {
    const auto* party = setup_.ledger_named(carried.party);
    // A carried party is used only if the masters know it and it is of the class that the party
    // list offers; the cell then gets the name as the master spells it.
    if (party && setup_.class_of(*party) == LedgerClass::Other) cells::set_text(*fields_[2], party->input.name);
  }
  refresh_number();
  error_.reset();
  highlight_ = 0;
  autosave();
  refresh();
  focus_current();
}

// Each list is replaced only when its own read succeeds; after a failure the old list stays in
// use.
void ItemEntry::reload_masters() {
  if (auto ledgers = setup_.books->ledgers()) setup_.ledgers = std::move(*ledgers);
  if (auto groups = setup_.books->groups()) setup_.groups = std::move(*groups);
  if (auto items = setup_.books->stock_items()) setup_.stock_items = std::move(*items);
  if (auto units = setup_.books->units()) setup_.units = std::move(*units);
  if (auto godowns = setup_.books->godowns()) setup_.godowns = std::move(*godowns);
  refresh();
}

void ItemEntry::refresh_number() {
  // An altered voucher keeps the number it was saved with.
  if (held_.voucher) return;
  auto date = ui::parse_date(field_text(Area::Date));
  // While the date does not parse, the number is looked up for the day the books begin.
  const core::Date day = date ? *date : setup_.company.books_from;
  auto next = setup_.books->next_voucher_number(setup_.voucher_type.id, day);
  // Two levels are tested: the lookup may fail, or succeed without a number. Either way `number_`
  // becomes empty.
  number_ = next && *next ? std::optional<std::string>(**next) : std::nullopt;
}

void ItemEntry::remove_line(std::size_t row) {
  if (row >= lines_.size()) return;
  // Copied before the erase, because the row's widget is still needed once the element has left
  // the vector.
  Line line = lines_[row];
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(row));
  lines_box_->removeWidget(line.row);
  line.row->hide();
  // Deferred, since the key press that removes a row may still be in the handler of one of its own
  // cells.
  line.row->deleteLater();
}

// Removes from the end, so no remaining row changes its index. From 0 it leaves no row at all, and
// the caller has to add one.
void ItemEntry::remove_lines_from(std::size_t row) {
  while (lines_.size() > row) remove_line(lines_.size() - 1);
}

// Puts a snapshot into the cells. The baseline, the number and the list of notes are not touched,
// so the caller updates those afterwards. A voucher type that is no longer known leaves the
// current one in place.
void ItemEntry::restore(const Snapshot& snap) {
  if (const auto* type = setup_.type_by_id(snap.voucher_type)) setup_.voucher_type = *type;
  // A draft may hold fewer header texts than there are cells; the cells beyond them keep their
  // text.
  for (std::size_t i = 0; i < kHeaderFields && i < snap.fields.size(); ++i)
    cells::set_text(*fields_[i], snap.fields[i]);
  remove_lines_from(0);
  for (std::size_t r = 0; r < snap.lines.size(); ++r) {
    add_line();
    for (std::size_t c = 0; c < kColumns; ++c) cells::set_text(*lines_.back().cells[c], snap.lines[r][c]);
    // `tracking` is empty when no line carries a reference, hence the bound; the new line then
    // keeps its default.
    if (r < snap.tracking.size()) lines_.back().tracking = snap.tracking[r];
  }
  bills_ = snap.bills;
  reverse_charge_ = snap.terms[0];
  inclusive_ = snap.terms[1];
  note_ = snap.note;
  cells::set_text(*tracking_cell_, note_.value_or(""));
}

void ItemEntry::autosave() {
  // Drafts exist only for new vouchers opened with a draft path.
  if (!held_.draft_path || held_.voucher) return;
  const Snapshot now = snapshot();
  if (now == held_.baseline) {
    // Back at the starting state: an earlier draft would only bring back what was undone.
    delete_draft(*held_.draft_path);
    return;
  }
  if (setup_.vault) {
    // The notice is given once per screen, at the first change that would have been written, and
    // not after every cell.
    if (!vault_told_) {
      vault_told_ = true;
      notice_ = std::string(kVaultNoDraft);
      refresh();
    }
    return;
  }
  write_draft(*held_.draft_path, now);
}

void ItemEntry::toggle_reverse_charge() {
  reverse_charge_ = !reverse_charge_;
  autosave();
  refresh();
}

void ItemEntry::toggle_inclusive() {
  inclusive_ = !inclusive_;
  autosave();
  refresh();
}

void ItemEntry::move_choice(bool down) {
  const auto m = matches(cursor_);
  if (m.empty()) return;
  highlight_ = step_highlight(highlight_, m.size(), down);
  refresh();
}

void ItemEntry::post(VoucherEvent event) {
  // Queued, so the receiver acts after the current handler has returned and may then delete the
  // screen. With `this` as context, the call is dropped if the screen is destroyed first. The
  // event is moved into the closure because the parameter is gone by then.
  QMetaObject::invokeMethod(
      this, [this, event = std::move(event)] { emit voucher_event(event); }, Qt::QueuedConnection);
}

// ---- keyboard flows ---------------------------------------------------------

void ItemEntry::on_enter() {
  // Works in two stages: the branches below check the cell and store its settled text, or return
  // on an error with the cursor unmoved; what passes them goes on to the advance at the end.
  Cell* current = cell(cursor_);
  if (!current) return;
  const std::string text(core::text::trim(cells::text(*current)));
  if (cursor_.area == Area::Date) {
    auto date = ui::parse_date(text);
    if (!date) return fail(date.error());
    cells::set_text(*current, date->display());
    refresh_number();
  } else if (cursor_.area == Area::Narration) {
    return accept();
  } else if (cursor_.area == Area::Line && (cursor_.col == kQty || cursor_.col == kRate || cursor_.col == kDiscount)) {
    // Commas are dropped for the check only, and the cell keeps what was typed: "1,250.50" is
    // tested as "1250.50". A blank rate or discount passes, while a quantity must be above zero.
    std::string bare;
    for (char c : text)
      if (c != ',') bare += c;
    const auto number = cell_number(bare);
    if (!bare.empty() && !number) return fail("enter a number");
    // `number` can be read here because a blank text ends the test first and an unreadable one has
    // already returned.
    if (cursor_.col == kQty && (bare.empty() || number->is_zero() || number->is_negative()))
      return fail("enter a quantity");
  } else if (cursor_.area == Area::Line && cursor_.col == kItem && text.empty()) {
    // A blank item below the first row ends the list. That row and all after it go: with three
    // rows, Enter on a blank item in row 1 leaves only row 0.
    if (cursor_.row == 0) return fail("enter at least one item");
    remove_lines_from(cursor_.row);
    go(Cursor{Area::Narration});
    return;
  } else if (cursor_.area == Area::Line && cursor_.col == kBatch && text.empty()) {
    return fail("this item is kept in batches: enter one");
  } else if (cursor_.area == Area::Tracking) {
    if (!enter_tracking(text)) return;
  } else if (auto ch = choices(cursor_)) {
    if (ch->items.empty()) {
      const std::string under = ch->title == "Sales Ledgers"      ? "Sales Accounts"
                                : ch->title == "Purchase Ledgers" ? "Purchase Accounts"
                                                                  : "the right group";
      return fail("No " + lower_text(ch->title) + " yet \u2014 create one under " + under);
    }
    const auto m = fuzzy::filter(ch->items, cells::text(*current));
    if (m.empty()) return fail(std::string(kPickFromList));
    // Typing may have shortened the list since the highlight was moved. With highlight 3 and two
    // matches left, the first match is taken.
    const std::size_t pick = highlight_ < m.size() ? m[highlight_] : m[0];
    cells::set_text(*current, ch->items[pick]);
    // The notes are reloaded as soon as the party is settled, before the advance can reach the
    // tracking cell.
    if (cursor_.area == Area::Party) load_notes();
  }
  // Advance.
  if (cursor_.area == Area::Line && cursor_.row + 1 == lines_.size()) {
    // Leaving the last editable cell of the last row adds a row. This has to come before `order`
    // is built, or the next slot would be the narration and no second item could be entered.
    const auto c = cols(cursor_.row);
    if (!c.empty() && c.back() == cursor_.col) add_line();
  }
  const auto seq = order();
  auto it = std::ranges::find(seq, cursor_);
  if (it != seq.end() && std::next(it) != seq.end()) {
    go(*std::next(it));
  } else {
    refresh();
  }
  autosave();
}

void ItemEntry::on_backspace() {
  Cell* current = cell(cursor_);
  // With text in the cell Backspace does nothing here; only an empty cell moves the cursor back.
  if (!current || !cells::text(*current).empty()) return;
  if (cursor_.area == Area::Line && cursor_.row > 0) {
    const auto c = cols(cursor_.row);
    // On the first editable cell of a row without an item, the row is removed and the cursor lands
    // on the last editable cell of the row above. Row 0 is excluded by the test above and just
    // steps back to the header.
    if (!c.empty() && c.front() == cursor_.col && line_text(cursor_.row, kItem).empty()) {
      const std::size_t prev = cursor_.row - 1;
      remove_line(cursor_.row);
      go(Cursor{Area::Line, cols(prev).back(), prev});
      return;
    }
  }
  const auto seq = order();
  auto it = std::ranges::find(seq, cursor_);
  if (it == seq.end() || it == seq.begin()) return;
  go(*std::prev(it));
}

void ItemEntry::on_escape() {
  // With nothing changed the screen closes without a question.
  if (!has_changes()) return post(VoucherEvent{VoucherEvent::Close{}});
  question_ = Question::Discard;
  refresh();
  setFocus(Qt::OtherFocusReason);
}

void ItemEntry::ask_cancel() {
  if (!held_.voucher) return fail("only a saved voucher can be cancelled (Esc discards this one)");
  if (held_.voucher->draft.status == core::voucher::Status::Cancelled) return fail("already cancelled");
  question_ = Question::Cancel;
  refresh();
  setFocus(Qt::OtherFocusReason);
}

void ItemEntry::keyPressEvent(QKeyEvent* event) {
  if (question_ == Question::None) return QWidget::keyPressEvent(event);
  event->accept();  // the question takes every key
  // Shift+Y first sends Shift alone; without this test that press would count as a no and close
  // the question.
  if (event->key() == Qt::Key_Shift || event->key() == Qt::Key_Control || event->key() == Qt::Key_Alt ||
      event->key() == Qt::Key_Meta)
    return;  // a modifier alone is not an answer
  const Question q = question_;
  // Cleared before acting, because `message_line` and `focus_current` go by it and would keep the
  // question showing and the focus on the screen. Any key but Y ends here as a no.
  question_ = Question::None;
  if (event->key() == Qt::Key_Y) {
    if (q == Question::Switch) {
      refresh();
      return leave_now();
    }
    if (q == Question::Discard) {
      // The draft goes with the discarded voucher, or the next new screen would restore it.
      held_.drop_draft();
      post(VoucherEvent{VoucherEvent::Close{}});
      refresh();
      return;
    }
    return cancel_now();
  }
  refresh();
  focus_current();
}

void ItemEntry::cancel_now() {
  auto done = held_.cancel(*setup_.books, setup_.actor);
  if (!done) {
    error_ = done.error().text();
    refresh();
    focus_current();
    return;
  }
  refresh();
  // The date is read from the held voucher and not from the cell, which may hold an unsaved edit.
  // The last value marks the event as an alteration, as in `accept`.
  post(VoucherEvent{VoucherEvent::Saved{voucher::cancelled_text(setup_.voucher_type, done->number), kind(),
                                        held_.voucher->draft.date, true}});
}

// ---- acceptance -------------------------------------------------------------

void ItemEntry::accept() {
  // Saving may take two passes. If bills are due, the first pass opens the bill form and returns;
  // its event stores the bills and calls this method again. While the form is open further calls
  // are ignored, so a second form cannot be stacked on it.
  if (alloc_) return;
  const BaseKind k = kind();
  const Snapshot texts = snapshot();
  const Altered was = alteration();
  if (const auto due = bills_to_allocate(setup_, texts, &was)) {
    const core::ledger::Ledger* party = due->party;
    // Names the voucher being altered as the one to leave out when the open bills are read; a new
    // voucher has no id yet and leaves out none.
    std::optional<core::VoucherId> except;
    if (held_.voucher) except = held_.voucher->id;
    auto open = setup_.books->outstanding_bills(party->id, except);
    if (!open) return fail(open.error().text());
    // A Sales or Purchase invoice makes its own bill, named by its number;
    // a note is first set against an open bill.
    std::optional<std::string> own;
    // If no number is known the name is an empty text, which is still different from having no own
    // bill at all.
    if (k == BaseKind::Sales || k == BaseKind::Purchase) own = number_.value_or("");
    if (own && bills_.empty()) held_.new_ref = own;
    auto* form = alloc::AllocForm::bills(party->input.name, due->amount, std::move(*open), party->input.credit_days,
                                         bills_, this, own);
    alloc_ = form;
    layout()->addWidget(form);
    connect(form, &alloc::AllocForm::alloc_event, this, [this](const alloc::AllocEvent& e) { on_alloc_event(e); });
    refresh();
    focus_current();
    return;
  }
  auto made = item_draft(setup_, texts, &was);
  if (!made) {
    // The cursor moves to the offending cell before the message is set. `at` is optional, and
    // without it the cursor stays.
    if (made.error().at) go(*made.error().at);
    return fail(std::move(made.error().message));
  }
  core::voucher::VoucherDraft& draft = *made;
  const core::Date date = draft.date;
  // If the save renames the invoice's own bill, the callback applies the new name to `bills_` too,
  // so the screen does not keep the old reference.
  auto saved = held_.save(*setup_.books, draft, setup_.actor, [this](const std::string& from, const std::string& to) {
    alloc::rename_new_ref(bills_, from, to);
  });
  if (!saved) return fail(saved.error().text());
  // Taken anew instead of reusing `texts`, whose bills were copied before the callback could
  // rename them.
  held_.saved(snapshot());
  const bool alteration = held_.voucher.has_value();
  post(VoucherEvent{VoucherEvent::Saved{voucher::saved_text(setup_.voucher_type, saved->number), k, date, alteration}});
}

void ItemEntry::close_subforms() {
  for (QWidget* w : {static_cast<QWidget*>(alloc_.data()), static_cast<QWidget*>(ewaybill_.data())}) {
    if (!w) continue;
    layout()->removeWidget(w);
    w->hide();
    w->deleteLater();
  }
  // Both are emptied at once although the widgets are deleted later: `focus_current` and the guard
  // in `accept` test them and must see that no form is open.
  alloc_ = nullptr;
  ewaybill_ = nullptr;
}

void ItemEntry::on_alloc_event(const alloc::AllocEvent& event) {
  std::optional<std::vector<core::voucher::BillAlloc>> bills;
  if (const auto* b = event.bills()) bills = *b;
  // Closing has to come before `accept`, which returns at once while `alloc_` is set. An event
  // without bills only closes the form, and the earlier `bills_` stay.
  close_subforms();
  refresh();
  if (bills) {
    bills_ = std::move(*bills);
    focus_current();
    accept();
    return;
  }
  focus_current();
}

// ---- the drawing: item_layout.cpp; the e-documents: ewaybill.cpp ---------------

std::string switch_question(std::optional<BaseKind> to, std::size_t lines) {
  // No kind means the switch to accounting mode: with 2 lines the text begins "Switch to
  // accounting mode and drop the 2 item line(s)?".
  const std::string where = to ? std::string(core::voucher::display_name(*to)) : std::string("accounting mode");
  return "Switch to " + where + " and drop the " + std::to_string(lines) +
         " item line(s)?  Y = switch \u00b7 N / Esc = keep editing";
}

}  // namespace ui::items
