// The master forms the workspace opens: the creation forms (each opening
// again after a save), the alteration form of a chart row under its edit
// lock, the ledger created from a voucher screen, and what the workspace does
// with every form's outcome.
#include <QPointer>

#include "storage/store.hpp"
#include "ui/forms/master_form.hpp"
#include "ui/forms/masters.hpp"
#include "ui/forms/stock_masters.hpp"
#include "ui/lists/rows.hpp"
#include "ui/workspace/workspace.hpp"

namespace ui::workspace {

namespace {

constexpr std::string_view kNoUnits = "Create a unit first (Home Menu \u2192 Create Unit)";

// Hands a saved ledger's name back to the screen that asked for it, while
// that screen is on top again once the form has closed.
struct NameHandOff {
  QPointer<QWidget> below;
  std::function<void(const std::string&)> created;
};

// `ledger`: the form saves a ledger, whose name an accounting voucher screen
// below it takes.
void push_form(Workspace& ws, std::string title, std::vector<Field> fields, OnSubmit submit,
               Workspace::FollowUp follow_up, std::optional<NameHandOff> hand_off, bool ledger = false) {
  if (fields.empty()) {
    ws.release_closed();  // a lock claimed for this screen guards nothing
    return;
  }
  auto* form = new MasterForm(title, std::move(fields), std::move(submit));
  QPointer<MasterForm> guarded = form;
  QObject::connect(
      form, &MasterForm::form_event, &ws, [&ws, guarded, follow_up, hand_off, ledger](const FormEvent& event) {
        if (!guarded) return;
        const bool on_top = !ws.stack().empty() && ws.stack().back().view == guarded;
        if (event.cancelled()) {
          if (on_top) ws.pop();
          return;
        }
        const Saved* saved = event.saved();
        if (!saved) return;
        if (const auto* opened = std::get_if<SavedKind::Company>(saved)) {
          if (opened->opening) {
            if (on_top) ws.pop();
            ws.open_converted(opened->opening, opened->path, opened->message);
            return;
          }
          // The form stays, with the error in the status line, when the record cannot be read.
          if (!opened->store) return;
          std::shared_ptr<storage::Store> store = opened->store;
          if (ws.open_company(store, store, opened->path)) ws.say(opened->message, false);
          return;
        }
        if (const auto* vault = std::get_if<SavedKind::Vault>(saved)) {
          ws.change_vault(vault->current, vault->new_);  // replaces the stack itself
          return;
        }
        std::optional<std::string> message, name;
        if (const auto* m = std::get_if<SavedKind::Message>(saved)) message = m->text;
        if (const auto* m = std::get_if<SavedKind::Master>(saved)) {
          message = m->message;
          name = m->name;
        }
        if (!message) {  // a result that carries nothing
          if (on_top) ws.pop();
          return;
        }
        ws.say(*message, false);
        // Keeps the header and the feature switches current after an alteration
        // of the company; a failed read keeps the old copy.
        if (ws.books())
          if (auto record = ws.books()->company()) ws.set_company_record(std::move(*record));
        if (!on_top) return;
        ws.pop();
        if (name && hand_off) {
          if (hand_off->below && !ws.stack().empty() && ws.stack().back().view == hand_off->below && hand_off->created)
            hand_off->created(*name);
          return;
        }
        // An entry screen below reads its lists again, keeping what was typed, so
        // the new master can be chosen there; an accounting voucher screen takes a
        // new ledger's name instead (and reads its lists for that).
        if (!ws.stack().empty()) {
          const Screen& top = ws.stack().back();
          if (name && ledger && top.ledger_created) {
            const auto take = top.ledger_created;  // the stack may change under the call
            take(*name);
            return;
          }
          if (top.reload) {
            const auto reload = top.reload;
            reload();
          }
        }
        if (follow_up) follow_up();
      });
  ws.push(Screen{.kind = ScreenKind::Form,
                 .view = form,
                 .title = [title] { return title; },
                 .focus =
                     [guarded] {
                       if (guarded) guarded->focus_active();
                     }});
}

}  // namespace

void Workspace::open_form(std::string title, std::vector<ui::Field> fields, ui::OnSubmit submit, FollowUp follow_up) {
  push_form(*this, std::move(title), std::move(fields), std::move(submit), std::move(follow_up), std::nullopt);
}

void Workspace::create_group() {
  if (!books_) return say(std::string(kNoCompany), true);
  auto groups = books_->groups();
  if (!groups) return say(groups.error().text(), true);
  open_form("Group Creation", masters::group_fields(*groups, nullptr),
            masters::save_group(books_, actor_, std::nullopt), [this] { create_group(); });
}

void Workspace::create_ledger() {
  if (!books_) return say(std::string(kNoCompany), true);
  auto groups = books_->groups();
  if (!groups) return say(groups.error().text(), true);
  push_form(
      *this, "Ledger Creation", masters::ledger_fields(*groups, nullptr, features()),
      masters::save_ledger(books_, actor_, std::nullopt), [this] { create_ledger(); }, std::nullopt, true);
}

void Workspace::create_unit() {
  if (!books_) return say(std::string(kNoCompany), true);
  auto units = books_->units();  // a failed read offers no units and says nothing
  open_form("Unit Creation", stock_masters::unit_fields(units ? *units : std::vector<core::inventory::Unit>{}),
            stock_masters::save_unit(books_, actor_), [this] { create_unit(); });
}

void Workspace::create_stock_item() {
  if (!books_) return say(std::string(kNoCompany), true);
  auto masters = stock_masters::ItemMasters::load(*books_);
  if (!masters) return say(masters.error().text(), true);
  if (masters->units.empty()) return say(std::string(kNoUnits), true);
  open_form("Stock Item Creation", stock_masters::stock_item_fields(*masters, nullptr),
            stock_masters::save_stock_item(books_, actor_, std::nullopt), [this] { create_stock_item(); });
}

void Workspace::create_cost_centre() {
  if (!books_) return say(std::string(kNoCompany), true);
  auto categories = books_->cost_categories();
  if (!categories) return say(categories.error().text(), true);
  auto centres = books_->cost_centres();
  if (!centres) return say(centres.error().text(), true);
  open_form("Cost Centre Creation", masters::cost_centre_fields(*categories, *centres, nullptr),
            masters::save_cost_centre(books_, actor_, std::nullopt), [this] { create_cost_centre(); });
}

namespace {

// A chart row's record with what its form needs, read from the books.
struct MasterForms {
  std::string title;
  engine::Lock lock;
  std::vector<Field> fields;
  OnSubmit submit;
};

template <class T, class Id>
const T* find_by_id(const std::vector<T>& all, Id id) {
  for (const T& one : all)
    if (one.id == id) return &one;
  return nullptr;
}

// Reads the record and builds its form; none when a read fails or the record
// is gone (nothing is shown then).
std::optional<MasterForms> read_master(Workspace& ws, const lists::ChartTarget& target) {
  engine::Books& books = *ws.books();
  auto groups = books.groups();
  if (!groups) {
    ws.say(groups.error().text(), true);
    return std::nullopt;
  }
  if (const auto* id = std::get_if<core::GroupId>(&target)) {
    const core::group::Group* group = find_by_id(*groups, *id);
    if (!group) return std::nullopt;
    return MasterForms{"Group Alteration", engine::Lock{engine::Lock::Group{*id}},
                       masters::group_fields(*groups, group), masters::save_group(ws.books(), ws.actor(), *id)};
  }
  if (const auto* id = std::get_if<core::LedgerId>(&target)) {
    auto ledgers = books.ledgers();
    if (!ledgers) return std::nullopt;
    const core::ledger::Ledger* ledger = find_by_id(*ledgers, *id);
    if (!ledger) return std::nullopt;
    return MasterForms{"Ledger Alteration", engine::Lock{engine::Lock::Ledger{*id}},
                       masters::ledger_fields(*groups, &ledger->input, ws.features()),
                       masters::save_ledger(ws.books(), ws.actor(), *ledger)};
  }
  if (const auto* id = std::get_if<core::CostCentreId>(&target)) {
    auto centres = books.cost_centres();
    if (!centres) return std::nullopt;
    auto categories = books.cost_categories();
    if (!categories) return std::nullopt;
    const core::cost::CostCentre* centre = find_by_id(*centres, *id);
    if (!centre) return std::nullopt;
    return MasterForms{"Cost Centre Alteration", engine::Lock{engine::Lock::CostCentre{*id}},
                       masters::cost_centre_fields(*categories, *centres, centre),
                       masters::save_cost_centre(ws.books(), ws.actor(), *id)};
  }
  const auto id = std::get<core::StockItemId>(target);
  auto items = books.stock_items();
  if (!items) return std::nullopt;
  auto item_masters = stock_masters::ItemMasters::load(books);
  if (!item_masters) return std::nullopt;
  const core::inventory::StockItem* item = find_by_id(*items, id);
  if (!item) return std::nullopt;
  return MasterForms{"Stock Item Alteration", engine::Lock{engine::Lock::StockItem{id}},
                     stock_masters::stock_item_fields(*item_masters, item),
                     stock_masters::save_stock_item(ws.books(), ws.actor(), *item)};
}

}  // namespace

void Workspace::alter_master(const lists::ChartTarget& target) {
  if (!books_) return say(std::string(kNoCompany), true);
  auto first = read_master(*this, target);
  if (!first) return;
  if (!claim(first->lock)) return;
  // Read again under the lock: another user may have saved the record between
  // the first read and the lock, and the form must not save a stale copy.
  auto fresh = read_master(*this, target);
  if (!fresh) {
    release_closed();
    return;
  }
  open_form(std::move(fresh->title), std::move(fresh->fields), std::move(fresh->submit), nullptr);
}

void Workspace::open_ledger_creation_for(std::string typed, std::function<void(const std::string&)> created) {
  if (!books_) return say(std::string(kNoCompany), true);
  auto groups = books_->groups();
  if (!groups) return say(groups.error().text(), true);
  auto fields = masters::ledger_fields(*groups, nullptr, features());
  if (!fields.empty()) fields.front().value = std::move(typed);
  QPointer<QWidget> below = stack_.empty() ? nullptr : stack_.back().view.data();
  push_form(*this, "Ledger Creation", std::move(fields), masters::save_ledger(books_, actor_, std::nullopt), nullptr,
            NameHandOff{below, std::move(created)}, true);
}

}  // namespace ui::workspace
