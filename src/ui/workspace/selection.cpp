// Company selection: the company list screen (local files or a books server's
// companies), opening a local file (with the Vault unlock form for a
// protected one), installing an opened company and switching to a server.
#include <QLabel>
#include <QVBoxLayout>

#include "remote/client.hpp"
#include "storage/store.hpp"
#include "ui/forms/master_form.hpp"
#include "ui/lists/pick_list.hpp"
#include "ui/lists/rows.hpp"
#include "ui/toolkit/cell.hpp"
#include "ui/toolkit/context.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/workspace/conversion.hpp"
#include "ui/workspace/workspace.hpp"

namespace ui::workspace {

namespace {

constexpr std::string_view kNoCompanies = "No companies yet. Press Alt+C to create one.";

// The file's stem for the unlock form's title, invalid UTF-8 replaced.
std::string display_stem(const std::filesystem::path& path) {
  const std::string raw = path.stem().string();
  return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())).toStdString();
}

// The whole path for a status message. Like display_stem it goes through QString, which puts
// replacement characters where the bytes are not valid UTF-8.
std::string display_path(const std::filesystem::path& path) {
  const std::string raw = path.string();
  return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())).toStdString();
}

// The Vault unlock form's submit: the password exactly as typed.
OnSubmit unlock_submit(std::filesystem::path path) {
  // The handler owns its copy of the path, since it runs when the form is submitted, long after
  // open_file has returned.
  return [path = std::move(path)](const Submission& pairs) -> SubmitResult {
    std::string password;
    for (const auto& [key, text] : pairs)
      if (key == "password") {
        password = text;
        break;
      }
    auto opening = storage::Opening::existing(path, std::string_view(password));
    if (!opening) {
      // A refused password is reported against the password field, so the form can point to it;
      // other failures belong to no field.
      if (std::holds_alternative<engine::BooksError::Locked>(opening.error().variant()))
        return std::unexpected(SubmitError{opening.error().text(), "password"});
      return std::unexpected(SubmitError::from(opening.error()));
    }
    // A file that needs conversion is handed on as its unfinished opening, already unlocked,
    // instead of as a store.
    if ((*opening)->needs_conversion()) return SavedKind::Company{.path = path, .opening = *opening};
    auto store = (*opening)->finish();
    if (!store) return std::unexpected(SubmitError::from(store.error()));
    auto record = (*store)->company();
    // A company record that cannot be read leaves the name empty but does not undo the unlocking.
    std::string name = record ? record->name : std::string();
    return SavedKind::Company{.path = path, .store = *store, .message = "Opened " + name};
  };
}

}  // namespace

Screen Workspace::companies_screen() {
  std::vector<lists::CompanyEntry> rows;
  // A failed server listing is shown as an error and the screen still opens, with no rows. For a
  // server row the path field holds the company's slug, which the chosen handler turns back into
  // text.
  if (!server_) {
    rows = lists::scan_companies(data_dir_ / "companies");
  } else if (auto listed = remote::client::list_companies(server_->url, server_->token); listed) {
    for (const auto& entry : *listed)
      rows.push_back(lists::CompanyEntry{.name = entry.name, .path = entry.slug, .detail = "on " + server_->url});
  } else {
    say(listed.error().text(), true);
  }

  auto* view = new QWidget();
  view->setObjectName("companyScreen");
  context::set(view, context::kCompanyList);
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(7);
  auto* title = new QLabel("Select Company", view);
  title->setObjectName("screenTitle");
  theme::set_role(title, "title");
  column->addWidget(title);
  auto* empty = new QLabel(QString::fromUtf8(kNoCompanies.data(), kNoCompanies.size()), view);
  empty->setObjectName("companyListEmpty");
  theme::set_role(empty, "muted");
  column->addWidget(empty);
  auto* list = new PickList("Type to filter companies", view);
  list->setObjectName("companyList");
  list->set_rows(std::move(rows));
  if (list->size() > 0) list->select_position(0);
  column->addWidget(list, 1);

  // Looks at the visible rows, so the label also appears when the filter matches nothing.
  auto update_empty = [empty, list] { empty->setVisible(list->visible().empty()); };
  update_empty();
  // After the list has filtered (its own handler runs on the same edit).
  connect(list->filter(), &QLineEdit::textEdited, empty, update_empty, Qt::QueuedConnection);

  connect(list, &PickList::chosen, this, [this, list](std::size_t position) {
    if (position >= list->visible().size()) return;
    // Copied, because opening the company clears the stack and may delete this list while its own
    // handler is running.
    const lists::CompanyEntry row = list->row<lists::CompanyEntry>(position);
    if (!server_) {
      open_file(row.path);
      return;
    }
    // Checked here for a server company; open_file makes the same check for a local one.
    if (refuse_while_converting()) return;
    const std::string slug = row.path.string();
    auto books = remote::client::RemoteBooks::connect(server_->url, server_->token, slug);
    open_company(std::move(books), nullptr, remote_key(slug));
  });
  // With no company open there is nothing to go back to, so Escape leaves the list where it is.
  connect(list, &PickList::cancelled, this, [this] {
    if (books_) pop();
  });

  return pick_list_screen(ScreenKind::Companies, view, list);
}

void Workspace::open_file(const std::filesystem::path& path) {
  if (refuse_while_converting()) return;
  auto opening = storage::Opening::existing(path, std::nullopt);  // never creates a file for a mistyped path
  if (opening && (*opening)->needs_conversion()) return open_converted(*opening, path, "");
  // Carries an error of the first step into the same result, so a locked file is recognised below
  // whichever step reported it.
  auto store = opening ? (*opening)->finish()
                       : engine::BooksResult<std::shared_ptr<storage::Store>>(std::unexpected(opening.error()));
  if (store) {
    std::shared_ptr<storage::Store> shared = *store;
    open_company(shared, shared, path);
    return;
  }
  if (std::holds_alternative<engine::BooksError::Locked>(store.error().variant())) {
    std::vector<Field> fields{Field{.key = "password", .label = "Vault password", .kind = Kind::Masked{}}};
    open_form("Unlock " + display_stem(path) + " (Vault)", std::move(fields), unlock_submit(path));
    return;
  }
  say(display_path(path) + ": " + store.error().text(), true);
}

// Only one conversion may run at a time; conversion_ is set from its start until its ended handler
// runs, and opening another company is refused meanwhile.
bool Workspace::refuse_while_converting() {
  if (!conversion_) return false;
  say("Wait: " + display_stem(conversion_->path()) + " is being brought up to date (" +
          std::to_string(conversion_->percent()) + " %)",
      true);
  return true;
}

void Workspace::open_converted(std::shared_ptr<storage::Opening> opening, std::filesystem::path path,
                               std::string message) {
  if (refuse_while_converting()) return;
  // The workspace is the Qt parent, so a conversion still there when the workspace is destroyed
  // goes with it.
  auto* conversion = new Conversion(std::move(opening), std::move(path), this);
  conversion_ = conversion;
  connect(
      conversion, &Conversion::progressed, conversion, [this](int percent) { say(converting_text(percent), false); },
      Qt::QueuedConnection);
  connect(
      conversion, &Conversion::ended, conversion,
      [this, conversion, message = std::move(message)] {
        auto store = conversion->finish();
        const std::filesystem::path path = conversion->path();
        // Cleared before the company opens, so a later choice is no longer refused, also when the
        // conversion failed. deleteLater is used because this handler was called by the
        // conversion's own signal.
        conversion_ = nullptr;
        conversion->deleteLater();
        if (!store) {
          say(display_path(path) + ": " + store.error().text(), true);
          return;
        }
        std::shared_ptr<storage::Store> shared = *store;
        // The caller's message replaces "Opened ..." only if the company did open; otherwise the
        // error stays on the status line.
        if (open_company(shared, shared, path) && !message.empty()) say(message, false);
      },
      Qt::QueuedConnection);
  say(converting_text(0), false);
  // Started last, when both signals are connected and 0 % is already shown.
  conversion->start();
}

bool Workspace::open_company(std::shared_ptr<engine::Books> books, std::shared_ptr<storage::Store> store,
                             std::filesystem::path key) {
  // Read before anything is closed: if it fails, the present company and its screens stay as they
  // were.
  auto record = books->company();
  if (!record) {
    say(record.error().text(), true);
    return false;
  }
  set_palette_open(false);
  clear_stack();
  release_closed();  // through the previous company's books, still installed
  // Copied because the record is moved into install_company before the function ends.
  std::string name = record->name;
  say("Opened " + name, false);
  install_company(std::move(books), std::move(store), std::move(*record), std::move(key));
  place(Screen{.kind = ScreenKind::Home});
  home_selection_ = 0;
  focus_top();
  return true;
}

void Workspace::use_server(Server server) {
  // Said before the list is built, so an error from listing the companies replaces it, and before
  // server is moved from.
  say("Connected to " + server.url + ": pick a company", false);
  // Must be set before companies_screen(), which looks at server_ to choose between local files
  // and the server's companies.
  server_ = std::move(server);
  set_palette_open(false);
  clear_stack();
  // Comes before close_company(), while the books through which closed screens are released are
  // still installed.
  release_closed();
  close_company();
  place(companies_screen());
  focus_top();
}

void Workspace::open_form(std::string title, std::vector<Field> fields, OnSubmit submit) {
  open_form(std::move(title), std::move(fields), std::move(submit), nullptr);  // masters_open.cpp
}

}  // namespace ui::workspace
