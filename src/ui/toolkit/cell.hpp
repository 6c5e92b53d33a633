#pragma once
// The input cell: the single-line text input of every form and entry screen.
// It carries the key context "Input"; the toolkit binds its own Enter, Escape
// and Backspace there: Enter and Escape go up the chain to the screen, and
// Backspace edits the text while there is any, else goes up the chain too.
// Only the cell under the cursor is framed; every other cell is drawn flat.
// A text longer than a cell without the keyboard keeps its start and ends in
// "…".
// Cells take focus by click only (Tab moves nothing).
//
// `edited` reports the operator's edits (never a `set_text`), `focused` that
// the cell gained the keyboard: screens clear their message on `edited`
// because flows rewrite a cell and then set a message.
//
// Arriving: a cell the cursor comes to by a key (Enter, Up/Down, Tab: any
// focus the program gives) has its whole text selected, so the first typed
// character replaces it (and filters its choices) while Enter keeps it;
// Left, Right, Home and End drop the selection to edit in place. A cell come
// back to by Backspace keeps its caret at the end, nothing selected; a click
// puts the caret where clicked. Text a flow writes into a cell just arrived
// at (before any key of the operator) is selected the same way.

#include <memory>
#include <string>
#include <string_view>

#include <QLineEdit>
#include <QRect>
#include <QString>

namespace ui {

class Cell : public QLineEdit {
  Q_OBJECT

 public:
  explicit Cell(std::string_view text = {}, QWidget* parent = nullptr);

  void set_framed(bool framed);
  bool framed() const { return framed_; }
  void set_masked(bool masked);

  // The cell was arrived at by a key and has had no key of the operator since.
  bool fresh() const { return fresh_; }

  // What the cell draws of its text: a text longer than the cell shows its
  // start and ends in "…" while the cell does not have the keyboard (the cell
  // being typed in scrolls with the caret instead); a masked text as it is.
  QString shown_text() const;

 signals:
  void edited();
  void focused();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Where the text is drawn: the contents less the text margins and the line edit's own.
  QRect text_room() const;

  bool framed_ = false;
  bool fresh_ = false;
};

namespace cells {

// The cell's whole text, not trimmed.
std::string text(const Cell& cell);
// Replaces the cell's whole text (no `edited` report), caret at the end;
// selected as a whole when the cell is fresh (just arrived at).
void set_text(Cell& cell, std::string_view text);
inline void set_text(Cell& cell, const std::shared_ptr<const std::string>& text) {
  set_text(cell, text ? std::string_view(*text) : std::string_view());
}

}  // namespace cells
}  // namespace ui
