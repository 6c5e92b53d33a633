#include "ui/toolkit/cell.hpp"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <limits>

#include "ui/toolkit/actions.hpp"
#include "ui/toolkit/context.hpp"

namespace ui {
namespace {

// Set while an empty cell's Backspace goes on up the chain: the cell the
// screen moves back to is arrived at by Backspace. Cleared once the key's
// handling is over.
bool g_back_arrival = false;

}  // namespace

Cell::Cell(std::string_view text, QWidget* parent) : QLineEdit(parent) {
  context::set(this, context::kInput);
  setFocusPolicy(Qt::ClickFocus);
  setProperty("qv_framed", false);
  // A cell holds whatever text the books hold (an address or a narration
  // that came in by import may run past the input's default of 32,767).
  setMaxLength(std::numeric_limits<int>::max());
  cells::set_text(*this, text);
  connect(this, &QLineEdit::textEdited, this, [this] { emit edited(); });
  // Backspace edits while there is text to delete (or a selection); on an
  // empty cell it goes on up the chain, where the screen moves back.
  actions::listen(this, actions::input::kBackspace, [this] {
    if (QLineEdit::text().isEmpty()) {
      g_back_arrival = true;
      QMetaObject::invokeMethod(
          qApp, [] { g_back_arrival = false; }, Qt::QueuedConnection);
      return false;
    }
    fresh_ = false;
    if (!isReadOnly()) backspace();  // reports textEdited itself, as a typed Backspace does
    return true;
  });
}

void Cell::set_framed(bool framed) {
  if (framed == framed_) return;
  framed_ = framed;
  setProperty("qv_framed", framed);
  style()->unpolish(this);
  style()->polish(this);
}

void Cell::set_masked(bool masked) { setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal); }

void Cell::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // A click places the caret itself; a window coming back keeps it where it was.
  const Qt::FocusReason reason = event->reason();
  const bool by_key = reason == Qt::OtherFocusReason || reason == Qt::TabFocusReason ||
                      reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
  if (by_key && g_back_arrival) {
    deselect();
    end(false);
    fresh_ = false;
  } else if (by_key) {
    selectAll();
    fresh_ = true;
  }
  g_back_arrival = false;
  emit focused();
}

void Cell::focusOutEvent(QFocusEvent* event) {
  fresh_ = false;
  QLineEdit::focusOutEvent(event);
  // A cell left behind shows the start of a text longer than itself.
  const Qt::FocusReason reason = event->reason();
  if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) home(false);
}

void Cell::keyPressEvent(QKeyEvent* event) {
  fresh_ = false;
  QLineEdit::keyPressEvent(event);
}

QRect Cell::text_room() const {
  QStyleOptionFrame panel;
  initStyleOption(&panel);
  // The line edit's own margin inside its contents, each side.
  constexpr int kMargin = 2;
  return style()
      ->subElementRect(QStyle::SE_LineEditContents, &panel, this)
      .marginsRemoved(textMargins())
      .adjusted(kMargin, 0, -kMargin, 0);
}

QString Cell::shown_text() const {
  const QString whole = text();
  if (hasFocus() || echoMode() != QLineEdit::Normal || whole.isEmpty()) return whole;
  const int room = text_room().width();
  const QFontMetrics metrics = fontMetrics();
  if (metrics.horizontalAdvance(whole) <= room) return whole;
  return metrics.elidedText(whole, Qt::ElideRight, room);
}

void Cell::paintEvent(QPaintEvent* event) {
  const QString shown = shown_text();
  if (shown == text()) return QLineEdit::paintEvent(event);
  QStyleOptionFrame panel;
  initStyleOption(&panel);
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
  painter.setPen(palette().color(QPalette::Text));
  painter.drawText(text_room(), static_cast<int>(alignment()), shown);
}

namespace cells {

std::string text(const Cell& cell) { return cell.text().toStdString(); }

void set_text(Cell& cell, std::string_view text) {
  const QString next = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  if (cell.text() == next) return;
  cell.setText(next);
  if (cell.fresh() && cell.hasFocus()) cell.selectAll();
}

}  // namespace cells
}  // namespace ui
