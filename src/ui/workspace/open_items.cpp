// Opening the item invoice and inventory voucher screen.
#include "ui/workspace/workspace.hpp"

namespace ui::workspace {

void Workspace::open_items(core::voucher::BaseKind, std::optional<core::Date>) {
  if (!books()) return say("Open a company first (F3)", true);
  say("Item entry is not available yet", true);
}

void Workspace::alter_items(core::voucher::Voucher) {
  if (!books()) return say("Open a company first (F3)", true);
  say("Item voucher alteration is not available yet", true);
}

}  // namespace ui::workspace
