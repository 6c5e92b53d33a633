#pragma once
// Account groups: the tree of the chart of accounts. A primary group has a
// nature of its own; a sub-group always takes its parent's nature and
// gross-profit flag.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/validation.hpp"

namespace core::group {

enum class Nature { Asset, Liability, Income, Expense };

std::span<const std::string_view> variant_names(json::As<Nature>);

// A stored account group.
struct Group {
  GroupId id;
  std::string name;
  std::optional<GroupId> parent;  // none for a primary group
  Nature nature = Nature::Asset;
  bool affects_gross_profit = false;  // only income and expense groups
  bool subledger = false;             // behaves like a sub-ledger
  bool seeded = false;                // created with the company
  friend bool operator==(const Group&, const Group&) = default;
};

// What creating or altering a group supplies.
struct GroupInput {
  std::string name;
  std::optional<GroupId> parent;
  std::optional<Nature> nature;       // only used for a primary group
  bool affects_gross_profit = false;  // only used for a primary group
  bool subledger = false;

  // The nature and gross-profit flag a group takes.
  struct Resolved {
    Nature nature;
    bool affects_gross_profit;
    friend bool operator==(const Resolved&, const Resolved&) = default;
  };

  // `parent` is the group that the input names as its parent (looked up by the
  // caller), or none for a primary group. Checks in order: the name is not
  // blank; under a parent the parent's nature and flag are taken (the input's
  // own are ignored); a primary group needs a nature, and only an income or
  // expense group may affect gross profit.
  std::expected<Resolved, ValidationError> resolve(const std::optional<Group>& parent) const;

  friend bool operator==(const GroupInput&, const GroupInput&) = default;
};

// JSON forms, keys in field order, absent optionals as null.
// Group: every key required but "parent". GroupInput: "name",
// "affects_gross_profit" and "subledger" required; a missing "parent" or
// "nature" means none.
json::Json encode(const Group& g);
json::Result<Group> decode(const json::Json& j, json::As<Group>);
json::Json encode(const GroupInput& g);
json::Result<GroupInput> decode(const json::Json& j, json::As<GroupInput>);

}  // namespace core::group
