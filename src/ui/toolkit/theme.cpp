/*
 * Reads theme sets from JSON, keeps one light and one dark theme in a process-wide registry, and
 * turns the current one into a palette and a style sheet for the application. apply() parses the
 * embedded set, registers its themes, sets the mode and restyles; toggle() flips the mode and
 * restyles from what is registered. Colour lookups go through the current theme and fall back to
 * built-in values, so they give a colour even before the first apply(). Role changes on a widget
 * take effect through the sheet's property selectors.
 */
#include "ui/toolkit/theme.hpp"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QWidget>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "core/expected.hpp"
#include "core/json.hpp"

namespace ui::theme {

// The included file supplies the initialiser expression, which the semicolon below ends.
const std::string_view kEmbedded =
#include "ui/toolkit/theme_set.inc"
    ;

namespace {

// An empty optional means no theme of that mode is registered yet; current() then uses the
// fallback.
struct RegistryState {
  std::optional<Theme> light;
  std::optional<Theme> dark;
  Mode mode = Mode::Light;
};

RegistryState& registry() {
  static RegistryState state;
  return state;
}

// These themes name no colours, so color() goes on to its own defaults, while the font size of 14
// still holds.
const Theme& fallback(Mode m) {
  static const Theme light{"default light", Mode::Light, 14, {}};
  static const Theme dark{"default dark", Mode::Dark, 14, {}};
  return m == Mode::Light ? light : dark;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Alpha is written from 0 to 255, as Qt style sheets read it: #14161b becomes
// "rgba(20,22,27,255)".
std::string rgba(const QColor& c) {
  return "rgba(" + std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue()) + "," +
         std::to_string(c.alpha()) + ")";
}

core::json::Result<Theme> read_theme(const core::json::Json& j) {
  namespace json = core::json;
  QV_TRY(obj, json::Object::of(j, "a theme"));
  QV_TRY(name, obj.req<std::string>("name"));
  QV_TRY(mode_name, obj.req<std::string>("mode"));
  if (mode_name != "light" && mode_name != "dark") return json::fail("unknown mode `" + mode_name + "`");
  // "font.size" is one flat key containing a dot, not a nested object.
  const json::Json* size = obj.find("font.size");
  if (size == nullptr || !size->is_number()) return json::fail("missing field `font.size`");
  const json::Json* colors = obj.find("colors");
  if (colors == nullptr || !colors->is_object()) return json::fail("missing field `colors`");
  Theme theme{name, mode_name == "light" ? Mode::Light : Mode::Dark, size->get<double>(), {}};
  for (const auto& [key, value] : colors->items()) {
    // A value that is not a string ends in the same error as one that does not parse, and a single
    // bad colour fails the whole set.
    const auto c = value.is_string() ? parse_color(value.get<std::string>()) : std::nullopt;
    if (!c) return json::fail("colour `" + key + "` is not #rrggbb or #rrggbbaa");
    theme.colors.emplace_back(key, *c);
  }
  return theme;
}

}  // namespace

std::optional<QColor> parse_color(std::string_view text) {
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return std::nullopt;
  std::array<int, 4> bytes{0, 0, 0, 255};
  // i steps over the digit pairs behind the '#', and i / 2 is the channel. "#2f3e9e" has i at 0, 2
  // and 4 and gives 47, 62 and 158, leaving alpha at its preset 255; nine characters add i = 6,
  // which overwrites alpha. The length check above keeps i + 2 in range.
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const int hi = hex_digit(text[i + 1]), lo = hex_digit(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[i / 2] = hi * 16 + lo;
  }
  return QColor(bytes[0], bytes[1], bytes[2], bytes[3]);
}

std::optional<QColor> Theme::color(std::string_view key) const {
  for (const auto& [k, c] : colors) {
    if (k == key) return c;
  }
  return std::nullopt;
}

std::expected<ThemeSet, std::string> ThemeSet::parse(std::string_view text) {
  namespace json = core::json;
  // The lambda lets its steps fail with the json error type; the code after it turns that into the
  // plain message text.
  const auto read = [&]() -> json::Result<ThemeSet> {
    QV_TRY(doc, json::parse(text));
    QV_TRY(obj, json::Object::of(doc, "a theme set"));
    QV_TRY(name, obj.req<std::string>("name"));
    QV_TRY(author, obj.get_or<std::string>("author", ""));
    const json::Json* themes = obj.find("themes");
    if (themes == nullptr || !themes->is_array()) return json::fail("missing field `themes`");
    ThemeSet set{name, author, {}};
    for (const auto& t : *themes) {
      QV_TRY(theme, read_theme(t));
      set.themes.push_back(std::move(theme));
    }
    return set;
  };
  auto set = read();
  if (!set) return std::unexpected(set.error().message);
  return std::move(*set);
}

void register_theme(Theme theme) {
  auto& r = registry();
  (theme.mode == Mode::Light ? r.light : r.dark) = std::move(theme);
}

Mode mode() { return registry().mode; }

// The reference points into the registry or to a static fallback. Registering another theme for
// the mode overwrites the registered one in place, so a held reference then shows the new content.
const Theme& current() {
  const auto& r = registry();
  const auto& t = r.mode == Mode::Light ? r.light : r.dark;
  return t ? *t : fallback(r.mode);
}

QColor color(std::string_view key) {
  if (const auto c = current().color(key)) return *c;
  const bool light = mode() == Mode::Light;
  // The key's name decides the default: in dark mode a missing "danger.foreground" gives #e6e7eb,
  // while a missing "border" counts as background and gives #14161b.
  const bool is_foreground = key.ends_with("foreground") || key == "caret";
  if (is_foreground) return light ? QColor(0x1c, 0x1e, 0x24) : QColor(0xe6, 0xe7, 0xeb);
  return light ? QColor(0xff, 0xff, 0xff) : QColor(0x14, 0x16, 0x1b);
}

namespace {

// Reads the mode from the registry, so callers set it first. Without a QApplication it does
// nothing, and the mode still holds for later lookups.
void restyle(QWidget* window) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (app == nullptr) return;
  QPalette palette = app->palette();
  palette.setColor(QPalette::Window, color("background"));
  palette.setColor(QPalette::WindowText, color("foreground"));
  palette.setColor(QPalette::Base, color("background"));
  palette.setColor(QPalette::AlternateBase, color("list.even.background"));
  palette.setColor(QPalette::Text, color("foreground"));
  palette.setColor(QPalette::Button, color("secondary.background"));
  palette.setColor(QPalette::ButtonText, color("secondary.foreground"));
  palette.setColor(QPalette::Highlight, color("selection.background"));
  palette.setColor(QPalette::HighlightedText, color("foreground"));
  palette.setColor(QPalette::PlaceholderText, color("muted.foreground"));
  app->setPalette(palette);
  app->setStyleSheet(QString::fromStdString(style_sheet(current())));
  if (window != nullptr) window->update();
}

}  // namespace

void apply(Mode m, QWidget* window) {
  const auto set = ThemeSet::parse(kEmbedded);
  if (!set) {
    std::fprintf(stderr, "bundled theme.json is valid: %s\n", set.error().c_str());
    std::abort();
  }
  // Registers the set's themes for both modes, not just for m, so that toggle() need not parse
  // again. Of two themes with the same mode the later one stays.
  for (const Theme& t : set->themes) register_theme(t);
  registry().mode = m;
  restyle(window);
}

void toggle(QWidget* window) {
  registry().mode = mode() == Mode::Light ? Mode::Dark : Mode::Light;
  restyle(window);
}

std::string style_sheet(const Theme& t) {
  // Looks in t rather than in the registry, so a sheet can be made for a theme that is not
  // current.
  const auto c = [&](std::string_view key) {
    if (const auto col = t.color(key)) return rgba(*col);
    return rgba(t.mode == Mode::Light ? QColor(Qt::white) : QColor(0x14, 0x16, 0x1b));
  };
  // The casts cut off the fraction: a font size of 14 gives 14px, 11px (from 11.9) and 18px (from
  // 18.2).
  const std::string px = std::to_string(static_cast<int>(t.font_size)) + "px";
  const std::string small = std::to_string(static_cast<int>(t.font_size * 0.85)) + "px";
  const std::string large = std::to_string(static_cast<int>(t.font_size * 1.3)) + "px";
  std::string s;
  // The windows fill with the palette's window colour (set beside this sheet);
  // the widgets inside them draw no background of their own unless a rule
  // below gives them one, so a screen is not filled once for each container.
  s += "QWidget { color: " + c("foreground") + "; font-size: " + px + "; }\n";
  s += "QLineEdit { border: 1px solid transparent; background: transparent; padding: 2px 4px;"
       " selection-background-color: " +
       c("selection.background") + "; }\n";
  s += "QLineEdit[qv_framed=\"true\"] { border: 1px solid " + c("ring") + "; background: " + c("popover.background") +
       "; border-radius: 3px; }\n";
  s += "QListView { background: " + c("list.background") +
       "; alternate-background-color: " + c("list.even.background") + "; border: 1px solid " + c("border") + "; }\n";
  s += "QListView::item:selected { background: " + c("list.active.background") + "; color: " + c("foreground") +
       "; border-left: 2px solid " + c("list.active.border") + "; }\n";
  s += "QTableView { background: " + c("table.background") +
       "; alternate-background-color: " + c("table.even.background") + "; gridline-color: " + c("table.row.border") +
       "; }\n";
  s += "QHeaderView::section { background: " + c("table.head.background") + "; color: " + c("table.head.foreground") +
       "; border: none; }\n";
  s += "QScrollBar::handle { background: " + c("scrollbar.thumb.background") + "; }\n";
  s += "QScrollBar::handle:hover { background: " + c("scrollbar.thumb.hover.background") + "; }\n";
  // A property selector outranks the plain QWidget rule above, so role colours and sizes win over
  // the general ones.
  s += "*[qv_role=\"title\"] { color: " + c("primary.background") + "; font-size: " + large + "; font-weight: 600; }\n";
  s += "*[qv_role=\"caption\"] { color: " + c("muted.foreground") + "; font-size: " + small + "; font-weight: 600; }\n";
  s += "*[qv_role=\"muted\"] { color: " + c("muted.foreground") + "; font-size: " + small + "; }\n";
  s += "*[qv_role=\"error\"] { background: " + c("danger.background") + "; color: " + c("danger.foreground") + "; }\n";
  s += "*[qv_role=\"question\"] { background: " + c("warning.background") + "; color: " + c("warning.foreground") +
       "; }\n";
  s += "*[qv_role=\"success\"] { background: " + c("success.background") + "; color: " + c("success.foreground") +
       "; }\n";
  s += "*[qv_role=\"active\"] { background: " + c("accent.background") + "; color: " + c("accent.foreground") + "; }\n";
  s += "*[qv_role=\"active_label\"] { color: " + c("primary.background") + "; background: " + c("accent.background") +
       "; }\n";
  s +=
      "*[qv_role=\"highlight\"] { background: " + c("list.active.background") + "; color: " + c("foreground") + "; }\n";
  s += "*[qv_role=\"status\"] { background: " + c("status_bar.background") + "; border-top: 1px solid " +
       c("status_bar.border") + "; }\n";
  s += "*[qv_role=\"panel\"] { background: " + c("popover.background") + "; border: 1px solid " + c("border") + "; }\n";
  return s;
}

void set_role(QWidget* widget, std::string_view role) {
  const QVariant old = widget->property("qv_role");
  const QString next = QString::fromUtf8(role.data(), static_cast<qsizetype>(role.size()));
  // An unset property reads as empty text, so clearing a role that was not set ends here without a
  // repolish.
  if (old.toString() == next) return;
  widget->setProperty("qv_role", next);
  // A dynamic property change does not restyle by itself.
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
}

// The pixel size is worked out at the call: rem 1.3 at font size 14 gives 18px, and a later theme
// with another size does not change it.
void set_text_size(QWidget* widget, double rem, bool bold) {
  QString sheet = QString("font-size: %1px;").arg(static_cast<int>(rem * current().font_size));
  if (bold) sheet += " font-weight: 600;";
  widget->setStyleSheet(sheet);
}

}  // namespace ui::theme
