/*
 * Settles which nature and gross-profit flag a group takes, and converts stored groups and group
 * inputs to and from JSON. A decoded GroupInput has only the right shape: the caller must still
 * look up the parent and call resolve, which applies the rules. The readers stop at the first key
 * that fails and pass that error on.
 */
#include "core/group.hpp"

#include <array>

#include "core/expected.hpp"

namespace core::group {

namespace {
// Stands in the order of the Nature enumerators, so Nature::Income, whose value is 2, finds
// "Income" at index 2.
constexpr std::array<std::string_view, 4> kNature = {"Asset", "Liability", "Income", "Expense"};
}  // namespace

std::span<const std::string_view> variant_names(json::As<Nature>) { return kNature; }

std::expected<GroupInput::Resolved, ValidationError> GroupInput::resolve(const std::optional<Group>& parent) const {
  if (auto r = required("name", name); !r) return std::unexpected(r.error());
  // Returning here keeps the input's own flag from the check below, so a sub-group of an asset
  // group may send a true flag and still resolve to false.
  if (parent) return Resolved{parent->nature, parent->affects_gross_profit};
  if (!nature) return std::unexpected(ValidationError::required("nature"));
  if (affects_gross_profit && (*nature == Nature::Asset || *nature == Nature::Liability))
    return std::unexpected(
        ValidationError::invalid("affects_gross_profit", "only income/expense groups can affect gross profit"));
  return Resolved{*nature, affects_gross_profit};
}

json::Json encode(const Group& g) {
  json::Json j = json::Json::object();
  j["id"] = json::write(g.id);
  j["name"] = g.name;
  j["parent"] = json::write(g.parent);
  j["nature"] = json::write(g.nature);
  j["affects_gross_profit"] = g.affects_gross_profit;
  j["subledger"] = g.subledger;
  j["seeded"] = g.seeded;
  return j;
}

json::Result<Group> decode(const json::Json& j, json::As<Group>) {
  QV_TRY(o, json::Object::of(j, "struct Group"));
  QV_TRY(id, o.req<GroupId>("id"));
  QV_TRY(name, o.req<std::string>("name"));
  QV_TRY(parent, o.opt<GroupId>("parent"));
  QV_TRY(nature, o.req<Nature>("nature"));
  QV_TRY(affects_gross_profit, o.req<bool>("affects_gross_profit"));
  QV_TRY(subledger, o.req<bool>("subledger"));
  QV_TRY(seeded, o.req<bool>("seeded"));
  // The values go in by position, so this order must follow the fields of Group; the three bools
  // would swap without a compile error.
  return Group{id, std::move(name), parent, nature, affects_gross_profit, subledger, seeded};
}

json::Json encode(const GroupInput& g) {
  json::Json j = json::Json::object();
  j["name"] = g.name;
  j["parent"] = json::write(g.parent);
  j["nature"] = json::write(g.nature);
  j["affects_gross_profit"] = g.affects_gross_profit;
  j["subledger"] = g.subledger;
  return j;
}

json::Result<GroupInput> decode(const json::Json& j, json::As<GroupInput>) {
  QV_TRY(o, json::Object::of(j, "struct GroupInput"));
  QV_TRY(name, o.req<std::string>("name"));
  QV_TRY(parent, o.opt<GroupId>("parent"));
  // Optional even for a primary group: resolve, not the reader, reports the missing nature.
  QV_TRY(nature, o.opt<Nature>("nature"));
  QV_TRY(affects_gross_profit, o.req<bool>("affects_gross_profit"));
  QV_TRY(subledger, o.req<bool>("subledger"));
  return GroupInput{std::move(name), parent, nature, affects_gross_profit, subledger};
}

}  // namespace core::group
