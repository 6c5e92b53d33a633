// Opening a report: its first model is computed here and its view pushed.
#include "ui/workspace/workspace.hpp"

namespace ui::workspace {

void Workspace::open_report(engine::reports::ReportRequest) {
  if (!books()) return say("Open a company first (F3)", true);
  say("Reports are not available yet", true);
}

}  // namespace ui::workspace
