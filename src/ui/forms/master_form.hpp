#pragma once
// `MasterForm`: the one keyboard-driven form of the desktop. A titled column
// of labelled single-line fields, checked field by field as the operator
// fills it and handed whole to the opener's submit callback. The company
// form, every master form, the workspace's dialogs, the period dialog and the
// e-way bill dialog are all instances; they differ only in their field lists
// (field.hpp) and callbacks. The form knows nothing of the books.
//
// State: the rows (one per field, each with its Cell), the baseline texts
// (what "changed" is measured against), the active row, the highlighted
// choice, the message and whether the discard prompt shows. `refresh` derives
// every text, visibility, frame and colour from that state.
//
// Keys: Enter commits the active field and moves on (accepting after the last
// visible one); Backspace on an empty field moves back; Up/Down move the
// highlight in a choice field's matches (or move between fields elsewhere);
// Ctrl+A accepts; Escape leaves an unchanged form, else asks "Discard
// changes?" (Y leaves, N or Esc returns). Events: `form_event` with
// `FormEvents::Saved` after a successful submit, `FormEvents::Cancelled` when
// the operator leaves; both are delivered after the handler that raised them
// returns (queued), so an owner may delete the form from its slot (with
// deleteLater). The form never closes itself.
//
//   auto* form = new ui::MasterForm("Group Creation", std::move(fields), submit);
//   QObject::connect(form, &ui::MasterForm::form_event, owner, [](const ui::FormEvent& e) { ... });

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QWidget>

#include "ui/forms/field.hpp"

class QLabel;

namespace ui {

class Cell;
class ChoiceList;

namespace FormEvents {
struct Saved {
  ui::Saved saved;
};
struct Cancelled {};
}  // namespace FormEvents
// The event itself: a plain struct around the variant, so the signal's
// metatype needs no comparison of the `Saved` answers.
struct FormEvent {
  std::variant<FormEvents::Saved, FormEvents::Cancelled> what;

  bool cancelled() const { return std::holds_alternative<FormEvents::Cancelled>(what); }
  // The callback's answer of a saved form; none for a cancelled one.
  const ui::Saved* saved() const {
    const auto* s = std::get_if<FormEvents::Saved>(&what);
    return s ? &s->saved : nullptr;
  }
};

inline constexpr std::string_view kDiscardQuestion = "Discard changes?  Y = discard \u00b7 N / Esc = keep editing";
inline constexpr std::string_view kFormHint =
    "Enter next \u00b7 Backspace on empty field back \u00b7 \u2191\u2193 choose \u00b7 Ctrl+A accept \u00b7 Esc quit";
inline constexpr std::string_view kPickFromList = "pick a value from the list";

class MasterForm : public QWidget {
  Q_OBJECT

 public:
  // `fields` must not be empty. The first field becomes active.
  MasterForm(std::string title, std::vector<Field> fields, OnSubmit on_submit, QWidget* parent = nullptr);
  ~MasterForm() override;

  const std::string& title() const { return title_; }
  std::size_t row_count() const { return rows_.size(); }
  // The current text of row `row`.
  std::string value(std::size_t row) const;
  // The lookup handed to visibility rules.
  Shown shown() const;
  bool row_visible(std::size_t row) const;
  // For a Choice row the positions into its choice list matching its text, best first; else empty.
  std::vector<std::size_t> matches(std::size_t row) const;

  // Moves to the nearest visible row after (forward) or before the active
  // one; false and nothing changed when there is none. Commits nothing.
  bool step(bool forward);
  // Commits the active row; the error text, or nothing.
  std::optional<std::string> commit_active(bool strict);
  // Checks every visible row and calls the submit callback.
  void accept();

  std::size_t active() const { return active_; }
  std::size_t choice() const { return choice_; }
  const std::optional<std::string>& message() const { return message_; }
  bool confirm_discard() const { return confirm_discard_; }
  // The text the message line shows (the question, the message or nothing).
  std::string message_line() const;
  Cell* input(std::size_t row) const;
  // Gives the keyboard to the active row's input (the workspace calls it when
  // the form becomes the top screen).
  void focus_active();
  // Shows `text` on the message line and paints the window at once, without
  // processing events: for a long call that follows on the interface thread
  // (an import). The next change of the form replaces it.
  void say_now(std::string_view text);

 signals:
  void form_event(const ui::FormEvent& event);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Row {
    Field field;
    QWidget* line = nullptr;
    QLabel* label = nullptr;
    Cell* input = nullptr;
  };

  std::optional<std::string> commit_row(std::size_t row, std::size_t choice, bool strict);
  bool is_visible(std::size_t row) const;
  void on_enter();
  void on_escape();
  void move_choice(bool down);
  void set_active(std::size_t row);
  // Gives the active row the text its fill works out, if it has one.
  void fill_active();
  void end_prompt(bool cancelled);
  void post(FormEvent event);
  void refresh();

  std::string title_;
  std::vector<Row> rows_;
  std::vector<std::string> baseline_;
  std::size_t active_ = 0;
  std::size_t choice_ = 0;
  std::optional<std::string> message_;
  bool confirm_discard_ = false;
  OnSubmit on_submit_;

  QLabel* title_label_ = nullptr;
  QLabel* message_label_ = nullptr;
  ChoiceList* choice_list_ = nullptr;
};

}  // namespace ui

Q_DECLARE_METATYPE(ui::FormEvent)
