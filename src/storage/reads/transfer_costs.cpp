#include "storage/reads/transfer_costs.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/money.hpp"
#include "engine/stock.hpp"
#include "storage/masters/masters_sql.hpp"

namespace storage {

namespace {

using core::inventory::Direction;
using core::inventory::InventoryLine;

// Whether the lines go both in and out: only a Stock Journal's lines have a
// direction, and a transfer needs one of each.
bool in_and_out(std::span<const InventoryLine> lines) {
  bool in = false, out = false;
  for (const auto& l : lines) {
    if (!l.direction) continue;
    (*l.direction == Direction::In ? in : out) = true;
    if (in && out) return true;
  }
  return false;
}

}  // namespace

BooksResult<const TransferCosts::Costs*> TransferCosts::costs_of(Conn& c, core::StockItemId item) {
  if (auto it = costs_.find(item); it != costs_.end()) return &it->second;
  if (!books_from_) {
    QV_TRY(co, company(c));
    books_from_ = co.books_from;
  }
  // An item whose stock cannot be valued (a stored row that breaks its own
  // rules, which the stock statements and the data check report) has no
  // cost to give: its lines stay as typed, and the voucher still reads.
  auto input = get_item(c, item);
  if (!input) {
    if (is_corrupt_row(input.error())) return &costs_[item];
    return std::unexpected(std::move(input.error()));
  }
  const core::inventory::StockItem stock_item{item, std::move(*input)};
  auto moves = stock_.moves_of(c, stock_item, *books_from_);
  if (!moves) {
    if (is_corrupt_row(moves.error())) return &costs_[item];
    return std::unexpected(std::move(moves.error()));
  }
  Costs& out = costs_[item];
  const auto valued = engine::stock::replay(stock_item.input.costing, *moves);
  const auto paired = engine::stock::transfers(*moves);
  for (std::size_t k = 0; k < moves->size(); ++k) {
    const auto& m = (*moves)[k];
    if (!paired[k] || !m.voucher) continue;
    out[{m.voucher->value(), m.line}] =
        m.kind == engine::stock::MoveKind::In ? valued[k].in_value : valued[k].out_value;
  }
  return &out;
}

BooksResult<void> TransferCosts::value(Conn& c, std::span<core::voucher::Voucher> vouchers) {
  for (auto& v : vouchers) {
    auto& lines = v.draft.inventory;
    if (!in_and_out(lines)) continue;
    const auto paired = engine::stock::transfer_lines(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!paired[i]) continue;
      InventoryLine& l = lines[i];
      QV_TRY(costs, costs_of(c, l.item));
      const auto cost = costs->find({v.id.value(), static_cast<int64_t>(i + 1)});
      if (cost == costs->end()) continue;
      // A line typed at its cost stays as it was typed.
      const core::Decimal amount = core::money::from_paise(cost->second).normalize();
      if (amount == l.amount) continue;
      l.amount = amount;
      if (auto rate = amount.checked_div(l.qty)) l.rate = rate->round_dp(4).normalize();
    }
  }
  return {};
}

void keep_typed(core::voucher::VoucherDraft& draft, const core::voucher::Voucher& stored,
                const core::voucher::Voucher& given) {
  const auto& typed = stored.draft.inventory;
  const auto& shown = given.draft.inventory;
  const std::size_t n = std::min({draft.inventory.size(), shown.size(), typed.size()});
  for (std::size_t i = 0; i < n; ++i)
    if (draft.inventory[i] == shown[i] && shown[i] != typed[i]) draft.inventory[i] = typed[i];
}

}  // namespace storage
