// The master forms filled from the keyboard through `MasterForm` against a
// real company file, and the stored records read back.

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ui/forms/master_form.hpp"
#include "ui/forms/masters.hpp"
#include "ui/forms/masters_fixture_test.hpp"
#include "ui/forms/stock_masters.hpp"
#include "ui/toolkit/cell.hpp"
#include "ui/toolkit/qt_env_test.hpp"

namespace ui {
namespace {

namespace fs = std::filesystem;

// A form shown in its own window with the events it emitted.
struct Form {
  // The connection captures this, so a Form must not move; open therefore returns it by
  // unique_ptr. keys stays empty until open fills it, and key_of throws before that.
  Form(std::vector<Field> fields, OnSubmit submit) {
    form = std::make_unique<MasterForm>("Form", std::move(fields), std::move(submit));
    QObject::connect(form.get(), &MasterForm::form_event, [this](const FormEvent& e) { events.push_back(e); });
    test::show(*form);
    form->focus_active();
  }
  void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    test::press(*form, k, m);
    test::settle();
  }
  void enter() { key(Qt::Key_Return); }
  void accept() { key(Qt::Key_A, Qt::ControlModifier); }
  void type(std::string_view text) { test::type(*form, text); }
  // Moves with Enter until the row with `key` is active.
  void go_to(std::string_view field) {
    // Each Enter commits the row it leaves, so blank choice rows passed on the way take their
    // first entry. A refused commit keeps the row active, and the limit of 30 then ends the loop.
    // The ASSERT returns from go_to alone; the calling test carries on.
    for (int i = 0; i < 30 && key_of(form->active()) != field; ++i) enter();
    ASSERT_EQ(key_of(form->active()), field);
  }
  // Replaces the active row's text by typing: a row arrived at has its whole
  // text selected, one stayed on is emptied by Backspace first.
  void retype(std::string_view text) {
    const Cell* input = form->input(form->active());
    ASSERT_TRUE(input);
    if (input->selectedText() != input->text()) {
      // One Backspace per character, counted beforehand: one more would reach an empty cell and
      // move the form back a row.
      for (auto n = input->text().size(); n > 0; --n) key(Qt::Key_Backspace);
    }
    type(text);
  }
  std::string key_of(std::size_t row) const { return keys.at(row); }
  const Saved* saved() const {
    for (const auto& e : events)
      if (const auto* s = e.saved()) return s;
    return nullptr;
  }

  std::unique_ptr<MasterForm> form;
  std::vector<FormEvent> events;
  std::vector<std::string> keys;
};

std::unique_ptr<Form> open(std::vector<Field> fields, OnSubmit submit) {
  std::vector<std::string> keys;
  // The keys are copied before the fields are moved away, because MasterForm offers no way to read
  // them back.
  for (const auto& f : fields) keys.emplace_back(f.key);
  auto f = std::make_unique<Form>(std::move(fields), std::move(submit));
  f->keys = std::move(keys);
  return f;
}

class MasterForms : public test::MastersFixture {};

TEST_F(MasterForms, CompanyCreatedTwiceByOneNameGetsTwoFiles) {
  const fs::path folder = dir.path() / "companies";
  fs::create_directories(folder);
  // The second round finds the first round's file in the folder and gets the -2 name, so the order
  // of the two names matters.
  for (const std::string file : {"acme-traders.ledger", "acme-traders-2.ledger"}) {
    SCOPED_TRACE(file);
    auto f = open(masters::company_fields(nullptr), masters::create_company(folder, "asha"));
    f->type("Acme Traders");
    f->go_to("pincode");
    f->type("411001");
    f->go_to("fy_start");
    f->retype("1-4-2026");
    f->enter();
    f->retype("1-4-2026");
    f->accept();
    ASSERT_TRUE(f->saved()) << f->form->message_line();
    const auto& made = std::get<SavedKind::Company>(*f->saved());
    EXPECT_EQ(made.path, folder / file);
    EXPECT_EQ(made.message, "Created Acme Traders");
    // Read through the store that the submit returned, so the comparison covers what was stored
    // and not the form's texts.
    auto company = made.store->company();
    ASSERT_TRUE(company);
    // The test types no state, so code 27 is what the form supplies by itself; 2026 is the year of
    // the typed dates.
    auto want = core::company::Company::new_("Acme Traders", *core::tax_id::StateCode::new_(27), 2026);
    want.pincode = "411001";
    EXPECT_EQ(*company, want);
  }
}

TEST_F(MasterForms, CompanyValidationLandsOnItsField) {
  auto f = open(masters::company_fields(nullptr), masters::create_company(dir.path(), "asha"));
  f->type("Acme");
  f->go_to("state");
  f->retype("goa");
  f->enter();
  EXPECT_EQ(f->form->value(3), "Goa");
  f->go_to("gstin");
  // This GSTIN belongs to Maharashtra while the state row says Goa. The form checks rows one at a
  // time, so the clash is found by the submit callback, which names the gstin row.
  f->type(test::gstin_27());
  f->accept();
  EXPECT_FALSE(f->saved());
  EXPECT_EQ(f->key_of(f->form->active()), "gstin");
  EXPECT_EQ(f->form->message_line(), "gstin: GSTIN is for Maharashtra but company state is Goa");
  EXPECT_FALSE(fs::exists(dir.path() / "acme.ledger")) << "a refused company makes no file";
}

TEST_F(MasterForms, LedgerShowsTheSideItTookAndDuplicateNamesLandOnName) {
  const auto groups = *books->groups();
  auto f = open(masters::ledger_fields(groups, nullptr, {.bill_wise = true}),
                masters::save_ledger(books, "asha", std::nullopt));
  f->type("Shah Traders");
  f->go_to("group");
  f->type("sundry cred");
  f->enter();
  EXPECT_EQ(f->form->value(2), "Sundry Creditors");
  // No side is typed, and the commit shows the Dr it assumed even under a creditors group.
  f->type("5000");
  f->enter();
  EXPECT_EQ(f->form->value(3), "5,000.00 Dr") << "the side taken shows before accepting";
  f->go_to("address");
  f->type("MG Road");
  f->enter();
  // commit_row has no check on the number of digits, so the refusal comes back from the submit
  // callback.
  f->type("12");
  f->accept();
  EXPECT_FALSE(f->saved());
  EXPECT_EQ(f->key_of(f->form->active()), "pincode") << "a validation error lands on its field";
  EXPECT_EQ(f->form->message_line(), "pincode: must be 6 digits");
  f->retype("411001");
  f->accept();
  ASSERT_TRUE(f->saved()) << f->form->message_line();
  EXPECT_EQ(std::get<SavedKind::Master>(*f->saved()).name, "Shah Traders");
  const auto* l = ledger("Shah Traders");
  ASSERT_TRUE(l);
  // A debit is stored as a positive amount; the alteration test below shows -1500.25 as Cr.
  EXPECT_EQ(l->input.opening, *core::Decimal::parse("5000"));
  EXPECT_EQ(l->input.address, "MG Road");
  EXPECT_EQ(l->input.pincode, "411001");

  auto dup = open(masters::ledger_fields(groups, nullptr, {}), masters::save_ledger(books, "asha", std::nullopt));
  dup->type("cash");
  dup->enter();
  dup->enter();
  dup->type("cash-in");
  dup->accept();
  EXPECT_FALSE(dup->saved());
  // The refusal moves the cursor from the group row back to row 0 and quotes the name as typed
  // here.
  EXPECT_EQ(dup->form->active(), 0u);
  EXPECT_EQ(dup->form->message_line(), "\"cash\" already exists");
}

// A GSTIN names its state: State, left empty, takes it as the cursor arrives
// there and when the form is accepted before; a State chosen stays.
TEST_F(MasterForms, LedgerStateComesFromItsGstinWhenLeftEmpty) {
  const auto groups = *books->groups();
  // Leaves the cursor on the GSTIN row with the number typed but not committed, so each case below
  // decides how to go on.
  auto form = [&](std::string_view name) {
    auto f = open(masters::ledger_fields(groups, nullptr, {}), masters::save_ledger(books, "asha", std::nullopt));
    f->type(name);
    f->go_to("group");
    f->type("sundry deb");
    f->go_to("gst_registration");
    f->retype("regular");
    f->enter();
    f->type(test::gstin_27());
    return f;
  };
  // Reads the stored ledger; "none" covers both a missing ledger and one without a state.
  auto state_of = [&](std::string_view name) {
    const auto* l = ledger(name);
    return l && l->input.state ? std::string(l->input.state->name()) : std::string("none");
  };

  auto arrives = form("Arrives");
  // Enter makes State the active row, and set_active then runs its fill.
  arrives->enter();
  ASSERT_EQ(arrives->key_of(arrives->form->active()), "state");
  EXPECT_EQ(arrives->form->value(arrives->form->active()), "Maharashtra");
  arrives->accept();
  ASSERT_TRUE(arrives->saved()) << arrives->form->message_line();
  EXPECT_EQ(state_of("Arrives"), "Maharashtra");

  auto accepted = form("Accepted");  // Ctrl+A on the GSTIN: State never visited
  // accept runs no fill and State was not active, so here the state has to come from the submit
  // callback working on the GSTIN.
  accepted->accept();
  ASSERT_TRUE(accepted->saved()) << accepted->form->message_line();
  EXPECT_EQ(state_of("Accepted"), "Maharashtra");

  auto chosen = form("Chosen");
  chosen->enter();
  chosen->retype("goa");
  chosen->enter();
  chosen->key(Qt::Key_Backspace);  // from the empty PAN back to State
  ASSERT_EQ(chosen->key_of(chosen->form->active()), "state");
  // Arriving again runs the fill a second time, and it must leave the chosen state alone.
  EXPECT_EQ(chosen->form->value(chosen->form->active()), "Goa") << "a State chosen is not replaced";
  // A chosen state that disagrees with the GSTIN is refused, not corrected.
  chosen->accept();
  EXPECT_FALSE(chosen->saved());
  EXPECT_EQ(chosen->form->message_line(), "state: GSTIN is for Maharashtra but State is Goa");

  auto unregistered =
      open(masters::ledger_fields(groups, nullptr, {}), masters::save_ledger(books, "asha", std::nullopt));
  unregistered->type("Unregistered");
  unregistered->go_to("state");
  // With no GSTIN there is nothing to take a state from, so the row shows its text for none.
  EXPECT_EQ(unregistered->form->value(unregistered->form->active()), "Not applicable");
}

TEST_F(MasterForms, LedgerAlterationChangesOnlyWhatWasEdited) {
  auto in = core::ledger::LedgerInput::new_("Mehta Stores", group("Sundry Debtors")->id);
  in.opening = *core::Decimal::parse("-1500.25");
  in.address = "Camp";
  in.state = *core::tax_id::StateCode::new_(27);
  in.gst_registration = core::ledger::GstRegistration::Regular;
  in.gstin = *core::tax_id::Gstin::parse(test::gstin_27());
  ASSERT_TRUE(books->create_ledger(in, "asha"));
  // A copy of the stored ledger, since it serves as the starting texts, as the record to alter and
  // as the base of the expected result.
  const auto stored = *ledger("Mehta Stores");
  auto f =
      open(masters::ledger_fields(*books->groups(), &stored.input, {}), masters::save_ledger(books, "asha", stored));
  EXPECT_EQ(f->form->value(3), "1,500.25 Cr");
  f->go_to("alias");
  f->type("mehta");
  f->accept();
  ASSERT_TRUE(f->saved()) << f->form->message_line();
  // Comparing the whole input shows that the untouched rows survive the trip from values to texts
  // and back.
  auto want = stored.input;
  want.alias = "mehta";
  EXPECT_EQ(ledger("Mehta Stores")->input, want);
}

TEST_F(MasterForms, GroupAndCostCentreThroughTheForm) {
  auto g = open(masters::group_fields(*books->groups(), nullptr), masters::save_group(books, "asha", std::nullopt));
  g->type("Trading");
  g->enter();
  g->enter();  // Primary
  g->type("inc");
  g->enter();
  EXPECT_EQ(g->form->value(2), "Income");
  EXPECT_TRUE(g->form->row_visible(3)) << "an income group asks about gross profit";
  g->retype("yes");
  g->accept();
  ASSERT_TRUE(g->saved()) << g->form->message_line();
  EXPECT_EQ(std::get<SavedKind::Message>(*g->saved()).text, "Group \"Trading\" saved");
  EXPECT_TRUE(group("Trading")->affects_gross_profit);

  auto c = open(masters::cost_centre_fields(*books->cost_categories(), *books->cost_centres(), nullptr),
                masters::save_cost_centre(books, "asha", std::nullopt));
  c->type("North");
  // Accepting from the first row applies the strict check to the rows not visited, so any visible
  // choice row here must start with text from its list.
  c->accept();
  ASSERT_TRUE(c->saved()) << c->form->message_line();
  const auto centres = *books->cost_centres();
  ASSERT_EQ(centres.size(), 1u);
  EXPECT_EQ(centres[0].name, "North");
  EXPECT_EQ(centres[0].category, (*books->cost_categories())[0].id);
  EXPECT_FALSE(centres[0].parent);
}

TEST_F(MasterForms, StockItemAndUnitThroughTheForm) {
  auto u = open(stock_masters::unit_fields(*books->units()), stock_masters::save_unit(books, "asha"));
  u->type("kg");
  u->enter();
  u->type("Kilogram");
  u->enter();
  u->retype("3");
  u->accept();
  ASSERT_TRUE(u->saved()) << u->form->message_line();
  const auto units = *books->units();
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].input, (core::inventory::UnitInput{"kg", "Kilogram", 3, std::nullopt}));

  // Loaded after the unit is saved, so that kg is among the units the item form offers.
  auto masters = stock_masters::ItemMasters::load(*books);
  ASSERT_TRUE(masters);
  auto f = open(stock_masters::stock_item_fields(*masters, nullptr),
                stock_masters::save_stock_item(books, "asha", std::nullopt));
  f->type("Steel Rod");
  f->go_to("unit");
  f->type("kg");
  f->go_to("gst_rate");
  f->type("18");
  // The rate is committed first, and step then passes over the nature row because its rule sees a
  // rate.
  f->enter();
  EXPECT_EQ(f->key_of(f->form->active()), "costing") << "a rate hides the nature";
  f->go_to("opening_qty");
  f->type("2.5");
  f->enter();
  f->type("100");
  f->accept();
  ASSERT_TRUE(f->saved()) << f->form->message_line();
  const auto items = *books->stock_items();
  ASSERT_EQ(items.size(), 1u);
  auto want = core::inventory::StockItemInput::new_("Steel Rod", units[0].id);
  want.gst_rate = *core::Decimal::parse("18");
  // The test names no godown, so the opening stock is expected in the first one, with 2.5 and 100
  // as typed.
  want.opening = {
      {(*books->godowns())[0].id, std::nullopt, *core::Decimal::parse("2.5"), *core::Decimal::parse("100")}};
  EXPECT_EQ(items[0].input, want);
}

}  // namespace
}  // namespace ui
