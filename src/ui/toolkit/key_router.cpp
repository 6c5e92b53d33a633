#include "ui/toolkit/key_router.hpp"

#include <QApplication>
#include <QDynamicPropertyChangeEvent>
#include <QKeyEvent>
#include <QStringList>
#include <QVariant>
#include <QWidget>

namespace ui {
namespace {

constexpr const char* kTakesEveryKey = "qv_takes_every_key";
constexpr const char* kAnswers = "qv_answers";  // label, keystroke, label, keystroke, ...

Binding own(std::string_view key, std::string_view action, std::string_view context) {
  return Binding{Keystroke::parse(key).value(), actions::Action{action}, context::Expr::parse(context)};
}

// The focused widget, or the widget up its chain, that shows a question taking every key.
const QWidget* question_showing(const QWidget* focus) {
  for (const QWidget* w = focus; w != nullptr; w = w->parentWidget()) {
    if (w->property(kTakesEveryKey).toBool()) return w;
  }
  return nullptr;
}

}  // namespace

void set_takes_every_key(QWidget* widget, bool on, std::span<const AnswerKey> answers) {
  // The answers first: the question's change is seen by the time they are read.
  QStringList texts;
  if (on)
    for (const AnswerKey& a : answers) texts << QString::fromUtf8(a.label) << QString::fromUtf8(a.keystroke);
  widget->setProperty(kAnswers, texts);
  widget->setProperty(kTakesEveryKey, on);
}

std::optional<std::vector<std::pair<std::string, std::string>>> question_answers(const QWidget* focus) {
  const QWidget* asking = question_showing(focus);
  if (!asking) return std::nullopt;
  const QStringList texts = asking->property(kAnswers).toStringList();
  std::vector<std::pair<std::string, std::string>> out;
  for (qsizetype i = 0; i + 1 < texts.size(); i += 2)
    out.emplace_back(texts[i].toStdString(), texts[i + 1].toStdString());
  return out;
}

KeyRouter::KeyRouter(QObject* parent) : QObject(parent) {
  // The toolkit's own bindings: the input's Enter, Escape and Backspace and the
  // list's moves. Any map loaded later overrides them at equal depth.
  namespace in = actions::input;
  namespace li = actions::list;
  add({own("enter", in::kEnter, "Input"), own("escape", in::kEscape, "Input"),
       own("backspace", in::kBackspace, "Input"), own("up", li::kUp, "List"), own("down", li::kDown, "List"),
       own("pageup", li::kPageUp, "List"), own("pagedown", li::kPageDown, "List")});
}

void KeyRouter::add(std::vector<Binding> bindings) {
  bindings_.insert(bindings_.end(), std::make_move_iterator(bindings.begin()), std::make_move_iterator(bindings.end()));
}

std::optional<actions::Action> KeyRouter::resolve(const Keystroke& keystroke,
                                                  const std::vector<std::string>& path) const {
  std::optional<actions::Action> best;
  std::size_t best_depth = 0;
  for (const Binding& b : bindings_) {
    if (b.keystroke != keystroke) continue;
    std::size_t depth = 0;  // global
    if (b.context) {
      const auto d = b.context->match_depth(path);
      if (!d) continue;
      depth = *d;
    }
    if (!best || depth >= best_depth) {  // later wins at equal depth
      best = b.action;
      best_depth = depth;
    }
  }
  return best;
}

std::vector<std::string> KeyRouter::keys_for(std::string_view action) const {
  std::vector<std::string> out;
  for (const Binding& b : bindings_) {
    if (b.action.name == action) out.push_back(b.keystroke.text());
  }
  return out;
}

bool KeyRouter::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::DynamicPropertyChange &&
      static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == kTakesEveryKey)
    emit question_changed();
  if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return QObject::eventFilter(watched, event);
  QWidget* focus = QApplication::focusWidget();
  // A key press is seen once, at its window; a shortcut override at the focus.
  if (type == QEvent::KeyPress && !watched->isWindowType()) return false;
  if (type == QEvent::ShortcutOverride && watched != focus) return false;
  if (focus == nullptr || question_showing(focus) != nullptr) return false;
  auto* key_event = static_cast<QKeyEvent*>(event);
  const auto keystroke = Keystroke::from_event(*key_event);
  if (!keystroke) return false;
  const auto action = resolve(*keystroke, context::path(focus));
  if (type == QEvent::ShortcutOverride) {
    // Claim the key so no shortcut takes it; the key press then comes here.
    if (action) key_event->accept();
    return action.has_value();
  }
  if (!action) return keystroke->key == "tab";  // Tab moves nothing
  actions::dispatch(focus, action->name);
  return true;
}

}  // namespace ui
