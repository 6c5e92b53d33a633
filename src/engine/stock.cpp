#include "engine/stock.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "core/money.hpp"

namespace engine::stock {

using core::inventory::Costing;

namespace {

constexpr std::array<std::string_view, 4> kMoveKind = {"In", "InAtCost", "Out", "Count"};

// q at the last inward rate; 0 without a last layer or when its quantity is 0.
int64_t at_last_rate(const std::optional<LastIn>& last, int64_t q) {
  if (!last || last->qty == 0) return 0;
  return rounded_div(q, last->value, last->qty);
}

// Adds a stock entry of n (> 0) at value v and gives its figures. A shortfall
// (a negative layer at the front) is filled first, at the entry's own rate:
// the filled part leaves the pool again at once, and what it costs beyond the
// value at which the missing goods were issued is a further cost of those
// goods, given as the entry's outward value with no outward quantity (under
// last purchase that figure stays 0: its values come from the last rate).
// `removed` is the value that left the layers. So a quantity of zero is never
// left worth something, and the rest of the entry stands at its own rate.
ValuedMove inward(Pool& pool, Costing costing, core::GodownId godown, int64_t n, int64_t v, int64_t& removed) {
  removed = 0;
  if (n <= 0) return {};
  pool.last = LastIn{v, n};
  int64_t rest_qty = n;
  int64_t rest_value = v;
  if (!pool.layers.empty() && pool.layers.front().qty < 0) {
    Layer& gap = pool.layers.front();
    const int64_t fill = std::min(n, -gap.qty);
    const int64_t fill_value = fill == n ? v : rounded_div(v, fill, n);
    // The (negative) value at which the filled part of the gap was issued.
    const int64_t issued = fill == -gap.qty ? gap.value : rounded_div(gap.value, fill, -gap.qty);
    gap.qty += fill;
    gap.value -= issued;
    if (gap.qty == 0) pool.layers.pop_front();
    removed = fill_value + issued;
    rest_qty -= fill;
    rest_value -= fill_value;
  }
  if (rest_qty > 0) {
    if (!pool.layers.empty() && costing == Costing::Average) {
      // Under Average all stock is the one layer.
      pool.layers.front().qty += rest_qty;
      pool.layers.front().value += rest_value;
    } else {
      pool.layers.push_back(Layer{rest_qty, rest_value});
    }
  }
  pool.on_hand[godown] += n;
  ValuedMove m;
  m.in_qty = n;
  m.in_value = v;
  if (costing != Costing::LastPurchase) m.out_value = removed;
  return m;
}

// Removes n (> 0) from stock and gives its figures; `removed` is the value
// that left the layers (under last purchase the move itself is valued apart).
ValuedMove outward(Pool& pool, Costing costing, core::GodownId godown, int64_t n, int64_t& removed) {
  removed = 0;
  if (n <= 0) return {};
  int64_t v = pool.take_out(n);
  removed = v;
  pool.on_hand[godown] -= n;
  if (costing == Costing::LastPurchase) v = at_last_rate(pool.last, n);
  ValuedMove m;
  m.out_qty = n;
  m.out_value = v;
  return m;
}

}  // namespace

std::span<const std::string_view> variant_names(core::json::As<MoveKind>) { return kMoveKind; }

int64_t rounded_div(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return 0;  // never asked for; keeps a bad call from trapping
  using I = __int128;
  using U = unsigned __int128;
  I product = static_cast<I>(a) * b;
  bool negative = (product < 0) != (c < 0);
  U num = product < 0 ? static_cast<U>(-product) : static_cast<U>(product);
  U den = c < 0 ? static_cast<U>(-static_cast<I>(c)) : static_cast<U>(c);
  U q = num / den;
  U r = num % den;
  if (r >= den - r) ++q;  // the remainder is at least half the divisor
  constexpr U kMaxPos = static_cast<U>(std::numeric_limits<int64_t>::max());
  if (negative) {
    if (q > kMaxPos + 1) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(-static_cast<I>(q));
  }
  if (q > kMaxPos) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(q);
}

int64_t Pool::take_out(int64_t q) {
  if (q <= 0) return 0;
  int64_t taken = 0;
  while (q > 0 && !layers.empty() && layers.front().qty > 0) {
    Layer& oldest = layers.front();
    if (q < oldest.qty) {
      int64_t part = rounded_div(oldest.value, q, oldest.qty);
      oldest.qty -= q;
      oldest.value -= part;
      taken += part;
      q = 0;
      break;
    }
    taken += oldest.value;
    q -= oldest.qty;
    layers.pop_front();
  }
  if (q > 0) {
    // Goods given out that are not there: a negative layer at the last rate,
    // which the next inward moves fill first.
    int64_t shortfall = at_last_rate(last, q);
    if (!layers.empty() && layers.front().qty < 0) {
      layers.front().qty -= q;
      layers.front().value -= shortfall;
    } else {
      layers.push_front(Layer{-q, -shortfall});
    }
    taken += shortfall;
  }
  return taken;
}

int64_t Pool::at_current_cost(int64_t q) const {
  if (!layers.empty()) {
    int64_t qty = 0;
    int64_t value = 0;
    for (const Layer& l : layers) {
      qty += l.qty;
      value += l.value;
    }
    if (qty > 0) return rounded_div(q, value, qty);
  }
  return at_last_rate(last, q);
}

namespace {

// The partner of each move of a godown transfer (the Out of an In, the In of
// an Out), as `transfers` pairs them; none for every other move.
std::vector<std::optional<std::size_t>> transfer_partners(std::span<const Move> moves) {
  std::vector<std::optional<std::size_t>> out(moves.size());
  for (std::size_t begin = 0; begin < moves.size();) {
    std::size_t end = begin + 1;
    while (end < moves.size() && moves[end].voucher == moves[begin].voucher) ++end;
    if (moves[begin].voucher)
      for (std::size_t i = begin; i < end; ++i) {
        const Move& in = moves[i];
        if (in.kind != MoveKind::In) continue;
        for (std::size_t j = begin; j < end; ++j) {
          const Move& o = moves[j];
          if (out[j] || o.kind != MoveKind::Out || o.qty != in.qty || o.batch != in.batch || o.godown == in.godown)
            continue;
          out[i] = j;
          out[j] = i;
          break;
        }
      }
    begin = end;
  }
  return out;
}

}  // namespace

std::vector<bool> transfers(std::span<const Move> moves) {
  const auto partners = transfer_partners(moves);
  std::vector<bool> out(moves.size());
  for (std::size_t i = 0; i < moves.size(); ++i) out[i] = partners[i].has_value();
  return out;
}

std::vector<bool> transfer_lines(std::span<const core::inventory::InventoryLine> lines) {
  std::vector<bool> out(lines.size());
  // Each item's lines as the moves of one voucher, in line order.
  std::map<core::StockItemId, std::vector<std::size_t>> by_item;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].direction) by_item[lines[i].item].push_back(i);
  for (const auto& [item, at] : by_item) {
    if (at.size() < 2) continue;
    std::vector<Move> moves;
    moves.reserve(at.size());
    for (std::size_t i : at) {
      const auto& l = lines[i];
      const auto qty = core::inventory::to_milli(l.qty);
      Move m{core::VoucherId{1}, static_cast<int64_t>(i + 1), {}, l.godown, l.batch, MoveKind::Count, 0, 0};
      if (qty) {
        m.kind = *l.direction == core::inventory::Direction::In ? MoveKind::In : MoveKind::Out;
        m.qty = *qty;
      }
      moves.push_back(std::move(m));
    }
    const auto paired = transfers(moves);
    for (std::size_t k = 0; k < at.size(); ++k) out[at[k]] = paired[k];
  }
  return out;
}

namespace {

// The cost of q in the pool: what an outward of it would take (at the last
// rate under last purchase), the pool left as it is.
int64_t cost_of(const Pool& pool, Costing costing, int64_t q) {
  if (costing == Costing::LastPurchase) return at_last_rate(pool.last, q);
  Pool copy{pool.layers, pool.last, {}};
  return copy.take_out(q);
}

}  // namespace

std::vector<ValuedMove> replay(Costing costing, std::span<const Move> moves) {
  Pool pool;
  std::vector<ValuedMove> out;
  out.reserve(moves.size());
  const auto partners = transfer_partners(moves);
  // The value of the later move of each transfer, set at the earlier one.
  std::vector<int64_t> pair_value(moves.size(), 0);
  // The sums of the pool's layers, kept in step with every move: summing the
  // layers after each move would make a long replay quadratic (a FIFO pool of
  // many purchases holds one layer per purchase).
  int64_t layer_qty = 0;
  int64_t layer_value = 0;
  for (const Move& m : moves) {
    auto it = pool.on_hand.find(m.godown);
    int64_t held = it == pool.on_hand.end() ? 0 : it->second;
    ValuedMove figures;
    int64_t removed = 0;
    const std::size_t at = static_cast<std::size_t>(&m - moves.data());
    if (partners[at]) {
      // Only the godowns' quantities move; the pool's value stays.
      int64_t value = pair_value[at];
      if (*partners[at] > at) {
        value = cost_of(pool, costing, m.qty);
        pair_value[*partners[at]] = value;
      }
      if (m.kind == MoveKind::In) {
        pool.on_hand[m.godown] += m.qty;
        figures.in_qty = m.qty;
        figures.in_value = value;
      } else {
        pool.on_hand[m.godown] -= m.qty;
        figures.out_qty = m.qty;
        figures.out_value = value;
      }
      figures.closing_qty = layer_qty;
      figures.closing_value = costing == Costing::LastPurchase ? at_last_rate(pool.last, layer_qty) : layer_value;
      out.push_back(figures);
      continue;
    }
    switch (m.kind) {
      case MoveKind::In:
        figures = inward(pool, costing, m.godown, m.qty, m.value, removed);
        break;
      case MoveKind::InAtCost:
        figures = inward(pool, costing, m.godown, m.qty, pool.at_current_cost(m.qty), removed);
        break;
      case MoveKind::Out:
        figures = outward(pool, costing, m.godown, m.qty, removed);
        break;
      case MoveKind::Count:
        if (m.qty < held) {
          figures = outward(pool, costing, m.godown, held - m.qty, removed);
        } else {
          int64_t n = m.qty - held;
          figures = inward(pool, costing, m.godown, n, pool.at_current_cost(n), removed);
        }
        break;
    }
    layer_qty += figures.in_qty - figures.out_qty;
    layer_value += figures.in_value - removed;
    figures.closing_qty = layer_qty;
    figures.closing_value = layer_value;
    if (costing == Costing::LastPurchase) figures.closing_value = at_last_rate(pool.last, figures.closing_qty);
    out.push_back(figures);
  }
  return out;
}

std::expected<std::vector<Move>, core::ValidationError> opening_moves(const core::inventory::StockItem& item,
                                                                      core::Date date) {
  std::vector<Move> out;
  out.reserve(item.input.opening.size());
  for (std::size_t k = 0; k < item.input.opening.size(); ++k) {
    const core::inventory::OpeningStock& entry = item.input.opening[k];
    auto qty = core::inventory::to_milli(entry.qty);
    if (!qty) return std::unexpected(core::ValidationError::invalid("opening", qty.error().text()));
    auto amount = entry.value();
    if (!amount) return std::unexpected(core::ValidationError::invalid("opening", amount.error().text()));
    auto paise = core::money::to_paise(*amount);
    if (!paise) return std::unexpected(core::ValidationError::invalid("opening", paise.error().text()));
    Move m;
    m.voucher = std::nullopt;
    m.line = static_cast<int64_t>(k);
    m.date = date;
    m.godown = entry.godown;
    m.batch = entry.batch;
    m.kind = MoveKind::In;
    m.qty = *qty;
    m.value = *paise;
    out.push_back(std::move(m));
  }
  return out;
}

int64_t godown_qty(std::span<const Move> moves, core::GodownId godown, core::Date date) {
  int64_t qty = 0;
  for (const Move& m : moves) {
    if (m.date > date) break;
    if (m.godown != godown) continue;
    switch (m.kind) {
      case MoveKind::In:
      case MoveKind::InAtCost:
        qty += m.qty;
        break;
      case MoveKind::Out:
        qty -= m.qty;
        break;
      case MoveKind::Count:
        qty = m.qty;
        break;
    }
  }
  return qty;
}

StatementValues statement_values(std::span<const core::inventory::StockItem> items, const MovesByItem& moves,
                                 core::Date from, core::Date to) {
  StatementValues out;
  for (const auto& item : items) {
    for (const auto& entry : item.input.opening) {
      auto amount = entry.value();
      if (!amount) continue;
      if (auto paise = core::money::to_paise(*amount)) out.book_opening += *paise;
    }
  }
  for (const auto& item : items) {
    auto it = moves.find(item.id);
    if (it == moves.end() || it->second.empty()) continue;
    const std::vector<Move>& list = it->second;
    std::vector<ValuedMove> valued = replay(item.input.costing, list);
    // The list is in date order with the opening-stock moves first on their
    // date, so both predicates hold for a prefix of it.
    auto start =
        std::partition_point(list.begin(), list.end(), [&](const Move& m) { return !m.voucher || m.date < from; });
    // Opening-stock moves stand at the end too: before the books begin the
    // stock is the opening stock, at the start and at the end alike.
    auto end =
        std::partition_point(list.begin(), list.end(), [&](const Move& m) { return !m.voucher || m.date <= to; });
    if (start != list.begin()) out.at_start += valued[static_cast<std::size_t>(start - list.begin()) - 1].closing_value;
    if (end != list.begin()) out.at_end += valued[static_cast<std::size_t>(end - list.begin()) - 1].closing_value;
  }
  return out;
}

}  // namespace engine::stock
