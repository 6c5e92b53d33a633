/*
 * Turns the GST and TDS value types into JSON and back. Each encode builds an object by handing
 * its fields to json::write, and the matching decode reads the same keys through json::Object and
 * gives back the first failure as its result. The enumerations have no such pair here:
 * variant_names supplies their spellings to the JSON layer. Nothing is kept between calls.
 */
#include "core/taxes.hpp"

#include <array>

#include "core/expected.hpp"

namespace core::taxes {

namespace {
// The names stand in enumerator order, so that position and enumerator value agree: Duty::Igst is
// 2 and kDuty[2] is "Igst". A new enumerator needs its name at the same place.
constexpr std::array<std::string_view, 5> kDuty = {"Cgst", "Sgst", "Igst", "Cess", "Tds"};
constexpr std::array<std::string_view, 4> kGstNature = {"Taxable", "Exempt", "NilRated", "NonGst"};
constexpr std::array<std::string_view, 2> kGstScheme = {"Regular", "Composition"};
constexpr std::array<std::string_view, 4> kTransportMode = {"Road", "Rail", "Air", "Ship"};
}  // namespace

// The unnamed tag argument only selects the overload. The span points into a constant of static
// storage, so it stays valid after the return.
std::span<const std::string_view> variant_names(json::As<Duty>) { return kDuty; }
std::span<const std::string_view> variant_names(json::As<GstNature>) { return kGstNature; }
std::span<const std::string_view> variant_names(json::As<GstScheme>) { return kGstScheme; }
std::span<const std::string_view> variant_names(json::As<TransportMode>) { return kTransportMode; }

json::Json encode(const TdsNature& v) {
  json::Json j = json::Json::object();
  j["section"] = json::write(v.section);
  j["rate"] = json::write(v.rate);
  j["threshold_single"] = json::write(v.threshold_single);
  j["threshold_annual"] = json::write(v.threshold_annual);
  return j;
}

json::Result<TdsNature> decode(const json::Json& j, json::As<TdsNature>) {
  QV_TRY(o, json::Object::of(j, "struct TdsNature"));
  QV_TRY(section, o.req<std::string>("section"));
  QV_TRY(rate, o.req<Decimal>("rate"));
  QV_TRY(single, o.req<Decimal>("threshold_single"));
  QV_TRY(annual, o.req<Decimal>("threshold_annual"));
  // Initialisation goes by position, and three neighbours share the type Decimal, so exchanged
  // thresholds would still compile.
  return TdsNature{std::move(section), rate, single, annual};
}

json::Json encode(const LineGst& v) {
  json::Json j = json::Json::object();
  j["rate"] = json::write(v.rate);
  j["nature"] = json::write(v.nature);
  return j;
}

json::Result<LineGst> decode(const json::Json& j, json::As<LineGst>) {
  QV_TRY(o, json::Object::of(j, "struct LineGst"));
  QV_TRY(rate, o.req<Decimal>("rate"));
  QV_TRY(nature, o.req<GstNature>("nature"));
  return LineGst{rate, nature};
}

json::Json encode(const VoucherGst& v) {
  json::Json j = json::Json::object();
  // The order of these assignments is the key order of the written text.
  j["place_of_supply"] = json::write(v.place_of_supply);
  j["reverse_charge"] = json::write(v.reverse_charge);
  j["inclusive"] = json::write(v.inclusive);
  return j;
}

json::Result<VoucherGst> decode(const json::Json& j, json::As<VoucherGst>) {
  QV_TRY(o, json::Object::of(j, "struct VoucherGst"));
  QV_TRY(place, o.req<tax_id::StateCode>("place_of_supply"));
  QV_TRY(reverse_charge, o.req<bool>("reverse_charge"));
  QV_TRY(inclusive, o.req<bool>("inclusive"));
  return VoucherGst{place, reverse_charge, inclusive};
}

json::Json encode(const Transport& v) {
  json::Json j = json::Json::object();
  j["mode"] = json::write(v.mode);
  j["distance_km"] = json::write(v.distance_km);
  j["vehicle_no"] = json::write(v.vehicle_no);
  j["transporter_id"] = json::write(v.transporter_id);
  return j;
}

json::Result<Transport> decode(const json::Json& j, json::As<Transport>) {
  QV_TRY(o, json::Object::of(j, "struct Transport"));
  QV_TRY(mode, o.req<TransportMode>("mode"));
  // Reading as uint32_t bounds the distance to 0 through 4294967295.
  QV_TRY(distance, o.req<uint32_t>("distance_km"));
  QV_TRY(vehicle_no, o.req<std::string>("vehicle_no"));
  QV_TRY(transporter_id, o.req<std::string>("transporter_id"));
  return Transport{mode, distance, std::move(vehicle_no), std::move(transporter_id)};
}

}  // namespace core::taxes
