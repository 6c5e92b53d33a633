/*
 * Converts between three forms of a key combination: text, the Keystroke struct and a Qt key
 * event. Parsing strips modifier prefixes from the left and checks what remains against the known
 * key names; reading an event maps Qt key codes onto those same names. The same combination
 * therefore gives equal structs on both paths, and text() writes the modifiers in one fixed order.
 */
#include "ui/toolkit/keystroke.hpp"

#include <QKeyEvent>

#include <array>
#include <utility>

#include "core/text.hpp"

namespace ui {
namespace {

struct NamedKey {
  std::string_view name;
  int qt_key;
};

// Parsing uses the names alone, events use both columns. "enter" stands twice since two Qt keys
// share it; the key codes must stay distinct, as the loop in from_event does not stop at a match.
constexpr std::array<NamedKey, 15> kNamedKeys{{
    {"up", Qt::Key_Up},
    {"down", Qt::Key_Down},
    {"left", Qt::Key_Left},
    {"right", Qt::Key_Right},
    {"enter", Qt::Key_Return},
    {"escape", Qt::Key_Escape},
    {"backspace", Qt::Key_Backspace},
    {"tab", Qt::Key_Tab},
    {"home", Qt::Key_Home},
    {"end", Qt::Key_End},
    {"pageup", Qt::Key_PageUp},
    {"pagedown", Qt::Key_PageDown},
    {"delete", Qt::Key_Delete},
    {"space", Qt::Key_Space},
    {"enter", Qt::Key_Enter},  // the keypad's Enter reads as Enter
}};

bool is_key_name(std::string_view key) {
  if (key.size() == 1) return (key[0] >= 'a' && key[0] <= 'z') || (key[0] >= '0' && key[0] <= '9');
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f') {
    const std::string_view n = key.substr(1);
    // A leading zero is refused so that "f5" has one spelling: "f05" fails here, while "f13" fails
    // the range check below.
    if (n[0] == '0') return false;
    int value = 0;
    for (char c : n) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 12;
  }
  for (const auto& named : kNamedKeys) {
    if (named.name == key) return true;
  }
  return false;
}

}  // namespace

std::expected<Keystroke, std::string> Keystroke::parse(std::string_view text) {
  const auto invalid = [&] { return std::unexpected("invalid keystroke " + core::text::quoted(text)); };
  Keystroke k;
  std::string_view rest = text;
  while (true) {
    const auto dash = rest.find('-');
    // A trailing dash ends the loop, so "ctrl-" stays whole and fails as a key name.
    if (dash == std::string_view::npos || dash + 1 == rest.size()) break;
    const std::string_view modifier = rest.substr(0, dash);
    bool* flag = modifier == "ctrl" ? &k.ctrl : modifier == "alt" ? &k.alt : modifier == "shift" ? &k.shift : nullptr;
    // A repeated modifier fails just as an unknown one does: "ctrl-ctrl-a" stops at the second
    // "ctrl".
    if (!flag || *flag) return invalid();
    *flag = true;
    rest.remove_prefix(dash + 1);
  }
  if (!is_key_name(rest)) return invalid();
  k.key = std::string(rest);
  return k;
}

std::optional<Keystroke> Keystroke::from_event(const QKeyEvent& event) {
  Keystroke k;
  const Qt::KeyboardModifiers mods = event.modifiers();
  k.ctrl = mods.testFlag(Qt::ControlModifier);
  k.alt = mods.testFlag(Qt::AltModifier);
  k.shift = mods.testFlag(Qt::ShiftModifier);
  const int key = event.key();
  if (key >= Qt::Key_A && key <= Qt::Key_Z) {
    k.key = std::string(1, static_cast<char>('a' + (key - Qt::Key_A)));
  } else if (key >= Qt::Key_0 && key <= Qt::Key_9) {
    k.key = std::string(1, static_cast<char>('0' + (key - Qt::Key_0)));
  } else if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
    k.key = "f" + std::to_string(key - Qt::Key_F1 + 1);
  } else if (key == Qt::Key_Backtab) {
    k.key = "tab";  // Shift+Tab arrives as Backtab
    k.shift = true;
  } else {
    for (const auto& named : kNamedKeys) {
      if (named.qt_key == key) k.key = std::string(named.name);
    }
  }
  // An empty key means no branch matched, as for Ctrl pressed alone.
  if (k.key.empty()) return std::nullopt;
  return k;
}

std::string Keystroke::text() const {
  std::string out;
  if (ctrl) out += "ctrl-";
  if (alt) out += "alt-";
  if (shift) out += "shift-";
  return out + key;
}

}  // namespace ui
