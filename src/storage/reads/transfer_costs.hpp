#pragma once
// The vouchers the store hands out, with their godown transfers at cost. A
// Stock Journal's lines that move goods from one godown to another
// (engine::stock::transfers) are valued by the stock replay at the cost of
// the goods, whatever was typed on them; so wherever the store gives a
// voucher out (`voucher`, `vouchers_between`, the voucher a posting or an
// amendment gives back), such a line carries that cost as its amount, and
// the cost per unit to four places as its rate. The stored rows keep what
// was typed (the replay never reads a transfer's amount).
//
//   TransferCosts costs(stock_values);
//   QV_CHECK(costs.value(c, vouchers));          // inside the transaction that read them
//   keep_typed(draft, stored, given);            // an amendment of what was given out
//
// Only a voucher with a transfer costs anything: each item such vouchers move
// is replayed once per TransferCosts, from the moves the stock valuation
// keeps (which it may bring up to date in the file: the kept stock values are
// the only rows it writes). It runs on a connection the caller holds, inside
// the caller's transaction.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>

#include "core/date.hpp"
#include "core/expected.hpp"
#include "core/ids.hpp"
#include "core/voucher.hpp"
#include "storage/journal/revisions.hpp"
#include "storage/reads/stock_values.hpp"
#include "storage/sql/query.hpp"

namespace storage {

class TransferCosts {
 public:
  explicit TransferCosts(StockValues& stock) : stock_(stock) {}

  // Gives the transfer lines of each voucher the cost the replay gives their
  // moves: the amount that cost, the rate that amount over the quantity
  // rounded to four places; a line typed at that cost stays as typed. A
  // voucher whose lines the replay does not hold (an Optional or cancelled
  // one), or whose item cannot be valued (a "corrupt row" of the item or its
  // moves, which the stock statements report), keeps what was typed. The
  // other errors are those of reading the items and their moves.
  BooksResult<void> value(Conn& c, std::span<core::voucher::Voucher> vouchers);

  // `value` of one voucher at a time, for the readers of a period's lists
  // (revisions.hpp: GiveOut); it lives as long as this.
  GiveOut give_out(Conn& c) {
    return [this, &c](core::voucher::Voucher& v) { return value(c, std::span(&v, 1)); };
  }

 private:
  // The value the replay gives each transfer move of `item`, by voucher id and line.
  using Costs = std::map<std::pair<int64_t, int64_t>, int64_t>;
  BooksResult<const Costs*> costs_of(Conn& c, core::StockItemId item);

  StockValues& stock_;
  std::optional<core::Date> books_from_;
  std::map<core::StockItemId, Costs> costs_;
};

// An amendment's draft with each item line that is, at its place, the line
// the store gave out (`given`: the stored voucher as `value` gave it) while
// the stored line differs, put back to the stored one: an alteration that
// leaves a transfer's lines as they were shown keeps what was typed on them.
void keep_typed(core::voucher::VoucherDraft& draft, const core::voucher::Voucher& stored,
                const core::voucher::Voucher& given);

}  // namespace storage
