// The item screen's layout, its keys and its drawing: the widgets built once,
// the keys routed to the screen's operations, and `refresh`, which derives
// every text, visibility and frame from the screen's state.
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPoint>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "core/money.hpp"
#include "core/text.hpp"
#include "ui/alloc/alloc_form.hpp"
#include "ui/forms/master_form.hpp"
#include "ui/items/item_entry.hpp"
#include "ui/toolkit/actions.hpp"
#include "ui/toolkit/cell.hpp"
#include "ui/toolkit/choice_list.hpp"
#include "ui/toolkit/context.hpp"
#include "ui/toolkit/key_router.hpp"
#include "ui/toolkit/qtext.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/voucher/kind_keys.hpp"

namespace ui::items {

namespace {

namespace act = ui::actions;
using core::Decimal;

// One index runs through this array, kFieldWidths, the object names in the constructor and
// field_rows_, field_labels_ and fields_. Other code uses the bare numbers, such as 2 for the
// party and 3 for the ledger, so reordering here means changing those too. The ledger text is only
// a starting value, since refresh rewrites it for the kind.
constexpr std::array<std::string_view, kHeaderFields> kFieldLabels = {"Date", "Reference", "Party", "Sales ledger",
                                                                      "Narration"};
constexpr std::array<int, kHeaderFields> kFieldWidths = {160, 240, 320, 320, 520};
constexpr int kAmountWidth = 120;
// The main column's inner space (each side), the space between cells, a header label.
constexpr int kInset = 14;
// kInset, kGap and kLabelWidth feed table_width, while the constructor and add_line write the same
// 14, 7 and 110 as literals. Change them together, or the computed width no longer matches what
// the layouts draw.
constexpr int kGap = 7;
constexpr int kLabelWidth = 110;
// The choice list's width: at most its own, narrowed to no less than this.
constexpr int kListWidth = kChoiceListWidth;
// Must not exceed kListWidth, because place_choices passes the two as the bounds of std::clamp,
// which is undefined when the lower bound is above the upper.
constexpr int kListNarrowest = 220;

}  // namespace

// Builds the fixed widgets and connects the keys, but adds no line rows and does not call refresh.
// Until refresh runs, the title, number and totals have no text and no row has been hidden for the
// voucher kind.
ItemEntry::ItemEntry(Setup setup, std::optional<std::filesystem::path> draft_path, QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)) {
  held_.draft_path = std::move(draft_path);
  setObjectName("item_entry");
  context::set(this, context::kVoucherEntry);
  setFocusPolicy(Qt::StrongFocus);  // the screen's own focus handle, held while a question shows

  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  // Holds everything except the choice list, so refresh can hide the whole entry table in one call
  // while a sub-form is up.
  main_ = new QWidget(this);
  root->addWidget(main_, 1);
  // Placed by place_choices, not by the layout: beside the table when both
  // fit, else narrowed and then over the table's right part.
  choice_list_ = new ChoiceList(this);
  choice_list_->setObjectName("item_choices");

  auto* column = new QVBoxLayout(main_);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(4);

  auto* title_row = new QHBoxLayout();
  title_row->setSpacing(14);
  title_label_ = new QLabel(main_);
  title_label_->setObjectName("item_title");
  theme::set_role(title_label_, "title");
  number_label_ = new QLabel(main_);
  number_label_->setObjectName("item_number");
  theme::set_text_size(number_label_, 0.875);
  restored_label_ = new QLabel(qs("restored unsaved draft"), main_);
  restored_label_->setObjectName("item_restored");
  theme::set_role(restored_label_, "muted");
  title_row->addWidget(title_label_);
  title_row->addWidget(number_label_);
  title_row->addWidget(restored_label_);
  title_row->addStretch(1);
  column->addLayout(title_row);
  column->addSpacing(7);

  static constexpr std::array<const char*, kHeaderFields> kNames = {"item_date", "item_reference", "item_party",
                                                                    "item_ledger", "item_narration"};
  // Builds one labelled header row and records its parts under index i. The caller must add the
  // returned row to the column. Watching the cell here is early enough, because its slot is looked
  // up only when it takes the focus.
  auto make_field = [&](std::size_t i) {
    auto* row = new QWidget(main_);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(7);
    auto* label = new QLabel(qs(kFieldLabels[i]), row);
    label->setFixedWidth(110);
    theme::set_role(label, "muted");
    theme::set_text_size(label, 0.875);
    auto* cell = new Cell({}, row);
    cell->setObjectName(kNames[i]);
    cell->setFixedWidth(kFieldWidths[i]);
    line->addWidget(label);
    line->addWidget(cell);
    line->addStretch(1);
    field_rows_[i] = row;
    field_labels_[i] = label;
    fields_[i] = cell;
    watch(cell);
    return row;
  };
  // Indexes 0 to 3 go above the lines, with the tracking row straight after the party (2). The
  // narration (4) is added further down, below the line rows.
  for (std::size_t i = 0; i < 4; ++i) {
    column->addWidget(make_field(i));
    if (i == 2) column->addWidget(make_tracking_row(main_));
  }

  caption_row_ = new QWidget(main_);
  auto* captions = new QHBoxLayout(caption_row_);
  captions->setContentsMargins(0, 7, 0, 0);
  captions->setSpacing(7);
  for (std::size_t c = 0; c < kColumns; ++c) {
    captions_[c] = new QLabel(qs(kCaptions[c]), caption_row_);
    captions_[c]->setFixedWidth(kWidths[c]);
    theme::set_role(captions_[c], "caption");
    captions->addWidget(captions_[c]);
  }
  // An empty box over the line amounts: the caption row holds the boxes of
  // the line rows, so both lay out alike whatever the width.
  amount_caption_ = new QLabel(caption_row_);
  amount_caption_->setFixedWidth(kAmountWidth);
  captions->addWidget(amount_caption_);
  captions->addStretch(1);
  column->addWidget(caption_row_);

  // add_line finds this holder through lines_box_->parentWidget() and makes it the parent of every
  // row it creates, so the box must stay installed on a widget of its own.
  auto* lines_holder = new QWidget(main_);
  lines_box_ = new QVBoxLayout(lines_holder);
  lines_box_->setContentsMargins(0, 0, 0, 0);
  lines_box_->setSpacing(4);
  column->addWidget(lines_holder);

  column->addSpacing(7);
  column->addWidget(make_field(4));
  column->addStretch(1);

  total_label_ = new QLabel(main_);
  total_label_->setObjectName("item_total");
  theme::set_text_size(total_label_, 0.875, true);
  column->addWidget(total_label_);
  tax_label_ = new QLabel(main_);
  tax_label_->setObjectName("item_tax");
  tax_label_->setWordWrap(true);
  theme::set_text_size(tax_label_, 0.75);
  column->addWidget(tax_label_);
  notice_label_ = new QLabel(main_);
  notice_label_->setObjectName("item_notice");
  notice_label_->setWordWrap(true);
  theme::set_role(notice_label_, "muted");
  column->addWidget(notice_label_);
  bills_label_ = new QLabel(qs("bill-wise details allocated"), main_);
  bills_label_->setObjectName("item_bills");
  theme::set_role(bills_label_, "muted");
  column->addWidget(bills_label_);
  message_label_ = new QLabel(main_);
  message_label_->setObjectName("item_message");
  message_label_->setWordWrap(true);
  message_label_->setContentsMargins(10, 3, 10, 3);
  column->addWidget(message_label_);
  // No member keeps this label: refresh finds it again by the name "item_hint". If the name
  // changes, the lookup returns null and the label stays at the text given here.
  auto* hint = new QLabel(qs(kItemHint), main_);
  hint->setObjectName("item_hint");
  hint->setWordWrap(true);
  theme::set_role(hint, "muted");
  column->addSpacing(7);
  column->addWidget(hint);

  listen_keys();
}

// Ties a cell to the screen's state. An edit puts the highlight back to the first choice and drops
// the old error before refresh, so the redraw already uses the new values. Taking the focus moves
// cursor_ to the cell's slot.
void ItemEntry::watch(Cell* cell) {
  connect(cell, &Cell::edited, this, [this] {
    highlight_ = 0;
    error_.reset();
    refresh();
  });
  // A QPointer turns null when its cell is destroyed, so a focus signal that comes late returns
  // early instead of using a dead pointer.
  QPointer<Cell> guarded = cell;
  connect(cell, &Cell::focused, this, [this, guarded] {
    if (!guarded) return;
    const Cursor s = slot_of(guarded);
    // A cell that has no slot leaves cursor_ where it was, so the cursor is never set to
    // Area::None from here.
    if (s.area == Area::None) return;
    cursor_ = s;
    refresh();
  });
}

void ItemEntry::listen_keys() {
  // Wraps an operation so that its listener returns true whatever the operation did, even when it
  // only put up a message through fail.
  auto on = [this](std::string_view action, auto fn) {
    act::listen(this, action, [fn = std::move(fn)] {
      fn();
      return true;
    });
  };
  on(act::input::kEnter, [this] { on_enter(); });
  on(act::input::kBackspace, [this] { on_backspace(); });
  on(act::input::kEscape, [this] { on_escape(); });
  on(act::form::kAccept, [this] { accept(); });
  on(act::form::kNextChoice, [this] { move_choice(true); });
  on(act::form::kPrevChoice, [this] { move_choice(false); });
  on(act::voucher::kDate, [this] { go(Cursor{Area::Date}); });
  // Every pair in the table gets a listener and its own offer condition. The condition reads the
  // screen's state each time it is asked, so it follows later changes of voucher and type.
  for (const auto& [action, kind] : voucher::kKindKeys) {
    on(action, [this, kind] { switch_kind(kind); });
    // An altered voucher keeps its type, and so does one whose bills are being
    // allocated; the key of the type on screen changes nothing.
    act::offer_when(this, action, [this, kind] {
      // With no type set up for the kind, type is null and the key is still offered; switch_kind
      // then deals with the missing type. The null test must come first, because the id is read
      // through the pointer.
      if (held_.voucher || alloc_) return false;
      const auto* type = setup_.type_for(kind);
      return !type || type->id != setup_.voucher_type.id;
    });
  }
  on(act::items::kToggleMode, [this] { to_accounting(); });
  on(act::items::kReverseCharge, [this] { toggle_reverse_charge(); });
  on(act::items::kInclusive, [this] { toggle_inclusive(); });
  on(act::items::kEInvoice, [this] { export_einvoice(); });
  on(act::items::kEWayBill, [this] { open_ewaybill(); });
  // Print and History need the id of a held voucher. Without one they show a message and post
  // nothing, so the listeners hold up even if the action arrives while it is not offered.
  on(act::voucher::kPrint, [this] {
    if (held_.voucher) return post(VoucherEvent{VoucherEvent::Print{held_.voucher->id}});
    fail("save the voucher first; open it from the Day Book to print it");
  });
  on(act::voucher::kHistory, [this] {
    if (held_.voucher) return post(VoucherEvent{VoucherEvent::History{held_.voucher->id}});
    fail("a new voucher has no history yet");
  });
  on(act::voucher::kCancelVoucher, [this] { ask_cancel(); });
  // Offered (named in the key hints) only where they do something.
  const auto saved = [this] { return held_.voucher.has_value(); };
  for (auto a : {act::voucher::kPrint, act::voucher::kHistory, act::voucher::kCancelVoucher})
    act::offer_when(this, a, saved);
  act::offer_when(this, act::items::kToggleMode, [this] { return !held_.voucher && !alloc_ && is_invoice(kind()); });
  // Also withheld while the cursor is already on the date, where the jump would change nothing.
  act::offer_when(this, act::voucher::kDate,
                  [this] { return !alloc_ && !ewaybill_ && !(cursor_ == Cursor{Area::Date}); });
  // A purchase is no outward document: it has an e-way bill but no e-invoice.
  act::offer_when(this, act::items::kEInvoice,
                  [this] { return held_.voucher && is_invoice(kind()) && kind() != BaseKind::Purchase; });
  act::offer_when(this, act::items::kEWayBill, [this] { return held_.voucher && is_invoice(kind()); });
  // Both switches need GST turned on for the company and an invoice kind. Unlike the e-invoice and
  // e-way bill, they do not need a held voucher.
  for (auto a : {act::items::kReverseCharge, act::items::kInclusive})
    act::offer_when(this, a, [this] { return setup_.company.features.gst && is_invoice(kind()); });
}

// Appends one row of cells, gaps and an amount label, with its defaults filled in. It does not
// call refresh itself, so which cells show, and the amount text, are settled by the next refresh.
void ItemEntry::add_line() {
  Line line;
  line.row = new QWidget(lines_box_->parentWidget());
  auto* h = new QHBoxLayout(line.row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(7);
  // Taken before the push_back, so it is the index the new row will have. The first row's cells
  // are line_0_0, line_0_1 and so on, and its amount is line_0_amount.
  const std::size_t row = lines_.size();
  for (std::size_t c = 0; c < kColumns; ++c) {
    auto* cell = new Cell({}, line.row);
    cell->setFixedWidth(kWidths[c]);
    cell->setObjectName(qs("line_" + std::to_string(row) + "_" + std::to_string(c)));
    auto* gap = new QWidget(line.row);
    gap->setFixedWidth(kWidths[c]);
    gap->hide();  // refresh shows a column's cell or its gap; a new row never holds both
    h->addWidget(cell);
    h->addWidget(gap);
    line.cells[c] = cell;
    line.gaps[c] = gap;
    watch(cell);
  }
  line.amount = new QLabel(line.row);
  line.amount->setFixedWidth(kAmountWidth);
  line.amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  line.amount->setObjectName(qs("line_" + std::to_string(row) + "_amount"));
  h->addWidget(line.amount);
  h->addStretch(1);
  // Tests lines_ before this row is pushed: the first row of a stock journal starts as "Out" and
  // each later one as "In". Moving the push_back above this would make the first row "In" as well.
  if (kind() == BaseKind::StockJournal) cells::set_text(*line.cells[kDirection], lines_.empty() ? "Out" : "In");
  // The first godown in the setup is the default; with none set up the cell stays as it was
  // created.
  if (!setup_.godowns.empty()) cells::set_text(*line.cells[kGodown], setup_.godowns.front().name);
  lines_box_->addWidget(line.row);
  lines_.push_back(line);
}

// Sums the amounts of the rows whose line_value yields an InventoryLine. Rows that yield something
// else are skipped, so a half-typed line does not stop the total. Physical stock has no amounts
// and returns an empty string.
std::string ItemEntry::total_line() const {
  if (kind() == BaseKind::PhysicalStock) return {};
  Decimal total;
  for (std::size_t r = 0; r < lines_.size(); ++r) {
    auto v = line_value(r);
    if (auto* l = std::get_if<core::inventory::InventoryLine>(&v)) total = core::exact_add(total, l->amount);
  }
  return "Total " + core::money::fmt_inr(total);
}

// Joins the key hints that apply now. A part tied to an action appears only while that action is
// offered, so the text follows the offer_when conditions in listen_keys. For a held sales invoice
// the type keys and accounting mode drop out, while e-invoice, e-way bill, print, history and
// cancel come in; a held purchase has the same without the e-invoice.
std::string ItemEntry::hint_line() const {
  namespace act = actions;
  struct Part {
    std::string_view text;
    std::string_view action;  // none: the part is named whenever `shown`
    bool shown = true;
  };
  const bool retype = !held_.voucher && !alloc_;  // the type keys act on a new voucher only
  const Part parts[] = {
      {"Enter next", {}},
      {"empty item ends lines", {}},
      {"\u2191\u2193 choose", {}},
      {"F8/F9 sales/purchase", {}, retype},
      {"Alt+F4\u2013F10 orders, notes, stock", {}, retype},
      {"Alt+V accounting mode", act::items::kToggleMode},
      {"Alt+R reverse charge", act::items::kReverseCharge},
      {"Alt+I tax-inclusive", act::items::kInclusive},
      {"Alt+J e-invoice", act::items::kEInvoice},
      {"Alt+W e-way bill", act::items::kEWayBill},
      {"Alt+P print", act::voucher::kPrint},
      {"Alt+Y history", act::voucher::kHistory},
      {"Alt+X cancel", act::voucher::kCancelVoucher},
      {"Ctrl+A save", {}},
      {"Esc quit", {}},
  };
  std::string out;
  for (const Part& part : parts)
    if (part.shown && (part.action.empty() || act::offered(this, part.action)))
      out += (out.empty() ? "" : " \u00b7 ") + std::string(part.text);
  return out;
}

// Describes the tax under the total. An empty result, when GST is off or tax() gives nothing,
// makes refresh hide the label. Tax heads that are zero are left out: with CGST 90, SGST 90 and
// IGST 0, only the first two are named.
std::string ItemEntry::tax_line() const {
  if (!setup_.company.features.gst) return {};
  auto g = tax();
  if (!g) return {};
  const auto& t = g->tax.total;
  std::vector<std::string> parts{"Taxable " + core::money::fmt_inr(t.taxable)};
  if (!t.cgst.is_zero()) parts.push_back("CGST " + core::money::fmt_inr(t.cgst));
  if (!t.sgst.is_zero()) parts.push_back("SGST " + core::money::fmt_inr(t.sgst));
  if (!t.igst.is_zero()) parts.push_back("IGST " + core::money::fmt_inr(t.igst));
  // The party's side of the invoice is its sign; the value is shown as the
  // amount of the invoice or note, on every kind alike.
  parts.push_back("Invoice value " + core::money::fmt_inr(party_amount().abs()));
  parts.push_back("Place of supply " + std::string(g->terms.place_of_supply.name()));
  if (reverse_charge_) parts.emplace_back("Reverse charge (tax not posted)");
  if (inclusive_) parts.emplace_back("Rates include tax");
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : " \u00b7 ") + p;
  return out;
}

// Redraws the screen from its state and is meant to be called after any change to it. The order
// matters: key capture is set before the early return for sub-forms, and the list is placed last
// because its position depends on the visibilities set before it.
void ItemEntry::refresh() {
  // While a question shows, every key goes to it, before any binding.
  const std::span<const AnswerKey> answers = question_ == Question::Switch   ? kSwitchAnswers
                                             : question_ == Question::Cancel ? voucher::kCancelAnswers
                                                                             : kDiscardAnswers;
  // With no question open, answers falls through to kDiscardAnswers, but the flag passed is then
  // false. Calling this on every refresh also ends the capture once the question is closed.
  set_takes_every_key(this, question_ != Question::None, answers);
  if (auto* hint = findChild<QLabel*>("item_hint")) {
    if (const QString t = qs(hint_line()); hint->text() != t) hint->setText(t);
  }
  // The allocation form comes before the e-way bill form if both exist. While either is open the
  // code below does not run, so the table keeps its last texts until a refresh after the form has
  // gone.
  QWidget* sub = alloc_ ? static_cast<QWidget*>(alloc_.data()) : static_cast<QWidget*>(ewaybill_.data());
  if (sub) {
    main_->hide();
    choice_list_->hide();
    sub->show();
    // Called here to set the right margin back to zero; otherwise the room kept for the choice
    // list would stay empty beside the sub-form.
    place_choices();
    return;
  }
  main_->show();
  const BaseKind k = kind();
  // title_changed is emitted only when the text really differs, and after the label is set. A
  // listener that causes another refresh therefore finds the texts equal and sets off no second
  // signal.
  if (const QString t = qs(title()); title_label_->text() != t) {
    title_label_->setText(t);
    emit title_changed();
  }
  number_label_->setText(qs(number_ ? "No. " + *number_ : std::string("(manual)")));
  restored_label_->setVisible(held_.restored);
  // These visibilities also feed table_width, which measures only the header rows that are
  // showing, so they must be set before place_choices runs.
  field_rows_[2]->setVisible(has_party(k));
  field_rows_[3]->setVisible(is_invoice(k));
  field_labels_[3]->setText(qs(is_sales_side(k) ? "Sales ledger" : "Purchase ledger"));
  tracking_row_->setVisible(tracking_shown());
  for (Area a : {Area::Date, Area::Reference, Area::Party, Area::Tracking, Area::Ledger, Area::Narration})
    header_cell(a)->set_framed(cursor_.area == a && question_ == Question::None);

  // visible_cols gives the columns of the table as a whole, while cols(r) gives those that row r
  // can edit. The captions follow the first alone.
  const auto visible = visible_cols();
  auto is_visible = [&](std::size_t c) { return std::ranges::find(visible, c) != visible.end(); };
  for (std::size_t c = 0; c < kColumns; ++c) captions_[c]->setVisible(is_visible(c));
  amount_caption_->setVisible(k != BaseKind::PhysicalStock);
  for (std::size_t r = 0; r < lines_.size(); ++r) {
    const Line& line = lines_[r];
    const auto editable = cols(r);
    for (std::size_t c = 0; c < kColumns; ++c) {
      // A shown column has either its cell or its gap in each row, never both. The gap has the
      // cell's width, so the boxes to its right stay under their captions. A column that is not
      // shown has neither, even where the row could edit it.
      const bool shown = is_visible(c);
      const bool edits = std::ranges::find(editable, c) != editable.end();
      line.cells[c]->setVisible(shown && edits);
      line.gaps[c]->setVisible(shown && !edits);
      line.cells[c]->set_framed(cursor_ == Cursor{Area::Line, c, r} && question_ == Question::None);
    }
    line.amount->setVisible(k != BaseKind::PhysicalStock);
    // A row without a value gets a blank amount rather than a zero, matching total_line, which
    // leaves it out.
    auto v = line_value(r);
    const auto* value = std::get_if<core::inventory::InventoryLine>(&v);
    line.amount->setText(value ? qs(core::money::fmt_inr(value->amount)) : QString());
  }
  total_label_->setVisible(k != BaseKind::PhysicalStock);
  total_label_->setText(qs(total_line()));
  const std::string taxes = tax_line();
  tax_label_->setVisible(!taxes.empty());
  tax_label_->setText(qs(taxes));
  notice_label_->setVisible(notice_.has_value());
  notice_label_->setText(qs(notice_.value_or("")));
  bills_label_->setVisible(!bills_.empty());
  const std::string message = message_line();
  message_label_->setText(qs(message));
  message_label_->setVisible(!message.empty());
  // The one label serves questions and errors, so its role is set again on each refresh to match
  // what it is showing.
  theme::set_role(message_label_, question_ != Question::None ? "question" : "error");

  // An empty optional means the cursor's cell has no list. The visibility is set before
  // place_choices, which tests it to decide whether to keep room.
  auto ch = choices(cursor_);
  choice_list_->setVisible(ch.has_value());
  if (ch) {
    const auto m = matches(cursor_);
    choice_list_->show_list(ch->title, ch->items, ch->details, m, highlight_);
  }
  place_choices();
}

// The width the table needs, insets included: the wider of a line row and the widest header row
// showing. With the narration row showing, the header part is 110 + 7 + 520 = 637, so the result
// is at least 637 + 28 = 665.
int ItemEntry::table_width() const {
  const auto visible = visible_cols();
  // The boxes of a line row with one gap between two of them.
  int row = 0, boxes = 0;
  for (std::size_t c : visible) row += kWidths[c], ++boxes;
  if (kind() != BaseKind::PhysicalStock) row += kAmountWidth, ++boxes;
  if (boxes > 1) row += (boxes - 1) * kGap;
  int header = kLabelWidth + kGap;
  // isVisibleTo(main_) asks whether the row itself has been hidden, so the answer holds even while
  // the window or main_ is not on screen.
  for (std::size_t i = 0; i < kHeaderFields; ++i)
    if (field_rows_[i]->isVisibleTo(main_)) header = std::max(header, kLabelWidth + kGap + kFieldWidths[i]);
  return 2 * kInset + std::max(row, header);
}

// Sizes and positions the list against the right edge, then reserves room for it through the root
// layout's right margin. With a width of 800 and a table of 665, spare is 135: the list takes its
// least width of 220, the margin is 135, and the list covers the table's last 85 pixels.
void ItemEntry::place_choices() {
  // The cast is unchecked and relies on the constructor having installed a QHBoxLayout on this
  // widget.
  auto* root = static_cast<QHBoxLayout*>(layout());
  const bool shown = !alloc_ && !ewaybill_ && !choice_list_->isHidden();
  if (!shown) {
    root->setContentsMargins(0, 0, 0, 0);
    return;
  }
  const int room = width();
  // Negative when the window is narrower than the table. The list then still gets its least width,
  // and the margin is clamped to 0.
  const int spare = room - table_width();
  // Beside the table when both fit, else narrowed; wider where its names ask
  // for it, as far as the cell being typed in, over the table's right part.
  int list = std::clamp(spare, kListNarrowest, kListWidth);
  if (choice_list_->needed_width() > list) {
    const Cell* at = cell(cursor_);
    // The right edge of the current cell in this widget's coordinates, plus one gap. With no cell
    // at the cursor, the table's width is the limit instead.
    const int typed_to = at ? at->mapTo(this, QPoint(at->width(), 0)).x() + kGap : table_width();
    // With a width of 800 and a cell ending at 400, typed_to is 407 and 393 pixels remain. A list
    // needing 350 gets 350, and one needing 500 gets 393. The outer max keeps the earlier width
    // when less than that remains.
    list = std::max(list, std::min(choice_list_->needed_width(), room - typed_to));
  }
  // Must come before setGeometry, which Qt limits to the widget's minimum and maximum size; the
  // previous fixed width would otherwise still apply.
  choice_list_->setFixedWidth(list);
  choice_list_->setGeometry(room - list, 0, list, height());
  choice_list_->raise();
  // The table keeps its width: the list's room is taken from the spare width alone.
  root->setContentsMargins(0, 0, std::clamp(spare, 0, list), 0);
}

// The layout does not manage the list, so a resize has to place it again. Nothing else drawn by
// refresh is computed from the window's width, so a full refresh is not needed.
void ItemEntry::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place_choices();
}

}  // namespace ui::items
