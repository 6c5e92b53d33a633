/*
 * Checks the workspace frame at two levels: its tables and texts by direct calls, and its keys,
 * screens, hints and status line by sending key presses to a shown window. The fixture gives each
 * of its tests a new workspace on an empty directory, builds the frame once, shows the window and
 * focuses the top screen, because keys and hints both depend on the focus. Tests let pending
 * events run with settle before they read what a key or a state change led to. The parameterized
 * suite at the end starts a workspace straight on a file, with no frame built, and looks at the
 * screen and status that result.
 */
#include "ui/workspace/frame.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>

#include <filesystem>
#include <set>

#include "remote/fake_books_test.hpp"
#include "storage/file/vault.hpp"
#include "storage/sql/sqlite.hpp"
#include "storage/store.hpp"
#include "ui/forms/master_form.hpp"
#include "ui/forms/masters.hpp"
#include "ui/lists/pick_list.hpp"
#include "ui/lists/rows.hpp"
#include "ui/toolkit/actions.hpp"
#include "ui/toolkit/cell.hpp"
#include "ui/toolkit/context.hpp"
#include "ui/toolkit/key_router.hpp"
#include "ui/toolkit/keymap.hpp"
#include "ui/toolkit/qt_env_test.hpp"
#include "ui/workspace/workspace.hpp"

namespace ui::workspace {
namespace {

// The counts tie together: 27 distinct keys and 11 entries without one make up the 38. Adding an
// entry to the menu means changing two of these numbers.
TEST(HomeMenuTable, KeysAreDistinctAndCaseFolded) {
  std::set<char> keys;
  int without = 0;
  for (const HomeItem& item : home_menu()) {
    // Entries without a key share the value 0, so they are counted apart; put in the set, the
    // second of them would count as a duplicate.
    if (item.key == 0) {
      ++without;
      continue;
    }
    // insert reports false for a key already in the set, and the message then names the later of
    // the two entries.
    EXPECT_TRUE(keys.insert(item.key).second) << item.label;
  }
  EXPECT_EQ(home_menu().size(), 38u);
  EXPECT_EQ(keys.size(), 27u);
  EXPECT_EQ(without, 11);

  struct Case {
    char key;
    std::string_view label;  // empty: no entry
  };
  // Digits are looked up like letters, and a capital finds the same entry as its small letter. '2'
  // and 'j' belong to no entry and must give -1, not a neighbour.
  for (const Case& c : {Case{'t', "Trial Balance"}, Case{'T', "Trial Balance"}, Case{'1', "GSTR-1"},
                        Case{'3', "GSTR-3B"}, Case{'2', ""}, Case{'q', "Quit"}, Case{'j', ""}}) {
    const int index = home_index_for_key(c.key);
    if (c.label.empty()) {
      EXPECT_EQ(index, -1) << c.key;
    } else {
      // Stops the test on -1, which the cast below would turn into a huge index.
      ASSERT_GE(index, 0) << c.key;
      EXPECT_EQ(home_menu()[static_cast<std::size_t>(index)].label, c.label);
    }
  }
}

TEST(GoToPalette, OffersFourItemsWithoutACompanyAndFortyWithOne) {
  const auto none = goto_items(false);
  ASSERT_EQ(none.size(), 4u);
  EXPECT_EQ(none[0].label, "Select Company");
  EXPECT_EQ(none[1].label, "Create Company");
  EXPECT_EQ(none[2].label, "Toggle Theme");
  EXPECT_EQ(none[3].label, "Quit");
  const auto open = goto_items(true);
  ASSERT_EQ(open.size(), 40u);
  // Index 2 is "Toggle Theme" without a company and "Home Menu" with one, so a position holds only
  // for the list it was taken from.
  EXPECT_EQ(open[2].label, "Home Menu");
  EXPECT_EQ(open[37].label, "Company Details");
}

TEST(FrameTexts, KeyLabelsAndFinancialYears) {
  struct Case {
    std::string_view key, label;
  };
  for (const Case& c : {Case{"alt-g", "Alt+G"}, Case{"alt-shift-c", "Alt+Shift+C"}, Case{"f3", "F3"},
                        Case{"ctrl-q", "Ctrl+Q"}, Case{"escape", "Esc"}, Case{"ctrl-f8", "Ctrl+F8"}})
    EXPECT_EQ(key_label(c.key), c.label) << c.key;

  // Three cases with today and the books-from date in turn the later one. With an April start,
  // 10-Jan-2027 is later than 1-Apr-2026 and falls in the year that began in April 2026. Books
  // from 1-Apr-2027 are later than that day and move the range on a year. A January start gives a
  // range within one calendar year.
  auto company = remote::testing::sample_company();
  company.fy_start = *core::Date::from_ymd(2026, 4, 1);
  company.books_from = *core::Date::from_ymd(2026, 4, 1);
  EXPECT_EQ(fy_range(company, *core::Date::from_ymd(2027, 1, 10)), "1-Apr-2026 to 31-Mar-2027");
  company.books_from = *core::Date::from_ymd(2027, 4, 1);
  EXPECT_EQ(fy_range(company, *core::Date::from_ymd(2027, 1, 10)), "1-Apr-2027 to 31-Mar-2028");
  company.fy_start = *core::Date::from_ymd(2026, 1, 1);
  company.books_from = *core::Date::from_ymd(2026, 1, 1);
  EXPECT_EQ(fy_range(company, *core::Date::from_ymd(2026, 6, 1)), "1-Jan-2026 to 31-Dec-2026");
}

// Declared ahead because tests above its definition create company files with it.
std::filesystem::path make_company_in(const std::filesystem::path& dir);

// One workspace per test, framed, shown and focused before the test body runs, with no company
// open and no start file.
class FrameKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart. Tests within one process
    // share the path, so it is emptied before use.
    dir_ = std::filesystem::temp_directory_path() / ("qv-frame-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    ws_ = std::make_unique<Workspace>(dir_, "asha", std::nullopt, std::nullopt);
    build_frame(*ws_, test::router());
    ws_->resize(1280, 800);
    test::show(*ws_);
    // Focus goes to the top screen last; without it the first key press of a test would have no
    // screen to act on.
    ws_->focus_top();
    test::settle();
  }
  void TearDown() override {
    // The workspace goes first, so that it is gone before the directory it works in is deleted.
    ws_.reset();
    std::filesystem::remove_all(dir_);
  }
  QLabel* status() { return ws_->findChild<QLabel*>("status"); }
  // The hint labels now shown, in child order. It settles first, so a test may call it right after
  // a change of state.
  std::vector<std::string> hints() {
    test::settle();
    std::vector<std::string> out;
    // Rows not in use stay in the widget tree with their parent hidden, so the parent is asked.
    // isHidden looks at that widget's own flag and does not depend on the window being on screen.
    for (auto* l : ws_->findChildren<QLabel*>("hintLabel"))
      if (!l->parentWidget()->isHidden()) out.push_back(l->text().toStdString());
    return out;
  }
  std::filesystem::path dir_;
  std::unique_ptr<Workspace> ws_;
};

TEST_F(FrameKeys, CompanyListShowsItsEmptyLineHeaderAndHints) {
  EXPECT_EQ(ws_->findChild<QLabel*>("headerCompany")->text(), "No company open");
  // isVisibleTo asks whether the label would show if the workspace did, so the answer rests on the
  // frame's choice and not on the state of the window.
  EXPECT_FALSE(ws_->findChild<QLabel*>("headerYear")->isVisibleTo(ws_.get()));
  EXPECT_EQ(ws_->findChild<QLabel*>("title")->text(), "Select Company");
  EXPECT_TRUE(ws_->findChild<QLabel*>("companyListEmpty")->isVisibleTo(ws_.get()));
  // F3 would open the list shown: it is not named.
  EXPECT_EQ(hints(), (std::vector<std::string>{"Go To", "Create Company", "Theme", "Quit"}));
}

// One long walk in which each part starts from the screen the part before left on top; a step put
// in between has to restore that screen.
TEST_F(FrameKeys, CreatesACompanyByKeysAndLandsOnTheHomeMenu) {
  test::press(*ws_, Qt::Key_C, Qt::AltModifier);
  test::settle();
  ASSERT_EQ(ws_->stack().back().kind, ScreenKind::Form);
  EXPECT_EQ(ws_->title(), "Company Creation");
  test::type(*ws_, "Acme Traders");
  test::press(*ws_, Qt::Key_A, Qt::ControlModifier);
  test::settle();
  test::settle();
  // Creating the company replaces the whole stack: neither the form nor the company list stays
  // below the home menu.
  ASSERT_EQ(ws_->stack().size(), 1u);
  EXPECT_EQ(ws_->stack().back().kind, ScreenKind::Home);
  EXPECT_FALSE(ws_->status_is_error()) << ws_->status();
  // The file name is derived from the typed name, in small letters with a hyphen for the space.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "companies" / "acme-traders.ledger"));
  EXPECT_EQ(ws_->findChild<QLabel*>("headerCompany")->text(), "Acme Traders");

  // Up from the first entry wraps to Quit; Down wraps back.
  test::press(*ws_, Qt::Key_Up);
  // 37 is the last index of the 38 entries.
  EXPECT_EQ(ws_->home_selection(), 37u);
  test::press(*ws_, Qt::Key_Down);
  EXPECT_EQ(ws_->home_selection(), 0u);
  // A letter key moves the highlight and runs its entry.
  test::press(*ws_, Qt::Key_T);
  test::settle();
  EXPECT_EQ(ws_->home_selection(), 15u);
  ASSERT_EQ(ws_->stack().back().kind, ScreenKind::Report) << ws_->status();  // the Trial Balance
  ws_->pop();
  test::settle();
  // Shift+T does not reach the entry.
  ws_->set_home_selection(0);
  // The selection starts at 0, so a jump to entry 15 would be noticed. home_index_for_key itself
  // accepts a capital T, so the shifted key has to be turned away before that lookup.
  test::press(*ws_, Qt::Key_T, Qt::ShiftModifier);
  EXPECT_EQ(ws_->home_selection(), 0u);

  // The palette opens over the home menu with forty items; Escape returns the focus.
  test::press(*ws_, Qt::Key_G, Qt::AltModifier);
  test::settle();
  ASSERT_TRUE(ws_->palette_open());
  auto* palette = ws_->findChild<PickList*>("gotoList");
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(palette->size(), 40u);
  // The typed text narrows the palette's list, and Return runs the item left highlighted.
  test::type(*ws_, "select comp");
  test::press(*ws_, Qt::Key_Return);
  test::settle();
  EXPECT_FALSE(ws_->palette_open());
  EXPECT_EQ(ws_->stack().back().kind, ScreenKind::Companies);
  test::press(*ws_, Qt::Key_Escape);
  test::settle();
  EXPECT_EQ(ws_->stack().back().kind, ScreenKind::Home);
  // Leaving the list must give the focus back to the menu as well, or the menu's letter keys would
  // go nowhere.
  EXPECT_EQ(QApplication::focusWidget(), ws_->home_view());
}

// Backspace through the company form as an operator does, each key handled
// before the next: clearing a field and going on back reaches the field
// before with its caret at the end, so the next Backspace takes one character.
TEST_F(FrameKeys, BackspaceFromAnEmptyFieldEditsTheOneBeforeCharacterByCharacter) {
  // Settling after each key lets a move of the focus finish before the next key is sent to
  // whichever widget has it.
  auto key = [&](int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    test::press(*ws_, k, m);
    test::settle();
  };
  key(Qt::Key_C, Qt::AltModifier);
  auto* form = ws_->findChild<MasterForm*>();
  ASSERT_NE(form, nullptr);
  test::type(*ws_, "Acme Traders");
  // The last two fields of a new company: "Financial year begins", "Books begin from".
  Cell* fy = form->input(form->row_count() - 2);
  Cell* books = form->input(form->row_count() - 1);
  // Enter moves on field by field. The bound of 20 makes a form that never arrives fail at the
  // assertion below, where an open loop would hang.
  for (int i = 0; i < 20 && QApplication::focusWidget() != books; ++i) key(Qt::Key_Return);
  ASSERT_EQ(QApplication::focusWidget(), books);
  ASSERT_NE(fy, nullptr);
  ASSERT_NE(books, nullptr);
  EXPECT_TRUE(books->hasSelectedText()) << "arrived at by Enter: selected whole";
  const std::string fy_text = cells::text(*fy);
  // Taken before deleting, since the text shrinks while the loop runs.
  const auto books_chars = books->text().size();
  // End drops the selection. With the whole text still selected, the first Backspace would clear
  // the field and the remaining presses would run on into the fields before it.
  key(Qt::Key_End);
  for (qsizetype i = 0; i < books_chars; ++i) key(Qt::Key_Backspace);
  EXPECT_EQ(cells::text(*books), "");
  key(Qt::Key_Backspace);  // empty: back to the field before
  ASSERT_EQ(QApplication::focusWidget(), fy);
  EXPECT_FALSE(fy->hasSelectedText());
  // No selection and the caret at the end are what make the next Backspace take one character; a
  // selected field would lose its whole text.
  EXPECT_EQ(fy->cursorPosition(), fy->text().size());
  key(Qt::Key_Backspace);
  EXPECT_EQ(cells::text(*fy), fy_text.substr(0, fy_text.size() - 1));
}

// Two companies of one name: the company list and the header show each with
// its file name; the header of a company whose name is its own shows the name.
TEST_F(FrameKeys, CompaniesOfOneNameShowTheirFileNamesInTheListAndTheHeader) {
  const auto first = make_company_in(dir_);  // "Acme Traders" in acme.ledger
  auto company = remote::testing::sample_company();
  company.name = "Acme Traders";
  const auto second = dir_ / "companies" / "acme-restored.ledger";
  // The same company name in a second file of the same folder is all it takes for both to need
  // their file names.
  ASSERT_TRUE(storage::Store::create_with(second, company, "asha", std::nullopt));
  auto* header = ws_->findChild<QLabel*>("headerCompany");
  ws_->open_file(first);
  test::settle();
  ASSERT_TRUE(ws_->books());
  EXPECT_EQ(header->text().toStdString(), "Acme Traders (acme.ledger)");
  // Dispatched from the focused widget, so the action travels up to its listener as it would from
  // a key.
  ASSERT_TRUE(actions::dispatch(QApplication::focusWidget(), actions::workspace::kSelectCompany));
  test::settle();
  auto* list = ws_->stack().back().view->findChild<PickList*>();
  ASSERT_NE(list, nullptr);
  std::vector<std::string> names;
  for (const auto& row : list->rows<lists::CompanyEntry>()) names.push_back(row.name);
  // The order is checked too. It is the byte order of the file names, as '-' comes before '.'.
  EXPECT_EQ(names, (std::vector<std::string>{"Acme Traders (acme-restored.ledger)", "Acme Traders (acme.ledger)"}));
  // With the other file gone the name is unique, and opening the first file again makes the header
  // drop the suffix. What is shown depends on the folder's files, not on the company alone.
  std::filesystem::remove(second);
  ws_->open_file(first);
  test::settle();
  EXPECT_EQ(header->text().toStdString(), "Acme Traders") << "its name is its own again";
}

// With another window active, QApplication::focusWidget() is null. A frame that relied on it would
// take the null for "nothing has the focus" and list any bound action, F3 among them. The window's
// own focus has to be used.
TEST_F(FrameKeys, HintsFollowTheWindowsFocusWhileAnotherWindowIsActive) {
  const std::vector<std::string> list_hints{"Go To", "Create Company", "Theme", "Quit"};
  EXPECT_EQ(hints(), list_hints);
  QWidget other;
  other.resize(200, 100);
  test::show(other);  // the workspace's window is no longer active
  test::settle();
  ASSERT_FALSE(ws_->isActiveWindow());
  ASSERT_EQ(QApplication::focusWidget(), nullptr);  // the application has no focus widget then
  // A new message forces a redraw while the workspace is inactive; without it the old hint rows
  // would pass the check unchanged.
  ws_->say("a message", false);                     // redraws the frame
  EXPECT_EQ(hints(), list_hints) << "only a window without a focused element lists every binding";
}

TEST_F(FrameKeys, TheRootCarriesTheWorkspaceContextThatUserBindingsName) {
  EXPECT_EQ(context::of(ws_.get()), "Workspace");
  const auto path = context::path(QApplication::focusWidget());
  ASSERT_FALSE(path.empty());
  // The path runs from the root down to the focused widget, so the workspace's context comes first
  // whatever screen is on top.
  EXPECT_EQ(path.front(), "Workspace");
  // A binding of a user's key map in "Workspace" fires from a screen inside it.
  ASSERT_TRUE(keymap::load(R"([{"context": "Workspace", "bindings": {"ctrl-f12": "workspace::CreateCompany"}}])",
                           test::router()));
  // The focus is on the company list, below the root, so the binding has to match a context
  // further up the path.
  test::press(*ws_, Qt::Key_F12, Qt::ControlModifier);
  test::settle();
  ASSERT_EQ(ws_->stack().back().kind, ScreenKind::Form);
  EXPECT_EQ(ws_->title(), "Company Creation");
}

TEST_F(FrameKeys, ListScreensShowTheirSubtitleAndPlaceholders) {
  ws_->open_file(make_company_in(dir_));
  ASSERT_TRUE(ws_->books());
  // Answers a fixed text for a view without a list, so the comparison fails with a readable
  // message where a null pointer would crash.
  auto placeholder = [](QWidget* view) {
    auto* list = view->findChild<PickList*>();
    return list ? list->filter()->placeholderText().toStdString() : std::string("(no list)");
  };
  auto reg = ws_->register_screen();
  ASSERT_TRUE(reg);
  auto* subtitle = reg->view->findChild<QLabel*>("screenSubtitle");
  ASSERT_NE(subtitle, nullptr);
  EXPECT_EQ(subtitle->text().toStdString(),
            "This financial year, newest first \u00b7 Enter alters \u00b7 Alt+X inside cancels");
  EXPECT_EQ(placeholder(reg->view), "Type to filter by number, type, party or narration");
  // The screen is moved into the stack here; later checks therefore reach its view through
  // stack().
  ws_->push(std::move(*reg));
  test::settle();
  EXPECT_TRUE(ws_->stack().back().view->findChild<QLabel*>("screenSubtitle")->isVisibleTo(ws_.get()));
  auto chart = ws_->chart_screen();
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->view->findChild<QLabel*>("screenSubtitle"), nullptr);
  EXPECT_EQ(placeholder(chart->view), "Type to filter groups and ledgers \u00b7 Enter to alter");
  // This screen is never pushed, so the test still owns the view and has to delete it.
  delete chart->view.data();
  // Dispatched at the workspace itself, which works because the action listeners sit on the root.
  ASSERT_TRUE(actions::dispatch(ws_.get(), actions::workspace::kLedgerReport));
  test::settle();
  ASSERT_EQ(ws_->stack().back().kind, ScreenKind::Ledgers);
  EXPECT_EQ(placeholder(ws_->stack().back().view), "Type a ledger name \u00b7 Enter shows its account");
}

TEST_F(FrameKeys, CommandsNeedingACompanyRefuseWithoutOne) {
  test::press(*ws_, Qt::Key_H, Qt::AltModifier);
  test::settle();
  EXPECT_EQ(ws_->status(), "Open a company first (F3)");
  EXPECT_TRUE(ws_->status_is_error());
  // The label carries the error state as a property of its own, which must follow the workspace's
  // flag.
  EXPECT_TRUE(status()->property("error").toBool());
}

// A notice stays over the screens opened while its key was handled, until the
// first key on the screen shown after it or until another screen is pushed;
// an error stays through keys and goes once the screen it was about leaves
// the top.
TEST_F(FrameKeys, NoticesGoWithTheNextKeyOrScreenAndErrorsWithTheirScreen) {
  // Builds a throwaway screen around a line edit that can take keys. The title function holds its
  // own copy of the string, as it outlives this call.
  auto screen = [](std::string title) {
    auto* view = new QLineEdit();
    view->setObjectName(QString::fromStdString(title));
    return Screen{.kind = ScreenKind::Form, .view = view, .title = [title] { return title; }};
  };
  // Settling here marks the end of one key's handling, which decides whether a notice outlasts the
  // next push. Where the calls to this helper stand is part of the test.
  auto text = [&] {
    test::settle();
    return ws_->status();
  };
  // Saved: the notice, then the next voucher's form, in one handling.
  ws_->say("Sales 6 saved", false);
  // Pushed with no settle since the message, so both count as one handling and the notice stays
  // over the new screen.
  ws_->push(screen("next voucher"));
  EXPECT_EQ(text(), "Sales 6 saved");
  EXPECT_EQ(status()->text().toStdString(), "Sales 6 saved");
  test::press(*ws_, Qt::Key_Shift);  // a modifier alone is no key
  EXPECT_EQ(text(), "Sales 6 saved");
  test::press(*ws_, Qt::Key_1);
  EXPECT_EQ(text(), "");
  EXPECT_EQ(status()->text().toStdString(), "");

  // A notice goes when another screen is pushed.
  ws_->say("Printed to /tmp/x.pdf", false);
  EXPECT_EQ(text(), "Printed to /tmp/x.pdf");
  // The check above settled, so this push comes later than the notice's own handling and drops it.
  ws_->push(screen("bill form"));
  EXPECT_EQ(text(), "");

  // An error stays through keys on its screen and goes when that screen leaves.
  ws_->say("the books refused", true);
  test::press(*ws_, Qt::Key_2);
  EXPECT_EQ(text(), "the books refused");
  EXPECT_TRUE(ws_->status_is_error());
  // The error belonged to the screen that was on top when it was said; covering that screen is
  // enough to end it.
  ws_->push(screen("another"));
  EXPECT_EQ(text(), "");
  ws_->say("cannot read the ledger", true);
  EXPECT_EQ(text(), "cannot read the ledger");
  ws_->pop();
  EXPECT_EQ(text(), "") << "its screen was left";
  ws_->say("an error on the form below", true);
  test::settle();
  ws_->push(screen("over it"));
  // Push and pop follow each other with no settle, and the stack ends as it began. Comparing it
  // before and after would show no change, so the leaving itself has to count.
  ws_->pop();
  EXPECT_EQ(text(), "") << "left, even though it came back";
}

TEST_F(FrameKeys, SwitchingToAnUnreachableServerDropsTheCompanyAndShowsTheError) {
  const auto dir = dir_ / "companies";
  std::filesystem::create_directories(dir);
  ws_->open_file(make_company_in(dir_));
  ASSERT_TRUE(ws_->books());
  // The open company is dropped although the server cannot be reached: the switch does not fall
  // back to the local books, and only the company list is left on the stack.
  ws_->use_server(Server{"http://127.0.0.1:1", "t0ken"});
  EXPECT_FALSE(ws_->books());
  EXPECT_FALSE(ws_->company());
  ASSERT_EQ(ws_->stack().size(), 1u);
  EXPECT_EQ(ws_->stack().back().kind, ScreenKind::Companies);
  EXPECT_TRUE(ws_->status_is_error());
  // Only the server's address is looked for, as the rest of the text may depend on the cause of
  // the failure.
  EXPECT_NE(ws_->status().find("127.0.0.1:1"), std::string::npos) << ws_->status();
  test::press(*ws_, Qt::Key_C, Qt::AltModifier);  // creating is refused on a server
  test::settle();
  EXPECT_EQ(ws_->status(),
            "Companies are created on the server machine (or copy a .ledger file into its companies folder)");
}

// A company file named at start: what the workspace shows for each kind of file.
struct StartFile {
  // Also the suffix of the test's name, so letters and digits only. The test body compares it with
  // "Missing" and "NewerSchema"; a rename has to be made in both places.
  std::string name;
  // Prepares the file in `dir`; answers its path.
  std::function<std::filesystem::path(const std::filesystem::path& dir)> make;
  // Form stands for the unlock form here and switches on the password steps in the test body.
  ScreenKind top;
  std::string status;  // a part of the status text; empty: not checked
  bool error;
};

// Writes acme.ledger under the companies folder and answers its path. The path is returned even
// when creation failed: the function has a result, so it can only record the failure with EXPECT
// and let the caller run on. The store is closed on return, before a workspace opens the file.
std::filesystem::path make_company_in(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir / "companies");
  const auto path = dir / "companies" / "acme.ledger";
  auto company = remote::testing::sample_company();
  company.name = "Acme Traders";
  auto store = storage::Store::create_with(path, company, "asha", std::nullopt);
  EXPECT_TRUE(store) << store.error().text();
  return path;
}

std::filesystem::path make_company(const std::filesystem::path& dir) { return make_company_in(dir); }

class StartWithFile : public ::testing::TestWithParam<StartFile> {};

// Runs once per table entry: prepares the file, starts a workspace on it, checks the first screen,
// then checks the file itself once the workspace is gone.
TEST_P(StartWithFile, OpensUnlocksOrShowsTheError) {
  const auto dir = std::filesystem::temp_directory_path() / ("qv-start-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  const auto path = GetParam().make(dir);
  // file_size throws for a path that does not exist, hence 0 for the missing file.
  const auto before = std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0;
  {
    // The inner block ends the workspace before the file is examined and the directory removed.
    Workspace ws(dir, "asha", std::nullopt, path);
    test::settle();
    EXPECT_EQ(ws.stack().back().kind, GetParam().top);
    if (!GetParam().status.empty()) {
      EXPECT_NE(ws.status().find(GetParam().status), std::string::npos) << ws.status();
    }
    EXPECT_EQ(ws.status_is_error(), GetParam().error) << ws.status();
    if (GetParam().top == ScreenKind::Form) {
      EXPECT_EQ(ws.title(), "Unlock acme (Vault)");
      auto* form = qobject_cast<MasterForm*>(ws.stack().back().view.data());
      ASSERT_NE(form, nullptr);
      form->input(0)->setText("wrong");
      // A refused password must leave the same form in place with a message, since the right one
      // is then entered through the same pointer.
      form->accept();
      test::settle();
      EXPECT_EQ(ws.stack().back().kind, ScreenKind::Form);  // a wrong password keeps the form
      ASSERT_TRUE(form->message());
      form->input(0)->setText("s3cret pass");
      form->accept();
      test::settle();
      test::settle();
      EXPECT_EQ(ws.stack().back().kind, ScreenKind::Home);
      EXPECT_EQ(ws.status(), "Opened Acme Traders");
    }
  }
  if (GetParam().name == "Missing") {
    // Opening a path that is not there must report an error and not create an empty company.
    EXPECT_FALSE(std::filesystem::exists(path));
  }  // nothing created
  if (GetParam().name == "NewerSchema") {
    // A file refused for its version must not be migrated or added to; the size was taken after
    // the version had been raised, so only the workspace could have changed it.
    EXPECT_EQ(std::filesystem::file_size(path), before);
  }
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StartWithFile,
    ::testing::Values(StartFile{"Plain", make_company, ScreenKind::Home, "Opened Acme Traders", false},
                      StartFile{"Vault",
                                [](const std::filesystem::path& dir) {
                                  auto path = make_company(dir);
                                  // Turns a plain company file into one with a password, so that
                                  // starting on it leads to the unlock form.
                                  auto set = storage::vault::set_vault_password(path, std::nullopt, "s3cret pass");
                                  EXPECT_TRUE(set) << set.error().text();
                                  return path;
                                },
                                ScreenKind::Form, "", false},
                      StartFile{"Missing",
                                [](const std::filesystem::path& dir) {
                                  // Only the directory is made; the path returned names a file
                                  // that is never written.
                                  std::filesystem::create_directories(dir);
                                  return dir / "nowhere.ledger";
                                },
                                ScreenKind::Companies, "nowhere.ledger: ", true},
                      StartFile{"NewerSchema",
                                [](const std::filesystem::path& dir) {
                                  auto path = make_company(dir);
                                  {
                                    // The block closes the database before the path is handed on
                                    // and the workspace opens the same file.
                                    auto db = storage::sql::Db::open(path, storage::sql::OpenMode::ReadWrite);
                                    EXPECT_TRUE(db);
                                    if (db) {
                                      // user_version is a number SQLite keeps in the file for the
                                      // application's use. 99 is higher than the program accepts,
                                      // which leads to the refusal expected below.
                                      EXPECT_TRUE(db->exec("PRAGMA user_version = 99").has_value());
                                    }
                                  }
                                  return path;
                                },
                                ScreenKind::Companies, "this file was created by a newer version of Quorvantis", true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace ui::workspace
