#pragma once
// The listeners of the workspace's commands on its root widget: the home
// menu's and the Go To palette's entries, run by their actions.

namespace ui::workspace {

class Workspace;

// Masters, lists, backup, restore, the Vault password, import and export,
// rebuilding balances (commands.cpp).
void install_commands(Workspace& workspace);
// Every report the home menu opens (report_commands.cpp).
void install_report_commands(Workspace& workspace);
// The Vouchers command: a new Payment on the accounting voucher screen (open_voucher.cpp).
void install_voucher_commands(Workspace& workspace);

}  // namespace ui::workspace
