// The import steps of the stock trees (stock groups, stock categories,
// godowns), cost centres and stock items.

#include <algorithm>

#include "core/expected.hpp"
#include "core/text.hpp"
#include "interop/import.hpp"
#include "interop/tree_pass.hpp"

namespace interop::import {

namespace {

using core::text::trim;

// The tree step of a stock tree kind: `make` is the Books create operation.
template <class IdT, class KnownOp, class CreateOp>
engine::BooksResult<void> stock_tree(Run& run, Elements els, std::string_view noun, KnownOp known, CreateOp make) {
  // The Books error is flattened to its text here, because this operation reports failures as a
  // string. The parent is handed on as given, so nullopt stays nullopt in the TreeInput.
  auto create = [&](const El&, const std::string& name, std::optional<IdT> parent) -> std::expected<IdT, std::string> {
    auto id = make(core::inventory::TreeInput<IdT>{name, parent});
    if (!id) return std::unexpected(id.error().text());
    return *id;
  };
  return detail::trees(run, els, noun, known, create);
}

// The GST rate text of an item: the first Integrated Tax rate of its GST
// details, else its own GSTRATE.
std::string rate_text(const El& item, const El* gst) {
  // The search runs in file order over state details and then rate details, and the first
  // integrated duty head ends it. A list holding just other heads, such as CGST, gives no rate
  // here and falls through to the item's own GSTRATE.
  if (gst) {
    for (const auto& state : gst->children) {
      if (state.name != "STATEWISEDETAILS.LIST") continue;
      for (const auto& rate : state.children) {
        if (rate.name != "RATEDETAILS.LIST") continue;
        const El* head = rate.kid("GSTRATEDUTYHEAD");
        if (!head) continue;
        std::string_view h = trim(head->text);
        if (h == "Integrated Tax" || h == "IGST") return rate.val("GSTRATE");
      }
    }
  }
  return item.val("GSTRATE");
}

// The comparisons are exact and case-sensitive. No GST details, an empty TAXABILITY or an unlisted
// text all give Taxable.
core::taxes::GstNature nature_of(const El* gst) {
  using N = core::taxes::GstNature;
  if (!gst) return N::Taxable;
  std::string t = gst->val("TAXABILITY");
  if (t == "Exempt") return N::Exempt;
  if (t == "Nil Rated") return N::NilRated;
  if (t == "Non-GST" || t == "Non GST") return N::NonGst;
  return N::Taxable;
}

// An empty or unlisted method becomes Fifo, with no problem or note recorded.
core::inventory::Costing costing_of(std::string_view t) {
  using C = core::inventory::Costing;
  if (t == "Avg. Cost" || t == "Average Cost") return C::Average;
  if (t == "Last Purchase Cost") return C::LastPurchase;
  return C::Fifo;
}

// Takes the number at the head of a quantity or rate, so "30 Days" gives 30. A text whose first
// piece is no number, such as "abc 5", counts as zero instead of failing the item.
core::Decimal lead_or_zero(std::string_view text) {
  auto n = lead(text);
  return n ? *n : core::Decimal();
}

}  // namespace

// The id type has to be named in the call, since it appears in none of stock_tree's parameters and
// cannot be deduced.
engine::BooksResult<void> stock_groups(Run& run, Elements els) {
  return stock_tree<core::StockGroupId>(
      run, els, "stock groups", [&] { return run.known.stock_groups(); },
      [&](const auto& in) { return run.books.create_stock_group(in, run.by); });
}

engine::BooksResult<void> stock_categories(Run& run, Elements els) {
  return stock_tree<core::StockCategoryId>(
      run, els, "stock categories", [&] { return run.known.stock_categories(); },
      [&](const auto& in) { return run.books.create_stock_category(in, run.by); });
}

engine::BooksResult<void> godowns(Run& run, Elements els) {
  return stock_tree<core::GodownId>(
      run, els, "godowns", [&] { return run.known.godowns(); },
      [&](const auto& in) { return run.books.create_godown(in, run.by); });
}

engine::BooksResult<void> cost_centres(Run& run, Elements els) {
  auto create = [&](const El& el, const std::string& name,
                    std::optional<core::CostCentreId> parent) -> std::expected<core::CostCentreId, std::string> {
    // The category is resolved for each centre by name. A centre without a CATEGORY falls back to
    // the primary one, and an unknown name fails this centre with a text that quotes it.
    auto cats = run.known.cost_categories();
    if (!cats) return std::unexpected(cats.error().text());
    std::string wanted = el.val("CATEGORY");
    if (wanted.empty()) wanted = "Primary Cost Category";
    const auto* cat = (*cats)->find(wanted);
    if (!cat) return std::unexpected("cost category " + core::text::quoted(wanted) + " not found");
    auto id = run.books.create_cost_centre(core::cost::CostCentreInput{name, *cat, parent}, run.by);
    if (!id) return std::unexpected(id.error().text());
    return *id;
  };
  return detail::trees(
      run, els, "cost centres", [&] { return run.known.cost_centres(); }, create);
}

engine::BooksResult<void> stock_items(Run& run, Elements els) {
  // These four lists are fetched once, before the loop, because the loop creates nothing but stock
  // items.
  QV_TRY(units, run.known.units());
  QV_TRY(groups, run.known.stock_groups());
  QV_TRY(categories, run.known.stock_categories());
  QV_TRY(godowns, run.known.godowns());
  for (const El* el : els) {
    std::string name = el->name_of();
    // Created items are added to this index at the end of the loop body, so a second element of
    // the same name counts as existing and is not created twice.
    QV_TRY(items, run.known.stock_items());
    if (items->find(name)) {
      ++run.report.existing;
      continue;
    }
    // An item cannot be built without a unit, so an unknown one is recorded as a failure and the
    // loop goes on with the next item.
    std::string unit_text = el->val("BASEUNITS");
    const auto* unit = units->find(unit_text);
    if (!unit) {
      run.fail("stock item " + name, "unit " + core::text::quoted(unit_text) + " not found");
      continue;
    }
    auto in = core::inventory::StockItemInput::new_(name, *unit);
    // The counter moves on NAME children alone and the second becomes the alias: Towel followed by
    // TWL gives TWL, and a single NAME gives none.
    if (const El* list = el->kid("NAME.LIST")) {
      int seen = 0;
      for (const auto& c : list->children)
        if (c.name == "NAME" && ++seen == 2) {
          in.alias = std::string(trim(c.text));
          break;
        }
    }
    // A parent that is not among the known groups leaves the item without a group; the item is
    // still created. The category below works alike.
    if (auto parent = parent_of(*el))
      if (const auto* g = groups->find(*parent)) in.group = *g;
    std::string category = el->val("CATEGORY");
    if (!category.empty() && !same(category, "primary"))
      if (const auto* c = categories->find(category)) in.category = *c;
    // Where an item has several GST details, the last one supplies the HSN code, the rate and the
    // nature together.
    const El* gst = el->last_kid("GSTDETAILS.LIST");
    std::string hsn = gst ? gst->val("HSNCODE") : std::string();
    in.hsn = hsn.empty() ? el->val("HSNCODE") : hsn;
    // An empty rate reads as 0, and a text that is no number, such as "12.5%", also ends as a zero
    // rate.
    auto rate = num(rate_text(*el, gst));
    in.gst_rate = rate ? *rate : core::Decimal();
    in.gst_nature = nature_of(gst);
    in.costing = costing_of(el->val("COSTINGMETHOD"));
    in.batches = el->yes("ISBATCHWISEON");
    // The first known godown takes opening stock whose godown is not found. With no godown at all,
    // no opening stock is recorded.
    const auto& main = godowns->first();
    for (const auto& b : el->children) {
      if (b.name != "BATCHALLOCATIONS.LIST") continue;
      // The sign is dropped, so -10 and 10 both open with 10.
      core::Decimal qty = lead_or_zero(b.val("OPENINGBALANCE")).abs();
      if (qty.is_zero() || !main) continue;
      const auto* g = godowns->find(b.val("GODOWNNAME"));
      if (!g) g = &*main;
      std::string batch = b.val("BATCHNAME");
      std::optional<std::string> batch_name;
      if (!batch.empty() && !same(batch, "Primary Batch")) batch_name = batch;
      in.opening.push_back({*g, batch_name, qty, lead_or_zero(b.val("OPENINGRATE"))});
    }
    // The item's own opening balance is used just when no batch allocation gave a line; adding
    // both would count the same stock twice.
    if (in.opening.empty() && main) {
      core::Decimal qty = lead_or_zero(el->val("OPENINGBALANCE")).abs();
      if (!qty.is_zero()) in.opening.push_back({*main, std::nullopt, qty, lead_or_zero(el->val("OPENINGRATE"))});
    }
    auto id = run.books.create_stock_item(in, run.by);
    if (!id) {
      run.fail("stock item " + name, id.error());
      continue;
    }
    run.made("stock items");
    items->add(ItemOf{*id, in.batches}, name);
  }
  return {};
}

}  // namespace interop::import
