#include "storage/stock_values.hpp"

#include <algorithm>
#include <utility>

#include "storage/derived.hpp"
#include "storage/stock_moves.hpp"

namespace storage {

BooksResult<engine::stock::StatementValues> StockValues::statement_values(
    Conn& c, std::span<const core::inventory::StockItem> items, core::Date books_from, core::Date from,
    core::Date to) {
  QV_TRY(kept_epochs, stock_item_epochs(c));
  if (!kept_epochs) {
    // Without the epochs nothing tells a valuation that its moves changed:
    // replay everything, as the engine does, and keep nothing.
    clear();
    QV_TRY(moves, stock_moves_of(c, items, books_from, std::nullopt));
    return engine::stock::statement_values(items, moves, from, to);
  }
  const auto& epochs = *kept_epochs;
  auto epoch_of = [&](core::StockItemId id) {
    auto it = epochs.find(id);
    return it == epochs.end() ? int64_t{0} : it->second;
  };

  // Replay the items whose valuation is missing or stale, reading the moves
  // once for all of them.
  std::vector<const core::inventory::StockItem*> stale;
  for (const auto& item : items) {
    auto it = items_.find(item.id);
    if (it == items_.end() || it->second.epoch != epoch_of(item.id) || it->second.books_from != books_from ||
        it->second.input != item.input)
      stale.push_back(&item);
  }
  if (!stale.empty()) {
    const std::optional<core::StockItemId> only =
        stale.size() == 1 ? std::optional<core::StockItemId>(stale.front()->id) : std::nullopt;
    QV_TRY(moves, stock_moves_of(c, items, books_from, only));
    for (const core::inventory::StockItem* item : stale) {
      Valued v{epoch_of(item->id), books_from, item->input, {}, {}};
      if (auto it = moves.find(item->id); it != moves.end()) {
        const auto valued = engine::stock::replay(item->input.costing, it->second);
        v.keys.reserve(valued.size());
        v.closing.reserve(valued.size());
        for (std::size_t i = 0; i < valued.size(); ++i) {
          v.keys.push_back(MoveKey{!it->second[i].voucher, it->second[i].date});
          v.closing.push_back(valued[i].closing_value);
        }
      }
      items_.insert_or_assign(item->id, std::move(v));
    }
  }

  // The book opening is the engine's own sum over the items' opening stock.
  engine::stock::StatementValues out = engine::stock::statement_values(items, {}, from, to);
  for (const auto& item : items) {
    const Valued& v = items_.at(item.id);
    if (v.keys.empty()) continue;
    // The same search as the engine's: both predicates hold for a prefix of
    // the date-ordered list, opening-stock moves first on their date.
    auto start = std::partition_point(v.keys.begin(), v.keys.end(),
                                      [&](const MoveKey& k) { return k.opening || k.date < from; });
    auto end = std::partition_point(v.keys.begin(), v.keys.end(),
                                    [&](const MoveKey& k) { return k.opening || k.date <= to; });
    if (start != v.keys.begin()) out.at_start += v.closing[static_cast<std::size_t>(start - v.keys.begin()) - 1];
    if (end != v.keys.begin()) out.at_end += v.closing[static_cast<std::size_t>(end - v.keys.begin()) - 1];
  }
  // Items no longer in the books (none are ever deleted, but keep the cache
  // no larger than the item list).
  if (items_.size() > items.size())
    std::erase_if(items_, [&](const auto& kv) {
      return std::none_of(items.begin(), items.end(), [&](const auto& i) { return i.id == kv.first; });
    });
  return out;
}

}  // namespace storage
