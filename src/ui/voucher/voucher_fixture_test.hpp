#pragma once
// The fixture of the voucher screen tests: one company file (bill-wise and
// cost centres on) with a bank, a bill-wise supplier and customer, a rent
// ledger that takes cost centres and one cost centre, and helpers that open a
// screen on it, catch its events and read what the books hold.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

#include "core/company.hpp"
#include "core/tax_id.hpp"
#include "storage/store.hpp"
#include "storage/store_fixture_test.hpp"
#include "ui/toolkit/qt_env_test.hpp"
#include "ui/voucher/voucher_entry.hpp"

namespace ui::voucher::test {

class VoucherFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto company = core::company::Company::new_("Fixture Traders", *core::tax_id::StateCode::new_(27), 2026);
    company.features.cost_centres = true;
    company.features.bill_wise = true;
    auto made = storage::Store::create_with(dir.path() / "fixture.ledger", company, "asha", std::nullopt);
    ASSERT_TRUE(made) << made.error();
    store = *made;
    books = store;
    add_ledger("HDFC Bank", "Bank Accounts");
    auto acme = core::ledger::LedgerInput::new_("Acme Traders", group("Sundry Creditors"));
    acme.bill_wise = true;
    value(books->create_ledger(acme, "asha"));
    auto beta = core::ledger::LedgerInput::new_("Beta Stores", group("Sundry Debtors"));
    beta.bill_wise = true;
    value(books->create_ledger(beta, "asha"));
    auto rent = core::ledger::LedgerInput::new_("Rent", group("Indirect Expenses"));
    rent.cost_centres = true;
    value(books->create_ledger(rent, "asha"));
    add_ledger("Sales", "Sales Accounts");
    const auto categories = value(books->cost_categories());
    value(books->create_cost_centre(core::cost::CostCentreInput{"Head Office", categories.at(0).id, std::nullopt},
                                    "asha"));
  }

  template <class T>
  static T value(engine::BooksResult<T> r) {
    if (!r) throw std::runtime_error("books refused: " + r.error().text());
    return std::move(*r);
  }

  core::GroupId group(std::string_view name) {
    for (const auto& g : value(books->groups()))
      if (g.name == name) return g.id;
    throw std::runtime_error("no group " + std::string(name));
  }
  core::LedgerId ledger(std::string_view name) {
    for (const auto& l : value(books->ledgers()))
      if (l.input.name == name) return l.id;
    throw std::runtime_error("no ledger " + std::string(name));
  }
  core::LedgerId add_ledger(std::string name, std::string_view group_name) {
    return value(books->create_ledger(core::ledger::LedgerInput::new_(std::move(name), group(group_name)), "asha"));
  }

  static core::Date day(unsigned d) { return *core::Date::from_ymd(2026, 4, d); }
  std::filesystem::path draft() const { return dir.path() / "drafts" / "fixture.json"; }

  // A new voucher screen of `kind`, shown as a window, its events caught.
  VoucherEntry* open(BaseKind kind, bool vault = false, bool accounting = false) {
    auto setup = Setup::load(books, "asha", kind);
    if (!setup) throw std::runtime_error(setup.error().text());
    setup->accounting_mode = accounting;
    return show(VoucherEntry::create(std::move(*setup), day(5), draft(), vault));
  }
  VoucherEntry* open_alter(const core::voucher::Voucher& v) {
    auto setup = Setup::load_for(books, "asha", v);
    if (!setup) throw std::runtime_error(setup.error().text());
    return show(VoucherEntry::alter(std::move(*setup), v));
  }
  VoucherEntry* show(VoucherEntry* screen) {
    screen_.reset(screen);
    QObject::connect(screen, &VoucherEntry::voucher_event, screen,
                     [this](const VoucherEvent& e) { events.push_back(e); });
    ui::test::show(*screen);
    screen->focus_current();
    return screen;
  }

  void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    ui::test::press(*screen_, k, m);
    ui::test::settle();
  }
  void type(std::string_view text) { ui::test::type(*screen_, text); }
  // Types `text` into the field under the cursor and presses Enter.
  void fill(std::string_view text) {
    type(text);
    key(Qt::Key_Return);
  }

  // The message of the last Saved event, or "none".
  std::string saved() const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (const auto* s = it->get<VoucherEvents::Saved>()) return s->message;
    return "none";
  }

  // Every voucher of the financial year 2026-27.
  std::vector<core::voucher::Voucher> posted() {
    return value(books->vouchers_between(day(1), *core::Date::from_ymd(2027, 3, 31)));
  }

  storage::testing::TempDir dir;
  std::shared_ptr<storage::Store> store;
  std::shared_ptr<engine::Books> books;
  std::unique_ptr<VoucherEntry> screen_;
  std::vector<VoucherEvent> events;
};

}  // namespace ui::voucher::test
