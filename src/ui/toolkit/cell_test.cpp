#include "ui/toolkit/cell.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "ui/toolkit/actions.hpp"
#include "ui/toolkit/choice_list.hpp"
#include "ui/toolkit/qt_env_test.hpp"

namespace ui {
namespace {

TEST(Cell, SetTextIsNoEditAndReadsBackExactly) {
  Cell cell("  Cash ");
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
    second->setFocus(Qt::OtherFocusReason);
    first->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(first->hasSelectedText());
    test::press(*first, key);
    EXPECT_FALSE(first->hasSelectedText()) << key;
    EXPECT_FALSE(first->fresh());
    cells::set_text(*first, "Main Location");
    EXPECT_FALSE(first->hasSelectedText()) << "no longer fresh: a written text is not selected";
  }
  // A click leaves the caret where it was put, nothing selected.
  const QPoint at(second->width() / 2, second->height() / 2);
  QTest::mouseClick(second, Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(QApplication::focusWidget(), second);
  EXPECT_FALSE(second->hasSelectedText());
  EXPECT_FALSE(second->fresh());
}

TEST(ChoiceList, HighlightStepsStopAtBothEnds) {
  EXPECT_EQ(step_highlight(0, 3, true), 1u);
  EXPECT_EQ(step_highlight(2, 3, true), 2u);  // the last stays
  EXPECT_EQ(step_highlight(2, 3, false), 1u);
  EXPECT_EQ(step_highlight(0, 3, false), 0u);  // the first stays
  EXPECT_EQ(step_highlight(0, 1, true), 0u);
}

TEST(ChoiceList, ElidesANameTooLongForThePanelAndKeepsItsDetail) {
  ChoiceList panel;
  const std::vector<std::string> names{
      "Shree Venkateshwara Hardware, Electricals and Sanitary Fittings Private Limited", "Cash"};
  const std::vector<std::string> details{"Sundry Debtors", "Cash-in-Hand"};
  const std::vector<std::size_t> all{0, 1};
  panel.show_list("Party Ledgers", names, details, all, 0);
  EXPECT_EQ(panel.lines().at(0), names[0] + "  Sundry Debtors") << "the panel still stands for the whole name";
  bool elided = false, short_kept = false;
  for (auto* label : panel.findChildren<QLabel*>()) {
    if (label->text().endsWith(QChar(0x2026)) && label->text().startsWith("Shree")) elided = true;
    if (label->text() == "Cash") short_kept = true;
  }
  EXPECT_TRUE(elided);
  EXPECT_TRUE(short_kept);
  EXPECT_EQ(panel.width(), 320);
}

TEST(ChoiceList, WindowFollowsTheHighlight) {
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
  panel.show_list("Side", std::span(choices).first(2), details, two, 5);
  EXPECT_EQ(panel.lines(), (std::vector<std::string>{"L1  b", "L0  a"}));
  EXPECT_EQ(panel.highlighted_line(), std::nullopt) << "a highlight beyond the matches marks none";
  panel.show_list("Side", choices, {}, {}, 0);
  EXPECT_EQ(panel.lines(), (std::vector<std::string>{"No match"}));
}

}  // namespace
}  // namespace ui
