#pragma once
// The small value types that classify GST and TDS in the other records: the tax
// a duty ledger collects, the GST treatment of a supply, the company's scheme,
// the TDS terms of a ledger, the GST terms of an item line and of a voucher, and
// the transport details of an e-way bill. They carry only their JSON forms.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/decimal.hpp"
#include "core/json.hpp"
#include "core/tax_id.hpp"

namespace core::taxes {

// Which tax a ledger under "Duties & Taxes" collects (Sgst covers SGST and UTGST).
enum class Duty { Cgst, Sgst, Igst, Cess, Tds };
// The GST treatment of a stock item and of an item line.
enum class GstNature { Taxable, Exempt, NilRated, NonGst };
// The company's GST scheme.
enum class GstScheme { Regular, Composition };
// The mode of an e-way bill's transport.
enum class TransportMode { Road, Rail, Air, Ship };

std::span<const std::string_view> variant_names(json::As<Duty>);
std::span<const std::string_view> variant_names(json::As<GstNature>);
std::span<const std::string_view> variant_names(json::As<GstScheme>);
std::span<const std::string_view> variant_names(json::As<TransportMode>);

// The TDS terms of a ledger.
struct TdsNature {
  std::string section;       // such as "194C"
  Decimal rate;              // percent
  Decimal threshold_single;  // rupees, per payment
  Decimal threshold_annual;  // rupees, per year
  friend bool operator==(const TdsNature&, const TdsNature&) = default;
};

// The GST terms of one item line.
struct LineGst {
  Decimal rate;  // percent
  GstNature nature = GstNature::Taxable;
  friend bool operator==(const LineGst&, const LineGst&) = default;
};

// The GST terms of a voucher.
struct VoucherGst {
  tax_id::StateCode place_of_supply;
  bool reverse_charge = false;  // the supply is under reverse charge
  bool inclusive = false;       // the line amounts include the tax
  friend bool operator==(const VoucherGst&, const VoucherGst&) = default;
};

// The transport details of an e-way bill.
struct Transport {
  TransportMode mode = TransportMode::Road;
  uint32_t distance_km = 0;
  std::string vehicle_no;
  std::string transporter_id;
  friend bool operator==(const Transport&, const Transport&) = default;
};

// JSON forms: objects with the keys in field order, all of them required.
json::Json encode(const TdsNature& v);
json::Result<TdsNature> decode(const json::Json& j, json::As<TdsNature>);
json::Json encode(const LineGst& v);
json::Result<LineGst> decode(const json::Json& j, json::As<LineGst>);
json::Json encode(const VoucherGst& v);
json::Result<VoucherGst> decode(const json::Json& j, json::As<VoucherGst>);
json::Json encode(const Transport& v);
json::Result<Transport> decode(const json::Json& j, json::As<Transport>);

}  // namespace core::taxes
