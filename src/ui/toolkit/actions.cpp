/*
 * Keeps the fixed list of action names and routes an action from a widget to whichever listener
 * takes it. Listeners and their availability tests sit in a table attached to each widget as a
 * child object, created on first registration. Dispatching and both queries start at a given
 * widget and climb the parent chain, reading those tables. Registration does not check names
 * against the list; only building an action does.
 */
#include "ui/toolkit/actions.hpp"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <array>
#include <map>
#include <utility>

#include "core/text.hpp"

namespace ui::actions {
namespace {

namespace ws = workspace;
// The size is written out, so one name more fails to compile until it is raised, while one name
// fewer would leave an empty entry at the end.
constexpr std::array<std::string_view, 77> kVocabulary{
    ws::kAlterCompany,
    ws::kAuditTrail,
    ws::kBackup,
    ws::kBalanceSheet,
    ws::kCashFlow,
    ws::kChartOfAccounts,
    ws::kCreateCompany,
    ws::kCreateCostCategory,
    ws::kCreateCostCentre,
    ws::kCreateGodown,
    ws::kCreateGroup,
    ws::kCreateLedger,
    ws::kCreateStockCategory,
    ws::kCreateStockGroup,
    ws::kCreateStockItem,
    ws::kCreateUnit,
    ws::kDayBook,
    ws::kExportXml,
    ws::kFundsFlow,
    ws::kGoHome,
    ws::kGoTo,
    ws::kGodownSummary,
    ws::kGstr1,
    ws::kGstr3b,
    ws::kImportXml,
    ws::kLedgerReport,
    ws::kPayables,
    ws::kProfitLoss,
    ws::kQuit,
    ws::kRatios,
    ws::kRebuildBalances,
    ws::kReceivables,
    ws::kRestore,
    ws::kSelectCompany,
    ws::kStockSummary,
    ws::kToggleTheme,
    ws::kTrialBalance,
    ws::kVaultPassword,
    ws::kVerifyData,
    ws::kVoucherRegister,
    ws::kVouchers,
    home_menu::kUp,
    home_menu::kDown,
    home_menu::kOpen,
    form::kAccept,
    form::kNextChoice,
    form::kPrevChoice,
    voucher::kCancelVoucher,
    voucher::kContra,
    voucher::kCreateLedger,
    voucher::kCreditNote,
    voucher::kDate,
    voucher::kDebitNote,
    voucher::kHistory,
    voucher::kJournal,
    voucher::kPayment,
    voucher::kPrint,
    voucher::kPurchase,
    voucher::kReceipt,
    voucher::kSales,
    items::kDeliveryNote,
    items::kEInvoice,
    items::kEWayBill,
    items::kInclusive,
    items::kPhysicalStock,
    items::kPurchaseOrder,
    items::kReceiptNote,
    items::kReverseCharge,
    items::kSalesOrder,
    items::kStockJournal,
    items::kToggleMode,
    report::kBack,
    report::kChangePeriod,
    report::kDrill,
    report::kExport,
    report::kPrint,
    report::kToggle,
};

// The listeners of one widget: a child object, so they die with it.
class Listeners : public QObject {
 public:
  explicit Listeners(QWidget* owner) : QObject(owner) { setObjectName(kName); }
  static constexpr const char* kName = "qv_action_listeners";
  // The transparent comparator lets a string_view be looked up without building a std::string.
  std::map<std::string, Listener, std::less<>> by_action;
  std::map<std::string, std::function<bool()>, std::less<>> offered;
};

// The class has no Q_OBJECT, so findChild tells it from other children by object name alone. The
// search must stay direct, or a parent would find a descendant's table and seem to listen for its
// actions.
Listeners* listeners_of(const QWidget* widget) {
  return widget->findChild<Listeners*>(Listeners::kName, Qt::FindDirectChildrenOnly);
}

}  // namespace

std::span<const std::string_view> vocabulary() { return kVocabulary; }

std::expected<Action, std::string> build(std::string_view name) {
  for (std::string_view known : kVocabulary) {
    // Returns the registry's own view, not the caller's, so the action stays valid after the
    // caller's buffer is gone.
    if (known == name) return Action{known};
  }
  return std::unexpected("no action named " + core::text::quoted(name));
}

void listen(QWidget* widget, std::string_view action, Listener listener) {
  Listeners* own = listeners_of(widget);
  if (own == nullptr) own = new Listeners(widget);
  own->by_action.insert_or_assign(std::string(action), std::move(listener));
}

bool listened(const QWidget* from, std::string_view action) {
  for (const QWidget* w = from; w; w = w->parentWidget())
    if (const Listeners* own = listeners_of(w); own && own->by_action.contains(action)) return true;
  return false;
}

// May be called before or after listen; replacing the listener later leaves this test in force.
void offer_when(QWidget* widget, std::string_view action, std::function<bool()> offered) {
  Listeners* own = listeners_of(widget);
  if (own == nullptr) own = new Listeners(widget);
  own->offered.insert_or_assign(std::string(action), std::move(offered));
}

bool offered(const QWidget* from, std::string_view action) {
  for (const QWidget* w = from; w; w = w->parentWidget()) {
    const Listeners* own = listeners_of(w);
    // A test without a listener on the same widget counts for nothing, and the climb goes on.
    if (!own || !own->by_action.contains(action)) continue;
    const auto it = own->offered.find(action);
    // The nearest listener decides alone: if its test says false, a willing ancestor is not asked,
    // although a dispatch could still climb to it.
    return it == own->offered.end() || it->second();
  }
  return false;
}

bool dispatch(QWidget* from, std::string_view action) {
  QPointer<QWidget> w = from;
  while (w) {
    // Taken before the listener runs, since that may delete the widget; a parent deleted too reads
    // as null and ends the loop.
    QPointer<QWidget> parent = w->parentWidget();
    if (const Listeners* own = listeners_of(w)) {
      if (const auto it = own->by_action.find(action); it != own->by_action.end()) {
        // A copy: the listener may replace itself or delete its widget.
        const Listener listener = it->second;
        if (listener()) return true;
        if (!w) return false;  // the widget went away without taking the action
      }
    }
    w = parent;
  }
  return false;
}

}  // namespace ui::actions
