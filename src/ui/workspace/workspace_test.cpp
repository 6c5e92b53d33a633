/*
 * Exercises a Workspace as a stack of screens, checking its status line, locks, rebuilds, period
 * defaults and draft paths without a real ledger behind it. The fixture makes sure a QApplication
 * exists, then each test on it builds its own Workspace and usually installs a FakeBooks, whose
 * log and fail members let the test observe or refuse lock traffic. Locks are claimed before the
 * screen that needs them is pushed, because a claim is tied to a stack depth. Popping then
 * releases the claim and rebuilds the screen underneath if it can be rebuilt.
 */
#include "ui/workspace/workspace.hpp"

#include <gtest/gtest.h>

#include <QApplication>

#include "remote/fake_books_test.hpp"

namespace ui::workspace {
namespace {

using remote::testing::day;
using remote::testing::FakeBooks;

// QWidget needs a QApplication, and a process may hold only one, so an existing instance is
// reused. Qt keeps references to argc and argv for the application's lifetime, which is why they
// are static rather than locals. The object is deliberately never deleted and serves all later
// tests.
void ensure_app() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

class WorkspaceState : public ::testing::Test {
 protected:
  void SetUp() override { ensure_app(); }

  // The data directory given here reappears as the root of the expected draft paths in the last
  // test, so the two must change together. A value in first becomes the opening status text and is
  // shown as an error.
  Workspace make(std::optional<std::string> first = std::nullopt) {
    return Workspace("/tmp/qv-data", "asha", std::move(first), std::nullopt);
  }
  // Leaves rebuild and the row callbacks unset, so such a screen can only be shown or popped. The
  // title is captured by value because the callback outlives this call.
  static Screen form(std::string title) {
    auto* view = new QWidget();
    return Screen{.kind = ScreenKind::Form, .view = view, .title = [title] { return title; }};
  }
  // Keeps log order, so a test can tell by index which call came first; other logged calls are
  // dropped.
  std::vector<std::string> lock_calls(const FakeBooks& books) {
    std::vector<std::string> out;
    for (const auto& line : books.log)
      if (line.starts_with("lock ") || line.starts_with("unlock ")) out.push_back(line);
    return out;
  }
};

TEST_F(WorkspaceState, StartsOnTheCompanyListWithItsGreetingOrTheFirstMessage) {
  Workspace plain = make();
  EXPECT_EQ(plain.status(), "Select a company, or Alt+C to create one");
  EXPECT_FALSE(plain.status_is_error());
  ASSERT_EQ(plain.stack().size(), 1u);
  EXPECT_EQ(plain.stack().back().kind, ScreenKind::Companies);
  EXPECT_EQ(plain.title(), "Select Company");

  Workspace rejected = make("Your keymap.json was not applied: x");
  EXPECT_EQ(rejected.status(), "Your keymap.json was not applied: x");
  EXPECT_TRUE(rejected.status_is_error());
}

TEST_F(WorkspaceState, ClaimsLiveAsLongAsTheirScreens) {
  Workspace ws = make();
  EXPECT_FALSE(ws.claim(engine::Lock{engine::Lock::Company{}}));  // no books: silently refused
  EXPECT_TRUE(ws.claims().empty());

  auto books = std::make_shared<FakeBooks>();
  ws.install_company(books, nullptr, remote::testing::sample_company(), "/tmp/qv-data/companies/acme.ledger");
  // Leaves Home as the sole screen, at depth 1, which the depths expected below count from.
  ws.clear_stack();
  ws.place(Screen{.kind = ScreenKind::Home});

  // The claim is recorded for the depth the next push will fill: with only Home on the stack that
  // is 1 + 1 = 2, and after the ledger form is pushed the group claim gets 3. Claiming after the
  // push would tie the lock to the wrong screen.
  ASSERT_TRUE(ws.claim(engine::Lock{engine::Lock::Ledger{core::LedgerId{7}}}));
  ws.push(form("Ledger Alteration"));
  ASSERT_TRUE(ws.claim(engine::Lock{engine::Lock::Group{core::GroupId{3}}}));
  ws.push(form("Group Alteration"));
  ASSERT_EQ(ws.claims().size(), 2u);
  EXPECT_EQ(ws.claims()[0].first, 2u);
  EXPECT_EQ(ws.claims()[1].first, 3u);
  EXPECT_EQ(ws.title(), "Group Alteration");

  ws.pop();  // only the top form's lock goes
  ASSERT_EQ(ws.claims().size(), 1u);
  EXPECT_EQ(ws.title(), "Ledger Alteration");
  auto calls = lock_calls(*books);
  // Two locks and one unlock, so index 2 is the release caused by the pop.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].substr(0, 7), "unlock ");
  EXPECT_NE(calls[2].find("\"Group\""), std::string::npos);

  ws.pop();
  EXPECT_TRUE(ws.claims().empty());
  ASSERT_EQ(ws.stack().size(), 1u);
  EXPECT_EQ(ws.stack().back().kind, ScreenKind::Home);

  ws.pop();  // popping the home menu itself leaves the home menu while a company is open
  ASSERT_EQ(ws.stack().size(), 1u);
  EXPECT_EQ(ws.stack().back().kind, ScreenKind::Home);
}

TEST_F(WorkspaceState, RefusedLockShowsItsTextAndRecordsNothing) {
  Workspace ws = make();
  auto books = std::make_shared<FakeBooks>();
  // The failure is set before the claim, so the lock request itself is refused and its message
  // becomes the status.
  books->fail = engine::BooksError::conflict("ledger Rent is being altered by ravi");
  ws.install_company(books, nullptr, std::nullopt, "acme.ledger");
  EXPECT_FALSE(ws.claim(engine::Lock{engine::Lock::Ledger{core::LedgerId{7}}}));
  EXPECT_TRUE(ws.claims().empty());
  EXPECT_EQ(ws.status(), "ledger Rent is being altered by ravi");
  EXPECT_TRUE(ws.status_is_error());
}

TEST_F(WorkspaceState, FailedUnlocksAreForgottenSilently) {
  Workspace ws = make();
  auto books = std::make_shared<FakeBooks>();
  ws.install_company(books, nullptr, std::nullopt, "acme.ledger");
  ASSERT_TRUE(ws.claim(engine::Lock{engine::Lock::Company{}}));
  ws.push(form("Company Alteration"));
  ws.say("Opened Acme", false);
  // Set only after the claim succeeded, so the unlock made by pop is what fails. The claim is
  // dropped anyway, and the earlier status stays instead of being replaced by the storage error.
  books->fail = engine::BooksError::storage("io: connection refused");
  ws.pop();
  EXPECT_TRUE(ws.claims().empty());
  EXPECT_EQ(ws.status(), "Opened Acme");
}

TEST_F(WorkspaceState, PopWithoutACompanyBuildsAFreshCompanyList) {
  Workspace ws = make();
  ws.push(form("Company Creation"));
  ws.pop();
  ASSERT_EQ(ws.stack().size(), 1u);
  EXPECT_EQ(ws.stack().back().kind, ScreenKind::Companies);
  // This pop removes the company list itself; with no company open, a list must still be there
  // afterwards so the stack is never left empty.
  ws.pop();
  ASSERT_EQ(ws.stack().size(), 1u);
  EXPECT_EQ(ws.stack().back().kind, ScreenKind::Companies);
}

TEST_F(WorkspaceState, PopBackToAListRebuildsItAndKeepsTheSelectedRow) {
  Workspace ws = make();
  auto books = std::make_shared<FakeBooks>();
  ws.install_company(books, nullptr, std::nullopt, "acme.ledger");
  int builds = 0;
  int selected_again = -1;
  // A std::function rather than auto, because the lambda has to name itself to hand its own
  // rebuild to the screen it returns.
  std::function<std::optional<Screen>()> chart = [&]() -> std::optional<Screen> {
    ++builds;
    return Screen{.kind = ScreenKind::Chart,
                  .view = new QWidget(),
                  .rebuild = chart,
                  .selected_row = [] { return 4; },
                  .select_row = [&](int row) { selected_again = row; }};
  };
  ws.push(*chart());
  ws.push(form("Group Creation"));
  ws.pop();
  // One build came from the explicit call before the push and one from the pop. The row is read
  // from the old screen, here 4, and handed to select_row on the new one.
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(selected_again, 4);
  EXPECT_EQ(ws.title(), "Chart of Accounts");

  // A rebuild that fails leaves the screen below on top.
  bool fail = true;
  std::function<std::optional<Screen>()> failing = [&]() -> std::optional<Screen> {
    if (fail) return std::nullopt;
    return Screen{.kind = ScreenKind::Register, .view = new QWidget()};
  };
  fail = false;
  // Built while fail is false and carrying no rebuild, this register can stay as it is once the
  // one above it cannot be rebuilt.
  ws.push(*failing());
  fail = true;
  Screen reg{.kind = ScreenKind::Register, .view = new QWidget(), .rebuild = failing};
  ws.push(std::move(reg));
  ws.push(form("Voucher Alteration"));
  ws.pop();
  EXPECT_EQ(ws.stack().back().kind, ScreenKind::Register);  // the plain register pushed first (no rebuild)
}

TEST_F(WorkspaceState, RemovingTheTopForAReplacementRebuildsNothingAndKeepsLocks) {
  Workspace ws = make();
  auto books = std::make_shared<FakeBooks>();
  ws.install_company(books, nullptr, std::nullopt, "acme.ledger");
  int builds = 0;
  std::function<std::optional<Screen>()> reg = [&]() -> std::optional<Screen> {
    ++builds;
    return Screen{.kind = ScreenKind::Register, .view = new QWidget(), .rebuild = reg};
  };
  ws.push(*reg());
  ASSERT_TRUE(ws.claim(engine::Lock{engine::Lock::Ledger{core::LedgerId{7}}}));
  ws.push(form("Payment Voucher Creation"));
  // Unlike pop, this neither rebuilds the register below nor releases the claim made for the depth
  // just vacated, so the count stays at the single build made by hand. The next push fills that
  // depth and takes over the lock.
  ws.remove_top();
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(ws.claims().size(), 1u);  // the replacement is pushed next, at the same depth
  EXPECT_EQ(ws.stack().back().kind, ScreenKind::Register);
  ws.push(form("Sales Voucher Creation"));
  EXPECT_EQ(ws.claims().size(), 1u);
}

TEST_F(WorkspaceState, PushClosesThePalette) {
  Workspace ws = make();
  ws.set_palette_open(true);
  ws.push(form("Company Creation"));
  EXPECT_FALSE(ws.palette_open());
}

TEST_F(WorkspaceState, FeaturesWithoutACompany) {
  Workspace ws = make();
  // With no company to ask, fixed defaults apply: the first three features are on and the other
  // three off.
  auto f = ws.features();
  EXPECT_TRUE(f.inventory && f.gst && f.bill_wise);
  EXPECT_FALSE(f.tds || f.cost_centres || f.multi_currency);
}

TEST(DefaultPeriod, RunsFromTheYearOrBooksStartToToday) {
  auto company = remote::testing::sample_company();  // financial year from 1 April
  company.fy_start = day(2026, 4, 1);
  company.books_from = day(2026, 4, 1);
  // The end is the given day, 10 May, since it falls after the 1 April start.
  EXPECT_EQ(default_period_of(company, day(2026, 5, 10)), (engine::reports::Period{day(2026, 4, 1), day(2026, 5, 10)}));
  company.books_from = day(2026, 6, 1);
  // Books starting on 1 June move the start past the financial year's 1 April. The given day, 10
  // May, is now before the start, so the end is raised to 1 June and the period never runs
  // backwards.
  EXPECT_EQ(default_period_of(company, day(2026, 5, 10)), (engine::reports::Period{day(2026, 6, 1), day(2026, 6, 1)}));
}

TEST_F(WorkspaceState, DraftPathsNeverPassFromOneCompanyToAnother) {
  Workspace ws = make();
  EXPECT_FALSE(ws.draft_path().has_value());  // no company ever opened
  struct Case {
    std::filesystem::path key;
    const char* draft;
    const char* items;
  };
  // The draft name comes from the key's file name without its last extension only, so a.b.ledger
  // gives a.b. Remote keys get a remote- prefix, which keeps a remote acme apart from the local
  // acme.ledger. Slashes and spaces turn into dashes, so a/../b c becomes the single file name
  // a-..-b-c and cannot climb out of the drafts directory.
  for (const Case& c : {Case{"/d/companies/acme.ledger", "acme.json", "acme-items.json"},
                        Case{"/d/companies/a.b.ledger", "a.b.json", "a.b-items.json"},
                        Case{remote_key("acme"), "remote-acme.json", "remote-acme-items.json"},
                        Case{remote_key("a/../b c"), "remote-a-..-b-c.json", "remote-a-..-b-c-items.json"}}) {
    // Reinstalling on the same workspace shows that the paths follow the current key and keep
    // nothing from the previous company.
    ws.install_company(std::make_shared<FakeBooks>(), nullptr, std::nullopt, c.key);
    EXPECT_EQ(ws.draft_path(), std::filesystem::path("/tmp/qv-data/drafts") / c.draft) << c.key;
    EXPECT_EQ(ws.items_draft_path(), std::filesystem::path("/tmp/qv-data/drafts") / c.items) << c.key;
  }
}

}  // namespace
}  // namespace ui::workspace
