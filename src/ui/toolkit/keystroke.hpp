#pragma once
// Keystroke texts of the key maps: modifiers "ctrl-", "alt-", "shift-" in any
// combination and order, then one key: a lower-case letter, a digit, "f1" to
// "f12", "up", "down", "left", "right", "enter", "escape", "backspace", "tab",
// "home", "end", "pageup", "pagedown", "delete" or "space".
//
//   auto k = ui::Keystroke::parse("alt-shift-c");   // k->text() == "alt-shift-c"
//   auto e = ui::Keystroke::from_event(event);      // Shift+C gives "shift-c"
//
// The text form is canonical: modifiers always in the order ctrl, alt, shift.

#include <compare>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

class QKeyEvent;

namespace ui {

struct Keystroke {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  std::string key;  // "a", "7", "f5", "enter" ...

  // Fails with "invalid keystroke \"{}\"" for anything outside the syntax above.
  static std::expected<Keystroke, std::string> parse(std::string_view text);
  // The keystroke of a key press; none for a pure modifier press or a key
  // outside the syntax.
  static std::optional<Keystroke> from_event(const QKeyEvent& event);

  std::string text() const;

  friend bool operator==(const Keystroke&, const Keystroke&) = default;
};

}  // namespace ui
