#pragma once
// Stock valuation, item by item, from the item's stock moves and its costing
// method (FIFO, average or last purchase cost). Quantities are signed 64-bit
// thousandths of the item's unit, values signed 64-bit paise.
//
//   auto valued = replay(Costing::Fifo, moves);   // one ValuedMove per move
//   valued.back().closing_value                   // stock value after the last move
//
// Every share of a value (a part of a layer, a quantity at a rate) is the
// rounded division a × b ÷ c, formed exactly in 128 bits and rounded half away
// from zero.

#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.hpp"
#include "core/ids.hpp"
#include "core/inventory.hpp"
#include "core/json.hpp"
#include "core/validation.hpp"

namespace engine::stock {

// What a move does to stock.
enum class MoveKind {
  In,        // enters stock at the move's own value
  InAtCost,  // enters stock at the current cost of the stock
  Out,       // leaves stock
  Count,     // a physical count: the godown's quantity becomes the move's quantity
};

// "In", "InAtCost", "Out", "Count": the names the books store keeps.
std::span<const std::string_view> variant_names(core::json::As<MoveKind>);

// One stock move of one item.
struct Move {
  std::optional<core::VoucherId> voucher;  // none for an opening-stock move
  int64_t line = 0;                        // item line number in the voucher; position in the opening list
  core::Date date;
  core::GodownId godown;
  std::optional<std::string> batch;
  MoveKind kind = MoveKind::In;
  int64_t qty = 0;    // thousandths: moved, or counted for Count
  int64_t value = 0;  // paise; used by In only

  friend bool operator==(const Move&, const Move&) = default;
};

// The figures of one valued move: what entered, what left, and what is on hand
// afterwards over all godowns (thousandths and paise).
struct ValuedMove {
  int64_t in_qty = 0;
  int64_t in_value = 0;
  int64_t out_qty = 0;
  int64_t out_value = 0;
  int64_t closing_qty = 0;
  int64_t closing_value = 0;

  friend bool operator==(const ValuedMove&, const ValuedMove&) = default;
};

// One layer of stock: a quantity and its value. A negative quantity stands for
// stock given out that was not there.
struct Layer {
  int64_t qty = 0;
  int64_t value = 0;
  friend bool operator==(const Layer&, const Layer&) = default;
};

// The value and quantity of the last layer that entered.
struct LastIn {
  int64_t value = 0;
  int64_t qty = 0;
  friend bool operator==(const LastIn&, const LastIn&) = default;
};

// The running stock of one item during a replay.
struct Pool {
  std::deque<Layer> layers;                   // oldest first
  std::optional<LastIn> last;                 // none before the first inward move
  std::map<core::GodownId, int64_t> on_hand;  // thousandths per godown; absent is 0

  // Removes q from the layers, oldest first, and returns its value. A shortfall
  // beyond the positive layers is valued at the last rate (0 without one) and
  // kept as a negative layer at the front. A q that is not positive gives 0.
  int64_t take_out(int64_t q);

  // The value of q at the pool's current cost (its average when the layers hold
  // a positive quantity, else the last rate, else 0); the pool is unchanged.
  int64_t at_current_cost(int64_t q) const;

  friend bool operator==(const Pool&, const Pool&) = default;
};

// a × b ÷ c exactly, rounded half away from zero (2.5 gives 3, -2.5 gives -3);
// 0 when c is 0 (callers never ask for that). A quotient beyond the 64-bit
// range is clamped to it.
int64_t rounded_div(int64_t a, int64_t b, int64_t c);

// The moves of a godown transfer: `true` at an In move and at the Out move
// of the same voucher, item (the list is one item's), quantity and batch in
// another godown that it pairs with, each In taking the first Out of its
// voucher not yet paired, in list order. Only a Stock Journal has In and Out
// lines in one voucher. A voucher's moves follow one another in the list.
std::vector<bool> transfers(std::span<const Move> moves);

// The item lines of one voucher that are a godown transfer, as `transfers`
// pairs the moves they make: `true` at a Stock Journal's In line and at the
// Out line of the same item, quantity and batch in another godown that it
// pairs with. A line without a direction, or whose quantity is not whole
// thousandths, pairs with none.
std::vector<bool> transfer_lines(std::span<const core::inventory::InventoryLine> lines);

// Values every move of one item in order: one ValuedMove per move. Goods
// issued without being there are a negative layer at the last rate; the next
// inward fills it first at its own rate, and the difference is a further
// outward value of that inward (no outward quantity), so that what is on hand
// is always worth its own layers and nothing is worth something at zero.
// A godown transfer (`transfers`) moves its quantity from one godown's
// `on_hand` to the other's and leaves the layers and `last` as they are,
// whatever value its In line carries: both moves are valued at the cost of
// the quantity (what an outward of it would take, without taking it; at the
// last rate under last purchase), the Out as an outward and the In as an
// inward of that value, and the stock's value does not change.
std::vector<ValuedMove> replay(core::inventory::Costing costing, std::span<const Move> moves);

// The item's opening stock as moves: one In move per entry, without voucher,
// `line` its position from 0, dated `date`, with the entry's godown and batch,
// its quantity in thousandths and its value in paise. An entry whose quantity or
// value does not convert (a stored item that breaks its own checks) gives
// `Invalid` on "opening" with the reason, such as
// "opening: 1.0005 has more than 3 decimal places".
std::expected<std::vector<Move>, core::ValidationError> opening_moves(const core::inventory::StockItem& item,
                                                                      core::Date date);

// The quantity in `godown` as at the end of `date`: In and InAtCost add, Out
// subtracts, Count sets; other godowns are skipped, and the walk stops at the
// first move dated after `date`.
int64_t godown_qty(std::span<const Move> moves, core::GodownId godown, core::Date date);

// Each item's moves, in date order (on one date: opening-stock moves first,
// then by voucher and line).
using MovesByItem = std::map<core::StockItemId, std::vector<Move>>;

// The stock values of the statements, in paise.
struct StatementValues {
  int64_t book_opening = 0;  // the opening-stock values entered on the items
  int64_t at_start = 0;      // stock before `from` (with the opening-stock moves)
  int64_t at_end = 0;        // stock at the end of `to` (with the opening-stock moves)
  friend bool operator==(const StatementValues&, const StatementValues&) = default;
};

// The book opening over `items` (an entry whose value does not become paise
// adds nothing), and for each item with moves in `moves`, replayed by its own
// costing method: the closing value after its last move that is an opening-stock
// move or dated before `from`, and after its last move that is an opening-stock
// move or dated on or before `to` (before the books begin, both are the
// opening stock).
StatementValues statement_values(std::span<const core::inventory::StockItem> items, const MovesByItem& moves,
                                 core::Date from, core::Date to);

}  // namespace engine::stock
