// Every operation of the books, called on a store and through the remote
// books client and the real server program on a company made the same way,
// gives the same answer: the call records, the codec, the dispatch and the
// client's methods made from the list of operations carry each one whole.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "remote/client.hpp"
#include "remote/fake_books_test.hpp"
#include "remote/fake_http_test.hpp"
#include "remote/server_program_test.hpp"
#include "storage/store.hpp"

namespace remote {
namespace {

namespace fs = std::filesystem;
using core::json::Json;
using engine::Books;
using engine::BooksError;
using testing::day;

const std::string kSameToken = "same-t0ken";
const std::string kSameBy = "asha@desk";

// An operation's answer as one comparable value: the result's JSON form (null
// for nothing; an e-document as {"Ok": document} or {"Err": [problems]}), or
// its error.
using Answer = std::expected<Json, BooksError>;

// Spreads the record's fields as the arguments of the Books member function that its type names in
// kOperation. Because the call goes through Books, the same code drives the store and the remote
// client.
template <class R>
Answer answer_of(Books& books, const R& record) {
  auto r = std::apply([&](const auto&... args) { return (books.*R::kOperation)(args...); }, record.fields());
  if (!r) return std::unexpected(r.error());
  using T = typename R::Result;
  // The void case has to come first: such a result holds no value that could be dereferenced or
  // written.
  if constexpr (std::is_void_v<T>) {
    return Json(nullptr);
  } else if constexpr (std::is_same_v<T, engine::DocumentOutcome>) {
    // Both alternatives count as a successful answer. A list of problems becomes {"Err": ["a"]}
    // inside the value and does not turn the Answer itself into an error.
    if (const auto* document = std::get_if<Json>(&*r)) return Json{{"Ok", *document}};
    return Json{{"Err", core::json::write(std::get<1>(*r))}};
  } else if constexpr (std::is_same_v<T, Json>) {
    return *r;
  } else {
    return core::json::write(*r);
  }
}

// The visit recovers the concrete record type held by the call, which selects the operation and
// the result type above.
Answer answer_of(Books& books, const Call& call) {
  return std::visit([&](const auto& record) { return answer_of(books, record); }, call.v);
}

// The time of each revision is its own on either side: only its form is compared.
void without_times(Answer& a) {
  // Errors and values that are not arrays stay as they are, so they are still compared in full.
  if (!a || !a->is_array()) return;
  for (auto& revision : *a)
    if (revision.is_object() && revision.contains("at") && revision["at"].is_string())
      revision["at"] = revision["at"].get<std::string>().size();
}

// Keeps two sets of books that start out alike: one opened directly in this process, the other
// served by the real server program and reached through the remote client. Tests apply the same
// changes to both and compare the answers. Ids are looked up on the direct store only and used on
// both sides, which holds only while both have gone through the same changes in the same order.
class SameAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::clear_proxy_environment();
    // The process id keeps test processes running at the same time apart. The folder is emptied
    // first in case an earlier process with the same id left one behind.
    dir_ = fs::temp_directory_path() / ("qv-remote-same-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "companies");
    // Both files come from the same sample company and the same user name, so the two sides start
    // equal. Only the one under "companies" lies where the client's "acme" is served from; the
    // direct one stays beside that folder.
    for (const fs::path& path : {dir_ / "companies" / "acme.ledger", dir_ / "direct.ledger"}) {
      auto s = storage::Store::create_with(path, testing::sample_company(), "admin", std::nullopt);
      ASSERT_TRUE(s) << s.error();
    }
    // The store handle made in the loop has gone out of scope by now, so this process holds only
    // the direct books when the server starts.
    auto direct = storage::Store::open_with(dir_ / "direct.ledger", std::nullopt);
    ASSERT_TRUE(direct) << direct.error();
    direct_ = *direct;
    // The constructor returns after it has read the port from the server's start line, so the
    // address is asked for only after this.
    server_ = std::make_unique<testing::ServerProgram>(QV_SERVER_PROGRAM, dir_, kSameToken);
    remote_ = client::RemoteBooks::connect(server_->address(), kSameToken, "acme");
  }
  void TearDown() override {
    // The client goes before the server it talks to, and the server's destructor waits for the
    // process to end. The folder is removed last, when neither side has its files in use. This
    // also runs after a failed SetUp, when some of these pointers are still null.
    remote_.reset();
    server_.reset();
    direct_.reset();
    fs::remove_all(dir_);
  }

  // Returns the id of the first entry with this name. A failed list makes value() throw, which
  // fails the test; an unknown name records a failure and yields a default id, so the caller
  // carries on.
  template <class Id, class List>
  static Id id_named(const List& list, std::string_view name) {
    for (const auto& e : list.value()) {
      // Decided at compile time for each list type: some entries keep the name inside their input,
      // others directly.
      if constexpr (requires { e.input.name; }) {
        if (e.input.name == name) return e.id;
      } else {
        if (e.name == name) return e.id;
      }
    }
    ADD_FAILURE() << "nothing named " << name;
    return {};
  }
  core::LedgerId ledger(std::string_view name) { return id_named<core::LedgerId>(direct_->ledgers(), name); }
  core::GroupId group(std::string_view name) { return id_named<core::GroupId>(direct_->groups(), name); }
  core::VoucherTypeId type(std::string_view name) {
    return id_named<core::VoucherTypeId>(direct_->voucher_types(), name);
  }
  core::StockItemId item(std::string_view name) { return id_named<core::StockItemId>(direct_->stock_items(), name); }
  // Units are found by their symbol, which id_named does not look at.
  core::UnitId unit(std::string_view name) {
    // The list needs a name of its own: looping over value() of a temporary could leave the loop
    // reading a destroyed list.
    const auto all = direct_->units();
    for (const auto& u : all.value())
      if (u.input.symbol == name) return u.id;
    ADD_FAILURE() << "no unit " << name;
    return {};
  }
  core::GodownId main_godown() { return direct_->godowns().value().at(0).id; }
  core::CostCategoryId category(std::string_view name) {
    return id_named<core::CostCategoryId>(direct_->cost_categories(), name);
  }
  core::CostCentreId centre(std::string_view name) {
    return id_named<core::CostCentreId>(direct_->cost_centres(), name);
  }
  // The latest voucher of the books.
  core::VoucherId last_voucher() {
    // Takes the highest id, not the latest date, and sees only vouchers dated from 1 April 2025 to
    // 31 March 2026. With none in that range the default id is returned.
    const auto all = direct_->vouchers_between(day(2025, 4, 1), day(2026, 3, 31)).value();
    core::VoucherId last{};
    for (const auto& v : all)
      if (v.id.value() > last.value()) last = v.id;
    return last;
  }

  // A balanced payment: 500 gives Rent +500 and Cash -500. The ledger "Rent" must exist on the
  // direct store when this is called.
  core::voucher::VoucherDraft rent_payment(int64_t rupees) {
    core::voucher::VoucherDraft d;
    d.voucher_type = type("Payment");
    d.date = day(2025, 4, 5);
    d.narration = "April rent";
    d.entries = {{ledger("Rent"), core::Decimal(rupees, 0), {}, {}},
                 {ledger("Cash"), core::Decimal(-rupees, 0), {}, {}}};
    return d;
  }
  // Moves stock without any entry lines. "Widget" must exist by now, and the line is dereferenced
  // unchecked, so its arguments must be ones that new_ accepts.
  core::voucher::VoucherDraft delivery_note() {
    core::voucher::VoucherDraft d;
    d.voucher_type = type("Delivery Note");
    d.date = day(2025, 4, 6);
    d.party = ledger("Bharat Hardware");
    d.inventory = {*core::inventory::InventoryLine::new_(item("Widget"), main_godown(), core::Decimal(5, 0),
                                                         core::Decimal(100, 0))};
    return d;
  }

  // One call of every operation, in the order of the list, each made when
  // its turn comes from what the books hold by then.
  std::vector<std::function<Call()>> steps() {
    using namespace calls;
    const auto period = engine::reports::Period{day(2025, 4, 1), day(2026, 3, 31)};
    // The parent is filled in by the steps that use it, since a group's id is looked up when the
    // step runs.
    auto rent_group = core::group::GroupInput{"Rent Group", std::nullopt, std::nullopt, false, false};
    return {
        [] { return calls::Company{}; },
        [] {
          // Cost centres are switched on here, ahead of the steps that create and alter them.
          auto co = testing::sample_company();
          co.features.cost_centres = true;
          return AlterCompany{co, kSameBy};
        },
        [] { return Groups{}; },
        [=, this] {
          // A copy is needed because the captured value is const inside the lambda.
          auto in = rent_group;
          in.parent = group("Indirect Expenses");
          return CreateGroup{in, kSameBy};
        },
        [=, this] {
          auto in = rent_group;
          in.name = "Rents";
          in.parent = group("Indirect Expenses");
          // Found under its old name. After this step only "Rents" finds the group, which is the
          // name the deletion uses.
          return AlterGroup{group("Rent Group"), in, kSameBy};
        },
        [this] {
          return DeleteGroup{group("Rents"), kSameBy};
        },
        [] { return Ledgers{}; },
        [this] {
          // The payments posted further down need this ledger. It sits under Indirect Expenses,
          // not under the group deleted above.
          return CreateLedger{core::ledger::LedgerInput::new_("Rent", group("Indirect Expenses")), kSameBy};
        },
        [this] {
          auto in = core::ledger::LedgerInput::new_("Rent", group("Indirect Expenses"));
          in.alias = "Office rent";
          // Only the alias changes; the name has to stay "Rent" for the later lookups.
          return AlterLedger{ledger("Rent"), in, kSameBy};
        },
        [this] {
          // "Spare" is made by the test before the steps run, just to be deleted here.
          return DeleteLedger{ledger("Spare"), kSameBy};
        },
        [] { return VoucherTypes{}; },
        [] {
          return CreateVoucherType{{"Cash Sales", core::voucher::BaseKind::Sales, {}}, kSameBy};
        },
        [] { return Units{}; },
        [] {
          // The stock item steps look this unit up by the symbol "Nos".
          return CreateUnit{core::inventory::UnitInput::simple("Nos", 0), kSameBy};
        },
        [] { return StockGroups{}; },
        [] {
          return CreateStockGroup{{"Metals", std::nullopt}, kSameBy};
        },
        [] { return StockCategories{}; },
        [] {
          return CreateStockCategory{{"Fast", std::nullopt}, kSameBy};
        },
        [] { return Godowns{}; },
        [this] {
          return CreateGodown{{"Annex", main_godown()}, kSameBy};
        },
        [] { return StockItems{}; },
        [this] {
          return CreateStockItem{core::inventory::StockItemInput::new_("Widget", unit("Nos")), kSameBy};
        },
        [this] {
          auto in = core::inventory::StockItemInput::new_("Widget", unit("Nos"));
          in.alias = "W-1";
          return AlterStockItem{item("Widget"), in, kSameBy};
        },
        [this] {
          // No voucher has moved the item yet; the delivery note is posted only later.
          return StockOnHand{item("Widget"), main_godown(), day(2025, 6, 30)};
        },
        [] { return CostCategories{}; },
        [] {
          return CreateCostCategory{"Regions", kSameBy};
        },
        [] { return CostCentres{}; },
        [this] {
          return CreateCostCentre{{"North", category("Regions"), std::nullopt}, kSameBy};
        },
        [this] {
          return AlterCostCentre{centre("North"), {"North Zone", category("Regions"), std::nullopt}, kSameBy};
        },
        [this] {
          return NextVoucherNumber{type("Payment"), day(2025, 4, 5)};
        },
        [this] {
          return OutstandingBills{ledger("Bharat Hardware"), std::nullopt};
        },
        [] {
          return VouchersBetween{day(2025, 4, 1), day(2025, 7, 31)};
        },
        [this] {
          return PostVoucher{rent_payment(500), kSameBy};
        },
        [this] {
          // Relies on the voucher just posted having the highest id. Its amount goes from 500 to
          // 600.
          return AmendVoucher{last_voucher(), rent_payment(600), kSameBy};
        },
        [this] {
          return CancelVoucher{last_voucher(), kSameBy};
        },
        [this] { return calls::Voucher{last_voucher()}; },
        [this] { return VoucherHistory{last_voucher()}; },
        [] { return LedgerNames{}; },
        [] {
          return VoucherList{day(2025, 4, 1), day(2025, 7, 31)};
        },
        [] {
          return DayBookVouchers{day(2025, 4, 1), day(2025, 7, 31)};
        },
        [this] {
          return LedgerBalance{ledger("Cash"), day(2026, 3, 31)};
        },
        [] { return Verify{}; },
        [=] {
          return Report{engine::reports::ReportRequest::TrialBalance{period, false}};
        },
        [this] {
          // The delivery note comes second, so the batch covers a voucher with entries only and
          // one with stock only. NotesToInvoice below asks about notes of this kind for the same
          // party.
          return PostVouchers{{rent_payment(100), delivery_note()}, kSameBy};
        },
        [] { return RebuildBalances{kSameBy}; },
        [this] {
          return calls::Lock{engine::Lock::Ledger{ledger("Rent")}, kSameBy};
        },
        [this] {
          // Releases exactly the lock set by the step before.
          return Unlock{engine::Lock::Ledger{ledger("Rent")}, kSameBy};
        },
        [=] { return Gstr1Json{period}; },
        [=] { return Gstr3bJson{period}; },
        [this] { return Einvoice{last_voucher()}; },
        [this] {
          return Ewaybill{last_voucher(), {core::taxes::TransportMode::Road, 120, "MH12AB1234", ""}};
        },
        [this] {
          return NotesToInvoice{ledger("Bharat Hardware"), core::voucher::BaseKind::DeliveryNote, std::nullopt};
        },
    };
  }

  fs::path dir_;
  std::shared_ptr<storage::Store> direct_;
  std::unique_ptr<testing::ServerProgram> server_;
  std::shared_ptr<client::RemoteBooks> remote_;
};

// Runs the steps one after another on both sides, so each answer also depends on the changes
// before it having been carried through the server correctly.
TEST_F(SameAnswers, EveryOperationAnswersThroughTheServerAsOnTheStore) {
  // The masters the steps need before their turn, made alike on both sides.
  for (Books* books : {static_cast<Books*>(direct_.get()), static_cast<Books*>(remote_.get())}) {
    // The group id comes from the direct store on both turns of the loop.
    ASSERT_TRUE(books->create_ledger(core::ledger::LedgerInput::new_("Spare", group("Indirect Expenses")), kSameBy));
    ASSERT_TRUE(
        books->create_ledger(core::ledger::LedgerInput::new_("Bharat Hardware", group("Sundry Debtors")), kSameBy));
    core::voucher::VoucherDraft sale;
    sale.voucher_type = type("Receipt");
    sale.date = day(2025, 5, 10);
    sale.entries = {{ledger("Cash"), core::Decimal(250, 0), {}, {}},
                    {ledger("Bharat Hardware"), core::Decimal(-250, 0), {}, {}}};
    ASSERT_TRUE(books->post_voucher(sale, kSameBy));
  }

  std::vector<std::string_view> methods;
  std::map<std::string_view, std::string> failed;
  for (const auto& step : steps()) {
    // Built once, before either side runs it, so both get the same ids. Building it again after
    // the store had answered could name another voucher or miss a deleted entry.
    const Call call = step();
    methods.push_back(call.method());
    Answer on_store = answer_of(*direct_, call);
    Answer through_server = answer_of(*remote_, call);
    if (call.method() == "voucher_history") {
      without_times(on_store);
      without_times(through_server);
    }
    // Collected instead of asserted, so the run continues and the final comparison prints each
    // failed method with its text.
    if (!on_store) failed[call.method()] = on_store.error().text();
    // Stops the test here, because after a one-sided failure the two books differ and later
    // comparisons mean nothing. It also ensures that both sides hold a value, or both an error,
    // when they are compared below.
    ASSERT_EQ(on_store.has_value(), through_server.has_value())
        << call.method() << ": " << (on_store ? through_server.error().text() : on_store.error().text());
    if (on_store) EXPECT_EQ(*on_store, *through_server) << call.method();
    else EXPECT_EQ(on_store.error(), through_server.error()) << call.method();
  }
  // Every operation of the list, once and in its order; each one succeeded,
  // so that the answers compared are the operations' own.
  EXPECT_EQ(methods, std::vector<std::string_view>(engine::kBooksOperations.begin(), engine::kBooksOperations.end()));
  EXPECT_EQ(failed, (std::map<std::string_view, std::string>{}));
}

// The lists' compact reading, on the store and through the server, is what
// the vouchers read whole give (the register's rows and the Day Book's parts
// of each, and the Day Book's statement), on books with vouchers amended to
// another date and number, cancelled, optional and without entry lines, over
// a year (asked for through the server a month at a time) and within a month.
TEST_F(SameAnswers, TheListsCompactReadingIsWhatTheVouchersReadWholeGive) {
  for (Books* books : {static_cast<Books*>(direct_.get()), static_cast<Books*>(remote_.get())}) {
    ASSERT_TRUE(books->create_ledger(core::ledger::LedgerInput::new_("Rent", group("Indirect Expenses")), kSameBy));
    ASSERT_TRUE(
        books->create_ledger(core::ledger::LedgerInput::new_("Bharat Hardware", group("Sundry Debtors")), kSameBy));
    // This id is taken from each side's own answer, unlike the ids looked up by name.
    auto nos = books->create_unit(core::inventory::UnitInput::simple("Nos", 0), kSameBy);
    ASSERT_TRUE(nos) << nos.error();
    ASSERT_TRUE(books->create_stock_item(core::inventory::StockItemInput::new_("Widget", *nos), kSameBy));
    for (int month = 0; month < 12; ++month) {
      auto d = rent_payment(100 + month);
      // Steps of 30 days stay within the year: month 7 falls on 1 November 2025 and month 11, 330
      // days on, on 1 March 2026.
      d.date = day(2025, 4, 5).add_days(30 * month);
      ASSERT_TRUE(books->post_voucher(d, kSameBy));
    }
    // Posted on 5 April and then amended to 20 November, so it must be listed under its new date
    // only.
    auto moved = books->post_voucher(rent_payment(700), kSameBy);
    ASSERT_TRUE(moved) << moved.error();
    auto later = rent_payment(750);
    later.date = day(2025, 11, 20);
    // The quotes and the line break have to survive being written as JSON and read back.
    later.narration = "rent, \"moved\"\n to November";
    ASSERT_TRUE(books->amend_voucher(moved->id, later, kSameBy));
    auto cancelled = books->post_voucher(rent_payment(800), kSameBy);
    ASSERT_TRUE(cancelled && books->cancel_voucher(cancelled->id, kSameBy));
    auto optional = rent_payment(900);
    optional.status = core::voucher::Status::Optional;
    ASSERT_TRUE(books->post_voucher(optional, kSameBy));
    ASSERT_TRUE(books->post_voucher(delivery_note(), kSameBy));
  }
  for (const engine::reports::Period& p :
       {engine::reports::Period{day(2025, 4, 1), day(2026, 3, 31)}, {day(2025, 11, 1), day(2025, 11, 30)}}) {
    SCOPED_TRACE(p.from.iso() + ".." + p.to.iso());
    auto whole = direct_->vouchers_between(p.from, p.to);
    ASSERT_TRUE(whole) << whole.error();
    // Keeps the comparison from passing on empty lists. November holds two vouchers: the monthly
    // payment of the 1st and the one moved to the 20th.
    ASSERT_GE(whole->size(), 2u);
    std::vector<engine::ListedVoucher> listed;
    std::vector<engine::reports::DayBookVoucher> parts;
    // The expected rows are derived from the whole vouchers with the engine's own functions, and
    // then serve for both sides.
    for (const auto& v : *whole) {
      listed.push_back(engine::listed(v));
      parts.push_back(engine::reports::day_book_voucher(v));
    }
    auto types = direct_->voucher_types();
    auto company = direct_->company();
    auto statement = direct_->report(engine::reports::ReportRequest{engine::reports::ReportRequest::DayBook{p}});
    ASSERT_TRUE(types && company && statement);
    for (Books* books : {static_cast<Books*>(direct_.get()), static_cast<Books*>(remote_.get())}) {
      SCOPED_TRACE(books == direct_.get() ? "on the store" : "through the server");
      // Compares the result with a plain list, so a failed call counts as unequal.
      EXPECT_EQ(books->voucher_list(p.from, p.to), listed);
      auto read = books->day_book_vouchers(p.from, p.to);
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, parts);
      auto names = books->ledger_names();
      ASSERT_TRUE(names) << names.error();
      // The rows take over the vouchers and names, so the comparison with the expected parts has
      // to come before this. The types are shared by both turns of the loop and are not moved.
      const engine::reports::DayBookRows rows(engine::reports::day_book_frame(*company, p.from, p.to), std::move(*read),
                                              std::move(*names), *types);
      // Rows put together from the compact parts must give the same statement as the store's own
      // Day Book report.
      EXPECT_EQ(rows.model(), *statement);
    }
  }
  // Every ledger by its id and name, in the order of `ledgers`.
  auto ledgers = direct_->ledgers();
  ASSERT_TRUE(ledgers);
  std::vector<std::pair<int64_t, std::string>> want;
  // Compared as ordered pairs, so a changed order fails as well as a wrong name.
  for (const auto& l : *ledgers) want.emplace_back(l.id.value(), l.input.name);
  for (Books* books : {static_cast<Books*>(direct_.get()), static_cast<Books*>(remote_.get())}) {
    auto names = books->ledger_names();
    ASSERT_TRUE(names) << names.error();
    std::vector<std::pair<int64_t, std::string>> got;
    for (const auto& l : *names) got.emplace_back(l.id.value(), l.input.name);
    EXPECT_EQ(got, want);
  }
  // A period that ends before it starts is the Day Book's refusal on both.
  for (Books* books : {static_cast<Books*>(direct_.get()), static_cast<Books*>(remote_.get())}) {
    // An empty list would not do: the client must return the same error as the store.
    auto refused = books->day_book_vouchers(day(2025, 5, 1), day(2025, 4, 1));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), engine::BooksError::conflict("period starts after it ends"));
  }
}

// The books' refusals travel whole too: the same calls on books where what
// they name is missing fail alike on both sides.
TEST_F(SameAnswers, EveryRefusalComesBackAsTheStoreGivesIt) {
  int refused = 0;
  // The calls run in sequence on fresh books, so a call that succeeds changes both sides before
  // the next one.
  for (const Call& call : testing::sample_calls()) {
    Answer on_store = answer_of(*direct_, call);
    Answer through_server = answer_of(*remote_, call);
    ASSERT_EQ(on_store.has_value(), through_server.has_value()) << call.method();
    if (on_store) {
      if (call.method() == "voucher_history") {
        without_times(on_store);
        without_times(through_server);
      }
      EXPECT_EQ(*on_store, *through_server) << call.method();
    } else {
      ++refused;
      EXPECT_EQ(on_store.error(), through_server.error()) << call.method();
    }
  }
  // At least 11 calls must have been refused; otherwise the test could pass while comparing hardly
  // any errors.
  EXPECT_GT(refused, 10);
}

}  // namespace
}  // namespace remote
