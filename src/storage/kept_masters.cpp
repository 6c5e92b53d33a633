/*
 * Reads each master list from the database at its first request and answers later requests from
 * the kept copy. The five readers share one helper and differ in the slot and the loader they
 * pass. The ledger list can also be moved out with lend_ledgers, which empties its slot, and
 * handed in again with give_back.
 */
#include "storage/kept_masters.hpp"

#include <utility>

#include "storage/masters_sql.hpp"

namespace storage {

namespace {

// The kept list, read by `load` at its first use.
template <class T, class Load>
BooksResult<const std::vector<T>*> kept(std::optional<std::vector<T>>& slot, Conn& c, Load load) {
  if (!slot) {
    // A failed load returns here with the slot still empty, so the next call tries again.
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
  // A moved-from vector would still count as loaded; after the reset the next call of ledgers
  // reads the table again.
  ledgers_.reset();
  return out;
}

void KeptMasters::give_back(std::vector<core::ledger::Ledger> ledgers) {
  // A list loaded since the lending stays, so pointers handed out to it remain valid; the returned
  // one is dropped.
  if (!ledgers_) ledgers_ = std::move(ledgers);
}

}  // namespace storage
