#include "storage/stock_values.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "storage/derived.hpp"
#include "storage/stock_moves.hpp"

namespace storage {

BooksResult<bool> StockValues::refresh(Conn& c, std::span<const core::inventory::StockItem> items,
                                       core::Date books_from) {
  QV_TRY(kept_epochs, stock_item_epochs(c));
  if (!kept_epochs) {
    // Without the epochs nothing tells a valuation that its moves changed:
    // keep nothing.
    clear();
    return false;
  }
  const auto& epochs = *kept_epochs;
  auto epoch_of = [&](core::StockItemId id) {
    auto it = epochs.find(id);
    return it == epochs.end() ? int64_t{0} : it->second;
  };

  // The items whose valuation is missing or stale: those whose moves alone
  // changed are mended from the change log when it is the one they were read
  // with; the others are read again, all in one read.
  QV_TRY(log, stock_log(c));
  std::vector<const core::inventory::StockItem*> mended, reread;
  // (Mending takes a look-up per changed voucher; past an eighth of the
  // item's moves one read of all its moves is quicker.)
  std::map<int64_t, int64_t> changes_after;  // by log number: how many vouchers changed since
  for (const auto& item : items) {
    auto it = items_.find(item.id);
    if (it != items_.end() && it->second.epoch == epoch_of(item.id) && it->second.books_from == books_from &&
        it->second.input == item.input) {
      // Unchanged since it was read: the log's changes so far are not its.
      if (log && it->second.log && it->second.log->start == log->start) it->second.log = log;
      continue;
    }
    bool mend = log && it != items_.end() && it->second.log && it->second.log->start == log->start &&
                it->second.books_from == books_from && it->second.input == item.input;
    if (mend) {
      const int64_t since = it->second.log->last;
      if (!changes_after.contains(since)) {
        QV_TRY(n, stock_change_count_after(c, since));
        changes_after[since] = n;
      }
      mend = changes_after[since] <= static_cast<int64_t>(it->second.moves.size() / 8) + 16;
    }
    (mend ? mended : reread).push_back(&item);
  }
  auto keep = [&](const core::inventory::StockItem& item, std::vector<engine::stock::Move> moves) {
    Valued v{epoch_of(item.id), books_from, item.input, log, std::move(moves), {}};
    const auto valued = engine::stock::replay(item.input.costing, v.moves);
    v.closing.reserve(valued.size());
    for (const auto& m : valued) v.closing.push_back(m.closing_value);
    items_.insert_or_assign(item.id, std::move(v));
  };
  for (const core::inventory::StockItem* item : mended) {
    Valued& old = items_.at(item->id);
    QV_TRY(changed, stock_changes_after(c, old.log->last));
    QV_TRY(fresh, moves_changed_after(c, item->id, old.log->last));
    const std::unordered_set<core::VoucherId> gone(changed.begin(), changed.end());
    std::vector<engine::stock::Move> moves = std::move(old.moves);
    std::erase_if(moves, [&](const engine::stock::Move& m) { return m.voucher && gone.contains(*m.voucher); });
    const auto middle = static_cast<std::ptrdiff_t>(moves.size());
    moves.insert(moves.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    std::inplace_merge(moves.begin(), moves.begin() + middle, moves.end(), replay_order);
    keep(*item, std::move(moves));
  }
  if (!reread.empty()) {
    const std::optional<core::StockItemId> only =
        reread.size() == 1 ? std::optional<core::StockItemId>(reread.front()->id) : std::nullopt;
    QV_TRY(moves, stock_moves_of(c, items, books_from, only));
    for (const core::inventory::StockItem* item : reread) {
      auto it = moves.find(item->id);
      keep(*item, it == moves.end() ? std::vector<engine::stock::Move>{} : std::move(it->second));
    }
  }

  // Items no longer in the books (none are ever deleted, but keep the cache
  // no larger than the item list).
  if (items_.size() > items.size())
    std::erase_if(items_, [&](const auto& kv) {
      return std::none_of(items.begin(), items.end(), [&](const auto& i) { return i.id == kv.first; });
    });
  return true;
}

BooksResult<engine::stock::StatementValues> StockValues::statement_values(
    Conn& c, std::span<const core::inventory::StockItem> items, core::Date books_from, core::Date from,
    core::Date to) {
  QV_TRY(kept, refresh(c, items, books_from));
  if (!kept) {
    QV_TRY(moves, stock_moves_of(c, items, books_from, std::nullopt));
    return engine::stock::statement_values(items, moves, from, to);
  }
  // The book opening is the engine's own sum over the items' opening stock.
  engine::stock::StatementValues out = engine::stock::statement_values(items, {}, from, to);
  for (const auto& item : items) {
    const Valued& v = items_.at(item.id);
    if (v.moves.empty()) continue;
    // The same search as the engine's: both predicates hold for a prefix of
    // the date-ordered list, opening-stock moves first on their date.
    using engine::stock::Move;
    auto start = std::partition_point(v.moves.begin(), v.moves.end(),
                                      [&](const Move& m) { return !m.voucher || m.date < from; });
    auto end = std::partition_point(v.moves.begin(), v.moves.end(),
                                    [&](const Move& m) { return !m.voucher || m.date <= to; });
    if (start != v.moves.begin()) out.at_start += v.closing[static_cast<std::size_t>(start - v.moves.begin()) - 1];
    if (end != v.moves.begin()) out.at_end += v.closing[static_cast<std::size_t>(end - v.moves.begin()) - 1];
  }
  return out;
}

BooksResult<engine::stock::MovesByItem> StockValues::moves(Conn& c, std::span<const core::inventory::StockItem> items,
                                                           core::Date books_from,
                                                           std::optional<core::StockItemId> item) {
  QV_TRY(kept, refresh(c, items, books_from));
  if (!kept) return stock_moves_of(c, items, books_from, item);
  engine::stock::MovesByItem out;
  for (const auto& it : items)
    if (!item || it.id == *item) out.emplace(it.id, items_.at(it.id).moves);
  return out;
}

}  // namespace storage
