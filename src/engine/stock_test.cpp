#include "engine/stock.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace engine::stock {

// Readable failures (found by GoogleTest through the type's namespace).
void PrintTo(const ValuedMove& v, std::ostream* os) {
  *os << "{in " << v.in_qty << "/" << v.in_value << ", out " << v.out_qty << "/" << v.out_value << ", closing "
      << v.closing_qty << "/" << v.closing_value << "}";
}
void PrintTo(const StatementValues& v, std::ostream* os) {
  *os << "{book " << v.book_opening << ", start " << v.at_start << ", end " << v.at_end << "}";
}

namespace {

using core::Date;
using core::GodownId;
using core::inventory::Costing;

Date day(int y, unsigned m, unsigned d) { return *Date::from_ymd(y, m, d); }
core::Decimal dec(const char* s) { return *core::Decimal::parse(s); }

const Date kBooksFrom = day(2025, 4, 1);
const GodownId kMain{1};
const GodownId kBack{2};

// Voucher moves: quantities in whole units, values in paise.
Move move(MoveKind kind, int64_t units, int64_t paise = 0, Date date = kBooksFrom, GodownId godown = kMain,
          int64_t voucher = 1) {
  Move m;
  m.voucher = core::VoucherId{voucher};
  m.date = date;
  m.godown = godown;
  m.kind = kind;
  m.qty = units * 1000;
  m.value = paise;
  return m;
}
Move in(int64_t units, int64_t paise, Date date = kBooksFrom, GodownId godown = kMain) {
  return move(MoveKind::In, units, paise, date, godown);
}
Move out(int64_t units, Date date = kBooksFrom, GodownId godown = kMain) {
  return move(MoveKind::Out, units, 0, date, godown);
}

// in_qty, in_value, out_qty, out_value, closing_qty, closing_value (units as thousandths).
ValuedMove figures(int64_t in_units, int64_t in_value, int64_t out_units, int64_t out_value, int64_t closing_units,
                   int64_t closing_value) {
  return ValuedMove{in_units * 1000, in_value, out_units * 1000, out_value, closing_units * 1000, closing_value};
}

// ---- rounded division -------------------------------------------------------------

TEST(StockRoundedDiv, RoundsHalfAwayFromZeroWithExactProducts) {
  EXPECT_EQ(rounded_div(5, 1, 2), 3);
  EXPECT_EQ(rounded_div(-5, 1, 2), -3);
  EXPECT_EQ(rounded_div(5, 1, -2), -3);
  EXPECT_EQ(rounded_div(-5, -1, 2), 3);
  EXPECT_EQ(rounded_div(7, 1, 3), 2);
  EXPECT_EQ(rounded_div(8, 1, 3), 3);
  EXPECT_EQ(rounded_div(-7, 1, 3), -2);
  EXPECT_EQ(rounded_div(1000, 1000, 3000), 333);
  EXPECT_EQ(rounded_div(0, 123, 7), 0);
  // The product needs more than 64 bits.
  EXPECT_EQ(rounded_div(INT64_MAX, INT64_MAX, INT64_MAX), INT64_MAX);
  EXPECT_EQ(rounded_div(INT64_MIN, 3, 6), INT64_MIN / 2);
  // Beyond the range the quotient is clamped; a zero divisor gives 0.
  EXPECT_EQ(rounded_div(INT64_MAX, 4, 2), INT64_MAX);
  EXPECT_EQ(rounded_div(INT64_MIN, 4, 2), INT64_MIN);
  EXPECT_EQ(rounded_div(5, 5, 0), 0);
}

// ---- the three costing methods ----------------------------------------------------

// 10 units in worth 1000.00, 10 in worth 1200.00, 15 out.
const std::vector<Move> kThreeMoves = {in(10, 100000), in(10, 120000), out(15)};

TEST(StockReplay, FifoConsumesOldestLayersFirst) {
  auto v = replay(Costing::Fifo, kThreeMoves);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0], figures(10, 100000, 0, 0, 10, 100000));
  EXPECT_EQ(v[1], figures(10, 120000, 0, 0, 20, 220000));
  EXPECT_EQ(v[2], figures(0, 0, 15, 160000, 5, 60000));
}

TEST(StockReplay, AverageKeepsOneLayer) {
  auto v = replay(Costing::Average, kThreeMoves);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[1], figures(10, 120000, 0, 0, 20, 220000));
  EXPECT_EQ(v[2], figures(0, 0, 15, 165000, 5, 55000));
}

TEST(StockReplay, LastPurchasePricesOutwardAndClosingAtTheLastRate) {
  auto v = replay(Costing::LastPurchase, kThreeMoves);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0], figures(10, 100000, 0, 0, 10, 100000));
  EXPECT_EQ(v[1], figures(10, 120000, 0, 0, 20, 240000));  // 20 units at 120.00
  EXPECT_EQ(v[2], figures(0, 0, 15, 180000, 5, 60000));

  // Without any inward move there is no rate: values are 0.
  auto none = replay(Costing::LastPurchase, std::vector<Move>{out(2)});
  EXPECT_EQ(none[0], figures(0, 0, 2, 0, -2, 0));
}

TEST(StockPool, PartialTakesAreRoundedShares) {
  Pool pool;
  pool.layers = {Layer{3000, 1000}};
  EXPECT_EQ(pool.take_out(1000), 333);
  EXPECT_EQ(pool.layers.front(), (Layer{2000, 667}));

  Pool small;
  small.layers = {Layer{2000, 5}};
  EXPECT_EQ(small.take_out(1000), 3);  // 2.5 paise rounds away from zero
  EXPECT_EQ(small.layers.front(), (Layer{1000, 2}));

  Pool untouched = small;
  EXPECT_EQ(small.take_out(0), 0);
  EXPECT_EQ(small.take_out(-5), 0);
  EXPECT_EQ(small, untouched);
}

TEST(StockPool, CurrentCostIsTheAverageOrElseTheLastRate) {
  Pool pool;
  EXPECT_EQ(pool.at_current_cost(5000), 0);
  pool.last = LastIn{1500, 1000};
  EXPECT_EQ(pool.at_current_cost(2000), 3000);  // no layers: the last rate
  pool.layers = {Layer{1000, 1000}, Layer{3000, 5000}};
  EXPECT_EQ(pool.at_current_cost(2000), 3000);  // 2 of 4 units worth 60.00
  pool.layers = {Layer{-1000, -1500}};
  EXPECT_EQ(pool.at_current_cost(2000), 3000);  // no positive stock: the last rate
  pool.last = LastIn{1500, 0};
  EXPECT_EQ(pool.at_current_cost(2000), 0);
  Pool before = pool;
  (void)pool.at_current_cost(7);
  EXPECT_EQ(pool, before);
}

// Goods issued without being there, then refilled: the refill fills the
// shortfall at its own rate first and the difference is a further outward
// value; what is left on hand is worth its own layers (nothing at zero), and
// later issues take from the oldest layer that holds stock.
struct RefillCase {
  const char* name;
  Costing costing;
  std::vector<Move> moves;
  std::vector<ValuedMove> want;  // one per move
};

class StockRefill : public testing::TestWithParam<RefillCase> {};

TEST_P(StockRefill, FillsTheShortfallAtItsOwnRate) {
  const RefillCase& c = GetParam();
  EXPECT_EQ(replay(c.costing, c.moves), c.want);
}

// In 10 for 1,000.00, Out 15, In 5 for 600.00, In 10 for 1,300.00, In 10 for 2,000.00, Out 4.
const std::vector<Move> kRefilled = {in(10, 100000), out(15), in(5, 60000), in(10, 130000), in(10, 200000), out(4)};

INSTANTIATE_TEST_SUITE_P(Cases, StockRefill,
                         testing::Values(
                             // The 5 missing units went out at 100.00 each (500.00); the refill costs
                             // 600.00, so 100.00 more is the cost of what was issued and nothing is
                             // left. The Out 4 then takes 4 of the 10 at 130.00: 520.00, leaving 6 at
                             // 130.00 and 10 at 200.00.
                             RefillCase{"FifoRefillAtAnotherPrice",
                                        Costing::Fifo,
                                        kRefilled,
                                        {figures(10, 100000, 0, 0, 10, 100000), figures(0, 0, 15, 150000, -5, -50000),
                                         figures(5, 60000, 0, 10000, 0, 0), figures(10, 130000, 0, 0, 10, 130000),
                                         figures(10, 200000, 0, 0, 20, 330000), figures(0, 0, 4, 52000, 16, 278000)}},
                             RefillCase{"AverageRefillAtAnotherPrice",
                                        Costing::Average,
                                        kRefilled,
                                        {figures(10, 100000, 0, 0, 10, 100000), figures(0, 0, 15, 150000, -5, -50000),
                                         figures(5, 60000, 0, 10000, 0, 0), figures(10, 130000, 0, 0, 10, 130000),
                                         figures(10, 200000, 0, 0, 20, 330000), figures(0, 0, 4, 66000, 16, 264000)}},
                             // Out 5 with no rate at all goes out at 0; In 5 for 500.00 fills it and
                             // the 500.00 is the cost of those 5: quantity 0 worth 0.
                             RefillCase{"FifoRefillWithoutAnEarlierRate",
                                        Costing::Fifo,
                                        {out(5), in(5, 50000)},
                                        {figures(0, 0, 5, 0, -5, 0), figures(5, 50000, 0, 50000, 0, 0)}},
                             RefillCase{"AverageRefillWithoutAnEarlierRate",
                                        Costing::Average,
                                        {out(5), in(5, 50000)},
                                        {figures(0, 0, 5, 0, -5, 0), figures(5, 50000, 0, 50000, 0, 0)}},
                             // Under last purchase the values follow the last rate: zero on hand is 0.
                             RefillCase{"LastPurchaseRefill",
                                        Costing::LastPurchase,
                                        {out(5), in(5, 50000)},
                                        {figures(0, 0, 5, 0, -5, 0), figures(5, 50000, 0, 0, 0, 0)}},
                             // A refill larger than the shortfall: 5 of the 8 fill it (5,000.00 of
                             // the 8,000.00), the other 3 stand at the same rate.
                             RefillCase{"RefillLargerThanTheShortfall",
                                        Costing::Fifo,
                                        {out(5), in(8, 800000)},
                                        {figures(0, 0, 5, 0, -5, 0), figures(8, 800000, 0, 500000, 3, 300000)}},
                             // A refill smaller than the shortfall fills its share of it: 2 of the 5
                             // missing units (issued at 200.00 of the 500.00) cost 300.00; the other
                             // 3 stay missing at their issue value, and the next In fills them.
                             RefillCase{"RefillSmallerThanTheShortfall",
                                        Costing::Fifo,
                                        {in(10, 100000), out(15), in(2, 30000), in(4, 40000), out(1)},
                                        {figures(10, 100000, 0, 0, 10, 100000), figures(0, 0, 15, 150000, -5, -50000),
                                         figures(2, 30000, 0, 10000, -3, -30000), figures(4, 40000, 0, 0, 1, 10000),
                                         figures(0, 0, 1, 10000, 0, 0)}},
                             // The shortfall at the last rate of 1.00 (5.00), refilled at 1.20 (6.00):
                             // the rest of the refill stands at 1.20 and leaves at it.
                             RefillCase{"RestOfTheRefillKeepsItsRate",
                                        Costing::Fifo,
                                        {in(10, 1000), out(15), in(10, 1200), out(5)},
                                        {figures(10, 1000, 0, 0, 10, 1000), figures(0, 0, 15, 1500, -5, -500),
                                         figures(10, 1200, 0, 100, 5, 600), figures(0, 0, 5, 600, 0, 0)}}),
                         [](const testing::TestParamInfo<RefillCase>& info) { return std::string(info.param.name); });

TEST(StockPool, ShortfallGrowsAnExistingNegativeLayer) {
  Pool pool;
  pool.last = LastIn{1000, 1000};
  pool.layers = {Layer{-2000, -2000}};
  EXPECT_EQ(pool.take_out(3000), 3000);
  ASSERT_EQ(pool.layers.size(), 1u);
  EXPECT_EQ(pool.layers.front(), (Layer{-5000, -5000}));
}

TEST(StockReplay, AverageDropsALayerThatReachesZero) {
  auto v = replay(Costing::Average, std::vector<Move>{out(5), in(5, 0)});
  EXPECT_EQ(v[1], figures(5, 0, 0, 0, 0, 0));
  // The next inward starts a fresh layer, valued on its own.
  auto w = replay(Costing::Average, std::vector<Move>{out(5), in(5, 0), in(2, 300), out(1)});
  EXPECT_EQ(w[3], figures(0, 0, 1, 150, 1, 150));
}

TEST(StockReplay, PhysicalCountMovesTheDifferenceInItsGodown) {
  const Date d = kBooksFrom;
  std::vector<Move> moves = {in(10, 10000, d, kMain), move(MoveKind::Count, 7, 0, d, kMain),
                             move(MoveKind::Count, 12, 0, d, kMain), move(MoveKind::Count, 12, 0, d, kMain),
                             move(MoveKind::Count, 4, 0, d, kBack)};
  auto v = replay(Costing::Fifo, moves);
  EXPECT_EQ(v[1], figures(0, 0, 3, 3000, 7, 7000));    // count 7 of 10: 3 out
  EXPECT_EQ(v[2], figures(5, 5000, 0, 0, 12, 12000));  // count 12 of 7: 5 in at the current cost
  EXPECT_EQ(v[3], figures(0, 0, 0, 0, 12, 12000));     // the same count again moves nothing
  EXPECT_EQ(v[4], figures(4, 4000, 0, 0, 16, 16000));  // the back room held nothing
}

TEST(StockReplay, InwardAtCurrentCost) {
  auto empty = replay(Costing::Fifo, std::vector<Move>{move(MoveKind::InAtCost, 3)});
  EXPECT_EQ(empty[0], figures(3, 0, 0, 0, 3, 0));

  auto v =
      replay(Costing::Fifo, std::vector<Move>{in(10, 100000), in(10, 120000), move(MoveKind::InAtCost, 5, 999999)});
  EXPECT_EQ(v[2], figures(5, 55000, 0, 0, 25, 275000));  // at the average 110.00; the move's value is ignored
}

TEST(StockReplay, MovesOfNoQuantityDoNothing) {
  auto v = replay(Costing::LastPurchase, std::vector<Move>{in(10, 1000), in(0, 5000), out(0), in(-1, 5)});
  EXPECT_EQ(v[1], figures(0, 0, 0, 0, 10, 1000));  // the last rate stays that of the first move
  EXPECT_EQ(v[2], figures(0, 0, 0, 0, 10, 1000));
  EXPECT_EQ(v[3], figures(0, 0, 0, 0, 10, 1000));
  EXPECT_TRUE(replay(Costing::Fifo, std::vector<Move>{}).empty());
}

// ---- opening moves and godown quantities ----------------------------------------------

core::inventory::StockItem item_with_opening(std::vector<core::inventory::OpeningStock> opening,
                                             Costing costing = Costing::Fifo, int64_t id = 1) {
  auto input = core::inventory::StockItemInput::new_("Widget", core::UnitId{1});
  input.costing = costing;
  input.opening = std::move(opening);
  return core::inventory::StockItem{core::StockItemId{id}, std::move(input)};
}

// ---- godown transfers ---------------------------------------------------------------

// 100 Kg at 60 and 200 Kg at 62 in the main godown, then a Stock Journal
// (voucher 9) moving all 300 Kg to the back godown, typed with the rate
// `typed` (paise for the 300 Kg) on its In line: the goods keep their cost.
std::vector<Move> moved_at(int64_t typed, Date when = day(2025, 5, 10)) {
  std::vector<Move> moves{move(MoveKind::In, 100, 600000, day(2025, 4, 2), kMain, 1),
                          move(MoveKind::In, 200, 1240000, day(2025, 4, 3), kMain, 2),
                          move(MoveKind::Out, 300, 1860000, when, kMain, 9),
                          move(MoveKind::In, 300, typed, when, kBack, 9)};
  moves[3].line = 1;
  return moves;
}

TEST(StockTransfer, MovesGoodsBetweenGodownsAtTheirCost) {
  struct Case {
    const char* what;
    Costing costing;
    int64_t cost;     // of the 300 Kg moved
    int64_t closing;  // of the stock afterwards
  };
  for (const Case& c :
       {Case{"FIFO", Costing::Fifo, 1840000, 1840000}, Case{"average", Costing::Average, 1840000, 1840000},
        Case{"last purchase", Costing::LastPurchase, 1860000, 1860000}})
    for (int64_t typed : {int64_t{1860000}, int64_t{0}, int64_t{9999999}}) {
      const auto moves = moved_at(typed);
      const auto v = replay(c.costing, moves);
      ASSERT_EQ(v.size(), 4u);
      EXPECT_EQ(v[2], figures(0, 0, 300, c.cost, 300, c.closing)) << c.what << " " << typed;
      EXPECT_EQ(v[3], figures(300, c.cost, 0, 0, 300, c.closing)) << c.what << " " << typed;
      EXPECT_EQ(godown_qty(moves, kMain, day(2025, 5, 10)), 0) << c.what;
      EXPECT_EQ(godown_qty(moves, kBack, day(2025, 5, 10)), 300000) << c.what;
    }
  // After the transfer the goods leave the back godown at the cost they had:
  // FIFO takes the 100 Kg at 60 first.
  auto moves = moved_at(0);
  moves.push_back(move(MoveKind::Out, 150, 0, day(2025, 6, 1), kBack, 10));
  EXPECT_EQ(replay(Costing::Fifo, moves)[4], figures(0, 0, 150, 910000, 150, 930000));
}

TEST(StockTransfer, PurchaseDatedBeforeTheTransferIsInItsCost) {
  // A purchase of 100 Kg at 65 entered later but dated before the transfer
  // replays before it; the transfer moves 300 of the 400 Kg, FIFO's oldest.
  auto moves = moved_at(1860000);
  moves.insert(moves.begin() + 2, move(MoveKind::In, 100, 650000, day(2025, 5, 1), kMain, 20));
  const auto v = replay(Costing::Fifo, moves);
  EXPECT_EQ(v[3], figures(0, 0, 300, 1840000, 400, 2490000));
  EXPECT_EQ(v[4], figures(300, 1840000, 0, 0, 400, 2490000));
  EXPECT_EQ(v.back().closing_value, 600000 + 1240000 + 650000);
}

TEST(StockTransfer, OnlyAMatchingOutInAnotherGodownPairs) {
  struct Case {
    const char* what;
    void (*change)(std::vector<Move>&);
    bool transfer;
  };
  for (const Case& c : {
           Case{"the transfer", [](std::vector<Move>&) {}, true},
           Case{"within one godown", [](std::vector<Move>& m) { m[3].godown = kMain; }, false},
           Case{"another quantity", [](std::vector<Move>& m) { m[3].qty = 299000; }, false},
           Case{"another batch", [](std::vector<Move>& m) { m[3].batch = "B2"; }, false},
           Case{"another voucher", [](std::vector<Move>& m) { m[3].voucher = core::VoucherId{11}; }, false},
       }) {
    auto moves = moved_at(1860000);
    c.change(moves);
    const auto t = transfers(moves);
    EXPECT_EQ(t[2], c.transfer) << c.what;
    EXPECT_EQ(t[3], c.transfer) << c.what;
    // Unpaired, the In keeps its typed amount.
    if (!c.transfer) EXPECT_EQ(replay(Costing::Fifo, moves)[3].in_value, 1860000) << c.what;
  }
  // Two In lines of one quantity take the two Out lines in line order.
  std::vector<Move> two{
      move(MoveKind::In, 10, 10000, kBooksFrom, kMain, 1),  move(MoveKind::In, 10, 20000, kBooksFrom, kBack, 1),
      move(MoveKind::In, 5, 0, day(2025, 4, 5), kBack, 7),  move(MoveKind::In, 5, 0, day(2025, 4, 5), GodownId{3}, 7),
      move(MoveKind::Out, 5, 0, day(2025, 4, 5), kMain, 7), move(MoveKind::Out, 5, 0, day(2025, 4, 5), kBack, 7)};
  EXPECT_EQ(transfers(two), (std::vector<bool>{false, false, true, true, true, true}));
  const auto v = replay(Costing::Fifo, two);
  EXPECT_EQ(v.back().closing_value, 30000);
  EXPECT_EQ(godown_qty(two, kMain, day(2025, 4, 5)), 5000);
  EXPECT_EQ(godown_qty(two, kBack, day(2025, 4, 5)), 10000);
  EXPECT_EQ(godown_qty(two, GodownId{3}, day(2025, 4, 5)), 5000);
}

TEST(StockTransfer, AVouchersLinesPairAsTheirMovesDo) {
  using core::inventory::Direction;
  auto line = [](int64_t item, GodownId godown, std::optional<Direction> dir, const char* qty) {
    core::inventory::InventoryLine l;
    l.item = core::StockItemId{item};
    l.godown = godown;
    l.direction = dir;
    l.qty = dec(qty);
    return l;
  };
  const std::vector<core::inventory::InventoryLine> lines{
      line(1, kMain, Direction::Out, "5"),       // item 1 moved to the back godown
      line(2, kBack, Direction::In, "5"),        // another item: made, not moved
      line(1, kBack, Direction::In, "5.000"),    // the In of the move
      line(1, kMain, Direction::Out, "2"),       // an Out without its In
      line(3, kMain, Direction::Out, "1.0005"),  // no whole thousandths
      line(3, kBack, Direction::In, "1.0005"),
      line(1, kBack, std::nullopt, "2"),  // no direction: not a Stock Journal's line
  };
  EXPECT_EQ(transfer_lines(lines), (std::vector<bool>{true, false, true, false, false, false, false}));
}

// A Stock Journal that makes one item of others keeps its typed amounts: an
// item's own moves hold no Out beside the In.
TEST(StockTransfer, ManufacturingKeepsTypedAmounts) {
  const std::vector<Move> made{move(MoveKind::In, 10, 150000, day(2025, 5, 10), kMain, 9)};
  EXPECT_EQ(replay(Costing::Fifo, made)[0], figures(10, 150000, 0, 0, 10, 150000));
  const std::vector<Move> used{move(MoveKind::In, 40, 40000, kBooksFrom, kMain, 1),
                               move(MoveKind::Out, 40, 0, day(2025, 5, 10), kMain, 9)};
  EXPECT_EQ(replay(Costing::Fifo, used)[1], figures(0, 0, 40, 40000, 0, 0));
}

TEST(StockOpening, OneInMovePerEntry) {
  auto item = item_with_opening(
      {{kMain, std::nullopt, dec("10"), dec("100")}, {kBack, std::string("B-7"), dec("2.5"), dec("10.125")}});
  auto moves = opening_moves(item, kBooksFrom);
  ASSERT_TRUE(moves) << moves.error();
  ASSERT_EQ(moves->size(), 2u);
  const Move& a = (*moves)[0];
  EXPECT_FALSE(a.voucher);
  EXPECT_EQ(a.line, 0);
  EXPECT_EQ(a.date, kBooksFrom);
  EXPECT_EQ(a.godown, kMain);
  EXPECT_FALSE(a.batch);
  EXPECT_EQ(a.kind, MoveKind::In);
  EXPECT_EQ(a.qty, 10000);
  EXPECT_EQ(a.value, 100000);
  const Move& b = (*moves)[1];
  EXPECT_EQ(b.line, 1);
  EXPECT_EQ(b.godown, kBack);
  EXPECT_EQ(b.batch, std::optional<std::string>("B-7"));
  EXPECT_EQ(b.qty, 2500);
  EXPECT_EQ(b.value, 2531);  // 25.3125 rounds to 25.31

  auto none = opening_moves(item_with_opening({}), kBooksFrom);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(StockOpening, AnEntryThatDoesNotConvertIsReported) {
  auto precise = opening_moves(item_with_opening({{kMain, std::nullopt, dec("1.0005"), dec("1")}}), kBooksFrom);
  ASSERT_FALSE(precise);
  EXPECT_EQ(precise.error().text(), "opening: 1.0005 has more than 3 decimal places");

  auto huge =
      opening_moves(item_with_opening({{kMain, std::nullopt, dec("1000000000"), dec("1000000000")}}), kBooksFrom);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().field(), "opening");
}

TEST(StockGodownQty, CountsOneGodownUpToTheDate) {
  std::vector<Move> moves = {
      in(10, 0, day(2025, 4, 1), kMain),
      in(4, 0, day(2025, 4, 2), kBack),
      out(3, day(2025, 4, 3), kMain),
      move(MoveKind::InAtCost, 2, 0, day(2025, 4, 4), kMain),
      move(MoveKind::Count, 5, 0, day(2025, 4, 5), kMain),
      in(1, 0, day(2025, 4, 5), kMain),
      in(100, 0, day(2025, 4, 9), kMain),
      in(1000, 0, day(2025, 4, 2), kMain),  // out of order: after the walk has stopped
  };
  EXPECT_EQ(godown_qty(moves, kMain, day(2025, 3, 31)), 0);
  EXPECT_EQ(godown_qty(moves, kMain, day(2025, 4, 3)), 7000);
  EXPECT_EQ(godown_qty(moves, kMain, day(2025, 4, 4)), 9000);
  EXPECT_EQ(godown_qty(moves, kMain, day(2025, 4, 5)), 6000);  // the count sets 5, then 1 more
  EXPECT_EQ(godown_qty(moves, kMain, day(2025, 4, 8)), 6000);
  EXPECT_EQ(godown_qty(moves, kBack, day(2025, 4, 30)), 4000);
  EXPECT_EQ(godown_qty(moves, GodownId{9}, day(2025, 4, 30)), 0);
}

// ---- statement values ------------------------------------------------------------------

Move opening(int64_t units, int64_t paise, int64_t line = 0) {
  Move m = in(units, paise, kBooksFrom);
  m.voucher = std::nullopt;
  m.line = line;
  return m;
}

TEST(StockStatementValues, BookOpeningStartAndEnd) {
  // Item 1 (FIFO): opening 10 at 100.00, 10 more at 120.00 in May, 15 out in June.
  auto a = item_with_opening({{kMain, std::nullopt, dec("10"), dec("100")}}, Costing::Fifo, 1);
  // Item 2 (average): only its opening stock of 4 at 25.00.
  auto b = item_with_opening({{kMain, std::nullopt, dec("4"), dec("25")}}, Costing::Average, 2);
  // Item 3: an opening entry whose value does not become paise, and no moves.
  auto c = item_with_opening({{kMain, std::nullopt, dec("1000000000"), dec("1000000000")}}, Costing::Fifo, 3);
  std::vector<core::inventory::StockItem> items = {a, b, c};

  MovesByItem moves;
  moves[core::StockItemId{1}] = {opening(10, 100000), in(10, 120000, day(2025, 5, 10)), out(15, day(2025, 6, 1))};
  moves[core::StockItemId{2}] = {opening(4, 10000)};
  moves[core::StockItemId{99}] = {in(1, 5000)};  // not among the items: ignored

  struct Case {
    Date from, to;
    StatementValues want;
  };
  const Case cases[] = {
      // June: starts after the May purchase, ends after the June issue.
      {day(2025, 6, 1), day(2025, 6, 30), {110000, 220000 + 10000, 60000 + 10000}},
      // May: the opening stock stands at the start, the purchase only at the end.
      {day(2025, 5, 1), day(2025, 5, 31), {110000, 100000 + 10000, 220000 + 10000}},
      // A period starting on the books-from date: opening moves count as start.
      {kBooksFrom, day(2025, 4, 30), {110000, 100000 + 10000, 100000 + 10000}},
      // A period wholly before the books: the opening stock stands at the start
      // and at the end alike.
      {day(2024, 4, 1), day(2025, 3, 31), {110000, 100000 + 10000, 100000 + 10000}},
  };
  for (const auto& c : cases) {
    auto got = statement_values(items, moves, c.from, c.to);
    EXPECT_EQ(got, c.want) << c.from.iso() << ".." << c.to.iso() << ": " << got.book_opening << " " << got.at_start
                           << " " << got.at_end;
  }
}

TEST(StockStatementValues, UsesEachItemsCostingMethod) {
  const Date d1 = day(2025, 4, 10), d2 = day(2025, 4, 20), d3 = day(2025, 4, 30);
  const std::vector<Move> list = {in(10, 100000, d1), in(10, 120000, d2), out(15, d3)};
  std::vector<core::inventory::StockItem> items = {item_with_opening({}, Costing::LastPurchase, 5),
                                                   item_with_opening({}, Costing::Average, 6),
                                                   item_with_opening({}, Costing::Fifo, 7)};
  MovesByItem moves;
  for (const auto& item : items) moves[item.id] = list;
  // After the second purchase: 20 units at the last rate 120.00, and 2200.00 twice.
  EXPECT_EQ(statement_values(items, moves, d2, d2), (StatementValues{0, 3 * 100000, 240000 + 2 * 220000}));
  // After the issue: 600.00, 550.00 and 600.00.
  EXPECT_EQ(statement_values(items, moves, d2, d3), (StatementValues{0, 3 * 100000, 60000 + 55000 + 60000}));
  EXPECT_EQ(statement_values(items, moves, kBooksFrom, kBooksFrom), (StatementValues{0, 0, 0}));
  EXPECT_EQ(statement_values({}, moves, d1, d3), (StatementValues{0, 0, 0}));
}

TEST(StockMoveKind, NamesInOrder) {
  EXPECT_EQ(core::json::write(MoveKind::InAtCost), core::json::Json("InAtCost"));
  EXPECT_EQ(core::json::enum_from_name<MoveKind>("Count"), MoveKind::Count);
  EXPECT_EQ(core::json::enum_from_name<MoveKind>("count"), std::nullopt);
  EXPECT_EQ(variant_names(core::json::As<MoveKind>{}).size(), 4u);
}

}  // namespace
}  // namespace engine::stock
