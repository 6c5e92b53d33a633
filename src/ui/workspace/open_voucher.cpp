// Opening the accounting voucher screen for a new voucher or an alteration.
#include "ui/workspace/workspace.hpp"

namespace ui::workspace {

void Workspace::open_voucher(core::voucher::BaseKind, std::optional<core::Date>, bool) {
  if (!books()) return say("Open a company first (F3)", true);
  say("Voucher entry is not available yet", true);
}

void Workspace::alter_voucher(core::voucher::Voucher) {
  if (!books()) return say("Open a company first (F3)", true);
  say("Voucher alteration is not available yet", true);
}

}  // namespace ui::workspace
