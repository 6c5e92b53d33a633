/*
 * Keeps a table of who is altering which record and turns a clash between two holders into a
 * Conflict error. take sweeps out lapsed leases and then records or renews one, check answers
 * without changing the table, and give_back removes a lease for its own holder. All of them work
 * under one mutex, and age is measured from the instant of the last successful take.
 */
#include "storage/leases.hpp"

#include <type_traits>
#include <variant>

namespace storage {

using engine::BooksError;
using engine::BooksResult;
using engine::Lock;

std::string lock_name(const Lock& what) {
  return std::visit(
      [](const auto& k) -> std::string {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, Lock::Company>) {
          return "the company";
        } else {
          const std::string id = std::to_string(k.id.value());
          if constexpr (std::is_same_v<K, Lock::Group>) return "group " + id;
          if constexpr (std::is_same_v<K, Lock::Ledger>) return "ledger " + id;
          if constexpr (std::is_same_v<K, Lock::StockItem>) return "stock item " + id;
          if constexpr (std::is_same_v<K, Lock::CostCentre>) return "cost centre " + id;
          if constexpr (std::is_same_v<K, Lock::Voucher>) return "voucher " + id;
        }
      },
      what.v);
}

Leases::Leases(MonotonicClock clock) : clock_(std::move(clock)) {}

std::chrono::steady_clock::time_point Leases::now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

bool Leases::stale(const Lease& l, std::chrono::steady_clock::time_point now) const {
  // Whole seconds, truncated: 179.9 s is still 179 and alive.
  return std::chrono::duration_cast<std::chrono::seconds>(now - l.since) >= kLeasePeriod;
}

BooksError Leases::held(const Lock& what, const Lease& l) {
  return BooksError::conflict(lock_name(what) + " is being altered by " + l.holder);
}

BooksResult<void> Leases::take(const Lock& what, std::string_view by) {
  std::lock_guard guard(mutex_);
  // The clock is called while the mutex is held, so a supplied clock must not call back into this
  // object: the mutex is not recursive.
  const auto t = now();
  // The sweep comes before the lookup, so another holder's lapsed lease is already gone and cannot
  // refuse this call.
  std::erase_if(table_, [&](const auto& entry) { return stale(entry.second, t); });
  auto it = table_.find(what);
  if (it != table_.end() && it->second.holder != by) return std::unexpected(held(what, it->second));
  // For the same holder this overwrites the old instant, which restarts the lease period.
  table_.insert_or_assign(what, Lease{std::string(by), t});
  return {};
}

void Leases::give_back(const Lock& what, std::string_view by) {
  std::lock_guard guard(mutex_);
  auto it = table_.find(what);
  if (it != table_.end() && it->second.holder == by) table_.erase(it);
}

BooksResult<void> Leases::check(const Lock& what, std::string_view by) const {
  std::lock_guard guard(mutex_);
  const auto t = now();
  auto it = table_.find(what);
  // Staleness is tested here because nothing has been swept: the method is const and leaves a
  // lapsed lease for the next take.
  if (it == table_.end() || it->second.holder == by || stale(it->second, t)) return {};
  return std::unexpected(held(what, it->second));
}

std::size_t Leases::size() const {
  std::lock_guard guard(mutex_);
  return table_.size();
}

}  // namespace storage
