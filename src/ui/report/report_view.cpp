#include "ui/report/report_view.hpp"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "ui/export/export.hpp"
#include "ui/forms/entry.hpp"
#include "ui/forms/master_form.hpp"
#include "ui/toolkit/actions.hpp"
#include "ui/toolkit/context.hpp"
#include "ui/toolkit/qtext.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/today.hpp"

namespace ui::report {
namespace {

// The columns that hold words rather than figures.
bool text_column(std::string_view title) {
  return title == "Particulars" || title == "Vch Type" || title == "Vch No." || title == "Bill date" ||
         title == "Due on" || title == "Status" || title == "Details" || title == "Before (or when)" ||
         title == "After (or who)" || title == "When" || title == "User" || title == "Action" || title == "Changed";
}

// Column 0 indents its label by the row's depth; the selection band still
// spans the whole cell. The whole row is selected, so no cell draws a focus
// frame of its own.
class IndentDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.state &= ~QStyle::State_HasFocus;
    // The style lays a cell out from the sizes of its check box, icon and
    // text, and measures the text for that three times over; a table's text
    // takes the whole cell whatever its size, so it is drawn the same
    // unmeasured.
    opt.features &= ~QStyleOptionViewItem::HasDisplay;
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    const int indent = index.data(Qt::UserRole).toInt();
    if (indent > 0) {
      style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, opt.widget);
      opt.rect.adjust(indent, 0, 0, 0);
    }
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
  }
};

// The dates a period form offers, and whether the second is an "As at".
struct Offer {
  Period period;
  bool as_at = false;
};

}  // namespace

namespace {

// The longest texts of one column, up to n of the plain rows and n of the
// bold ones, kept sorted longest first by their bytes (an indent step counted
// as two).
class LongestKept {
 public:
  explicit LongestKept(std::size_t n) : n_(n) {}
  void consider(std::string text, bool bold, int indent) {
    if (text.empty() || n_ == 0) return;
    auto& list = kept_[bold];
    const std::size_t estimate = text.size() + static_cast<std::size_t>(indent / 8);
    auto it = std::find_if(list.begin(), list.end(), [&](const Candidate& c) { return c.estimate < estimate; });
    if (list.size() >= n_ && it == list.end()) return;
    list.insert(it, Candidate{estimate, LongText{std::move(text), bold, indent}});
    if (list.size() > n_) list.pop_back();
  }
  std::vector<LongText> take() {
    std::vector<LongText> out;
    for (auto& list : kept_)
      for (auto& c : list) out.push_back(std::move(c.text));
    return out;
  }

 private:
  struct Candidate {
    std::size_t estimate;
    LongText text;
  };
  std::size_t n_;
  std::vector<Candidate> kept_[2];
};

}  // namespace

std::vector<LongText> Shown::longest_texts(int column, std::size_t n) const {
  using engine::reports::Row;
  const auto consider = [](LongestKept& kept, const Row& r, int c) {
    const bool bold = r.kind != engine::reports::RowKind::Normal;
    if (c == 0) return kept.consider(r.label, bold, 16 * r.depth);
    const auto at = static_cast<std::size_t>(c - 1);
    if (c > 0 && at < r.cells.size()) kept.consider(r.cells[at].text(), bold, 0);
  };
  if (!lazy_ || whole_) {
    LongestKept kept(n);
    for (const Row& r : whole().rows) consider(kept, r, column);
    return kept.take();
  }
  // A Day Book's rows are made once for all its columns, each let go at once.
  if (longest_n_ != n || longest_.empty()) {
    const int columns = static_cast<int>(lazy_->frame().columns.size());
    std::vector<LongestKept> kept(static_cast<std::size_t>(columns), LongestKept(n));
    for (std::size_t i = 0; i < lazy_->size(); ++i) {
      const Row r = lazy_->row(i);
      for (int c = 0; c < columns; ++c) consider(kept[static_cast<std::size_t>(c)], r, c);
    }
    longest_.clear();
    for (int c = 0; c < columns; ++c) longest_[c] = kept[static_cast<std::size_t>(c)].take();
    longest_n_ = n;
  }
  const auto it = longest_.find(column);
  return it == longest_.end() ? std::vector<LongText>{} : it->second;
}

// ---- the table ----------------------------------------------------------------

namespace {

Column column_of(const Model& model, int index) {
  Column c;
  c.key = "c" + std::to_string(index);
  if (index >= 0 && static_cast<std::size_t>(index) < model.columns.size()) c.title = model.columns[index];
  if (index == 0) {
    c.width = model.columns.size() < 5 ? 380 : 280;
    c.left = true;
  } else if (text_column(c.title)) {
    c.width = 200;
    c.left = true;
  } else {
    c.width = 150;
    c.left = false;
  }
  return c;
}

}  // namespace

// ---- the rows shown ---------------------------------------------------------

namespace {
// How many made rows a lazy Day Book keeps: some pages of the tallest window.
constexpr std::size_t kMadeRows = 2048;
}  // namespace

Shown::Shown(Model whole) : whole_(std::make_shared<const Model>(std::move(whole))) {}

Shown::Shown(std::shared_ptr<const Model> whole) : whole_(std::move(whole)) {}

Shown::Shown(engine::reports::DayBookRows rows)
    : lazy_(std::make_shared<const engine::reports::DayBookRows>(std::move(rows))) {}

const Model& Shown::frame() const { return lazy_ ? lazy_->frame() : *whole_; }

std::size_t Shown::size() const { return lazy_ ? lazy_->size() : whole_->rows.size(); }

const engine::reports::Row& Shown::row(std::size_t i) const {
  if (!lazy_ || whole_) return whole().rows[i];
  if (auto it = made_.find(i); it != made_.end()) return it->second;
  if (made_.size() >= kMadeRows) made_.clear();
  return made_.emplace(i, lazy_->row(i)).first->second;
}

const Model& Shown::whole() const {
  if (!whole_) {
    whole_ = std::make_shared<const Model>(lazy_->model());
    made_.clear();
  }
  return *whole_;
}

std::vector<ShownText> Shown::widest_texts(int column) const {
  using engine::reports::Cell;
  if (!lazy_ || whole_) return report::widest_texts(whole(), column);
  // A Day Book's figures stand in its Debit and Credit columns (4 and 5):
  // a debit as it is, a credit as its size. As `widest_texts` of the whole
  // statement: the largest and the smallest amount of the column, whose
  // rows (the vouchers) are all plain.
  std::vector<ShownText> out;
  if (column != 4 && column != 5) {
    // Its other columns hold text: the longest of them.
    const Model& m = whole();
    return report::widest_texts(m, column);
  }
  std::optional<core::Decimal> high, low;
  for (std::size_t i = 0; i < lazy_->size(); ++i) {
    auto figure = lazy_->figure(i);
    if (!figure || figure->is_negative() != (column == 5)) continue;
    const core::Decimal value = figure->abs();
    if (!high || value > *high) high = value;
    if (!low || value < *low) low = value;
  }
  if (high) out.push_back(ShownText{Cell::amount(*high).text()});
  if (low && *low != *high) out.push_back(ShownText{Cell::amount(*low).text()});
  std::erase(out, ShownText{});
  return out;
}

std::optional<std::string> Shown::longest_label() const {
  if (!lazy_ || whole_) {
    const std::string* longest = nullptr;
    for (const auto& row : whole().rows)
      if (!longest || row.label.size() > longest->size()) longest = &row.label;
    if (!longest) return std::nullopt;
    return *longest;
  }
  // A Day Book's labels are its dates, which come in order: each day once.
  std::optional<std::string> longest;
  std::optional<core::Date> day;
  for (std::size_t i = 0; i < lazy_->size(); ++i) {
    const core::Date date = lazy_->voucher(i).date;
    if (day && *day == date) continue;
    day = date;
    std::string shown = date.display();
    if (!longest || shown.size() > longest->size()) longest = std::move(shown);
  }
  return longest;
}

// ---- the table ---------------------------------------------------------------

ReportTable::ReportTable(std::shared_ptr<const Shown> rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(std::move(rows)) {
  const Model& frame = rows_->frame();
  columns_.reserve(frame.columns.size());
  for (int c = 0; c < static_cast<int>(frame.columns.size()); ++c) columns_.push_back(column_of(frame, c));
}

ReportTable::ReportTable(std::shared_ptr<const Model> model, QObject* parent)
    : ReportTable(std::make_shared<const Shown>(std::move(model)), parent) {}

int ReportTable::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_->size());
}

int ReportTable::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_->frame().columns.size());
}

Column ReportTable::column(int index) const {
  if (index >= 0 && static_cast<std::size_t>(index) < columns_.size()) return columns_[index];
  return column_of(rows_->frame(), index);
}

Td ReportTable::render_td(int row, int column) const {
  using engine::reports::RowKind;
  Td td;
  if (row < 0 || static_cast<std::size_t>(row) >= rows_->size() || column < 0) return td;
  const auto& r = rows_->row(static_cast<std::size_t>(row));
  td.bold = r.kind != RowKind::Normal;
  td.heading = r.kind == RowKind::Heading;
  td.left = static_cast<std::size_t>(column) < columns_.size() ? columns_[column].left
                                                               : column_of(rows_->frame(), column).left;
  if (column == 0) {
    td.text = r.label;
    td.indent = 16 * r.depth;
  } else if (static_cast<std::size_t>(column - 1) < r.cells.size()) {
    td.text = r.cells[column - 1].text();
  }
  return td;
}

QVariant ReportTable::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int row = index.row(), col = index.column();
  if (row < 0 || static_cast<std::size_t>(row) >= rows_->size()) return {};
  const auto& r = rows_->row(static_cast<std::size_t>(row));
  switch (role) {
    case Qt::DisplayRole:
      if (col == 0) return qs(r.label);
      if (col > 0 && static_cast<std::size_t>(col - 1) < r.cells.size()) return qs(r.cells[col - 1].text());
      return QString();
    case Qt::UserRole:
      return col == 0 ? 16 * r.depth : 0;
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::Alignment(
          ((static_cast<std::size_t>(col) < columns_.size() ? columns_[col].left : col == 0) ? Qt::AlignLeft
                                                                                             : Qt::AlignRight) |
          Qt::AlignVCenter));
    case Qt::FontRole: {
      if (r.kind == engine::reports::RowKind::Normal) return {};
      QFont font;
      font.setWeight(QFont::DemiBold);
      return font;
    }
    case Qt::ForegroundRole:
      if (r.kind == engine::reports::RowKind::Heading) return theme::color("primary.background");
      return {};
    default:
      return {};
  }
}

QVariant ReportTable::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) return qs(column(section).title);
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(
        Qt::Alignment((column(section).left ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter));
  return {};
}

namespace {

// Shares `room` pixels among the columns `which` marks, in proportion to their
// wanted widths; a column whose share would go below `narrowest` stays there
// and the share is worked out again for the rest. Whole pixels: the rounding's
// remainder goes to the first column that shares.
void share(const std::vector<Column>& columns, std::vector<bool> which, int narrowest, int room,
           std::vector<int>& out) {
  for (bool changed = true; changed;) {
    changed = false;
    long long wanted = 0;
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (which[i]) wanted += columns[i].width;
    if (wanted == 0) return;
    const long long left = std::max(0, room);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (!which[i]) continue;
      if (static_cast<long long>(columns[i].width) * left < static_cast<long long>(narrowest) * wanted) {
        which[i] = false;
        out[i] = narrowest;
        room -= narrowest;
        changed = true;
      }
    }
    if (changed) continue;
    int used = 0;
    std::size_t first = columns.size();
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (!which[i]) continue;
      out[i] = static_cast<int>(columns[i].width * left / wanted);
      used += out[i];
      if (first == columns.size()) first = i;
    }
    if (first < columns.size()) out[first] += static_cast<int>(left) - used;
  }
}

int sum(const std::vector<int>& widths) {
  int total = 0;
  for (int w : widths) total += w;
  return total;
}

}  // namespace

std::vector<int> fit_widths(const std::vector<Column>& given, int viewport) {
  std::vector<int> out;
  out.reserve(given.size());
  if (!given.empty() && viewport > 0) {
    // Room for what every column needs: each gets it (a text column no less
    // than its narrowest), column 0 the rest, or the first text column after
    // it when column 0 holds dates.
    const bool dates_first = given[0].title == "Date" && given[0].need > 0;
    std::size_t rest = 0;
    for (std::size_t i = 1; dates_first && i < given.size() && rest == 0; ++i)
      if (given[i].left) rest = i;
    for (std::size_t i = 0; i < given.size(); ++i) {
      const Column& c = given[i];
      int w = c.need > 0 ? c.need : c.width;
      if (i > 0 && c.left && c.need > 0) w = std::max(w, std::min(c.width, kNarrowestTextColumn));
      if (i == 0 && dates_first) w = std::max(w, kNarrowestTextColumn);
      out.push_back(w);
    }
    if (const int needed = sum(out); needed <= viewport) {
      out[rest] += viewport - needed;
      return out;
    }
    out.clear();
  }
  // Too wide for that: the wanted widths, a measured column 0 no wider than
  // it needs (nor narrower than its narrowest), a measured text column what
  // it needs.
  std::vector<Column> columns = given;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    Column& c = columns[i];
    if (c.need <= 0) continue;
    if (i == 0) c.width = std::min(c.width, std::max(c.need, kNarrowestFirstColumn));
    else if (c.left) c.width = std::max(c.need, std::min(c.width, kNarrowestTextColumn));
  }
  for (const Column& c : columns) out.push_back(c.width);
  const int total = sum(out);
  if (columns.empty() || viewport <= 0 || total == viewport) return out;
  if (total < viewport) {
    out[0] += viewport - total;
    return out;
  }
  // Too wide: first the text columns after column 0 share what column 0 and
  // the amounts leave them.
  std::vector<bool> text(columns.size(), false);
  int others = 0;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    text[i] = i > 0 && columns[i].left && columns[i].width > kNarrowestTextColumn;
    if (!text[i]) others += columns[i].width;
  }
  share(columns, text, kNarrowestTextColumn, viewport - others, out);
  // Then column 0, down to its narrowest; past that the table scrolls.
  const int over = sum(out) - viewport;
  if (over > 0 && columns[0].left) {
    const int narrowest = std::min(columns[0].width, kNarrowestFirstColumn);
    out[0] = std::max(narrowest, out[0] - over);
  }
  return out;
}

std::vector<ShownText> widest_texts(const Model& model, int column) {
  using engine::reports::Cell;
  std::vector<ShownText> out;
  if (column < 1) return out;
  const auto at = static_cast<std::size_t>(column - 1);
  // The candidates of the plain rows [0] and of the bold ones [1], found in
  // one pass.
  struct Widest {
    const core::Decimal* high = nullptr;     // the largest amount
    const core::Decimal* low = nullptr;      // the most negative amount
    const core::Decimal* balance = nullptr;  // the balance of largest magnitude
    const std::string* text = nullptr;       // the longest text
    std::string qty;                         // the longest quantity with its unit
  } widest[2];
  for (const auto& row : model.rows) {
    if (at >= row.cells.size()) continue;
    Widest& w = widest[row.kind != engine::reports::RowKind::Normal];
    const Cell& cell = row.cells[at];
    if (const auto* a = std::get_if<Cell::Amount>(&cell.v)) {
      if (!w.high || a->value > *w.high) w.high = &a->value;
      if (!w.low || a->value < *w.low) w.low = &a->value;
    } else if (const auto* b = std::get_if<Cell::Balance>(&cell.v)) {
      if (!w.balance || b->value.abs() > w.balance->abs()) w.balance = &b->value;
    } else if (const auto* t = std::get_if<Cell::Text>(&cell.v)) {
      if (!w.text || t->text.size() > w.text->size()) w.text = &t->text;
    } else if (std::holds_alternative<Cell::Qty>(cell.v)) {
      std::string shown = cell.text();
      if (shown.size() > w.qty.size()) w.qty = std::move(shown);
    }
  }
  for (const bool bold : {false, true}) {
    Widest& w = widest[bold];
    auto add = [&out, bold](std::string shown) {
      if (!shown.empty()) out.push_back(ShownText{std::move(shown), bold});
    };
    if (w.high) add(Cell::amount(*w.high).text());
    if (w.low && w.low != w.high) add(Cell::amount(*w.low).text());
    // A balance's side is shown as " Dr" or " Cr": both are measured.
    if (w.balance) {
      add(Cell::balance(w.balance->abs()).text());
      add(Cell::balance(-w.balance->abs()).text());
    }
    if (w.text) add(*w.text);
    add(std::move(w.qty));
  }
  return out;
}

// ---- the view -----------------------------------------------------------------

ReportView::ReportView(std::shared_ptr<engine::Books> books, std::string actor, Model model, Request request,
                       std::filesystem::path exports, QWidget* parent)
    : ReportView(std::move(books), std::move(actor), Shown(std::move(model)), std::move(request), std::move(exports),
                 parent) {}

ReportView::ReportView(std::shared_ptr<engine::Books> books, std::string /*actor*/, Shown rows, Request request,
                       std::filesystem::path exports, QWidget* parent)
    : QWidget(parent),
      books_(std::move(books)),
      request_(std::move(request)),
      shown_(std::make_shared<const Shown>(std::move(rows))),
      exports_(std::move(exports)) {
  setObjectName("reportView");
  context::set(this, context::kReport);
  setFocusPolicy(Qt::StrongFocus);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  content_ = new QWidget(this);
  auto* column = new QVBoxLayout(content_);
  const int rem = static_cast<int>(theme::current().font_size);
  column->setContentsMargins(rem, rem, rem, rem);
  column->setSpacing(rem / 4);
  auto* header = new QHBoxLayout();
  header->setSpacing(rem);
  subtitle_ = new QLabel(content_);
  subtitle_->setObjectName("reportSubtitle");
  theme::set_role(subtitle_, "muted");
  header->addWidget(subtitle_, 1);
  column->addLayout(header);

  table_ = new QTableView(content_);
  table_->setObjectName("reportTable");
  context::set(table_, context::kDataTable);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setAlternatingRowColors(true);
  table_->setShowGrid(false);
  table_->setTabKeyNavigation(false);
  table_->setWordWrap(false);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setDefaultSectionSize(rem * 2);
  table_->horizontalHeader()->setHighlightSections(false);
  table_->setItemDelegate(new IndentDelegate(table_));
  table_->setTextElideMode(Qt::ElideRight);
  table_->horizontalHeader()->setTextElideMode(Qt::ElideRight);
  table_->viewport()->installEventFilter(this);
  column->addWidget(table_, 1);

  message_label_ = new QLabel(content_);
  message_label_->setObjectName("reportMessage");
  message_label_->setContentsMargins(rem * 3 / 4, rem / 4, rem * 3 / 4, rem / 4);
  message_label_->hide();
  column->addWidget(message_label_);

  hint_ = new QLabel(qs(kHint), content_);
  hint_->setObjectName("reportHint");
  theme::set_role(hint_, "muted");
  column->addWidget(hint_);
  outer->addWidget(content_);

  namespace ar = ui::actions::report;
  auto on = [this](std::string_view action, void (ReportView::*run)()) {
    actions::listen(this, action, [this, run] {
      (this->*run)();
      return true;
    });
  };
  on(ar::kDrill, &ReportView::drill);
  on(ar::kBack, &ReportView::back);
  on(ar::kToggle, &ReportView::toggle);
  on(ar::kChangePeriod, &ReportView::change_period);
  on(ar::kExport, &ReportView::export_);
  on(ar::kPrint, &ReportView::print);
  actions::offer_when(this, ar::kToggle, [this] { return has_detailed_form(request_); });
  actions::offer_when(this, ar::kChangePeriod, [this] { return has_period(request_); });
  actions::offer_when(this, ar::kDrill, [this] { return drills(); });

  set_table();
  if (shown_->size() > 0) select(0);
  refresh();
}

ReportView::~ReportView() = default;

void ReportView::set_table() {
  auto* old = rows_;
  rows_ = new ReportTable(shown_, this);
  table_->setModel(rows_);
  delete old;
  table_->horizontalHeader()->setStretchLastSection(false);
  columns_ = wanted_columns();
  fit_columns();
}

std::vector<Column> ReportView::wanted_columns() const {
  std::vector<Column> columns;
  if (!rows_) return columns;
  // Totals are drawn bold: a date is measured so; a figure in the font of
  // its row. A caption and a date get a rem beside them. The table is
  // polished first, so that it is measured in the font of its style.
  table_->ensurePolished();
  table_->horizontalHeader()->ensurePolished();
  QFont bold = table_->font();
  bold.setWeight(QFont::DemiBold);
  const QFontMetrics cells(bold);
  const QFontMetricsF plain_figures(table_->font());
  const QFontMetricsF bold_figures(bold);
  const QFontMetrics captions(table_->horizontalHeader()->font());
  const int pad = static_cast<int>(theme::current().font_size);
  // The style draws a cell's text inside a margin on each side and cuts it
  // with an ellipsis when its width, rounded up, does not fit between them;
  // a pixel more leaves room for the rounding of another font engine.
  const int margins = 2 * (table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table_) + 1) + 1;
  const auto caption_need = [&](const Column& column) { return captions.horizontalAdvance(qs(column.title)) + pad; };
  for (int c = 0; c < rows_->columnCount(); ++c) {
    Column column = rows_->column(c);
    if (c == 0 && column.title == "Date") {
      // The day book's and the accounts' first column holds dates, not
      // names: as wide as its longest, so the particulars get the rest.
      const auto longest = shown_->longest_label();
      int need = caption_need(column);
      if (longest) need = std::max(need, cells.horizontalAdvance(qs(*longest)) + pad);
      column.width = std::min(column.width, need);
      column.need = need;
    } else if (c == 0) {
      column.need = std::max(caption_need(column), text_need(0, margins));
    } else if (!column.left) {
      // As wide as its caption and its widest figure need, and no wider, so
      // that what the amounts leave goes to the names.
      int need = caption_need(column);
      for (const ShownText& shown : shown_->widest_texts(c)) {
        const QFontMetricsF& figures = shown.bold ? bold_figures : plain_figures;
        need = std::max(need, static_cast<int>(std::ceil(figures.horizontalAdvance(qs(shown.text)))) + margins);
      }
      column.width = need;
      column.need = need;
    } else {
      // A text column: as wide as its caption and its longest text.
      column.need = std::max(caption_need(column), text_need(c, margins));
    }
    columns.push_back(std::move(column));
  }
  return columns;
}

int ReportView::text_need(int c, int margins) const {
  // A few of the longest texts are measured: a shorter text is seldom the
  // wider, and never by much beside as many longer ones.
  constexpr std::size_t kMeasured = 16;
  QFont bold_font = table_->font();
  bold_font.setWeight(QFont::DemiBold);
  const QFontMetricsF plain_metrics(table_->font());
  const QFontMetricsF bold_metrics(bold_font);
  int need = 0;
  for (const LongText& t : shown_->longest_texts(c, kMeasured)) {
    const QFontMetricsF& metrics = t.bold ? bold_metrics : plain_metrics;
    need = std::max(need, t.indent + static_cast<int>(std::ceil(metrics.horizontalAdvance(qs(t.text)))) + margins);
  }
  return need;
}

void ReportView::fit_columns() {
  if (!rows_) return;
  const std::vector<int> widths = fit_widths(columns_, table_->viewport()->width());
  auto* head = table_->horizontalHeader();
  for (int c = 0; c < static_cast<int>(widths.size()); ++c)
    if (head->sectionSize(c) != widths[c]) head->resizeSection(c, widths[c]);
}

bool ReportView::eventFilter(QObject* watched, QEvent* event) {
  // The viewport changes with the window and with the vertical scroll bar.
  if (watched == table_->viewport() && event->type() == QEvent::Resize) fit_columns();
  return QWidget::eventFilter(watched, event);
}

std::optional<int> ReportView::selected() const {
  const auto rows = table_->selectionModel() ? table_->selectionModel()->selectedRows() : QModelIndexList{};
  if (rows.isEmpty()) return std::nullopt;
  return rows.front().row();
}

void ReportView::select(int row) {
  if (shown_->size() == 0) return;
  row = std::clamp(row, 0, static_cast<int>(shown_->size()) - 1);
  const QModelIndex index = rows_->index(row, 0);
  table_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  table_->scrollTo(index);
}

bool ReportView::show(Request request, int row) {
  auto read = [&]() -> engine::BooksResult<Shown> {
    if (reader_) return reader_(request);
    auto model = books_->report(request);
    if (!model) return std::unexpected(model.error());
    return Shown(std::move(*model));
  };
  auto rows = read();
  if (!rows) {
    say(rows.error().text(), true);
    return false;
  }
  request_ = std::move(request);
  shown_ = std::make_shared<const Shown>(std::move(*rows));
  set_table();
  select(row);
  focus_current();
  refresh();
  emit shown();
  return true;
}

Period ReportView::default_period(engine::Books& books) {
  const core::Date today = ui::local_today();
  auto company = books.company();
  if (!company) return Period{today, today};
  return Period{company->books_from, ui::default_period_of(*company, today).to};
}

void ReportView::drill() {
  using R = Request;
  using D = engine::reports::Drill;
  const auto row = selected();
  if (!row || *row >= static_cast<int>(shown_->size())) return;
  const auto target = shown_->row(static_cast<std::size_t>(*row)).drill;
  if (!target) return;
  if (const auto* v = std::get_if<D::Voucher>(&target->v)) return post({events::OpenVoucher{v->id}});

  const Period period = std::visit(
      [this](const auto& k) -> Period {
        if constexpr (requires { k.period; }) {
          return k.period;
        } else {
          return default_period(*books_);
        }
      },
      request_.v);
  const Request next = std::visit(
      [&](const auto& t) -> Request {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, D::Group>) return R::GroupSummary{t.id, period};
        else if constexpr (std::is_same_v<T, D::Ledger>) return R::LedgerAccount{t.id, period};
        else if constexpr (std::is_same_v<T, D::ProfitLoss>) return R::ProfitLoss{period, false};
        else if constexpr (std::is_same_v<T, D::StockSummary>) return R::StockSummary{period};
        else if constexpr (std::is_same_v<T, D::StockItem>) return R::StockItem{t.id, period};
        else return request_;  // a voucher was handled above
      },
      target->v);
  const Request left = request_;
  if (show(next, 0)) history_.push_back(HistoryEntry{left, *row});
}

void ReportView::back() {
  if (history_.empty()) return post({events::Close{}});
  HistoryEntry last = std::move(history_.back());
  history_.pop_back();
  show(std::move(last.request), last.row);
}

std::string report_hint(bool drills, bool detailed, bool period) {
  std::string out;
  auto add = [&out](std::string_view part) { out += (out.empty() ? "" : " \u00b7 ") + std::string(part); };
  if (drills) add("Enter drill down");
  add("Esc back");
  if (detailed) add("Alt+F1 condensed/detailed");
  if (period) add("Alt+F2 period");
  add("Alt+E export");
  add("Alt+P print");
  return out;
}

bool has_period(const Request& request) {
  using R = Request;
  return std::visit(
      [](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        return requires { k.period; } || std::is_same_v<K, R::Outstanding> || std::is_same_v<K, R::Godowns>;
      },
      request.v);
}

bool ReportView::drills() const {
  if (drills_of_.lock() != shown_) {
    drills_of_ = shown_;
    drills_ = shown_->lazy();  // a Day Book's rows are its vouchers
    for (std::size_t i = 0; !drills_ && i < shown_->size(); ++i) drills_ = shown_->row(i).drill.has_value();
  }
  return drills_;
}

bool has_detailed_form(const Request& request) {
  using R = Request;
  return std::holds_alternative<R::TrialBalance>(request.v) || std::holds_alternative<R::ProfitLoss>(request.v) ||
         std::holds_alternative<R::BalanceSheet>(request.v);
}

void ReportView::toggle() {
  using R = Request;
  Request next = request_;
  if (auto* k = std::get_if<R::TrialBalance>(&next.v)) k->detailed = !k->detailed;
  if (auto* k = std::get_if<R::ProfitLoss>(&next.v)) k->detailed = !k->detailed;
  if (auto* k = std::get_if<R::BalanceSheet>(&next.v)) k->detailed = !k->detailed;
  show(std::move(next), selected().value_or(0));
}

void ReportView::change_period() {
  using R = Request;
  const Offer offer = std::visit(
      [this](const auto& k) -> Offer {
        using K = std::decay_t<decltype(k)>;
        if constexpr (requires { k.period; }) {
          return Offer{k.period, false};
        } else if constexpr (std::is_same_v<K, R::Outstanding>) {
          return Offer{Period{k.as_of, k.as_of}, true};
        } else {
          return Offer{default_period(*books_), true};
        }
      },
      request_.v);
  std::vector<Field> fields{
      Field{.key = "from", .label = "From", .kind = Kind::Date{}, .value = offer.period.from.display()},
      Field{
          .key = "to", .label = offer.as_at ? "As at" : "To", .kind = Kind::Date{}, .value = offer.period.to.display()},
  };
  OnSubmit submit = [](const Submission& pairs) -> SubmitResult {
    auto from = parse_date(submitted(pairs, "from"));
    if (!from) return std::unexpected(SubmitError{from.error(), "from"});
    auto to = parse_date(submitted(pairs, "to"));
    if (!to) return std::unexpected(SubmitError{to.error(), "to"});
    if (*to < *from) return std::unexpected(SubmitError{"must not be before From", "to"});
    return Saved{SavedKind::Period{*from, *to}};
  };
  drop_form();
  form_ = new MasterForm("Change Period", std::move(fields), std::move(submit), this);
  connect(form_, &MasterForm::form_event, this, &ReportView::on_form);
  layout()->addWidget(form_);
  focus_current();
  refresh();
}

void ReportView::drop_form() {
  if (!form_) return;
  MasterForm* old = form_;
  form_ = nullptr;
  old->disconnect(this);
  old->hide();
  old->deleteLater();
}

void ReportView::on_form(const FormEvent& event) {
  using R = Request;
  if (sender() != form_.data()) return;  // an event of a form already replaced
  const auto* saved = event.saved();
  const auto* period = saved ? std::get_if<SavedKind::Period>(saved) : nullptr;
  drop_form();
  if (!period) {
    focus_current();
    refresh();
    return;
  }
  const Period p{period->from, period->to};
  Request next = request_;
  std::visit(
      [&p](auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (requires { k.period; }) {
          k.period = p;
        } else if constexpr (std::is_same_v<K, R::Outstanding> || std::is_same_v<K, R::Godowns>) {
          k.as_of = p.to;
        }
      },
      next.v);
  refresh();
  show(std::move(next), 0);
}

void ReportView::focus_current() {
  if (form_) {
    form_->focus_active();
  } else {
    table_->setFocus(Qt::OtherFocusReason);
  }
}

void ReportView::print() {
  auto m = export_::print_report(shown_->whole(), *books_, exports_);
  say(std::move(m.text), m.error);
}

void ReportView::export_() {
  auto m = export_::export_report(shown_->whole(), request_, *books_, exports_);
  say(std::move(m.text), m.error);
}

void ReportView::say(std::string text, bool error) {
  message_ = std::move(text);
  message_error_ = error;
  refresh();
}

void ReportView::post(ReportEvent event) {
  // Delivered after the running handler returns: the workspace may pop and
  // delete this very view.
  QMetaObject::invokeMethod(
      this, [this, event = std::move(event)] { emit report_event(event); }, Qt::QueuedConnection);
}

void ReportView::refresh() {
  content_->setVisible(!form_);
  if (form_) form_->show();
  subtitle_->setText(qs(shown_->frame().subtitle));
  subtitle_->setVisible(!shown_->frame().subtitle.empty());
  hint_->setText(qs(report_hint(drills(), has_detailed_form(request_), has_period(request_))));
  if (message_) {
    message_label_->setText(qs(*message_));
    theme::set_role(message_label_, message_error_ ? "error" : "success");
    message_label_->setProperty("error", message_error_);
    message_label_->show();
  } else {
    message_label_->hide();
  }
}

}  // namespace ui::report
