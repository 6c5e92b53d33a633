/*
 * Keeps the window's stack of screens, its status line, the edit locks and the open company in
 * step with one another. Screens enter through push or place and leave through pop, remove_top or
 * clear_stack; show_top then puts the top view in the stacked layout and emits changed(). A
 * message counts as fresh until the event loop runs again, and only a settled one can be cleared
 * by a key, a push or a change of screen. Locks are recorded by stack depth, so pop shortens the
 * stack first and then releases whatever lies deeper. The company's books decide which screen an
 * emptied stack falls back to.
 */
#include "ui/workspace/workspace.hpp"

#include "storage/store.hpp"
#include "ui/lists/pick_list.hpp"
#include "ui/lists/rows.hpp"
#include "ui/toolkit/cell.hpp"
#include "ui/toolkit/context.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace ui::workspace {

std::string_view fixed_title(ScreenKind kind) {
  switch (kind) {
    case ScreenKind::Companies:
      return "Select Company";
    case ScreenKind::Home:
      return "Home Menu";
    case ScreenKind::Chart:
      return "Chart of Accounts";
    case ScreenKind::Register:
      return "Voucher Register";
    case ScreenKind::Ledgers:
      return "Select Ledger";
    case ScreenKind::Form:
    case ScreenKind::Voucher:
    case ScreenKind::Items:
    case ScreenKind::Report:
      return "";
  }
  return "";
}

core::company::Features default_features() {
  core::company::Features f;
  f.inventory = true;
  f.gst = true;
  f.tds = false;
  f.cost_centres = false;
  f.multi_currency = false;
  f.bill_wise = true;
  return f;
}

std::filesystem::path remote_key(std::string_view slug) {
  std::string key = "remote-";
  for (char c : slug) {
    // Tested byte by byte, so a character of several UTF-8 bytes gives several dashes. The slug
    // "acme/24 x" becomes "remote-acme-24-x".
    bool keep =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    key += keep ? c : '-';
  }
  return key;
}

// Sees every key pressed in the workspace's window before any other filter
// acts on it (installed after the key router, so asked first) and takes none.
class KeyWatch : public QObject {
 public:
  // The workspace is the parent, so the filter goes when the workspace does. Qt asks the
  // application filter installed last first, which is why this must be built after the key router.
  explicit KeyWatch(Workspace& ws) : QObject(&ws), ws_(ws) { qApp->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A key press is seen once, at its window, as the key router sees it.
    if (event->type() != QEvent::KeyPress || !watched->isWindowType()) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    // A modifier pressed alone does not count; otherwise the Alt of Alt+C would already clear the
    // notice that suggests it.
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta) return false;
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == &ws_ || ws_.isAncestorOf(focus))) ws_.key_seen();
    return false;
  }

 private:
  Workspace& ws_;
};

Workspace::Workspace(std::filesystem::path data_dir, std::string actor, std::optional<std::string> first_message,
                     std::optional<std::filesystem::path> company_file, QWidget* parent)
    : QWidget(parent), data_dir_(std::move(data_dir)), actor_(std::move(actor)) {
  setObjectName("workspace");
  context::set(this, context::kWorkspace);
  setFocusPolicy(Qt::StrongFocus);

  body_ = new QWidget(this);
  body_->setObjectName("screenBody");
  layout_ = new QStackedLayout(body_);
  // The fallback page: it is put in the layout once and shown whenever the top screen has no view,
  // so it is not tied to any stack entry.
  home_view_ = new QWidget(body_);
  home_view_->setObjectName("homeView");
  home_view_->setFocusPolicy(Qt::StrongFocus);
  layout_->addWidget(home_view_);
  new KeyWatch(*this);

  if (first_message) {
    say(*first_message, true);
  } else {
    say("Select a company, or Alt+C to create one", false);
  }
  place(companies_screen());
  focus_top();
  if (company_file) open_file(*company_file);
}

Workspace::~Workspace() = default;

void Workspace::say(std::string text, bool error) {
  status_ = std::move(text);
  status_error_ = error;
  status_fresh_ = true;
  // Each message takes a number so that a timer settles only its own. With messages 1 and 2 said
  // in one handler, the first timer finds 2 and does nothing, and the second settles.
  const std::uint64_t said = ++status_said_;
  // Settles once the key or event that said it has been handled, on the screen then on top.
  QTimer::singleShot(0, this, [this, said] {
    if (said != status_said_) return;
    status_fresh_ = false;
    status_about_ = top_view();
  });
  emit changed();
}

void Workspace::clear_status() {
  if (status_.empty()) return;
  status_.clear();
  status_error_ = false;
  status_fresh_ = false;
  // Makes a timer still pending for the cleared message find another number and do nothing.
  ++status_said_;
  emit changed();
}

void Workspace::key_seen() {
  if (!status_fresh_ && !status_error_) clear_status();
}

QWidget* Workspace::top_view() const {
  // A view that is already deleted reads as null here, so the result is never a dangling widget.
  if (stack_.empty() || stack_.back().kind == ScreenKind::Home || !stack_.back().view) return home_view_;
  return stack_.back().view;
}

void Workspace::place(Screen screen) {
  if (screen.view) {
    screen.view->setParent(body_);
    layout_->addWidget(screen.view);
  }
  stack_.push_back(std::move(screen));
  show_top();
}

void Workspace::push(Screen screen) {
  // A message said by the handler that is now pushing is still fresh and stays, as does an error,
  // which show_top judges.
  if (!status_fresh_ && !status_error_) clear_status();  // a notice about an earlier screen
  set_palette_open(false);
  place(std::move(screen));
  focus_top();
}

// Takes a screen out of the layout but not off the stack; the callers remove the entry themselves.
void Workspace::drop(Screen& screen) {
  if (screen.view) {
    layout_->removeWidget(screen.view);
    screen.view->hide();
    // The screen may be the one whose handler is running: delete it later.
    screen.view->deleteLater();
  }
}

void Workspace::clear_stack() {
  for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) drop(*it);
  stack_.clear();
  show_top();
}

Screen pick_list_screen(ScreenKind kind, QWidget* view, PickList* list) {
  // The callbacks may be called after the list is deleted, so they hold a guarded pointer and then
  // do nothing. With no list or no selection the row is -1, which select_row ignores.
  QPointer<PickList> guarded = list;
  return Screen{.kind = kind,
                .view = view,
                .focus =
                    [guarded] {
                      if (guarded) guarded->filter()->setFocus(Qt::OtherFocusReason);
                    },
                .selected_row = [guarded] { return guarded && guarded->selected() ? int(*guarded->selected()) : -1; },
                .select_row =
                    [guarded](int row) {
                      if (guarded && row >= 0) guarded->select_position(static_cast<std::size_t>(row));
                    }};
}

// Claims keep their recorded depth, so a screen placed next at the same depth takes over the lock
// of the one removed.
void Workspace::remove_top() {
  if (stack_.empty()) return;
  Screen top = std::move(stack_.back());
  stack_.pop_back();
  drop(top);
  show_top();
}

void Workspace::pop() {
  if (!stack_.empty()) {
    Screen top = std::move(stack_.back());
    stack_.pop_back();
    drop(top);
  }
  // Must follow the removal above, since claims are compared with the shortened stack.
  release_closed();
  if (stack_.empty()) {
    if (books_) {
      place(Screen{.kind = ScreenKind::Home});
    } else {
      place(companies_screen());
    }
  }
  // Refresh the screen that is now on top, unless the books it shows did not change.
  while (!stack_.empty()) {
    Screen& top = stack_.back();
    if (top.unchanged && top.unchanged()) break;
    if ((top.kind == ScreenKind::Chart || top.kind == ScreenKind::Register) && top.rebuild) {
      // Read before the rebuild, while the old view still exists to be asked.
      std::optional<int> row;
      if (top.selected_row) row = top.selected_row();
      auto rebuilt = top.rebuild();
      // From here the reference `top` refers to a moved-from and then removed entry and must not
      // be used.
      Screen old = std::move(stack_.back());
      stack_.pop_back();
      drop(old);
      if (!rebuilt) continue;  // its error is in the status line; look at the screen below
      place(std::move(*rebuilt));
      if (row && *row >= 0 && stack_.back().select_row) stack_.back().select_row(*row);
      break;
    }
    if (top.kind == ScreenKind::Report && top.refresh) top.refresh();
    break;
  }
  // Reached with an empty stack when every screen looked at failed to rebuild.
  if (stack_.empty()) place(books_ ? Screen{.kind = ScreenKind::Home} : companies_screen());
  focus_top();
}

std::function<bool()> Workspace::file_unchanged_check() {
  if (!store_) return {};
  auto stamp = store_->file_stamp();
  if (!stamp) return {};
  // Held weakly so that a screen's check does not keep a closed company's store alive. A different
  // store, even on the same file, counts as changed.
  std::weak_ptr<storage::Store> weak = store_;
  return [this, weak, stamp = *stamp] {
    auto store = weak.lock();
    if (!store || store != store_) return false;
    auto now = store->file_stamp();
    return now && *now == stamp;
  };
}

void Workspace::show_top() {
  QWidget* shown = home_view_;
  if (!stack_.empty() && stack_.back().view) shown = stack_.back().view;
  // An error about a screen that is no longer on top goes.
  if (status_error_ && !status_fresh_ && top_view() != status_about_.data()) clear_status();
  layout_->setCurrentWidget(shown);
  emit changed();
}

void Workspace::focus_top() {
  show_top();
  if (stack_.empty() || stack_.back().kind == ScreenKind::Home || !stack_.back().view) {
    home_view_->setFocus(Qt::OtherFocusReason);
  } else if (stack_.back().focus) {
    stack_.back().focus();
  } else {
    stack_.back().view->setFocus(Qt::OtherFocusReason);
  }
  emit changed();
}

std::string Workspace::title() const {
  if (stack_.empty()) return "Home Menu";
  const Screen& top = stack_.back();
  if (top.title) return top.title();
  return std::string(fixed_title(top.kind));
}

bool Workspace::claim(const engine::Lock& lock) {
  if (!books_) return false;
  if (auto r = books_->lock(lock, actor_); !r) {
    say(r.error().text(), true);
    return false;
  }
  // The guarded screen is not on the stack yet, hence the 1: with two screens open the claim gets
  // depth 3, and it is released once the stack is back to two. On false nothing is recorded and
  // the caller must not push.
  claims_.emplace_back(stack_.size() + 1, lock);
  return true;
}

void Workspace::release_closed() {
  std::vector<std::pair<std::size_t, engine::Lock>> kept, released;
  for (auto& c : claims_) (c.first <= stack_.size() ? kept : released).push_back(c);
  claims_ = std::move(kept);
  // Without books the deeper claims are forgotten but not unlocked, so locks have to be released
  // before close_company.
  if (!books_) return;
  for (const auto& [depth, lock] : released) (void)books_->unlock(lock, actor_);  // failures are ignored
}

core::company::Features Workspace::features() const { return company_ ? company_->features : default_features(); }

std::optional<engine::reports::Period> Workspace::default_period() const {
  if (!company_) return std::nullopt;
  return default_period_of(*company_, local_today());
}

namespace {
// The draft file stem of a company key: the file name less a final ".ledger".
std::optional<std::string> draft_stem(const std::optional<std::filesystem::path>& key) {
  if (!key) return std::nullopt;
  std::string name = key->filename().string();
  constexpr std::string_view ext = ".ledger";
  // "acme.ledger" gives "acme", while a file named just ".ledger" keeps its name. "..ledger" would
  // leave ".", which the next line turns down.
  if (name.size() > ext.size() && name.ends_with(ext)) name.resize(name.size() - ext.size());
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}
}  // namespace

std::optional<std::filesystem::path> Workspace::draft_path() const {
  auto stem = draft_stem(key_);
  if (!stem) return std::nullopt;
  return data_dir_ / "drafts" / (*stem + ".json");
}

std::optional<std::filesystem::path> Workspace::items_draft_path() const {
  auto stem = draft_stem(key_);
  if (!stem) return std::nullopt;
  // The suffix keeps this draft apart from the accounting one: "acme-items.json" beside
  // "acme.json".
  return data_dir_ / "drafts" / (*stem + "-items.json");
}

void Workspace::install_company(std::shared_ptr<engine::Books> books, std::shared_ptr<storage::Store> store,
                                std::optional<core::company::Company> company, std::filesystem::path key) {
  books_ = std::move(books);
  store_ = std::move(store);
  company_ = std::move(company);
  key_ = std::move(key);
  label_.reset();
  home_selection_ = 0;
}

std::string Workspace::company_label() const {
  if (!company_) return {};
  // A server's company is named by the server's list, not by a file here.
  if (!store_ || !key_) return company_->name;
  // The name is compared as well because set_company_record can change it without resetting the
  // label.
  if (!label_ || label_->name != company_->name || label_->file != *key_)
    label_ = Label{company_->name, *key_, lists::company_label(data_dir_ / "companies", *key_, company_->name)};
  return label_->shown;
}

void Workspace::close_company() {
  books_.reset();
  store_.reset();
  company_.reset();
  key_.reset();
  label_.reset();
}

}  // namespace ui::workspace
