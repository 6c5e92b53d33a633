/*
 * Sets up Qt, the theme and the key router before any widget exists, then builds the workspace and
 * its frame, shows the window and opens the company file or server asked for. The same router
 * takes the user's key map and serves the frame. The window owns the workspace and, declared after
 * the application, is destroyed before it.
 */
#include "app/desktop.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

#include "ui/toolkit/keymap.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/workspace/frame.hpp"
#include "ui/workspace/workspace.hpp"

namespace app {

int run(int argc, char** argv, StartConfig config) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("Quorvantis");
  ui::theme::apply(ui::theme::Mode::Light, nullptr);
  ui::KeyRouter& router = ui::keymap::install(application);

  std::optional<std::string> first = config.first_message;
  if (config.keymap_text) {
    // A key map that fails to load does not stop the start; its error replaces the configured
    // first message.
    if (auto loaded = ui::keymap::load(*config.keymap_text, router); !loaded)
      first = "Your keymap.json was not applied: " + loaded.error();
  }

  QMainWindow window;
  window.setObjectName("mainWindow");
  window.setWindowTitle("Quorvantis");
  window.resize(1280, 800);
  auto* workspace = new ui::workspace::Workspace(config.data_dir, config.actor, first, std::nullopt, &window);
  ui::workspace::build_frame(*workspace, router);
  window.setCentralWidget(workspace);

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Half the window's size: an area of 1920 by 1080 at the origin has its centre at (959, 539),
    // giving (319, 139).
    window.move(area.center() - QPoint(640, 400));
  }
  window.show();
  if (!window.isVisible()) {
    std::fprintf(stderr, "open window\n");
    std::abort();
  }
  window.raise();
  window.activateWindow();
  // Once the window is shown: a file of an earlier build is brought up to
  // date while the window tells how far it has come.
  if (config.company_file) workspace->open_file(*config.company_file);
  if (config.server) workspace->use_server(*config.server);
  workspace->focus_top();
  return QApplication::exec();
}

}  // namespace app
