#pragma once
// Edit-lock leases: who is altering which record right now. A lease lives in
// memory only, keyed by what it guards (a `Lock`), and lapses 180 seconds
// after it was taken or last renewed; the age is counted in whole seconds of a
// monotonic clock that does not jump with the wall clock.
//
//   Leases leases;                          // steady clock
//   leases.take(Lock::Ledger{id}, "asha");  // or Conflict "ledger 7 is being altered by ravi"
//   leases.check(Lock::Ledger{id}, "ravi"); // before ravi changes ledger 7
//   leases.give_back(Lock::Ledger{id}, "asha");
//
// Every call takes the table's own mutex for the lookup and update only.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/books_error.hpp"
#include "engine/lock.hpp"

namespace storage {

// The instant source of the leases; steady_clock::now when left empty.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// A lease is alive while younger than this many whole seconds.
inline constexpr std::chrono::seconds kLeasePeriod{180};

// The name of a lock in messages: "the company", "group 3", "ledger 7",
// "stock item 2", "cost centre 4", "voucher 9".
std::string lock_name(const engine::Lock& what);

class Leases {
 public:
  explicit Leases(MonotonicClock clock = {});

  // Drops every stale lease (of any key), then refuses when another holder's
  // lease on `what` remains (`Conflict` "{} is being altered by {}"), else
  // records or renews the lease of `by`.
  engine::BooksResult<void> take(const engine::Lock& what, std::string_view by);

  // Removes the lease on `what` when `by` holds it; otherwise does nothing.
  void give_back(const engine::Lock& what, std::string_view by);

  // Whether `by` may change the record now: yes when nobody holds the lease,
  // `by` holds it (however old), or another holder's lease is stale (left in
  // the table); otherwise `Conflict` "{} is being altered by {}".
  engine::BooksResult<void> check(const engine::Lock& what, std::string_view by) const;

  // Leases in the table, stale ones included.
  std::size_t size() const;

 private:
  struct Lease {
    std::string holder;
    std::chrono::steady_clock::time_point since;
  };

  std::chrono::steady_clock::time_point now() const;
  bool stale(const Lease& l, std::chrono::steady_clock::time_point now) const;
  static engine::BooksError held(const engine::Lock& what, const Lease& l);

  MonotonicClock clock_;
  mutable std::mutex mutex_;
  std::unordered_map<engine::Lock, Lease> table_;
};

}  // namespace storage
