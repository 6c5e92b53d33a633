// The workspace's commands other than reports.
#include "ui/workspace/commands.hpp"

#include "ui/workspace/workspace.hpp"

namespace ui::workspace {

void install_commands(Workspace&) {}

}  // namespace ui::workspace
