#pragma once
// The submits of the workspace's own dialogs, each a plain `OnSubmit` over the
// generic form: the Vault password, restoring a backup, importing an
// interchange XML file and rebuilding the balances. The workspace methods of
// the same names (dialogs.cpp) check their guards and open the forms; what a
// submit answers goes to the workspace's form handling (a message, an opened
// company, or the Vault passwords for `Workspace::change_vault`).
//
//   ws.open_form("Restore", {Field{.key = "file", .label = "..."}}, dialogs::restore_submit(companies), nullptr);
//
// Nothing here changes a file or the books before its checks have passed; a
// field error keeps the form open.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/books.hpp"
#include "ui/forms/field.hpp"

namespace ui::workspace::dialogs {

// A path as typed or pasted: white space trimmed at both ends, then every
// double and single quote removed at both ends.
std::string typed_path(std::string_view text);

// The Vault password form: "confirm" must equal "new"; an unprotected file
// needs a new password; a new one has at least 8 characters. Answers
// `SavedKind::Vault` (current: only for a protected file; new: none when
// left empty, which removes the Vault).
OnSubmit vault_submit(bool is_protected);

// Restores the backup named in "file" into `companies`; a Vault-protected
// backup answers a message, any other opens the restored file and answers it
// as an opened company.
OnSubmit restore_submit(std::filesystem::path companies);

// The file to import for the path typed: as typed, but a bare name (without
// "/") that is not in the working folder is the file of that name in
// `exports` when that one exists.
std::filesystem::path import_path(std::string_view typed, const std::filesystem::path& exports);

// Imports the interchange file named in "file" (`import_path` with the data
// folder's `exports`) into the books. Before the import runs, `busy` (when
// given) is told "Importing {file}…" to show at once; the import holds the
// interface thread, so a busy cursor is shown while it runs and the keys and
// clicks that arrived meanwhile are dropped after it. A run with problems, or
// one whose vouchers the books refused, answers a form-level message that
// ends with the masters it created and kept.
OnSubmit import_submit(std::shared_ptr<engine::Books> books, std::string actor, std::filesystem::path exports,
                       std::function<void(const std::string&)> busy = nullptr);

// Rebuilds every balance from the journal once "confirm" is "Yes".
OnSubmit rebuild_submit(std::shared_ptr<engine::Books> books, std::string actor);

}  // namespace ui::workspace::dialogs
