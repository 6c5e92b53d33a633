// The remote books client against the real books server program, started on
// 127.0.0.1 (an ephemeral port) over a temporary data folder.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "remote/client.hpp"
#include "remote/fake_http_test.hpp"
#include "remote/server_program_test.hpp"
#include "storage/file/vault.hpp"
#include "storage/store.hpp"

// Runs listing, posting, amending, reporting, notes to invoice, month-by-month fetches and edit
// locks over real HTTP, and compares the answers with known values or with the company file
// itself. The fixture writes three company files into a folder of the test's own and then starts a
// server process over it, so voucher numbers and locks begin fresh in each test. Tests make as
// many clients as they need; clients share nothing but the server, which is what lets one test
// play two users against each other. Name lookups go through the same interface as the calls under
// test.
extern char** environ;

namespace remote::client {
namespace {

namespace fs = std::filesystem;
using core::Decimal;
using engine::BooksError;

const std::string kToken = "e2e-t0ken";

// Only for well-formed literals: the parse result is dereferenced without a check. The same holds
// for `amount`.
core::Date on(std::string_view iso) { return *core::Date::parse_iso(iso); }
Decimal amount(std::string_view t) { return *Decimal::parse(t); }

class EndToEnd : public ::testing::Test {
 protected:
  // The company files are complete, the vault password included, before the server starts: setup
  // writes them directly, not through the server. The process id and the test's name keep tests
  // that run side by side in separate folders, and the first remove_all clears what an earlier run
  // with the same id left behind.
  void SetUp() override {
    testing::clear_proxy_environment();
    dir_ = fs::temp_directory_path() / ("qv-remote-e2e-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "companies");
    make("acme-traders", "Acme Traders");
    make("zen", "Zen Stores");
    // A Vault company: listed, never served.
    make("locked-box", "Locked Box");
    ASSERT_TRUE(storage::vault::set_vault_password(dir_ / "companies" / "locked-box.ledger", std::nullopt,
                                                   "a long vault pass"));
    server_ = std::make_unique<testing::ServerProgram>(QV_SERVER_PROGRAM, dir_, kToken);
  }
  // The server is stopped before its folder is removed, so that it is not running over files that
  // vanish.
  void TearDown() override {
    server_.reset();
    fs::remove_all(dir_);
  }

  // The slug becomes the file name and so the company's part of the call URL; `name` is only what
  // the books call it. A failed ASSERT leaves this helper alone: SetUp goes on, with the test
  // already marked as failed.
  void make(const std::string& slug, const std::string& name) {
    auto co = core::company::Company::new_(name, *core::tax_id::StateCode::new_(27), 2026);
    auto s = storage::Store::create_with(dir_ / "companies" / (slug + ".ledger"), co, "admin", std::nullopt);
    ASSERT_TRUE(s) << s.error();
  }

  // The added "/" makes every call depend on the client trimming it. Connecting sends nothing, so
  // a wrong slug or token shows only in the first operation's result. Each call gives a new client
  // with its own held locks and refresher.
  std::shared_ptr<RemoteBooks> connect(std::string_view slug, std::string_view token = kToken) {
    return RemoteBooks::connect(server_->address() + "/", token, slug);
  }

  // Ids are looked up by name because the server assigns them. A missing name is reported by
  // ADD_FAILURE and a default id returned, since ASSERT macros need a void function; the test then
  // goes on with that id. `all` keeps the reply alive while the loop reads it.
  static core::LedgerId named(engine::Books& b, std::string_view name) {
    const auto all = b.ledgers();
    for (const auto& l : all.value())
      if (l.input.name == name) return l.id;
    ADD_FAILURE() << "no ledger " << name;
    return {};
  }
  static core::GroupId group(engine::Books& b, std::string_view name) {
    const auto all = b.groups();
    for (const auto& g : all.value())
      if (g.name == name) return g.id;
    ADD_FAILURE() << "no group " << name;
    return {};
  }
  static core::VoucherTypeId type(engine::Books& b, std::string_view name) {
    const auto all = b.voucher_types();
    for (const auto& t : all.value())
      if (t.name == name) return t.id;
    ADD_FAILURE() << "no voucher type " << name;
    return {};
  }

  fs::path dir_;
  std::unique_ptr<testing::ServerProgram> server_;
};

// The vault company was created as "Locked Box" but is listed by its slug with a hint.
TEST_F(EndToEnd, ListsTheServersCompanies) {
  auto list = list_companies(server_->address(), kToken);
  ASSERT_TRUE(list) << list.error();
  // In byte order of the names: "Z" comes before "l".
  EXPECT_EQ(*list, (std::vector<CompanyEntry>{{"acme-traders", "Acme Traders"},
                                              {"zen", "Zen Stores"},
                                              {"locked-box", "locked-box (Vault: open it on the server machine)"}}));
  // Both slashes are trimmed before the URL is built, and the error text names the trimmed
  // address, hence the comparison with the plain one below.
  auto refused = list_companies(server_->address() + "//", "not-the-token");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), BooksError::conflict(server_->address() + " refused the access token"));
}

TEST_F(EndToEnd, PostsAmendsAndReportsThroughTheBooksInterface) {
  // Held as the `Books` interface, so the calls go through the virtual operations as they would
  // for local books.
  std::shared_ptr<engine::Books> books = connect("acme-traders");
  auto company = books->company();
  ASSERT_TRUE(company) << company.error();
  EXPECT_EQ(company->name, "Acme Traders");

  auto rent =
      books->create_ledger(core::ledger::LedgerInput::new_("Rent", group(*books, "Indirect Expenses")), "asha@desk");
  ASSERT_TRUE(rent) << rent.error();
  const auto cash = named(*books, "Cash");
  core::voucher::VoucherDraft d;
  d.voucher_type = type(*books, "Payment");
  d.date = on("2026-04-05");
  d.narration = "April rent";
  // The entries sum to zero: Rent takes 12500.50 and Cash the same amount negated, which is why
  // the Cash balance below is negative.
  d.entries = {{*rent, amount("12500.50"), {}, {}}, {cash, amount("-12500.50"), {}, {}}};
  auto posted = books->post_voucher(d, "asha@desk");
  ASSERT_TRUE(posted) << posted.error();
  EXPECT_EQ(posted->number, "1");

  // An amendment sends the whole draft again and replaces the old entries: Cash ends at -13000.00,
  // not at -25500.50, and the voucher has two revisions in its history.
  d.entries = {{*rent, amount("13000.00"), {}, {}}, {cash, amount("-13000.00"), {}, {}}};
  auto amended = books->amend_voucher(posted->id, d, "ravi@desk");
  ASSERT_TRUE(amended) << amended.error();
  EXPECT_EQ(amended->rev, 2u);

  auto balance = books->ledger_balance(cash, on("2026-04-30"));
  ASSERT_TRUE(balance) << balance.error();
  EXPECT_EQ(*balance, amount("-13000.00"));
  auto history = books->voucher_history(posted->id);
  ASSERT_TRUE(history) << history.error();
  EXPECT_EQ(history->size(), 2u);

  // One calendar month, so the client sends this as a single call; April 30 is both the month's
  // end and the period's.
  auto day_book = books->report(engine::reports::ReportRequest::DayBook{{on("2026-04-01"), on("2026-04-30")}});
  ASSERT_TRUE(day_book) << day_book.error();
  EXPECT_FALSE(day_book->rows.empty());
  // A Day Book over months comes a month at a time, joined to what the
  // server gives in one reply.
  d.date = on("2026-06-30");
  ASSERT_TRUE(books->post_voucher(d, "asha@desk"));
  const engine::reports::ReportRequest quarter =
      engine::reports::ReportRequest::DayBook{{on("2026-04-01"), on("2026-06-30")}};
  // Four calls: the company for the heading, then April, May and June, whose rows are appended in
  // that order.
  auto joined = books->report(quarter);
  ASSERT_TRUE(joined) << joined.error();
  // Calling `call` directly bypasses `perform` and its splitting, so this is the server's own
  // single reply for the quarter. It needs a `RemoteBooks`, as `call` is not part of the
  // interface.
  auto in_one = connect("acme-traders")->call<engine::reports::ReportModel>(calls::Report{quarter});
  ASSERT_TRUE(in_one) << in_one.error();
  EXPECT_EQ(*joined, *in_one);
  // The one extra row is the voucher of June 30; the amended April voucher still counts once.
  EXPECT_EQ(joined->rows.size(), day_book->rows.size() + 1);
  auto mismatches = books->verify();
  ASSERT_TRUE(mismatches) << mismatches.error();
  EXPECT_TRUE(mismatches->empty());

  // A batch of two, and the books' own refusal unchanged.
  auto two = books->post_vouchers({d, d}, "asha@desk");
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(*two, 2u);
  auto missing = books->voucher(core::VoucherId{999});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), BooksError::not_found("voucher", 999));

  // A company the server does not serve.
  for (std::string_view slug : {"no-such-company", "locked-box"}) {
    // The temporary client is gone after this statement; the result is a value and does not depend
    // on it.
    auto other = connect(slug)->company();
    ASSERT_FALSE(other) << slug;
    EXPECT_FALSE(other.error().text().empty());
  }
  EXPECT_EQ(connect("no-such-company")->company().error(), BooksError::not_found("company", 0));
  auto wrong = connect("acme-traders", "not-the-token")->company();
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), BooksError::conflict(server_->address() + " refused the access token"));
}

// What is left to invoice on a party's notes, served by the real server.
TEST_F(EndToEnd, NotesToInvoiceThroughTheServer) {
  std::shared_ptr<engine::Books> books = connect("acme-traders");
  auto co = books->company().value();
  // The company is read, changed in one flag and written back whole, so its other settings stay as
  // they were.
  co.features.inventory = true;
  ASSERT_TRUE(books->alter_company(co, "asha@desk"));
  const auto buyer =
      books->create_ledger(core::ledger::LedgerInput::new_("Bharat Hardware", group(*books, "Sundry Debtors")), "asha")
          .value();
  const auto unit = books->create_unit(core::inventory::UnitInput::simple("Nos", 0), "asha").value();
  const auto widget = books->create_stock_item(core::inventory::StockItemInput::new_("Widget", unit), "asha").value();
  core::voucher::VoucherDraft note;
  note.voucher_type = type(*books, "Delivery Note");
  note.date = on("2026-04-05");
  note.party = buyer;
  note.inventory = {
      *core::inventory::InventoryLine::new_(widget, books->godowns().value().at(0).id, amount("5"), amount("100"))};
  const auto posted = books->post_voucher(note, "asha").value();

  // Nothing has been invoiced against the note yet, so its full quantity of 5 is still left.
  auto left = books->notes_to_invoice(buyer, core::voucher::BaseKind::DeliveryNote, std::nullopt);
  ASSERT_TRUE(left) << left.error();
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ((*left)[0].number, posted.number);
  ASSERT_EQ((*left)[0].items.size(), 1u);
  EXPECT_EQ((*left)[0].items[0].left, amount("5"));
  // The books' refusal arrives as an "Err" inside a normal reply. Only a 422 to this operation
  // would become `not_offered`, so the rule's own text must come through here.
  auto refused = books->notes_to_invoice(buyer, core::voucher::BaseKind::Sales, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), BooksError::rule("only Delivery Notes and Receipt Notes are invoiced"));
}

// A period of many months is fetched in parts and joined: the list equals
// the one the company file gives locally, back-dated and amended vouchers
// included.
TEST_F(EndToEnd, AYearsVouchersEqualTheLocalStores) {
  auto books = connect("acme-traders");
  auto rent = books->create_ledger(core::ledger::LedgerInput::new_("Rent", group(*books, "Indirect Expenses")), "asha");
  ASSERT_TRUE(rent) << rent.error();
  const auto cash = named(*books, "Cash");
  std::vector<core::voucher::VoucherDraft> drafts;
  for (int i = 0; i < 400; ++i) {
    core::voucher::VoucherDraft d;
    d.voucher_type = type(*books, "Payment");
    // 37 and 430 share no factor, so the 400 vouchers fall on 400 different days, out of order:
    // offsets 0, 37, 74 and so on, with i = 12 giving 444 % 430 = 14, April 15. The largest
    // possible offset, 429, is 2027-06-04.
    d.date = on("2026-04-01").add_days((i * 37) % 430);  // into the next year too
    d.narration = "rent " + std::to_string(i);
    d.entries = {{*rent, amount(std::to_string(100 + i) + ".25"), {}, {}},
                 {cash, amount("-" + std::to_string(100 + i) + ".25"), {}, {}}};
    drafts.push_back(d);
  }
  auto posted = books->post_vouchers(drafts, "asha");
  ASSERT_TRUE(posted) << posted.error();
  // Two altered: one back-dated into another month, one cancelled.
  const engine::reports::Period year{on("2026-04-01"), on("2027-03-31")};
  auto before = books->vouchers_between(year.from, year.to);
  ASSERT_TRUE(before) << before.error();
  // At most 30 of the 430 offsets go unused, so at least 335 of the year's 365 days have a
  // voucher.
  ASSERT_GT(before->size(), 300u);
  // Parts are joined in date order, so the last voucher is from March 2027; its move to April 2
  // takes it from the last part to the first.
  auto moved = before->back();
  moved.draft.date = on("2026-04-02");
  ASSERT_TRUE(books->amend_voucher(moved.id, moved.draft, "ravi"));
  ASSERT_TRUE(books->cancel_voucher(before->front().id, "ravi"));

  // Opened after the last change, so both sides read the same state.
  auto local = storage::Store::open_with(dir_ / "companies" / "acme-traders.ledger", std::nullopt);
  ASSERT_TRUE(local) << local.error();
  // The three periods take 12 parts, then 14 with a cut first and last month (April 15 to 30, May
  // 1 to 20), then one unsplit call for June.
  for (const auto& [from, to] : {std::pair{year.from, year.to}, std::pair{on("2026-04-15"), on("2027-05-20")},
                                 std::pair{on("2026-06-01"), on("2026-06-30")}}) {
    auto remote_list = books->vouchers_between(from, to);
    auto local_list = (*local)->vouchers_between(from, to);
    ASSERT_TRUE(remote_list && local_list) << from.iso();
    // Vectors compare in order, so the joined parts must match the local sequence as well as its
    // contents.
    EXPECT_EQ(*remote_list, *local_list) << from.iso() << " to " << to.iso();
  }
}

TEST_F(EndToEnd, TwoClientsContendForOneLock) {
  auto first = connect("acme-traders");
  auto second = connect("acme-traders");
  const auto cash = named(*first, "Cash");
  const engine::Lock what = engine::Lock::Ledger{cash};

  ASSERT_TRUE(first->lock(what, "asha@desk1"));
  auto refused = second->lock(what, "ravi@desk2");
  ASSERT_FALSE(refused);
  ASSERT_TRUE(refused.error().is<BooksError::Conflict>()) << refused.error();
  EXPECT_TRUE(refused.error().text().ends_with("is being altered by asha@desk1")) << refused.error();
  // A refused lock returns before the pair is recorded, so the refresher never renews a lock this
  // client was not granted.
  EXPECT_TRUE(second->held_locks().empty());
  // Nor can the other client alter the ledger meanwhile.
  const auto ledgers = first->ledgers();
  ASSERT_TRUE(ledgers) << ledgers.error();
  // `alter_ledger` takes the ledger's whole input, so the loop fetches Cash's own and only the
  // alias differs.
  auto input = ledgers->front().input;
  for (const auto& l : *ledgers)
    if (l.id == cash) input = l.input;
  input.alias = "Till";
  EXPECT_FALSE(second->alter_ledger(cash, input, "ravi@desk2"));

  ASSERT_TRUE(first->unlock(what, "asha@desk1"));
  EXPECT_TRUE(first->held_locks().empty());
  ASSERT_TRUE(second->lock(what, "ravi@desk2"));
  EXPECT_EQ(second->held_locks().size(), 1u);
  // The same input that was refused above now passes: the lock was what stood in the way.
  EXPECT_TRUE(second->alter_ledger(cash, input, "ravi@desk2"));
  EXPECT_FALSE(first->lock(what, "asha@desk1"));
  ASSERT_TRUE(second->unlock(what, "ravi@desk2"));
  // Left held on purpose of the check only: dropping the client sends no unlock, and the server
  // ends with the test.
  EXPECT_TRUE(first->lock(what, "asha@desk1"));
}

}  // namespace
}  // namespace remote::client
