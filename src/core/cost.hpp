#pragma once
// Cost categories and cost centres: the masters that voucher lines allocate
// amounts to when a ledger takes cost centres.

#include <expected>
#include <optional>
#include <string>

#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/validation.hpp"

namespace core::cost {

struct CostCategory {
  CostCategoryId id;
  std::string name;
  bool seeded = false;  // the category created with every company file
  friend bool operator==(const CostCategory&, const CostCategory&) = default;
};

// A stored cost centre.
struct CostCentre {
  CostCentreId id;
  std::string name;
  CostCategoryId category;
  std::optional<CostCentreId> parent;
  friend bool operator==(const CostCentre&, const CostCentre&) = default;
};

// What creating or altering a cost centre supplies.
struct CostCentreInput {
  std::string name;
  CostCategoryId category;
  std::optional<CostCentreId> parent;

  // `Required` on "name" when the name is blank.
  std::expected<void, ValidationError> validate() const;

  friend bool operator==(const CostCentreInput&, const CostCentreInput&) = default;
};

// JSON forms, keys in field order, an absent parent as null; readers require
// every key but "parent".
json::Json encode(const CostCategory& c);
json::Result<CostCategory> decode(const json::Json& j, json::As<CostCategory>);
json::Json encode(const CostCentre& c);
json::Result<CostCentre> decode(const json::Json& j, json::As<CostCentre>);
json::Json encode(const CostCentreInput& c);
json::Result<CostCentreInput> decode(const json::Json& j, json::As<CostCentreInput>);

}  // namespace core::cost
