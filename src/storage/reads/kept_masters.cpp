#include "storage/reads/kept_masters.hpp"

#include <utility>

#include "core/expected.hpp"
#include "storage/masters/masters_sql.hpp"

namespace storage {

namespace {

// The kept list, read by `load` at its first use.
template <class T, class Load>
BooksResult<const std::vector<T>*> kept(std::optional<std::vector<T>>& slot, Conn& c, Load load) {
  if (!slot) {
    QV_TRY(list, load(c));
    slot = std::move(list);
  }
  return &*slot;
}

}  // namespace

BooksResult<const std::vector<core::group::Group>*> KeptMasters::groups(Conn& c) {
  return kept(groups_, c, [](Conn& c) { return load_groups(c); });
}

BooksResult<const std::vector<core::ledger::Ledger>*> KeptMasters::ledgers(Conn& c) {
  return kept(ledgers_, c, [](Conn& c) { return load_ledgers(c); });
}

BooksResult<const std::vector<core::voucher::VoucherType>*> KeptMasters::voucher_types(Conn& c) {
  return kept(types_, c, [](Conn& c) { return load_types(c); });
}

BooksResult<const std::vector<core::inventory::Unit>*> KeptMasters::units(Conn& c) {
  return kept(units_, c, [](Conn& c) { return load_units(c); });
}

BooksResult<const std::vector<core::inventory::StockItem>*> KeptMasters::items(Conn& c) {
  return kept(items_, c, [](Conn& c) { return load_items(c); });
}

BooksResult<std::vector<core::ledger::Ledger>> KeptMasters::lend_ledgers(Conn& c) {
  QV_CHECK(ledgers(c));
  std::vector<core::ledger::Ledger> out = std::move(*ledgers_);
  ledgers_.reset();
  return out;
}

const KeptMasters::Movements* KeptMasters::sums(core::Date fy_start, core::Date from, core::Date to) const {
  for (const Sums& s : sums_)
    if (s.fy_start == fy_start && s.from == from && s.to == to) return &s.movements;
  return nullptr;
}

const KeptMasters::Movements& KeptMasters::keep_sums(core::Date fy_start, core::Date from, core::Date to,
                                                     Movements sums) {
  // A year's statements, an outstanding list and a ledger account or two
  // ask for a few periods; each kept one is a map of all ledgers.
  constexpr std::size_t kPeriods = 4;
  std::erase_if(sums_, [&](const Sums& s) { return s.fy_start == fy_start && s.from == from && s.to == to; });
  if (sums_.size() >= kPeriods) sums_.pop_front();
  sums_.push_back(Sums{fy_start, from, to, std::move(sums)});
  return sums_.back().movements;
}

const gst::returns::Gstr1Rows* KeptMasters::gstr1(core::Date from, core::Date to) const {
  auto it = gstr1_.find({from, to});
  return it == gstr1_.end() ? nullptr : &it->second;
}

const gst::returns::Gstr1Rows& KeptMasters::keep_gstr1(core::Date from, core::Date to, gst::returns::Gstr1Rows rows) {
  // The months of two years, with a few odd periods beside them.
  constexpr std::size_t kPeriods = 30;
  if (gstr1_.size() >= kPeriods) gstr1_.clear();
  return gstr1_.insert_or_assign({from, to}, std::move(rows)).first->second;
}

void KeptMasters::give_back(std::vector<core::ledger::Ledger> ledgers) {
  if (!ledgers_) ledgers_ = std::move(ledgers);
}

const KeptMasters::Numbers* KeptMasters::numbers(core::Date fy_from, core::Date fy_to) const {
  auto it = numbers_.find({fy_from, fy_to});
  return it == numbers_.end() ? nullptr : &it->second;
}

const KeptMasters::Numbers& KeptMasters::keep_numbers(core::Date fy_from, core::Date fy_to, Numbers numbers) {
  // The years of a few reports at most: past that all are forgotten first.
  constexpr std::size_t kYears = 4;
  if (numbers_.size() >= kYears) numbers_.clear();
  return numbers_.insert_or_assign({fy_from, fy_to}, std::move(numbers)).first->second;
}

}  // namespace storage
