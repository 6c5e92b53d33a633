// The workspace's commands other than reports: each listens on the
// workspace's root for its action (from a key, the home menu or the Go To
// palette), checks its guards in order and runs the workspace method that
// opens its screen or form.
#include "ui/workspace/commands.hpp"

#include "ui/forms/masters.hpp"
#include "ui/forms/stock_masters.hpp"
#include "ui/toolkit/actions.hpp"
#include "ui/workspace/workspace.hpp"

namespace ui::workspace {

namespace {

namespace aw = ui::actions::workspace;

// The godown, stock group and stock category forms: the existing records as
// parents under "Under" (a failed read offers none, silently). Each is its own
// follow-up: after a save a fresh form of its kind opens, its "Under" list read
// again so that it offers the record just saved.
template <class Read, class Save>
void tree_form(Workspace& ws, std::string title, Read read, Save save) {
  if (!ws.books()) return ws.say(std::string(kNoCompany), true);
  auto nodes = read(*ws.books());
  using Nodes = std::remove_cvref_t<decltype(*nodes)>;
  Workspace* w = &ws;
  auto again = [w, title, read, save] { tree_form(*w, title, read, save); };
  ws.open_form(title, stock_masters::tree_fields(nodes ? *nodes : Nodes{}, "Under"), save(ws.books(), ws.actor()),
               std::move(again));
}

void create_cost_category(Workspace& ws) {
  if (!ws.books()) return ws.say(std::string(kNoCompany), true);
  Workspace* w = &ws;
  ws.open_form("Cost Category Creation", {Field{.key = "name", .label = "Name"}},
               masters::save_cost_category(ws.books(), ws.actor()), [w] { create_cost_category(*w); });
}

void alter_company(Workspace& ws) {
  if (!ws.books()) return ws.say(std::string(kNoCompany), true);
  if (!ws.claim(engine::Lock{engine::Lock::Company{}})) return;
  // Read under the lock, so the form never saves a copy older than the books'.
  auto record = ws.books()->company();
  if (!record) {
    ws.say(record.error().text(), true);
    ws.release_closed();  // the claim guards no screen
    return;
  }
  ws.set_company_record(*record);
  ws.open_form("Company Alteration", masters::company_fields(&*record), masters::alter_company(ws.books(), ws.actor()),
               nullptr);
}

}  // namespace

void install_commands(Workspace& ws) {
  auto on = [&ws](std::string_view action, std::function<void()> run) {
    actions::listen(&ws, action, [run = std::move(run)] {
      run();
      return true;
    });
  };
  Workspace* w = &ws;

  on(aw::kAlterCompany, [w] { alter_company(*w); });
  on(aw::kCreateGroup, [w] { w->create_group(); });
  on(aw::kCreateLedger, [w] { w->create_ledger(); });
  on(aw::kCreateUnit, [w] { w->create_unit(); });
  on(aw::kCreateStockItem, [w] { w->create_stock_item(); });
  on(aw::kCreateCostCentre, [w] { w->create_cost_centre(); });
  on(aw::kCreateGodown, [w] {
    tree_form(
        *w, "Godown Creation", [](engine::Books& b) { return b.godowns(); }, stock_masters::save_godown);
  });
  on(aw::kCreateStockGroup, [w] {
    tree_form(
        *w, "Stock Group Creation", [](engine::Books& b) { return b.stock_groups(); }, stock_masters::save_stock_group);
  });
  on(aw::kCreateStockCategory, [w] {
    tree_form(
        *w, "Stock Category Creation", [](engine::Books& b) { return b.stock_categories(); },
        stock_masters::save_stock_category);
  });
  on(aw::kCreateCostCategory, [w] { create_cost_category(*w); });

  // The chart shown already: Alt+H there opens no second one, and is not named.
  const auto charted = [w] { return !w->stack().empty() && w->stack().back().kind == ScreenKind::Chart; };
  on(aw::kChartOfAccounts, [w, charted] {
    if (charted()) return;
    if (auto screen = w->chart_screen()) w->push(std::move(*screen));
  });
  actions::offer_when(w, aw::kChartOfAccounts, [charted] { return !charted(); });
  on(aw::kVoucherRegister, [w] {
    if (auto screen = w->register_screen()) w->push(std::move(*screen));
  });

  on(aw::kBackup, [w] { w->backup(); });
  on(aw::kRestore, [w] { w->restore(); });
  on(aw::kVaultPassword, [w] { w->vault_password(); });
  on(aw::kImportXml, [w] { w->import_xml(); });
  on(aw::kExportXml, [w] { w->export_xml(); });
  on(aw::kRebuildBalances, [w] { w->rebuild_balances(); });
}

}  // namespace ui::workspace
