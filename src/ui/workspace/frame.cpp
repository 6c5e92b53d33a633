/*
 * Builds the fixed surroundings of a `Workspace` (header, key hints, status line, Home menu and Go
 * To palette) and installs the handlers of its actions. Menu and palette are tables of labels and
 * action names; a palette choice is dispatched on the workspace under its action name, as a bound
 * key would be. The state stays in the workspace: `Frame` copies it into its widgets whenever
 * `changed` is emitted. The key hints are also worked out again, a little later, when the focus or
 * an open question changes. Listeners are installed in a fixed order, plain answers first and the
 * real commands over them.
 */
#include "ui/workspace/frame.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "storage/file/data_dir.hpp"
#include "ui/forms/masters.hpp"
#include "ui/lists/pick_list.hpp"
#include "ui/toolkit/actions.hpp"
#include "ui/toolkit/cell.hpp"
#include "ui/toolkit/context.hpp"
#include "ui/toolkit/key_router.hpp"
#include "ui/toolkit/keystroke.hpp"
#include "ui/toolkit/qtext.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/workspace/commands.hpp"
#include "ui/workspace/workspace.hpp"

namespace ui::workspace {

namespace aw = ui::actions::workspace;

// The palette's rows: the label, drawn as a plain row (found by ADL from the pick list).
inline const std::string& search_text(const GoToItem& item) { return item.label; }
inline lists::RowView view(const GoToItem& item) { return lists::RowView{.name = item.label}; }

// The position in this table is the row's identity: the home selection, the letter lookup and the
// drawn labels all use it. Rows of one section must stand together, because a heading is made
// wherever the section changes. Letters are written in lower case, as the lookup folds to it, and
// must differ, as the first match wins; 0 means no letter.
const std::vector<HomeItem>& home_menu() {
  static const std::vector<HomeItem> items{
      {"Masters", "Create Group", aw::kCreateGroup, 'g'},
      {"Masters", "Create Ledger", aw::kCreateLedger, 'l'},
      {"Masters", "Create Cost Centre", aw::kCreateCostCentre, 'o'},
      {"Masters", "Create Cost Category", aw::kCreateCostCategory, 0},
      {"Masters", "Chart of Accounts", aw::kChartOfAccounts, 'h'},
      {"Inventory", "Create Stock Item", aw::kCreateStockItem, 'e'},
      {"Inventory", "Create Stock Group", aw::kCreateStockGroup, 'u'},
      {"Inventory", "Create Unit", aw::kCreateUnit, 'n'},
      {"Inventory", "Create Godown", aw::kCreateGodown, 'w'},
      {"Inventory", "Create Stock Category", aw::kCreateStockCategory, 0},
      {"Transactions", "Vouchers", aw::kVouchers, 'v'},
      {"Transactions", "Voucher Register", aw::kVoucherRegister, 'r'},
      {"Transactions", "Day Book", aw::kDayBook, 'k'},
      {"Reports", "Balance Sheet", aw::kBalanceSheet, 'b'},
      {"Reports", "Profit & Loss A/c", aw::kProfitLoss, 'p'},
      {"Reports", "Trial Balance", aw::kTrialBalance, 't'},
      {"Reports", "Ledger Account", aw::kLedgerReport, 'd'},
      {"Reports", "Receivables", aw::kReceivables, 'c'},
      {"Reports", "Payables", aw::kPayables, 'a'},
      {"Reports", "Stock Summary", aw::kStockSummary, 'y'},
      {"Reports", "Godown Summary", aw::kGodownSummary, 0},
      {"Reports", "Cash Flow", aw::kCashFlow, 'f'},
      {"Reports", "Funds Flow", aw::kFundsFlow, 0},
      {"Reports", "Ratio Analysis", aw::kRatios, 'x'},
      {"Reports", "Audit Trail", aw::kAuditTrail, 'z'},
      {"GST", "GSTR-1", aw::kGstr1, '1'},
      {"GST", "GSTR-3B", aw::kGstr3b, '3'},
      {"Company", "Select Company", aw::kSelectCompany, 's'},
      {"Company", "Company Details", aw::kAlterCompany, 'i'},
      {"Company", "Vault Password", aw::kVaultPassword, 0},
      {"Utilities", "Verify Data", aw::kVerifyData, 0},
      {"Utilities", "Rebuild Balances", aw::kRebuildBalances, 0},
      {"Utilities", "Backup", aw::kBackup, 0},
      {"Utilities", "Restore", aw::kRestore, 0},
      {"Utilities", "Import XML", aw::kImportXml, 0},
      {"Utilities", "Export XML", aw::kExportXml, 0},
      {"Utilities", "Toggle Theme", aw::kToggleTheme, 'm'},
      {"Utilities", "Quit", aw::kQuit, 'q'},
  };
  return items;
}

// Folds ASCII capitals only, so 'V' finds "Vouchers" at 10 and '1' finds "GSTR-1" unchanged. Rows
// with key 0 are passed over, so a zero character does not select the first of them. Answers -1
// when no row has the letter.
int home_index_for_key(char c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const auto& items = home_menu();
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].key != 0 && items[i].key == c) return static_cast<int>(i);
  return -1;
}

// Without a company just four rows are offered: the two company commands, the theme and Quit. The
// rows that need books are put between these pairs, so both ends of the list stay the same.
std::vector<GoToItem> goto_items(bool company_open) {
  std::vector<GoToItem> items{{"Select Company", aw::kSelectCompany}, {"Create Company", aw::kCreateCompany}};
  if (company_open) {
    const std::vector<GoToItem> more{
        {"Home Menu", aw::kGoHome},
        {"Vouchers", aw::kVouchers},
        {"Day Book", aw::kDayBook},
        {"Trial Balance", aw::kTrialBalance},
        {"Profit & Loss A/c", aw::kProfitLoss},
        {"Balance Sheet", aw::kBalanceSheet},
        {"Ledger Account", aw::kLedgerReport},
        {"Outstanding Receivables", aw::kReceivables},
        {"Outstanding Payables", aw::kPayables},
        {"Stock Summary", aw::kStockSummary},
        {"Godown Summary", aw::kGodownSummary},
        {"GSTR-1", aw::kGstr1},
        {"GSTR-3B", aw::kGstr3b},
        {"Cash Flow", aw::kCashFlow},
        {"Funds Flow", aw::kFundsFlow},
        {"Ratio Analysis", aw::kRatios},
        {"Audit Trail", aw::kAuditTrail},
        {"Verify Data", aw::kVerifyData},
        {"Rebuild Balances", aw::kRebuildBalances},
        {"Backup", aw::kBackup},
        {"Restore", aw::kRestore},
        {"Vault Password", aw::kVaultPassword},
        {"Import XML", aw::kImportXml},
        {"Export XML", aw::kExportXml},
        {"Create Stock Item", aw::kCreateStockItem},
        {"Create Stock Group", aw::kCreateStockGroup},
        {"Create Stock Category", aw::kCreateStockCategory},
        {"Create Unit", aw::kCreateUnit},
        {"Create Godown", aw::kCreateGodown},
        {"Voucher Register", aw::kVoucherRegister},
        {"Chart of Accounts", aw::kChartOfAccounts},
        {"Create Cost Centre", aw::kCreateCostCentre},
        {"Create Cost Category", aw::kCreateCostCategory},
        {"Create Group", aw::kCreateGroup},
        {"Create Ledger", aw::kCreateLedger},
        {"Company Details", aw::kAlterCompany},
    };
    items.insert(items.end(), more.begin(), more.end());
  }
  items.push_back({"Toggle Theme", aw::kToggleTheme});
  items.push_back({"Quit", aw::kQuit});
  return items;
}

// The order here is the order in the panel. A label may occur twice for different actions, such as
// "Print" for a voucher and for a report; `shown_hints` drops the one the focused screen does not
// act on.
const std::vector<KeyHint>& key_hints() {
  namespace v = ui::actions::voucher;
  namespace it = ui::actions::items;
  namespace r = ui::actions::report;
  static const std::vector<KeyHint> hints{
      {"Go To", aw::kGoTo, false},
      {"Accept", ui::actions::form::kAccept, false},
      {"Date", v::kDate, true},
      {"Contra", v::kContra, true},
      {"Payment", v::kPayment, true},
      {"Receipt", v::kReceipt, true},
      {"Journal", v::kJournal, true},
      {"Sales", v::kSales, true},
      {"Purchase", v::kPurchase, true},
      {"Credit Note", v::kCreditNote, true},
      {"Debit Note", v::kDebitNote, true},
      {"New Ledger", v::kCreateLedger, true},
      {"Cancel Voucher", v::kCancelVoucher, true},
      {"Print", v::kPrint, true},
      {"History", v::kHistory, true},
      {"E-Invoice", it::kEInvoice, true},
      {"E-Way Bill", it::kEWayBill, true},
      {"Reverse Charge", it::kReverseCharge, true},
      {"Tax Inclusive", it::kInclusive, true},
      {"Purchase Order", it::kPurchaseOrder, true},
      {"Sales Order", it::kSalesOrder, true},
      {"Stock Journal", it::kStockJournal, true},
      {"Delivery Note", it::kDeliveryNote, true},
      {"Receipt Note", it::kReceiptNote, true},
      {"Physical Stock", it::kPhysicalStock, true},
      {"Item / Accounting", it::kToggleMode, true},
      {"Drill Down", r::kDrill, true},
      {"Back", r::kBack, true},
      {"Detailed", r::kToggle, true},
      {"Period", r::kChangePeriod, true},
      {"Export", r::kExport, true},
      {"Print", r::kPrint, true},
      {"Company", aw::kSelectCompany, false},
      {"Create Company", aw::kCreateCompany, false},
      {"Company Details", aw::kAlterCompany, true},
      {"Chart of Accounts", aw::kChartOfAccounts, true},
      {"New Ledger", aw::kCreateLedger, true},
      {"New Group", aw::kCreateGroup, true},
      {"Theme", aw::kToggleTheme, false},
      {"Quit", aw::kQuit, false},
  };
  return hints;
}

// Answers pairs of label and raw keystroke text, at most one for each hint. Without a focus widget
// the screen's offer and the key's resolution cannot be asked, so each hint allowed by the company
// state is shown with its first readable key.
std::vector<std::pair<std::string, std::string>> shown_hints(const KeyRouter& router, bool company_open,
                                                             const QWidget* focus) {
  // A question takes every key: only its answers act.
  if (auto answers = question_answers(focus)) return std::move(*answers);
  std::vector<std::pair<std::string, std::string>> rows;
  const std::vector<std::string> path = focus ? context::path(focus) : std::vector<std::string>{};
  for (const KeyHint& hint : key_hints()) {
    if (hint.needs_company && !company_open) continue;
    // Only what the focused screen acts on now: a key bound there without a
    // handler, or one its screen does not offer in its state, does nothing.
    if (focus && !actions::offered(focus, hint.action)) continue;
    // An action may have several keys. The first one that still leads to it from the focused
    // widget is shown; a key that resolves to another action there is skipped and the next one
    // tried. With none left the hint is not shown.
    for (const std::string& text : router.keys_for(hint.action)) {
      auto keystroke = Keystroke::parse(text);
      if (!keystroke) continue;
      if (focus) {
        auto won = router.resolve(*keystroke, path);
        if (!won || won->name != hint.action) continue;
      }
      rows.emplace_back(std::string(hint.label), text);
      break;
    }
  }
  return rows;
}

// Turns a binding such as "ctrl-a" into "Ctrl+A". An empty text gives an empty label.
std::string key_label(std::string_view keystroke) {
  std::string out;
  std::size_t start = 0;
  while (start <= keystroke.size()) {
    std::size_t end = keystroke.find('-', start);
    // A dash in the last place is the key itself, not a separator. "ctrl--" is cut into "ctrl" and
    // "-" and reads "Ctrl+-"; without this test the second part would come out empty.
    if (end == std::string_view::npos || end == keystroke.size() - 1) end = keystroke.size();
    std::string part(keystroke.substr(start, end - start));
    if (!out.empty()) out += "+";
    if (part == "ctrl") part = "Ctrl";
    else if (part == "alt") part = "Alt";
    else if (part == "shift") part = "Shift";
    else if (part == "escape") part = "Esc";
    else if (part == "pageup") part = "PgUp";
    else if (part == "pagedown") part = "PgDn";
    else if (!part.empty()) {
      for (char& c : part) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // Longer names get one capital: "enter" becomes "ENTER" and then "Enter". A name that starts
      // with F is left in capitals, so "f10" stays "F10".
      if (part.size() > 1 && part[0] != 'F') {
        for (std::size_t i = 1; i < part.size(); ++i)
          part[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(part[i])));
      }
    }
    out += part;
    start = end + 1;
  }
  return out;
}

std::string fy_range(const core::company::Company& company, core::Date today) {
  // Books that begin in the future show their first year, not one from before they exist.
  const core::Date d = std::max(today, company.books_from);
  const core::Date start = company.fy_containing(d);
  // The end is the day before the next year starts. For a year that begins on 1 April 2024 the
  // next begins on 1 April 2025, so the range ends on 31 March 2025.
  const core::Date end = company.fy_start_of_next(start).add_days(-1);
  return start.display() + " to " + end.display();
}

namespace {

// The colour of the current theme as "#rrggbb", without its alpha. The text keeps that colour, so
// every sheet or row built from it has to be built again after a theme change.
QString hex(std::string_view role) { return theme::color(role).name(QColor::HexRgb); }

// The row text of a home menu entry: its key letter bold and underlined where
// the label holds it, else the key in upper case after the label, muted.
QString home_row_html(const HomeItem& item) {
  const QString label = qs(item.label);
  if (item.key == 0) return label.toHtmlEscaped();
  // Only the first match is marked: 'e' in "Create Stock Item" underlines the third letter. The
  // label is cut before its parts are escaped, so a position found here cannot fall inside an
  // escaped character such as the one in "Profit & Loss A/c".
  for (qsizetype i = 0; i < label.size(); ++i) {
    QChar c = label[i];
    if (c.unicode() < 128 && c.toLower() == QChar(item.key)) {
      return label.left(i).toHtmlEscaped() + "<b><u>" + QString(c).toHtmlEscaped() + "</u></b>" +
             label.mid(i + 1).toHtmlEscaped();
    }
  }
  // Reached when the label lacks the letter, as with 'x' for "Ratio Analysis", which gets an X
  // after it.
  return label.toHtmlEscaped() + "<span style=\"color:" + hex("muted.foreground") + "; font-size:10px;\">&nbsp;&nbsp;" +
         QString(QChar(item.key)).toUpper() + "</span>";
}

// Everything the frame draws, kept to be refreshed from the workspace's state.
class Frame : public QObject {
 public:
  // The workspace is the parent and so deletes the frame. The router is only referred to and has
  // to outlive it.
  Frame(Workspace& ws, const KeyRouter& router) : QObject(&ws), ws_(ws), router_(router) { build(); }

  // Watches the Home view for the menu letters and the workspace for its size. A letter that opens
  // a row is consumed; everything else goes on as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == ws_.home_view() && event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      // The keypad flag is dropped so that 1 and 3 typed there open the GST rows too. Other
      // modifiers still count: a capital from Caps Lock works, while Shift with a letter is left
      // alone.
      const auto mods = key->modifiers() & ~Qt::KeypadModifier;
      const QString text = key->text();
      if (mods == Qt::NoModifier && text.size() == 1 && text[0].unicode() < 128) {
        const int index = home_index_for_key(static_cast<char>(text[0].unicode()));
        if (index >= 0) {
          open_home_item(static_cast<std::size_t>(index));
          return true;
        }
      }
    }
    if (watched == &ws_ && event->type() == QEvent::Resize) place_palette();
    return QObject::eventFilter(watched, event);
  }

 private:
  // The order matters at the end: the Home view and the palette must exist before the event
  // filters and the first `refresh`, which both use them.
  void build() {
    ws_.setObjectName("workspace");
    // No screen's content changes the window's size: the workspace and the
    // screen body claim no minimum of their own, so what does not fit is
    // clipped (or scrolled and elided by the screen) inside the body.
    ws_.setMinimumSize(1, 1);
    ws_.body()->setMinimumSize(1, 1);
    auto* root = new QVBoxLayout(&ws_);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    header_ = new QWidget(&ws_);
    header_->setObjectName("header");
    auto* head = new QHBoxLayout(header_);
    head->setContentsMargins(10, 3, 10, 3);
    head->setSpacing(14);
    product_ = add_label(header_, head, "product", "Quorvantis");
    company_ = add_label(header_, head, "headerCompany", "");
    fy_ = add_label(header_, head, "headerYear", "");
    title_ = add_label(header_, head, "title", "");
    head->addStretch(1);
    date_ = add_label(header_, head, "headerDate", "");
    root->addWidget(header_);

    auto* row = new QWidget(&ws_);
    row->setObjectName("bodyRow");
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    row_layout->setSpacing(0);
    ws_.body()->setParent(row);
    // The body takes all the width the hint panel leaves; the panel is fixed at 190, so changing
    // hints do not move the screen.
    row_layout->addWidget(ws_.body(), 1);
    hints_ = new QWidget(row);
    hints_->setObjectName("keyHints");
    hints_->setFixedWidth(190);
    hint_layout_ = new QVBoxLayout(hints_);
    hint_layout_->setContentsMargins(7, 7, 7, 7);
    hint_layout_->setSpacing(3);
    // The stretch stays last and holds the rows at the top; `refresh_hints` inserts new rows
    // before it.
    hint_layout_->addStretch(1);
    row_layout->addWidget(hints_);
    root->addWidget(row, 1);

    status_ = new QLabel(&ws_);
    status_->setObjectName("status");
    status_->setContentsMargins(10, 2, 10, 2);
    root->addWidget(status_);

    build_home();
    build_palette();
    install_listeners();

    // A resize calls `place_palette`, which uses the palette without a check, so the filters go in
    // only after it has been built.
    ws_.home_view()->installEventFilter(this);
    ws_.installEventFilter(this);
    connect(&ws_, &Workspace::changed, this, [this] { refresh(); });
    // Deferred: focus also moves while the window is being torn down.
    auto hints_later = [this] {
      // Many focus changes within one turn of the event loop lead to a single refresh.
      if (hints_pending_) return;
      hints_pending_ = true;
      QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so a focus change caused by it can ask for another one.
        hints_pending_ = false;
        refresh_hints();
      });
    };
    connect(qApp, &QApplication::focusChanged, this, hints_later);
    connect(&router_, &KeyRouter::question_changed, this, hints_later);
    refresh();
  }

  // The object name is what the style sheets in `restyle` select by, and what a lookup with
  // `findChild` needs.
  QLabel* add_label(QWidget* parent, QHBoxLayout* layout, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    layout->addWidget(label);
    return label;
  }

  // Makes one label for each row of `home_menu`, in the same order, so that `rows_` and the table
  // share their indexes. The labels do not react to anything themselves: letters come through the
  // event filter, and moving and opening through the listeners at the end.
  void build_home() {
    QWidget* home = ws_.home_view();
    context::set(home, context::kHomeMenu);
    auto* outer = new QVBoxLayout(home);
    outer->setContentsMargins(14, 14, 14, 14);
    card_ = new QWidget(home);
    card_->setObjectName("home-menu");
    card_->setAttribute(Qt::WA_StyledBackground);
    auto* card = new QVBoxLayout(card_);
    card->setContentsMargins(10, 10, 10, 10);
    card->setSpacing(2);
    auto* heading = new QLabel("Home Menu", card_);
    heading->setObjectName("homeTitle");
    card->addWidget(heading);
    auto* columns = new QHBoxLayout();
    columns->setSpacing(21);
    QVBoxLayout* cols[3];
    for (auto*& c : cols) {
      auto* w = new QWidget(card_);
      w->setFixedWidth(230);
      c = new QVBoxLayout(w);
      c->setContentsMargins(0, 0, 0, 0);
      c->setSpacing(2);
      columns->addWidget(w, 0, Qt::AlignTop);
    }
    columns->addStretch(1);
    card->addLayout(columns);
    card->addStretch(1);
    outer->addWidget(card_, 1);

    std::string_view section;
    const auto& items = home_menu();
    for (std::size_t i = 0; i < items.size(); ++i) {
      const HomeItem& item = items[i];
      // Masters and Inventory share the first column, Transactions and Reports the second; GST,
      // Company and Utilities fall into the third, as would a section added without a place here.
      const int col = (item.section == "Masters" || item.section == "Inventory")      ? 0
                      : (item.section == "Transactions" || item.section == "Reports") ? 1
                                                                                      : 2;
      // One heading for each run of equal sections. A row placed away from its section would bring
      // a second heading of the same name.
      if (item.section != section) {
        section = item.section;
        auto* h = new QLabel(qs(section).toUpper(), card_);
        h->setObjectName("homeSection");
        h->setContentsMargins(0, 7, 0, 0);
        cols[col]->addWidget(h);
      }
      auto* label = new QLabel(card_);
      label->setObjectName("homeItem");
      label->setTextFormat(Qt::RichText);
      label->setContentsMargins(10, 2, 10, 2);
      label->setText(home_row_html(item));
      cols[col]->addWidget(label);
      rows_.push_back(label);
    }
    for (auto* c : cols) c->addStretch(1);

    actions::listen(home, actions::home_menu::kUp, [this] {
      const std::size_t n = home_menu().size();
      // The selection is unsigned, so n is added before 1 is taken off. With 38 rows, going up
      // from 0 gives (0 + 38 - 1) % 38 = 37, the last row.
      ws_.set_home_selection((ws_.home_selection() + n - 1) % n);
      refresh();
      return true;
    });
    actions::listen(home, actions::home_menu::kDown, [this] {
      ws_.set_home_selection((ws_.home_selection() + 1) % home_menu().size());
      refresh();
      return true;
    });
    actions::listen(home, actions::home_menu::kOpen, [this] {
      open_home_item(ws_.home_selection());
      return true;
    });
  }

  void open_home_item(std::size_t index) { ws_.open_home_item(index); }

  // The palette is a child of the workspace but in none of its layouts, so it can float over the
  // body. Its place therefore has to be set by hand, in `place_palette`.
  void build_palette() {
    palette_ = new QWidget(&ws_);
    palette_->setObjectName("goto");
    palette_->setAttribute(Qt::WA_StyledBackground);
    palette_->setFixedWidth(560);
    auto* layout = new QVBoxLayout(palette_);
    layout->setContentsMargins(8, 8, 8, 8);
    palette_list_ = new PickList("Go To \u2014 report, master or screen", palette_);
    palette_list_->setObjectName("gotoList");
    palette_list_->setMinimumHeight(320);
    layout->addWidget(palette_list_);
    palette_->hide();
    connect(palette_list_, &PickList::chosen, this, [this](std::size_t position) {
      // A position past the rows left by the filter is ignored; the row lookup below relies on it
      // being in range.
      if (position >= palette_list_->visible().size()) return;
      const std::string_view action = palette_list_->row<GoToItem>(position).action;
      // Closing comes before the dispatch because it gives the focus back to the top screen. The
      // other way round it would act after the command had already opened a screen or form.
      close_palette();
      actions::dispatch(&ws_, action);
    });
    connect(palette_list_, &PickList::cancelled, this, [this] { close_palette(); });
  }

  // The rows are made anew at each opening, since they depend on whether books are open now. The
  // old search is cleared with them, so the full list is shown first.
  void open_palette() {
    palette_list_->filter()->clear();
    palette_list_->set_rows(goto_items(ws_.books() != nullptr));
    palette_list_->search("");
    ws_.set_palette_open(true);
    place_palette();
    palette_->show();
    palette_->raise();
    palette_list_->filter()->setFocus(Qt::OtherFocusReason);
    refresh();
  }

  // Closes and gives the focus back to the top screen. Commands that change the screens themselves
  // use `close_palette_state` instead and set the focus when they are done.
  void close_palette() {
    ws_.set_palette_open(false);
    palette_->hide();
    ws_.focus_top();
  }

  void place_palette() {
    // The palette keeps its preferred height as long as the window allows it, less 120, but the
    // limit does not go below 120. In a window of 1280 by 800 it stands at x = (1280 - 560) / 2 =
    // 360 and may be 680 high. A window narrower than 560 gives a negative x, which cuts both
    // sides evenly.
    const int height = std::min(palette_->sizeHint().height(), std::max(120, ws_.height() - 120));
    palette_->setGeometry((ws_.width() - 560) / 2, 80, 560, height);
  }

  // A style sheet set again restyles the widget and its children even when it
  // is the same text; the frame is refreshed on every change of the workspace.
  static void set_sheet(QWidget* widget, const QString& sheet) {
    if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
  }

  // Copies the whole state each time instead of tracking what changed, so it may be called at any
  // moment after `build`. Unchanged sheets and hints are detected on the way and cost little.
  void refresh() {
    restyle();
    const auto& record = ws_.company();
    company_->setText(record ? qs(ws_.company_label()) : QString("No company open"));
    // Without a company the year is hidden and its old text left in place; the text is set again
    // before it can matter.
    fy_->setVisible(record.has_value());
    if (record) fy_->setText(qs(fy_range(*record, local_today())));
    title_->setText(qs(ws_.title()));
    // Today is read at each refresh. After midnight the date and the year stay as they were until
    // something next refreshes the frame.
    date_->setText(qs(local_today().display()));

    status_->setText(qs(ws_.status()));
    status_->setProperty("error", ws_.status_is_error());
    set_sheet(status_, ws_.status_is_error() ? "QLabel#status { background: " + hex("danger.background") +
                                                   "; color: " + hex("danger.foreground") + "; border-top: 1px solid " +
                                                   hex("border") + "; font-size: 11px; }"
                                             : "QLabel#status { background: " + hex("secondary.background") +
                                                   "; color: " + hex("muted.foreground") + "; border-top: 1px solid " +
                                                   hex("border") + "; font-size: 11px; }");

    for (std::size_t i = 0; i < rows_.size(); ++i) {
      // Selection is shown by giving each row one of two sheets; when it moves, only the row left
      // and the row entered really get a new one.
      const bool selected = i == ws_.home_selection();
      rows_[i]->setProperty("selected", selected);
      set_sheet(rows_[i], selected ? "QLabel { background: " + hex("primary.background") +
                                         "; color: " + hex("primary.foreground") + "; border-radius: 4px; }"
                                   : "QLabel { background: transparent; color: " + hex("foreground") + "; }");
    }
    // The workspace's flag decides. Code that merely clears it gets the palette hidden here;
    // setting it does not show the palette, which is left to `open_palette`.
    if (!ws_.palette_open() && palette_->isVisible()) palette_->hide();
    refresh_hints();
  }

  void refresh_hints() {
    // A deferred refresh can still arrive while the application is shutting down.
    if (QCoreApplication::closingDown()) return;
    // The window's own focus widget: it is kept while another window is
    // active, when the application has none.
    auto rows = shown_hints(router_, ws_.books() != nullptr, ws_.window()->focusWidget());
    // Focus often moves between widgets with the same hints; then no label is touched.
    if (rows == shown_) return;
    shown_ = rows;
    // The rows are kept and given new texts: a row made anew would be styled
    // again, and the hints change with nearly every screen shown.
    for (std::size_t at = 0; at < rows.size(); ++at) {
      // The position grows by one each time, so at most one row is missing at any step. The pool
      // grows to the longest list shown and does not shrink: after 12 hints, a list of 9 fills the
      // first nine rows and hides the other three.
      if (at == hint_rows_.size()) {
        HintRow row;
        row.line = new QWidget(hints_);
        row.line->setObjectName("hint");
        auto* l = new QHBoxLayout(row.line);
        l->setContentsMargins(0, 0, 0, 0);
        row.name = new QLabel(row.line);
        row.name->setObjectName("hintLabel");
        row.key = new QLabel(row.line);
        row.key->setObjectName("hintKey");
        l->addWidget(row.name);
        l->addStretch(1);
        l->addWidget(row.key);
        hint_layout_->insertWidget(static_cast<int>(at), row.line);
        hint_rows_.push_back(row);
      }
      const auto& [label, key] = rows[at];
      HintRow& row = hint_rows_[at];
      row.name->setText(qs(label));
      row.key->setText(qs(key_label(key)));
      // The raw keystroke is kept beside the readable label, since `key_label` changes its form.
      row.key->setProperty("keystroke", qs(key));
      row.line->show();
    }
    for (std::size_t at = rows.size(); at < hint_rows_.size(); ++at) hint_rows_[at].line->hide();
  }

  void restyle() {
    const theme::Mode mode = theme::mode();
    // The sheets depend on nothing but the theme, so they are set once for each change of it.
    // `styled_` is needed for the first run: `styled_mode_` starts as Light, and a light theme
    // would otherwise look as if it had been applied.
    if (styled_ && mode == styled_mode_) return;
    styled_ = true;
    styled_mode_ = mode;
    const QString border = hex("border");
    header_->setStyleSheet("QWidget#header { background: " + hex("secondary.background") +
                           "; border-bottom: 1px solid " + border + "; } QLabel { font-size: 12px; background: " +
                           "transparent; } QLabel#product { color: " + hex("primary.background") +
                           "; font-weight: 700; } QLabel#title { font-weight: 600; } QLabel#headerYear, "
                           "QLabel#headerDate { color: " +
                           hex("muted.foreground") + "; }");
    hints_->setStyleSheet(
        "QWidget#keyHints { background: " + hex("secondary.background") + "; border-left: 1px solid " + border +
        "; } QWidget#hint { background: transparent; } QLabel { background: transparent; font-size: " +
        "12px; } QLabel#hintKey { color: " + hex("muted.foreground") + "; }");
    card_->setStyleSheet("QWidget#home-menu { background: " + hex("popover.background") + "; border: 1px solid " +
                         border + "; border-radius: 6px; } QLabel#homeTitle { color: " + hex("primary.background") +
                         "; font-size: 16px; font-weight: 600; background: " +
                         "transparent; } QLabel#homeSection { color: " + hex("muted.foreground") +
                         "; font-size: 11px; font-weight: 600; background: transparent; } QWidget { background: "
                         "transparent; }");
    palette_->setStyleSheet("QWidget#goto { background: " + hex("popover.background") + "; border: 1px solid " +
                            border + "; border-radius: 6px; }");
    // The letter shown after a label has its colour written into the row's text, so the texts are
    // made again as well.
    for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i]->setText(home_row_html(home_menu()[i]));
  }

  // The listeners of the workspace actions on the root.
  void install_listeners() {
    // Wraps a plain function as a listener that answers true each time, also when the command only
    // told the user why it did nothing.
    auto on = [this](std::string_view action, std::function<void()> run) {
      actions::listen(&ws_, action, [run = std::move(run)] {
        run();
        return true;
      });
    };
    // Commands whose screens are not built yet answer plainly; the listeners
    // below replace these for the commands that exist.
    for (const HomeItem& item : home_menu()) {
      const std::string_view a = item.action;
      const std::string label(item.label);
      on(a, [this, label] {
        if (!need_company()) return;
        ws_.say(label + " is not available yet", true);
      });
    }
    on(aw::kGoTo, [this] { open_palette(); });
    // The old screens are cleared before Home is placed, so it does not land on top of them. The
    // focus is set last, when the screen meant to receive it is there.
    on(aw::kGoHome, [this] {
      if (!need_company()) return;
      close_palette_state();
      ws_.clear_stack();
      ws_.place(Screen{.kind = ScreenKind::Home});
      ws_.release_closed();
      ws_.focus_top();
    });
    // The company list shown already: F3 there opens no second one, and is not named.
    const auto listing = [this] { return !ws_.stack().empty() && ws_.stack().back().kind == ScreenKind::Companies; };
    on(aw::kSelectCompany, [this, listing] {
      if (!listing()) ws_.push(ws_.companies_screen());
    });
    // The same test guards the command and its hint: while the list is on top, `shown_hints`
    // leaves "Company" out, so no key is named that would do nothing.
    actions::offer_when(&ws_, aw::kSelectCompany, [listing] { return !listing(); });
    on(aw::kCreateCompany, [this] { create_company(); });
    on(aw::kToggleTheme, [this] {
      close_palette_state();
      theme::toggle(ws_.window());
      // A theme change is not taken to be a change of the workspace, so the frame is refreshed
      // directly; `restyle` then finds the new mode and sets every sheet again.
      refresh();
      ws_.focus_top();
    });
    on(aw::kQuit, [] { QCoreApplication::exit(0); });
    // The commands of the workspace and its reports replace the plain answers above.
    install_commands(ws_);
    // These have to follow the loop over the Home menu, whose plain answers would otherwise take
    // the place of the real commands.
    install_voucher_commands(ws_);
    install_report_commands(ws_);
  }

  // Hides the palette without moving the focus; the caller does that once its own screens are in
  // place.
  void close_palette_state() {
    ws_.set_palette_open(false);
    palette_->hide();
  }

  // Tells the user what is missing and answers false, so a command can simply return. It asks for
  // the books, not the company record.
  bool need_company() {
    if (ws_.books()) return true;
    ws_.say("Open a company first (F3)", true);
    return false;
  }

  // Refuses when the workspace works with a server, as the new file would be made in the local
  // data folder.
  void create_company() {
    if (ws_.server()) {
      ws_.say("Companies are created on the server machine (or copy a .ledger file into its companies folder)", true);
      return;
    }
    const std::filesystem::path folder = ws_.data_dir() / "companies";
    // The folder is made before the form opens, so a folder that cannot be written is reported
    // before anything has been typed. An empty error code means success.
    const std::error_code ec = storage::create_private_folders(folder);
    if (ec) {
      ws_.say("Cannot create " + folder.string() + ": " + ec.message(), true);
      return;
    }
    ws_.open_form("Company Creation", masters::company_fields(nullptr), masters::create_company(folder, ws_.actor()));
  }

  Workspace& ws_;
  const KeyRouter& router_;
  QWidget* header_ = nullptr;
  QLabel* product_ = nullptr;
  QLabel* company_ = nullptr;
  QLabel* fy_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* date_ = nullptr;
  QWidget* hints_ = nullptr;
  QVBoxLayout* hint_layout_ = nullptr;
  QLabel* status_ = nullptr;
  QWidget* card_ = nullptr;
  // One label for each row of `home_menu`, at the same index.
  std::vector<QLabel*> rows_;
  QWidget* palette_ = nullptr;
  PickList* palette_list_ = nullptr;
  // The hints drawn last, compared with the new ones to skip needless work.
  std::vector<std::pair<std::string, std::string>> shown_;
  // One line of the hint panel. Qt's parent widgets own the three pointers, so a copy of the
  // struct is only a copy of the handles.
  struct HintRow {
    QWidget* line = nullptr;
    QLabel* name = nullptr;
    QLabel* key = nullptr;
  };
  std::vector<HintRow> hint_rows_;  // the first shown_.size() are shown
  bool styled_ = false;
  // A deferred hint refresh is already queued.
  bool hints_pending_ = false;
  theme::Mode styled_mode_ = theme::Mode::Light;
};

}  // namespace

// The result of `new` is not kept because the workspace owns the frame as its parent. Call it once
// for a workspace: the frame sets the root layout, and a widget holds only one.
void build_frame(Workspace& workspace, const KeyRouter& router) { new Frame(workspace, router); }

}  // namespace ui::workspace
