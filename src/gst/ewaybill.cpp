#include "gst/ewaybill.hpp"

#include <limits>

#include "core/tax_id.hpp"
#include "core/voucher_kind.hpp"

namespace gst::einvoice {

using core::Decimal;
using core::json::Json;
using core::taxes::TransportMode;
using core::voucher::BaseKind;
using detail::Values;
using returns::Invoice;
using returns::Line;

namespace detail {

std::string vehicle_number(std::string_view entered) {
  std::string out;
  out.reserve(entered.size());
  for (char c : entered) {
    if (c == ' ' || c == '-') continue;
    out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return out;
}

uint64_t hsn_number(std::string_view hsn) {
  if (!hsn.empty() && hsn.front() == '+') hsn.remove_prefix(1);
  if (hsn.empty()) return 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t n = 0;
  for (char c : hsn) {
    if (c < '0' || c > '9') return 0;
    const auto d = static_cast<uint64_t>(c - '0');
    if (n > (kMax - d) / 10) return 0;  // too large
    n = n * 10 + d;
  }
  return n;
}

}  // namespace detail

namespace {

bool vehicle_looks_right(std::string_view v) {
  if (v.size() < 7 || v.size() > 10) return false;
  for (char c : v) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum) return false;
  }
  return true;
}

// Whether every line is a service (a code of chapter 99): a document with
// no goods to move. A voucher without lines is not.
bool only_services(const Invoice& invoice) {
  if (invoice.lines.empty()) return false;
  for (const Line& l : invoice.lines)
    if (!l.hsn.starts_with("99")) return false;
  return true;
}

Problems readiness(const core::company::Company& company, const Invoice& invoice,
                   const core::taxes::Transport& transport, std::string_view vehicle) {
  Problems out;
  // The pincodes by the sides they stand on.
  const bool outward = invoice.kind == BaseKind::Sales || invoice.kind == BaseKind::DebitNote;
  if (!company.gstin) out.emplace_back("the company has no GSTIN");
  detail::check_pincode(outward ? "from pincode" : "to pincode", company.pincode, "the company's pincode is missing",
                        out);
  detail::check_pincode(outward ? "to pincode" : "from pincode",
                        invoice.party ? std::string_view(invoice.party->pincode) : std::string_view(),
                        "the party's pincode is missing", out);
  detail::check_doc_number(invoice.number, false, out);
  if (transport.distance_km < 1 || transport.distance_km > 4000)
    out.emplace_back("distance must be between 1 and 4000 km");
  if (transport.mode == TransportMode::Road && !vehicle_looks_right(vehicle))
    out.emplace_back("vehicle number looks wrong (e.g. MH12AB1234)");
  if (only_services(invoice)) out.emplace_back("an e-way bill is for goods; this invoice has only services");
  for (std::size_t i = 0; i < invoice.lines.size(); ++i) {
    const Line& l = invoice.lines[i];
    const std::string at = "line " + std::to_string(i + 1) + ": ";
    if (l.hsn.empty()) out.push_back(at + l.description + " has no HSN code");
    else detail::check_hsn(at, l.hsn, out);
    detail::check_length(at + "product name", l.description, 1, 100, out);
  }
  return out;
}

// A bill of supply: a supplier under the composition scheme (the company
// for a sale, the party for a purchase), or only lines on which no GST
// falls (exempt, nil-rated or non-GST).
bool is_bill_of_supply(const core::company::Company& company, const Invoice& invoice) {
  const bool composition =
      invoice.kind == BaseKind::Sales
          ? company.gst_scheme == core::taxes::GstScheme::Composition
          : invoice.party && invoice.party->registration == core::ledger::GstRegistration::Composition;
  if (composition) return true;
  for (const Line& l : invoice.lines)
    if (l.nature == core::taxes::GstNature::Taxable) return false;
  return !invoice.lines.empty();
}

// The movement's kind in the e-way bill system's combinations: goods sold go
// out as a supply on the invoice; goods coming back from a buyer against a
// credit note come in as a sales return, which moves on a delivery challan;
// goods going back to a supplier against a debit note go out as "Others"
// (outward movements have no return sub-type), described as a purchase
// return. Every other kind comes in as a supply on the invoice.
struct Movement {
  bool outward = false;
  std::string_view sub_type;
  std::string_view description;  // empty: none written
  std::string_view doc_type;
};

Movement movement_of(const core::company::Company& company, const Invoice& invoice) {
  switch (invoice.kind) {
    case BaseKind::Sales:
      return Movement{true, "1", "", is_bill_of_supply(company, invoice) ? "BIL" : "INV"};
    case BaseKind::CreditNote:
      return Movement{false, "7", "", "CHL"};
    case BaseKind::DebitNote:
      // A note raising a sale sends goods beyond the invoice's, on no
      // document of a supply's kind.
      return Movement{true, "8", invoice.raises_sale ? "Sales Debit Note" : "Purchase Return", "OTH"};
    default:
      return Movement{false, "1", "", is_bill_of_supply(company, invoice) ? "BIL" : "INV"};
  }
}

// One side of the movement: who sends or receives the goods.
struct Side {
  std::string gstin;
  int64_t pincode = 0;
  int64_t state = 0;
};

std::string_view mode_code(TransportMode m) {
  switch (m) {
    case TransportMode::Road:
      return "1";
    case TransportMode::Rail:
      return "2";
    case TransportMode::Air:
      return "3";
    case TransportMode::Ship:
      return "4";
  }
  return "1";
}

// A tax rate as the document writes it: up to three places, so that the half
// of a 0.25 % rate stays 0.125 (rates of 2 places halve exactly into 3).
Json rate(const Decimal& r) { return qty(r); }

// Each rate times the taxable value agrees with the line's own tax: an exempt,
// nil-rated or non-GST line carries rates of 0, an intra-state line half its
// rate as CGST and as SGST, an inter-state one its whole rate as IGST.
Json item(const Line& l) {
  const bool taxable = l.nature == core::taxes::GstNature::Taxable;
  const bool inter_state = l.tax.igst > Decimal();
  Json j = Json::object();
  j["productName"] = l.description;
  j["hsnCode"] = detail::hsn_number(l.hsn);
  j["quantity"] = qty(l.qty);
  j["qtyUnit"] = l.uqc;
  j["taxableAmount"] = num(l.tax.taxable);
  const Json half =
      !taxable || inter_state ? Json(0) : rate(compute::detail::exact(l.gst_rate.checked_div(Decimal(2, 0))));
  j["cgstRate"] = half;
  j["sgstRate"] = half;
  j["igstRate"] = taxable && inter_state ? rate(l.gst_rate) : Json(0);
  j["cessRate"] = 0;
  return j;
}

// Only called once the checks passed: the company has a GSTIN and a 6-digit
// pincode, and the party is present with a 6-digit pincode.
Json document(const core::company::Company& company, const Invoice& invoice, const core::taxes::Transport& transport,
              std::string vehicle) {
  const returns::Party& party = *invoice.party;
  const Movement move = movement_of(company, invoice);
  const bool outward = move.outward;

  const Side ours{company.gstin->str(), detail::pin_number(company.pincode), company.state.code()};
  const Side theirs{party.gstin.value_or("URP"), detail::pin_number(party.pincode),
                    party.state.value_or(invoice.terms.place_of_supply).code()};
  const Side& from = outward ? ours : theirs;
  const Side& to = outward ? theirs : ours;

  Json doc = Json::object();
  doc["supplyType"] = outward ? "O" : "I";
  doc["subSupplyType"] = std::string(move.sub_type);
  if (!move.description.empty()) doc["subSupplyDesc"] = std::string(move.description);
  doc["docType"] = std::string(move.doc_type);
  doc["docNo"] = invoice.number;
  doc["docDate"] = detail::doc_date(invoice.date);
  doc["fromGstin"] = from.gstin;
  doc["fromPincode"] = from.pincode;
  doc["fromStateCode"] = from.state;
  doc["actFromStateCode"] = from.state;
  doc["toGstin"] = to.gstin;
  doc["toPincode"] = to.pincode;
  doc["toStateCode"] = to.state;
  doc["actToStateCode"] = to.state;
  doc["transactionType"] = 1;

  Json items = Json::array();
  for (const Line& l : invoice.lines) items.push_back(item(l));
  doc["itemList"] = std::move(items);

  const compute::Tax total = detail::totals(invoice.lines);
  doc["totalValue"] = num(total.taxable);
  doc["cgstValue"] = num(total.cgst);
  doc["sgstValue"] = num(total.sgst);
  doc["igstValue"] = num(total.igst);
  // The party's amount, and what it holds beyond the taxable value and the
  // taxes the party pays (other charges, discount, round off) as the other
  // value. Under reverse charge the taxes listed here are added, so that the
  // total reaches the sum of the values that the system checks it against.
  const Values v = detail::values(invoice, total);
  doc["otherValue"] = num(v.rest);
  const Decimal total_value =
      invoice.terms.reverse_charge ? compute::detail::exact(v.party_amount.checked_add(total.tax())) : v.party_amount;
  doc["totInvValue"] = num(total_value);
  doc["transMode"] = std::string(mode_code(transport.mode));
  doc["transDistance"] = std::to_string(transport.distance_km);
  doc["transporterId"] = transport.transporter_id;
  doc["vehicleNo"] = std::move(vehicle);
  doc["vehicleType"] = "R";
  return doc;
}

}  // namespace

Outcome ewaybill(const core::company::Company& company, const Invoice& invoice,
                 const core::taxes::Transport& transport) {
  std::string vehicle = detail::vehicle_number(transport.vehicle_no);
  Problems problems = readiness(company, invoice, transport, vehicle);
  if (!problems.empty()) return Outcome(std::in_place_index<1>, std::move(problems));
  return Outcome(std::in_place_index<0>, document(company, invoice, transport, std::move(vehicle)));
}

}  // namespace gst::einvoice
