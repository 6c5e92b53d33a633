/*
 * Turns cost categories and cost centres into JSON objects and back, and checks the input for a
 * cost centre. Each encoder fills an object key by key, and the matching decoder reads the same
 * keys, then builds the struct from them. A decoder stops at its first failing key and hands that
 * error back. Decoding does not call validate(), so a blank name read from JSON passes until the
 * caller checks it.
 */
#include "core/cost.hpp"

#include "core/expected.hpp"

namespace core::cost {

std::expected<void, ValidationError> CostCentreInput::validate() const { return required("name", name); }

json::Json encode(const CostCategory& c) {
  json::Json j = json::Json::object();
  j["id"] = json::write(c.id);
  j["name"] = c.name;
  j["seeded"] = c.seeded;
  return j;
}

json::Result<CostCategory> decode(const json::Json& j, json::As<CostCategory>) {
  QV_TRY(o, json::Object::of(j, "struct CostCategory"));
  QV_TRY(id, o.req<CostCategoryId>("id"));
  QV_TRY(name, o.req<std::string>("name"));
  QV_TRY(seeded, o.req<bool>("seeded"));
  // The values are placed by position, so their order must follow the field order in the struct.
  return CostCategory{id, std::move(name), seeded};
}

json::Json encode(const CostCentre& c) {
  json::Json j = json::Json::object();
  j["id"] = json::write(c.id);
  j["name"] = c.name;
  j["category"] = json::write(c.category);
  j["parent"] = json::write(c.parent);
  return j;
}

json::Result<CostCentre> decode(const json::Json& j, json::As<CostCentre>) {
  QV_TRY(o, json::Object::of(j, "struct CostCentre"));
  QV_TRY(id, o.req<CostCentreId>("id"));
  QV_TRY(name, o.req<std::string>("name"));
  QV_TRY(category, o.req<CostCategoryId>("category"));
  // An absent parent key gives an empty optional, not an error.
  QV_TRY(parent, o.opt<CostCentreId>("parent"));
  return CostCentre{id, std::move(name), category, parent};
}

json::Json encode(const CostCentreInput& c) {
  json::Json j = json::Json::object();
  j["name"] = c.name;
  j["category"] = json::write(c.category);
  j["parent"] = json::write(c.parent);
  return j;
}

json::Result<CostCentreInput> decode(const json::Json& j, json::As<CostCentreInput>) {
  QV_TRY(o, json::Object::of(j, "struct CostCentreInput"));
  QV_TRY(name, o.req<std::string>("name"));
  QV_TRY(category, o.req<CostCategoryId>("category"));
  QV_TRY(parent, o.opt<CostCentreId>("parent"));
  return CostCentreInput{std::move(name), category, parent};
}

}  // namespace core::cost
