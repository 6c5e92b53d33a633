// Company selection: the company list screen and opening a company file.
// (Placeholder until company selection is built: an empty list screen, and an
// open that says it cannot open files yet.)
#include "ui/workspace/workspace.hpp"

namespace ui::workspace {

Screen Workspace::companies_screen() {
  auto* view = new QWidget();
  view->setObjectName("companyList");
  view->setFocusPolicy(Qt::StrongFocus);
  return Screen{.kind = ScreenKind::Companies, .view = view};
}

void Workspace::open_file(const std::filesystem::path& path) {
  say("cannot open " + path.string() + " yet", true);
}

}  // namespace ui::workspace
