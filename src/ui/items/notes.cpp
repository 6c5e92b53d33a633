// The note an invoice is made from: the Tracking No. cell of a Sales
// (Purchase) invoice, its choices (the party's Delivery (Receipt) Notes with
// something left to invoice, read from the books) and the item lines that a
// chosen note fills, each carrying the note's number as its tracking
// reference so that its stock moves with the note only.
//
// What is left on a note is the books' figure (Books::notes_to_invoice); the
// books also refuse a tracked line beyond it when the invoice is saved.

#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

#include "core/text.hpp"
#include "ui/forms/master_form.hpp"
#include "ui/items/item_entry.hpp"
#include "ui/toolkit/cell.hpp"
#include "ui/toolkit/fuzzy.hpp"
#include "ui/toolkit/qtext.hpp"
#include "ui/toolkit/theme.hpp"

namespace ui::items {

namespace {

bool from_notes(BaseKind k) { return k == BaseKind::Sales || k == BaseKind::Purchase; }
BaseKind note_kind(BaseKind invoice) {
  return invoice == BaseKind::Sales ? BaseKind::DeliveryNote : BaseKind::ReceiptNote;
}

}  // namespace

std::string others_note(BaseKind note, std::string_view number, std::string_view owner, std::string_view party) {
  const bool plural = !owner.empty() && (owner.back() == 's' || owner.back() == 'S');
  return std::string(core::voucher::display_name(note)) + " " + std::string(number) + " is " + std::string(owner) +
         (plural ? "'" : "'s") + "; this invoice is for " + std::string(party);
}

std::optional<std::string> shared_note(std::span<const std::optional<TrackingRef>> refs) {
  std::optional<std::string> number;
  for (const auto& r : refs) {
    if (!r) continue;
    if (number && *number != r->number) return std::nullopt;
    number = r->number;
  }
  return number;
}

QWidget* ItemEntry::make_tracking_row(QWidget* parent) {
  tracking_row_ = new QWidget(parent);
  auto* line = new QHBoxLayout(tracking_row_);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(7);
  auto* label = new QLabel(qs("Tracking No."), tracking_row_);
  label->setFixedWidth(110);
  theme::set_role(label, "muted");
  theme::set_text_size(label, 0.875);
  tracking_cell_ = new Cell({}, tracking_row_);
  tracking_cell_->setObjectName("item_tracking");
  tracking_cell_->setFixedWidth(240);
  line->addWidget(label);
  line->addWidget(tracking_cell_);
  line->addStretch(1);
  watch(tracking_cell_);
  return tracking_row_;
}

bool ItemEntry::tracking_shown() const { return from_notes(kind()) && notes_offered_; }

bool ItemEntry::tracking_in_order() const {
  if (!tracking_shown()) return false;
  return !notes_.empty() || note_.has_value() ||
         std::ranges::any_of(lines_, [](const Line& l) { return l.tracking.has_value(); });
}

std::optional<Choices> ItemEntry::note_choices() const {
  if (!tracking_shown()) return std::nullopt;
  Choices ch;
  ch.title = std::string(core::voucher::display_name(note_kind(kind()))) + "s";
  ch.items.emplace_back(kNoNote);
  ch.details.emplace_back("not made from a note");
  for (const auto& n : notes_) {
    ch.items.push_back(n.number);
    ch.details.push_back(n.date.display() + " \u00b7 " + std::to_string(n.items.size()) +
                         (n.items.size() == 1 ? " item left" : " items left"));
  }
  return ch;
}

void ItemEntry::load_notes() {
  const BaseKind k = kind();
  const auto* party = setup_.ledger_named(field_text(Area::Party));
  std::optional<std::pair<core::LedgerId, BaseKind>> key;
  if (tracking_shown() && party) key = std::pair{party->id, k};
  // A note chosen for another party, or for the other side, is no note of this invoice.
  if (note_ && notes_for_ && key != notes_for_) drop_note();
  notes_for_ = key;
  notes_.clear();
  if (!key) return;
  std::optional<core::VoucherId> except;
  if (held_.voucher) except = held_.voucher->id;
  auto open = setup_.books->notes_to_invoice(party->id, note_kind(k), except);
  if (!open) {
    if (engine::is_not_offered(open.error())) {
      // Books that do not offer the list (an older books server): no cell,
      // and the invoice is entered without tracking.
      notes_offered_ = false;
      notes_for_.reset();
      if (cursor_.area == Area::Tracking) cursor_ = Cursor{Area::Party};
      return;
    }
    error_ = open.error().text();
    return;
  }
  notes_ = std::move(*open);
}

void ItemEntry::drop_note() {
  for (std::size_t r = lines_.size(); r-- > 0;)
    if (lines_[r].tracking) remove_line(r);
  if (lines_.empty()) add_line();
  note_.reset();
  cells::set_text(*tracking_cell_, "");
}

void ItemEntry::choose_note(const std::string& number) {
  const auto open = std::ranges::find(notes_, number, &engine::OpenNote::number);
  if (open == notes_.end()) return;
  for (std::size_t r = lines_.size(); r-- > 0;)
    if (lines_[r].tracking || core::text::is_blank(line_text(r, kItem))) remove_line(r);
  for (const auto& i : open->items) {
    const auto* item = setup_.item_by_id(i.item);
    if (!item) continue;
    add_line();
    Line& line = lines_.back();
    cells::set_text(*line.cells[kItem], item->input.name);
    if (const auto* g = setup_.godown_by_id(i.godown)) cells::set_text(*line.cells[kGodown], g->name);
    if (i.batch && item->input.batches) cells::set_text(*line.cells[kBatch], *i.batch);
    cells::set_text(*line.cells[kQty], plain_number(i.left));
    cells::set_text(*line.cells[kRate], plain_number(i.rate));
    line.tracking = TrackingRef{i.item, open->number};
  }
  if (lines_.empty()) add_line();
  note_ = open->number;
}

std::optional<std::string> ItemEntry::whose_note(std::string_view typed) const {
  const std::string_view number = core::text::trim(typed);
  const auto* party = setup_.ledger_named(field_text(Area::Party));
  if (number.empty() || !party) return std::nullopt;
  std::optional<core::VoucherId> except;
  if (held_.voucher) except = held_.voucher->id;
  // The parties the Party cell offers, in its order: the first with a note
  // of that number left to invoice.
  for (const auto& l : setup_.ledgers) {
    if (l.id == party->id || setup_.class_of(l) != engine::rules::LedgerClass::Other) continue;
    auto open = setup_.books->notes_to_invoice(l.id, note_kind(kind()), except);
    if (!open) return std::nullopt;
    if (std::ranges::any_of(*open, [&](const engine::OpenNote& n) { return n.number == number; }))
      return others_note(note_kind(kind()), number, l.input.name, party->input.name);
  }
  return std::nullopt;
}

bool ItemEntry::enter_tracking(const std::string& text) {
  if (note_ && text == *note_) return true;  // the same note again: its lines as edited stay
  const auto ch = note_choices();
  if (!ch) return true;
  const auto m = fuzzy::filter(ch->items, text);
  if (m.empty()) {
    fail(whose_note(text).value_or(std::string(kPickFromList)));
    return false;
  }
  const std::size_t pick = highlight_ < m.size() ? m[highlight_] : m[0];
  if (pick == 0) {
    if (note_) drop_note();
    cells::set_text(*tracking_cell_, "");
    return true;
  }
  cells::set_text(*tracking_cell_, ch->items[pick]);
  choose_note(ch->items[pick]);
  return true;
}

}  // namespace ui::items
