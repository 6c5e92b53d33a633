// interop::import::import over an in-memory Books that holds whatever the
// run creates (no checks of its own, so the fuzzer reaches every step). Any
// input ends in a report or an error with a text; a run with problems posts
// nothing, and a report counts exactly the masters the books received.
#include <map>

#include "engine/refusing_books_test.hpp"
#include "fuzz_check.hpp"
#include "interop/import.hpp"

namespace {

using engine::BooksError;
using engine::BooksResult;

// Each list only grows and a new id is the list's size plus one, so ids are unique within a list
// and never change during a run. The create methods accept what they are given: a repeated name
// makes a second entry and a parent is not looked up. Each create adds one to `creates`, and the
// final check against the import's report depends on that.
class MemoryBooks final : public engine::testing::RefusingBooks {
 public:
  // Seeds five lists with one entry each, pushed directly rather than through the create methods,
  // so `creates` stays 0 and counts only what the run adds. Each seed has id 1, which fits the
  // size-plus-one numbering: the first created group gets id 2, while the first created unit gets
  // id 1 because units start empty. The seeded ledger points at group 1, the one group present at
  // the start.
  MemoryBooks() {
    groups_.push_back(
        {core::GroupId{1}, "Sundry Debtors", std::nullopt, core::group::Nature::Asset, false, false, true});
    types_.push_back({core::VoucherTypeId{1}, "Payment", core::voucher::BaseKind::Payment, {}, true});
    godowns_.push_back({core::GodownId{1}, "Main Location", std::nullopt});
    cost_categories_.push_back({core::CostCategoryId{1}, "Primary Cost Category", true});
    ledgers_.push_back({core::LedgerId{1}, core::ledger::LedgerInput::new_("Cash", core::GroupId{1})});
  }
  uint64_t creates = 0;
  // Counts single vouchers, not calls: two batches of 3 and 2 drafts leave 5 here.
  uint64_t posted = 0;

  BooksResult<std::vector<Group>> groups() override { return groups_; }
  BooksResult<core::GroupId> create_group(const GroupInput& in, std::string_view) override {
    core::GroupId id{static_cast<int64_t>(groups_.size() + 1)};
    // An input without a nature is stored as Asset, even when it names a parent of another nature,
    // since the parent is not consulted.
    groups_.push_back({id, in.name, in.parent, in.nature.value_or(core::group::Nature::Asset), false, false, false});
    ++creates;
    return id;
  }
  BooksResult<std::vector<Ledger>> ledgers() override { return ledgers_; }
  BooksResult<core::LedgerId> create_ledger(const LedgerInput& in, std::string_view) override {
    return add(ledgers_, in);
  }
  BooksResult<std::vector<VoucherType>> voucher_types() override { return types_; }
  BooksResult<core::VoucherTypeId> create_voucher_type(const engine::VoucherTypeInput& in, std::string_view) override {
    core::VoucherTypeId id{static_cast<int64_t>(types_.size() + 1)};
    types_.push_back({id, in.name, in.base, in.numbering, false});
    ++creates;
    return id;
  }
  BooksResult<std::vector<Unit>> units() override { return units_; }
  BooksResult<core::UnitId> create_unit(const UnitInput& in, std::string_view) override { return add(units_, in); }
  BooksResult<std::vector<Node<core::StockGroupId>>> stock_groups() override { return stock_groups_; }
  BooksResult<core::StockGroupId> create_stock_group(const TreeInput<core::StockGroupId>& in,
                                                     std::string_view) override {
    return node(stock_groups_, in);
  }
  BooksResult<std::vector<Node<core::StockCategoryId>>> stock_categories() override { return categories_; }
  BooksResult<core::StockCategoryId> create_stock_category(const TreeInput<core::StockCategoryId>& in,
                                                           std::string_view) override {
    return node(categories_, in);
  }
  BooksResult<std::vector<Node<core::GodownId>>> godowns() override { return godowns_; }
  BooksResult<core::GodownId> create_godown(const TreeInput<core::GodownId>& in, std::string_view) override {
    return node(godowns_, in);
  }
  BooksResult<std::vector<StockItem>> stock_items() override { return items_; }
  BooksResult<core::StockItemId> create_stock_item(const StockItemInput& in, std::string_view) override {
    return add(items_, in);
  }
  BooksResult<std::vector<CostCategory>> cost_categories() override { return cost_categories_; }
  BooksResult<core::CostCategoryId> create_cost_category(std::string_view name, std::string_view) override {
    core::CostCategoryId id{static_cast<int64_t>(cost_categories_.size() + 1)};
    // The name arrives as a view, so the list keeps its own copy of the text.
    cost_categories_.push_back({id, std::string(name), false});
    ++creates;
    return id;
  }
  BooksResult<std::vector<CostCentre>> cost_centres() override { return centres_; }
  BooksResult<core::CostCentreId> create_cost_centre(const CostCentreInput& in, std::string_view) override {
    core::CostCentreId id{static_cast<int64_t>(centres_.size() + 1)};
    centres_.push_back({id, in.name, in.category, in.parent});
    ++creates;
    return id;
  }
  // Ignores both dates and stays empty even after post_vouchers, so the import finds no earlier
  // vouchers in these books.
  BooksResult<std::vector<Voucher>> vouchers_between(core::Date, core::Date) override { return std::vector<Voucher>{}; }
  BooksResult<uint64_t> post_vouchers(const std::vector<VoucherDraft>& drafts, std::string_view) override {
    // The drafts are counted and then dropped. The returned number is the size of this batch
    // alone, while `posted` adds up over the whole run.
    posted += drafts.size();
    return drafts.size();
  }

 protected:
  BooksError refusal(std::string_view) override { return BooksError::storage("not used by the import"); }

 private:
  // Serves the records made of an id followed by the whole input: ledgers, units and stock items.
  // The id type is taken from the record's own `id` field, so a record laid out differently needs
  // its own create method, as groups and voucher types have.
  template <class R, class In>
  BooksResult<decltype(R::id)> add(std::vector<R>& list, const In& in) {
    // The size is read before the push; taken afterwards, ids would skip a number. With the one
    // seeded ledger in the list, the next ledger gets id 2.
    decltype(R::id) id{static_cast<int64_t>(list.size() + 1)};
    list.push_back({id, in});
    ++creates;
    return id;
  }
  // The same numbering and counting as `add`, for the three kinds of tree: stock groups, stock
  // categories and godowns. Only the name and the parent are copied from the input.
  template <class IdT>
  BooksResult<IdT> node(std::vector<Node<IdT>>& list, const TreeInput<IdT>& in) {
    IdT id{static_cast<int64_t>(list.size() + 1)};
    list.push_back({id, in.name, in.parent});
    ++creates;
    return id;
  }

  std::vector<Group> groups_;
  std::vector<Ledger> ledgers_;
  std::vector<VoucherType> types_;
  std::vector<Unit> units_;
  std::vector<Node<core::StockGroupId>> stock_groups_;
  std::vector<Node<core::StockCategoryId>> categories_;
  std::vector<Node<core::GodownId>> godowns_;
  std::vector<StockItem> items_;
  std::vector<CostCategory> cost_categories_;
  std::vector<CostCentre> centres_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // New books for each input, so both counters start at 0 and no result depends on an earlier
  // input.
  MemoryBooks books;
  auto r = interop::import::import(books, fuzz::text(data, size), "fuzz");
  if (!r) {
    fuzz::check(!r.error().text().empty(), "an import error without a text");
    // An error may be of a kind that has no problem list, hence the null test; a list that is
    // present must name at least one problem.
    if (auto* p = r.error().problems()) fuzz::check(!p->empty(), "a problem error without problems");
    // Holds for every kind of error, not only for reported problems. `creates` is not checked
    // here, so a failed run may have created masters before it stopped.
    fuzz::check(books.posted == 0, "a failed run posted vouchers");
    return 0;
  }
  uint64_t created = 0;
  // The kinds of master are summed and compared as one total: 2 of one kind and 3 of another need
  // `creates` to be 5. A count listed under the wrong kind would not be noticed.
  for (const auto& [noun, n] : r->created) created += n;
  fuzz::check(created == books.creates, "the report miscounts the masters created");
  fuzz::check(r->vouchers == books.posted, "the report miscounts the vouchers posted");
  fuzz::check(r->summary().starts_with("Imported "), "a summary of another form", r->summary());
  return 0;
}
