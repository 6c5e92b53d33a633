/*
 * Checks the embedded theme set, the colour reader and the switch between modes. The first two
 * tests work on parsed values alone; the last changes the registry and the application's palette
 * and sheet, so it needs a running QApplication.
 */
#include "ui/toolkit/theme.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>

namespace ui::theme {
namespace {

// HexArgb puts alpha first, while the theme text has it last: "#FFFFFF26" comes out as
// "#26ffffff".
std::string hex(const QColor& c) { return c.name(QColor::HexArgb).toStdString(); }

TEST(Theme, EmbeddedSetHoldsTwoThemesOfFiftyOneColours) {
  const auto set = ThemeSet::parse(kEmbedded);
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(set->name, "Quorvantis");
  ASSERT_EQ(set->themes.size(), 2u);
  EXPECT_EQ(set->themes[0].name, "Quorvantis Light");
  EXPECT_EQ(set->themes[1].mode, Mode::Dark);
  for (const auto& t : set->themes) {
    EXPECT_EQ(t.colors.size(), 51u);
    EXPECT_EQ(t.font_size, 14);
  }
  // Both themes must list the same keys in the same order, so neither mode lacks a colour the
  // other has.
  for (std::size_t i = 0; i < 51; ++i) EXPECT_EQ(set->themes[0].colors[i].first, set->themes[1].colors[i].first);
  // Alpha comes last in "#rrggbbaa".
  EXPECT_EQ(hex(set->themes[0].color("overlay").value()), "#331c1e24");
  EXPECT_EQ(hex(set->themes[1].color("scrollbar.thumb.hover.background").value()), "#40ffffff");
}

TEST(Theme, ColoursReadOnlyInTheirTwoForms) {
  EXPECT_EQ(hex(parse_color("#2f3e9e").value()), "#ff2f3e9e");
  EXPECT_EQ(hex(parse_color("#FFFFFF26").value()), "#26ffffff");
  // "#2f3e9eg0" has a valid length but a bad digit; the others fail on length.
  for (const char* bad : {"", "#fff", "2f3e9e", "#2f3e9", "#2f3e9eg0", "#2f3e9e0", "red"}) {
    EXPECT_FALSE(parse_color(bad)) << bad;
  }
  EXPECT_FALSE(ThemeSet::parse(R"({"name": "x", "themes": [{"name": "t", "mode": "light", "font.size": 14,
                                   "colors": {"background": "#12"}}]})"));
  // The colour list is empty, so the unknown mode alone makes this fail.
  EXPECT_FALSE(ThemeSet::parse(R"({"name": "x", "themes": [{"name": "t", "mode": "dim", "font.size": 14,
                                   "colors": {}}]})"));
}

TEST(Theme, ToggleSwitchesModesAndRestylesTheApplication) {
  // The registry outlives a single test, so the starting mode is set here and not assumed.
  apply(Mode::Light, nullptr);
  EXPECT_EQ(mode(), Mode::Light);
  EXPECT_EQ(hex(color("background")), "#fffbfaf7");
  EXPECT_EQ(hex(QApplication::palette().color(QPalette::Window)), "#fffbfaf7");
  toggle(nullptr);
  EXPECT_EQ(mode(), Mode::Dark);
  EXPECT_EQ(hex(color("background")), "#ff14161b");
  EXPECT_EQ(hex(QApplication::palette().color(QPalette::Window)), "#ff14161b");
  EXPECT_NE(qApp->styleSheet().indexOf("rgba(20,22,27,255)"), -1);
  // Switching back also leaves light mode for tests that follow.
  toggle(nullptr);
  EXPECT_EQ(hex(color("background")), "#fffbfaf7");
  // A key the theme leaves out has its mode's default.
  EXPECT_TRUE(color("no.such.background").isValid());
}

}  // namespace
}  // namespace ui::theme
