#pragma once
// The theme set: the embedded JSON text holding a light and a dark theme of
// named colours and a font size, the registry that keeps one theme per mode
// and the current mode, and the application style generated from it.
//
// Every screen takes its colours from the current theme by role (a colour
// key such as "danger.background"); widgets mark their role with
// `set_role`, and the generated style sheet colours each role, so a Toggle
// Theme restyles every screen at once. The program starts light; the mode is
// never stored.
//
//   ui::theme::apply(ui::theme::Mode::Light, nullptr);   // at start
//   ui::theme::toggle(window);                           // workspace::ToggleTheme
//   QColor bg = ui::theme::color("background");

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QColor>

class QWidget;

namespace ui::theme {

enum class Mode { Light, Dark };

// "#rrggbb" or "#rrggbbaa" (alpha last); none for anything else.
std::optional<QColor> parse_color(std::string_view text);

struct Theme {
  std::string name;
  Mode mode = Mode::Light;
  double font_size = 14;                               // logical pixels: 1 rem
  std::vector<std::pair<std::string, QColor>> colors;  // in the set's order

  // The colour of `key`, or none when the theme does not name it.
  std::optional<QColor> color(std::string_view key) const;
};

struct ThemeSet {
  std::string name;
  std::string author;
  std::vector<Theme> themes;

  // Fails with the reader's text (a missing field, a colour that does not read).
  static std::expected<ThemeSet, std::string> parse(std::string_view text);
};

// The embedded set: "Quorvantis Light" and "Quorvantis Dark".
extern const std::string_view kEmbedded;

// The registry: one theme per mode and the current mode (application-wide,
// user-interface thread only).
void register_theme(Theme theme);
Mode mode();
const Theme& current();

// The current theme's colour of `key`; for a key the theme leaves out, the
// built-in default of its mode (the foreground or background colour).
QColor color(std::string_view key);

// Registers the embedded set's themes, switches to `mode` and restyles the
// application (and repaints `window` when given). A set that does not read
// stops the program with "bundled theme.json is valid" and the reader's text.
void apply(Mode mode, QWidget* window);
// Switches to the other mode and restyles; the set is not read again.
void toggle(QWidget* window);

// The application style sheet for a theme.
std::string style_sheet(const Theme& theme);

// Roles a widget can take in the style sheet: "title", "caption", "muted",
// "error", "question", "success", "active", "status"...; the empty text clears it.
void set_role(QWidget* widget, std::string_view role);

// Gives `widget` its own text size of `rem` times the theme's font size (in
// whole pixels), and weight 600 when `bold`; it wins over its role's size.
// Replaces any style sheet of the widget's own.
void set_text_size(QWidget* widget, double rem, bool bold = false);

}  // namespace ui::theme
