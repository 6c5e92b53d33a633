#pragma once
// The fixture of the item screen tests: one GST company in Maharashtra (its
// GSTIN, address and pincode set, so its invoices can become e-documents)
// with sales, purchase and the three GST ledgers, a registered buyer in the
// same state, a bill-wise buyer, a supplier, the unit "Nos" and three stock
// items of 18 % (Widget, Gadget, and Bolt kept in batches). Helpers open a
// screen on it, catch its events, press keys and read what the books hold.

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
#include "ui/items/item_entry.hpp"
#include "ui/toolkit/cell.hpp"
#include "ui/toolkit/qt_env_test.hpp"

namespace ui::items {
// Cursors print as "Line 2/4" (row, column) or the area's number.
inline void PrintTo(const Cursor& s, std::ostream* os) {
  if (s.area == Area::Line) *os << "Line " << s.row << "/" << s.col;
  else *os << "Area " << int(s.area);
}
}  // namespace ui::items

namespace ui::items::test {

inline core::Decimal D(const char* s) { return core::Decimal::parse(s).value(); }

inline std::string gstin(std::string_view first14) {
  std::string g(first14);
  g += core::tax_id::check_char(g);
  return g;
}

class ItemsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto company = core::company::Company::new_("Acme Traders", *core::tax_id::StateCode::new_(27), 2026);
    company.gstin = core::tax_id::Gstin::parse(gstin("27AAPFU0939F1Z")).value();
    company.address = "12 Market Road, Pune";
    company.pincode = "411001";
    company.features.bill_wise = true;
    auto made = storage::Store::create_with(dir.path() / "acme.ledger", company, "asha", std::nullopt);
    ASSERT_TRUE(made) << made.error();
    store = *made;
    books = store;
    add_ledger("Sales", "Sales Accounts");
    add_ledger("Purchase", "Purchase Accounts");
    for (auto [name, duty] : {std::pair{"CGST", core::taxes::Duty::Cgst}, std::pair{"SGST", core::taxes::Duty::Sgst},
                              std::pair{"IGST", core::taxes::Duty::Igst}}) {
      auto l = core::ledger::LedgerInput::new_(name, group("Duties & Taxes"));
      l.duty = duty;
      value(books->create_ledger(l, "asha"));
    }
    auto buyer = core::ledger::LedgerInput::new_("Bharat Hardware", group("Sundry Debtors"));
    buyer.gst_registration = core::ledger::GstRegistration::Regular;
    buyer.gstin = core::tax_id::Gstin::parse(gstin("27AABCB1234C1Z")).value();
    buyer.address = "4 Station Road, Mumbai";
    buyer.pincode = "400001";
    value(books->create_ledger(buyer, "asha"));
    auto billwise = core::ledger::LedgerInput::new_("Metro Stores", group("Sundry Debtors"));
    billwise.bill_wise = true;
    billwise.credit_days = 30;
    value(books->create_ledger(billwise, "asha"));
    add_ledger("Kiran Supplies", "Sundry Creditors");
    unit = value(books->create_unit(core::inventory::UnitInput::simple("Nos", 0), "asha"));
    add_item("Widget", "8471", false);
    add_item("Gadget", "8473", false);
    add_item("Bolt", "7318", true);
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
  core::LedgerId add_ledger(std::string name, std::string_view group_name) {
    return value(books->create_ledger(core::ledger::LedgerInput::new_(std::move(name), group(group_name)), "asha"));
  }
  void add_item(std::string name, std::string hsn, bool batches) {
    auto item = core::inventory::StockItemInput::new_(std::move(name), unit);
    item.hsn = std::move(hsn);
    item.gst_rate = D("18");
    item.batches = batches;
    value(books->create_stock_item(item, "asha"));
  }

  static core::Date day(unsigned d) { return *core::Date::from_ymd(2026, 4, d); }
  std::filesystem::path draft() const { return dir.path() / "drafts" / "acme-items.json"; }
  std::filesystem::path exports() const { return dir.path() / "exports"; }

  items::Setup masters(BaseKind kind) {
    auto s = items::Setup::load(books, "asha", kind);
    if (!s) throw std::runtime_error(s.error().text());
    s->exports = exports();
    return std::move(*s);
  }

  // A new screen of `kind` on 5-Apr-2026, shown as a window, its events caught.
  ItemEntry* open(BaseKind kind, bool vault = false) {
    auto s = masters(kind);
    s.vault = vault;
    return show(ItemEntry::create(std::move(s), day(5), draft()));
  }
  ItemEntry* open_alter(const core::voucher::Voucher& v) {
    auto s = items::Setup::load_for(books, "asha", v);
    if (!s) throw std::runtime_error(s.error().text());
    s->exports = exports();
    return show(ItemEntry::alter(std::move(*s), v));
  }
  ItemEntry* show(ItemEntry* screen) {
    screen_.reset(screen);
    QObject::connect(screen, &ItemEntry::voucher_event, screen, [this](const VoucherEvent& e) { events.push_back(e); });
    ui::test::show(*screen);
    screen->focus_current();
    return screen;
  }

  void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    ui::test::press(*screen_, k, m);
    ui::test::settle();
  }
  void type(std::string_view text) { ui::test::type(*screen_, text); }
  // Types `text` into the cell under the cursor and presses Enter.
  void fill(std::string_view text) {
    type(text);
    key(Qt::Key_Return);
  }
  // Replaces the text of a cell as the operator would see it typed.
  void set(Cursor slot, std::string_view text) { cells::set_text(*screen_->cell(slot), text); }

  // The message of the last Saved event, or "none".
  std::string saved() const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (const auto* s = std::get_if<VoucherEvent::Saved>(&it->what)) return s->message;
    return "none";
  }
  bool closed() const {
    for (const auto& e : events)
      if (std::holds_alternative<VoucherEvent::Close>(e.what)) return true;
    return false;
  }

  std::vector<core::voucher::Voucher> posted() { return value(books->vouchers_between(day(1), day(30))); }

  storage::testing::TempDir dir;
  std::shared_ptr<storage::Store> store;
  std::shared_ptr<engine::Books> books;
  core::UnitId unit;
  std::unique_ptr<ItemEntry> screen_;
  std::vector<VoucherEvent> events;
};

}  // namespace ui::items::test
