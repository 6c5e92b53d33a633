#pragma once
// The one application-wide key router. Installed on the application, it sees
// every key press once, before any widget, resolves it against the key map
// and the focused widget's context path, and dispatches the winning action
// from the focused widget up the parent chain; the key is consumed whether or
// not a listener took it. A key no binding claims goes on to the widget.
//
// Precedence: among the bindings of the pressed keystroke, the one whose
// context matches deepest in the path wins; a global binding is shallower
// than any context; at equal depth the one added later wins (the toolkit's own
// bindings first, then the embedded map, then the user's map).
//
// A widget that shows a question taking every key (a discard prompt) sets
// `takes_every_key` while it shows, with the keys that answer it; the router
// then leaves every key to it, and the key-hint bar lists only those keys.
// Tab moves nothing: unbound Tab presses are swallowed.
//
//   ui::KeyRouter router;                 // adds the toolkit's own bindings
//   ui::keymap::load(ui::keymap::kDefault, router);
//   app.installEventFilter(&router);

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QObject>

#include "ui/toolkit/actions.hpp"
#include "ui/toolkit/context.hpp"
#include "ui/toolkit/keystroke.hpp"

class QWidget;

namespace ui {

struct Binding {
  Keystroke keystroke;
  actions::Action action;
  std::optional<context::Expr> context;  // none: global
};

class KeyRouter : public QObject {
  Q_OBJECT

 public:
  explicit KeyRouter(QObject* parent = nullptr);

  // Appends bindings, later ones winning ties over earlier ones.
  void add(std::vector<Binding> bindings);
  const std::vector<Binding>& bindings() const { return bindings_; }

  // The action that `keystroke` starts with the given context path, if any.
  std::optional<actions::Action> resolve(const Keystroke& keystroke, const std::vector<std::string>& path) const;

  // The keystroke texts bound to `action` anywhere, in the order added (the
  // key-hint bar shows them).
  std::vector<std::string> keys_for(std::string_view action) const;

  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  // A widget began or ceased to show a question that takes every key.
  void question_changed();

 private:
  std::vector<Binding> bindings_;
};

// A key that answers a question, as the key-hint bar lists it: what it does
// and its keystroke text.
struct AnswerKey {
  std::string_view label;
  std::string_view keystroke;
};

// The answers of a question whether to drop what was typed: Y drops it, N and
// Escape keep editing.
inline constexpr AnswerKey kDiscardAnswers[] = {{"Discard", "y"}, {"Keep Editing", "n"}, {"Keep Editing", "escape"}};

// Marks `widget` as showing a question that takes every key (or not), which
// `answers` answer.
void set_takes_every_key(QWidget* widget, bool on, std::span<const AnswerKey> answers = {});

// The answers (label and keystroke text) of the question that the focused
// widget, or a widget up its chain, shows; none while no question shows.
std::optional<std::vector<std::pair<std::string, std::string>>> question_answers(const QWidget* focus);

}  // namespace ui
