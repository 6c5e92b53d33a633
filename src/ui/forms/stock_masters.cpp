/*
 * Builds the fields of the stock group, stock category, godown, unit and stock item forms, and the
 * callbacks that save what those forms submit. Fields and callbacks agree through keys and choice
 * texts, so a text changed on one side has to change on the other. The forms carry names and
 * symbols instead of ids: on submit each callback reads the current lists from the books, looks
 * the texts up and passes the ids on. The three trees share tree_fields and save_node, while the
 * item form and its callback share ItemMasters. The first problem found ends a submit with an
 * error, and the create or alter call comes last, after the texts have been read.
 */
#include "ui/forms/stock_masters.hpp"

#include <array>

#include "core/expected.hpp"
#include "core/text.hpp"
#include "ui/forms/master_support.hpp"
#include "ui/forms/masters.hpp"

namespace ui::stock_masters {
namespace {

using masters::choice_of;
using masters::fail;
using masters::find_id;
using masters::find_named;
using masters::get;
using masters::plain;
using masters::yes_no_text;

// Stands for "no parent" in the trees and "no group" on an item. It is a choice text and not a
// stored record, so it has no id.
constexpr std::string_view kPrimary = "Primary";
// The same idea for an item's category and for the first unit, where it marks a simple unit.
constexpr std::string_view kNotApplicable = "Not applicable";

using core::inventory::Costing;
using core::taxes::GstNature;

// Each text belongs to the value at the same index of kNatures, so the two arrays must be changed
// together. The first entry is also the fallback of text_for and value_for.
constexpr std::array<std::string_view, 4> kNatureTexts{"Taxable", "Exempt", "Nil rated", "Non-GST"};
constexpr std::array<GstNature, 4> kNatures{GstNature::Taxable, GstNature::Exempt, GstNature::NilRated,
                                            GstNature::NonGst};
// Paired by index with kCostings in the same way, with FIFO as the fallback.
constexpr std::array<std::string_view, 3> kCostingTexts{"FIFO", "Moving average", "Last purchase cost"};
constexpr std::array<Costing, 3> kCostings{Costing::Fifo, Costing::Average, Costing::LastPurchase};

// Copies the views into strings, because a choice list holds its own texts.
template <std::size_t N>
std::vector<std::string> texts_of(const std::array<std::string_view, N>& texts) {
  return {texts.begin(), texts.end()};
}

// Searches the values and returns the text at the same index: GstNature::NilRated sits at index 2
// and gives "Nil rated". A value missing from the table shows as the first text.
template <class T, std::size_t N>
std::string text_for(const std::array<std::string_view, N>& texts, const std::array<T, N>& values, T value) {
  for (std::size_t i = 0; i < N; ++i)
    if (values[i] == value) return std::string(texts[i]);
  return std::string(texts[0]);
}

// The way back from text to value, by exact match. Unknown or empty text is not an error but gives
// the first value, so an empty costing text means Costing::Fifo.
template <class T, std::size_t N>
T value_for(const std::array<std::string_view, N>& texts, const std::array<T, N>& values, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i)
    if (texts[i] == text) return values[i];
  return values[0];
}

// Returns a view into the record, so the record must outlive every use of the result; the
// parameter is a reference for that reason.
const auto by_name = [](const auto& record) -> std::string_view { return record.name; };
// Units are looked up by symbol, the text their choice lists show.
const auto by_symbol = [](const Unit& unit) -> std::string_view { return unit.input.symbol; };

// The shared steps of the three tree forms: fetch the nodes, find the parent,
// create the node.
template <class IdT, class List, class Create>
OnSubmit save_node(std::shared_ptr<engine::Books> books, std::string user, std::string_view what, List list,
                   Create create) {
  // The callback owns its books pointer and user name, since it runs after this function has
  // returned. The view `what` is not copied, so callers must pass text that lives as long as the
  // callback; those below pass literals.
  return
      [books = std::move(books), user = std::move(user), what, list, create](const Submission& pairs) -> SubmitResult {
        // Read at submit and not when the form opened, so a node created in the meantime can be
        // found as a parent.
        auto nodes = list(*books);
        if (!nodes) return fail(nodes.error());
        std::optional<IdT> parent;
        // Empty text and "Primary" both leave the parent unset. Any other text must match a node,
        // since a misspelt parent would otherwise put the new node at the top of the tree.
        if (const auto text = get(pairs, "parent"); !text.empty() && text != kPrimary) {
          const auto* found = find_named(*nodes, text, by_name);
          if (!found) return fail("pick from the list", "parent");
          parent = found->id;
        }
        // The name is not checked here; what create refuses comes back through fail below.
        const core::inventory::TreeInput<IdT> input{std::string(get(pairs, "name")), parent};
        if (auto r = create(*books, input, user); !r) return fail(r.error());
        // The quoted name is for the status text; the plain one goes along separately as the name
        // of the saved record.
        return SavedKind::Master{std::string(what) + " " + core::text::quoted(input.name) + " saved", input.name};
      };
}

// Whether a typed GST rate reads as zero: nothing is left once the blanks, then
// the leading and trailing "0"s, then the leading and trailing "."s are removed.
bool zero_rate_text(std::string_view text) {
  // Zeros must go before dots: "0.00" becomes ".00", then ".", then nothing, and counts as zero.
  // "0.5" ends as "5" and "10" as "1", so neither does. Empty text counts as zero, and letters do
  // not.
  text = core::text::trim(text);
  while (!text.empty() && text.front() == '0') text.remove_prefix(1);
  while (!text.empty() && text.back() == '0') text.remove_suffix(1);
  while (!text.empty() && text.front() == '.') text.remove_prefix(1);
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return text.empty();
}

}  // namespace

// A list that cannot be read ends the load with its error, so callers get all four lists or none.
// The values in the return must follow the order of the members of ItemMasters.
engine::BooksResult<ItemMasters> ItemMasters::load(engine::Books& books) {
  QV_TRY(units, books.units());
  QV_TRY(stock_groups, books.stock_groups());
  QV_TRY(stock_categories, books.stock_categories());
  QV_TRY(godowns, books.godowns());
  return ItemMasters{std::move(units), std::move(stock_groups), std::move(stock_categories), std::move(godowns)};
}

// Has three outcomes that callers must tell apart: an empty optional for no text, a number, or an
// error placed on the field `key`. Whether a blank is allowed is left to the caller.
std::expected<std::optional<core::Decimal>, SubmitError> decimal(const Submission& pairs, std::string_view key,
                                                                 std::string_view label) {
  // Removing the commas first lets grouped input through: "1,180" is read as 1180.
  const std::string text = masters::without_commas(get(pairs, key));
  if (text.empty()) return std::optional<core::Decimal>{};
  auto d = masters::read_number(text);
  if (!d) return fail(std::string(label) + " must be a number", key);
  return d;
}

// ---- trees ---------------------------------------------------------------------------

template <class IdT>
std::vector<Field> tree_fields(const std::vector<Node<IdT>>& nodes, std::string_view parent_label) {
  // "Primary" comes first and is also the starting value, so a form left as it opens makes a
  // top-level node.
  std::vector<std::string> parents{std::string(kPrimary)};
  for (const auto& n : nodes) parents.push_back(n.name);
  return {
      {.key = "name", .label = "Name", .kind = Kind::Text{}},
      {.key = "parent", .label = parent_label, .kind = choice_of(std::move(parents)), .value = std::string(kPrimary)},
  };
}

// The template's body is in this source file, so other files can link just the id types
// instantiated here. A fourth kind of tree needs a line of its own.
template std::vector<Field> tree_fields(const std::vector<Node<core::StockGroupId>>&, std::string_view);
template std::vector<Field> tree_fields(const std::vector<Node<core::StockCategoryId>>&, std::string_view);
template std::vector<Field> tree_fields(const std::vector<Node<core::GodownId>>&, std::string_view);

// The id type has to be written out because no argument of save_node mentions it. The two lambdas
// supply the calls that differ between the trees: how to list the nodes and how to create one.
OnSubmit save_stock_group(std::shared_ptr<engine::Books> books, std::string user) {
  return save_node<core::StockGroupId>(
      std::move(books), std::move(user), "Stock group", [](engine::Books& b) { return b.stock_groups(); },
      [](engine::Books& b, const auto& in, std::string_view by) { return b.create_stock_group(in, by); });
}

// Same path as the stock group, with the category's calls; `in` is a TreeInput of the id type
// named here.
OnSubmit save_stock_category(std::shared_ptr<engine::Books> books, std::string user) {
  return save_node<core::StockCategoryId>(
      std::move(books), std::move(user), "Stock category", [](engine::Books& b) { return b.stock_categories(); },
      [](engine::Books& b, const auto& in, std::string_view by) { return b.create_stock_category(in, by); });
}

// Godowns form a tree too, so a parent godown is picked and checked as a parent group is.
OnSubmit save_godown(std::shared_ptr<engine::Books> books, std::string user) {
  return save_node<core::GodownId>(
      std::move(books), std::move(user), "Godown", [](engine::Books& b) { return b.godowns(); },
      [](engine::Books& b, const auto& in, std::string_view by) { return b.create_godown(in, by); });
}

// ---- units -----------------------------------------------------------------------------

std::vector<Field> unit_fields(const std::vector<Unit>& units) {
  // The first unit can be declined, so its list starts with "Not applicable". The second has no
  // such entry, because a compound needs both units.
  std::vector<std::string> firsts{std::string(kNotApplicable)};
  std::vector<std::string> seconds;
  for (const auto& u : units) {
    // Compound units are left out of both lists, so the form offers simple units alone as parts of
    // a new one.
    if (u.input.compound) continue;
    firsts.push_back(u.input.symbol);
    seconds.push_back(u.input.symbol);
  }
  // Reads the shown text of "first", so the factor and the second unit appear as soon as a unit is
  // picked there and vanish when the choice goes back.
  const auto compound = [](const Shown& shown) { return shown("first") != kNotApplicable; };
  return {
      {.key = "symbol", .label = "Symbol", .kind = Kind::Text{}},
      {.key = "formal_name", .label = "Formal name", .kind = Kind::Text{}},
      {.key = "decimals", .label = "Decimal places", .kind = choice_of({"0", "1", "2", "3"}), .value = "0"},
      {.key = "first",
       .label = "Compound of (first unit)",
       .kind = choice_of(std::move(firsts)),
       .value = std::string(kNotApplicable)},
      Field{.key = "factor", .label = "Conversion (second per first)", .kind = Kind::Text{}}.when(compound),
      Field{.key = "second", .label = "Second unit", .kind = choice_of(std::move(seconds))}.when(compound),
  };
}

OnSubmit save_unit(std::shared_ptr<engine::Books> books, std::string user) {
  return [books = std::move(books), user = std::move(user)](const Submission& pairs) -> SubmitResult {
    // Both units are looked up in this fresh list, and the pointers found below point into it, so
    // it must stay alive until their ids are taken.
    auto units = books->units();
    if (!units) return fail(units.error());

    std::optional<core::inventory::Compound> compound;
    // For a simple unit the factor and second unit are not even read, so texts left in those
    // hidden fields cannot cause a refusal.
    if (const auto first_text = get(pairs, "first"); !first_text.empty() && first_text != kNotApplicable) {
      const auto* first = find_named(*units, first_text, by_symbol);
      if (!first) return fail("pick a unit", "first");
      QV_TRY(factor, decimal(pairs, "factor", "conversion"));
      // A blank factor passes decimal() as an empty optional, so it needs this check before the
      // dereference below; text that is no number has already been refused there.
      if (!factor) return fail("how many second units make one first unit", "factor");
      const auto* second = find_named(*units, get(pairs, "second"), by_symbol);
      if (!second) return fail("pick a unit", "second");
      // The factor counts second units in one first unit: with Doz first, 12 and Nos second, one
      // Doz is 12 Nos.
      compound = core::inventory::Compound{first->id, *factor, second->id};
    }
    // 255 is the largest number a uint8_t holds, which keeps the cast from wrapping. Text that
    // gives no number counts as 0 decimals, the form's starting value.
    const core::inventory::UnitInput input{
        .symbol = std::string(get(pairs, "symbol")),
        .formal_name = std::string(get(pairs, "formal_name")),
        .decimals = static_cast<uint8_t>(masters::read_whole(get(pairs, "decimals"), 255).value_or(0)),
        .compound = compound,
    };
    // The unit form has no "name" field: every refusal shows on the symbol.
    if (auto r = books->create_unit(input, user); !r) return fail(r.error().text(), "symbol");
    // A unit is known by its symbol, so the symbol takes the place that the name has for the other
    // masters.
    return SavedKind::Master{"Unit " + core::text::quoted(input.symbol) + " saved", input.symbol};
  };
}

// ---- stock items -------------------------------------------------------------------------

std::vector<Field> stock_item_fields(const ItemMasters& m, const StockItem* altered) {
  std::vector<std::string> groups{std::string(kPrimary)};
  for (const auto& g : m.stock_groups) groups.push_back(g.name);
  std::vector<std::string> categories{std::string(kNotApplicable)};
  for (const auto& c : m.stock_categories) categories.push_back(c.name);
  // No "none" entry here: an item must have a unit, and saving refuses one without. Compound units
  // are listed as well.
  std::vector<std::string> units;
  for (const auto& u : m.units) units.push_back(u.input.symbol);
  std::vector<std::string> godowns;
  for (const auto& g : m.godowns) godowns.push_back(g.name);

  // A new item takes its starting values from the core type, so the defaults are not repeated
  // here. The empty UnitId is a filler: the unit is looked up just for an altered item.
  const auto fresh = core::inventory::StockItemInput::new_("", core::UnitId{});
  const auto& in = altered ? altered->input : fresh;
  // Points into the item's own input, and is null when there is no opening stock. The quantity,
  // rate, godown and batch fields below all start from it.
  const core::inventory::OpeningStock* opening = in.opening.empty() ? nullptr : &in.opening.front();

  std::string group(kPrimary), category(kNotApplicable), unit;
  // Turns the stored ids back into the texts the choice lists hold. An id that is not in its list
  // leaves the starting text in place.
  if (altered) {
    if (in.group)
      if (const auto* g = find_id(m.stock_groups, *in.group)) group = g->name;
    if (in.category)
      if (const auto* c = find_id(m.stock_categories, *in.category)) category = c->name;
    if (const auto* u = find_id(m.units, in.unit)) unit = u->input.symbol;
  }
  // The first godown is offered ready for opening stock, and an existing entry replaces it with
  // its own. With no godowns at all the field starts empty.
  std::string godown = m.godowns.empty() ? std::string() : m.godowns.front().name;
  if (opening)
    if (const auto* g = find_id(m.godowns, opening->godown)) godown = g->name;

  // The rate, godown and batch have a meaning only with a quantity. The batch also needs batches
  // switched on, so its rule calls this one and then checks the switch.
  const auto has_qty = [](const Shown& shown) { return !core::text::is_blank(shown("opening_qty")); };
  // A GST rate of zero is shown as an empty cell, and the nature field is visible exactly while
  // the rate text reads as zero. For a new item the quantity starts empty, which hides the three
  // fields that depend on it.
  return {
      {.key = "name", .label = "Name", .kind = Kind::Text{}, .value = in.name},
      {.key = "alias", .label = "Alias", .kind = Kind::Text{}, .value = in.alias},
      {.key = "group", .label = "Under", .kind = choice_of(std::move(groups)), .value = std::move(group)},
      {.key = "category", .label = "Category", .kind = choice_of(std::move(categories)), .value = std::move(category)},
      {.key = "unit", .label = "Unit", .kind = choice_of(std::move(units)), .value = std::move(unit)},
      {.key = "hsn", .label = "HSN/SAC", .kind = Kind::Text{}, .value = in.hsn},
      {.key = "gst_rate",
       .label = "GST rate (%)",
       .kind = Kind::Text{},
       .value = in.gst_rate.is_zero() ? std::string() : plain(in.gst_rate)},
      Field{.key = "gst_nature",
            .label = "GST nature (no rate)",
            .kind = choice_of(texts_of(kNatureTexts)),
            .value = text_for(kNatureTexts, kNatures, in.gst_nature)}
          .when([](const Shown& shown) { return zero_rate_text(shown("gst_rate")); }),
      {.key = "costing",
       .label = "Costing method",
       .kind = choice_of(texts_of(kCostingTexts)),
       .value = text_for(kCostingTexts, kCostings, in.costing)},
      {.key = "batches", .label = "Maintain in batches", .kind = yes_no(), .value = yes_no_text(in.batches)},
      {.key = "opening_qty",
       .label = "Opening quantity",
       .kind = Kind::Text{},
       .value = opening ? plain(opening->qty) : std::string()},
      Field{.key = "opening_rate",
            .label = "Opening rate",
            .kind = Kind::Text{},
            .value = opening ? plain(opening->rate) : std::string()}
          .when(has_qty),
      Field{.key = "opening_godown",
            .label = "Opening godown",
            .kind = choice_of(std::move(godowns)),
            .value = std::move(godown)}
          .when(has_qty),
      Field{.key = "opening_batch",
            .label = "Opening batch",
            .kind = Kind::Text{},
            .value = opening && opening->batch ? *opening->batch : std::string()}
          .when([has_qty](const Shown& shown) { return has_qty(shown) && shown("batches") == "Yes"; }),
  };
}

OnSubmit save_stock_item(std::shared_ptr<engine::Books> books, std::string user, std::optional<StockItem> altered) {
  return [books = std::move(books), user = std::move(user),
          altered = std::move(altered)](const Submission& pairs) -> SubmitResult {
    // Loaded again at submit, because the lists the form was built from may be out of date by
    // then.
    auto m = ItemMasters::load(*books);
    if (!m) return fail(m.error());
    // Looked up before anything else, because a new input cannot be made without a unit id.
    const auto* unit = find_named(m->units, get(pairs, "unit"), by_symbol);
    if (!unit) return fail("pick a unit", "unit");

    // An alteration starts from the stored input, so members without a field keep their values;
    // the lines below overwrite what the form shows.
    auto in = altered ? altered->input : core::inventory::StockItemInput::new_("", unit->id);
    in.name = get(pairs, "name");
    in.alias = get(pairs, "alias");
    in.unit = unit->id;
    // Text that matches no group, such as "Primary", leaves the item without one. The category
    // treats "Not applicable" the same way.
    const auto* group = find_named(m->stock_groups, get(pairs, "group"), by_name);
    in.group = group ? std::optional(group->id) : std::nullopt;
    const auto* category = find_named(m->stock_categories, get(pairs, "category"), by_name);
    in.category = category ? std::optional(category->id) : std::nullopt;
    in.hsn = get(pairs, "hsn");
    QV_TRY(rate, decimal(pairs, "gst_rate", "GST rate"));
    // An empty rate is stored as zero, which matches how a zero rate is shown.
    in.gst_rate = rate.value_or(core::Decimal{});
    // The nature counts only when there is no rate. A submission with rate 18 and a leftover
    // "Exempt" in the hidden field is saved as Taxable.
    in.gst_nature =
        in.gst_rate.is_zero() ? value_for(kNatureTexts, kNatures, get(pairs, "gst_nature")) : GstNature::Taxable;
    in.costing = value_for(kCostingTexts, kCostings, get(pairs, "costing"));
    // The exact text "Yes" switches batches on; anything else switches them off.
    in.batches = get(pairs, "batches") == "Yes";

    // An empty quantity means no opening stock, and the other opening texts are then ignored. A
    // typed "0" is still a number, so it makes an entry with quantity zero.
    QV_TRY(qty, decimal(pairs, "opening_qty", "opening quantity"));
    // An altered item brings its old entries along in the copy. Without this, the push below would
    // add to them, and emptying the quantity could not remove them.
    in.opening.clear();
    if (qty) {
      // Required just here, so an item without opening stock can be saved in books that have no
      // godown.
      const auto* godown = find_named(m->godowns, get(pairs, "opening_godown"), by_name);
      if (!godown) return fail("pick a godown", "opening_godown");
      std::optional<std::string> batch;
      // The batch text is used only while batches are on, so one left over from before the switch
      // was turned off is dropped. An empty batch is stored as no batch, not as an empty name.
      if (const auto text = get(pairs, "opening_batch"); in.batches && !text.empty()) batch = std::string(text);
      QV_TRY(opening_rate, decimal(pairs, "opening_rate", "opening rate"));
      // An empty rate is allowed and gives an opening entry at rate zero, unlike text that is no
      // number, which is refused above.
      in.opening.push_back({godown->id, std::move(batch), *qty, opening_rate.value_or(core::Decimal{})});
    }

    // The id comes from the item captured when the form was made, so a changed name renames that
    // item instead of creating another.
    if (altered) {
      if (auto r = books->alter_stock_item(altered->id, in, user); !r) return fail(r.error());
    } else if (auto r = books->create_stock_item(in, user); !r) {
      return fail(r.error());
    }
    return SavedKind::Master{"Stock item " + core::text::quoted(in.name) + " saved", in.name};
  };
}

}  // namespace ui::stock_masters
