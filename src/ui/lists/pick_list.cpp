/*
 * Shows the rows of a source in a list view, narrowed by a filter cell, and reports what the user
 * highlights, chooses or cancels. `visible_` maps each shown position to a load index; the model
 * reads it and `source_` by reference, and the delegate draws the `RowView` the model hands it.
 * Typed text or new rows replace `visible_` inside a model reset and then select the first shown
 * row. Keys, clicks and code change the selection through `select`, which keeps `selected_` and
 * the view's current row together.
 */
#include "ui/lists/pick_list.hpp"

#include <cstdio>
#include <cstdlib>

#include <QAbstractListModel>
#include <QListView>
#include <QMetaObject>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "ui/toolkit/actions.hpp"
#include "ui/toolkit/cell.hpp"
#include "ui/toolkit/context.hpp"
#include "ui/toolkit/fuzzy.hpp"
#include "ui/toolkit/qtext.hpp"
#include "ui/toolkit/theme.hpp"

namespace ui {
namespace lists {
// The shown rows as a list model: one model row per position in `visible`.
class PickModel final : public QAbstractListModel {
 public:
  // Both are references to the list's own members, the first to the `unique_ptr` itself, so new
  // rows reach the model without rebuilding it.
  PickModel(const std::unique_ptr<RowSource>& source, const std::vector<std::size_t>& visible, QObject* parent)
      : QAbstractListModel(parent), source_(source), visible_(visible) {}

  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() || !source_ ? 0 : static_cast<int>(visible_.size());
  }
  // The view's layout asks for every shown row's index; this one checks the
  // row against the shown count itself rather than through the virtual
  // rowCount and columnCount as the base class does.
  QModelIndex index(int row, int column = 0, const QModelIndex& parent = {}) const override {
    if (parent.isValid() || column != 0 || row < 0 || !source_ || static_cast<std::size_t>(row) >= visible_.size())
      return {};
    return createIndex(row, 0);
  }
  // Gives the row's search text; the delegate paints from `row_view` instead.
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || role != Qt::DisplayRole || !source_) return {};
    const auto row = static_cast<std::size_t>(index.row());
    if (row >= visible_.size()) return {};
    return qs(source_->search(visible_[row]));
  }
  std::optional<RowView> row_view(int row) const {
    if (!source_ || row < 0 || static_cast<std::size_t>(row) >= visible_.size()) return std::nullopt;
    return source_->draw(visible_[static_cast<std::size_t>(row)]);
  }
  // `change` must make all its changes to the source and the positions in here, so that the view
  // never reads old positions against new rows. A reset also drops the view's current row and
  // selection, so callers select again afterwards.
  void reset(auto&& change) {
    beginResetModel();
    change();
    endResetModel();
  }

 private:
  const std::unique_ptr<RowSource>& source_;
  const std::vector<std::size_t>& visible_;
};

namespace {

// Draws a RowView: indentation, name and muted detail, or the register's columns.
class RowDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The cast is unchecked: this delegate belongs only on a view whose model is a `PickModel`
    // itself, with no proxy model between.
    const auto* model = static_cast<const PickModel*>(index.model());
    const auto row = model->row_view(index.row());
    if (!row) return;
    painter->save();
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    if (selected) {
      painter->fillRect(option.rect, theme::color("list.active.background"));
      painter->fillRect(QRect(option.rect.left(), option.rect.top(), 2, option.rect.height()),
                        theme::color("list.active.border"));
    }
    // Each level of depth adds 16 pixels to a margin of 8: depth 2 starts 8 + 32 = 40 pixels in.
    QRect r = option.rect.adjusted(8 + 16 * row->depth, 0, -8, 0);
    QFont base = option.font;
    const QColor fg = theme::color("foreground");
    const QColor muted = theme::color("muted.foreground");
    if (!row->columns.empty()) {
      // A column of width 0 takes what the fixed ones leave: in 500 pixels with fixed widths of 90
      // and 110 it gets 300. When the fixed ones need more than the row has, the rest is 0, not
      // negative.
      int fixed = 0;
      for (const auto& c : row->columns) fixed += c.width;
      const int rest = std::max(0, r.width() - fixed);
      int x = r.left();
      for (const auto& c : row->columns) {
        const int w = c.width > 0 ? c.width : rest;
        painter->setPen(c.highlight ? theme::color("warning.background") : fg);
        painter->drawText(QRect(x, r.top(), w - 6, r.height()),
                          (c.right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(qs(c.text), Qt::ElideRight, w - 6));
        x += w;
      }
    } else {
      QFont name_font = base;
      if (row->strong) name_font.setWeight(QFont::DemiBold);
      painter->setFont(name_font);
      painter->setPen(fg);
      const QString name = qs(row->name);
      painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, name);
      if (!row->detail.empty()) {
        // Measured in the name's own font, since a DemiBold name can be wider than the base font
        // would give.
        const int offset = QFontMetrics(name_font).horizontalAdvance(name) + 12;
        QFont small = base;
        // `pointSizeF` is -1 for a font sized in pixels, which therefore falls back to 9 points.
        small.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() * 0.85 : 9);
        painter->setFont(small);
        painter->setPen(muted);
        painter->drawText(r.adjusted(offset, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, qs(row->detail));
      }
    }
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return QSize(200, option.fontMetrics.height() + 10);
  }
};

}  // namespace
}  // namespace lists

PickList::PickList(std::string_view placeholder, QWidget* parent) : QWidget(parent) {
  setObjectName("pick_list");
  context::set(this, context::kList);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  filter_ = new Cell({}, this);
  filter_->setObjectName("pick_filter");
  filter_->set_framed(true);
  filter_->setFocusPolicy(Qt::StrongFocus);
  set_placeholder(placeholder);
  column->addWidget(filter_);
  model_ = new lists::PickModel(source_, visible_, this);
  view_ = new QListView(this);
  view_->setObjectName("pick_rows");
  view_->setModel(model_);
  view_->setItemDelegate(new lists::RowDelegate(view_));
  view_->setUniformItemSizes(true);  // every row the same height: no per-row measuring of 10,000 rows
  // A click on a row leaves the focus in the filter, so typing goes on there.
  view_->setFocusPolicy(Qt::NoFocus);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  column->addWidget(view_, 1);
  setFocusProxy(filter_);

  // `textEdited` fires for the user's edits and not for `setText`, so text set by code does not
  // filter by itself.
  connect(filter_, &QLineEdit::textEdited, this, [this](const QString& text) { search(text.toStdString()); });
  connect(view_, &QListView::clicked, this,
          [this](const QModelIndex& index) { select(static_cast<std::size_t>(index.row())); });
  connect(view_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
    const auto position = static_cast<std::size_t>(index.row());
    select(position);
    // `select` has already queued `highlighted`, so that arrives before `chosen`.
    QMetaObject::invokeMethod(
        this, [this, position] { emit chosen(position); }, Qt::QueuedConnection);
  });
  namespace act = actions;
  act::listen(this, act::list::kUp, [this] {
    move_selection(-1);
    return true;
  });
  act::listen(this, act::list::kDown, [this] {
    move_selection(1);
    return true;
  });
  act::listen(this, act::list::kPageUp, [this] {
    move_selection(-10);
    return true;
  });
  act::listen(this, act::list::kPageDown, [this] {
    move_selection(10);
    return true;
  });
  act::listen(this, act::input::kEnter, [this] {
    if (selected_) {
      const std::size_t position = *selected_;
      QMetaObject::invokeMethod(
          this, [this, position] { emit chosen(position); }, Qt::QueuedConnection);
    }
    return true;
  });
  act::listen(this, act::input::kEscape, [this] {
    QMetaObject::invokeMethod(
        this, [this] { emit cancelled(); }, Qt::QueuedConnection);
    return true;
  });
}

PickList::~PickList() = default;

void PickList::set_placeholder(std::string_view text) {
  filter_->setPlaceholderText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void PickList::wrong_row_kind() {
  std::fputs("PickList: rows asked for as another kind than the list holds\n", stderr);
  std::abort();
}

// `source` must not be null, since it is read at once. The filter is rebuilt before it is asked,
// because its answers are load indexes into one source.
void PickList::set_source(std::unique_ptr<lists::RowSource> source) {
  model_->reset([&] {
    source_ = std::move(source);
    const lists::RowSource& rows = *source_;
    search_ = fuzzy::KeptFilter(rows.size(), [&](std::size_t i) -> const std::string& { return rows.search(i); });
    visible_ = search_.filter(cells::text(*filter_));
  });
  select(visible_.empty() ? std::nullopt : std::optional<std::size_t>(0));
}

// The query is not written to the filter cell, so a later `set_rows` filters by the cell's text
// instead.
void PickList::search(std::string_view query) {
  model_->reset([&] { visible_ = search_.filter(query); });
  select(visible_.empty() ? std::nullopt : std::optional<std::size_t>(0));
}

std::size_t PickList::size() const { return source_ ? source_->size() : 0; }

void PickList::select_position(std::size_t position) {
  if (position < visible_.size()) select(position);
}

// Turns a load index into a shown position: with `visible_` {0, 2, 3}, index 3 selects position 2.
// A row the filter hides leaves the selection as it is.
void PickList::select_index(std::size_t index) {
  for (std::size_t p = 0; p < visible_.size(); ++p) {
    if (visible_[p] == index) {
      select(p);
      return;
    }
  }
}

void PickList::move_selection(long delta) {
  if (visible_.empty()) return;
  // Signed, so that a step above the first row can go negative before the clamp. From position 20
  // of 25 rows, a page down gives 30 and stops at 24.
  const long last = static_cast<long>(visible_.size()) - 1;
  const long from = selected_ ? static_cast<long>(*selected_) : 0;
  select(static_cast<std::size_t>(std::clamp(from + delta, 0L, last)));
}

// A position must be below `visible_.size()`. Without one, the view's selection is cleared and no
// signal goes out.
void PickList::select(std::optional<std::size_t> position) {
  selected_ = position;
  if (!position) {
    view_->clearSelection();
    return;
  }
  const QModelIndex index = model_->index(static_cast<int>(*position));
  view_->setCurrentIndex(index);
  // Scrolling to a row lays out every row first. A hidden view scrolls to
  // its current row itself when it is shown, so its rows are laid out once,
  // then, and not here as well.
  if (view_->isVisible()) view_->scrollTo(index);
  // Looked up now, so that a search before the queued signal runs cannot change it: with
  // `visible_` {0, 2, 3}, position 1 reports 2.
  const std::size_t item = visible_[*position];
  QMetaObject::invokeMethod(
      this, [this, item] { emit highlighted(item); }, Qt::QueuedConnection);
}

}  // namespace ui
