/*
 * Gives a lock its name and id, and turns it into JSON and back. encode() is built on name() and
 * id(), while decode() tells the bare string from the one-key object and leaves reading an id to
 * read_id(). A new variant needs its name in the table at its index in Lock::Variant, and a branch
 * of its own in decode().
 */
#include "engine/lock.hpp"

#include <array>
#include <string>

#include "core/expected.hpp"

namespace engine {

namespace json = core::json;

namespace {

// Variant names by variant index.
constexpr std::array<std::string_view, 6> kByIndex = {"Company",   "Group",      "Ledger",
                                                      "StockItem", "CostCentre", "Voucher"};

// The type of V's id member picks the JSON reader, so each kind of record gets its own id type. A
// failed read is returned in place of a lock.
template <class V>
json::Result<Lock> read_id(const json::Json& value) {
  QV_TRY(id, json::read<decltype(V::id)>(value));
  return Lock(V{id});
}

}  // namespace

std::string_view Lock::name() const { return kByIndex[v.index()]; }

std::optional<int64_t> Lock::id() const {
  return std::visit(
      [](const auto& k) -> std::optional<int64_t> {
        // Company has no id member, so the branch is chosen at compile time; with a plain if, k.id
        // would not compile for it.
        if constexpr (std::is_same_v<std::decay_t<decltype(k)>, Company>) {
          return std::nullopt;
        } else {
          return k.id.value();
        }
      },
      v);
}

json::Json encode(const Lock& l) {
  const std::string name(l.name());
  const auto id = l.id();
  // Tests whether an id is present, not its value: an id of 0 still gives an object.
  if (!id) return json::Json(name);
  json::Json o = json::Json::object();
  o[name] = *id;
  return o;
}

json::Result<Lock> decode(const json::Json& j, json::As<Lock>) {
  if (j.is_string()) {
    const auto& name = j.get_ref<const std::string&>();
    if (name == "Company") return Lock(Lock::Company{});
    // Company has returned by now, so a name found in the table is one that needs an id. It gets a
    // different message from an unknown name.
    for (auto v : kByIndex)
      if (v == name) return json::fail("invalid type: unit variant, expected newtype variant `" + name + "`");
    return json::fail(json::unknown_variant_message(name, kByIndex));
  }
  if (!j.is_object()) return json::fail("invalid type: " + json::describe(j) + ", expected enum Lock");
  // Checked before begin() is used, since an empty object has no first key to read.
  if (j.size() != 1)
    return json::fail("invalid length: map of " + std::to_string(j.size()) +
                      " keys, expected enum Lock as a map of one key");
  const auto first = j.begin();
  const std::string& name = first.key();
  const json::Json& value = first.value();
  if (name == "Company") {
    if (!value.is_null())
      return json::fail("invalid type: " + json::describe(value) + ", expected unit variant `Company`");
    return Lock(Lock::Company{});
  }
  if (name == "Group") return read_id<Lock::Group>(value);
  if (name == "Ledger") return read_id<Lock::Ledger>(value);
  if (name == "StockItem") return read_id<Lock::StockItem>(value);
  if (name == "CostCentre") return read_id<Lock::CostCentre>(value);
  if (name == "Voucher") return read_id<Lock::Voucher>(value);
  return json::fail(json::unknown_variant_message(name, kByIndex));
}

}  // namespace engine
