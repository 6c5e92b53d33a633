// The workspace's file commands and dialogs: backup, restore, the Vault
// password (with the re-keying of the open company's file), import and export
// of the interchange file, and rebuilding the balances.
#include "ui/workspace/dialogs.hpp"

#include <QApplication>
#include <QEvent>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/text.hpp"
#include "interop/export.hpp"
#include "interop/import.hpp"
#include "storage/file/backup.hpp"
#include "storage/file/data_dir.hpp"
#include "storage/file/peek.hpp"
#include "storage/file/vault.hpp"
#include "storage/store.hpp"
#include "ui/export/export.hpp"
#include "ui/forms/master_form.hpp"
#include "ui/workspace/workspace.hpp"

namespace ui::workspace {

namespace {

constexpr std::string_view kOnServer = "Backups, restores and Vault passwords are managed on the server machine";
constexpr std::string_view kVaultTitle = "Vault Password \u00b7 a lost password cannot be recovered by anyone";
// This text and the next also open a longer message in change_vault, which appends ", but
// reopening failed: " and a reason, so neither ends in a full stop.
constexpr std::string_view kVaultSet = "Vault password set. Keep it safe: it cannot be recovered";
constexpr std::string_view kVaultRemoved = "Vault removed; the file is no longer encrypted";

std::string os_error(int code) { return std::generic_category().message(code); }

// The whole file, or the operating system's error text.
std::expected<std::string, std::string> read_whole(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::unexpected(os_error(errno));
  // Read into a string of the file's size, so that a large file is held once
  // and not copied while its string grows; a file that grows meanwhile is
  // read to its end all the same.
  std::string bytes;
  std::error_code size_error;
  const auto size = std::filesystem::file_size(path, size_error);
  // The size is a hint for the reservation and nothing more: when it cannot be had, the loop below
  // still reads the file and the string grows as needed.
  if (!size_error) bytes.reserve(static_cast<std::size_t>(size));
  char buffer[65536];
  // A short count means end of file or an error, and ferror tells them apart afterwards. A file of
  // 150000 bytes comes as 65536, 65536 and 18928; one of exactly 131072 bytes takes a third read
  // that returns 0.
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
    bytes.append(buffer, n);
    if (n < sizeof buffer) break;
  }
  const bool failed = std::ferror(f) != 0;
  // Taken before fclose, which may overwrite errno.
  const int code = errno;
  std::fclose(f);
  if (failed) return std::unexpected(os_error(code));
  return bytes;
}

// Writes `text` to `path`, replacing a file there; the operating system's error text on failure.
std::expected<void, std::string> write_whole(const std::filesystem::path& path, std::string_view text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return std::unexpected(os_error(errno));
  const bool wrote = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  int code = errno;
  // fwrite may leave bytes in the stream's buffer, so a full disk can first show when fclose
  // flushes them. The error code is that of the first step that failed: fclose's errno replaces
  // fwrite's only if the write had succeeded.
  const bool closed = std::fclose(f) == 0;
  if (!closed && wrote) code = errno;
  if (!wrote || !closed) return std::unexpected(os_error(code));
  return {};
}

// A long call on the interface thread: a busy cursor over the window while
// it lasts; when it ends, the keys and clicks that arrived meanwhile are read
// and dropped, so that nothing typed into a frozen window is acted on later.
class HeldInput : public QObject {
 public:
  HeldInput() { QApplication::setOverrideCursor(Qt::BusyCursor); }
  ~HeldInput() override {
    // A filter on the application object sees events before their receivers do, so waiting input
    // is swallowed while processEvents empties the queue. Paint, timer and queued-signal events
    // pass through and are handled here, before the submit handler that owns this object returns
    // to its caller.
    qApp->installEventFilter(this);
    QCoreApplication::processEvents();
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
        return true;
      default:
        return false;
    }
  }
};

// The view points into the caller's string, so `text` must outlive its use. Unset stays unset,
// which is different from an empty password.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace

namespace dialogs {

// Lets a path pasted with shell-style quotes work: surrounding blanks go first, then quotes of
// either kind from both ends, matched or not. Blanks inside the quotes stay, so "/tmp/a b.xml"
// typed with its quotes gives /tmp/a b.xml.
std::string typed_path(std::string_view text) {
  std::string_view s = core::text::trim(text);
  auto quote = [](char c) { return c == '"' || c == '\''; };
  while (!s.empty() && quote(s.front())) s.remove_prefix(1);
  while (!s.empty() && quote(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Checks the form without touching the file; the result only carries the passwords onward.
// `is_protected` is fixed when the form opens and must agree with the fields shown, since
// "current" is read only when it is true.
OnSubmit vault_submit(bool is_protected) {
  return [is_protected](const Submission& pairs) -> SubmitResult {
    const std::string next(submitted(pairs, "new"));
    if (submitted(pairs, "confirm") != next) return std::unexpected(SubmitError{"the two passwords differ", "confirm"});
    // Two blank entries match each other and so get this far. For a protected company they ask for
    // the Vault to be removed; for an unprotected one there is nothing to do, so they are refused.
    if (!is_protected && next.empty())
      return std::unexpected(SubmitError{"type a password to protect this company", "new"});
    if (!next.empty() && core::text::char_count(next) < storage::vault::kMinPasswordChars)
      return std::unexpected(SubmitError{"use at least 8 characters", "new"});
    // An unset new_ stands for removal, the same meaning change_vault gives to an unset `next`. A
    // blank current password is still passed on as a set value, to be refused as a wrong one
    // rather than taken as absent.
    SavedKind::Vault out;
    if (is_protected) out.current = std::string(submitted(pairs, "current"));
    if (!next.empty()) out.new_ = next;
    return out;
  };
}

// Restores the backup into the companies folder, then ends in one of three ways: a message for a
// protected file, an unfinished opening for one that needs conversion, or an open store.
OnSubmit restore_submit(std::filesystem::path companies) {
  return [companies = std::move(companies)](const Submission& pairs) -> SubmitResult {
    const std::filesystem::path file = typed_path(submitted(pairs, "file"));
    auto restored = storage::vault::restore(file, companies);
    if (!restored) return std::unexpected(SubmitError{restored.error().text(), "file"});
    const std::string where = storage::vault::path_text(restored->path);
    // The form asks for no password, so a protected file cannot be opened here and the user is
    // sent to the company list.
    if (restored->info.vault)
      return SavedKind::Message{"Restored as " + where +
                                ". It is Vault-protected: pick it in Select Company (F3) and enter its password"};
    auto opening = storage::Opening::existing(restored->path, std::nullopt);
    if (!opening) return std::unexpected(SubmitError::from(opening.error()));
    // A backup of an earlier build is converted on the workspace's thread for it.
    if ((*opening)->needs_conversion())
      return SavedKind::Company{.path = restored->path, .message = "Restored as " + where, .opening = *opening};
    // No conversion is needed, so the opening is finished at once and the store handed over
    // already open.
    auto store = (*opening)->finish();
    if (!store) return std::unexpected(SubmitError::from(store.error()));
    auto record = (*store)->company();
    const std::string name = record ? record->name : std::string();
    return SavedKind::Company{.path = restored->path, .store = *store, .message = "Restored " + name + " as " + where};
  };
}

// Picks the file an import reads. What was typed wins if it is blank, has a slash or exists
// relative to the working directory; otherwise the exports folder is tried. So acme.xml, absent
// here but present there, becomes the one in exports.
std::filesystem::path import_path(std::string_view typed, const std::filesystem::path& exports) {
  const std::filesystem::path as_typed(typed);
  std::error_code ec;
  if (typed.empty() || typed.find('/') != std::string_view::npos || std::filesystem::exists(as_typed, ec))
    return as_typed;
  const std::filesystem::path exported = exports / as_typed;
  // With neither file present the typed name is returned, so the read error speaks of what the
  // user wrote. The error_code overload gives false where the other would throw.
  return std::filesystem::exists(exported, ec) ? exported : as_typed;
}

OnSubmit import_submit(std::shared_ptr<engine::Books> books, std::string actor, std::filesystem::path exports,
                       std::function<void(const std::string&)> busy) {
  return [books = std::move(books), actor = std::move(actor), exports = std::move(exports),
          busy = std::move(busy)](const Submission& pairs) -> SubmitResult {
    const std::string typed = typed_path(submitted(pairs, "file"));
    if (typed.empty())
      return std::unexpected(SubmitError{
          "type the XML file's path, or the name of a file in " + storage::vault::path_text(exports), "file"});
    const std::filesystem::path file = import_path(typed, exports);
    // The user's own spelling is shown unless the exports folder supplied the file; then its full
    // location is given.
    const std::string shown = file == std::filesystem::path(typed) ? typed : storage::vault::path_text(file);
    // Declared before the reading and importing so that it covers both, and is destroyed on each
    // return below, after the result has been built.
    HeldInput held;
    if (busy) busy("Importing " + shown + "\u2026");
    auto bytes = read_whole(file);
    if (!bytes) {
      // A bare name was looked for in the exports folder too.
      const bool bare = typed.find('/') == std::string::npos;
      return std::unexpected(SubmitError{"cannot read " + shown + ": " + bytes.error() +
                                             (bare ? " (here or in " + storage::vault::path_text(exports) + ")" : ""),
                                         "file"});
    }
    auto report = interop::import::import(*books, *bytes, actor);
    if (report) return SavedKind::Message{report->summary()};
    // The file was read; its problems and what the books refused are said of
    // the whole import, with what it left in the books.
    if (report.error().problems() || report.error().refused())
      return std::unexpected(SubmitError{report.error().brief(), std::nullopt});
    // Neither problems nor refusals were reported, so the error is shown against the file field
    // instead of the whole form.
    return std::unexpected(SubmitError{report.error().text(), "file"});
  };
}

// The closure shares ownership of the books, so they stay alive as long as the form does.
// change_vault relies on such forms being gone before it can free the file.
OnSubmit rebuild_submit(std::shared_ptr<engine::Books> books, std::string actor) {
  return [books = std::move(books), actor = std::move(actor)](const Submission& pairs) -> SubmitResult {
    // The field starts at "No", so submitting the form unchanged ends here and rebuilds nothing.
    if (submitted(pairs, "confirm") != "Yes")
      return std::unexpected(SubmitError{"choose Yes to rebuild, or Esc to leave", "confirm"});
    auto wrong = books->rebuild_balances(actor);
    if (!wrong) return std::unexpected(SubmitError::from(wrong.error()));
    return SavedKind::Message{"Balances rebuilt from the journal; " + std::to_string(*wrong) +
                              " ledger-day(s) were wrong"};
  };
}

}  // namespace dialogs

void Workspace::backup() {
  if (server_) return say(std::string(kOnServer), true);
  if (!store_) return say("Open a company to back it up", true);
  auto written = store_->backup(data_dir_ / "backups");
  if (!written) return say("Backup failed: " + written.error().text(), true);
  say("Backed up to " + storage::vault::path_text(*written), false);
}

void Workspace::restore() {
  if (server_) return say(std::string(kOnServer), true);
  open_form("Restore", {Field{.key = "file", .label = "Backup file (.qvbk) to restore", .wide = true}},
            dialogs::restore_submit(data_dir_ / "companies"), nullptr);
}

void Workspace::vault_password() {
  if (server_) return say(std::string(kOnServer), true);
  if (!key_ || !store_) return say("Open a company to set its Vault password", true);
  // Nothing else may hold the company's store when the form is submitted.
  set_palette_open(false);
  // Screens and their submit handlers can own the books, so they are dropped and released before
  // the password form opens. change_vault does the same again at submission, when the form itself
  // has to go.
  clear_stack();
  place(Screen{.kind = ScreenKind::Home});
  release_closed();
  const bool is_protected = storage::vault::is_vault(*key_);
  std::vector<Field> fields;
  if (is_protected) {
    fields.push_back(Field{.key = "current", .label = "Current Vault password", .kind = Kind::Masked{}});
    fields.push_back(Field{.key = "new", .label = "New password (blank removes the Vault)", .kind = Kind::Masked{}});
  } else {
    fields.push_back(Field{.key = "new", .label = "New Vault password (8+ characters)", .kind = Kind::Masked{}});
  }
  fields.push_back(Field{.key = "confirm", .label = "Type it again", .kind = Kind::Masked{}});
  open_form(std::string(kVaultTitle), std::move(fields), dialogs::vault_submit(is_protected), nullptr);
}

// Re-keys the open company's file. The order matters: test the current password, drop the screens,
// let go of the store, change the file, then reopen it with whichever password now applies. Each
// path past the first check ends with a message and the focus on the top screen.
void Workspace::change_vault(std::optional<std::string> current, std::optional<std::string> next) {
  if (!key_ || !store_) return;
  const std::filesystem::path path = *key_;
  auto home_alone = [this] {
    set_palette_open(false);
    clear_stack();
    place(Screen{.kind = ScreenKind::Home});
    release_closed();
  };
  // A wrong current password is refused while the company is still open.
  if (current) {
    // Only a Locked error stops here, with the store untouched. Other read errors fall through,
    // and set_vault_password then reports whatever keeps it from working.
    auto read = storage::peek_company(path, std::string_view(*current));
    if (!read && read.error().is<engine::BooksError::Locked>()) {
      home_alone();
      say(std::string(storage::vault::kWrongPassword), true);
      return focus_top();
    }
  }
  home_alone();
  // A weak pointer does not keep the store alive, so once both members are reset, lock() succeeds
  // only if some other owner remains.
  std::weak_ptr<storage::Store> weak = store_;
  books_.reset();
  store_.reset();
  if (auto still = weak.lock()) {  // a screen or a report still holds it: the file is not free
    // Both members are put back to the same object, so the company stays open as before and the
    // file has not been touched.
    books_ = still;
    store_ = still;
    say("Close other screens, then set the Vault password again", true);
    return focus_top();
  }

  // Used when the company cannot be reopened: with no store left, the company list takes the place
  // of Home.
  auto closed_now = [this] {
    close_company();
    clear_stack();
    place(companies_screen());
  };
  auto changed = storage::vault::set_vault_password(path, view_of(current), view_of(next));
  if (!changed) {
    const std::string why = changed.error().text();
    say(why, true);
    // The change failed, so the file is opened with the password it had before. The reason is said
    // again after each outcome because opening or closing a company may change the status line.
    auto reopened = storage::Store::open_existing(path, view_of(current));
    if (reopened && open_company(*reopened, *reopened, path)) {
      say("Vault password not changed: " + why, true);
    } else {
      closed_now();
      say(why, true);
    }
    return focus_top();
  }
  const std::string done(next ? kVaultSet : kVaultRemoved);
  // From here the file answers to `next`, or to no password if the Vault was removed; `current`
  // would no longer fit.
  auto reopened = storage::Store::open_existing(path, view_of(next));
  if (reopened && open_company(*reopened, *reopened, path)) {
    say(done, false);
  } else {
    // Opening can fail in two places. If the store opened but open_company refused it, the reason
    // is read from status_, and that must happen before closed_now puts up another screen.
    const std::string why = reopened ? status_ : reopened.error().text();
    closed_now();
    say(done + ", but reopening failed: " + why, true);
  }
  focus_top();
}

void Workspace::import_xml() {
  if (!books_) return say(std::string(kNoCompany), true);
  // The form is the top screen when it is submitted.
  auto busy = [this](const std::string& text) {
    // The form is looked up when the text is shown, not captured, because it does not exist yet
    // when this lambda is made. If the top screen is something else, the cast gives null and
    // nothing is shown.
    if (stack().empty()) return;
    if (auto* form = qobject_cast<MasterForm*>(stack().back().view.data())) form->say_now(text);
  };
  open_form("Import XML", {Field{.key = "file", .label = "XML file to import", .wide = true}},
            dialogs::import_submit(books_, actor_, data_dir_ / "exports", std::move(busy)), nullptr);
}

void Workspace::rebuild_balances() {
  if (!books_) return say(std::string(kNoCompany), true);
  open_form(
      "Rebuild Balances",
      {Field{.key = "confirm", .label = "Rebuild all balances from the vouchers?", .kind = yes_no(), .value = "No"}},
      dialogs::rebuild_submit(books_, actor_), nullptr);
}

// The whole export is built in memory first, and the company's name read, before the folder or
// file is created. A failure in either therefore leaves nothing on disk.
void Workspace::export_xml() {
  if (!books_) return say(std::string(kNoCompany), true);
  const std::filesystem::path folder = data_dir_ / "exports";
  auto text = interop::export_::export_(*books_, std::nullopt);
  if (!text) return say("Export failed: " + text.error().text(), true);
  auto record = books_->company();
  if (!record) return say("Export failed: " + record.error().text(), true);
  const std::filesystem::path file = folder / interop::export_::file_name(record->name, export_::stamp_now());
  // Must come before write_whole, which opens the file but creates no folders.
  const std::error_code ec = storage::create_private_folders(folder);
  if (ec) return say("Export failed: " + ec.message(), true);
  if (auto wrote = write_whole(file, *text); !wrote) return say("Export failed: " + wrote.error(), true);
  say("Exported masters and vouchers to " + storage::vault::path_text(file), false);
}

}  // namespace ui::workspace
