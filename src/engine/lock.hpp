#pragma once
// What an edit lock guards: the company record, or one group, ledger, stock
// item, cost centre or voucher. Two locks are the same when their variant and
// id are equal; locks are keys of the store's lease table and of the remote
// client's set of held locks (hashable and ordered).
//
//   Lock l = Lock::Ledger{core::LedgerId{7}};
//   Lock c = Lock::Company{};

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/ids.hpp"
#include "core/json.hpp"

namespace engine {

struct Lock {
  struct Company {
    friend bool operator==(const Company&, const Company&) = default;
    friend auto operator<=>(const Company&, const Company&) = default;
  };
  struct Group {
    core::GroupId id;
    friend bool operator==(const Group&, const Group&) = default;
    friend auto operator<=>(const Group&, const Group&) = default;
  };
  struct Ledger {
    core::LedgerId id;
    friend bool operator==(const Ledger&, const Ledger&) = default;
    friend auto operator<=>(const Ledger&, const Ledger&) = default;
  };
  struct StockItem {
    core::StockItemId id;
    friend bool operator==(const StockItem&, const StockItem&) = default;
    friend auto operator<=>(const StockItem&, const StockItem&) = default;
  };
  struct CostCentre {
    core::CostCentreId id;
    friend bool operator==(const CostCentre&, const CostCentre&) = default;
    friend auto operator<=>(const CostCentre&, const CostCentre&) = default;
  };
  struct Voucher {
    core::VoucherId id;
    friend bool operator==(const Voucher&, const Voucher&) = default;
    friend auto operator<=>(const Voucher&, const Voucher&) = default;
  };

  // The six variants in their fixed order (0 Company ... 5 Voucher).
  using Variant = std::variant<Company, Group, Ledger, StockItem, CostCentre, Voucher>;

  Variant v;

  // Any variant converts to a lock.
  template <class K>
    requires std::is_constructible_v<Variant, K&&> && (!std::is_same_v<std::remove_cvref_t<K>, Lock>)
  Lock(K&& kind) : v(std::forward<K>(kind)) {}

  // The variant name ("Company", "Ledger" ...).
  std::string_view name() const;
  // The number of the guarded record's id; none for Company.
  std::optional<int64_t> id() const;

  friend bool operator==(const Lock&, const Lock&) = default;
  friend std::strong_ordering operator<=>(const Lock& a, const Lock& b) { return a.v <=> b.v; }
};

// JSON: Company is the bare string "Company"; every other variant an object of
// one key, the variant name, holding the id as an integer: {"Voucher": 9}.
// The reader also takes {"Company": null}; it refuses any other bare name, an
// unknown variant name, a second key and an id that is not an integer.
core::json::Json encode(const Lock& l);
core::json::Result<Lock> decode(const core::json::Json& j, core::json::As<Lock>);

}  // namespace engine

template <>
struct std::hash<engine::Lock> {
  std::size_t operator()(const engine::Lock& l) const noexcept {
    const std::size_t h = std::hash<int64_t>{}(l.id().value_or(0));
    return h ^ (std::hash<std::size_t>{}(l.v.index()) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};
