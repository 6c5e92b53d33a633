#include "ui/toolkit/cell.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QStyle>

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
