/*
 * Converts a voucher type input to a JSON object and back, leaving base and numbering to the
 * converters of their own types. A missing key is an error on reading, not a default.
 */
#include "engine/voucher_type_input.hpp"

#include "core/expected.hpp"

namespace engine {

namespace json = core::json;

json::Json encode(const VoucherTypeInput& v) {
  json::Json o = json::Json::object();
  // Keys appear in the order of these assignments.
  o["name"] = v.name;
  o["base"] = json::write(v.base);
  o["numbering"] = json::write(v.numbering);
  return o;
}

json::Result<VoucherTypeInput> decode(const json::Json& j, json::As<VoucherTypeInput>) {
  QV_TRY(o, json::Object::of(j, "struct VoucherTypeInput"));
  QV_TRY(name, o.req<std::string>("name"));
  QV_TRY(base, o.req<core::voucher::BaseKind>("base"));
  QV_TRY(numbering, o.req<core::voucher::Numbering>("numbering"));
  return VoucherTypeInput{std::move(name), base, std::move(numbering)};
}

}  // namespace engine
