// The inventory master forms: units, the three tree forms and stock items,
// driven through their submit callbacks against a real company file.

#include "ui/forms/stock_masters.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ui/forms/masters_fixture_test.hpp"

namespace ui::stock_masters {
namespace {

using Texts = std::map<std::string, std::string>;

// A field without a rule always counts as shown. A rule is asked through a lookup that answers the
// empty text for any key missing from `texts`, so a case needs to list only the texts its rules
// depend on. The keys come out in form order, which makes the comparisons below check the order as
// well.
std::vector<std::string> shown_keys(const std::vector<Field>& fields, const Texts& texts) {
  const Shown shown = [&](std::string_view key) {
    auto it = texts.find(std::string(key));
    return it == texts.end() ? std::string() : it->second;
  };
  std::vector<std::string> keys;
  for (const auto& f : fields)
    if (!f.rule || (*f.rule)(shown)) keys.emplace_back(f.key);
  return keys;
}

// Builds what the form would send if only `changes` were typed: each field in form order with its
// own starting value unless `changes` holds its key. Rules are not consulted, so hidden fields are
// sent too. A key in `changes` that matches no field is dropped silently, so a misspelt key tests
// the untouched form.
Submission pairs_of(const std::vector<Field>& fields, const Texts& changes = {}) {
  Submission pairs;
  for (const auto& f : fields) {
    auto it = changes.find(std::string(f.key));
    pairs.emplace_back(std::string(f.key), it == changes.end() ? f.value : it->second);
  }
  return pairs;
}

// Dereferences the parse result unchecked, so `text` has to be a valid number.
core::Decimal dec(std::string_view text) { return *core::Decimal::parse(text); }

class InventoryForms : public test::MastersFixture {
 protected:
  // Creates a simple unit straight through the books, bypassing the form, so a test can compare
  // against a known id.
  core::UnitId unit(std::string symbol, uint8_t places) {
    return value(books->create_unit(core::inventory::UnitInput::simple(std::move(symbol), places), "asha"));
  }
};

TEST_F(InventoryForms, UnitsSimpleAndCompound) {
  const auto pcs = unit("pcs", 0);
  unit("kg", 3);
  // One callback serves the whole test. It has to see units saved after it was made: "box" is
  // created through it and later refused by it as a part.
  auto save = save_unit(books, "asha");
  const auto fields = unit_fields(value(books->units()));
  ASSERT_EQ(fields.size(), 6u);
  // With "Not applicable" as the first unit the form hides "factor" and "second", leaving four of
  // the six fields; naming a real unit brings both back.
  EXPECT_EQ(shown_keys(fields, {{"first", "Not applicable"}}),
            (std::vector<std::string>{"symbol", "formal_name", "decimals", "first"}));
  EXPECT_EQ(shown_keys(fields, {{"first", "pcs"}}).size(), 6u);

  // The symbol is trimmed to "box" and the factor loses its comma, so the stored compound reads
  // 1000 kg to one pcs.
  EXPECT_EQ(message_of(save({{"symbol", " box "},
                             {"formal_name", "Boxes"},
                             {"decimals", "0"},
                             {"first", "pcs"},
                             {"factor", "1,000"},
                             {"second", "kg"}})),
            "Unit \"box\" saved");
  // "formal_name" is missing here and the two compound fields are empty; neither matters once the
  // first unit is "Not applicable".
  EXPECT_EQ(message_of(save(
                {{"symbol", "dozen"}, {"decimals", "2"}, {"first", "Not applicable"}, {"factor", ""}, {"second", ""}})),
            "Unit \"dozen\" saved");
  const auto units = value(books->units());
  ASSERT_EQ(units.size(), 4u);
  // Returns a copy of the unit and does not check for a miss, so it may only be asked for symbols
  // known to be in `units`.
  const auto symbol = [&](std::string_view s) {
    return *std::ranges::find_if(units, [&](const auto& u) { return u.input.symbol == s; });
  };
  EXPECT_EQ(symbol("box").input.compound, (core::inventory::Compound{pcs, dec("1000"), symbol("kg").id}));
  EXPECT_EQ(symbol("box").input.formal_name, "Boxes");
  EXPECT_FALSE(symbol("dozen").input.compound);
  EXPECT_EQ(symbol("dozen").input.decimals, 2);
  // Only simple units are offered as parts, in list order.
  std::vector<std::string> simple;
  for (const auto& u : units)
    if (!u.input.compound) simple.push_back(u.input.symbol);
  // "pcs", "kg" and "dozen" are simple; "box" is compound and must not be offered.
  EXPECT_EQ(simple.size(), 3u);
  EXPECT_EQ(*std::get<Kind::Choice>(unit_fields(units)[5].kind).choices, simple);

  struct Case {
    Texts texts;
    std::string want;
  };
  // Picks are matched exactly, so "KG" does not find "kg", whereas the books compare symbols
  // without regard to case and refuse "PCS" beside "pcs". Mistakes in a pick or the factor land on
  // their own field; what the books refuse lands on "symbol". The last two cases leave "first"
  // out, which reads as no compound at all.
  const std::vector<Case> cases{
      {{{"symbol", "x"}, {"first", "pc"}}, "first: pick a unit"},
      {{{"symbol", "x"}, {"first", "pcs"}, {"factor", "12 pcs"}, {"second", "kg"}},
       "factor: conversion must be a number"},
      {{{"symbol", "x"}, {"first", "pcs"}, {"factor", ""}, {"second", "kg"}},
       "factor: how many second units make one first unit"},
      {{{"symbol", "x"}, {"first", "pcs"}, {"factor", "2"}, {"second", "KG"}}, "second: pick a unit"},
      {{{"symbol", "x"}, {"first", "pcs"}, {"factor", "2"}, {"second", "pcs"}},
       "symbol: compound: a compound unit joins two different units with a positive factor"},
      {{{"symbol", "x"}, {"first", "box"}, {"factor", "2"}, {"second", "kg"}},
       "symbol: a compound unit is built from simple units"},
      {{{"symbol", "PCS"}}, "symbol: unit \"PCS\" already exists"},
      {{{"symbol", ""}}, "symbol: symbol is required"},
  };
  // The pairs are built from a map, so they arrive sorted by key and not in form order; the
  // callback has to find its texts by key.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(refusal_of(save(Submission(c.texts.begin(), c.texts.end()))), c.want);
  }
  // Still pcs, kg, box and dozen: none of the refused submits stored a unit.
  EXPECT_EQ(value(books->units()).size(), 4u);
}

TEST_F(InventoryForms, TreesTakeAParentFromTheList) {
  // Both members are functions so that the three masters share one loop; `names` reads the books
  // again on each call and so sees what was just saved.
  struct Tree {
    std::string what;
    std::function<OnSubmit()> save;
    std::function<std::vector<std::string>()> names;
  };
  // A node with a parent is written as its name followed by " <" and the parent's id, a top node
  // as the bare name.
  const auto names_of = [](const auto& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n.name + (n.parent ? " <" + std::to_string(n.parent->value()) : ""));
    return out;
  };
  const std::vector<Tree> trees{
      {"Stock group", [&] { return save_stock_group(books, "asha"); },
       [&] { return names_of(value(books->stock_groups())); }},
      {"Stock category", [&] { return save_stock_category(books, "asha"); },
       [&] { return names_of(value(books->stock_categories())); }},
      {"Godown", [&] { return save_godown(books, "asha"); }, [&] { return names_of(value(books->godowns())); }},
  };
  for (const auto& tree : trees) {
    SCOPED_TRACE(tree.what);
    auto save = tree.save();
    // Counts are compared with this starting list because a new company is not empty: it already
    // has the godown "Main Location".
    const auto before = tree.names();
    EXPECT_EQ(message_of(save({{"name", " Metals "}, {"parent", "Primary"}})), tree.what + " \"Metals\" saved");
    // An empty parent is accepted, just as "Primary" is.
    EXPECT_EQ(message_of(save({{"name", "Top"}, {"parent", ""}})), tree.what + " \"Top\" saved");
    // The parent must match a listed name exactly, so "metals" does not find "Metals". The name
    // check on the next line ignores case, so "METALS" does clash with it.
    EXPECT_EQ(refusal_of(save({{"name", "Steel"}, {"parent", "metals"}})), "parent: pick from the list");
    EXPECT_EQ(refusal_of(save({{"name", "METALS"}, {"parent", "Primary"}})), "name: \"METALS\" already exists");
    auto after = tree.names();
    // Only "Metals" and "Top" were added; the two refusals left nothing behind.
    ASSERT_EQ(after.size(), before.size() + 2);
    EXPECT_EQ(message_of(save({{"name", "Steel"}, {"parent", "Metals"}})), tree.what + " \"Steel\" saved");
    after = tree.names();
    // Relies on the list placing the newest node last. The "<" shows that a parent was stored, not
    // which one.
    EXPECT_TRUE(after.back().starts_with("Steel <")) << after.back();
  }
  EXPECT_EQ(refusal_of(save_godown(books, "asha")({{"name", "main location"}})),
            "name: \"main location\" already exists");
  // Read after the loop, so the choices are "Primary" followed by the godowns in list order. Index
  // 1 is the parent field.
  const auto fields = tree_fields(value(books->godowns()), "Under");
  EXPECT_EQ(fields[1].label, "Under");
  EXPECT_EQ(fields[1].value, "Primary");
  EXPECT_EQ(std::get<Kind::Choice>(fields[1].kind).choices->front(), "Primary");
  EXPECT_EQ(std::get<Kind::Choice>(fields[1].kind).choices->at(1), "Main Location");
}

TEST(DecimalReader, ReadsNumbersWithCommas) {
  struct Case {
    std::string text;
    std::string want;  // the number's text, "none", or the error
  };
  // Commas are removed and outer blanks ignored, but decimals keep their trailing zero ("12.50")
  // and a plus sign is dropped. Exponents, units, a second point and a lone point are refused.
  const std::vector<Case> cases{{"1,000", "1000"},
                                {" 12.50 ", "12.50"},
                                {"", "none"},
                                {"-3", "-3"},
                                {"+7", "7"},
                                {"12 pcs", "qty must be a number"},
                                {"1e3", "qty must be a number"},
                                {"1.2.3", "qty must be a number"},
                                {".", "qty must be a number"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The outer result tells error from success, the optional inside it tells an empty text from a
    // number. Key and label are both "qty" here, so the message and the field name look alike.
    auto d = decimal({{"qty", c.text}}, "qty", "qty");
    if (!d) {
      EXPECT_EQ(d.error().message, c.want);
      EXPECT_EQ(d.error().field, "qty");
    } else {
      EXPECT_EQ(*d ? (*d)->to_string() : "none", c.want);
    }
  }
}

TEST_F(InventoryForms, StockItemFieldsShowNatureAndOpeningOnlyWhenTheyApply) {
  const auto fields = stock_item_fields(value(ItemMasters::load(*books)), nullptr);
  ASSERT_EQ(fields.size(), 14u);
  // The ten fields shown when the rate is above zero and no opening quantity is typed. The other
  // four are "gst_nature" and the three remaining opening fields.
  const std::vector<std::string> base{"name", "alias",    "group",   "category", "unit",
                                      "hsn",  "gst_rate", "costing", "batches",  "opening_qty"};
  const auto with = [&](const std::vector<std::string>& extra) { return test::keys_among(fields, base, extra); };
  struct Case {
    Texts texts;
    std::vector<std::string> extra;
  };
  // The rate is judged by value, so "", " 0 " and "0.00" all bring up the nature while "0.5" does
  // not. The opening cases use a rate of 10 to keep the nature out of the way. A blank quantity
  // hides the opening fields even with batches on; the batch field needs both a quantity and
  // "Yes".
  const std::vector<Case> cases{
      {{{"gst_rate", ""}}, {"gst_nature"}},
      {{{"gst_rate", " 0 "}}, {"gst_nature"}},
      {{{"gst_rate", "0.00"}}, {"gst_nature"}},
      {{{"gst_rate", "18"}}, {}},
      {{{"gst_rate", "0.5"}}, {}},
      {{{"gst_rate", "10"}, {"opening_qty", "5"}}, {"opening_rate", "opening_godown"}},
      {{{"gst_rate", "10"}, {"opening_qty", " "}, {"batches", "Yes"}}, {}},
      {{{"gst_rate", "10"}, {"opening_qty", "5"}, {"batches", "Yes"}},
       {"opening_rate", "opening_godown", "opening_batch"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.texts));
    EXPECT_EQ(shown_keys(fields, c.texts), with(c.extra));
  }
  // Positions follow the form: 2 group, 3 category, 7 GST nature, 8 costing, 12 opening godown.
  EXPECT_EQ(fields[12].value, "Main Location");
  EXPECT_EQ(fields[2].value, "Primary");
  EXPECT_EQ(fields[3].value, "Not applicable");
  EXPECT_EQ(fields[7].value, "Taxable");
  EXPECT_EQ(fields[8].value, "FIFO");
}

TEST_F(InventoryForms, StockItemSubmitAndAlteration) {
  unit("pcs", 0);
  const auto kg = unit("kg", 3);
  ASSERT_TRUE(books->create_stock_group({"Metals", std::nullopt}, "asha"));
  ASSERT_TRUE(books->create_stock_category({"Imported", std::nullopt}, "asha"));
  const auto store2 = value(books->create_godown({"Store 2", std::nullopt}, "asha"));
  auto save = save_stock_item(books, "asha", std::nullopt);

  // Typed while the rate was 0, the nature is dropped once a rate is given.
  ASSERT_EQ(message_of(save({{"name", "Steel Rod"},
                             {"alias", "rod"},
                             {"group", "Metals"},
                             {"category", "Imported"},
                             {"unit", "kg"},
                             {"hsn", "7214"},
                             {"gst_rate", "18.00"},
                             {"gst_nature", "Exempt"},
                             {"costing", "Moving average"},
                             {"batches", "No"},
                             {"opening_qty", "1,000"},
                             {"opening_rate", ""},
                             {"opening_godown", "Store 2"},
                             {"opening_batch", "B1"}})),
            "Stock item \"Steel Rod\" saved");
  auto items = value(books->stock_items());
  ASSERT_EQ(items.size(), 1u);
  // `want` keeps the default GST nature, although "Exempt" was sent, because the rate of 18 makes
  // the nature irrelevant.
  auto want = core::inventory::StockItemInput::new_("Steel Rod", kg);
  want.alias = "rod";
  want.group = value(books->stock_groups())[0].id;
  want.category = value(books->stock_categories())[0].id;
  want.hsn = "7214";
  want.gst_rate = dec("18.00");
  want.costing = core::inventory::Costing::Average;
  want.opening = {{store2, std::nullopt, dec("1000"), dec("0")}};
  EXPECT_EQ(items[0].input, want) << "no batch without batches, an empty rate is zero";

  // Loaded after the masters were created, so the form can turn the item's stored ids back into
  // names such as "Store 2".
  const auto masters = value(ItemMasters::load(*books));
  auto fields = stock_item_fields(masters, &items[0]);
  EXPECT_EQ(fields[6].value, "18") << "stored 18.00 shows as 18";
  EXPECT_EQ(fields[10].value, "1000");
  EXPECT_EQ(fields[12].value, "Store 2");
  // This callback carries the stored item and alters it, so saving under the same name "Steel Rod"
  // is no clash. `save` above always creates.
  auto alter = save_stock_item(books, "asha", items[0]);
  EXPECT_EQ(message_of(alter(pairs_of(fields))), "Stock item \"Steel Rod\" saved");
  EXPECT_EQ(value(books->stock_items())[0].input, want) << "an untouched form changes nothing";

  // Clearing the quantity clears the opening stock; a zero rate takes the nature.
  EXPECT_EQ(message_of(alter(pairs_of(fields, {{"opening_qty", ""}, {"gst_rate", "0"}, {"gst_nature", "Nil rated"}}))),
            "Stock item \"Steel Rod\" saved");
  const auto after = value(books->stock_items())[0].input;
  EXPECT_TRUE(after.opening.empty());
  EXPECT_EQ(after.gst_nature, core::taxes::GstNature::NilRated);
  EXPECT_EQ(stock_item_fields(masters, &value(books->stock_items())[0])[6].value, "") << "a zero rate shows empty";

  // A group text naming no group saves the item at the top.
  EXPECT_EQ(message_of(save({{"name", "Nails"}, {"group", "Hardware"}, {"unit", "pcs"}, {"costing", "?"}})),
            "Stock item \"Nails\" saved");
  const auto all = value(books->stock_items());
  // "Hardware" is no stock group, so the item has none; the unknown costing "?" falls back to FIFO
  // in the same way.
  const auto nails = std::ranges::find_if(all, [](const auto& i) { return i.input.name == "Nails"; })->input;
  EXPECT_FALSE(nails.group);
  EXPECT_EQ(nails.costing, core::inventory::Costing::Fifo);

  struct Case {
    Texts texts;
    std::string want;
  };
  // Unit and godown picks need the exact name, while the item name clashes regardless of case. The
  // cases marked "opening" pass the form's own checks and are refused by the books: a batch is
  // missing, or 1.5 is given in pcs, which has 0 decimal places.
  const std::vector<Case> cases{
      {{{"name", "X"}, {"unit", "KG"}}, "unit: pick a unit"},
      {{{"name", "X"}, {"unit", "kg"}, {"gst_rate", "18%"}}, "gst_rate: GST rate must be a number"},
      {{{"name", "X"}, {"unit", "kg"}, {"opening_qty", "ten"}}, "opening_qty: opening quantity must be a number"},
      {{{"name", "X"}, {"unit", "kg"}, {"opening_qty", "5"}, {"opening_godown", "store 2"}},
       "opening_godown: pick a godown"},
      {{{"name", "X"}, {"unit", "kg"}, {"opening_qty", "5"}, {"opening_godown", "Store 2"}, {"opening_rate", "x"}},
       "opening_rate: opening rate must be a number"},
      {{{"name", "X"}, {"unit", "kg"}, {"batches", "Yes"}, {"opening_qty", "5"}, {"opening_godown", "Store 2"}},
       "opening: opening: give a batch for each opening quantity"},
      {{{"name", "X"}, {"unit", "pcs"}, {"opening_qty", "1.5"}, {"opening_godown", "Store 2"}},
       "opening: opening: quantity allows 0 decimal places for this unit"},
      {{{"name", "steel rod"}, {"unit", "kg"}}, "name: \"steel rod\" already exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(refusal_of(save(Submission(c.texts.begin(), c.texts.end()))), c.want);
  }
  // "Steel Rod" and "Nails" only; no refused case created an item.
  EXPECT_EQ(value(books->stock_items()).size(), 2u);
}

TEST_F(InventoryForms, StockItemShowsTheFirstOfSeveralOpeningEntriesAndKeepsOnlyIt) {
  const auto pcs = unit("pcs", 0);
  const auto main = value(books->godowns())[0].id;
  const auto second = value(books->create_godown({"Store 2", std::nullopt}, "asha"));
  auto in = core::inventory::StockItemInput::new_("Bolt", pcs);
  in.batches = true;
  // The first entry lies in "Store 2" rather than the form's default "Main Location", so the
  // godown shown below can only have come from that entry.
  in.opening = {
      {second, "B7", dec("5"), dec("2.50")}, {main, "B8", dec("3"), dec("2")}, {main, "B9", dec("1"), dec("1")}};
  const auto id = value(books->create_stock_item(in, "asha"));
  const auto item = value(books->stock_items())[0];
  const auto fields = stock_item_fields(value(ItemMasters::load(*books)), &item);
  EXPECT_EQ(fields[10].value, "5");
  EXPECT_EQ(fields[11].value, "2.5");
  EXPECT_EQ(fields[12].value, "Store 2");
  EXPECT_EQ(fields[13].value, "B7");
  // Saving the untouched form replaces all three entries by the one it shows: 5 + 3 + 1 bolts
  // become 5. The item keeps its id.
  EXPECT_EQ(message_of(save_stock_item(books, "asha", item)(pairs_of(fields))), "Stock item \"Bolt\" saved");
  const auto after = value(books->stock_items())[0];
  EXPECT_EQ(after.id, id);
  ASSERT_EQ(after.input.opening.size(), 1u);
  EXPECT_EQ(after.input.opening[0], (core::inventory::OpeningStock{second, "B7", dec("5"), dec("2.5")}));
}

}  // namespace
}  // namespace ui::stock_masters
