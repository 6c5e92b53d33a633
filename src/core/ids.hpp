#pragma once
// Identifiers of the stored records: the row id that the books store gave a
// record, wrapped in one distinct type per kind of record so that one kind of
// id is never accepted where another is expected.
//
//   LedgerId id{7};          // made from its integer (explicit)
//   int64_t n = id.value();  // and gives it back
//   id.debug()               // "LedgerId(7)"
//
// Ids compare (==, <=>) and hash (std::hash) by their number. The JSON form is
// the bare integer; a reader accepts any JSON integer in the signed 64-bit range.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace core {

// One id type per Tag; Tag::kName is the type's name in the debug form.
template <class Tag>
class Id {
 public:
  constexpr Id() = default;  // 0: a placeholder for a record not yet stored
  constexpr explicit Id(int64_t value) : value_(value) {}

  constexpr int64_t value() const { return value_; }

  // "LedgerId(7)".
  std::string debug() const { return std::string(Tag::kName) + "(" + std::to_string(value_) + ")"; }

  friend constexpr bool operator==(Id, Id) = default;
  friend constexpr std::strong_ordering operator<=>(Id, Id) = default;

  friend std::ostream& operator<<(std::ostream& os, Id id) { return os << id.debug(); }

 private:
  int64_t value_ = 0;
};

#define QV_DEFINE_ID(Name)                           \
  struct Name##Tag {                                 \
    static constexpr std::string_view kName = #Name; \
  };                                                 \
  using Name = Id<Name##Tag>

QV_DEFINE_ID(GroupId);
QV_DEFINE_ID(LedgerId);
QV_DEFINE_ID(VoucherTypeId);
QV_DEFINE_ID(UnitId);
QV_DEFINE_ID(StockGroupId);
QV_DEFINE_ID(StockCategoryId);
QV_DEFINE_ID(GodownId);
QV_DEFINE_ID(StockItemId);
QV_DEFINE_ID(CostCategoryId);
QV_DEFINE_ID(CostCentreId);
QV_DEFINE_ID(VoucherId);

#undef QV_DEFINE_ID

// JSON: the bare integer.
template <class Tag>
json::Json encode(const Id<Tag>& id) {
  return json::Json(id.value());
}

template <class Tag>
json::Result<Id<Tag>> decode(const json::Json& j, json::As<Id<Tag>>) {
  auto v = json::decode_integer(j, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), "i64");
  if (!v) return std::unexpected(v.error());
  return Id<Tag>{*v};
}

}  // namespace core

template <class Tag>
struct std::hash<core::Id<Tag>> {
  std::size_t operator()(core::Id<Tag> id) const noexcept { return std::hash<int64_t>{}(id.value()); }
};
