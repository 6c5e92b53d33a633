#include "ui/toolkit/cell.hpp"

#include <QStyle>

#include <limits>

#include "ui/toolkit/actions.hpp"
#include "ui/toolkit/context.hpp"

namespace ui {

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
    if (QLineEdit::text().isEmpty()) return false;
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
  emit focused();
}

namespace cells {

std::string text(const Cell& cell) { return cell.text().toStdString(); }

void set_text(Cell& cell, std::string_view text) {
  const QString next = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  if (cell.text() != next) cell.setText(next);
}

}  // namespace cells
}  // namespace ui
