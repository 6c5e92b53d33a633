#include "storage/reads/stock_moves.hpp"

#include <algorithm>
#include <expected>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/expected.hpp"
#include "storage/derived/derived.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/sql/id_table.hpp"

namespace storage {

namespace {

using engine::stock::Move;
using engine::stock::MoveKind;

// The lines of the current revisions that move stock; `revisions` names
// the index the revisions are read through, if any.
#define QV_MOVES_SQL(revisions)                                                                         \
  "SELECT l.item_id, r.date, l.voucher_id, l.line, l.godown_id, l.batch, l.movement, l.qty, l.amount\n" \
  "FROM inventory_lines l\n"                                                                            \
  "JOIN vouchers v ON v.id = l.voucher_id AND v.current_rev = l.rev\n"                                  \
  "JOIN voucher_revisions r" revisions                                                                  \
  " ON r.voucher_id = l.voucher_id AND r.rev = l.rev\n"                                                 \
  "WHERE r.in_stock AND l.movement != 'None'"
constexpr std::string_view kMovesSql = QV_MOVES_SQL("");
// Those of one item (?1), found through the index of the lines' items: a
// file's other lines are not read.
constexpr std::string_view kMovesOfItemSql = QV_MOVES_SQL("") " AND l.item_id = ?1";

// The item's through the index of the revisions' stock columns
// (derived.hpp), which holds what the statement reads of a revision: the
// table's rows, each with its body, are not read.
constexpr std::string_view kIndexedMovesOfItemSql =
    QV_MOVES_SQL(" INDEXED BY voucher_revisions_stock") " AND l.item_id = ?1";
#undef QV_MOVES_SQL

// Every item line, each voucher's current revision, and the revisions that
// move stock with their dates: the three read side by side give the rows of
// the statement above for every item, without a look-up per line or per
// voucher.
struct LineStatements {
  std::string_view current, stock, lines;
};
constexpr LineStatements kAllLines{
    "SELECT id, current_rev FROM vouchers",
    "SELECT voucher_id, rev, date FROM voucher_revisions INDEXED BY voucher_revisions_stock WHERE in_stock",
    "SELECT item_id, voucher_id, rev, line, godown_id, batch, movement, qty, amount FROM inventory_lines\n"
    "ORDER BY voucher_id, rev, line"};
// The same for the vouchers whose ids run from ?1 to ?2: a range of the
// vouchers' key, of the stock index and of the lines' key.
constexpr LineStatements kSliceLines{
    "SELECT id, current_rev FROM vouchers WHERE id BETWEEN ?1 AND ?2",
    "SELECT voucher_id, rev, date FROM voucher_revisions INDEXED BY voucher_revisions_stock\n"
    "WHERE voucher_id BETWEEN ?1 AND ?2 AND in_stock",
    "SELECT item_id, voucher_id, rev, line, godown_id, batch, movement, qty, amount FROM inventory_lines\n"
    "WHERE voucher_id BETWEEN ?1 AND ?2 ORDER BY voucher_id, rev, line"};

// The same rows for one item (?1) from the vouchers that the stock change log
// lists after number ?2, read from the log's end.
constexpr std::string_view kChangedMovesSql =
    "SELECT l.item_id, r.date, l.voucher_id, l.line, l.godown_id, l.batch, l.movement, l.qty, l.amount\n"
    "FROM stock_voucher_changes x INDEXED BY stock_voucher_changes_seq\n"
    "CROSS JOIN vouchers v ON v.id = x.voucher_id\n"
    "CROSS JOIN inventory_lines l ON l.voucher_id = v.id AND l.rev = v.current_rev\n"
    "JOIN voucher_revisions r ON r.voucher_id = l.voucher_id AND r.rev = l.rev\n"
    "WHERE x.seq > ?2 AND x.voucher_id != 0 AND r.in_stock AND l.movement != 'None' AND l.item_id = ?1";

BooksError bad_line(int64_t voucher, int64_t line, std::string_view reason) {
  return BooksError::storage("corrupt row: inventory_lines voucher " + std::to_string(voucher) + " line " +
                             std::to_string(line) + ": " + std::string(reason));
}

struct Row {
  core::StockItemId item;
  Move move;
};

// The columns of a line after its voucher's: godown, batch, movement, qty,
// amount from column `at` on. Only an In move carries the line's amount; the
// other kinds are valued by the replay.
BooksResult<Move> read_line(const sql::Stmt& s, int at, int64_t voucher, int64_t line,
                            const std::expected<core::Date, std::string>& date) {
  if (!date) return std::unexpected(bad_line(voucher, line, date.error()));
  const std::string_view movement = s.text_view(at + 2);
  Move m;
  m.voucher = core::VoucherId{voucher};
  m.line = line;
  m.date = *date;
  m.godown = core::GodownId{s.int64(at)};
  m.batch = s.text_or_null(at + 1);
  m.qty = s.int64(at + 3);
  if (m.qty <= 0) return std::unexpected(bad_line(voucher, line, "quantity must be positive"));
  if (movement == "In") {
    m.kind = MoveKind::In;
    m.value = s.int64(at + 4);
  } else if (movement == "InAtCost") {
    m.kind = MoveKind::InAtCost;
  } else if (movement == "Count") {
    m.kind = MoveKind::Count;
  } else {
    m.kind = MoveKind::Out;
  }
  return m;
}

// One row of the statement as a move.
BooksResult<Row> read_move(const sql::Stmt& s) {
  const int64_t voucher = s.int64(2);
  const int64_t line = s.int64(3);
  QV_TRY(m, read_line(s, 4, voucher, line, core::Date::parse_iso(s.text_view(1))));
  return Row{core::StockItemId{s.int64(0)}, std::move(m)};
}

// The vouchers read, by id from `first` on: how many (`count`), the last id,
// and about how many item lines they hold.
struct VoucherSpan {
  int64_t first = 0, last = 0;
  std::size_t count = 0, lines = 0;
};

// The lines of the current revisions that move stock, in the lines' key
// order, from every line read beside the current revisions and the
// revisions that move stock, each voucher's date read once. `range` is
// none or the two ends of the vouchers' ids that `sql` reads.
template <class... Range>
BooksResult<std::vector<Row>> current_lines(Conn& c, const LineStatements& sql, const VoucherSpan& span,
                                            const Range&... range) {
  struct Current {
    int64_t rev = 0;
    bool in_stock = false;  // whether the current revision moves stock
    std::expected<core::Date, std::string> date;
  };
  IdTable<Current> current(span.last - span.first, span.count);
  QV_CHECK(query_each(
      c, sql.current,
      [&](const sql::Stmt& s) -> BooksResult<void> {
        current[s.int64(0) - span.first].rev = s.int64(1);
        return {};
      },
      range...));
  QV_CHECK(query_each(
      c, sql.stock,
      [&](const sql::Stmt& s) -> BooksResult<void> {
        Current* at = current.find(s.int64(0) - span.first);
        if (!at || at->rev != s.int64(1)) return {};
        at->in_stock = true;
        at->date = core::Date::parse_iso(s.text_view(2));
        return {};
      },
      range...));
  auto current_of = [&](int64_t id) -> const Current* {
    const Current* at = current.find(id - span.first);
    return at && at->in_stock ? at : nullptr;
  };
  std::vector<Row> rows;
  rows.reserve(span.lines);
  QV_CHECK(query_each(
      c, sql.lines,
      [&](const sql::Stmt& s) -> BooksResult<void> {
        const int64_t voucher = s.int64(1);
        const Current* v = current_of(voucher);
        if (!v || v->rev != s.int64(2) || s.text_view(6) == "None") return {};
        QV_TRY(m, read_line(s, 4, voucher, s.int64(3), v->date));
        rows.push_back(Row{core::StockItemId{s.int64(0)}, std::move(m)});
        return {};
      },
      range...));
  return rows;
}

// The same cut into slices of the vouchers' ids, from `first` to `last`,
// read on the caller's connection and `readers` (read_slices): the slices'
// rows one after another, in the slices' order, are those of one pass over
// the whole span. The first error in the slices' order (that of the first
// failing line in the lines' key, or a driver's) ends the read.
BooksResult<std::vector<std::vector<Row>>> current_lines_in_slices(Conn& c, std::vector<Conn>& readers,
                                                                   const VoucherSpan& whole) {
  const std::size_t n = kSlicesEach * (readers.size() + 1);
  // The distance from the first id to the last, as unsigned: it holds that
  // of any two ids. Slice k starts k widths after the first id; the last
  // one ends at the last id.
  const uint64_t span = static_cast<uint64_t>(whole.last) - static_cast<uint64_t>(whole.first);
  const uint64_t width = span / n + 1;
  std::vector<VoucherSpan> slices;
  for (std::size_t k = 0; k < n && k * width <= span; ++k) {
    const uint64_t from = k * width;
    VoucherSpan slice;
    slice.first = static_cast<int64_t>(static_cast<uint64_t>(whole.first) + from);
    slice.last =
        span - from < width ? whole.last : static_cast<int64_t>(static_cast<uint64_t>(slice.first) + width - 1);
    slice.count = whole.count / n + 1;
    slice.lines = whole.lines / n + whole.lines / (4 * n) + 1;
    slices.push_back(slice);
  }
  std::vector<std::vector<Row>> out(slices.size());
  QV_CHECK(read_slices(c, readers, slices.size(), [&](std::size_t, Conn& conn, std::size_t k) -> BooksResult<void> {
    QV_TRY(rows, current_lines(conn, kSliceLines, slices[k], slices[k].first, slices[k].last));
    out[k] = std::move(rows);
    return {};
  }));
  return out;
}

}  // namespace

bool replay_order(const Move& a, const Move& b) {
  return std::tie(a.date, a.voucher, a.line) < std::tie(b.date, b.voucher, b.line);
}

BooksResult<std::vector<Move>> moves_changed_after(Conn& c, core::StockItemId item, int64_t seq) {
  QV_TRY(rows, query_all<Row>(c, kChangedMovesSql, read_move, item, seq));
  std::vector<Move> out;
  out.reserve(rows.size());
  for (Row& r : rows) out.push_back(std::move(r.move));
  std::sort(out.begin(), out.end(), replay_order);
  return out;
}

BooksResult<engine::stock::MovesByItem> stock_moves_of(Conn& c, std::span<const core::inventory::StockItem> items,
                                                       core::Date books_from, std::optional<core::StockItemId> item,
                                                       const MoveReaders& beside) {
  engine::stock::MovesByItem out;
  for (const core::inventory::StockItem& it : items) {
    if (item && it.id != *item) continue;
    auto opening = engine::stock::opening_moves(it, books_from);
    if (!opening) return std::unexpected(corrupt_in("stock_items", it.id.value(), opening.error().text()));
    out[it.id] = std::move(*opening);
  }

  QV_TRY(indexed, revision_stock_kept(c));
  // Each row goes straight to its item's list, found through a hash of the
  // lists (a line of an item not in `items` gets a list of its own).
  std::unordered_map<core::StockItemId, std::vector<Move>*> lists;
  lists.reserve(out.size());
  for (auto& [id, list] : out) lists.emplace(id, &list);
  auto add = [&](core::StockItemId id, Move&& m) {
    auto [at, added] = lists.try_emplace(id, nullptr);
    if (added) at->second = &out[id];
    at->second->push_back(std::move(m));
  };
  if (indexed && !item) {
    // Every line of a current revision that moves stock, in the lines' key
    // order, read in one pass on the caller's connection or, for many
    // vouchers, in slices beside readers; then handed to their items'
    // lists, each made as long as it needs once: a move holds a batch name,
    // so moving it as a list grows costs more than moving it once.
    VoucherSpan span;
    QV_TRY(last, query_int(c, "SELECT coalesce(max(id), 0) FROM vouchers"));
    QV_TRY(count, query_int(c, "SELECT count(*) FROM vouchers"));
    QV_TRY(lines, query_int(c, "SELECT count(*) FROM inventory_lines"));
    span.last = last;
    span.count = static_cast<std::size_t>(std::max<int64_t>(count, 0));
    span.lines = static_cast<std::size_t>(std::max<int64_t>(lines, 0));
    std::vector<Conn> readers = readers_for(beside.open, span.count, beside.many, beside.processors);
    std::vector<std::vector<Row>> slices;
    if (readers.empty()) {
      QV_TRY(rows, current_lines(c, kAllLines, span));
      slices.push_back(std::move(rows));
    } else {
      QV_TRY(first, query_int(c, "SELECT coalesce(min(id), 0) FROM vouchers"));
      span.first = first;
      QV_TRY(sliced, current_lines_in_slices(c, readers, span));
      slices = std::move(sliced);
    }
    readers.clear();
    std::unordered_map<core::StockItemId, std::size_t> counts;
    counts.reserve(out.size());
    for (const auto& rows : slices)
      for (const Row& r : rows) ++counts[r.item];
    for (const auto& [id, n] : counts) {
      std::vector<Move>& list = out[id];
      list.reserve(list.size() + n);
    }
    for (auto& rows : slices)
      for (Row& r : rows) add(r.item, std::move(r.move));
  } else {
    auto each = [&](const sql::Stmt& s) -> BooksResult<void> {
      QV_TRY(r, read_move(s));
      add(r.item, std::move(r.move));
      return {};
    };
    if (item) QV_CHECK(query_each(c, indexed ? kIndexedMovesOfItemSql : kMovesOfItemSql, each, item->value()));
    else QV_CHECK(query_each(c, kMovesSql, each));
  }

  // Opening stock has no voucher and so comes first on its date.
  for (auto& [id, list] : out) std::stable_sort(list.begin(), list.end(), replay_order);
  return out;
}

BooksResult<engine::stock::MovesByItem> stock_moves(Conn& c, core::Date books_from,
                                                    std::optional<core::StockItemId> item) {
  QV_TRY(items, load_items(c));
  return stock_moves_of(c, items, books_from, item);
}

}  // namespace storage
