// The report commands: each builds its request for the default period and
// opens the report; the ledger account goes through the ledger list first.
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "ui/lists/pick_list.hpp"
#include "ui/lists/rows.hpp"
#include "ui/toolkit/actions.hpp"
#include "ui/toolkit/cell.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/workspace/commands.hpp"
#include "ui/workspace/workspace.hpp"

namespace ui::workspace {
namespace {

namespace aw = ui::actions::workspace;
using Req = engine::reports::ReportRequest;
using Period = engine::reports::Period;

// The request of a command for the default period.
using Build = Req (*)(const Period&);

struct ReportCommand {
  std::string_view action;
  // A plain function pointer: the lambdas below capture nothing, so they convert to it and the
  // table can be constexpr.
  Build build;
};

// Most statements take the whole period, but godowns and outstandings are as of its last day: for
// 1 April to 31 March they get 31 March. The data check ignores the period. The ledger account is
// not here because it also needs a ledger.
constexpr ReportCommand kCommands[] = {
    {aw::kTrialBalance,
     [](const Period& p) -> Req {
       return Req::TrialBalance{p, false};
     }},
    {aw::kProfitLoss,
     [](const Period& p) -> Req {
       return Req::ProfitLoss{p, false};
     }},
    {aw::kBalanceSheet,
     [](const Period& p) -> Req {
       return Req::BalanceSheet{p, false};
     }},
    {aw::kDayBook, [](const Period& p) -> Req { return Req::DayBook{p}; }},
    {aw::kCashFlow, [](const Period& p) -> Req { return Req::CashFlow{p}; }},
    {aw::kFundsFlow, [](const Period& p) -> Req { return Req::FundsFlow{p}; }},
    {aw::kRatios, [](const Period& p) -> Req { return Req::Ratios{p}; }},
    {aw::kAuditTrail, [](const Period& p) -> Req { return Req::AuditTrail{p}; }},
    {aw::kStockSummary, [](const Period& p) -> Req { return Req::StockSummary{p}; }},
    {aw::kGodownSummary, [](const Period& p) -> Req { return Req::Godowns{p.to}; }},
    {aw::kReceivables,
     [](const Period& p) -> Req {
       return Req::Outstanding{true, p.to};
     }},
    {aw::kPayables,
     [](const Period& p) -> Req {
       return Req::Outstanding{false, p.to};
     }},
    {aw::kGstr1, [](const Period& p) -> Req { return Req::Gstr1{p}; }},
    {aw::kGstr3b, [](const Period& p) -> Req { return Req::Gstr3b{p}; }},
    {aw::kVerifyData, [](const Period&) -> Req { return Req::DataCheck{}; }},
};

// Without books the user gets an error; with books but no default period the command ends without
// a word. The period is asked for even when the request does not use it.
void run(Workspace& ws, Build build) {
  if (!ws.books()) return ws.say(std::string(kNoCompany), true);
  const auto period = ws.default_period();
  if (!period) return;
  ws.open_report(build(*period));
}

// "Select Ledger": the ledgers in a pick list; the chosen one's account opens
// for the default period once the list is off the stack.
void ledger_report(Workspace& ws) {
  if (!ws.books()) return ws.say(std::string(kNoCompany), true);
  auto rows = lists::ledger_choices(*ws.books());
  if (!rows) return ws.say(rows.error().text(), true);

  auto* view = new QWidget();
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(7);
  const std::string_view title = fixed_title(ScreenKind::Ledgers);
  auto* heading = new QLabel(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())), view);
  heading->setObjectName("screenTitle");
  theme::set_role(heading, "title");
  column->addWidget(heading);
  auto* list = new PickList("Type a ledger name \u00b7 Enter shows its account", view);
  list->set_rows(std::move(*rows));
  // The first row is selected so that Enter works at once; an empty list has no position 0 to
  // select.
  if (list->size() > 0) list->select_position(0);
  column->addWidget(list, 1);

  // The handlers below have the workspace as their context, so they hold the list and its view
  // through pointers that turn null when Qt deletes the widgets.
  QPointer<PickList> guarded = list;
  QPointer<QWidget> screen_view = view;
  Workspace* w = &ws;
  // Compares views, so a pop can only take this list off and not a screen that has since come
  // above it.
  auto on_top = [w, screen_view] { return !w->stack().empty() && w->stack().back().view == screen_view; };
  QObject::connect(list, &PickList::chosen, &ws, [w, guarded, on_top](std::size_t position) {
    if (!guarded || position >= guarded->visible().size()) return;
    // The id is copied out before the pop, which may delete the list together with its rows.
    const core::LedgerId id = guarded->row<lists::LedgerChoice>(position).id;
    if (on_top()) w->pop();
    // The books are looked up again, since they may have changed between opening the list and
    // choosing from it.
    if (!w->books()) return w->say(std::string(kNoCompany), true);
    const auto period = w->default_period();
    if (!period) return;
    w->open_report(Req::LedgerAccount{id, *period});
  });
  QObject::connect(list, &PickList::cancelled, &ws, [w, on_top] {
    if (on_top()) w->pop();
  });
  ws.push(pick_list_screen(ScreenKind::Ledgers, view, list));
}

}  // namespace

void install_report_commands(Workspace& ws) {
  Workspace* w = &ws;
  for (const auto& c : kCommands) {
    // Each listener keeps its own copy of the function pointer. It returns true even when run()
    // refuses, so the command counts as handled.
    actions::listen(&ws, c.action, [w, build = c.build] {
      run(*w, build);
      return true;
    });
  }
  actions::listen(&ws, aw::kLedgerReport, [w] {
    ledger_report(*w);
    return true;
  });
}

}  // namespace ui::workspace
