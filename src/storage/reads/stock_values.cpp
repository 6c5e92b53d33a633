#include "storage/reads/stock_values.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/expected.hpp"
#include "storage/derived/derived.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/reads/stock_moves.hpp"

namespace storage {

namespace {

using engine::stock::Move;

// The closing value at the end of each day of the moves (the opening stock's
// moves as the day before every day), from the closing value after each
// move; none when the moves are not in that order (a voucher dated before
// the opening stock), which a day's row cannot stand for.
std::optional<std::vector<StockValueDay>> day_values(std::span<const Move> moves, std::span<const int64_t> closing) {
  std::vector<StockValueDay> out;
  for (std::size_t k = 0; k < moves.size(); ++k) {
    const std::optional<core::Date> day = moves[k].voucher ? std::optional<core::Date>(moves[k].date) : std::nullopt;
    if (!out.empty() && out.back().date == day) {
      out.back().value = closing[k];
      continue;
    }
    // A later day than the last one (any day is later than the opening).
    if (!out.empty() && (!day || (out.back().date && *out.back().date > *day))) return std::nullopt;
    out.push_back(StockValueDay{day, closing[k]});
  }
  return out;
}

std::vector<int64_t> closing_values(const core::inventory::StockItemInput& input, std::span<const Move> moves) {
  const auto valued = engine::stock::replay(input.costing, moves);
  std::vector<int64_t> out;
  out.reserve(valued.size());
  for (const auto& m : valued) out.push_back(m.closing_value);
  return out;
}

// Items re-read one by one up to this many; more are read in one pass over
// all moves.
constexpr std::size_t kOneByOne = 16;

}  // namespace

BooksResult<bool> StockValues::refresh(Conn& c, std::span<const core::inventory::StockItem> items,
                                       core::Date books_from, bool with_moves, const MoveReaders& readers,
                                       bool every_item) {
  // Moves lent and never given back (a report that failed before it could):
  // the valuation lacks them.
  if (lent_) clear();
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
  QV_TRY(file_keeps, stock_values_kept(c));

  // The items whose valuation is missing or stale: those whose moves alone
  // changed are mended from the change log when it is the one they were read
  // with; the others are taken from the file's rows when those are current
  // (and the moves are not asked for), else read again.
  QV_TRY(log, stock_log(c));
  std::vector<const core::inventory::StockItem*> mended, reread;
  // The items valued from the file's current rows whose moves are now asked
  // for: a replay of the same moves gives the same rows, which stay as they are.
  std::unordered_set<core::StockItemId> rows_current;
  // (Mending takes a look-up per changed voucher; past an eighth of the
  // item's moves one read of all its moves is quicker.)
  std::map<int64_t, int64_t> changes_after;  // by log number: how many vouchers changed since
  // The items to take from the file's rows when those are current, and
  // those whose rows only need not be written again after a replay.
  std::vector<const core::inventory::StockItem*> from_file, unvalued;
  for (const auto& item : items) {
    auto it = items_.find(item.id);
    const bool same_basis = it != items_.end() && it->second.books_from == books_from && it->second.input == item.input;
    if (same_basis && it->second.epoch == epoch_of(item.id) && (it->second.moves_read || !with_moves)) {
      // Unchanged since it was read: the log's changes so far are not its.
      if (log && it->second.log && it->second.log->start == log->start) it->second.log = log;
      continue;
    }
    if (same_basis && it->second.epoch == epoch_of(item.id) && !it->second.moves_read) rows_current.insert(item.id);
    bool mend = log && same_basis && it->second.moves_read && it->second.log && it->second.log->start == log->start;
    if (mend) {
      const int64_t since = it->second.log->last;
      if (!changes_after.contains(since)) {
        QV_TRY(n, stock_change_count_after(c, since));
        changes_after[since] = n;
      }
      mend = changes_after[since] <= static_cast<int64_t>(it->second.moves.size() / 8) + 16;
    }
    if (mend) {
      mended.push_back(&item);
      continue;
    }
    if (file_keeps && !with_moves) {
      from_file.push_back(&item);
      continue;
    }
    if (file_keeps && !rows_current.contains(item.id)) unvalued.push_back(&item);
    reread.push_back(&item);
  }
  // The file's current rows, read for a few items one by one and otherwise
  // all at once: an item valued from them needs no replay, and a replayed
  // item whose rows are current does not write them again.
  auto current_rows = [&](std::span<const core::inventory::StockItem* const> wanted)
      -> BooksResult<std::unordered_map<core::StockItemId, std::vector<StockValueDay>>> {
    if (wanted.size() > kOneByOne) return current_stock_values(c, epochs, books_from, std::nullopt);
    std::unordered_map<core::StockItemId, std::vector<StockValueDay>> out;
    for (const core::inventory::StockItem* item : wanted) {
      QV_TRY(one, current_stock_values(c, epochs, books_from, item->id));
      out.merge(one);
    }
    return out;
  };
  if (!from_file.empty()) {
    QV_TRY(rows, current_rows(from_file));
    for (const core::inventory::StockItem* item : from_file) {
      auto days = rows.find(item->id);
      if (days == rows.end()) {
        reread.push_back(item);
        continue;
      }
      Valued v{epoch_of(item->id), books_from, item->input, std::nullopt, false, {}, {}, std::move(days->second)};
      items_.insert_or_assign(item->id, std::move(v));
    }
  }
  if (!unvalued.empty()) {
    QV_TRY(rows, current_rows(unvalued));
    for (const auto& [id, days] : rows) rows_current.insert(id);
  }
  auto keep = [&](const core::inventory::StockItem& item, std::vector<Move> moves) -> BooksResult<void> {
    Valued v{epoch_of(item.id), books_from, item.input, log, true, std::move(moves), {}, {}};
    v.closing = closing_values(item.input, v.moves);
    if (file_keeps && !rows_current.contains(item.id)) {
      // The file keeps what the replay gave, for the next opening; an item
      // whose moves no day's row can stand for keeps none.
      if (auto days = day_values(v.moves, v.closing))
        QV_CHECK(keep_stock_values(c, item.id, v.epoch, books_from, *days));
      else QV_CHECK(keep_stock_values(c, item.id, -1, books_from, {}));
    }
    items_.insert_or_assign(item.id, std::move(v));
    return {};
  };
  for (const core::inventory::StockItem* item : mended) {
    Valued& old = items_.at(item->id);
    QV_TRY(changed, stock_changes_after(c, old.log->last));
    QV_TRY(fresh, moves_changed_after(c, item->id, old.log->last));
    const std::unordered_set<core::VoucherId> gone(changed.begin(), changed.end());
    std::vector<Move> moves = std::move(old.moves);
    std::erase_if(moves, [&](const Move& m) { return m.voucher && gone.contains(*m.voucher); });
    const auto middle = static_cast<std::ptrdiff_t>(moves.size());
    moves.insert(moves.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    std::inplace_merge(moves.begin(), moves.begin() + middle, moves.end(), replay_order);
    QV_CHECK(keep(*item, std::move(moves)));
  }
  if (!reread.empty() && reread.size() <= kOneByOne) {
    for (const core::inventory::StockItem* item : reread) {
      QV_TRY(moves, stock_moves_of(c, items, books_from, item->id));
      auto it = moves.find(item->id);
      QV_CHECK(keep(*item, it == moves.end() ? std::vector<Move>{} : std::move(it->second)));
    }
  } else if (!reread.empty()) {
    QV_TRY(moves, stock_moves_of(c, items, books_from, std::nullopt, readers));
    for (const core::inventory::StockItem* item : reread) {
      auto it = moves.find(item->id);
      QV_CHECK(keep(*item, it == moves.end() ? std::vector<Move>{} : std::move(it->second)));
    }
  }

  // Items no longer in the books (none are ever deleted, but keep the cache
  // no larger than the item list).
  if (every_item && items_.size() > items.size()) {
    std::unordered_set<core::StockItemId> listed;
    for (const auto& i : items) listed.insert(i.id);
    std::erase_if(items_, [&](const auto& kv) { return !listed.contains(kv.first); });
  }
  return true;
}

BooksResult<engine::stock::StatementValues> StockValues::statement_values(
    Conn& c, std::span<const core::inventory::StockItem> items, core::Date books_from, core::Date from, core::Date to,
    const MoveReaders& readers) {
  QV_TRY(kept, refresh(c, items, books_from, false, readers));
  if (!kept) {
    QV_TRY(moves, stock_moves_of(c, items, books_from, std::nullopt, readers));
    return engine::stock::statement_values(items, moves, from, to);
  }
  // The book opening is the engine's own sum over the items' opening stock.
  engine::stock::StatementValues out = engine::stock::statement_values(items, {}, from, to);
  for (const auto& item : items) {
    const Valued& v = items_.at(item.id);
    if (!v.moves_read) {
      // The same search over the days: the opening stock first, then the
      // days in order, so both predicates hold for a prefix.
      auto start = std::partition_point(v.days.begin(), v.days.end(),
                                        [&](const StockValueDay& d) { return !d.date || *d.date < from; });
      auto end = std::partition_point(v.days.begin(), v.days.end(),
                                      [&](const StockValueDay& d) { return !d.date || *d.date <= to; });
      if (start != v.days.begin()) out.at_start += std::prev(start)->value;
      if (end != v.days.begin()) out.at_end += std::prev(end)->value;
      continue;
    }
    if (v.moves.empty()) continue;
    // The same search as the engine's: both predicates hold for a prefix of
    // the date-ordered list, opening-stock moves first on their date.
    auto start = std::partition_point(v.moves.begin(), v.moves.end(),
                                      [&](const Move& m) { return !m.voucher || m.date < from; });
    auto end =
        std::partition_point(v.moves.begin(), v.moves.end(), [&](const Move& m) { return !m.voucher || m.date <= to; });
    if (start != v.moves.begin()) out.at_start += v.closing[static_cast<std::size_t>(start - v.moves.begin()) - 1];
    if (end != v.moves.begin()) out.at_end += v.closing[static_cast<std::size_t>(end - v.moves.begin()) - 1];
  }
  return out;
}

BooksResult<engine::stock::MovesByItem> StockValues::moves(Conn& c, std::span<const core::inventory::StockItem> items,
                                                           core::Date books_from, std::optional<core::StockItemId> item,
                                                           const MoveReaders& readers) {
  QV_TRY(kept, refresh(c, items, books_from, true, readers));
  if (!kept) return stock_moves_of(c, items, books_from, item, readers);
  engine::stock::MovesByItem out;
  for (const auto& it : items)
    if (!item || it.id == *item) out.emplace(it.id, items_.at(it.id).moves);
  return out;
}

BooksResult<std::vector<Move>> StockValues::moves_of(Conn& c, const core::inventory::StockItem& item,
                                                     core::Date books_from) {
  const std::span<const core::inventory::StockItem> one(&item, 1);
  QV_TRY(kept, refresh(c, one, books_from, true, {}, false));
  if (kept) return items_.at(item.id).moves;
  QV_TRY(moves, stock_moves_of(c, one, books_from, item.id));
  return std::move(moves[item.id]);
}

BooksResult<engine::stock::MovesByItem> StockValues::lend_moves(Conn& c,
                                                                std::span<const core::inventory::StockItem> items,
                                                                core::Date books_from, const MoveReaders& readers) {
  QV_TRY(kept, refresh(c, items, books_from, true, readers));
  if (!kept) return stock_moves_of(c, items, books_from, std::nullopt, readers);
  engine::stock::MovesByItem out;
  for (const auto& it : items) out.emplace(it.id, std::move(items_.at(it.id).moves));
  lent_ = true;
  return out;
}

void StockValues::give_back(engine::stock::MovesByItem&& moves) {
  if (!lent_) return;
  for (auto& [id, list] : moves)
    if (auto it = items_.find(id); it != items_.end()) it->second.moves = std::move(list);
  lent_ = false;
}

BooksResult<void> StockValues::refill(Conn& c, std::span<const core::inventory::StockItem> items,
                                      core::Date books_from) {
  clear();
  QV_CHECK(clear_stock_values(c));
  QV_CHECK(refresh(c, items, books_from, true, {}));
  return {};
}

BooksResult<std::vector<engine::balances::Mismatch>> stock_value_mismatches(Conn& c) {
  using engine::balances::Day;
  using engine::balances::Mismatch;
  std::vector<Mismatch> out;
  QV_TRY(stored, stored_stock_values(c));
  if (stored.empty()) return out;
  QV_TRY(kept_epochs, stock_item_epochs(c));
  QV_TRY(company, storage::company(c));
  QV_TRY(items, load_items(c));
  QV_TRY(moves, stock_moves_of(c, items, company.books_from, std::nullopt));
  const std::string books_from = stock_values_basis(company.books_from);
  auto signed_day = [](int64_t v) { return v >= 0 ? Day{v, 0} : Day{0, -v}; };
  for (const auto& item : items) {
    auto s = stored.find(item.id);
    if (s == stored.end()) continue;
    const StoredStockValues& kept = s->second;
    int64_t epoch = 0;
    if (kept_epochs)
      if (auto e = kept_epochs->find(item.id); e != kept_epochs->end()) epoch = e->second;
    // Rows that no reader takes are stale, not wrong.
    if (!kept_epochs || kept.epoch != epoch || kept.books_from != books_from || !kept.same_definition) continue;
    const std::size_t before = out.size();
    const auto& item_moves = moves[item.id];
    const auto days = day_values(item_moves, closing_values(item.input, item_moves));
    std::map<std::string, int64_t> want;
    if (days)
      for (const StockValueDay& d : *days) want[d.date ? d.date->iso() : std::string()] = d.value;
    std::map<std::string, std::pair<int64_t, bool>> have;  // value, stamped with the item's epoch
    for (const auto& r : kept.rows) have[r.date] = {r.value, r.epoch == kept.epoch};
    auto day_of = [&](const std::string& text) {
      if (text.empty()) return company.books_from;
      auto d = core::Date::parse_iso(text);
      return d ? *d : core::Date::from_days(0);
    };
    for (const auto& [date, h] : have) {
      auto w = want.find(date);
      if (w == want.end() || w->second != h.first || !h.second)
        out.push_back(Mismatch{core::LedgerId{0}, day_of(date), signed_day(h.first),
                               signed_day(w == want.end() ? 0 : w->second)});
    }
    for (const auto& [date, value] : want)
      if (!have.contains(date)) out.push_back(Mismatch{core::LedgerId{0}, day_of(date), Day{}, signed_day(value)});
    if (static_cast<int64_t>(kept.rows.size()) != kept.days && out.size() == before)
      out.push_back(Mismatch{core::LedgerId{0}, company.books_from, Day{kept.days, 0},
                             Day{static_cast<int64_t>(kept.rows.size()), 0}});
  }
  return out;
}

}  // namespace storage
