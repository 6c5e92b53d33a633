#include "ui/voucher/voucher_entry.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QVBoxLayout>

#include "core/money.hpp"
#include "core/text.hpp"
#include "gst/tds.hpp"
#include "ui/alloc/alloc_form.hpp"
#include "ui/voucher/accept.hpp"
#include "ui/forms/entry.hpp"
#include "ui/toolkit/actions.hpp"
#include "ui/toolkit/cell.hpp"
#include "ui/toolkit/choice_list.hpp"
#include "ui/toolkit/context.hpp"
#include "ui/toolkit/fuzzy.hpp"
#include "ui/toolkit/key_router.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/today.hpp"

namespace ui::voucher {

namespace {

using F = Cursor::Field;
using core::voucher::BaseKind;

constexpr int kRem = 14;
const std::vector<std::string> kSides = {"Dr", "Cr"};
const std::vector<std::string> kNoDetails;

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string trimmed(const Cell& cell) { return std::string(core::text::trim(cells::text(cell))); }

QLabel* label(QWidget* parent, const char* name, std::string_view role = {}, int width = 0) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  if (!role.empty()) theme::set_role(l, role);
  if (width > 0) l->setFixedWidth(width);
  return l;
}

void set_font(QLabel* l, double rem, bool bold) {
  QFont f = l->font();
  f.setPixelSize(static_cast<int>(rem * kRem));
  f.setBold(bold);
  l->setFont(f);
}

}  // namespace

// ---- construction ----------------------------------------------------------

VoucherEntry::VoucherEntry(Setup setup, std::optional<std::filesystem::path> draft_path, QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)) {
  held_.draft_path = std::move(draft_path);
  build();
}

VoucherEntry::~VoucherEntry() = default;

VoucherEntry* VoucherEntry::create(Setup setup, std::optional<core::Date> date,
                                   std::optional<std::filesystem::path> draft_path, bool vault, QWidget* parent) {
  auto* screen = new VoucherEntry(std::move(setup), std::move(draft_path), parent);
  screen->vault_ = vault;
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

VoucherEntry* VoucherEntry::alter(Setup setup, core::voucher::Voucher voucher, QWidget* parent) {
  auto* screen = new VoucherEntry(std::move(setup), std::nullopt, parent);
  Snapshot s;
  s.voucher_type = voucher.draft.voucher_type;
  s.date = voucher.draft.date.display();
  s.reference = voucher.draft.reference;
  s.narration = voucher.draft.narration;
  for (const auto& e : voucher.draft.entries) {
    SnapshotLine line;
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
  screen->held_.voucher = std::move(voucher);
  screen->held_.baseline = screen->snapshot();
  screen->cursor_ = Cursor::date();
  screen->refresh();
  screen->focus_current();
  return screen;
}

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
  watch(date_, [] { return Cursor::date(); });
  watch(reference_, [] { return Cursor::reference(); });

  auto* captions = new QHBoxLayout();
  captions->setSpacing(kRem / 2);
  captions->setContentsMargins(0, kRem / 2, 0, 0);
  for (auto [text, width] : {std::pair{"DR/CR", 60}, std::pair{"PARTICULARS", 360}, std::pair{"AMOUNT", 160}}) {
    auto* l = label(main_, "", "caption", width);
    l->setText(text);
    set_font(l, 0.75, true);
    captions->addWidget(l);
  }
  captions->addStretch(1);
  column->addLayout(captions);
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
  const std::pair<std::string_view, BaseKind> kinds[] = {
      {act::voucher::kContra, BaseKind::Contra},          {act::voucher::kPayment, BaseKind::Payment},
      {act::voucher::kReceipt, BaseKind::Receipt},        {act::voucher::kJournal, BaseKind::Journal},
      {act::voucher::kSales, BaseKind::Sales},            {act::voucher::kPurchase, BaseKind::Purchase},
      {act::voucher::kCreditNote, BaseKind::CreditNote},  {act::voucher::kDebitNote, BaseKind::DebitNote},
      {act::items::kSalesOrder, BaseKind::SalesOrder},    {act::items::kPurchaseOrder, BaseKind::PurchaseOrder},
      {act::items::kDeliveryNote, BaseKind::DeliveryNote}, {act::items::kReceiptNote, BaseKind::ReceiptNote},
      {act::items::kStockJournal, BaseKind::StockJournal}, {act::items::kPhysicalStock, BaseKind::PhysicalStock},
  };
  for (const auto& [action, kind] : kinds) {
    on(action, [this, kind] { switch_kind(kind); });
    // An altered voucher keeps its type, and so does one whose line is being allocated.
    act::offer_when(this, action, [this] { return !held_.voucher && !alloc_; });
  }
  on(act::voucher::kCancelVoucher, [this] { ask_cancel(); });
  on(act::items::kToggleMode, [this] { toggle_mode(); });
  on(act::voucher::kCreateLedger, [this] { create_ledger(); });
  // The item screen's keys share the context: the GST toggles do nothing
  // here, the e-documents say where they are made.
  for (auto a : {act::items::kReverseCharge, act::items::kInclusive}) on(a, [] {});
  for (auto a : {act::items::kEInvoice, act::items::kEWayBill})
    on(a, [this] {
      if (!alloc_ && prompt_ == Prompt::None) fail(std::string(kEDocumentsElsewhere));
    });

  // Offered (named in the key hints) only where they do something.
  const auto saved = [this] { return held_.voucher.has_value(); };
  for (auto a : {act::voucher::kPrint, act::voucher::kHistory, act::voucher::kCancelVoucher})
    act::offer_when(this, a, saved);
  act::offer_when(this, act::items::kToggleMode, [this] {
    const BaseKind k = setup_.voucher_type.base;
    return !held_.voucher && !alloc_ && k >= BaseKind::Sales && k <= BaseKind::DebitNote && setup_.items_available;
  });
  act::offer_when(this, act::voucher::kDate, [this] { return !alloc_; });
  for (auto a : {act::items::kReverseCharge, act::items::kInclusive, act::items::kEInvoice, act::items::kEWayBill})
    act::offer_when(this, a, [] { return false; });

  rebuild_ledger_choices();
}

void VoucherEntry::watch(Cell* cell, std::function<Cursor()> where) {
  connect(cell, &Cell::edited, this, [this] {
    highlight_ = 0;
    message_.reset();
    refresh();
  });
  connect(cell, &Cell::focused, this, [this, where = std::move(where)] {
    if (alloc_ || prompt_ != Prompt::None) return;
    const Cursor at = where();
    if (at == cursor_) return;
    cursor_ = at;
    highlight_ = 0;
    refresh();
  });
}

void VoucherEntry::add_line(std::string_view side) {
  Line line;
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
    for (std::size_t i = 0; i < lines_.size(); ++i)
      if (lines_[i].side == c || lines_[i].ledger == c || lines_[i].amount == c) return i;
    return 0;
  };
  Cell* s = line.side;
  Cell* l = line.ledger;
  Cell* a = line.amount;
  watch(s, [index_of, s] { return Cursor::side(index_of(s)); });
  watch(l, [index_of, l] { return Cursor::ledger(index_of(l)); });
  watch(a, [index_of, a] { return Cursor::amount(index_of(a)); });
  lines_.push_back(std::move(line));
}

void VoucherEntry::remove_lines_from(std::size_t i) {
  while (lines_.size() > i) {
    Line& line = lines_.back();
    line.row->hide();
    line.row->deleteLater();  // a cell of it may be the one whose key is being handled
    lines_.pop_back();
  }
}

// ---- state read by the layout and the tests -------------------------------

std::string VoucherEntry::title() const {
  return setup_.voucher_type.name + " Voucher " + (held_.voucher ? "Alteration" : "Creation");
}

std::string VoucherEntry::message_line() const {
  if (prompt_ == Prompt::Discard) return std::string(kDiscardVoucher);
  if (prompt_ == Prompt::Cancel) return std::string(kCancelQuestion);
  return message_.value_or("");
}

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
    const auto diff = t.debit.checked_sub(t.credit).value_or(t.debit);
    third = "Difference " + core::money::fmt_inr(diff.abs());
  }
  return {"Total Dr " + core::money::fmt_inr(t.debit), "Total Cr " + core::money::fmt_inr(t.credit), third};
}

Cell* VoucherEntry::cell(Cursor at) const {
  switch (at.field) {
    case F::Date: return date_;
    case F::Reference: return reference_;
    case F::Narration: return narration_;
    case F::Side: return at.line < lines_.size() ? lines_[at.line].side : nullptr;
    case F::Ledger: return at.line < lines_.size() ? lines_[at.line].ledger : nullptr;
    case F::Amount: return at.line < lines_.size() ? lines_[at.line].amount : nullptr;
  }
  return nullptr;
}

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

const core::ledger::Ledger* VoucherEntry::ledger_named(std::string_view name) const {
  auto it = ledger_index_.find(std::string(name));
  return it == ledger_index_.end() ? nullptr : &setup_.ledgers[it->second];
}

VoucherEntry::Choices VoucherEntry::choices(Cursor at) const {
  if (at.field == F::Side) return {"Dr/Cr", &kSides, &kNoDetails};
  if (at.field == F::Ledger) return {"Ledger Accounts", &ledger_items_, &ledger_details_};
  return {};
}

std::vector<std::size_t> VoucherEntry::matches(Cursor at) const {
  const Cell* c = cell(at);
  if (!c) return {};
  const std::string text = cells::text(*c);
  if (at.field == F::Side) return fuzzy::filter(std::span<const std::string>(kSides), text);
  if (at.field != F::Ledger) return {};
  if (!ledger_matches_ || ledger_matches_->first != text)
    ledger_matches_.emplace(text, fuzzy::filter(std::span<const std::string>(ledger_items_), text));
  return ledger_matches_->second;
}

std::string_view VoucherEntry::chosen(Cursor at) const {
  const std::vector<std::size_t> m = matches(at);
  if (m.empty()) return {};
  const Choices c = choices(at);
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
    ledger_index_.emplace(l.input.name, i);
    if (!ledger_allowed(kind, l, setup_.groups)) continue;
    ledger_items_.push_back(l.input.name);
    auto g = group_names.find(l.input.group.value());
    ledger_details_.push_back(g == group_names.end() ? std::string() : *g->second);
  }
}

// ---- drafts ------------------------------------------------------------------

void VoucherEntry::restore(const Snapshot& s) {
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

void VoucherEntry::autosave() {
  if (!held_.draft_path || held_.voucher) return;
  if (!is_dirty()) {
    // Back at its start: the voucher has nothing to keep.
    if (held_.restored || wrote_draft_) {
      delete_draft(*held_.draft_path);
      wrote_draft_ = false;
      held_.restored = false;
    }
    return;
  }
  if (vault_) {
    if (!vault_told_) {
      vault_told_ = true;
      fail(std::string(kNoVaultDrafts));
    }
    return;
  }
  if (write_draft(*held_.draft_path, snapshot())) wrote_draft_ = true;
}

// ---- the flow ------------------------------------------------------------------

void VoucherEntry::fail(std::string text) {
  message_ = std::move(text);
  refresh();
}

void VoucherEntry::post(VoucherEvent event) {
  QMetaObject::invokeMethod(
      this, [this, event = std::move(event)] { emit voucher_event(event); }, Qt::QueuedConnection);
}

void VoucherEntry::go(Cursor to) {
  cursor_ = to;
  highlight_ = 0;
  focus_current();
  refresh();
}

void VoucherEntry::focus_current() {
  if (alloc_) {
    alloc_->focus_current();
    return;
  }
  if (prompt_ != Prompt::None) {
    setFocus(Qt::OtherFocusReason);
    return;
  }
  if (Cell* c = cell(cursor_)) c->setFocus(Qt::OtherFocusReason);
}

void VoucherEntry::refresh_number() {
  if (held_.voucher) return;
  const auto parsed = ui::parse_date(cells::text(*date_));
  const core::Date day = parsed ? *parsed : setup_.company.books_from;
  auto next = setup_.books->next_voucher_number(setup_.voucher_type.id, day);
  number_ = next ? *next : std::nullopt;
}

void VoucherEntry::enter() {
  if (alloc_ || prompt_ != Prompt::None) return;
  switch (cursor_.field) {
    case F::Date: return enter_date();
    case F::Reference: return enter_reference();
    case F::Side: return enter_side(cursor_.line);
    case F::Ledger: return enter_ledger(cursor_.line);
    case F::Amount: return enter_amount(cursor_.line);
    case F::Narration: return accept();
  }
}

void VoucherEntry::enter_date() {
  const auto date = ui::parse_date(trimmed(*date_));
  if (!date) return fail(date.error());
  cells::set_text(*date_, date->display());
  refresh_number();
  go(Cursor::reference());
  autosave();
}

void VoucherEntry::enter_reference() {
  if (lines_.empty()) add_line(side_text(default_side(setup_.voucher_type.base)));
  go(Cursor::side(0));
  autosave();
}

void VoucherEntry::enter_side(std::size_t i) {
  const std::string_view pick = chosen(Cursor::side(i));
  if (pick.empty()) return fail("Dr or Cr");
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
  cells::set_text(*line.amount, core::money::fmt_inr(amount->abs()));
  const core::ledger::Ledger* ledger = ledger_named(cells::text(*line.ledger));
  const auto& features = setup_.company.features;
  if (!ledger) {
    after_line(i);
  } else if (features.bill_wise && ledger->input.bill_wise) {
    open_bills(i, *ledger);
  } else if (features.cost_centres && ledger->input.cost_centres) {
    open_centres(i, *ledger);
  } else {
    after_line(i);
  }
  autosave();
}

void VoucherEntry::after_line(std::size_t i) {
  const NextLine next = next_line(line_texts(), i);
  if (next.add) {
    add_line(side_text(*next.add));
    try_tds_line(i);
  }
  go(next.cursor);
}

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
  auto balance = [&](core::Date as_of) {
    auto b = setup_.books->ledger_balance(party->id, as_of);
    return b ? *b : core::Decimal::from_i64(0);
  };
  const core::Date year_start = setup_.company.fy_containing(*date);
  const core::Decimal paid = balance(*date).checked_sub(balance(year_start.add_days(-1))).value_or(core::Decimal{});
  const core::Decimal tds = gst::tds::tds(*party->input.tds_nature, *amount, paid);
  if (tds.is_zero()) return;
  for (const auto& t : texts)
    if (t.ledger == tds_ledger->input.name) return;
  Line& added = lines_.back();
  cells::set_text(*added.side, "Cr");
  cells::set_text(*added.ledger, tds_ledger->input.name);
  cells::set_text(*added.amount, core::money::fmt_inr(tds));
}

void VoucherEntry::open_bills(std::size_t i, const core::ledger::Ledger& ledger) {
  const auto amount = signed_amount(line_texts()[i]);
  if (!amount) return after_line(i);
  std::optional<core::VoucherId> except;
  if (held_.voucher) except = held_.voucher->id;
  auto open = setup_.books->outstanding_bills(ledger.id, except);
  if (!open) return fail(open.error().text());
  // A Sales or Purchase invoice makes its own bill, named by its number;
  // a receipt, payment or note is first set against an open bill.
  std::optional<std::string> own;
  const BaseKind k = setup_.voucher_type.base;
  if (k == BaseKind::Sales || k == BaseKind::Purchase) own = number_.value_or("");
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
  if (centres->empty()) return fail("create a cost centre first (Home Menu \u2192 Create Cost Centre)");
  attach(alloc::AllocForm::centres(ledger.input.name, *amount, std::move(*centres), std::move(*categories),
                                   lines_[i].centres, this),
         i);
}

void VoucherEntry::attach(alloc::AllocForm* form, std::size_t line) {
  close_alloc();
  alloc_ = form;
  alloc_line_ = line;
  connect(form, &alloc::AllocForm::alloc_event, this, [this, form](const alloc::AllocEvent& e) {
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
  alloc_ = nullptr;
  form->disconnect(this);
  root_->removeWidget(form);
  form->hide();
  form->deleteLater();
  main_->show();
}

void VoucherEntry::on_alloc(const alloc::AllocEvent& event) {
  const std::size_t i = alloc_line_;
  close_alloc();
  if (i >= lines_.size()) return;
  Line& line = lines_[i];
  if (const auto* bills = event.bills()) {
    line.bills = *bills;
    const core::ledger::Ledger* ledger = ledger_named(cells::text(*line.ledger));
    if (setup_.company.features.cost_centres && ledger && ledger->input.cost_centres) {
      open_centres(i, *ledger);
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

void VoucherEntry::back() {
  if (alloc_ || prompt_ != Prompt::None) return;
  if (cursor_.field == F::Side && cursor_.line >= 1 && cursor_.line < lines_.size()) {
    Line& line = lines_[cursor_.line];
    if (cells::text(*line.side).empty() && cells::text(*line.ledger).empty() &&
        cells::text(*line.amount).empty()) {
      const std::size_t i = cursor_.line;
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

void VoucherEntry::move_choice(bool down) {
  if (alloc_ || prompt_ != Prompt::None) return;
  const std::vector<std::size_t> m = matches(cursor_);
  if (m.empty()) {
    if (auto next = step(cursor_, lines_.size(), down)) go(*next);
    return;
  }
  highlight_ = step_highlight(highlight_, m.size(), down);
  refresh();
}

void VoucherEntry::escape() {
  if (alloc_ || prompt_ != Prompt::None) return;
  if (!is_dirty()) {
    post(VoucherEvent{VoucherEvents::Close{}});
    return;
  }
  prompt_ = Prompt::Discard;
  set_takes_every_key(this, true);
  focus_current();
  refresh();
}

void VoucherEntry::ask_cancel() {
  if (alloc_ || prompt_ != Prompt::None) return;
  if (!held_.voucher) return fail("only a saved voucher can be cancelled (Esc discards this one)");
  if (held_.voucher->draft.status == core::voucher::Status::Cancelled) return fail("already cancelled");
  prompt_ = Prompt::Cancel;
  set_takes_every_key(this, true);
  focus_current();
  refresh();
}

void VoucherEntry::keyPressEvent(QKeyEvent* event) {
  if (prompt_ == Prompt::None) {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();  // the question takes every key
  if (event->key() == Qt::Key_Shift || event->key() == Qt::Key_Control || event->key() == Qt::Key_Alt ||
      event->key() == Qt::Key_Meta)
    return;  // a modifier alone is not an answer
  const bool plain = (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) == 0;
  answer(plain && event->key() == Qt::Key_Y);
}

void VoucherEntry::answer(bool yes) {
  const Prompt was = prompt_;
  prompt_ = Prompt::None;
  set_takes_every_key(this, false);
  if (yes && was == Prompt::Discard) {
    held_.drop_draft();
    refresh();
    post(VoucherEvent{VoucherEvents::Close{}});
    return;
  }
  if (yes && was == Prompt::Cancel && held_.voucher) {
    auto done = held_.cancel(*setup_.books, setup_.actor);
    if (!done) {
      message_ = done.error().text();
      focus_current();
      refresh();
      return;
    }
    refresh();
    post(VoucherEvent{VoucherEvents::Saved{cancelled_text(setup_.voucher_type, held_.voucher->number),
                                           held_.voucher->draft.date, true, setup_.voucher_type.base}});
    return;
  }
  focus_current();
  refresh();
}

void VoucherEntry::accept() {
  if (alloc_ || prompt_ != Prompt::None) return;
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
  const std::size_t sent = draft.entries.size();
  auto result = held_.save(*setup_.books, draft, setup_.actor, [this](const std::string& from, const std::string& to) {
    for (auto& line : lines_) alloc::rename_new_ref(line.bills, from, to);
  });
  if (!result) {
    if (auto n = error_entry(result.error(), sent)) {
      if (auto line = line_of_entry(texts, *n)) {
        cursor_ = Cursor::amount(*line);
        highlight_ = 0;
        focus_current();
      }
    }
    return fail(result.error().text());
  }
  held_.saved(snapshot());
  post(VoucherEvent{VoucherEvents::Saved{saved_text(setup_.voucher_type, result->number), draft.date,
                                         held_.voucher.has_value(), setup_.voucher_type.base}});
}

void VoucherEntry::switch_kind(BaseKind kind) {
  if (prompt_ != Prompt::None) return;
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
  rebuild_ledger_choices();
  refresh_number();
  if (lines_.size() == 1 && cells::text(*lines_[0].ledger).empty())
    cells::set_text(*lines_[0].side, side_text(default_side(kind)));
  message_.reset();
  focus_current();
  refresh();
}

void VoucherEntry::toggle_mode() {
  if (held_.voucher || alloc_ || prompt_ != Prompt::None) return;
  const BaseKind k = setup_.voucher_type.base;
  if (k >= BaseKind::Sales && k <= BaseKind::DebitNote && setup_.items_available)
    post(VoucherEvent{VoucherEvents::SwitchToItems{k, carried()}});
}

Carried VoucherEntry::carried() const {
  Carried c;
  if (auto date = ui::parse_date(trimmed(*date_))) c.date = *date;
  c.reference = trimmed(*reference_);
  c.narration = trimmed(*narration_);
  if (!lines_.empty()) c.party = trimmed(*lines_.front().ledger);
  return c;
}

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
  if (!held_.voucher) return fail("save the voucher first; open it from the Day Book to print it");
  post(VoucherEvent{VoucherEvents::Print{held_.voucher->id}});
}

void VoucherEntry::history() {
  if (!held_.voucher) return fail("a new voucher has no history yet");
  post(VoucherEvent{VoucherEvents::History{held_.voucher->id}});
}

void VoucherEntry::create_ledger() {
  if (alloc_ || prompt_ != Prompt::None || cursor_.field != F::Ledger) return;
  if (Cell* c = cell(cursor_)) post(VoucherEvent{VoucherEvents::CreateLedger{cells::text(*c)}});
}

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
  if (cursor_.field == F::Ledger && cell(cursor_) && !alloc_ && prompt_ == Prompt::None) {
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

void VoucherEntry::refresh() {
  if (alloc_) return;  // only the allocation form is drawn
  if (auto* hint = findChild<QLabel*>("voucher_hint")) {
    if (const QString t = qs(held_.voucher ? kSavedVoucherHint : kVoucherHint); hint->text() != t) hint->setText(t);
  }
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
  theme::set_role(balance_, t[2] == "Balanced" ? "success" : "error");
  const std::string line = message_line();
  message_label_->setText(qs(line));
  message_label_->setVisible(!line.empty());
  theme::set_role(message_label_, prompt_ != Prompt::None ? "question" : "error");
  const Choices c = choices(cursor_);
  if (c.items) {
    const std::vector<std::size_t> m = matches(cursor_);
    choice_list_->show_list(c.title, *c.items, *c.details, m, highlight_);
    choice_list_->show();
  } else {
    choice_list_->hide();
  }
}

}  // namespace ui::voucher
