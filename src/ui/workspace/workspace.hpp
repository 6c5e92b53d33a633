#pragma once
// The root view of the desktop's one window: everything that outlives a single
// screen. The workspace owns the stack of screens (the top one is shown and has
// the keyboard), the status line with its error flag, the open company's
// shared `Books` handle (and, for a local company, the `Store` itself), a
// cached copy of the company record, the edit locks the open screens hold,
// the server settings, the home-menu selection and the Go To palette.
//
// Screens report to the workspace by events; the workspace turns each event
// into its next screen. Everything here runs on the user-interface thread and
// every `Books` call is synchronous.
//
//   Workspace ws(data_dir, "asha", std::nullopt, std::nullopt);
//   if (ws.claim(engine::Lock::Ledger{id})) ws.push(form_screen);   // the lock lives with the screen
//   ws.pop();                                                        // releases it
//
// An edit lock is claimed just before the screen it guards is pushed, with the
// depth that screen will have; `release_closed` (after every pop and every
// replacement of the stack) unlocks every claim deeper than the stack.

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/company.hpp"
#include "core/voucher.hpp"
#include "core/voucher_kind.hpp"
#include "engine/books.hpp"
#include "engine/lock.hpp"
#include "engine/report_request.hpp"
#include "ui/forms/field.hpp"
#include "ui/toolkit/today.hpp"
#include "ui/voucher/voucher_event.hpp"
#include "ui/workspace/server.hpp"

class QStackedLayout;

namespace storage {
class Opening;
class Store;
}  // namespace storage

namespace ui {
class PickList;
}

namespace ui::workspace {

class Conversion;  // conversion.hpp

// What every opening command says without an open company.
inline constexpr std::string_view kNoCompany = "Open a company first (F3)";

enum class ScreenKind { Companies, Home, Form, Chart, Voucher, Items, Register, Report, Ledgers };

// One open screen. Every kind but Home has a view, deleted when the screen
// leaves the stack (which also ends the workspace's subscriptions to it).
struct Screen {
  ScreenKind kind = ScreenKind::Home;
  QPointer<QWidget> view;
  // The title of a form, an entry screen or a report (the others have a fixed one).
  std::function<std::string()> title;
  // Gives the keyboard to the screen; none: the view itself takes the focus.
  std::function<void()> focus;
  // Chart and register: the same screen built anew from the books (none when
  // that fails: the builder has put its error in the status line).
  std::function<std::optional<Screen>()> rebuild;
  // The selected row of a list screen, and how to select a row again.
  std::function<int()> selected_row;
  std::function<void(int)> select_row;
  // Report: show its current request again, keeping its selected row.
  std::function<void()> refresh;
  // Entry screens: read the masters again (one was saved over the screen),
  // keeping everything typed.
  std::function<void()> reload;
  // The accounting voucher screen: takes the name of a ledger just saved
  // over it.
  std::function<void(const std::string&)> ledger_created;
  // A Day Book or register of a local company: whether the company file is
  // as it was when the screen last read the books; while it is, the screen
  // comes back as it is instead of being read again.
  std::function<bool()> unchanged;
};

// A screen whose view is one pick list: the keyboard goes to the list's
// filter, and its selected row can be read and set again (so a rebuilt list
// keeps its place).
Screen pick_list_screen(ScreenKind kind, QWidget* view, PickList* list);

// The fixed title of a screen kind ("Select Company", "Home Menu", ...); empty
// for the kinds whose title comes from the screen.
std::string_view fixed_title(ScreenKind kind);

// The feature switches with no company open: inventory, GST and bill-wise on.
core::company::Features default_features();

// The draft key of a server company: "remote-" and the slug with every
// character outside [A-Za-z0-9._-] mapped to "-".
std::filesystem::path remote_key(std::string_view slug);

// The calendar of the screens (ui/toolkit/today.hpp), named here too.
using ui::default_period_of;
using ui::local_today;

class Workspace : public QWidget {
  Q_OBJECT

 public:
  // Builds the company list as the bottom screen and, when a company file is
  // given, opens it (its outcome replaces the first status message).
  Workspace(std::filesystem::path data_dir, std::string actor, std::optional<std::string> first_message,
            std::optional<std::filesystem::path> company_file, QWidget* parent = nullptr);
  ~Workspace() override;

  // ---- the status line ----
  // A notice stays until the first key on the screen shown after it (or
  // until another screen is pushed); an error goes when the screen on top
  // once it was said leaves the top. What is said while one key or event is
  // handled counts from the end of that handling.
  void say(std::string text, bool error);
  const std::string& status() const { return status_; }
  bool status_is_error() const { return status_error_; }

  // ---- the screen stack ----
  void push(Screen screen);
  void pop();
  // Drops the top screen without releasing locks or rebuilding the one below:
  // for a screen that is replaced at once (switching between the entry screens).
  void remove_top();
  void focus_top();
  std::string title() const;
  const std::vector<Screen>& stack() const { return stack_; }
  // Drops every screen (their views deleted), without releasing locks.
  void clear_stack();
  // Puts a screen on the stack directly (not through push: the palette stays).
  void place(Screen screen);

  // ---- edit locks ----
  bool claim(const engine::Lock& lock);
  void release_closed();
  const std::vector<std::pair<std::size_t, engine::Lock>>& claims() const { return claims_; }

  // ---- the open company ----
  core::company::Features features() const;
  std::optional<engine::reports::Period> default_period() const;
  std::optional<std::filesystem::path> draft_path() const;
  std::optional<std::filesystem::path> items_draft_path() const;
  const std::shared_ptr<engine::Books>& books() const { return books_; }
  const std::shared_ptr<storage::Store>& store() const { return store_; }
  // A check that the open company's file has not changed since this call (by
  // this program or another); none for a server's company, whose file cannot
  // be watched, or when the file cannot tell.
  std::function<bool()> file_unchanged_check();
  const std::optional<core::company::Company>& company() const { return company_; }
  // What the header names the open company by: its name, with its file name
  // when another company file of "companies" holds a company of that name
  // (looked at when the company is opened and when its name changes).
  std::string company_label() const;
  const std::optional<Server>& server() const { return server_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::string& actor() const { return actor_; }

  // Installs an opened company (books, its store when local, the record and
  // the key of its draft files: the company file's path, or `remote_key` of a
  // server company's slug); `close_company` forgets it.
  void install_company(std::shared_ptr<engine::Books> books, std::shared_ptr<storage::Store> store,
                       std::optional<core::company::Company> company, std::filesystem::path key);
  void close_company();
  void set_server(std::optional<Server> server) { server_ = std::move(server); }
  void set_company_record(core::company::Company company) { company_ = std::move(company); }

  // ---- the home menu and the Go To palette ----
  std::size_t home_selection() const { return home_selection_; }
  void set_home_selection(std::size_t i) { home_selection_ = i; }
  bool palette_open() const { return palette_open_; }
  // Opens and closes the Go To palette (pushing a screen closes it).
  void set_palette_open(bool open) { palette_open_ = open; }

  // The widget that takes the keyboard when the home menu is on top (or the stack is empty).
  QWidget* home_view() const { return home_view_; }
  // The container whose stacked layout shows the top screen.
  QWidget* body() const { return body_; }

 signals:
  // Anything shown changed: the frame re-reads title, status and hints.
  void changed();

 public:
  // ---- company selection (selection.cpp) ----
  // The company list screen over the company files of "companies".
  Screen companies_screen();
  // Opens a company file given at start or picked from the list (a Vault
  // file opens the unlock form instead; a file whose derived objects are
  // another build's form is converted first, see open_converted).
  void open_file(const std::filesystem::path& path);
  // Converts an opened local file on a thread of its own (conversion.hpp)
  // while the window stays as it is, the status line saying "Bringing the
  // company file up to date… N %"; then opens it as open_company does and
  // says `message` (when not empty). Refused, with the status line saying
  // why, while another conversion runs; a conversion still running when the
  // workspace goes is stopped, its file left as it was.
  void open_converted(std::shared_ptr<storage::Opening> opening, std::filesystem::path path, std::string message);
  // A conversion runs: says so in the status line and answers true.
  bool refuse_while_converting();
  // Installs an opened company after reading its record: the stack becomes
  // the home menu alone and "Opened {}" is shown. A record that cannot be read
  // shows its error and leaves everything as it was (answers false).
  bool open_company(std::shared_ptr<engine::Books> books, std::shared_ptr<storage::Store> store,
                    std::filesystem::path key);
  // Switches the workspace to a books server for the rest of the run.
  void use_server(Server server);
  // Pushes a form screen; its saved or cancelled outcome is handled here (a
  // form that opened a company installs it; any other saved form pops and
  // shows its message). A lock claimed for it just before is released when
  // the form cannot be shown.
  void open_form(std::string title, std::vector<ui::Field> fields, ui::OnSubmit submit);

  // ---- entry screens and reports ----
  // A new accounting voucher of a base kind (open_voucher.cpp). `accounting`
  // keeps invoice kinds on the accounting screen.
  // `carried`: what a switch from the item screen brought along (shown unless a draft was restored).
  void open_voucher(core::voucher::BaseKind kind, std::optional<core::Date> date, bool accounting,
                    const std::optional<voucher::Carried>& carried = std::nullopt);
  // A posted voucher for alteration, on the screen that fits it (open_voucher.cpp).
  void alter_voucher(core::voucher::Voucher voucher);
  // A new item invoice or inventory voucher (open_items.cpp).
  // `carried`: what a switch from the accounting screen brought along (shown unless a draft was restored).
  void open_items(core::voucher::BaseKind kind, std::optional<core::Date> date,
                  const std::optional<voucher::Carried>& carried = std::nullopt);
  // A posted voucher with item lines for alteration on the item screen (open_items.cpp).
  void alter_items(core::voucher::Voucher voucher);
  // Computes a report and pushes its view (open_report.cpp).
  void open_report(engine::reports::ReportRequest request);

  // ---- master forms, lists and the home menu (masters_open.cpp, lists_open.cpp) ----
  // What a form runs after it saved: a creation form opens itself again.
  using FollowUp = std::function<void()>;
  // As the three-argument open_form, with a follow-up command run after a
  // saved message (none: the form just closes). Every saved answer is handled
  // here: a message pops the form, re-reads the company record and runs the
  // follow-up; an opened company is installed; Vault passwords go to
  // change_vault.
  void open_form(std::string title, std::vector<ui::Field> fields, ui::OnSubmit submit, FollowUp follow_up);
  // The creation forms; each opens again after every save.
  void create_group();
  void create_ledger();
  void create_unit();
  void create_stock_item();
  void create_cost_centre();
  // The alteration form of a chart row's record, under its edit lock (the
  // record is read again once the lock is held).
  void alter_master(const std::variant<core::GroupId, core::LedgerId, core::CostCentreId, core::StockItemId>& target);
  // "Ledger Creation" over an accounting voucher screen: the first field holds
  // `typed`; once the ledger is saved the form closes and, when the screen
  // below it is on top again, `created` receives the new ledger's name.
  // Nothing happens without books or when the groups cannot be read.
  void open_ledger_creation_for(std::string typed, std::function<void(const std::string&)> created);
  // The chart of accounts and the voucher register (the current financial
  // year), or none with the reason in the status line.
  std::optional<Screen> chart_screen();
  std::optional<Screen> register_screen();
  // Selects a home-menu entry and dispatches its action to the workspace.
  void open_home_item(std::size_t index);
  // Prints a posted voucher to a PDF in "exports" and says where.
  void print_voucher(core::VoucherId id);

  // ---- the workspace's dialogs and file commands (dialogs.cpp) ----
  void backup();
  void restore();
  void vault_password();
  void import_xml();
  void export_xml();
  void rebuild_balances();
  // Re-keys the open local company's file: closes it, changes its Vault
  // password and opens it again (the stack becomes the home menu alone).
  void change_vault(std::optional<std::string> current, std::optional<std::string> next);

 private:
  void show_top();
  void drop(Screen& screen);
  // The view on top (the home view for the home menu or an empty stack).
  QWidget* top_view() const;
  void clear_status();
  // A key pressed in this workspace's window: a settled notice goes.
  void key_seen();
  friend class KeyWatch;

  std::filesystem::path data_dir_;
  std::string actor_;
  std::vector<Screen> stack_;
  std::vector<std::pair<std::size_t, engine::Lock>> claims_;
  std::optional<core::company::Company> company_;
  std::optional<std::filesystem::path> key_;
  // `company_label` for the name and file it was worked out for.
  struct Label {
    std::string name;
    std::filesystem::path file;
    std::string shown;
  };
  mutable std::optional<Label> label_;
  std::optional<Server> server_;
  std::string status_;
  bool status_error_ = false;
  // Said during the handling still running: no push, key or screen change clears it yet.
  bool status_fresh_ = false;
  std::uint64_t status_said_ = 0;
  // The screen on top once the status settled (an error goes when it leaves).
  QPointer<QWidget> status_about_;
  std::shared_ptr<engine::Books> books_;
  std::shared_ptr<storage::Store> store_;
  // The conversion running, a child of the workspace.
  QPointer<Conversion> conversion_;
  std::size_t home_selection_ = 0;
  bool palette_open_ = false;

  QWidget* body_ = nullptr;
  QStackedLayout* layout_ = nullptr;
  QWidget* home_view_ = nullptr;
};

// An entry screen (the accounting voucher or the item screen) as a Screen:
// its title, focus and master reload are the view's own, and a title change
// (a kind switch) redraws the workspace's header.
template <class Entry>
Screen entry_screen(Workspace& ws, ScreenKind kind, Entry* entry) {
  QPointer<Entry> screen(entry);
  QObject::connect(entry, &Entry::title_changed, &ws, &Workspace::changed);
  return Screen{.kind = kind,
                .view = entry,
                .title = [screen] { return screen ? screen->title() : std::string(); },
                .focus =
                    [screen] {
                      if (screen) screen->focus_current();
                    },
                .reload =
                    [screen] {
                      if (screen) screen->reload_masters();
                    }};
}

}  // namespace ui::workspace
