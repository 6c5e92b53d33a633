// Units, the stock group, stock category and godown trees, and stock items:
// their refusals in the order the operations meet them, what is stored and
// listed, the audit rows, and the unit that is fixed once an item has moved.

#include <gtest/gtest.h>

#include "core/expected.hpp"
#include "engine/lock.hpp"
#include "storage/store_masters_fixture_test.hpp"

namespace storage::testing {
namespace {

using core::GodownId;
using core::StockCategoryId;
using core::StockGroupId;
using core::StockItemId;
using core::UnitId;
using core::inventory::Compound;
using core::inventory::Node;
using core::inventory::OpeningStock;
using core::inventory::StockItemInput;
using core::inventory::TreeInput;
using core::inventory::UnitInput;
using engine::Lock;

// Drives the store's create, alter and list calls for units, the three trees and stock items, then
// compares the result with the expected error, the raw columns and the newest audit row. Refusal
// tables often put several mistakes into one input, so the error that comes back shows which check
// runs first. Their rows run in sequence against one store, so a row that succeeds changes what
// later rows and the final audit count see. Tests that poison the connection separate the checks
// made before the transaction from those inside it. The aliases below give this one fixture three
// suite names.
class InventoryTest : public MastersTest {
 protected:
  // Goes through the store's own create call, so each unit also adds an audit row; tests that
  // compare audit counts take their baseline after this setup.
  UnitId make_unit(std::string symbol, uint8_t decimals) {
    auto id = store->create_unit(UnitInput::simple(std::move(symbol), decimals), "admin");
    EXPECT_TRUE(id) << id.error();
    // A failed creation is recorded without stopping the test, which then goes on with a default
    // id.
    return id ? *id : UnitId{};
  }

  // As with make_unit, a refusal fails the test but still returns, here with a default item id.
  StockItemId make_item(StockItemInput in) {
    auto id = store->create_stock_item(in, "admin");
    EXPECT_TRUE(id) << id.error();
    return id ? *id : StockItemId{};
  }

  // Quantity and rate are given as decimal text, so a case can spell out the exact number of
  // places, such as "1.5" for a unit that allows none. Leaving out the batch gives an opening
  // without one.
  static OpeningStock opening(GodownId godown, std::string qty, std::string rate,
                              std::optional<std::string> batch = std::nullopt) {
    return OpeningStock{godown, std::move(batch), dec(qty), dec(rate)};
  }
};

using MastersUnitTest = InventoryTest;
using MastersTreeTest = InventoryTest;
using MastersStockItemTest = InventoryTest;

// ---- units ---------------------------------------------------------------------

TEST_F(MastersUnitTest, ASymbolIsStoredTrimmedButListedAsSubmitted) {
  EXPECT_EQ(store->units()->size(), 0u);
  const UnitInput in = UnitInput::simple("  Nos ", 0);
  auto id = store->create_unit(in, "asha");
  ASSERT_TRUE(id) << id.error();
  // The symbol column holds the trimmed text, while the data column checked next keeps the JSON of
  // the input with its blanks.
  EXPECT_EQ(text("SELECT symbol FROM units"), "Nos");
  EXPECT_EQ(text("SELECT data FROM units"), json(in));
  auto units = store->units();
  ASSERT_TRUE(units);
  ASSERT_EQ(units->size(), 1u);
  EXPECT_EQ(units->front().id, *id);
  // The blanks around "Nos" come back here, so callers can't take a listed symbol to be trimmed.
  EXPECT_EQ(units->front().input, in);
  auto row = last_audit();
  EXPECT_EQ(row.entity, "unit");
  EXPECT_EQ(row.entity_id, id->value());
  EXPECT_EQ(row.action, "create");
  EXPECT_EQ(row.before, "<null>");
  // The audit row records the input as submitted too, not the trimmed symbol.
  EXPECT_EQ(row.after, json(in));
  // Symbols are compared without regard to case, so "NOS" collides with the stored "Nos"; the
  // message quotes the new spelling, not the stored one.
  EXPECT_EQ(error_of(store->create_unit(UnitInput::simple("NOS", 0), "asha")), conflict("unit \"NOS\" already exists"));
}

TEST_F(MastersUnitTest, ListsInCaseInsensitiveSymbolOrder) {
  make_unit("kg", 3);
  make_unit("Box", 0);
  make_unit("  mtr", 2);
  std::vector<std::string> symbols;
  const auto units = store->units();
  ASSERT_TRUE(units) << units.error();
  for (const auto& u : *units) symbols.push_back(u.input.symbol);
  // "  mtr" comes last although its listed text begins with blanks: the order follows the trimmed
  // symbol, not the text that is returned.
  EXPECT_EQ(symbols, (std::vector<std::string>{"Box", "kg", "  mtr"}));
}

TEST_F(MastersUnitTest, RefusalsInTheirOrder) {
  const UnitId nos = make_unit("Nos", 0);
  const UnitId box = make_unit("Box", 0);
  // Starts from a simple unit with 0 decimals and adds the compound part, so symbol and decimals
  // are valid and a refusal comes from the compound or from a taken symbol.
  auto compound = [&](std::string symbol, UnitId first, std::string factor, UnitId second) {
    UnitInput in = UnitInput::simple(std::move(symbol), 0);
    in.compound = Compound{first, dec(factor), second};
    return in;
  };
  // The input is captured by value because the closure runs later, inside run_cases, when the
  // argument of this call is gone.
  auto create = [&](UnitInput in) { return [this, in] { return error_of(store->create_unit(in, "asha")); }; };
  // A valid compound of two simple units, needed so that the cases below can try to build a
  // compound on top of it.
  ASSERT_TRUE(store->create_unit(compound("Box of 10", box, "10", nos), "admin"));
  // The id is written out by hand: Nos is 1, Box is 2 and this compound is 3. Creating another
  // unit before it would break the cases that use box10.
  const UnitId box10 = UnitId{3};
  // The accepted range is tried at each value, 0 to 3 places; the table below then shows that 4 is
  // refused.
  for (uint8_t d = 0; d <= 3; ++d) EXPECT_TRUE(store->create_unit(UnitInput::simple("u" + std::to_string(d), d), "a"));
  const int64_t audits = audit_rows();
  // The order shown is: the input's own values, then a taken symbol, then the first unit, then the
  // second. The blank symbol comes with 9 decimals yet reports the symbol. Ids 98 and 99 don't
  // exist, so a zero factor or a taken symbol reported with them proves that the units weren't
  // looked up yet. For box10 with 99, the first unit is refused as compound before the second is
  // found missing.
  run_cases({
      {"blank symbol", create(UnitInput::simple(" ", 9)), required("symbol")},
      {"four decimal places", create(UnitInput::simple("g", 4)), invalid("decimals", "at most 3 decimal places")},
      {"a factor of zero is refused before the units are looked up",
       create(compound("Pack", UnitId{98}, "0", UnitId{99})),
       invalid("compound", "a compound unit joins two different units with a positive factor")},
      {"a negative factor", create(compound("Pack", nos, "-2", box)),
       invalid("compound", "a compound unit joins two different units with a positive factor")},
      {"the same unit twice", create(compound("Pack", nos, "2", nos)),
       invalid("compound", "a compound unit joins two different units with a positive factor")},
      {"a taken symbol before the units", create(compound(" box ", UnitId{98}, "2", UnitId{99})),
       conflict("unit \"box\" already exists")},
      {"a compound first unit, even with a missing second", create(compound("Crate", box10, "5", UnitId{99})),
       conflict("a compound unit is built from simple units")},
      {"a missing first unit", create(compound("Crate", UnitId{98}, "5", nos)), BooksError::not_found("unit", 98)},
      {"a missing second unit", create(compound("Crate", nos, "5", UnitId{99})), BooksError::not_found("unit", 99)},
      {"a compound second unit", create(compound("Crate", nos, "5", box10)),
       conflict("a compound unit is built from simple units")},
  });
  // A refused creation leaves no audit row behind.
  EXPECT_EQ(audit_rows(), audits);
  // Three units from the setup plus u0 to u3 make 7, so none of the refused cases stored a unit.
  EXPECT_EQ(store->units()->size(), 7u);
}

TEST_F(MastersUnitTest, ValidationComesBeforeThePoisonedConnection) {
  // From here each transaction is refused, so an error other than kPoisoned must have been found
  // before the store used its connection.
  poison();
  EXPECT_EQ(error_of(store->create_unit(UnitInput::simple("g", 4), "asha")),
            invalid("decimals", "at most 3 decimal places"));
  // With 3 decimals the input passes validation and gets as far as the connection, which shows
  // that the previous error wasn't a matter of luck.
  EXPECT_EQ(error_of(store->create_unit(UnitInput::simple("g", 3), "asha")), kPoisoned);
}

// ---- the three trees -----------------------------------------------------------

TEST_F(MastersTreeTest, ANewCompanyHasOnlyTheMainLocation) {
  // The seeded godown has id 1 and no parent; other tests here rely on that id for openings and as
  // a parent.
  EXPECT_EQ(*store->godowns(), (std::vector<Node<GodownId>>{{GodownId{1}, "Main Location", std::nullopt}}));
  EXPECT_TRUE(store->stock_groups()->empty());
  EXPECT_TRUE(store->stock_categories()->empty());
}

TEST_F(MastersTreeTest, NodesAreStoredTrimmedUnderAnExistingParentWithAnAuditRow) {
  auto top = store->create_stock_group({"  Hardware ", std::nullopt}, "asha");
  ASSERT_TRUE(top) << top.error();
  auto row = last_audit();
  EXPECT_EQ(row.user, "asha");
  // For the trees the audit entity is the table's name, in the plural, unlike "unit" and
  // "stock_item" for the other masters.
  EXPECT_EQ(row.entity, "stock_groups");
  EXPECT_EQ(row.entity_id, top->value());
  EXPECT_EQ(row.action, "create");
  EXPECT_EQ(row.before, "<null>");
  // The audit value of a node is its trimmed name as a JSON string, quotes included, not an
  // object; the parent isn't part of it.
  EXPECT_EQ(row.after, "\"Hardware\"");
  auto sub = store->create_stock_group({"Screws", *top}, "asha");
  ASSERT_TRUE(sub) << sub.error();
  EXPECT_EQ(*store->stock_groups(),
            (std::vector<Node<StockGroupId>>{{*top, "Hardware", std::nullopt}, {*sub, "Screws", *top}}));

  auto shelf = store->create_godown({"Shelf \"A\"", GodownId{1}}, "asha");
  ASSERT_TRUE(shelf) << shelf.error();
  EXPECT_EQ(last_audit().entity, "godowns");
  // Quotes inside the name are escaped as JSON requires: Shelf "A" is recorded as "Shelf \"A\"",
  // with the outer quotes belonging to the value.
  EXPECT_EQ(last_audit().after, "\"Shelf \\\"A\\\"\"");
  EXPECT_EQ(store->godowns()->back(), (Node<GodownId>{*shelf, "Shelf \"A\"", GodownId{1}}));

  auto cat = store->create_stock_category({"Imported", std::nullopt}, "asha");
  ASSERT_TRUE(cat) << cat.error();
  EXPECT_EQ(last_audit().entity, "stock_categories");
  EXPECT_EQ(store->stock_categories()->front(), (Node<StockCategoryId>{*cat, "Imported", std::nullopt}));
}

TEST_F(MastersTreeTest, RefusalsInTheirOrder) {
  ASSERT_TRUE(store->create_stock_category({"Imported", std::nullopt}, "a"));
  auto cat = store->create_stock_category({"Local", std::nullopt}, "a");
  ASSERT_TRUE(cat);
  ASSERT_TRUE(store->create_stock_group({"Hardware", std::nullopt}, "a"));
  // The case of a parent from another tree needs an id that exists as a category but not as a
  // stock group. Two categories and one group were created, so 2 is such an id; this stops the
  // test if the numbering ever differs.
  ASSERT_EQ(cat->value(), 2);
  const int64_t audits = audit_rows();
  run_cases({
      {"blank name",
       [&] {
         // The parent is missing as well, so getting "name" here shows that the name is checked
         // before the parent.
         return error_of(store->create_godown({" ", GodownId{99}}, "a"));
       },
       required("name")},
      {"the seeded godown's name in other case",
       [&] {
         // Again with a missing parent: the duplicate is reported first, and it is found although
         // the seeded name is spelled "Main Location".
         return error_of(store->create_godown({"MAIN location", GodownId{99}}, "a"));
       },
       exists_already("MAIN location")},
      {"a parent that exists only in another tree",
       [&] {
         // Id 2 is the category "Local"; the parent is looked up in the node's own table, where 2
         // doesn't exist.
         return error_of(store->create_stock_group({"Tools", StockGroupId{cat->value()}}, "a"));
       },
       BooksError::not_found("stock_groups", cat->value())},
      {"a missing category parent",
       [&] {
         return error_of(store->create_stock_category({"Regional", StockCategoryId{99}}, "a"));
       },
       BooksError::not_found("stock_categories", 99)},
      {"a missing godown parent",
       [&] {
         return error_of(store->create_godown({"Yard", GodownId{99}}, "a"));
       },
       BooksError::not_found("godowns", 99)},
      {"names are per tree",
       [&] {
         // "Hardware" is already a stock group, but uniqueness holds within one tree, so the
         // category is accepted.
         return error_of(store->create_stock_category({"hardware", std::nullopt}, "a"));
       },
       std::nullopt},
  });
  // The one added row comes from the category that was accepted last; the refusals wrote none.
  EXPECT_EQ(audit_rows(), audits + 1);
  EXPECT_EQ(BooksError::not_found("stock_groups", 7).text(), "stock_groups 7 not found");
}

TEST_F(MastersTreeTest, ABlankNameIsFoundInsideTheTransaction) {
  // Unlike the validation of units, the name check of a tree node happens inside the transaction,
  // so on a poisoned connection a blank name gives kPoisoned and not the "name" error.
  poison();
  EXPECT_EQ(error_of(store->create_stock_group({"", std::nullopt}, "a")), kPoisoned);
  EXPECT_EQ(error_of(store->create_godown({"", std::nullopt}, "a")), kPoisoned);
}

// ---- stock items ---------------------------------------------------------------

TEST_F(MastersStockItemTest, CreateRefusalsInTheirOrder) {
  const UnitId nos = make_unit("Nos", 0);
  const UnitId kg = make_unit("kg", 3);
  // Takes the name that the duplicate case later tries as "  BOLT ".
  make_item(StockItemInput::new_("Bolt", nos));
  auto item = [&](std::string name, UnitId unit) { return StockItemInput::new_(std::move(name), unit); };
  auto create = [&](StockItemInput in) { return [this, in] { return error_of(store->create_stock_item(in, "a")); }; };
  // Takes the input by value, applies one change and returns it, so each case states just what
  // differs from a valid item.
  auto with = [&](StockItemInput in, auto change) {
    change(in);
    return in;
  };
  // Used in openings that are wrong in themselves: if godowns were looked up first, those cases
  // would report a missing godown instead of the quantity.
  const GodownId missing_godown{99};
  const int64_t audits = audit_rows();
  // The unit is looked up even before the name is checked, and its decimals set the limit for
  // opening quantities: "1.5" fails for Nos, which allows 0 places, but passes for kg, where the
  // negative rate is then reported. The rate limits are tried just outside the rule, with 100.01
  // too high and 18.005 having one place too many.
  run_cases({
      {"a missing unit comes before a blank name", create(item(" ", UnitId{99})), BooksError::not_found("unit", 99)},
      {"blank name", create(item(" ", nos)), required("name")},
      {"GST rate above 100", create(with(item("Nut", nos), [&](auto& i) { i.gst_rate = dec("100.01"); })),
       invalid("gst_rate", "a percentage between 0 and 100")},
      {"GST rate with 3 places", create(with(item("Nut", nos), [&](auto& i) { i.gst_rate = dec("18.005"); })),
       invalid("gst_rate", "a percentage between 0 and 100")},
      {"HSN of 3 digits", create(with(item("Nut", nos), [&](auto& i) { i.hsn = "731"; })),
       invalid("hsn", "HSN/SAC is 4 to 8 digits")},
      {"HSN of 9 digits", create(with(item("Nut", nos), [&](auto& i) { i.hsn = "731815000"; })),
       invalid("hsn", "HSN/SAC is 4 to 8 digits")},
      {"HSN with a letter", create(with(item("Nut", nos), [&](auto& i) { i.hsn = "7318A"; })),
       invalid("hsn", "HSN/SAC is 4 to 8 digits")},
      {"HSN with a blank", create(with(item("Nut", nos), [&](auto& i) { i.hsn = " 7318"; })),
       invalid("hsn", "HSN/SAC is 4 to 8 digits")},
      {"zero opening quantity, before the godown is looked up",
       create(with(item("Nut", nos), [&](auto& i) { i.opening = {opening(missing_godown, "0", "1")}; })),
       invalid("opening", "quantity must be positive")},
      {"more places than the unit allows",
       create(with(item("Nut", nos), [&](auto& i) { i.opening = {opening(missing_godown, "1.5", "1")}; })),
       invalid("opening", "quantity allows 0 decimal places for this unit")},
      {"a negative rate",
       create(with(item("Nut", kg), [&](auto& i) { i.opening = {opening(GodownId{1}, "1.5", "-1")}; })),
       invalid("opening", "rate is non-negative with at most 4 decimal places")},
      {"a batch on an item without batches",
       create(with(item("Nut", nos), [&](auto& i) { i.opening = {opening(GodownId{1}, "1", "1", "B1")}; })),
       invalid("opening", "this item has no batches")},
      {"no batch on an item with batches",
       create(with(item("Nut", nos),
                   [&](auto& i) {
                     // The reverse of the case above: the item keeps batches, so an opening
                     // without one is refused.
                     i.batches = true;
                     i.opening = {opening(GodownId{1}, "1", "1")};
                   })),
       invalid("opening", "give a batch for each opening quantity")},
      {"another item's name in other case", create(item("  BOLT ", nos)), exists_already("BOLT")},
      {"a missing stock group",
       create(with(item("Nut", nos),
                   [&](auto& i) {
                     // Both ids are missing and the group is the one reported, so it is looked up
                     // before the category.
                     i.group = StockGroupId{98};
                     i.category = StockCategoryId{97};
                   })),
       BooksError::not_found("stock group", 98)},
      {"a missing stock category", create(with(item("Nut", nos), [&](auto& i) { i.category = StockCategoryId{97}; })),
       BooksError::not_found("stock category", 97)},
      {"the first missing godown",
       create(with(item("Nut", nos),
                   [&](auto& i) {
                     // Openings are checked in list order: godown 1 exists, 95 is the first that
                     // doesn't, and 96 is never reported.
                     i.opening = {opening(GodownId{1}, "1", "1"), opening(GodownId{95}, "1", "1"),
                                  opening(GodownId{96}, "1", "1")};
                   })),
       BooksError::not_found("godown", 95)},
      {"an empty HSN and a ledger's name are fine", create(item("Cash", nos)), std::nullopt},
  });
  // Only the last case, an item named like the ledger "Cash", succeeds and is audited.
  EXPECT_EQ(audit_rows(), audits + 1);
}

TEST_F(MastersStockItemTest, CreateStoresTheTrimmedNameWithItsColumnsAndAudit) {
  const UnitId kg = make_unit("kg", 3);
  auto group = store->create_stock_group({"Hardware", std::nullopt}, "a");
  auto category = store->create_stock_category({"Imported", std::nullopt}, "a");
  auto shelf = store->create_godown({"Shelf", std::nullopt}, "a");
  ASSERT_TRUE(group && category && shelf);
  StockItemInput in = StockItemInput::new_("  Steel Rod ", kg);
  in.alias = "rod";
  in.group = *group;
  in.category = *category;
  in.hsn = "72142090";
  in.gst_rate = dec("18");
  in.costing = core::inventory::Costing::Average;
  in.batches = true;
  // Both quantities fit kg, which allows 3 places; 0.125 uses them all. Each opening names a lot
  // because the item keeps batches.
  in.opening = {opening(*shelf, "12.5", "61.2500", "LOT-1"), opening(GodownId{1}, "0.125", "60", "LOT-2")};
  in.gst_nature = core::taxes::GstNature::Exempt;
  auto id = store->create_stock_item(in, "asha");
  ASSERT_TRUE(id) << id.error();
  // The expected record differs from the input in the name alone. For items the trimmed name goes
  // into the JSON as well, unlike units, whose data keeps the blanks.
  StockItemInput stored = in;
  stored.name = "Steel Rod";
  const std::string where = " FROM stock_items WHERE id = " + std::to_string(id->value());
  // In SQL, joining with NULL gives NULL, so this would read "<null>" if the group column had been
  // left empty.
  EXPECT_EQ(text("SELECT name || '|' || group_id || '|' || unit_id" + where),
            "Steel Rod|" + std::to_string(group->value()) + "|" + std::to_string(kg.value()));
  EXPECT_EQ(text("SELECT data" + where), json(stored));
  auto row = last_audit();
  EXPECT_EQ(row.entity, "stock_item");
  EXPECT_EQ(row.entity_id, id->value());
  EXPECT_EQ(row.action, "create");
  EXPECT_EQ(row.before, "<null>");
  EXPECT_EQ(row.after, json(stored));
  auto items = store->stock_items();
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ(items->front().input, stored);
  // An item without a group has NULL in the column. It is created this late because the list above
  // must hold exactly one item.
  EXPECT_EQ(text("SELECT group_id FROM stock_items WHERE id = " +
                 std::to_string(make_item(StockItemInput::new_("Loose", kg)).value())),
            "<null>");
}

TEST_F(MastersStockItemTest, ListsInCaseInsensitiveNameOrder) {
  const UnitId nos = make_unit("Nos", 0);
  for (auto name : {"washer", "Bolt", "nut"}) make_item(StockItemInput::new_(name, nos));
  std::vector<std::string> names;
  const auto items = store->stock_items();
  ASSERT_TRUE(items) << items.error();
  for (const auto& i : *items) names.push_back(i.input.name);
  // The names were created in another order, so the list is sorted rather than returned in order
  // of creation.
  EXPECT_EQ(names, (std::vector<std::string>{"Bolt", "nut", "washer"}));
}

TEST_F(MastersStockItemTest, AlterRefusalsInTheirOrder) {
  const UnitId nos = make_unit("Nos", 0);
  const StockItemId bolt = make_item(StockItemInput::new_("Bolt", nos));
  make_item(StockItemInput::new_("Nut", nos));
  // The lease belongs to ravi, while the alter helper below acts as asha.
  store->lock(Lock::StockItem{bolt}, "ravi");
  auto alter = [&](StockItemId id, StockItemInput in) {
    return [this, id, in] { return error_of(store->alter_stock_item(id, in, "asha")); };
  };
  // The first case also has a blank name and a missing unit, yet reports the lease, so the lease
  // is tested before the input. The same item can then be altered by the lease's holder.
  run_cases({
      {"another user's lease", alter(bolt, StockItemInput::new_("", UnitId{99})),
       conflict("stock item " + std::to_string(bolt.value()) + " is being altered by ravi")},
      {"the holder passes the lease",
       [&] { return error_of(store->alter_stock_item(bolt, StockItemInput::new_("Bolt", nos), "ravi")); },
       std::nullopt},
  });
  // Without this, asha would keep getting the lease conflict and the checks behind it couldn't be
  // reached for this item.
  store->unlock(Lock::StockItem{bolt}, "ravi");
  // Each input keeps the mistakes that later checks would find: item 99 hides a missing unit, and
  // the missing unit hides a blank name. The last case shows that the duplicate test leaves out
  // the item itself, so a change of case is allowed.
  run_cases({
      {"a missing item, after the lease", alter(StockItemId{99}, StockItemInput::new_("", UnitId{99})),
       BooksError::not_found("stock item", 99)},
      {"a missing unit", alter(bolt, StockItemInput::new_("", UnitId{99})), BooksError::not_found("unit", 99)},
      {"blank name", alter(bolt, StockItemInput::new_("  ", nos)), required("name")},
      {"another item's name", alter(bolt, StockItemInput::new_("nut", nos)), exists_already("nut")},
      {"its own name in other case", alter(bolt, StockItemInput::new_(" BOLT ", nos)), std::nullopt},
  });
  EXPECT_EQ(store->stock_items()->front().input.name, "BOLT");
}

TEST_F(MastersStockItemTest, TheUnitIsFixedOnceTheItemHasAnItemLine) {
  const UnitId nos = make_unit("Nos", 0);
  const UnitId kg = make_unit("kg", 3);
  const StockItemId moved = make_item(StockItemInput::new_("Moved", nos));
  const StockItemId unused = make_item(StockItemInput::new_("Unused", nos));
  const core::LedgerId cash = ledger("Cash");
  // The counter ledger for cash, so that the lines of each revision balance at 100 and -100.
  const core::LedgerId stock = make_ledger("Stock", group("Stock-in-Hand"));
  // Its only item line is on a voucher that was later cancelled.
  raw_voucher("2026-04-05", {{{cash, 100}, {stock, -100}}, {{cash, 100}, {stock, -100}}}, "Cancelled",
              [&](Conn& c, int64_t v, int64_t rev) -> BooksResult<void> {
                // raw_voucher calls this once for each revision. Only revision 1 gets an item
                // line; revision 2, the current and cancelled one, has none. The refusal below
                // therefore shows that a line in an older revision is enough to fix the unit.
                if (rev != 1) return {};
                QV_CHECK(exec(c,
                              "INSERT INTO inventory_lines (voucher_id, rev, line, item_id, godown_id, qty, amount, "
                              "movement) VALUES (?1, ?2, 1, ?3, 1, 1000, 100, 'Out')",
                              v, rev, moved));
                return {};
              });

  auto in = StockItemInput::new_("Moved", kg);
  // The name is unchanged and the new input is otherwise valid, so the unit is the sole cause of
  // the refusal.
  EXPECT_EQ(error_of(store->alter_stock_item(moved, in, "a")),
            conflict("the unit can't change once the item has vouchers"));
  // Everything but the unit may still change.
  auto same_unit = StockItemInput::new_("Moved Renamed", nos);
  same_unit.hsn = "7318";
  same_unit.batches = true;
  // The opening is still tested against the unchanged unit Nos, so the quantity is a whole number,
  // and it needs a batch because batches were just switched on.
  same_unit.opening = {opening(GodownId{1}, "4", "2.5", "B1")};
  EXPECT_EQ(error_of(store->alter_stock_item(moved, same_unit, "a")), std::nullopt);

  // An unused item may change its unit; the opening is tested against the new one.
  auto to_nos_fraction = StockItemInput::new_("Unused", kg);
  // Four places are too many for kg; the limit of 3 in the message shows that the new unit is
  // used, since Nos would have given 0.
  to_nos_fraction.opening = {opening(GodownId{1}, "1.2345", "1")};
  EXPECT_EQ(error_of(store->alter_stock_item(unused, to_nos_fraction, "a")),
            invalid("opening", "quantity allows 3 decimal places for this unit"));
  to_nos_fraction.opening = {opening(GodownId{1}, "1.234", "1")};
  // The item as first created. The refused attempt just above must not have changed it, because
  // this is what the audit row has to show as the earlier state.
  auto before = StockItemInput::new_("Unused", nos);
  ASSERT_EQ(error_of(store->alter_stock_item(unused, to_nos_fraction, "asha")), std::nullopt);
  // The unit column must follow the JSON; a change written to the data alone would leave the two
  // in disagreement.
  EXPECT_EQ(text("SELECT unit_id FROM stock_items WHERE id = " + std::to_string(unused.value())),
            std::to_string(kg.value()));
  auto row = last_audit();
  EXPECT_EQ(row.entity, "stock_item");
  EXPECT_EQ(row.entity_id, unused.value());
  EXPECT_EQ(row.action, "alter");
  // An alteration records both states in full, where a creation has NULL before.
  EXPECT_EQ(row.before, json(before));
  EXPECT_EQ(row.after, json(to_nos_fraction));
}

TEST_F(MastersStockItemTest, ChecksRunInsideTheTransactionButTheLeaseBeforeIt) {
  const UnitId nos = make_unit("Nos", 0);
  const StockItemId bolt = make_item(StockItemInput::new_("Bolt", nos));
  // Must be in place before the poisoning, so that the two alter calls below differ only in who
  // holds the lease.
  store->lock(Lock::StockItem{bolt}, "ravi");
  poison();
  EXPECT_EQ(error_of(store->create_stock_item(StockItemInput::new_("", nos), "asha")), kPoisoned);
  // The lease conflict is still reported on a poisoned connection, so leases are tested without a
  // transaction. The holder in the next check gets past that test and meets the poisoned
  // connection before the blank name is noticed.
  EXPECT_EQ(error_of(store->alter_stock_item(bolt, StockItemInput::new_("", nos), "asha")),
            conflict("stock item " + std::to_string(bolt.value()) + " is being altered by ravi"));
  EXPECT_EQ(error_of(store->alter_stock_item(bolt, StockItemInput::new_("", nos), "ravi")), kPoisoned);
}

TEST_F(MastersStockItemTest, DamagedItemAndUnitRowsGiveAStorageErrorNamingTheRow) {
  const UnitId nos = make_unit("Nos", 0);
  const StockItemId bolt = make_item(StockItemInput::new_("Bolt", nos));
  const std::string b = std::to_string(bolt.value());
  // Valid JSON with the wrong type for the name, so the failure comes from reading the record's
  // fields and not from parsing the text.
  sql("UPDATE stock_items SET data = '{\"name\": 5}' WHERE id = " + b);
  auto items = store->stock_items();
  ASSERT_FALSE(items);
  // One damaged row makes the whole listing fail. Just the start of the message is compared, up to
  // the table and id, because what follows is the reader's own detail.
  EXPECT_TRUE(items.error().text().starts_with("storage: corrupt row: stock_items id " + b + ": ")) << items.error();
  // Altering has to read the stored item first, so valid new input doesn't get round the damage,
  // and the error is the same as from the listing.
  EXPECT_EQ(error_of(store->alter_stock_item(bolt, StockItemInput::new_("Bolt", nos), "a")), items.error());

  // This time the text isn't JSON at all.
  sql("UPDATE units SET data = 'not json' WHERE id = " + std::to_string(nos.value()));
  auto units = store->units();
  ASSERT_FALSE(units);
  EXPECT_TRUE(units.error().text().starts_with("storage: corrupt row: units id " + std::to_string(nos.value()) + ": "))
      << units.error();
  // Creating an item reads its unit, so a damaged unit row stops the creation with the same error
  // that the unit list gives.
  EXPECT_EQ(error_of(store->create_stock_item(StockItemInput::new_("Nut", nos), "a")), units.error());
}

}  // namespace
}  // namespace storage::testing
