/*
 * Sets up the one Qt application that the tests share and gives them helpers to show widgets and
 * send keys. The environment object is registered during static initialisation, and gtest calls
 * its SetUp before the first test; until then router() has nothing to return. The key helpers need
 * a widget whose window already exists, so show() comes first.
 */
#include "ui/toolkit/qt_env_test.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "ui/toolkit/keymap.hpp"
#include "ui/toolkit/theme.hpp"

namespace ui::test {
namespace {

KeyRouter* g_router = nullptr;

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Every screen test runs without a display, with a runtime folder of its own.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
      std::string dir = "/tmp/qv-ui-tests-" + std::to_string(::getuid());
      ::mkdir(dir.c_str(), 0700);
      ::chmod(dir.c_str(), 0700);
      qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir));
    }
    // QApplication keeps references to argc and argv, so both are static to outlive this function.
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    g_router = &keymap::install(*app_);
    // Comes after the application is made, since restyling returns early without one.
    theme::apply(theme::Mode::Light, nullptr);
  }
  void TearDown() override {
    delete app_;
    g_router = nullptr;
  }

 private:
  QApplication* app_ = nullptr;
};

// gtest takes ownership of the environment and deletes it.
[[maybe_unused]] auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

KeyRouter& router() { return *g_router; }

void show(QWidget& widget) {
  widget.resize(900, 600);
  widget.show();
  widget.activateWindow();
  widget.raise();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&widget));
}

void press(QWidget& widget, int key, Qt::KeyboardModifiers modifiers) {
  // windowHandle() is null until the top-level widget has a native window.
  QWindow* window = widget.window()->windowHandle();
  ASSERT_NE(window, nullptr);
  QTest::keyClick(window, static_cast<Qt::Key>(key), modifiers);
}

void type(QWidget& widget, std::string_view text) {
  QWindow* window = widget.window()->windowHandle();
  ASSERT_NE(window, nullptr);
  for (char c : text) QTest::keyClick(window, c);
}

void settle() { QCoreApplication::processEvents(); }

}  // namespace ui::test
