#pragma once
// The one QApplication of ui_tests (a gtest global environment, made in
// qt_env_test.cpp) with the toolkit's key router installed on it and the
// embedded key map and light theme applied, as the program has them. Key
// presses in tests go through the window (`press`), the way real keys do, so
// the router sees them.

#include <string_view>

#include <QtCore/qnamespace.h>

class QWidget;

namespace ui {
class KeyRouter;
}

namespace ui::test {

KeyRouter& router();

// Shows `widget` as a top-level window and waits until it is active.
void show(QWidget& widget);
// One key press and release at `widget`'s window.
void press(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Types `text` (ASCII) key by key.
void type(QWidget& widget, std::string_view text);
// Runs the queued events (the form's and the list's events are queued).
void settle();

}  // namespace ui::test
