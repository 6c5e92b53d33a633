// The report commands: each builds its request and opens the report.
#include "ui/workspace/commands.hpp"

#include "ui/workspace/workspace.hpp"

namespace ui::workspace {

void install_report_commands(Workspace&) {}

}  // namespace ui::workspace
