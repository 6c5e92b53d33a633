// A Stock Journal that moves goods between godowns, as the store hands it
// out: its lines carry the cost the stock replay gives them (the amount, and
// that amount per unit to four places as the rate) wherever a voucher is
// given out, and the register and the Day Book count them so, while the
// stored rows keep what was typed; an alteration that sends them back as
// given changes nothing, and a journal that makes one item of others keeps
// its typed amounts.

#include <string>
#include <vector>

#include "core/expected.hpp"
#include "storage/journal/register_sql.hpp"
#include "storage/store_vouchers_fixture_test.hpp"

namespace storage::testing::vouchers {
namespace {

using core::inventory::Costing;
using core::inventory::Direction;
using core::inventory::InventoryLine;

class TransferCosts : public VoucherTest {
 protected:
  void SetUp() override {
    VoucherTest::SetUp();
    if (HasFatalFailure()) return;
    auto g = store->create_godown({"Peenya Godown", std::nullopt}, "admin");
    ASSERT_TRUE(g) << g.error();
    peenya = *g;
  }

  core::StockItemId make_item(std::string name, Costing costing) {
    auto in = core::inventory::StockItemInput::new_(std::move(name), unit);
    in.costing = costing;
    auto id = store->create_stock_item(in, "admin");
    EXPECT_TRUE(id) << id.error();
    return id ? *id : core::StockItemId{};
  }

  // A cash purchase of `qty` at `rate` into the main godown.
  Voucher purchase(core::StockItemId item, std::string_view date, std::string_view qty, std::string_view rate) {
    auto l = item_line(item, qty, rate);
    auto d = draft(type("Purchase"), date, {Entry{purchases, l.amount, {}, {}}, Entry{cash, -l.amount, {}, {}}});
    d.inventory = {l};
    return post(d);
  }

  InventoryLine journal_line(core::StockItemId item, core::GodownId godown, Direction dir, std::string_view qty,
                             std::string_view rate) {
    auto l = item_line(item, qty, rate);
    l.godown = godown;
    l.direction = dir;
    return l;
  }

  // A Stock Journal moving `qty` of `item` from the main godown to Peenya,
  // typed at `rate` on both lines.
  VoucherDraft transfer(core::StockItemId item, std::string_view date, std::string_view qty, std::string_view rate) {
    auto d = draft(type("Stock Journal"), date, {});
    d.inventory = {journal_line(item, main_godown, Direction::Out, qty, rate),
                   journal_line(item, peenya, Direction::In, qty, rate)};
    return d;
  }

  // "amount@rate" of each item line, trailing zeros dropped.
  static std::string lines_of(const Voucher& v) {
    std::string out;
    for (const auto& l : v.draft.inventory)
      out += (out.empty() ? "" : " ") + l.amount.normalize().to_string() + "@" + l.rate.normalize().to_string();
    return out;
  }

  // The stored rows' amounts (paise) of the voucher's current revision, in line order.
  std::string stored_amounts(core::VoucherId id) {
    return text(
        "SELECT group_concat(amount, ' ') FROM (SELECT l.amount FROM inventory_lines l JOIN vouchers v ON v.id = "
        "l.voucher_id AND v.current_rev = l.rev WHERE l.voucher_id = " +
        std::to_string(id.value()) + " ORDER BY l.line)");
  }

  // The voucher as each read of the store gives it, which must agree.
  std::string read_lines(const Voucher& v) {
    auto one = store->voucher(v.id);
    EXPECT_TRUE(one) << one.error();
    std::string listed, streamed;
    auto list = store->vouchers_between(v.draft.date, v.draft.date);
    EXPECT_TRUE(list) << list.error();
    for (const auto& x : *list)
      if (x.id == v.id) listed = lines_of(x);
    auto each = store->each_voucher_between(v.draft.date, v.draft.date, [&](Voucher&& x) {
      if (x.id == v.id) streamed = lines_of(x);
      return true;
    });
    EXPECT_TRUE(each) << each.error();
    const std::string got = one ? lines_of(*one) : "";
    EXPECT_EQ(listed, got);
    EXPECT_EQ(streamed, got);
    // The register and the Day Book count them so too.
    auto rows = store->voucher_list(v.draft.date, v.draft.date);
    EXPECT_TRUE(rows) << rows.error();
    for (const auto& row : *rows)
      if (one && row.id == v.id) EXPECT_EQ(row, storage::listed(*one));
    const engine::reports::Period day{v.draft.date, v.draft.date};
    auto vouchers = store->day_book_vouchers(day.from, day.to);
    auto company = store->company();
    auto types = store->voucher_types();
    auto names = store->ledger_names();
    EXPECT_TRUE(vouchers && company && types && names);
    if (!vouchers || !company || !types || !names) return got;
    const engine::reports::DayBookRows parts(engine::reports::day_book_frame(*company, day.from, day.to),
                                             std::move(*vouchers), std::move(*names), std::move(*types));
    for (std::size_t i = 0; one && i < parts.size(); ++i)
      if (parts.voucher(i).id == v.id) EXPECT_EQ(parts.voucher(i), engine::reports::day_book_voucher(*one));
    auto book = store->report(engine::reports::ReportRequest::DayBook{day});
    EXPECT_TRUE(book) << book.error();
    EXPECT_EQ(book->to_csv(), parts.model().to_csv());
    return got;
  }

  core::GodownId peenya;
};

TEST_F(TransferCosts, LinesCarryTheCostOfTheGoodsByEachCostingWhileTheRowsKeepWhatWasTyped) {
  // 100 at 60 and 200 at 62 in the main godown, all 300 moved to Peenya typed
  // at 62; then a purchase of 100 at 65 entered later but dated before the
  // move changes what the goods moved cost.
  struct Case {
    const char* what;
    Costing costing;
    std::string cost;  // as given out after posting
    std::string back_dated;
    std::string after;  // after the back-dated purchase
  };
  const std::vector<Case> cases{
      // FIFO's oldest 300: 100 at 60 and 200 at 62 (61.3333 × 300 is 18,399.99:
      // the amount is the cost, the rate the nearest to it).
      {"FIFO", Costing::Fifo, "18400@61.3333 18400@61.3333", "2026-04-01",
       // then 100 at 65, 100 at 60 and 100 at 62
       "18700@62.3333 18700@62.3333"},
      {"average", Costing::Average, "18400@61.3333 18400@61.3333", "2026-04-05", "18675@62.25 18675@62.25"},
      {"last purchase", Costing::LastPurchase, "18600@62 18600@62", "2026-04-05", "19500@65 19500@65"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto item = make_item(std::string("Steel ") + c.what, c.costing);
    purchase(item, "2026-04-02", "100", "60");
    purchase(item, "2026-04-03", "200", "62");
    const Voucher posted = post(transfer(item, "2026-04-10", "300", "62"));
    EXPECT_EQ(lines_of(posted), c.cost);
    EXPECT_EQ(read_lines(posted), c.cost);
    EXPECT_EQ(stored_amounts(posted.id), "1860000 1860000");

    purchase(item, c.back_dated, "100", "65");
    EXPECT_EQ(read_lines(posted), c.after);
    EXPECT_EQ(stored_amounts(posted.id), "1860000 1860000");
  }
}

TEST_F(TransferCosts, AnAlterationThatSendsTheLinesBackAsGivenKeepsWhatWasTyped) {
  const auto item = make_item("Steel", Costing::Fifo);
  purchase(item, "2026-04-02", "100", "60");
  purchase(item, "2026-04-03", "200", "62");
  const Voucher posted = post(transfer(item, "2026-04-10", "300", "0"));  // the rate left empty

  // Untouched: nothing changes, and what comes back is as given out.
  const Voucher same = amend(posted.id, posted.draft);
  EXPECT_EQ(same.rev, 1u);
  EXPECT_EQ(lines_of(same), "18400@61.3333 18400@61.3333");
  EXPECT_EQ(store->voucher_history(posted.id)->size(), 1u);

  // Another narration: a revision, its lines still as typed.
  VoucherDraft changed = posted.draft;
  changed.narration = "to Peenya";
  const Voucher next = amend(posted.id, changed);
  EXPECT_EQ(next.rev, 2u);
  EXPECT_EQ(lines_of(next), "18400@61.3333 18400@61.3333");
  EXPECT_EQ(stored_amounts(posted.id), "0 0");

  // A line typed anew is stored as typed and still moves at cost.
  changed.inventory[1].rate = amt("70");
  changed.inventory[1].amount = amt("21000");
  EXPECT_EQ(lines_of(amend(posted.id, changed)), "18400@61.3333 18400@61.3333");
  EXPECT_EQ(stored_amounts(posted.id), "0 2100000");

  // The voucher as given out, posted again (as an import of an export is):
  // its lines are kept as quantity × rate, and move at cost.
  VoucherDraft copy = next.draft;
  copy.date = on("2026-04-11");
  const Voucher again = post(copy);
  EXPECT_EQ(stored_amounts(again.id), "1839999 1839999");
  EXPECT_EQ(lines_of(again), "18400@61.3333 18400@61.3333");
}

TEST_F(TransferCosts, OtherStockJournalsKeepTheirTypedAmounts) {
  const auto steel = make_item("Steel", Costing::Fifo);
  const auto frame = make_item("Frame", Costing::Fifo);
  purchase(steel, "2026-04-02", "100", "60");

  // Steel made into frames: different items in and out.
  auto made = draft(type("Stock Journal"), "2026-04-10", {});
  made.inventory = {journal_line(steel, main_godown, Direction::Out, "10", "75"),
                    journal_line(frame, main_godown, Direction::In, "2", "350")};
  EXPECT_EQ(read_lines(post(made)), "750@75 700@350");

  // A move within one godown, and an In of another quantity, pair with nothing.
  auto within = transfer(steel, "2026-04-11", "5", "80");
  within.inventory[1].godown = main_godown;
  EXPECT_EQ(read_lines(post(within)), "400@80 400@80");
  auto other = transfer(steel, "2026-04-12", "5", "80");
  other.inventory[1].qty = amt("4");
  other.inventory[1].amount = amt("320");
  EXPECT_EQ(read_lines(post(other)), "400@80 320@80");

  // An Optional transfer moves no stock: the replay has no cost for it.
  auto optional = transfer(steel, "2026-04-13", "5", "80");
  optional.status = Status::Optional;
  EXPECT_EQ(read_lines(post(optional)), "400@80 400@80");
  // Cancelled, a transfer's lines are as typed too.
  const Voucher moved = post(transfer(steel, "2026-04-14", "5", "80"));
  EXPECT_EQ(read_lines(moved), "300@60 300@60");
  EXPECT_EQ(lines_of(cancel(moved.id)), "400@80 400@80");

  // An item whose stock cannot be valued (its opening stock damaged): its
  // transfers read as typed, and the stock statements report the damage.
  const Voucher transfer_of_steel = post(transfer(steel, "2026-04-15", "5", "80"));
  auto in = core::inventory::StockItemInput::new_("Steel", unit);
  in.opening.push_back({main_godown, std::nullopt, amt("1.0005"), amt("50")});
  sql("UPDATE stock_items SET data = '" + json(in) + "' WHERE id = " + std::to_string(steel.value()));
  damaged = true;
  EXPECT_EQ(read_lines(transfer_of_steel), "400@80 400@80");
}

}  // namespace
}  // namespace storage::testing::vouchers
