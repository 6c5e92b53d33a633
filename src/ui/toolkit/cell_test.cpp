/*
 * Drives the text cell and the choice-list panel as widgets and reads back their text, selection,
 * focus, elided names and marked line. The cell tests show a window, give a cell the focus and
 * then write text or send keys and clicks, because selection and eliding depend on how the focus
 * arrived and which cell holds it. The panel tests fill a ChoiceList through `show_list` and
 * compare its lines, widths and label texts, beside direct checks of the window and highlight
 * arithmetic.
 */
#include "ui/toolkit/cell.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "ui/toolkit/actions.hpp"
#include "ui/toolkit/choice_list.hpp"
#include "ui/toolkit/qt_env_test.hpp"
#include "ui/toolkit/qtext.hpp"

namespace ui {
namespace {

TEST(Cell, SetTextIsNoEditAndReadsBackExactly) {
  Cell cell("  Cash ");
  // Attached before the writes, so an `edited` signal from either form of `set_text` would show in
  // the count below.
  QSignalSpy edited(&cell, &Cell::edited);
  EXPECT_EQ(cells::text(cell), "  Cash ");
  cells::set_text(cell, std::string_view(" Petty Cash\u00e9 "));
  EXPECT_EQ(cells::text(cell), " Petty Cash\u00e9 ");
  cells::set_text(cell, std::make_shared<const std::string>(""));
  EXPECT_EQ(cells::text(cell), "");
  EXPECT_EQ(edited.count(), 0);
  EXPECT_EQ(cell.focusPolicy(), Qt::ClickFocus);
  cell.set_masked(true);
  EXPECT_EQ(cell.echoMode(), QLineEdit::Password);
}

// While the cell has text it consumes Backspace itself; once it is empty the key goes on to the
// listener on the screen. Two presses empty "ab" and give two edits, and the third is the first
// that the screen sees.
TEST(Cell, BackspaceEditsTextAndReportsTheEdit) {
  QWidget screen;
  auto* cell = new Cell("ab", &screen);
  int reached_screen = 0;
  actions::listen(&screen, actions::input::kBackspace, [&] {
    ++reached_screen;
    return true;
  });
  QSignalSpy edited(cell, &Cell::edited);
  test::show(screen);
  cell->setFocus();
  // Puts the caret after "ab" and drops the selection that arriving by `setFocus` makes. With both
  // letters selected, one press would clear them and the second would already reach the screen.
  cell->end(false);
  test::press(screen, Qt::Key_Backspace);
  test::press(screen, Qt::Key_Backspace);
  EXPECT_EQ(cells::text(*cell), "");
  EXPECT_EQ(edited.count(), 2);
  EXPECT_EQ(reached_screen, 0);
  test::press(screen, Qt::Key_Backspace);  // empty: the screen's
  EXPECT_EQ(reached_screen, 1);
  test::press(screen, Qt::Key_Tab);  // moves nothing
  EXPECT_EQ(QApplication::focusWidget(), cell);
}

TEST(Cell, ArrivalByTheProgramSelectsAClickPlacesTheCaret) {
  QWidget screen;
  auto* first = new Cell("Main Location", &screen);
  auto* second = new Cell("Agst Ref", &screen);
  // Without the move both cells would lie at the window's origin, and the click further down could
  // not tell them apart.
  second->move(0, 40);
  test::show(screen);
  first->setFocus(Qt::OtherFocusReason);
  EXPECT_EQ(first->selectedText(), "Main Location");
  EXPECT_TRUE(first->fresh());
  // A flow writing into the cell just arrived at keeps it selected whole.
  cells::set_text(*first, "Pune Depot");
  EXPECT_EQ(first->selectedText(), "Pune Depot");
  // The operator's navigation keys drop the selection.
  for (int key : {Qt::Key_Home, Qt::Key_End, Qt::Key_Right}) {
    first->setFocus(Qt::OtherFocusReason);
    // Qt sends no focus event to a widget that already has the focus, so the detour through
    // `second` makes the next line a new arrival that selects the text again.
    second->setFocus(Qt::OtherFocusReason);
    first->setFocus(Qt::OtherFocusReason);
    // Without a selection to start from, the checks after the key press would pass without proving
    // anything.
    ASSERT_TRUE(first->hasSelectedText());
    test::press(*first, key);
    EXPECT_FALSE(first->hasSelectedText()) << key;
    EXPECT_FALSE(first->fresh());
    cells::set_text(*first, "Main Location");
    EXPECT_FALSE(first->hasSelectedText()) << "no longer fresh: a written text is not selected";
  }
  // A click leaves the caret where it was put, nothing selected.
  const QPoint at(second->width() / 2, second->height() / 2);
  // The click also moves the focus from `first` to `second`, but it arrives by the mouse, so
  // unlike `setFocus` with OtherFocusReason it must leave the cell neither selected nor fresh.
  QTest::mouseClick(second, Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(QApplication::focusWidget(), second);
  EXPECT_FALSE(second->hasSelectedText());
  EXPECT_FALSE(second->fresh());
}

// A text longer than its cell keeps its start and ends in "…" while another
// cell has the keyboard; the cell typed in, a text that fits and a masked
// one show as they are.
TEST(Cell, ATextCutWithoutTheKeyboardKeepsItsStart) {
  QWidget window;
  Cell other({}, &window);
  Cell path({}, &window);
  // At 200 pixels the long path cannot fit while "/tmp/a.xml" does, so one width serves both
  // cases.
  path.setGeometry(0, 30, 200, 24);
  test::show(window);
  other.setFocus(Qt::OtherFocusReason);
  test::settle();
  const std::string long_path = "/home/asha/Documents/Accounts/2026-27/Kaveri Engineering Works/exports/books.xml";
  cells::set_text(path, long_path);
  const std::string shown = path.shown_text().toStdString();
  EXPECT_TRUE(shown.starts_with("/home/asha/")) << shown;
  EXPECT_TRUE(shown.ends_with("\u2026")) << shown;
  cells::set_text(path, "/tmp/a.xml");
  EXPECT_EQ(path.shown_text().toStdString(), "/tmp/a.xml");
  cells::set_text(path, long_path);
  path.set_masked(true);
  EXPECT_EQ(path.shown_text().toStdString(), long_path);
  path.set_masked(false);
  path.setFocus(Qt::OtherFocusReason);
  test::settle();
  ASSERT_TRUE(path.hasFocus());
  EXPECT_EQ(path.shown_text().toStdString(), long_path) << "the cell typed in scrolls instead";
}

// Positions count from 0, so the last of three matches is 2. With a single match a step down gives
// min(1, 0) = 0 and the highlight stays.
TEST(ChoiceList, HighlightStepsStopAtBothEnds) {
  EXPECT_EQ(step_highlight(0, 3, true), 1u);
  EXPECT_EQ(step_highlight(2, 3, true), 2u);  // the last stays
  EXPECT_EQ(step_highlight(2, 3, false), 1u);
  EXPECT_EQ(step_highlight(0, 3, false), 0u);  // the first stays
  EXPECT_EQ(step_highlight(0, 1, true), 0u);
}

// The panel asks for the width of its longest name with its detail; given
// less, a name keeps its start and ends in "…", and given that width again it
// shows whole.
TEST(ChoiceList, AsksForItsLongestNameAndElidesOnlyWithoutRoom) {
  ChoiceList panel;
  test::show(panel);
  const std::vector<std::string> names{
      "Shree Venkateshwara Hardware, Electricals and Sanitary Fittings Private Limited", "Cash"};
  const std::vector<std::string> details{"Sundry Debtors", "Cash-in-Hand"};
  const std::vector<std::size_t> all{0, 1};
  panel.show_list("Party Ledgers", names, details, all, 0);
  EXPECT_EQ(panel.lines().at(0), names[0] + "  Sundry Debtors") << "the panel still stands for the whole name";
  auto shown = [&](std::string_view start) {
    // Labels are met in the order they were created, a row's name before its detail. That is why
    // "Cash" finds the name and not the detail "Cash-in-Hand", which starts the same way.
    for (auto* label : panel.findChildren<QLabel*>())
      if (label->text().startsWith(qs(start))) return label->text().toStdString();
    return std::string();
  };
  const QFontMetrics metrics(panel.findChildren<QLabel*>().back()->font());
  // Besides the texts, the panel counts 16 pixels for its own margins, 8 for the row's, 6 before
  // the detail and 1 spare for each text, 32 in all, where the measured line has just two spaces.
  EXPECT_GT(panel.wanted_width(), metrics.horizontalAdvance(qs(names[0] + "  Sundry Debtors")));
  EXPECT_EQ(panel.sizeHint().width(), panel.wanted_width());
  panel.setFixedWidth(kChoiceListWidth);
  ui::test::settle();
  const std::string cut = shown("Shree");
  EXPECT_TRUE(cut.ends_with("\u2026")) << cut;
  EXPECT_EQ(shown("Cash"), "Cash");
  panel.setFixedWidth(panel.wanted_width());
  ui::test::settle();
  EXPECT_EQ(shown("Shree"), names[0]) << "whole where it has room";

  // Short names ask for no more than the panel's own width.
  const std::vector<std::string> few{"Yes", "No"};
  panel.show_list("Answer", few, {}, all, 0);
  // `needed_width` is the bare measure and `wanted_width` raises it to the 320 minimum, so for
  // short names the two differ.
  EXPECT_EQ(panel.wanted_width(), kChoiceListWidth);
  EXPECT_LT(panel.needed_width(), kChoiceListWidth);
}

TEST(ChoiceList, WindowFollowsTheHighlight) {
  // Pairs of highlight and expected first match for 40 matches: the window can start no later than
  // 40 - 18 = 22, so highlight 20 gives min(22, 11) = 11 and highlight 39 gives min(22, 30) = 22.
  const std::pair<std::size_t, std::size_t> starts[] = {{0, 0}, {20, 11}, {39, 22}};
  for (const auto& [h, start] : starts) EXPECT_EQ(choice_window_start(40, h), start) << h;
  for (std::size_t h = 0; h < 5; ++h) EXPECT_EQ(choice_window_start(5, h), 0u);

  std::vector<std::string> choices;
  for (int i = 0; i < 40; ++i) choices.push_back("L" + std::to_string(i));
  std::vector<std::size_t> matches(40);
  for (std::size_t i = 0; i < 40; ++i) matches[i] = i;
  ChoiceList panel;
  panel.show_list("Ledger", choices, {}, matches, 20);
  EXPECT_EQ(panel.caption(), "LIST OF LEDGER");
  const auto lines = panel.lines();
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines.front(), "L11");
  EXPECT_EQ(lines.back(), "L28");
  EXPECT_EQ(panel.highlighted_line(), 9u);
  const std::vector<std::string> details{"a", "b"};
  const std::vector<std::size_t> two{1, 0};
  // The matches {1, 0} set the order of the lines, while each detail is looked up by the choice's
  // own position, so "b" stays with L1.
  panel.show_list("Side", std::span(choices).first(2), details, two, 5);
  EXPECT_EQ(panel.lines(), (std::vector<std::string>{"L1  b", "L0  a"}));
  EXPECT_EQ(panel.highlighted_line(), std::nullopt) << "a highlight beyond the matches marks none";
  panel.show_list("Side", choices, {}, {}, 0);
  EXPECT_EQ(panel.lines(), (std::vector<std::string>{"No match"}));
}

}  // namespace
}  // namespace ui
