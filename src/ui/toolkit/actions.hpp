#pragma once
// Actions: every command a key can start, named "namespace::Name" and
// carrying no data, and the registry that builds one from its name (the key
// maps name actions only by text). The whole vocabulary is registered here,
// so the registry is complete before the program's main runs.
//
// A screen listens for the actions it handles on its own widget:
//
//   ui::actions::listen(form, ui::actions::form::kAccept, [this] { accept(); return true; });
//
// A dispatched action goes from the focused widget up the parent chain to the
// first listener that takes it (answers true); a listener that answers false
// lets it go on upwards (an input cell takes Backspace only while it holds
// text, so Backspace on an empty cell reaches the screen).

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

class QWidget;

namespace ui::actions {

// The names of the vocabulary, by namespace.
namespace workspace {
inline constexpr std::string_view kAlterCompany = "workspace::AlterCompany", kAuditTrail = "workspace::AuditTrail",
                                  kBackup = "workspace::Backup", kBalanceSheet = "workspace::BalanceSheet",
                                  kCashFlow = "workspace::CashFlow", kChartOfAccounts = "workspace::ChartOfAccounts",
                                  kCreateCompany = "workspace::CreateCompany",
                                  kCreateCostCategory = "workspace::CreateCostCategory",
                                  kCreateCostCentre = "workspace::CreateCostCentre",
                                  kCreateGodown = "workspace::CreateGodown", kCreateGroup = "workspace::CreateGroup",
                                  kCreateLedger = "workspace::CreateLedger",
                                  kCreateStockCategory = "workspace::CreateStockCategory",
                                  kCreateStockGroup = "workspace::CreateStockGroup",
                                  kCreateStockItem = "workspace::CreateStockItem",
                                  kCreateUnit = "workspace::CreateUnit", kDayBook = "workspace::DayBook",
                                  kExportXml = "workspace::ExportXml", kFundsFlow = "workspace::FundsFlow",
                                  kGoHome = "workspace::GoHome", kGoTo = "workspace::GoTo",
                                  kGodownSummary = "workspace::GodownSummary", kGstr1 = "workspace::Gstr1",
                                  kGstr3b = "workspace::Gstr3b", kImportXml = "workspace::ImportXml",
                                  kLedgerReport = "workspace::LedgerReport", kPayables = "workspace::Payables",
                                  kProfitLoss = "workspace::ProfitLoss", kQuit = "workspace::Quit",
                                  kRatios = "workspace::Ratios", kRebuildBalances = "workspace::RebuildBalances",
                                  kReceivables = "workspace::Receivables", kRestore = "workspace::Restore",
                                  kSelectCompany = "workspace::SelectCompany",
                                  kStockSummary = "workspace::StockSummary", kToggleTheme = "workspace::ToggleTheme",
                                  kTrialBalance = "workspace::TrialBalance",
                                  kVaultPassword = "workspace::VaultPassword", kVerifyData = "workspace::VerifyData",
                                  kVoucherRegister = "workspace::VoucherRegister", kVouchers = "workspace::Vouchers";
}  // namespace workspace
namespace home_menu {
inline constexpr std::string_view kUp = "home_menu::Up", kDown = "home_menu::Down", kOpen = "home_menu::Open";
}
namespace form {
inline constexpr std::string_view kAccept = "form::Accept", kNextChoice = "form::NextChoice",
                                  kPrevChoice = "form::PrevChoice";
}
namespace voucher {
inline constexpr std::string_view kCancelVoucher = "voucher::CancelVoucher", kContra = "voucher::Contra",
                                  kCreateLedger = "voucher::CreateLedger", kCreditNote = "voucher::CreditNote",
                                  kDate = "voucher::Date", kDebitNote = "voucher::DebitNote",
                                  kHistory = "voucher::History", kJournal = "voucher::Journal",
                                  kPayment = "voucher::Payment", kPrint = "voucher::Print",
                                  kPurchase = "voucher::Purchase", kReceipt = "voucher::Receipt",
                                  kSales = "voucher::Sales";
}
namespace items {
inline constexpr std::string_view kDeliveryNote = "items::DeliveryNote", kEInvoice = "items::EInvoice",
                                  kEWayBill = "items::EWayBill", kInclusive = "items::Inclusive",
                                  kPhysicalStock = "items::PhysicalStock", kPurchaseOrder = "items::PurchaseOrder",
                                  kReceiptNote = "items::ReceiptNote", kReverseCharge = "items::ReverseCharge",
                                  kSalesOrder = "items::SalesOrder", kStockJournal = "items::StockJournal",
                                  kToggleMode = "items::ToggleMode";
}
namespace report {
inline constexpr std::string_view kBack = "report::Back", kChangePeriod = "report::ChangePeriod",
                                  kDrill = "report::Drill", kExport = "report::Export", kPrint = "report::Print",
                                  kToggle = "report::Toggle";
}
// The input cell's and the pick list's own actions, bound by the toolkit itself
// (never by a key map): Enter, Escape and Backspace in an input; moving and
// choosing in a list.
namespace input {
inline constexpr std::string_view kEnter = "input::Enter", kEscape = "input::Escape", kBackspace = "input::Backspace";
}
namespace list {
inline constexpr std::string_view kUp = "list::Up", kDown = "list::Down", kPageUp = "list::PageUp",
                                  kPageDown = "list::PageDown";
}

// The 77 names of the vocabulary, "workspace::" first, in registry order.
std::span<const std::string_view> vocabulary();

// An action: its registered name (a static text).
struct Action {
  std::string_view name;
  friend bool operator==(const Action&, const Action&) = default;
};

// Builds the action named `name` (matched whole, case-sensitive). An argument
// given in a key map is accepted and ignored, so it is not passed here. Fails
// with "no action named \"{}\"".
std::expected<Action, std::string> build(std::string_view name);

// A listener answers true when it took the action.
using Listener = std::function<bool()>;

// Makes `widget` listen for `action` (a later listener for the same action on
// the same widget replaces the earlier one). The listener lives with the widget.
void listen(QWidget* widget, std::string_view action, Listener listener);

// Sends `action` from `from` up the parent chain to the first listener that
// takes it; answers whether one did.
bool dispatch(QWidget* from, std::string_view action);

// Whether `from` or one of its ancestors listens for `action` (a dispatch
// from there would reach a listener).
bool listened(const QWidget* from, std::string_view action);

// Tells when `widget`'s listener for `action` does something: a screen whose
// key works only in some states (Print on a saved voucher) says so, and the
// key is offered (named in the hints) only then. A listener without it is
// offered whenever it is there.
void offer_when(QWidget* widget, std::string_view action, std::function<bool()> offered);

// Whether the nearest of `from` and its ancestors that listens for `action`
// offers it now; false when none listens.
bool offered(const QWidget* from, std::string_view action);

}  // namespace ui::actions
